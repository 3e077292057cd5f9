// The save both certificate editors run: the questions before it, the status the edit mode
// gives, the store's save, its outcome shown; and the questions on leaving unsaved edits.
#include "CertificateSaving.h"
#include "CertificateBoxes.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "register/CertificateDialogs.h"
#include "store/CertEditBuffer.h"
#include "store/Certificates.h"
#include "store/LocalStore.h"
#include "store/ParamQuery.h"
#include "store/StoreMessage.h"
#include "Platform/Dialogs.h"

#include <stdexcept>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"

using Platform::MsgButton;
using Platform::MsgIcon;

bool LeaveUnsaved(bool &changed, const std::function<void()> &save)
{
    // At a session end nobody is there to answer or to go back to: the edits are discarded.
    const bool leaving = Platform::sessionEnding();
    if (!leaving) {
        // "Отмена", the default, goes back to the editor: a reflexive Enter loses nothing.
        const MsgButton answer = Platform::showMessage(GetCaption(msgSaveChangesQuestion), ProgramName, MsgIcon::Warning,
                                                       {MsgButton::Yes, MsgButton::No, MsgButton::Cancel}, MsgButton::Cancel);
        if (answer == MsgButton::Yes) {
            save();
            return !changed;   // a refused or rolled-back save keeps the user's edits on the page
        }
        if (answer != MsgButton::No)
            return false;
    }
    changed = false;
    WriteEventLog(evWarning, ecProgram, evTextEntry,
                  {leaving ? QStringLiteral("Сеанс завершается: несохранённые изменения сертификата отброшены")
                           : QStringLiteral("Несохранённые изменения сертификата отброшены пользователем")});
    return true;
}

bool ConfirmDiscard(bool changed)
{
    if (!changed)
        return true;
    if (Platform::showMessage(QStringLiteral("Отменить внесённые изменения? Они не будут сохранены."), ProgramName,
                              MsgIcon::Question, {MsgButton::Yes, MsgButton::No}, MsgButton::No)
        != MsgButton::Yes)
        return false;
    WriteEventLog(evWarning, ecProgram, evTextEntry, {QStringLiteral("Несохранённые изменения сертификата отменены пользователем")});
    return true;
}

std::optional<int> RegisterStatus(LocalStore &store, const TEditHooks &hooks)
{
    if (!hooks.registerCurrent)
        return std::nullopt;
    const std::optional<qint64> id = hooks.registerCurrent();
    if (!id)
        return std::nullopt;
    return StoredStatus(store.db(), *id);
}

void SaveCertificate(TCertificates &certs, const TEditHooks &hooks, const TSaveSteps &steps)
{
    LocalStore &store = certs.Store();
    try {
        // This run must still own the database.
        if (!store.HoldsNetGuid(certs.SessionGuid)) {
            StopWorkOnTakeOver(certs.Run());
            Platform::showMessage(DatabaseTakenOver());
            return;
        }
        // A run stopped on the way (another cause than the marker, told above) stores nothing;
        // the clerk hears why, and the edits stay on the page.
        if (certs.Run().WorkStopped) {
            ShowRefusal(msgRunStoppedNothingSaved);
            return;
        }
        // A duplicate cannot be changed once saved.
        bool duplicateConfirmed = false;
        if (certs.Run().DuplicateEdit) {
            if (Platform::showMessage(GetCaption(msgSaveDuplicateQuestion), ProgramName, MsgIcon::Warning, {MsgButton::Yes, MsgButton::Cancel},
                                      MsgButton::Cancel)
                != MsgButton::Yes)
                return;
            duplicateConfirmed = true;
        }
        // The boxes into the buffer.
        if (!steps.firstPass())
            return;
        // The status the edit mode gives.
        ParamQuery &b = certs.Buffer();
        const qint64 id = BufferInteger(b.value(CertParam::id));
        TSaveInputs in;
        in.editMode = certs.Run().EditMode;
        in.editId = certs.Run().EditId;
        in.bufferId = id;
        in.bufferStatus = int(BufferInteger(b.value(CertParam::status)));
        in.storedStatus = [&store](qint64 storedId) { return StoredStatus(store.db(), storedId); };
        in.registerStatus = [&store, &hooks] { return RegisterStatus(store, hooks); };
        const TSaveRule rule = SaveRuleOf(in);
        if (rule.refusal) {
            ShowRefusal(rule.refusal);
            return;
        }
        if (rule.status) {
            b.setValue(CertParam::status, *rule.status);
            if (!ShowOutcome(certs.SetStatusCertificate(id, *rule.status, std::nullopt, StatusQuestions(certs.Run()))))
                return;
        }
        const QString entry = steps.number() + (rule.added ? QStringLiteral(" A") : QStringLiteral(" ")) + steps.blank();

        // One transaction; a failure leaves the database as it was.
        bool stored = false;
        try {
            steps.secondPass();
            stored = StoreCertificate(certs, steps.goods()) == TCertSave::Saved;
        } catch (const std::exception &e) {
            const QString message = messageOf(e);
            Platform::showMessage(GetCaptionFmt(msgSaveRolledBack, {message}), ProgramName, MsgIcon::Error, {MsgButton::Ok},
                                  MsgButton::Ok);
            LogError(steps.context + QStringLiteral("(1)"), message);
            return;
        }
        if (!stored) {
            StopWorkOnTakeOver(certs.Run());
            Platform::showMessage(DatabaseTakenOver());
            if (hooks.mainEnableActions)
                hooks.mainEnableActions();
            return;
        }
        steps.saved();
        WriteEventLog(evInformation, ecProgram, rule.added ? evCertificateAdded : evCertificateSaved, {certs.Run().CurrentUserName, entry});
        if (hooks.statusText)
            hooks.statusText(QStringLiteral("Сертификат сохранён"));

        // The register on the saved certificate; the editor stays on it in edit mode.
        certs.Run().EditMode = emEdit;
        certs.Run().EditId = int(id);
        if (!(hooks.showInRegister && hooks.showInRegister(id))) {
            steps.cancel();
            return;
        }
        if (hooks.enableViewPrint)
            hooks.enableViewPrint(true);
        if (duplicateConfirmed)
            steps.cancel();
    } catch (const std::exception &e) {
        LogError(steps.context, messageOf(e));
        Platform::showMessage(GetCaptionFmt(msgSaveRolledBack, {messageOf(e)}), ProgramName, MsgIcon::Error, {MsgButton::Ok},
                              MsgButton::Ok);
    }
}
