// The register's document actions: new project, template, issue, annul, spoiled blank,
// duplicate, issue in place of an annulled certificate, delete, and the jumps along the links.
// The status changes themselves (checks, numbering, the database-in-use marker, messages) are
// TCertificates'; these handlers choose what precedes and what follows them.
#include "ListSQLite.h"

#include "register/CertificateDialogs.h"
#include "register/RegisterModel.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/HlDialogs.h"
#include "Platform/Dialogs.h"
#include "Platform/messages/EventIds.h"
#include "Platform/messages/StatusMessages.h"
#include "store/CertStatus.h"

namespace {
constexpr qsizetype kMaxPath = 32768;

const QString kIrreversible = QStringLiteral("Отменить изменение статуса документа уже не получится. Подтверждаете операцию?");
const QString kCommentPrompt = kIrreversible + QStringLiteral("\r\nЗдесь же можно ввести комментарий (если необходимо).");

} // namespace

TfListSQLite::CommentResult TfListSQLite::commentDialog(const QString &caption, const QString &text, const QString &button,
                                                        QString &comment)
{
    const QString path = HlDialogsPath();
    if (path.size() >= kMaxPath)
        return CommentResult::Stopped;
    switch (HlDialogsEntryState(QLatin1String(EntryShowDlgComment))) {
    case THlDialogsState::LibraryMissing:
        WriteEventLog(evError, ecProgram, evDialogLibrary, {path});
        Platform::showMessage(GetCaptionFmt(msgDialogLibraryNotLoaded, {path}), ProgramName, Platform::MsgIcon::Information);
        return CommentResult::DialogMissing;
    case THlDialogsState::EntryMissing:
        m_run.WorkStopped = true;
        WriteEventLog(evError, ecProgram, evDialogLibrary, {QLatin1String(EntryShowDlgComment), path});
        Platform::showMessage(GetCaptionFmt(msgCommentDialogMissing, {path}), ProgramName, Platform::MsgIcon::Information);
        return CommentResult::DialogMissing;
    case THlDialogsState::Ready:
        break;
    }
    comment = CurrentText(QStringLiteral("comment"));
    return ShowDlgComment(comment, caption, text, button, QStringLiteral("Отменить"), 1) == 1 ? CommentResult::Accepted
                                                                                              : CommentResult::Refused;
}

bool TfListSQLite::openEditor()
{
    if (Hooks.openEditor && Hooks.openEditor())
        return true;
    // Nothing shows the buffer: the next edit must not take it for its own.
    showStatus(GetCaption(msgEditorUnavailable));
    m_run.EditMode = emNone;
    m_run.DuplicateEdit = false;
    return false;
}

bool TfListSQLite::printOnBlank(const std::function<void()> &afterwards)
{
    if (Hooks.printOnBlank && Hooks.printOnBlank(afterwards))
        return true;
    showStatus(GetCaption(msgPrintUnavailable));
    return false;
}

// The certificate changed its status (and maybe its day, and so its place in the list).
void TfListSQLite::afterStatusChange(qint64 id)
{
    recountTabs();
    if (!ShowCertificate(id))
        loadTab(id, false);
    // Said before anything else opens (the print page after an issue).
    if (CurrentId() == id)
        showStatus(QStringLiteral("Сертификат %1: %2")
                       .arg(CurrentText(QStringLiteral("RefereceNo")),
                            CertStatusText(CurrentValue(QStringLiteral("STATUS")).toInt())));
}

void TfListSQLite::aNewExecute()
{
    if (!m_listOpen)
        return;
    // No free registration number (the user has been told) or no id: nothing is filled.
    if (!ShowOutcome(m_certs->NewCertificate()))
        return;
    m_run.EditMode = emNew;
    openEditor();
}

void TfListSQLite::aTemplExecute()
{
    m_run.EditMode = emTemplate;
    if (!ShowOutcome(m_certs->Template(CurrentId(), false))) {
        m_run.EditMode = emNone;
        return;
    }
    openEditor();
}

void TfListSQLite::aCompleteExecute()
{
    const std::optional<qint64> id = CurrentId();
    if (!id)
        return;
    if (ShowOutcome(m_certs->SetStatusCertificate(id, csIssued, QStringLiteral("o-la-la"), StatusQuestions(m_run)))) {
        afterStatusChange(*id);
        printOnBlank();
    } else {
        SetEnableActions();
    }
}

void TfListSQLite::aCancelExecute()
{
    const std::optional<qint64> id = CurrentId();
    if (!id)
        return;
    QString comment;
    if (commentDialog(QStringLiteral("Основание для аннулирования"),
                      kIrreversible + QStringLiteral("\r\nВы можете ввести текст, обосновывающий аннулирование."),
                      QStringLiteral("Аннулировать"), comment)
        != CommentResult::Accepted) {
        SetEnableActions();
        return;
    }
    if (ShowOutcome(m_certs->SetStatusCertificate(id, csAnnulled, comment, StatusQuestions(m_run))))
        afterStatusChange(*id);
    else
        SetEnableActions();
}

void TfListSQLite::aBadPaperExecute()
{
    const std::optional<qint64> id = CurrentId();
    if (!id)
        return;
    QString comment;
    if (commentDialog(QStringLiteral("Комментарий к испорченному бланку"), kCommentPrompt, QStringLiteral("Испортить"),
                      comment)
        != CommentResult::Accepted) {
        SetEnableActions();
        return;
    }
    if (ShowOutcome(m_certs->SetStatusCertificate(id, csSpoiled, comment, StatusQuestions(m_run))))
        afterStatusChange(*id);
    else
        SetEnableActions();
}

void TfListSQLite::aDuplicateExecute()
{
    const std::optional<qint64> id = CurrentId();
    if (!id)
        return;
    m_run.EditMode = emDuplicate;
    m_run.DuplicateEdit = true;
    if (!ShowOutcome(m_certs->Template(id, true))) {
        m_run.EditMode = emNone;
        m_run.DuplicateEdit = false;
        return;
    }
    QString comment;
    const CommentResult result =
        commentDialog(QStringLiteral("Комментарий к выданному дубликату"), kCommentPrompt, QStringLiteral("Выдать дубликат"), comment);
    // A refusal of the irreversible step ends the action: an editor opened now would store the
    // duplicate on its save without that confirmation.
    if (result == CommentResult::Stopped || result == CommentResult::Refused) {
        m_run.EditMode = emNone;
        m_run.DuplicateEdit = false;
        SetEnableActions();
        return;
    }
    // Without the comment dialog (the user has been told) the editor opens all the same; so it
    // does when the check found something to mend, which the editor's save checks again. The
    // pages shown meanwhile may have reset the mode.
    const auto edit = [this] {
        m_run.EditMode = emDuplicate;
        m_run.DuplicateEdit = true;
        openEditor();
    };
    // The blank is printed (or the print page tells why not) before the editor takes the window.
    if (result == CommentResult::Accepted && ShowOutcome(m_certs->SetStatusCertificate(id, csDuplicate, comment, StatusQuestions(m_run)))
        && printOnBlank(edit))
        return;
    edit();
}

void TfListSQLite::aInsteadExecute()
{
    const std::optional<qint64> id = CurrentId();
    if (!id)
        return;
    const int status = CurrentValue(QStringLiteral("STATUS")).toInt();
    if (status == csAnnulled) {
        // A replacement project of the annulled certificate, made in the editor.
        m_run.EditMode = emInsteadAnnulled;
        if (!ShowOutcome(m_certs->Template(id, false))) {
            m_run.EditMode = emNone;
            return;
        }
        openEditor();
        return;
    }
    if (status == csInsteadDraft) {
        // The replacement project is issued; the annulled certificate learns its number in the
        // same transaction (TCertificates), so the two links never disagree.
        QString comment;
        if (commentDialog(QStringLiteral("Комментарий к выданному взамен"), kCommentPrompt, QStringLiteral("Выдать взамен"),
                          comment)
                == CommentResult::Accepted
            && ShowOutcome(m_certs->SetStatusCertificate(id, csIssuedInstead, comment, StatusQuestions(m_run)))) {
            afterStatusChange(*id);
            printOnBlank();
        } else {
            SetEnableActions();
        }
        // No editor follows in this branch.
        m_run.EditMode = emNone;
    }
}

void TfListSQLite::aDeleteExecute()
{
    if (!m_listOpen)
        return;
    const std::optional<qint64> id = CurrentId();
    if (!id)
        return;
    if (ShowOutcome(m_certs->DeleteCertificate(id, StatusQuestions(m_run))))
        UpdatePageTabs(true);
    else
        SetEnableActions();
}

void TfListSQLite::goLinked(const QString &column)
{
    const QString number = CurrentText(column);
    if (number.isEmpty())
        return;
    // The certificate with that number that is not a spoiled blank; a spoiled one only when it
    // is the only one (a duplicate or replacement may have been spoiled itself).
    const std::optional<qint64> target = m_certs->LocateByNumber(number);
    if (!target) {
        Platform::showMessage(GetCaptionFmt(msgLinkedNotFound, {number}), ProgramName, Platform::MsgIcon::Information);
        return;
    }
    if (!ShowCertificate(*target))
        Platform::showMessage(GetCaptionFmt(msgLinkedNotListed, {number}), ProgramName, Platform::MsgIcon::Information);
}

void TfListSQLite::aGoDuplicateExecute()
{
    goLinked(QStringLiteral("goDuplicate"));
}

void TfListSQLite::aGoTrueExecute()
{
    goLinked(QStringLiteral("goTrue"));
}

void TfListSQLite::aGoInsteadExecute()
{
    goLinked(QStringLiteral("goInstead"));
}

void TfListSQLite::aGoCancelExecute()
{
    goLinked(QStringLiteral("goCancel"));
}

void TfListSQLite::aExportToWordExecute()
{
    if (!Hooks.exportToWord)
        return;
    showStatus(GetCaption(msgExportingToWord));
    // The written file's place stays in the status bar: no desktop program may open it.
    const QString path = Hooks.exportToWord();
    showStatus(path.isEmpty() ? QString() : QStringLiteral("Документ записан: ") + path);
}
