// Puts the search conditions, the dictionary pick lists and the settings page into the main
// window at start-up: the search action, the dictionary actions, the settings page factory.
#pragma once

class TDM;
class TfMain;
class TfReferenceQuery;
class TfEditSQLite;

// Wires aSearch (list action, then the search dialog), aEditGoods, aEditPuck, aEditClientFrom,
// aEditClientTo and the page "fSett". Call after WireRegister (the search reopens the register).
void WireSearch(TfMain &main, TDM &dm);

// The search dialog of the run (null before WireSearch or without a store).
TfReferenceQuery *ReferenceQueryDialog();

// Fills the form editor's pick slots with the dictionary lists: the counterparty pairs of boxes
// 1 and 2, the destination (box 4) and country (box 13), the kind of package, the goods name and
// the origin criterion of the current goods row. Call once the editor exists (after WireEditor).
void WireEditorPicks(TfMain &main, TDM &dm, TfEditSQLite &editor);
