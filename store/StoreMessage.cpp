// The program's messages as values, for the store to hand up.
#include "StoreMessage.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Platform/messages/EditorMessages.h"

// Builds message values for a caller to show and, separately, sets the run's stop flag; neither
// does the other, so a takeover needs both calls.
StoreMessage ProgramMessage(quint32 messageId, const QStringList &inserts, Platform::MsgIcon icon,
                            Platform::MsgButton defaultButton)
{
    StoreMessage m;
    // The list's length decides, not its contents: a single empty string still takes the
    // formatting path.
    m.text = inserts.isEmpty() ? GetCaption(messageId) : GetCaptionFmt(messageId, inserts);
    m.caption = ProgramName;
    m.icon = icon;
    m.defaultButton = defaultButton;
    m.messageId = messageId;
    return m;
}

StoreMessage ProgramMessage(const QString &text, Platform::MsgIcon icon)
{
    StoreMessage m;
    m.text = text;
    m.caption = ProgramName;
    m.icon = icon;
    return m;
}

StoreMessage DatabaseTakenOver()
{
    StoreMessage m = ProgramMessage(msgDatabaseTakenOver, {}, Platform::MsgIcon::Warning, Platform::MsgButton::Yes);
    // Yes is also the default button passed above, so the default stays among the buttons offered.
    m.buttons = {Platform::MsgButton::Yes};
    return m;
}

void StopWorkOnTakeOver(RunContext &run)
{
    run.WorkStopped = true;
}
