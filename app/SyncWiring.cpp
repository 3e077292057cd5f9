// The synchronisation page in the main window: its worker launches, its status bar, the register
// shown anew after the central side's changes, the installed versions and the close for the updater.
#include "SyncWiring.h"

#include "Main.h"
#include "WorkerLauncher.h"

#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "store/LocalStore.h"
#include "sync/Sync.h"

void WireSync(TfMain &main, TDM &dm)
{
    TDM *d = &dm;
    main.SetPageFactory(QStringLiteral("fSync"), [d](TfMain &m) -> QWidget * {
        if (!d->Store())
            return nullptr;
        SyncHooks hooks;
        hooks.launch = [&m](QObject *receiver, int operation, quint32 message, const QStringList &fields,
                          QString *error) {
            WorkerCommand command;
            command.operation = operation;
            command.message = message;
            for (const QString &field : fields)
                command.fields << WorkerField(field);
            return m.Launcher.Start(receiver, command, error);
        };
        hooks.status = [&m](const QString &text) { m.ShowStatus(text); };
        hooks.identity = [d] {
            ExchangeIdentity identity{d->Run().TppNumber, d->Run().WorkstationNumber, d->GetTppKey(), QString(), 443};
            if (d->cdsI.Active()) {
                identity.helloAddress = d->cdsI.FieldByName(QStringLiteral("sadr")).AsString();
                identity.helloPort = d->cdsI.FieldByName(QStringLiteral("sport")).AsInteger();
            }
            return identity;
        };
        hooks.registerChanged = [&m] {
            if (m.Links.reopenRegister)
                m.Links.reopenRegister();
        };
        hooks.installedVersions = [d] {
            TInstalledVersions v;
            v.countries = d->CountriesVersion;
            v.units = d->UnitsVersion;
            v.supplements = d->SupplementsVersion;
            v.program = TfSync::ProgramVersion;
            v.restorator = d->ReadOption(LocalStore::CommonUser, QStringLiteral("restorator.zip"));
            v.support = d->ReadOption(LocalStore::CommonUser, QStringLiteral("support.zip"));
            return v;
        };
        // The actions that start another worker wait for the chain's end.
        hooks.chainRunning = [&m](bool) { m.SetEnableActions(); };
        hooks.otherChain = [&m] {
            return m.Links.projectDownloadRunning && m.Links.projectDownloadRunning() ? QStringLiteral("загрузка проекта из QEL")
                                                                                    : QString();
        };
        // Closed once the step that started the updater has returned.
        hooks.closeMain = [&m] { QMetaObject::invokeMethod(&m, &QWidget::close, Qt::QueuedConnection); };
        auto *page = new TfSync(*d->Store(), std::move(hooks), &m);
        m.Pages.sync = page;
        return page;
    });
}
