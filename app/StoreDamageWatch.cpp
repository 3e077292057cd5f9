// The check of the register's file that runs beside the window once the run holds it.
#include "StoreDamageWatch.h"

#include "Main.h"

#include "store/Data.h"
#include "store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "Platform/RunAside.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

std::shared_ptr<TDamageCheckStop> WatchForStoreDamage(TfMain &main, TDM &dm)
{
    LocalStore *store = dm.Store();
    if (!store)
        return nullptr;
    // Damage past the first pages opens without a word and stops the list at the damaged rows;
    // read through aside, the file is checked whole without holding the window. The check's read
    // holds off every write to the file (seconds on a large register): it ends at once when a
    // write of this run meets it or a worker is started, and at the run's end; the next start
    // checks again.
    auto stop = std::make_shared<TDamageCheckStop>();
    store->db().setOnBusy([stop] { stop->Stop(); });
    main.Launcher.BeforeStart = [stop] { stop->Stop(); };
    Platform::RunAside(
        &main,
        [path = store->path(), stop] {
            // Only what the machine has to spare: the start and the clerk's work go first.
            QThread::currentThread()->setPriority(QThread::IdlePriority);
            return LocalStore::FindDamage(path, stop.get());
        },
        [d = &dm](Platform::AsideResult<std::optional<StoreMessage>> result) {
            std::optional<StoreMessage> damage;
            try {
                damage = result.take();
            } catch (const std::exception &) {
                return;
            }
            // Told once, whether the check or the clerk's work meets the damage first.
            if (damage && d->Store())
                d->Store()->TellDamage(*damage);
        });
    // Damage met by the clerk's work (a read that stops at a damaged page) is told the same way.
    store->SetOnDamage([m = &main, d = &dm](const StoreMessage &damage) { StopForDamage(*m, *d, damage); });
    return stop;
}

void StopForDamage(TfMain &main, TDM &dm, const StoreMessage &damage)
{
    if (!dm.Store())
        return;
    // Nothing more is written over the file, from here to the run's end.
    try {
        dm.Store()->StopWrites();
    } catch (const std::exception &) {
        // The run stops all the same.
    }
    dm.Run().WorkStopped = true;
    main.SetEnableActions();
    Platform::showMessage(damage);
    QCoreApplication::exit(1);
}
