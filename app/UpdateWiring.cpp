// The main window's update package command: the package applied to the data module's store, the
// register shown anew afterwards.
#include "UpdateWiring.h"

#include "Main.h"

#include "store/Data.h"
#include "store/LocalStore.h"
#include "sync/UpdatePackage.h"

#include <QAction>

void WireUpdatePackage(TfMain &main, TDM &dm)
{
    if (!dm.Store())
        return;
    TfMain *m = &main;
    TDM *d = &dm;
    main.SetActionHandler(main.aModify, [m, d] {
        // The package writes into the register: never while a chain of worker runs is under way.
        if (m->WorkerChainRunning())
            return;
        if (!ImportUpdatePackage(m, d->Store()->db(), d->GetTppKey())) {
            m->ShowStatus(QString());
            return;
        }
        if (m->Links.reopenRegister)
            m->Links.reopenRegister();
        m->ShowStatus(QStringLiteral("Пакет обновления применён"));
    });
}
