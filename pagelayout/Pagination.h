// Pagination of the goods table over sheets: goods rows flow from sheet to sheet, a text that
// does not fit its cell goes on in the same cell of the next sheet's first row. Where a row and
// its texts break is decided by the printout's own rule and measures (RowBreaks.h), so that the
// sheets are the printed pages. One sheet's pass is what a page grid runs when asked to lay
// itself out; Paginate runs it over the whole document.
#pragma once
#include "CellText.h"
#include "GoodsRows.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What one grid cell shows: the goods row, its first character on this sheet (-1: nothing),
// where the text goes on (NextChar -1: it ends on this sheet) and the text's length when measured.
struct TCellParam
{
    int DocRow = -1;
    int FirstChar = -1;
    int NextRow = -1;
    int NextChar = -1;
    int TextLen = 0;
    bool operator==(const TCellParam &) const = default;
};
using TRowRecords = std::vector<TCellParam>; // one per column

// The goods area of a printed page in millimetres: what the sheets break by.
struct TPrintedSheet
{
    double Height = 0;             // the goods area of the first page
    double NextHeight = 0;         // that of the pages after it
    std::vector<double> TextWidths; // of each column's text
    double PadTop = 0;             // between a row's top and its texts
    double PadBottom = 0;
    double MinRowHeight = 0;       // a goods row is never lower
};

// The goods grid of a sheet on screen, in unzoomed pixels; rows are separated by one-pixel grid
// lines. Without the printed measures the sheets break by these pixels taken at 96 dpi.
struct SheetGeometry
{
    int Height = 0;              // the grid's height: sheet less spacings, header and footer
    int NextHeight = 0;          // the same on the sheets after the first; 0: as on the first
    std::vector<int> ColWidths;
    int PaddingLeft = 0;
    int PaddingRight = 0;
    int PaddingTop = 0;
    int PaddingBottom = 0;
    std::optional<TPrintedSheet> Printed;

    // The printed measures, or those the pixels stand for.
    TPrintedSheet PrintedMeasures() const;
};

struct SheetRows
{
    std::vector<TRowRecords> Rows;
    std::vector<int> Heights;     // on screen
    std::vector<double> Extents;  // printed, millimetres
};

struct SheetPassResult
{
    bool Overflow = false;      // the goods rows go on after this sheet
    TRowRecords Continuation;   // the next sheet's first row when they do
    QString Problem;            // a row forced to show one line it has no room for
};

// The first row of the first sheet: goods row 0 from its first character.
TRowRecords FirstSheetRow(int columns);
// The first row of a sheet that continues after `previous`'s last row.
TRowRecords ContinuationRow(const TRowRecords &previousLast);

// Lays out sheet `sheetIndex`. Rows 0..keep-1 of `sheet` stay as they are; row `keep` must hold
// its records and is measured again; later rows are dropped and rows are added while goods rows
// are left and room is left. The last row takes the rest of the sheet's height.
SheetPassResult LayOutSheet(SheetRows &sheet, int sheetIndex, int keep, const TGlobalGridInfo &rows,
                            const SheetGeometry &geometry, TCellLinesCache &texts);

struct PaginationResult
{
    std::vector<SheetRows> Sheets;
    QStringList Problems; // each problem once
};

// Lays out the whole document from sheet 0, adding sheets while the goods rows go on.
PaginationResult Paginate(const TGlobalGridInfo &rows, const SheetGeometry &geometry, TCellLinesCache &texts);
PaginationResult Paginate(const TGlobalGridInfo &rows, const SheetGeometry &geometry);
