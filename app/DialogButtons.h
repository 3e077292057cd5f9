// The "ОК" and "Отмена" buttons of the program's small dialogs (login, user properties).
#pragma once

class QPushButton;
class QWidget;

struct OkCancelButtons
{
    QPushButton *ok;
    QPushButton *cancel;
};

// Named bbOk and bbCancel, with the style's icons, their captions as accessible names; OK is
// the default button.
OkCancelButtons MakeOkCancelButtons(QWidget *dialog);
