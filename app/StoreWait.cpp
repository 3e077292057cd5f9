// The wait window over the run's waits on a register another program holds.
#include "StoreWait.h"

#include "store/Data.h"
#include "store/LocalStore.h"
#include "Globals/waitwindow/WindowThread.h"

#include <QTimer>

#include <memory>

namespace {

// Longer than any write of the worker or of another run holds the file; a holder that keeps it
// beyond is told as the write's failure.
constexpr int kClerkWaitMs = 60000;

} // namespace

void WireStoreWaits(TDM &dm)
{
    LocalStore *store = dm.Store();
    if (!store)
        return;
    store->setBusyTimeout(kClerkWaitMs);
    // The wait runs on the thread of the statement (the window's): the wait window paints itself
    // as it is written to, and goes once that thread is back in its event loop.
    auto window = std::make_shared<std::unique_ptr<TThreadWindow>>();
    store->db().setWhileBusy([window] {
        if (!*window) {
            *window = std::make_unique<TThreadWindow>(
                QStringLiteral("База данных занята другой программой. Дождитесь, пока она её освободит…"));
            QTimer::singleShot(0, [window] { window->reset(); });
        }
        (*window)->SetPosition(-1);
    });
}
