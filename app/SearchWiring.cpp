// The search dialog, the dictionary lists and the settings page in the main window.
#include "SearchWiring.h"

#include "pagelayout/forms/MainHeader.h"

#include "Main.h"
#include "Sett.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "pagelayout/forms/MainHeader.h"
#include "register/Dict.h"
#include "register/DictContragent.h"
#include "register/DictionaryAdd.h"
#include "editor/EditSQLite.h"
#include "register/GoodsDictionary.h"
#include "register/ListSQLite.h"
#include "register/ReferenceQuery.h"

#include "store/LocalStore.h"
#include "Platform/Dialogs.h"

#include <QAction>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/MainWindowMessages.h"

namespace {

// Connects the main window's search dialog, dictionary menu actions and settings page, and
// supplies the pickers used by the certificate editor and the sheet. Simple lists go through one
// TfDict, created on first use and then shared, so each caller sets its title, data set and filter
// again; parties and goods get a dialog of their own for each call. A picker returns the chosen
// text or nothing, and drops the edit state the dialog may have left on the data set. Menu editing
// instead ends in a save or a cancel of the changes. The register page must already be in the main
// window when the search is wired.
TfDict &dict(TfMain &main)
{
    if (!main.Pages.dict)
        main.Pages.dict = new TfDict(&main);
    return *main.Pages.dict;
}

// A dictionary edited from the menu: kept after Сохранить (the status bar says so), else dropped.
void keepOrDrop(TfMain &main, TDM &dm, DataSet &ds, bool keep, const QString &title)
{
    if (!keep) {
        dm.CancelChanges(ds);
        return;
    }
    dm.Save(ds);
    main.ShowStatus(QStringLiteral("Справочник сохранён: ") + title);
}

// A picked record is only read: its edit state is dropped again.
void dropEdit(DataSet &ds)
{
    if (ds.State() == DataSetState::Edit)
        ds.Cancel();
}

// Opens the shared list on `ds`, placed by `current` in `field`, and returns the chosen value. No
// value means the dialog was not accepted, which differs from an accepted empty text. An empty
// `filter` leaves the data set's own filter alone, both before and after the dialog.
std::optional<QString> pickFromDict(TfMain &main, DataSet &ds, const QString &caption, const QString &filter,
                                    const QString &field, const QString &current, int rowLines)
{
    TfDict &d = dict(main);
    d.setWindowTitle(caption);
    if (!filter.isEmpty()) {
        ds.SetFilter(filter);
        ds.SetFiltered(true);
    }
    const bool ok = d.Execute(&ds, field, current, QString(), rowLines);
    dropEdit(ds);
    // The list is shared by every reader of the data set: it must not stay narrowed to one part.
    if (!filter.isEmpty()) {
        ds.SetFiltered(false);
        ds.SetFilter(QString());
    }
    return ok ? std::optional<QString>(d.SelectedValue) : std::nullopt;
}

} // namespace

// Part 1 is the sender and exporter, part 2 the recipient and importer. The dialog leaves the data
// set on the chosen record, so both names are copied out before the edit state is dropped.
std::optional<std::pair<QString, QString>> PickParty(TfMain &main, TDM &dm, int part)
{
    TfContragent f(dm.cdsC, dm.ContragentFilter, &main);
    if (!f.Execute(false, part))
        return std::nullopt;
    std::pair<QString, QString> r{dm.cdsC.FieldByName(QStringLiteral("Nf1")).AsWideString(),
                                  dm.cdsC.FieldByName(QStringLiteral("Nf2")).AsWideString()};
    dropEdit(dm.cdsC);
    return r;
}

// Picks goods for the search dialog, starting with no text. The pickGoods further down serves the
// goods boxes and starts from what the box already holds.
std::optional<QString> PickGoods(TfMain &main, TDM &dm)
{
    TfGoodsDictionary f(dm.Goods(), dm.GoodsFilter, &main);
    f.setWindowTitle(QStringLiteral("Товарная номенклатура"));
    if (!f.Execute(QString()))
        return std::nullopt;
    dropEdit(dm.Goods());
    return f.SelectedText;
}

// The search is wired only when there is a store and the register page is found; the dictionary
// actions and the settings page are wired in either case. The handlers keep pointers to `main` and
// `dm`, so both must outlive them.
void WireSearch(TfMain &main, TDM &dm)
{
    TfMain *m = &main;
    TDM *d = &dm;
    auto *page = qobject_cast<TfListSQLite *>(main.Page(QStringLiteral("fListSQLite")));

    if (dm.Store() && page) {
        auto *q = new TfReferenceQuery(*dm.Store(), &dm.cdsSearchOptions, dm.Run(), &main);
        main.Pages.search = q;
        q->setWindowFlag(Qt::Dialog);
        // The search period starts at the oldest certificate's date. A register that gives no
        // valid date, and one that cannot be read, both fall back to 30 December 1899, so a failed
        // read does not stop the wiring. With the store not connected the picker keeps the date it
        // was created with.
        try {
            if (dm.Store()->isConnected()) {
                const QDate first = page->Certificates().GetMinCreateDate();
                q->DateTimePickerBegin->setDate(first.isValid() ? first : QDate(1899, 12, 30));
            }
        } catch (const std::exception &e) {
            LogError(QStringLiteral("ReferenceQuery.TfReferenceQuery.FormCreate (Вероятно просто пустая база)"),
                     messageOf(e));
            q->DateTimePickerBegin->setDate(QDate(1899, 12, 30));
        }
        q->Hooks.pickCritery = [m, d, q] {
            return pickFromDict(*m, d->cdsF, QStringLiteral("Критерии происхождения"), QStringLiteral("part=3"),
                                QStringLiteral("CODE"), q->EditCritery->text(), 1);
        };
        q->Hooks.pickMarks = [m, d, q] {
            return pickFromDict(*m, d->cdsF, QStringLiteral("Служебные отметки"), QStringLiteral("part=2"),
                                QStringLiteral("EN"), q->EditFOU->text(), 1);
        };
        // Unlike the two pickers above, this one passes no current value, so the list opens
        // without a country to look for.
        q->Hooks.pickCountry = [m, d] {
            return pickFromDict(*m, d->cdsA, QStringLiteral("Страны"), QString(), QStringLiteral("PP"), QString(), 1);
        };
        q->Hooks.pickParty = [m, d](int part) { return PickParty(*m, *d, part); };
        q->Hooks.pickGoods = [m, d] { return PickGoods(*m, *d); };
        q->Hooks.statusText = [m](const QString &t) { m->ShowStatus(t); };
        q->Hooks.help = [m] {
            // The dialog stands over the status bar: why no page opened is told over the dialog.
            if (!m->openHelp(TfMain::SearchHelpTopic))
                Platform::showMessage(m->MainStatusBar->currentMessage(), ProgramName, Platform::MsgIcon::Information);
        };
        q->Hooks.authorFilter = [page] { return page->List().AuthorFilter(); };
        // Shows the totals in the three actions that the register page's listShown link hides.
        // With 120 certificates and 7 matches they read 120 for the total and 7 for the found.
        q->Hooks.searchDone = [m, page](const TSearchResult &r) {
            m->msAll->setText(QStringLiteral("Всего сертификатов: %1").arg(r.total));
            m->msS->setText(QStringLiteral("Найдено сертификатов: %1").arg(r.found));
            for (QAction *a : {m->msSpace, m->msAll, m->msS})
                a->setVisible(true);
            page->UpdatePageTabs(true);
            page->SetReportButtonVisible(true);
        };
        // The list must be on screen before the dialog opens, so a refused ShowList ends the
        // action. A cancelled search still puts the focus back into the grid, but leaves the
        // report button as it was.
        main.SetActionHandler(main.aSearch, [m, q, page] {
            if (!m->ShowList())
                return;
            if (q->Execute())
                page->SetReportButtonVisible(true);
            page->dbgM->setFocus();
        });
    }

    main.SetActionHandler(main.aEditGoods, [m, d] {
        try {
            TfGoodsDictionary f(d->Goods(), d->GoodsFilter, m);
            f.setWindowTitle(QStringLiteral("Товары"));
            f.SetEditMode(true);
            // Execute's result chooses between saving the changes and cancelling them, and the
            // window title set above names the dictionary in the status bar.
            const bool keep = f.Execute(QString());
            keepOrDrop(*m, *d, d->Goods(), keep, f.windowTitle());
            f.SetEditMode(false);
        } catch (const std::exception &e) {
            LogError(QStringLiteral("Main.TfMain.aEditGoodsExecute"), messageOf(e));
            m->ShowStatus(GetCaption(msgActionFailed));
        }
    });
    main.SetActionHandler(main.aEditPuck, [m, d] {
        try {
            TfDict &f = dict(*m);
            f.setWindowTitle(QStringLiteral("Виды упаковки"));
            f.SetEditMode(true);
            d->cdsE.SetFilter(QStringLiteral("part=1"));
            // New rows get part 1 by default, so they match the filter and stay visible in this
            // list. The box 7 picker filters by the same part and will therefore offer them too.
            d->cdsE.FieldByName(QStringLiteral("part")).SetDefaultExpression(QStringLiteral("1"));
            d->cdsE.SetFiltered(true);
            const bool keep = f.Execute(&d->cdsE, QStringLiteral("ru"), QString(), QString(), 1);
            keepOrDrop(*m, *d, d->cdsE, keep, f.windowTitle());
            f.SetEditMode(false);
        } catch (const std::exception &e) {
            LogError(QStringLiteral("Main.TfMain.aEditPuckExecute"), messageOf(e));
        }
    });
    for (auto [action, part] : {std::pair{main.aEditClientFrom, 1}, std::pair{main.aEditClientTo, 2}}) {
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        // Each of the two actions keeps its own part: 1 for senders, 2 for recipients.
        const int p = part;
        main.SetActionHandler(action, [m, d, p] {
            try {
                TfContragent f(d->cdsC, d->ContragentFilter, m);
                const bool keep = f.Execute(true, p);
                keepOrDrop(*m, *d, d->cdsC, keep, f.windowTitle());
            } catch (const std::exception &e) {
                LogError(QStringLiteral("Main.TfMain.aEditClientExecute"), messageOf(e));
            }
        });
    }
    // Only a factory is registered here; the settings page is built when the factory is called,
    // with the main window as its parent.
    main.SetPageFactory(QStringLiteral("fSett"), [d](TfMain &owner) -> QWidget * { return new TfSett(*d, &owner); });
    main.SetEnableActions();
}

namespace {

// A phrase of the supplements list: part 1 transport (box 3), part 2 official marks (box 5).
std::optional<QString> pickPhrase(TfMain &main, TDM &dm, int part, const QString &current)
{
    // The part selects both the title and the rows: part 2 gives the filter "part=2" and the title
    // for official marks. Any part other than 1 gets that second title.
    return pickFromDict(main, dm.cdsF, part == 1 ? QStringLiteral("Транспорт") : QStringLiteral("Служебные отметки"),
                        QStringLiteral("part=%1").arg(part), QStringLiteral("EN"), current, 1);
}

// A goods box's text from its list: box 7 a kind of package, box 8 goods, box 9 an origin criterion.
std::optional<QString> pickGoods(TfMain &main, TDM &dm, int box, const QString &current)
{
    if (box == 7)
        return pickFromDict(main, dm.cdsE, QStringLiteral("Упаковка"), QStringLiteral("part=1"), QStringLiteral("ru"), current, 1);
    if (box == 9)
        return pickFromDict(main, dm.cdsF, QStringLiteral("Критерии происхождения"), QStringLiteral("part=3"),
                            QStringLiteral("CODE"), current, 3);
    // Box 8, like any box other than 7 and 9, takes its text from the goods dictionary.
    TfGoodsDictionary f(dm.Goods(), dm.GoodsFilter, &main);
    f.setWindowTitle(QStringLiteral("Товарная номенклатура"));
    // Only the first three characters of the box's text are passed on, so "Мебель" opens the
    // dictionary with "Меб". A shorter text is passed whole.
    if (!f.Execute(current.left(3)))
        return std::nullopt;
    dropEdit(dm.Goods());
    return f.SelectedText;
}

} // namespace

// Fills the sheet's callbacks. Each pick returns no value when its dialog is cancelled, so the
// sheet can tell that from an empty text.
void WireSheetPicks(TfMain &main, TDM &dm, TSheetPicks &picks)
{
    TfMain *m = &main;
    TDM *d = &dm;
    picks.party = [m, d](int part) { return PickParty(*m, *d, part); };
    picks.country = [m, d](const QString &current) -> std::optional<std::pair<QString, QString>> {
        auto v = pickFromDict(*m, d->cdsA, QStringLiteral("Страны"), QString(), QStringLiteral("PP"), current, 1);
        if (!v)
            return std::nullopt;
        // The list returns only the PP text, so the alpha code is looked up by it in the same data
        // set. If the lookup finds nothing, the code is an empty string.
        return std::pair{*v, d->cdsA.Lookup(QStringLiteral("PP"), *v, QStringLiteral("alpha")).toString()};
    };
    picks.phrase = [m, d](int part, const QString &current) { return pickPhrase(*m, *d, part, current); };
    // The sheet shows a party as one text: it is added as the party's second line.
    picks.addParty = [d](int part, const QString &text) { AddPartyToDictionary(d->cdsC, part, QString(), text); };
    // Goods columns 1 to 3 show boxes 7 to 9.
    picks.goods = [m, d](int column, const QString &current) { return pickGoods(*m, *d, column + 6, current); };
    // Columns 1 and 2 stand for boxes 7 and 8. Column 3, the origin criterion of box 9, has no
    // branch here, so adding from it does nothing.
    picks.addGoods = [d](int column, const QString &text) {
        if (column == 1)
            AddUnitToDictionary(d->cdsE, text);
        else if (column == 2)
            AddGoodsToDictionary(d->Goods(), text);
    };
}

// Gives the editor's buttons their handlers. Each handler receives the editor as its argument and
// captures only `main`, `dm` and plain values, so the three local factories below can go out of
// scope when this function returns.
void WireEditorPicks(TfMain &main, TDM &dm, TfEditSQLite &editor)
{
    TfMain *m = &main;
    TDM *d = &dm;
    // Builds the handler for one part. A cancelled dialog leaves the editor's two boxes untouched;
    // otherwise both are set together.
    auto party = [m, d](int part) {
        return [m, d, part](TfEditSQLite &e) {
            if (auto v = PickParty(*m, *d, part))
                e.SetPair(part, v->first, v->second);
        };
    };
    editor.Picks.pSelectSenderExporter = party(1);
    editor.Picks.pSelectRecipientImporter = party(2);
    editor.Picks.p122 = [m, d](TfEditSQLite &e) {
        if (auto v = pickFromDict(*m, d->cdsA, QStringLiteral("Страны"), QString(), QStringLiteral("PP"),
                                  e.dbe122->text(), 1)) {
            // The destination needs the alpha code beside the PP text, so it is looked up here.
            // The p121 handler below hands over the PP text alone.
            const QVariant alpha = d->cdsA.Lookup(QStringLiteral("PP"), *v, QStringLiteral("alpha"));
            e.SetDestination(*v, alpha.toString());
        }
    };
    editor.Picks.p121 = [m, d](TfEditSQLite &e) {
        if (auto v = pickFromDict(*m, d->cdsA, QStringLiteral("Страны"), QString(), QStringLiteral("PP"), QString(), 1))
            e.SetCountry(*v);
    };
    // Boxes 3 and 5: a phrase of the supplements list is inserted into the memo.
    auto phrase = [m, d](int part, QPlainTextEdit *TfEditSQLite::*memo) {
        // The memo is held as a pointer to member and resolved on the editor passed in at the
        // call. Its present text serves as the list's starting value, and the chosen phrase is
        // inserted into that same memo.
        return [m, d, part, memo](TfEditSQLite &e) {
            if (auto v = pickPhrase(*m, *d, part, (e.*memo)->toPlainText()))
                e.InsertPhrase(e.*memo, *v);
        };
    };
    editor.Picks.p3 = phrase(1, &TfEditSQLite::dbm3);
    editor.Picks.p4 = phrase(2, &TfEditSQLite::dbm4);
    // The "+" buttons: the typed text added to its dictionary after the checks.
    editor.Picks.p1add = [d](TfEditSQLite &e) {
        // The editor keeps a party in two boxes, so both texts are passed, where the sheet has
        // only the second to give.
        AddPartyToDictionary(d->cdsC, 1, e.dbeSender->toPlainText(), e.dbeExporter->toPlainText());
    };
    editor.Picks.p2add = [d](TfEditSQLite &e) {
        AddPartyToDictionary(d->cdsC, 2, e.dbeRecipient->toPlainText(), e.dbeImporter->toPlainText());
    };
    editor.Picks.p8add = [d](TfEditSQLite &e) { AddGoodsToDictionary(d->Goods(), e.GoodsText(QStringLiteral("d8"))); };
    editor.Picks.p72add = [d](TfEditSQLite &e) {
        // Only a declined unit puts the "no text" message into the info box; the other add
        // handlers do not look at the result.
        if (AddUnitToDictionary(d->cdsE, e.GoodsText(QStringLiteral("d72"))) == DictionaryAddResult::Declined)
            e.mInfo->setPlainText(GetCaption(msgNoText));
    };
    // `column` names the editor field that both supplies the starting text and takes the choice,
    // while `box` selects the dictionary. For box 7 that is field d72 and the packaging list.
    auto goods = [m, d](int box, const QString &column) {
        return [m, d, box, column](TfEditSQLite &e) {
            if (auto v = pickGoods(*m, *d, box, e.GoodsText(column)))
                e.SetGoodsText(column, *v);
        };
    };
    editor.Picks.p72 = goods(7, QStringLiteral("d72"));
    editor.Picks.p8 = goods(8, QStringLiteral("d8"));
    editor.Picks.p9 = goods(9, QStringLiteral("d9"));
}
