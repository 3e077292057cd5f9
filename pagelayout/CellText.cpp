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
// The columns that join two stored texts: box 7 (count, kind of package) and box 10 (gross,
// net quantity).
constexpr int kPackageColumn = 1;
constexpr int kQuantityColumn = 4;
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

std::shared_ptr<const TCellLines> TCellLinesCache::Get(const TGlobalGridInfo &rows, int row, int column, double widthMm)
{
    const TMacroString &goods = rows.Row(row);
    const TNSFields &fields = goods.Fields;
    const QString first = column == kPackageColumn ? goods.JoinedFirst.value(0)
                          : column == kQuantityColumn ? goods.JoinedFirst.value(1)
                                                      : QString();
    Key key{column < fields.size() ? fields.at(column) : QByteArray(), rows.FontSize(column), widthMm, first};
    auto it = m_lines.find(key);
    if (it != m_lines.end())
        return it.value();
    if (m_lines.size() >= kMaxKept)
        m_lines.clear();
    auto made = std::make_shared<TCellLines>();
    QTextDocument document;
    LoadRichText(document, key.rtf);
    made->Text = document.toPlainText();
    // The cell joins the two stored texts with a blank; the printout puts them on two lines. The break takes the blank's place, so positions stay those of the cell.
    if (!first.isEmpty() && made->Text.size() > first.size() + 1 && made->Text.startsWith(first + QLatin1Char(' ')))
        made->Text[first.size()] = QLatin1Char('\n');
    made->Lines = WrapLines(made->Text, PrintedCellFont(key.points), widthMm);
    m_lines.insert(key, made);
    return made;
}
