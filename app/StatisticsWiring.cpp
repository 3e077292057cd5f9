// The statistics page in the main window: creation at start-up and its hooks.
#include "StatisticsWiring.h"

#include "Main.h"
#include "SearchWiring.h"

#include "store/Data.h"
#include "printing/statistics/StatisticQuery.h"

// Builds the statistics page over the data module's store and gives it hooks back into the window;
// without a store nothing is made and Pages.statistics is left untouched.
void WireStatistics(TfMain &main, TDM &dm)
{
    if (!dm.Store())
        return;
    auto *page = new TfStatisticQuery(*dm.Store(), dm.cdsA);
    main.Pages.statistics = page;
    main.AddPage(page);
    TfMain *m = &main;
    TDM *d = &dm;
    page->Hooks.pickGoods = [m, d] { return PickGoods(*m, *d); };
    page->Hooks.pickParty = [m, d] { return PickParty(*m, *d, 1); };
    page->Hooks.statusText = [m](const QString &text) { m->ShowStatus(text); };
    // Evaluated at each call, so the text follows cdsI; an inactive cdsI gives an empty string.
    page->Hooks.chamberText = [d] {
        return d->cdsI.Active() ? d->cdsI.FieldByName(QStringLiteral("tppa")).AsString() : QString();
    };
    main.SetEnableActions();
}
