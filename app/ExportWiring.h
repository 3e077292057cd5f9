// Puts the register's office exports (list to Excel, certificates to Word) behind its actions.
#pragma once
#include "printing/ListConditions.h"

#include <optional>

class TDM;
class TfMain;

// Fills the register page's export hooks; call after WireRegister and WireSearch (the list
// export reads the search dialog's conditions).
void WireExports(TfMain &main, TDM &dm);

// The search form's conditions as it shows them; nothing before the form exists.
std::optional<TListConditions> SearchFormConditions(TfMain &main);
