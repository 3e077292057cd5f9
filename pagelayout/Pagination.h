// Pagination of the goods table over sheets: goods rows flow from sheet to sheet, a text that
// does not fit its cell goes on in the same cell of the next sheet's first row. One sheet's pass
// is what a page grid runs when asked to lay itself out; Paginate runs it over the whole document.
#pragma once
#include "GoodsRows.h"

#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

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

// The goods grid of a sheet, in unzoomed pixels; rows are separated by one-pixel grid lines.
struct SheetGeometry
{
    int Height = 0;              // the grid's height: sheet less spacings, header and footer
    int NextHeight = 0;          // the same on the sheets after the first; 0: as on the first
    std::vector<int> ColWidths;
    int PaddingLeft = 0;
    int PaddingRight = 0;
    int PaddingTop = 0;
    int PaddingBottom = 0;
};

struct SheetRows
{
    std::vector<TRowRecords> Rows;
    std::vector<int> Heights;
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

// Lays out one sheet. Rows 0..keep-1 of `sheet` stay as they are; row `keep` must hold its
// records and is measured again; later rows are dropped and rows are added while goods rows are
// left and room is left. The last row takes the rest of the sheet's height.
SheetPassResult LayOutSheet(SheetRows &sheet, int keep, const TGlobalGridInfo &rows,
                            const SheetGeometry &geometry, QPainter &canvas);

struct PaginationResult
{
    std::vector<SheetRows> Sheets;
    QStringList Problems; // each problem once
};

// Lays out the whole document from sheet 0, adding sheets while the goods rows go on.
PaginationResult Paginate(const TGlobalGridInfo &rows, const SheetGeometry &geometry);
