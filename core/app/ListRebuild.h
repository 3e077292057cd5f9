// The rebuild of the counterparty and goods dictionaries from the register: the new list is
// read in full beside the old one and takes its place only when the reading succeeded.
#pragma once
#include <QString>

class TDM;

struct ListRebuildResult
{
    bool ok = false;
    int rows = 0;        // rows of the new list
    QString error;       // why the old list was kept
};

// cdsC anew: part 1 from the distinct (Sender, Exporter) pairs of mcod, part 2 from the
// distinct (Recipient, Importer) pairs; pairs of two empty texts are left out. The filter
// state of cdsC is kept.
ListRebuildResult RebuildContragents(TDM &dm);

// cdsB anew from the distinct non-empty goods names (d8) of dcod.
ListRebuildResult RebuildGoods(TDM &dm);
