// The form editor in the main window: creation at start-up and the hooks between the two.
#include "EditorWiring.h"

#include "Main.h"
#include "QelDownload.h"

#include "core/store/Data.h"
#include "register/EditSQLite.h"
#include "register/ListSQLite.h"

#include <QAction>

// Creates the editor page on the register's store and certificates and joins it to the window by
// lambdas, so that the editor calls the register and the main window through its hooks alone.
// Without a store or a register page it does nothing, so the register has to exist first.
void WireEditor(TfMain &main, TDM &dm)
{
    if (!dm.Store() || !fListSQLite)
        return;
    TfListSQLite *list = fListSQLite;
    auto *editor = new TfEditSQLite(*dm.Store(), list->Certificates());
    fEditSQLite = editor;
    main.AddPage(editor);
    TfMain *m = &main;

    editor->Hooks.registerCurrent = [list] { return list->CurrentId(); };
    editor->Hooks.showInRegister = [list](qint64 id) {
        list->UpdatePageTabs();
        return list->ShowCertificate(id);
    };
    editor->Hooks.showList = [m] { m->aListExecute(); };
    editor->Hooks.mainEnableActions = [m] { m->SetEnableActions(); };
    // Switching off is direct, but switching on recomputes the states, since other conditions may
    // still forbid viewing or printing.
    editor->Hooks.enableViewPrint = [m](bool enabled) {
        if (enabled) {
            m->SetEnableActions();
        } else {
            m->aView->setEnabled(false);
            m->aPrint->setEnabled(false);
        }
    };
    editor->Hooks.statusText = [m](const QString &text) { m->ShowStatus(text); };
    // The status hook is handed over here, so it must be set before this line.
    auto *download = new TQelDownload(*editor, list->Certificates(), dm, editor->Hooks.statusText);
    editor->Hooks.qelDownloadIdle = [download] { return !download->Running(); };
    QObject::connect(editor->aDownLoadQel, &QAction::triggered, download, [download] { download->Execute(); });
    main.Links.updateEditorActions = [editor] { editor->SetEnableActions(); };
    main.SetEnableActions();
}
