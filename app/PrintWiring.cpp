// The preview and print pages and the register's reports in the main window.
#include "PrintWiring.h"

#include "ExportWiring.h"
#include "Main.h"
#include "Startup.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "printing/Print.h"
#include "printing/RegisterReports.h"
#include "printing/View.h"
#include "register/ListSQLite.h"
#include "register/RegisterModel.h"

namespace {

// Connects the register page to the preview and print pages and to its two reports. WirePrinting
// registers a factory for each page and fills in the register page's hooks; a factory later builds
// its page and gives it hooks leading back to the register page and the main window. A report
// takes a shorter path: runReport collects the listed ids, builds the pages from them and the
// search conditions, and opens the report preview.
const QString kViewPage = QStringLiteral("fView");
const QString kPrintPage = QStringLiteral("fPrint");

// The certificates the register lists on its loaded page, in its order.
QList<qint64> listedIds(TfListSQLite &page)
{
    QList<qint64> ids;
    for (int row = 0; row < page.Master->rowCount(); ++row)
        ids += page.Master->Id(row);
    return ids;
}

// The flag picks both the builder and the window title. A std::exception thrown on the way ends
// here as a log entry and, if the hook is set, a status text, so it does not pass out through the
// hook that started the report. An empty list is not stopped: the count is then 0 and the builder
// still runs.
void runReport(TfMain &main, TfListSQLite &page, TDM &dm, const QString &context, bool certificates)
{
    try {
        const QList<qint64> ids = listedIds(page);
        const TConditionRows rows = ConditionRows(*dm.Store(), int(ids.size()), SearchFormConditions(main));
        const TPreparedPages pages = certificates ? BuildCertsReport(*dm.Store(), ids, rows)
                                                  : BuildListReport(*dm.Store(), ids, rows);
        ShowReportPreview(pages, certificates ? QStringLiteral("Сертификаты на печать") : QStringLiteral("Список на печать"),
                          dm.Run().PrinterName,
                          &page);
    } catch (const std::exception &e) {
        LogError(context, QString::fromUtf8(e.what()));
        if (page.Hooks.statusText)
            page.Hooks.statusText(QStringLiteral("Отчёт не построен: %1").arg(QString::fromUtf8(e.what())));
    }
}

// A page closed by its own button goes back to the page it came from, and what it said in the
// status bar goes with it: the page returned to has said nothing of it.
void closePage(TfMain &main, QWidget *returnTo)
{
    // The status is cleared only when there is a page to return to and SetActiveForm_ reports
    // true; otherwise the last message stays.
    if (returnTo && main.SetActiveForm_(returnTo))
        main.ShowStatus(QStringLiteral(" "));
}

} // namespace

void WirePrinting(TfMain &main, TDM &dm)
{
    auto *page = qobject_cast<TfListSQLite *>(main.Page(QStringLiteral("fListSQLite")));
    if (!page || !dm.Store())
        return;
    // The hooks run after this function has returned, so they copy plain pointers; the window, the
    // register page and dm must live as long as a hook can be called.
    TfMain *m = &main;
    TDM *d = &dm;

    main.SetPageFactory(kViewPage, [page, d](TfMain &w) -> QWidget * {
        auto *view = new TfView(*d->Store(), SessionGuid(), w.aPrint, d->Run());
        w.Pages.view = view;
        TfMain *m = &w;
        view->Hooks.currentId = [page] { return page->CurrentId(); };
        // ReturnForm is read when the page closes, not when it is built, so one preview can return
        // to a different page each time.
        view->Hooks.close = [m] { closePage(*m, m->ReturnForm); };
        view->Hooks.registerEnableActions = [page] { page->SetEnableActions(); };
        view->Hooks.certificateChanged = [page] { page->UpdatePageTabs(); };
        return view;
    });
    main.SetPageFactory(kPrintPage, [page, d](TfMain &w) -> QWidget * {
        auto *print = new TfPrint(d->Run());
        w.Pages.print = print;
        TfMain *m = &w;
        print->Hooks.view = [m] { return qobject_cast<TfView *>(m->Page(kViewPage)); };
        print->Hooks.close = [m] { closePage(*m, m->PrintReturnForm); };
        print->Hooks.statusText = [m](const QString &text) { m->ShowStatus(text); };
        print->Hooks.currentBlank = [page] {
            // Pads with zeros to seven characters: 123 becomes 0000123, a longer number is kept
            // whole, and an empty value gives seven zeros.
            return page->CurrentValue(QStringLiteral("d01")).toString().rightJustified(7, QLatin1Char('0'));
        };
        return print;
    });
    main.Links.prepareView = [m] {
        // Looks at the stored pointer instead of calling Page(), so refreshing does not build a
        // preview nobody has opened.
        if (m->Pages.view && m->Pages.view->isVisible())
            m->Pages.view->FormShow();
    };

    page->Hooks.reportListSearch = [m, page, d] {
        runReport(*m, *page, *d, QStringLiteral("ListSQLite.TfListSQLite.aReportListSearchExecute"), false);
    };
    page->Hooks.reportCerts = [m, page, d] {
        runReport(*m, *page, *d, QStringLiteral("ListSQLite.TfListSQLite.aReportCertsExecute"), true);
    };
    page->SetEnableActions();
    m->SetEnableActions();
}
