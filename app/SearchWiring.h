// Puts the search conditions, the dictionary pick lists and the settings page into the main
// window at start-up: the search action, the dictionary actions, the settings page factory.
#pragma once
#include <QString>
#include <optional>
#include <utility>

class TDM;
class TfMain;
class TfReferenceQuery;
class TfEditSQLite;
struct TSheetPicks;

// Wires aSearch (list action, then the search dialog), aEditGoods, aEditPuck, aEditClientFrom,
// aEditClientTo and the page "fSett". Call after WireRegister (the search reopens the register).
void WireSearch(TfMain &main, TDM &dm);

// The dictionary pickers of the condition pages: a counterparty of part 1 (consignor, exporter)
// or 2 (recipient, importer) as its two names; a goods name. Nothing after Cancel.
std::optional<std::pair<QString, QString>> PickParty(TfMain &main, TDM &dm, int part);
std::optional<QString> PickGoods(TfMain &main, TDM &dm);

// Fills the form editor's pick slots with the dictionary lists: the counterparty pairs of boxes
// 1 and 2, the destination (box 4) and country (box 13), the kind of package, the goods name and
// the origin criterion of the current goods row. Call once the editor exists (after WireEditor).
void WireEditorPicks(TfMain &main, TDM &dm, TfEditSQLite &editor);
// The same lists for the page-layout editor's sheets: parties, countries and phrases.
void WireSheetPicks(TfMain &main, TDM &dm, TSheetPicks &picks);
