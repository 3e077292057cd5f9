// Reading the first sheet's boxes for a save, and the joined goods columns.
#include "SheetSave.h"
#include "CommonFooter.h"
#include "MainHeader.h"
#include "store/CertEditBuffer.h"
#include "store/ParamQuery.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <tuple>

// Turns the first sheet's forms into stored values for a save and holds the rules for texts that
// share one box. SheetBoxes reads the editors and lets SplitPartyBox undo the joining done when
// the header was filled. WriteSheetFontSizes puts the font sizes into the buffer, and the goods
// functions join and split two-part cells.
TCertificateBoxes SheetBoxes(const TfMainHeader &header, const TfCommonFooter &footer)
{
    TCertificateBoxes x;
    x.blank = header.EditNumberPaper->text();
    x.cc = header.EditCC->text();
    x.yearDigit = header.EditG->text();
    x.region = header.EditRegion->text();
    x.sequence = header.EditRefNumNum->text();
    // Box 1 and box 2 are one memo each here, split back into the texts they were filled from.
    const auto party = [&header](const QPlainTextEdit *memo) {
        const auto [first, second] = header.LoadedParty(memo);
        return SplitPartyBox(MemoText(memo), first, second);
    };
    std::tie(x.sender, x.exporter) = party(header.MemoExporter);
    std::tie(x.recipient, x.importer) = party(header.MemoImporter);
    x.d3 = MemoText(header.MemoTransport);
    x.d4 = MemoText(header.MemoOfficialUse);
    x.d111 = MemoText(footer.MemoTpp);
    x.d112 = footer.EditDate12->text();
    x.d121 = footer.EditCountry13->text();
    x.d122 = header.EditShowCountru->text();
    x.d123 = footer.EditDate13->text();
    x.people = footer.EditPeople->text();
    x.people13 = footer.EditPeople13->text();
    return x;
}

void WriteSheetFontSizes(ParamQuery &buffer, const TfMainHeader &header, const TfCommonFooter &footer)
{
    const std::pair<const QWidget *, int> sizes[] = {
        {header.MemoExporter, CertParam::fSize1},          {header.MemoImporter, CertParam::fSize1 + 1},
        {header.MemoTransport, CertParam::fSize1 + 2},     {header.EditShowCountru, CertParam::fSize1 + 3},
        {header.MemoOfficialUse, CertParam::fSize1 + 4},   {footer.EditPeople, CertParam::fSize1 + 11},
        {footer.EditPeople13, CertParam::fSize13},
    };
    // pointSize() is -1 for a font sized in pixels; the lower limit stores 6 in that case too.
    for (auto [control, param] : sizes)
        buffer.setValue(param, std::max(6, ControlFontSize(control)));
}

// Tries the unchanged box, then the first text as a beginning, then the second as an ending. With
// "AB" and "CD" loaded, "ABXD" gives "AB" and "XD", "XCD" gives "X" and "CD", and "XY" gives an
// empty first text and "XY".
std::pair<QString, QString> SplitPartyBox(const QString &box, const QString &loadedFirst, const QString &loadedSecond)
{
    if (box == loadedFirst + loadedSecond)
        return {loadedFirst, loadedSecond};
    // An edit of the box cleans the whole memo, the loaded parts with it.
    for (const QString &first : {loadedFirst, CleanMemoText(loadedFirst)})
        if (!first.isEmpty() && box.startsWith(first))
            return {first, box.mid(first.size())};
    for (const QString &second : {loadedSecond, CleanMemoText(loadedSecond)})
        if (!second.isEmpty() && box.endsWith(second))
            return {box.left(box.size() - second.size()), second};
    return {QString(), box};
}

QString JoinGoodsColumn(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QLatin1Char(' ') + second;
}

// The blank in the test keeps a longer word from matching. With "10" loaded, "10 boxes" gives "10"
// and "boxes", but "100 boxes" goes wholly to the second text.
std::pair<QString, QString> SplitGoodsColumn(const QString &cell, const QString &loadedFirst)
{
    if (loadedFirst.isEmpty())
        return {QString(), cell};
    if (cell == loadedFirst)
        return {cell, QString()};
    if (cell.startsWith(loadedFirst + QLatin1Char(' ')))
        return {loadedFirst, cell.mid(loadedFirst.size() + 1)};
    return {QString(), cell};
}
