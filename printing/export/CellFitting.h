// Fitting goods texts into the cells of a Word table row under a height limit: how much of each
// cell's text keeps the row below the limit, the rest carried to the same cell of a row on the
// next sheet.
//
// Heights are measured here, not by an office program: the templates' font (Times New Roman,
// laid out with its metric-compatible Liberation Serif where it is not installed) broken into
// lines at the cell's text width as an office program breaks them (at blanks, inside a word
// longer than the line), each line one single line spacing high. Lengths are points.
#pragma once
#include <QString>
#include <pugixml.hpp>

#include <vector>

// Points per centimetre.
constexpr double PointsPerCm = 28.35;
inline double CmToPoints(double cm)
{
    return cm * PointsPerCm;
}

// The family of our templates' texts.
inline const QString TemplateFontFamily = QStringLiteral("Times New Roman");

// Lines of a text in a column of a given width (points) at a font size (points).
class TTextColumn
{
public:
    explicit TTextColumn(double width);

    double lineHeight(double size) const;
    // The height of the text's lines (an empty text takes one line).
    double height(const QString &text, double size) const;
    // The end (index after the last character) of the longest leading piece of text[from..]
    // whose lines stay strictly below `limit`; `from` when not even one line does. A piece
    // always ends at the end of a line.
    qsizetype fit(const QString &text, qsizetype from, double size, double limit) const;
    // The end of text[from..]'s first line.
    qsizetype firstLineEnd(const QString &text, qsizetype from, double size) const;

private:
    // The start of every line of text[from..], as indexes of text.
    std::vector<qsizetype> lineStarts(const QString &text, qsizetype from, double size) const;

    double m_width;
};

// The vertical space a table row takes on the page: an exact height as given, otherwise its
// cells' texts (each at its own width and font size) but at least the row's least height.
double RowExtent(pugi::xml_node table, pugi::xml_node row);

// One goods cell during fitting: its whole text (all sheets together), the font size it is
// written with, the index of the first character not yet placed (0 before the first sheet,
// the text's length once all is placed) and the cell that takes the next piece.
struct TOneCell
{
    QString Text;
    double FontSize = 9;
    qsizetype Position = 0;
    pugi::xml_node Cell;
    double Width = 0;   // the cell's text width in points
};

enum class FitResult {
    Nothing,     // some cell with text left could not take its first line: nothing was written
    Placed,      // every cell took all its remaining text (or had none: an empty line is placed)
    Continues,   // some cell has text left for a next sheet
};

// Fits the remaining text of every cell into its cell under the limit. A row is placed whole or
// not at all: when one cell cannot take its first line, no cell is written or advanced. With
// `atLeastOneLine` (a sheet with nothing on it yet) every cell takes at least its first line,
// so a line too tall for any sheet still moves on. A cell with exactly one character left always
// takes it.
FitResult FitCells(std::vector<TOneCell> &cells, double limit, bool atLeastOneLine);
