// Puts the certificate editors into the main window at start-up, beside the register.
#pragma once

class TDM;
class TfMain;

// Creates the form editor (page "fEditSQLite", Pages.editor) and the page-layout editor
// (page "fWysiwyngEditor", Pages.layoutEditor) over the data module's store and the
// register's certificate operations, places them in the main window's page host without showing
// them, and wires them both ways. Needs the register page (WireRegister first); without it nothing
// is done and the edit action stays disabled.
void WireEditor(TfMain &main, TDM &dm);
