// The page-layout editor's side of a save: the first sheet's header and footer read as the
// certificate's boxes with their fitted font sizes, and the goods columns that join two stored
// columns (7: d71 and d72, 10: d101 and d102) joined for editing and split back for storing.
#pragma once
#include "register/CertificateBoxes.h"

#include <QString>
#include <utility>

class ParamQuery;
class TfCommonFooter;
class TfMainHeader;

TCertificateBoxes SheetBoxes(const TfMainHeader &header, const TfCommonFooter &footer);

// fSize1 to fSize5, fSize12 and fSize13 from the boxes' fonts; never below 6 points.
void WriteSheetFontSizes(ParamQuery &buffer, const TfMainHeader &header, const TfCommonFooter &footer);

// Box 1 or 2 back into its two stored texts (consignor and exporter, consignee and importer):
// the part of the loaded text that still begins or ends the box stays where it was stored and
// the rest goes with it; a box that kept neither goes wholly to the second text.
std::pair<QString, QString> SplitPartyBox(const QString &box, const QString &loadedFirst, const QString &loadedSecond);

// The two stored texts as one cell: joined with a blank only when both hold text.
QString JoinGoodsColumn(const QString &first, const QString &second);
// A cell back into its two stored texts: the first keeps what was loaded into it while the cell
// still begins with it and a blank; everything else is the second.
std::pair<QString, QString> SplitGoodsColumn(const QString &cell, const QString &loadedFirst);
