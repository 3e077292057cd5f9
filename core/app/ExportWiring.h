// Puts the register's office exports (list to Excel, certificates to Word) behind its actions.
#pragma once

class TDM;
class TfMain;

// Fills the register page's export hooks; call after WireRegister and WireSearch (the list
// export reads the search dialog's conditions).
void WireExports(TfMain &main, TDM &dm);
