// The form editor's "+" buttons: a typed party, goods name or packaging kind added to its
// dictionary after the checks (nothing typed, already there without regard to case, confirmed).
#pragma once
#include <QString>

class DataSet;

enum class DictionaryAddResult { NothingTyped, AlreadyThere, Declined, Added };

// Boxes 1 and 2: Nf1/Nf2 of the counterparty list, part 1 (consignor) or 2 (consignee).
DictionaryAddResult AddPartyToDictionary(DataSet &cdsC, int part, const QString &nf1, const QString &nf2);
// Box 8: a goods name (ru, wide text).
DictionaryAddResult AddGoodsToDictionary(DataSet &cdsB, const QString &name);
// Box 7: a packaging kind (ru, part 1).
DictionaryAddResult AddUnitToDictionary(DataSet &cdsE, const QString &name);
