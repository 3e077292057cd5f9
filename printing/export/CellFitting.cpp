// Line breaking of goods texts with Qt's text layout at a large pixel scale, so that widths in
// points keep their fractions.
#include "printing/export/CellFitting.h"

#include "Globals/office/WordDocument.h"
#include "Globals/textfit/YRText.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace {

// Pixels per point of the layout: fonts are set in whole pixels, this keeps half points exact.
constexpr int Scale = 16;
// Font metrics overflow far above this; no cell text is set larger.
constexpr int MaxPixels = 16000;
// Points assumed by RowExtent for a cell that reports no font size of its own.
constexpr double DefaultSize = 10;

QFont fontAt(double size)
{
    QFont font;
    ApplyFontFamily(font, TemplateFontFamily);
    // A size of 9 points becomes 144 pixels and 10.5 becomes 168. The lower bound is 1 because Qt
    // refuses a pixel size of zero or less.
    font.setPixelSize(qBound(1, int(std::lround(size * Scale)), MaxPixels));
    // Hinting would round glyph widths to whole pixels, and line breaks would then no longer scale
    // with the size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Line feeds become line separators, which the layout breaks at without changing positions.
QString layoutText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

} // namespace

// Callers pass the cell width less its margins, which can come out at zero or below; one point
// keeps the layout width positive.
TTextColumn::TTextColumn(double width) : m_width(qMax(1.0, width))
{
}

double TTextColumn::lineHeight(double size) const
{
    return QFontMetricsF(fontAt(size)).lineSpacing() / Scale;
}

// Only the piece from `from` on is laid out, so `from` is added back to make each start an index
// of the whole text.
std::vector<qsizetype> TTextColumn::lineStarts(const QString &text, qsizetype from, double size) const
{
    const QString piece = layoutText(text.mid(from));
    QTextLayout layout(piece, fontAt(size));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    std::vector<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(m_width * Scale);
        starts.push_back(from + line.textStart());
    }
    layout.endLayout();
    // Callers rely on at least one start: height() then counts an empty text as one line.
    if (starts.empty())
        starts.push_back(from);
    return starts;
}

double TTextColumn::height(const QString &text, double size) const
{
    return double(lineStarts(text, 0, size).size()) * lineHeight(size);
}

qsizetype TTextColumn::fit(const QString &text, qsizetype from, double size, double limit) const
{
    const std::vector<qsizetype> starts = lineStarts(text, from, size);
    const double h = lineHeight(size);
    size_t lines = 0;
    while (lines < starts.size() && double(lines + 1) * h < limit)
        ++lines;
    if (lines == starts.size())
        return text.size();
    // The start of the first line that did not fit is the end of the piece, so blanks or a line
    // feed at the break stay with the piece above.
    return lines == 0 ? from : starts[lines];
}

qsizetype TTextColumn::firstLineEnd(const QString &text, qsizetype from, double size) const
{
    const std::vector<qsizetype> starts = lineStarts(text, from, size);
    return starts.size() > 1 ? starts[1] : text.size();
}

double RowExtent(pugi::xml_node table, pugi::xml_node row)
{
    const double least = Docx::rowHeight(row);
    // An exact row does not grow with its text, so nothing is measured. Where the height element
    // is missing, pugixml yields an empty value and the cells are measured.
    if (std::string_view(row.child("w:trPr").child("w:trHeight").attribute("w:hRule").value()) == "exact")
        return least;
    const double margins = Docx::cellMargins(table);
    double extent = least;
    for (pugi::xml_node tc = row.child("w:tc"); tc; tc = tc.next_sibling("w:tc")) {
        const TTextColumn column(Docx::cellWidth(tc) - margins);
        extent = qMax(extent, column.height(Docx::cellText(tc), Docx::cellFontSize(tc).value_or(DefaultSize)));
    }
    return extent;
}

FitResult FitCells(std::vector<TOneCell> &cells, double limit, bool atLeastOneLine)
{
    // Ends are collected for all cells before any cell is written, because a later cell can still
    // make the whole row return Nothing.
    std::vector<qsizetype> ends(cells.size());
    bool any = false;
    bool left = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        const TOneCell &c = cells[i];
        ends[i] = c.Position;
        // A cell that is used up or empty keeps its end equal to its position, so the second loop
        // leaves it unwritten.
        if (c.Position >= c.Text.size())
            continue;
        any = true;
        const TTextColumn column(c.Width);
        qsizetype end = column.fit(c.Text, c.Position, c.FontSize, limit);
        // An unchanged position means that not even one line stays below the limit.
        if (end == c.Position) {
            if (c.Text.size() - c.Position == 1)
                end = c.Text.size();
            else if (atLeastOneLine)
                end = column.firstLineEnd(c.Text, c.Position, c.FontSize);
            else
                return FitResult::Nothing;
        }
        ends[i] = end;
        left = left || end < c.Text.size();
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        TOneCell &c = cells[i];
        if (any && ends[i] > c.Position)
            Docx::setCellText(c.Cell, c.Text.mid(c.Position, ends[i] - c.Position), c.FontSize);
        // The next call resumes here. For a text of 120 characters cut at 80, this call writes 0
        // to 79 and returns Continues; the next one writes the remaining 40 and returns Placed.
        c.Position = ends[i];
    }
    return left ? FitResult::Continues : FitResult::Placed;
}
