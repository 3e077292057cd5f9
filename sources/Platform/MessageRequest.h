// A message box as a value: what it says, its icon and buttons. Code that must not show a
// window itself (the store) hands one up; Dialogs.h shows it.
#pragma once
#include <QList>
#include <QString>

namespace Platform {

enum class MsgIcon { None, Information, Warning, Error, Question };

// Button ids keep the system's modal-result numbers (1 OK, 2 Cancel, 6 Yes, 7 No, ...).
enum class MsgButton { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, Close = 8 };

struct MessageRequest
{
    QString text;
    QString caption;
    MsgIcon icon = MsgIcon::None;
    QList<MsgButton> buttons{MsgButton::Ok};
    MsgButton defaultButton = MsgButton::Ok;
    // What Escape answers when it must not be the box's own guess (which is "Нет" for Yes/No).
    MsgButton escapeButton = MsgButton::None;
    // The catalogue id the text was made from (0 for a text of its own), so a caller can tell
    // one message from another without comparing texts.
    quint32 messageId = 0;
    // The message comes on its own (work aside ended), not as the answer to a key: the clerk may
    // be typing into a box, and a key typed for it is no answer (Dialogs.h).
    bool unasked = false;
};

} // namespace Platform
