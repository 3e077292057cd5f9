// The certificate editors (the form editor and the page-layout editor) in the main window: creation at start-up and the hooks between the two.
#include "EditorWiring.h"

#include "Main.h"
#include "QelDownload.h"

#include "store/Data.h"
#include "pagelayout/editor/LayoutProject.h"
#include "pagelayout/editor/WysiwyngEditor.h"
#include "printing/CertificateTemplate.h"
#include "editor/EditSQLite.h"
#include "register/ListSQLite.h"

#include <QAction>

namespace {

// What the main window and the register give either editor.
TEditHooks EditorHooks(TfMain &main, TfListSQLite *list)
{
    // The lambdas run long after this function has returned, so they hold plain pointers; the
    // window and the register page must still exist whenever a hook is called.
    TfMain *m = &main;
    TEditHooks hooks;
    hooks.registerCurrent = [list] { return list->CurrentId(); };
    hooks.showInRegister = [list](qint64 id) {
        list->UpdatePageTabs();
        return list->ShowCertificate(id);
    };
    hooks.showList = [m] { m->aListExecute(); };
    hooks.mainEnableActions = [m] { m->SetEnableActions(); };
    // Enabling goes through the full recalculation, because viewing and printing also depend on
    // the register and on the run. Disabling acts at once and lasts only until the next
    // SetEnableActions.
    hooks.enableViewPrint = [m](bool enabled) {
        if (enabled) {
            m->SetEnableActions();
        } else {
            m->aView->setEnabled(false);
            m->aPrint->setEnabled(false);
        }
    };
    hooks.statusText = [m](const QString &text) { m->ShowStatus(text); };
    return hooks;
}

} // namespace

void WireEditor(TfMain &main, TDM &dm)
{
    TfListSQLite *list = main.Pages.list;
    if (!dm.Store() || !list)
        return;
    auto *editor = new TfEditSQLite(list->Certificates());
    main.Pages.editor = editor;
    // The page host becomes the editor's parent, and the page is registered under its object name,
    // which is how Page and HasPage find it without a factory.
    main.AddPage(editor);
    // Set before the download object is made, since that one takes its status text from these
    // hooks.
    editor->Hooks = EditorHooks(main, list);
    auto *download = new TQelDownload(*editor, list->Certificates(), dm, main.Launcher, editor->Hooks.statusText);
    // The download runs the worker three times: never beside a synchronisation chain's worker.
    editor->Hooks.qelDownloadIdle = [download, m = &main] { return !download->Running() && !m->SyncChainRunning(); };
    // WorkerChainRunning asks this link, so the commands that rewrite the register stay disabled
    // during a download; runningChanged below recalculates them when it starts or ends.
    main.Links.projectDownloadRunning = [download] { return download->Running(); };
    download->runningChanged = [m = &main] { m->SetEnableActions(); };
    QObject::connect(editor->aDownLoadQel, &QAction::triggered, download, [download] { download->Execute(); });
    main.Links.updateEditorActions = [editor] { editor->SetEnableActions(); };

    auto *layout = new TfWysiwyngEditor(list->Certificates());
    main.Pages.layoutEditor = layout;
    layout->TemplatePath = [] { return TCertificateTemplate::TemplatePath(); };
    main.AddPage(layout);
    layout->Hooks = EditorHooks(main, list);
    TDM *d = &dm;
    TLayoutQelDownload::Context context;
    context.store = dm.Store();
    context.installationKey = [d] { return d->GetTppKey(); };
    // Read when asked for, not at wiring time. While cdsI is closed the answer is an empty address
    // with port 443.
    context.server = [d] {
        if (!d->cdsI.Active())
            return QPair<QString, int>(QString(), 443);
        return QPair<QString, int>(d->cdsI.FieldByName(QStringLiteral("sadr")).AsString(),
                                   d->cdsI.FieldByName(QStringLiteral("sport")).AsInteger());
    };
    context.countryCode = ProjectFill::CountryCodeIn(dm.cdsA);
    context.statusText = layout->Hooks.statusText;
    context.run = &dm.Run();
    auto *layoutDownload = new TLayoutQelDownload(*layout, list->Certificates().Buffer(), std::move(context));
    QObject::connect(layout->aDownLoadQel, &QAction::triggered, layoutDownload, [layoutDownload] { layoutDownload->Execute(); });
    QObject::connect(layout->aDownLoadWord, &QAction::triggered, layout,
                     [layout] { LayoutProject::ImportWord(*layout, layout->Hooks.statusText); });
    // Only now do both editors and their links exist, so the edit action can be found available.
    main.SetEnableActions();
}
