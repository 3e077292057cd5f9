// The pagination pass: one sheet at a time, deciding only the grid's last row in each turn by
// the printout's page-break rule.
#include "Pagination.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kNoRoomForLine = QStringLiteral("на страницу не входит даже одна строка текста");
constexpr double kMmPerPixel = 25.4 / 96;

// Adds up the extents of the rows before the last one, so the last entry may still be 0 or hold an
// old measure. With a height of 200 and extents {50, 30, 0} the last row has 120 left.
double restOfSheet(const SheetRows &sheet, double height)
{
    double used = 0;
    for (std::size_t j = 0; j + 1 < sheet.Extents.size(); ++j)
        used += sheet.Extents[j];
    return height - used;
}

// The screen heights: each row ends where it ends on the printed page, the grid line below it
// taken from its own height, so that the lines above a row do not push it (and the last row's
// text) down past its printed place; the last row takes the rest of the grid.
void screenHeights(SheetRows &sheet, const SheetGeometry &geometry, double printedHeight)
{
    const double scale = printedHeight > 0 ? geometry.Height / printedHeight : 0;
    sheet.Heights.resize(sheet.Extents.size());
    int top = 0;
    double printedEnd = 0;
    for (std::size_t j = 0; j + 1 < sheet.Extents.size(); ++j) {
        printedEnd += sheet.Extents[j];
        // The running end is rounded, not each row's height, so rounding errors do not add up down
        // the sheet. At 2 pixels per millimetre, extents of 10.3 and 10.3 end at 21 and 41, which
        // gives heights 20 and 19 with a one-pixel line after each.
        sheet.Heights[j] = std::max(1, int(std::lround(printedEnd * scale)) - top - 1);
        top += sheet.Heights[j] + 1;
    }
    if (!sheet.Heights.empty())
        sheet.Heights.back() = geometry.Height - top;
}

TRowRecords freshRow(int docRow, std::size_t columns)
{
    return TRowRecords(columns, TCellParam{docRow, 0, -1, -1, 0});
}

} // namespace

// Converts pixels only when no printed measures are set. A column 300 wide with paddings of 4 and
// 4 leaves 292 pixels, about 77.3 mm of text. MinRowHeight stays 0 on this path.
TPrintedSheet SheetGeometry::PrintedMeasures() const
{
    if (Printed)
        return *Printed;
    TPrintedSheet p;
    p.Height = Height * kMmPerPixel;
    p.NextHeight = (NextHeight > 0 ? NextHeight : Height) * kMmPerPixel;
    for (int w : ColWidths)
        p.TextWidths.push_back((w - PaddingLeft - PaddingRight) * kMmPerPixel);
    p.PadTop = PaddingTop * kMmPerPixel;
    p.PadBottom = PaddingBottom * kMmPerPixel;
    return p;
}

TRowRecords FirstSheetRow(int columns)
{
    return freshRow(0, std::size_t(columns));
}

// A column whose text ended has NextChar -1, which becomes FirstChar -1 here, so its cell stays
// blank on the next sheet while its neighbours go on.
TRowRecords ContinuationRow(const TRowRecords &previousLast)
{
    TRowRecords row;
    for (const TCellParam &p : previousLast)
        row.push_back({p.NextRow, p.NextChar, -1, -1, p.TextLen});
    return row;
}

SheetPassResult LayOutSheet(SheetRows &sheet, int sheetIndex, int keep, const TGlobalGridInfo &rows,
                            const SheetGeometry &geometry, TCellLinesCache &texts)
{
    const TPrintedSheet printed = geometry.PrintedMeasures();
    const double height = sheetIndex > 0 && printed.NextHeight > 0 ? printed.NextHeight : printed.Height;
    SheetPassResult result;
    // The extents of the rows before `keep` must still hold their earlier measures, since
    // restOfSheet subtracts them to find the room for row `keep`.
    sheet.Rows.resize(std::size_t(keep) + 1);
    sheet.Extents.resize(std::size_t(keep) + 1);

    TRowFit fit;
    for (;;) {
        const std::size_t last = sheet.Rows.size() - 1;
        TRowRecords &row = sheet.Rows[last];
        std::vector<std::shared_ptr<const TCellLines>> cellTexts(row.size());
        std::vector<TRowCell> cells(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            TCellParam &r = row[c];
            cells[c].PadTop = printed.PadTop;
            cells[c].PadBottom = printed.PadBottom;
            if (r.FirstChar < 0 || !rows.IsRow(r.DocRow))
                continue;
            // cellTexts shares ownership of the measured lines, which keeps the raw pointers in
            // `cells` valid through FitRow and the StartOf calls after it.
            cellTexts[c] = texts.Get(rows, r.DocRow, int(c), printed.TextWidths.at(c));
            cells[c].Lines = &cellTexts[c]->Lines;
            // A start at or past the text's end, as with an empty text or one now shorter than
            // FirstChar, maps to the line count: no line is left to show.
            cells[c].FirstLine = r.FirstChar >= cellTexts[c]->Lines.Length ? cellTexts[c]->Lines.Count()
                                                                            : cellTexts[c]->Lines.LineAt(r.FirstChar);
            r.TextLen = cellTexts[c]->Lines.Length;
        }
        fit = FitRow(cells, printed.MinRowHeight, restOfSheet(sheet, height), true, last == 0);
        if (fit.Forced)
            result.Problem = kNoRoomForLine;
        for (std::size_t c = 0; c < row.size(); ++c) {
            TCellParam &r = row[c];
            // NextRow stays on the same goods row for now; if the following row later moves whole
            // to the next sheet, the block after the loop points it there.
            r.NextRow = r.DocRow;
            if (fit.PartFits && fit.NextLine[c] >= 0)
                r.NextChar = cellTexts[c]->Lines.StartOf(fit.NextLine[c]);
            else if (fit.Overflow && !fit.PartFits)
                r.NextChar = r.FirstChar; // the whole part moves on (-1 stays -1)
            else
                r.NextChar = -1;
        }
        sheet.Extents[last] = fit.Height;
        if (fit.Overflow)
            break;
        // For a document without goods rows DocRow is -1, so the next row would be 0, IsRow
        // refuses it and the pass ends with one blank row.
        const int next = row.front().DocRow + 1;
        if (!rows.IsRow(next))
            break;
        sheet.Rows.push_back(freshRow(next, row.size()));
        sheet.Extents.push_back(0);
    }
    if (fit.Overflow) {
        result.Overflow = true;
        const TRowRecords &last = sheet.Rows.back();
        for (const TCellParam &r : last) {
            if (fit.PartFits)
                result.Continuation.push_back({r.NextRow, r.NextChar, -1, -1, r.TextLen});
            else
                result.Continuation.push_back({r.DocRow, 0, -1, -1, r.TextLen});
        }
        if (!fit.PartFits) {
            // The row goes whole to the next sheet; the row before it points there.
            TRowRecords &before = sheet.Rows[sheet.Rows.size() - 2];
            // Needs a row before the last one, so a sheet's first row must not come out of FitRow
            // as an overflow with no fitting part. After this, ContinuationRow on the remaining
            // last row yields the same goods row and start as the result does.
            for (std::size_t c = 0; c < before.size(); ++c) {
                before[c].NextRow = last[c].DocRow;
                before[c].NextChar = last[c].FirstChar;
            }
            // `last` refers to the row dropped here, so everything taken from it has to be copied
            // before this.
            sheet.Rows.pop_back();
            sheet.Extents.pop_back();
        }
    }
    // Runs after a moved row is gone, so the rest goes to the row that stays. A row already taller
    // than the rest keeps its own extent.
    sheet.Extents.back() = std::max(sheet.Extents.back(), restOfSheet(sheet, height));
    screenHeights(sheet, geometry, height);
    return result;
}

PaginationResult Paginate(const TGlobalGridInfo &rows, const SheetGeometry &geometry, TCellLinesCache &texts)
{
    PaginationResult result;
    const int columns = int(geometry.ColWidths.size());
    SheetRows sheet;
    // Without goods rows the cells keep their default FirstChar of -1, so the result still has one
    // sheet, with a blank row.
    sheet.Rows.push_back(rows.Count() > 0 ? FirstSheetRow(columns) : TRowRecords(std::size_t(columns)));
    SheetGeometry sheetGeometry = geometry;
    for (int index = 0;; ++index) {
        const SheetPassResult pass = LayOutSheet(sheet, index, 0, rows, sheetGeometry, texts);
        if (!pass.Problem.isEmpty() && !result.Problems.contains(pass.Problem))
            result.Problems.append(pass.Problem);
        result.Sheets.push_back(std::move(sheet));
        if (!pass.Overflow)
            break;
        sheet = SheetRows{};
        sheet.Rows.push_back(pass.Continuation);
        // Only the pixel height is switched here; the printed height for later sheets is chosen in
        // LayOutSheet by the sheet index.
        if (geometry.NextHeight > 0)
            sheetGeometry.Height = geometry.NextHeight;
    }
    return result;
}

PaginationResult Paginate(const TGlobalGridInfo &rows, const SheetGeometry &geometry)
{
    TCellLinesCache texts;
    return Paginate(rows, geometry, texts);
}
