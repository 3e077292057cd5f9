// The register's export actions in the main window: what they read of the register, the search
// dialog and the data module.
#include "ExportWiring.h"

#include "Main.h"
#include "SearchWiring.h"

#include "store/Data.h"
#include "printing/export/OfficeExports.h"
#include "register/ListSQLite.h"
#include "register/ReferenceQuery.h"

#include <QComboBox>
#include <QLineEdit>

// Connects the register page's export hooks to an exporter that pulls its input through callbacks.
// Each callback reads its source when it is called, so an export sees the list, the current
// certificate and the search conditions of that moment, not those of start-up. The conditions are
// optional because the search form may not have been made yet.
std::optional<TListConditions> SearchFormConditions(TfMain &main)
{
    TfReferenceQuery *q = main.Pages.search;
    if (!q)
        return std::nullopt;
    return TListConditions{q->GetCustomQuery(), q->ComboBoxStatus->currentText(), q->EditExpert->text(),
                           q->MaskEditCertificatePPP->text()};
}

void WireExports(TfMain &main, TDM &dm)
{
    auto *page = qobject_cast<TfListSQLite *>(main.Page(QStringLiteral("fListSQLite")));
    if (!dm.Store() || !page)
        return;
    TDM *d = &dm;
    TfMain *m = &main;
    TOfficeExportSource source;
    source.store = [d] { return d->Store(); };
    // A closed list is given as null, which keeps it apart from an open list without rows.
    source.list = [page]() -> const TRegisterList * { return page->ListOpen() ? &page->List() : nullptr; };
    source.currentId = [page] { return page->CurrentId(); };
    source.conditions = [m] { return SearchFormConditions(*m); };
    source.searchOptions = [d] {
        QList<QPair<QString, QString>> rows;
        DataSet &o = d->cdsSearchOptions;
        if (!o.Active())
            return rows;
        // The walk moves the data set's own cursor and leaves it behind the last row.
        for (o.First(); !o.Eof(); o.Next())
            rows.append({o.FieldByName(QStringLiteral("OptionName")).AsString(),
                         o.FieldByName(QStringLiteral("Value")).AsString()});
        return rows;
    };
    source.statusText = [m](const QString &text) { m->ShowStatus(text); };
    // The three hooks share the exporter, which lives as long as one of them holds it.
    auto exports = std::make_shared<TOfficeExports>(source);
    page->Hooks.pasteList = [exports] { exports->SendListCertsToExcel(); };
    page->Hooks.pasteCertsToWord = [exports] { exports->SendCertsToWord(); };
    page->Hooks.exportToWord = [exports] { return exports->ExportToWord(); };
    page->SetEnableActions();
}
