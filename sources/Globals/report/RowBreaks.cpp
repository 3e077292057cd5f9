// The shared page-break rule and the report's text wrapping.
#include "RowBreaks.h"

#include "Report.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// Wraps texts into lines kept as positions in the source string, and decides where a row of such
// texts breaks at a page's end. A cell points at wrapped lines and names the first one still to be
// shown; FitRow measures the cells through RowHeight and answers, per cell, with the line the next
// page starts from.
constexpr double kEps = 1e-6;
constexpr double kUnitsPerMm = 100.0; // the report lays text out in hundredths of a millimetre
} // namespace

int TTextLines::LineAt(int position) const
{
    const auto it = std::upper_bound(Starts.begin(), Starts.end(), position);
    return it == Starts.begin() ? 0 : int(it - Starts.begin()) - 1;
}

QStringList TTextLines::Texts(const QString &text, int first, int end) const
{
    QStringList lines;
    for (int i = std::max(0, first); i < std::min(end, Count()); ++i)
        lines += text.mid(Starts[std::size_t(i)], Lengths[std::size_t(i)]).trimmed();
    return lines;
}

TTextLines WrapLines(const QString &text, const QFont &font, double widthMm)
{
    TTextLines lines;
    lines.Length = int(text.size());
    // Set before the empty text returns, so even a text without lines has a line height.
    lines.LineHeight = QFontMetricsF(font).height() / kUnitsPerMm;
    if (text.isEmpty())
        return lines;
    const double width = std::max(1.0, widthMm * kUnitsPerMm);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int from = 0;
    for (;;) {
        int end = from;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        // An empty paragraph still counts as a line of length 0 and keeps its height; a text
        // ending in a line break therefore gets a last empty line.
        if (end == from) {
            lines.Starts.push_back(from);
            lines.Lengths.push_back(0);
        } else {
            QTextLayout layout(text.mid(from, end - from), font);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                lines.Starts.push_back(from + line.textStart());
                lines.Lengths.push_back(line.textLength());
            }
            layout.endLayout();
        }
        if (end >= text.size())
            break;
        from = end + (text[end] == QLatin1Char('\r') && end + 1 < text.size() && text[end + 1] == QLatin1Char('\n') ? 2 : 1);
    }
    return lines;
}

double RowHeight(const std::vector<TRowCell> &cells, double minHeight)
{
    double height = minHeight;
    // A cell with no lines left adds nothing, not even its insets.
    for (const TRowCell &c : cells)
        if (const int n = c.Remaining())
            height = std::max(height, c.PadTop + n * c.Lines->LineHeight + c.PadBottom);
    return height;
}

TRowFit FitRow(const std::vector<TRowCell> &cells, double minHeight, double room, bool allowSplit, bool pageEmpty)
{
    TRowFit fit;
    fit.NextLine.assign(cells.size(), -1);
    fit.Height = RowHeight(cells, minHeight);
    if (fit.Height <= room + kEps)
        return fit;
    bool partial = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const TRowCell &c = cells[i];
        const int remaining = c.Remaining();
        if (remaining == 0)
            continue;
        const double lineRoom = room - c.PadTop - c.PadBottom;
        // The tolerance keeps rounding from losing a line that fits exactly. With 14 mm of room
        // and 4 mm lines, k is 3.
        const int k = lineRoom > 0 ? int(std::floor(lineRoom / c.Lines->LineHeight + kEps)) : 0;
        if (k >= remaining)
            continue;
        fit.NextLine[i] = c.FirstLine + k;
        partial = partial || k > 0;
    }
    if (!partial && pageEmpty) {
        fit.Forced = true;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (fit.NextLine[i] < 0)
                continue;
            // A cell with five lines left goes on at its second; one with a single line ends here.
            fit.NextLine[i] = cells[i].Remaining() > 1 ? cells[i].FirstLine + 1 : -1;
            partial = partial || fit.NextLine[i] >= 0;
        }
        if (!partial) {
            // One line of each was all there was: the row ends here, taller than the room.
            return fit;
        }
    }
    fit.Overflow = true;
    fit.PartFits = partial && (allowSplit || pageEmpty);
    // A row that is split fills the room; one that moves whole keeps its full height and has its
    // break lines reset.
    if (fit.PartFits)
        fit.Height = std::max(room, 0.0);
    else
        std::fill(fit.NextLine.begin(), fit.NextLine.end(), -1);
    return fit;
}
