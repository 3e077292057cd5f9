// The dialogs of the certificate status changes and the delete of a project, and the showing of
// their refusals.
#include "CertificateDialogs.h"

#include "register/FormDlgPaper.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/HlDialogs.h"
#include "Platform/Dialogs.h"
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EventIds.h"
#include "Platform/messages/StatusMessages.h"

using Platform::MsgButton;
using Platform::MsgIcon;

namespace {

bool answeredYes(const QString &text, MsgIcon icon)
{
    return Platform::showMessage(text, ProgramName, icon, {MsgButton::Yes, MsgButton::No}, MsgButton::No) == MsgButton::Yes;
}

// The comment dialog of an issue. Without the dialog library (or its entry) the user is told and
// the issue goes on without a comment; a missing entry also stops the work after it.
bool confirmIssue(RunContext &run, QString &comment)
{
    const QString path = HlDialogsPath();
    switch (HlDialogsEntryState(QLatin1String(EntryShowDlgComment))) {
    case THlDialogsState::Ready:
        return ShowDlgComment(comment, QStringLiteral("Комментарий к выданному сертификату"),
                              QStringLiteral("Отменить изменение статуса документа уже не получится. Подтверждаете операцию?\r\n"
                                             "Здесь же можно ввести комментарий (если необходимо)."),
                              QStringLiteral("Выдать"), QStringLiteral("Отменить"), 1)
               == 1;
    case THlDialogsState::EntryMissing:
        run.WorkStopped = true;
        WriteEventLog(evError, ecProgram, evDialogLibrary, {QLatin1String(EntryShowDlgComment), path});
        Platform::showMessage(GetCaptionFmt(msgCommentDialogMissing, {path}), ProgramName, MsgIcon::None, {MsgButton::Ok}, MsgButton::Ok);
        return true;
    case THlDialogsState::LibraryMissing:
        WriteEventLog(evError, ecProgram, evDialogLibrary, {path});
        Platform::showMessage(GetCaptionFmt(msgDialogLibraryNotLoaded, {path}), ProgramName, MsgIcon::None, {MsgButton::Ok}, MsgButton::Ok);
        return true;
    }
    return true;
}

} // namespace

TStatusQuestions StatusQuestions(RunContext &run)
{
    TStatusQuestions ask;
    ask.blankReady = [](const QString &blankText) { return ShowFormDlgPaper(blankText) == TFormDlgPaper::mrYes; };
    ask.acceptFindings = [](const QString &findings) {
        return answeredYes(GetCaptionFmt(msgCheckFindings, {findings}), MsgIcon::Error);
    };
    ask.confirmIssue = [&run](QString &comment) { return confirmIssue(run, comment); };
    ask.confirmDelete = [](const QString &refereceNo) {
        return answeredYes(GetCaptionFmt(msgDeleteCertificateQuestion, {refereceNo}), MsgIcon::Warning);
    };
    return ask;
}

bool ShowOutcome(const TCertOutcome &outcome)
{
    if (outcome.refusal)
        Platform::showMessage(*outcome.refusal);
    return outcome.done;
}
