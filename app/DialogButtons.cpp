// The OK and Cancel buttons shared by the program's small dialogs.
#include "DialogButtons.h"

#include <QPushButton>
#include <QStyle>

// Builds both buttons through one local lambda, so that icon, caption, object name and accessible
// name are set alike. The dialog is their parent and owns them; the caller still has to lay them
// out and connect their clicks.
OkCancelButtons MakeOkCancelButtons(QWidget *dialog)
{
    const auto make = [dialog](QStyle::StandardPixmap icon, const QString &caption, const char *name) {
        auto *b = new QPushButton(dialog->style()->standardIcon(icon), caption, dialog);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(caption);
        return b;
    };
    OkCancelButtons buttons{make(QStyle::SP_DialogOkButton, QStringLiteral("ОК"), "bbOk"),
                            make(QStyle::SP_DialogCancelButton, QStringLiteral("Отмена"), "bbCancel")};
    buttons.ok->setDefault(true);
    return buttons;
}
