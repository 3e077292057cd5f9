// Goods cell texts turned into plain text and wrapped as the report wraps them.
#include "CellText.h"

#include "Globals/bnGrids/bnRichText.h"
#include "Globals/report/Report.h"
#include "Globals/textfit/YRText.h"

#include <QTextDocument>

#include <map>

namespace {
// Texts kept beyond which the measures are dropped and made anew (every edit adds one).
constexpr int kMaxKept = 20000;
// Box 7: the count and the kind of package.
constexpr int kPackageColumn = 1;
} // namespace

const QFont &CellFont(int points)
{
    // Resolving the family asks the font database: the fonts of each size are made once.
    static std::map<int, QFont> fonts;
    auto it = fonts.find(points);
    if (it == fonts.end()) {
        QFont font;
        ApplyFontFamily(font, QStringLiteral("Arial"));
        font.setPointSize(points);
        it = fonts.emplace(points, font).first;
    }
    return it->second;
}

QFont PrintedCellFont(int points)
{
    return MemoFont(QStringLiteral("Arial"), points, false, false);
}

const TCellLines &TCellLinesCache::Get(const TGlobalGridInfo &rows, int row, int column, double widthMm)
{
    const TMacroString &goods = rows.Row(row);
    const TNSFields &fields = goods.Fields;
    const QString first = column == kPackageColumn ? goods.JoinedFirst.value(0) : QString();
    Key key{column < fields.size() ? fields.at(column) : QByteArray(), rows.FontSize(column), widthMm, first};
    auto it = m_lines.find(key);
    if (it != m_lines.end())
        return *it;
    if (m_lines.size() >= kMaxKept)
        m_lines.clear();
    TCellLines made;
    QTextDocument document;
    LoadRichText(document, key.rtf);
    made.Text = document.toPlainText();
    // The cell joins the count and the kind of package with a blank; the printout puts them on
    // two lines. The break takes the blank's place, so positions stay those of the cell.
    if (!first.isEmpty() && made.Text.size() > first.size() + 1 && made.Text.startsWith(first + QLatin1Char(' ')))
        made.Text[first.size()] = QLatin1Char('\n');
    made.Lines = WrapLines(made.Text, PrintedCellFont(key.points), widthMm);
    return *m_lines.insert(key, std::move(made));
}
