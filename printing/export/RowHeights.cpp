// Row heights of wrapped worksheet rows, measured with the report engine's text wrapping.
#include "printing/export/RowHeights.h"

#include "Globals/office/XlsxSheet.h"
#include "Globals/report/Report.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// A spreadsheet's line of text: 1.275 times the font's size (12.75 points at 10 points).
constexpr double kLineFactor = 1.275;
// The cell's inner margins, in widths of a digit.
constexpr double kCellPadding = 0.6;

} // namespace

int WrappedLines(const QString &text, double columnWidth, const TSheetFont &font)
{
    if (text.isEmpty())
        return 1;
    const QFont f = MemoFont(font.family, font.points, font.bold, false);
    // A column's width counts the font's digits; the engine measures in hundredths of a millimetre.
    const double digitMm = QFontMetricsF(f).horizontalAdvance(QLatin1Char('0')) / 100.0;
    const double widthMm = std::max(digitMm, (columnWidth - kCellPadding) * digitMm);
    return std::max<int>(1, int(WrapText(text, f, widthMm).size()));
}

void FitRowHeights(XlsxSheet &sheet, int first, int last, int lastColumn, const TSheetFont &font)
{
    for (int r = first; r <= last; ++r) {
        int lines = 1;
        for (int c = 1; c <= lastColumn; ++c)
            lines = std::max(lines, WrappedLines(sheet.text(XlsxSheet::address(c, r)), sheet.columnWidth(c), font));
        // Quarter points, as the spreadsheet programs store them.
        sheet.setRowHeight(r, std::ceil(lines * font.points * kLineFactor * 4) / 4);
    }
}
