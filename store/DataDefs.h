// Field lists of the data module's datasets: the identity, the configuration with its user
// list, the dictionaries and the search options. The one place they are defined.
#pragma once
#include "Globals/dataset/DataSet.h"

#include <vector>

std::vector<FieldDef> IdentityFields();       // cdsI  (i.cod)
std::vector<FieldDef> UserFields();           // cdsIus (field u of k.cod)
std::vector<FieldDef> ConfigurationFields();  // cdsK  (k.cod)
std::vector<FieldDef> CountryFields();        // cdsA  (a.cod)
std::vector<FieldDef> GoodsFields();          // cdsB  (b.cod)
std::vector<FieldDef> CounterpartyFields();   // cdsC  (c.cod)
std::vector<FieldDef> UnitFields();           // cdsE  (e.cod)
std::vector<FieldDef> SupplementFields();     // cdsF  (f.cod)
std::vector<FieldDef> SearchOptionFields();   // cdsSearchOptions (memory only)
