// Measure of the page-layout editor's pagination: 500 goods rows with long descriptions laid out
// over sheets, beside a bare Qt text layout of the same texts at the same column widths. The
// harness checks that every row shown whole on a sheet is as high as the bare layout's lines of
// its tallest text and that every split falls on a bare line start.
#include "../BenchHarness.h"

#include "Globals/bnGrids/bnRichText.h"
#include "Globals/textfit/YRText.h"
#include "pagelayout/CellText.h"
#include "pagelayout/Pagination.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

namespace {

constexpr int kRows = 500;
const std::vector<int> kWidths{40, 300, 80, 90, 90, 100};

QString goodsText(int row, int column)
{
    static const QStringList words{QStringLiteral("чай"), QStringLiteral("чёрный"), QStringLiteral("листовой"),
                                   QStringLiteral("байховый"), QStringLiteral("в"), QStringLiteral("картонных"),
                                   QStringLiteral("коробках"), QStringLiteral("по"), QStringLiteral("250"),
                                   QStringLiteral("граммов"), QStringLiteral("маркировка"), QStringLiteral("ТН ВЭД")};
    if (column != 1)
        return QString::number(row * 7 + column) + (column == 4 ? QStringLiteral(" кг") : QString());
    QStringList text;
    for (int i = 0; i < 30 + row % 50; ++i)
        text << words[(row + i * 5) % words.size()];
    return text.join(' ');
}

struct Goods
{
    TGlobalGridInfo rows;
    std::vector<std::vector<QString>> plain;
    SheetGeometry geometry;
};

const Goods &goods()
{
    static const Goods g = [] {
        Goods made;
        for (int r = 0; r < kRows; ++r) {
            TNSFields fields;
            std::vector<QString> texts;
            for (int c = 0; c < int(kWidths.size()); ++c) {
                QTextDocument document;
                document.setPlainText(goodsText(r, c));
                fields << SaveRichText(document);
                texts.push_back(goodsText(r, c));
            }
            made.rows.Add(fields);
            made.plain.push_back(texts);
        }
        made.geometry.Height = 700;
        made.geometry.ColWidths = kWidths;
        made.geometry.PaddingLeft = made.geometry.PaddingRight = 2;
        made.geometry.PaddingTop = made.geometry.PaddingBottom = 1;
        return made;
    }();
    return g;
}

// The bare side: line starts of every text and the height of a line.
struct BareLines
{
    std::vector<std::vector<std::vector<int>>> starts; // row, column -> line starts
    qreal lineHeight = 0;
};

PaginationResult ours;
BareLines bare;

void compare()
{
    if (ours.Sheets.empty() || bare.starts.empty())
        return;
    const SheetGeometry &g = goods().geometry;
    for (const SheetRows &sheet : ours.Sheets) {
        for (std::size_t r = 0; r < sheet.Rows.size(); ++r) {
            const TRowRecords &row = sheet.Rows[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                const TCellParam &p = row[c];
                if (p.NextChar >= 0 && p.NextRow == p.DocRow) {
                    const std::vector<int> &s = bare.starts[std::size_t(p.DocRow)][c];
                    if (!std::binary_search(s.begin(), s.end(), p.NextChar))
                        throw std::runtime_error("paginate_500: a split off a line start of the bare layout");
                }
            }
            const bool whole = r + 1 < sheet.Rows.size()
                               && std::all_of(row.begin(), row.end(), [](const TCellParam &p) { return p.FirstChar <= 0; });
            if (!whole)
                continue;
            std::size_t lines = 0;
            for (std::size_t c = 0; c < row.size(); ++c)
                lines = std::max(lines, bare.starts[std::size_t(row[c].DocRow)][c].size());
            const int expected = g.PaddingTop + int(std::ceil(lines * bare.lineHeight - 1e-6)) + g.PaddingBottom;
            if (sheet.Heights[r] != expected)
                throw std::runtime_error("paginate_500: a row's height differs from the bare layout's lines");
        }
    }
}

double paginate(Bench::Context &)
{
    const Goods &g = goods();
    PaginationResult result;
    const double t = Bench::time([&] { result = Paginate(g.rows, g.geometry); });
    if (result.Sheets.size() < 2 || !result.Problems.isEmpty())
        throw std::runtime_error("paginate_500: the goods did not flow over sheets");
    ours = std::move(result);
    compare();
    return t;
}

double bareLayout(Bench::Context &)
{
    const Goods &g = goods();
    QFont font;
    ApplyFontFamily(font, QStringLiteral("Arial"));
    font.setPointSize(TGlobalGridInfo::kDefaultFontSize);
    QImage device = MeasureImage();
    BareLines result;
    const double t = Bench::time([&] {
        result.starts.assign(kRows, {});
        for (int r = 0; r < kRows; ++r) {
            for (std::size_t c = 0; c < kWidths.size(); ++c) {
                QTextLayout layout(g.plain[std::size_t(r)][c], font, &device);
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.beginLayout();
                std::vector<int> starts;
                const qreal width = kWidths[c] - g.geometry.PaddingLeft - g.geometry.PaddingRight;
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(width);
                    starts.push_back(line.textStart());
                    result.lineHeight = line.height();
                }
                layout.endLayout();
                result.starts[std::size_t(r)].push_back(std::move(starts));
            }
        }
    });
    bare = std::move(result);
    compare();
    return t;
}

const bool registered = Bench::addMeasure({
    QStringLiteral("paginate_500"),
    90,
    QStringLiteral("page-layout editor: 500 goods rows with long descriptions paginated over sheets"),
    QStringLiteral("bare QTextLayout of the same texts at the same column widths"),
    paginate,
    bareLayout,
});

} // namespace
