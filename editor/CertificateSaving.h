// What both certificate editors (the form editor and the page-layout editor) run around the
// store's save: the questions before it, the status the edit mode gives, the outcome shown and
// the register left on the saved certificate; and the questions on leaving unsaved edits.
#pragma once
#include "store/CertificateSave.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class LocalStore;
class TCertificates;

// What the editor asks of the main window and the register.
struct TEditHooks
{
    std::function<std::optional<qint64>()> registerCurrent;   // the register's current certificate
    // The register reopened on this certificate; false when its list does not hold it.
    std::function<bool(qint64 id)> showInRegister;
    std::function<void()> showList;                        // the main window's list action
    std::function<void()> mainEnableActions;               // TfMain::SetEnableActions
    std::function<void(bool enabled)> enableViewPrint;     // the main window's aView and aPrint
    std::function<void(const QString &)> statusText;       // the main window's status bar
    std::function<bool()> qelDownloadIdle;                 // no project download runs (none wired: off)
};

// What a certificate editor gives the save.
struct TSaveSteps
{
    QString context;                         // the log's name of the save
    std::function<bool()> firstPass;         // the boxes into the buffer; false: refused (said so)
    // The boxes again once the status check may have changed the buffer; raises to refuse.
    std::function<void()> secondPass;
    // The goods rows as the editor holds them (what they add to the buffer is written too).
    std::function<QList<TGoodsRow>()> goods;
    std::function<QString()> number;         // the registration number as the boxes show it
    std::function<QString()> blank;          // the blank number as typed
    std::function<void()> saved;             // after the commit: the editor holds no unsaved edit
    std::function<void()> cancel;            // back to the register
};

// The save of the edit buffer: the run's marker, the duplicate's question, the boxes, the status
// the edit mode gives, then the store's save in one transaction; a refusal or a rollback said
// to the user, the log entry once committed, and the editor left on the saved certificate in
// edit mode.
void SaveCertificate(TCertificates &certs, const TEditHooks &hooks, const TSaveSteps &steps);
// Asks whether to save an editor's unsaved edits (`changed`): true once they are saved or
// discarded (the discard is logged); "Отмена" (the default) or a refused save keeps them.
// At a session end nothing is asked and they are discarded.
bool LeaveUnsaved(bool &changed, const std::function<void()> &save);
// The user's "Отмена" of an editor: true when there is nothing to lose or the user confirms that
// the unsaved edits go (logged); false keeps them on the page.
bool ConfirmDiscard(bool changed);
// The status of the register's current certificate.
std::optional<int> RegisterStatus(LocalStore &store, const TEditHooks &hooks);
