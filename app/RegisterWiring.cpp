// The register page in the main window: creation at start-up and the hooks between the two.
#include "RegisterWiring.h"

#include "Main.h"
#include "Startup.h"

#include "store/Data.h"
#include "printing/Print.h"
#include "register/ListSQLite.h"

#include <QAbstractButton>
#include <QAction>

namespace {

// Builds the register page over the store and joins it to the main window in both directions. The
// page's hooks let it run the window's edit, view and print actions, while the window's links let
// it read the page's current record and reload it. The lambdas hold plain pointers to both
// objects, so they must not be called after either is gone. Without a store no page or link is
// made.
const QString kPrintPage = QStringLiteral("fPrint");

} // namespace

void WireRegister(TfMain &main, TDM &dm)
{
    if (!dm.Store())
        return;
    auto *page = new TfListSQLite(*dm.Store(), dm.cdsA);
    page->Certificates().SessionGuid = SessionGuid();
    main.AddPage(page);
    main.Pages.list = page;
    TfMain *m = &main;

    page->Hooks.editEnabled = [m] { return m->aEdit->isEnabled(); };
    // IsAvailable decides here, not the action's enabled state, which is switched on before the
    // action runs. False tells the page that no editor was opened.
    page->Hooks.openEditor = [m] {
        if (!m->IsAvailable(m->aEdit))
            return false;
        m->aEdit->setEnabled(true);
        m->aEditExecute();
        return true;
    };
    page->Hooks.view = [m] {
        if (m->aView->isEnabled())
            m->aViewExecute();
    };
    // Action states are refreshed first, so that the isEnabled test does not rest on an old state.
    // On false, `afterwards` has not been called; on true it was handed to the print page, or
    // called at once if that page is not a TfPrint.
    page->Hooks.printOnBlank = [m, page](const std::function<void()> &afterwards) {
        m->SetEnableActions();
        if (!m->IsAvailable(m->aPrint) || !m->aPrint->isEnabled())
            return false;
        m->ReturnForm = page;
        m->aPrintExecute();
        QWidget *print = m->Page(kPrintPage);
        auto *sbCert = print ? print->findChild<QAbstractButton *>(QStringLiteral("sbCert")) : nullptr;
        if (!sbCert)
            return false;
        sbCert->click();
        if (auto *page = qobject_cast<TfPrint *>(print); page && afterwards)
            page->WhenDone(afterwards);
        else if (afterwards)
            afterwards();
        return true;
    };
    page->Hooks.mainEnableActions = [m] { m->SetEnableActions(); };
    page->Hooks.statusText = [m](const QString &text) { m->ShowStatus(text); };

    main.Links.registerState = [page] {
        RegisterState state;
        state.goodsOpen = page->ListOpen();
        state.rows = page->PageRowCount();
        state.status = page->CurrentValue(QStringLiteral("STATUS"));
        state.referenceNo = page->CurrentText(QStringLiteral("RefereceNo"));
        state.authorUtf8 = page->CurrentValue(QStringLiteral("x2")).toString().toUtf8();
        state.id = page->CurrentId().value_or(0);
        return state;
    };
    main.Links.updateRegisterActions = [page] { page->SetEnableActions(); };
    main.Links.loadEditBuffer = [page] { page->Certificates().SetEditFields(page->CurrentId()); };
    // Hides the search totals, which the search dialog's searchDone hook shows again.
    main.Links.listShown = [m, page] {
        page->ListShown();
        for (QAction *a : {m->msSpace, m->msAll, m->msS})
            a->setVisible(false);
    };
    main.Links.applyAuthorFilter = [page] { page->ApplyAuthorFilter(); };
    main.Links.reopenRegister = [page] { page->Reopen(); };
    main.Links.registerControls = [page](bool enabled) { page->SetControlsEnabled(enabled); };
    main.SetEnableActions();
}
