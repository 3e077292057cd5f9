// The check of the register's file that runs beside the window once the run holds it.
#include "StoreDamageWatch.h"

#include "Main.h"

#include "store/Data.h"
#include "store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "Platform/RunAside.h"

#include <QCoreApplication>

void WatchForStoreDamage(TfMain &main, TDM &dm)
{
    LocalStore *store = dm.Store();
    if (!store)
        return;
    // Damage past the first pages opens without a word and stops the list at the damaged rows;
    // read through aside, the file is checked whole without holding the window.
    Platform::RunAside(
        &main, [path = store->path()] { return LocalStore::FindDamage(path); },
        [m = &main, d = &dm](Platform::AsideResult<std::optional<StoreMessage>> result) {
            std::optional<StoreMessage> damage;
            try {
                damage = result.take();
            } catch (const std::exception &) {
                return;
            }
            if (!damage || !d->Store())
                return;
            // Nothing more is written over the file, from here to the run's end.
            try {
                d->Store()->StopWrites();
            } catch (const std::exception &) {
                // The run stops all the same.
            }
            d->Run().WorkStopped = true;
            m->SetEnableActions();
            Platform::showMessage(*damage);
            QCoreApplication::exit(1);
        });
}
