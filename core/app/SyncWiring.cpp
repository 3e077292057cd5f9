// The synchronisation page in the main window: its worker launches and its status bar.
#include "SyncWiring.h"

#include "Main.h"
#include "WorkerLauncher.h"

#include "core/store/Data.h"
#include "sync/Sync.h"

// Registers a factory for the page "fSync" instead of building it at once. The factory returns the
// existing page if there is one, null without a store, and otherwise a new page whose hooks start
// workers and write to the status bar. It keeps a pointer to dm, which must therefore outlive it.
void WireSync(TfMain &main, TDM &dm)
{
    TDM *d = &dm;
    main.SetPageFactory(QStringLiteral("fSync"), [d](TfMain &m) -> QWidget * {
        if (fSync)
            return fSync;
        if (!d->Store())
            return nullptr;
        SyncHooks hooks;
        hooks.launch = [](QObject *receiver, int operation, quint32 message, const QStringList &fields,
                          QString *error) {
            WorkerCommand command;
            command.operation = operation;
            command.message = message;
            for (const QString &field : fields)
                command.fields << WorkerField(field);
            return WorkerLauncher::Start(receiver, command, error);
        };
        hooks.status = [&m](const QString &text) { m.ShowStatus(text); };
        return new TfSync(*d->Store(), std::move(hooks), &m);
    });
}
