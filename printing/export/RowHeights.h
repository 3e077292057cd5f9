// Heights for worksheet rows whose cells wrap their text. LibreOffice prints a row that has no
// height of its own at one line, so wrapped texts overprint the rows below: each row gets the
// lines its tallest cell needs, its texts wrapped at their columns' widths in the sheet's font.
#pragma once
#include <QString>

class XlsxSheet;

struct TSheetFont
{
    QString family = QStringLiteral("Arial");
    int points = 10;
    bool bold = false;
};

// The lines a text takes in a column that many characters wide (at least 1).
int WrappedLines(const QString &text, double columnWidth, const TSheetFont &font);
// Sets the height of rows first..last from the texts of columns 1..lastColumn.
void FitRowHeights(XlsxSheet &sheet, int first, int last, int lastColumn, const TSheetFont &font = {});
