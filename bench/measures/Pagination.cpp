// Measures of the page-layout editor's pagination: 500 goods rows with long descriptions laid out
// over sheets, beside a bare Qt text layout of the same texts at the same widths; and one edit in
// a goods cell of such a certificate laid out again through the editor's own sheets and messages,
// beside the bare layout of the edited text. The harness checks that every row shown whole on a
// sheet is as high as the bare layout's lines of its tallest text, that every split falls on a
// bare line start, and that the edited sheets are those a fresh pagination makes.
#include "../BenchHarness.h"

#include "Globals/bnGrids/bnRichText.h"
#include "Globals/report/Report.h"
#include "pagelayout/CellText.h"
#include "pagelayout/InplRichEdit.h"
#include "pagelayout/PageGrid.h"
#include "pagelayout/Pagination.h"
#include "pagelayout/RtfTree.h"
#include "Platform/PostedMessage.h"

#include <QCoreApplication>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

constexpr int kRows = 500;
const std::vector<int> kWidths{40, 300, 80, 90, 90, 100};
constexpr int kPadding = 2;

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

QByteArray rtfOf(const QString &text)
{
    QTextDocument document;
    document.setPlainText(text);
    return SaveRichText(document);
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
                fields << rtfOf(goodsText(r, c));
                texts.push_back(goodsText(r, c));
            }
            made.rows.Add(fields);
            made.plain.push_back(texts);
        }
        made.geometry.Height = 700;
        made.geometry.ColWidths = kWidths;
        made.geometry.PaddingLeft = made.geometry.PaddingRight = kPadding;
        made.geometry.PaddingTop = made.geometry.PaddingBottom = 1;
        return made;
    }();
    return g;
}

// The bare side: Qt's text layout of a plain text in the printed font at a width.
std::vector<int> bareStarts(const QString &text, double widthMm)
{
    static const QFont font = MemoFont(QStringLiteral("Arial"), TGlobalGridInfo::kDefaultFontSize, false, false);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(widthMm * 100);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

struct BareLines
{
    std::vector<std::vector<std::vector<int>>> starts; // row, column -> line starts
    double lineHeight = 0;                             // mm
};

PaginationResult ours;
BareLines bare;

void compare()
{
    if (ours.Sheets.empty() || bare.starts.empty())
        return;
    const TPrintedSheet p = goods().geometry.PrintedMeasures();
    for (const SheetRows &sheet : ours.Sheets) {
        for (std::size_t r = 0; r < sheet.Rows.size(); ++r) {
            const TRowRecords &row = sheet.Rows[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                const TCellParam &cell = row[c];
                if (cell.NextChar >= 0 && cell.NextRow == cell.DocRow) {
                    const std::vector<int> &s = bare.starts[std::size_t(cell.DocRow)][c];
                    if (!std::binary_search(s.begin(), s.end(), cell.NextChar))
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
            const double expected = p.PadTop + lines * bare.lineHeight + p.PadBottom;
            if (std::abs(sheet.Extents[r] - expected) > 1e-6)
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
    const TPrintedSheet p = g.geometry.PrintedMeasures();
    BareLines result;
    result.lineHeight = WrapLines(QStringLiteral("X"), MemoFont(QStringLiteral("Arial"), TGlobalGridInfo::kDefaultFontSize, false, false), 10)
                            .LineHeight;
    const double t = Bench::time([&] {
        result.starts.assign(kRows, {});
        for (int r = 0; r < kRows; ++r)
            for (std::size_t c = 0; c < kWidths.size(); ++c)
                result.starts[std::size_t(r)].push_back(bareStarts(g.plain[std::size_t(r)][c], p.TextWidths[c]));
    });
    bare = std::move(result);
    compare();
    return t;
}

// ---- one edit in a goods cell -------------------------------------------------------------------

constexpr int kHeader = 120;
constexpr int kFooter = 90;
constexpr int kEditedRow = 250;

// Counts the messages the editor's sheets post one another.
class MessageCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == Platform::PostedMessageEvent::eventType();
        return false;
    }
};

// Runs the messages the editor posts until none is left (the sheets' chain of passes).
void runPosted()
{
    MessageCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (int idle = 0; idle < 3;) {
        const int before = counter.count;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        idle = counter.count == before ? idle + 1 : 0;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
}

// The editor's sheets over the 500 rows, laid out before each step (untimed).
struct Sheets
{
    std::unique_ptr<TbnRtfTree> tree = std::make_unique<TbnRtfTree>();

    Sheets()
    {
        tree->resize(1024, 768);
        tree->OnNewPage = [](int, int &header, int &footer) {
            header = kHeader;
            footer = kFooter;
        };
        for (int r = 0; r < kRows; ++r)
            tree->GlobalGridInfo.Add(goods().rows.Row(r).Fields);
        tree->SetGridColumns(kWidths, kPadding, kPadding, 1, 1);
        tree->SetPageSize(700, 900);
        tree->show();
        runPosted();
    }

    // The sheet and grid row that show the edited goods row's description from its start.
    std::pair<TbnGridOfPage *, int> editedCell() const
    {
        for (int s = 0; s < tree->PageCount(); ++s) {
            TbnGridOfPage *grid = tree->Page(s)->Grid;
            for (int r = 0; r < grid->RowCount(); ++r)
                if (grid->GetCellsParam(1, r).DocRow == kEditedRow && grid->GetCellsParam(1, r).FirstChar == 0)
                    return {grid, r};
        }
        throw std::runtime_error("paginate_edit: the edited row is on no sheet");
    }
};

QString editedText;
TCellLines editedLines; // the edited description as the sheets wrapped it

// What a fresh pagination makes of the edited rows is what the sheets show.
void checkSheets(TbnRtfTree &tree)
{
    SheetGeometry geometry = tree.GridGeometry();
    geometry.Height = tree.PageHeight() - kHeader - kFooter;
    const PaginationResult fresh = Paginate(tree.GlobalGridInfo, geometry);
    if (int(fresh.Sheets.size()) != tree.PageCount())
        throw std::runtime_error("paginate_edit: the sheets after the edit are not those of a fresh pagination");
    for (int s = 0; s < tree.PageCount(); ++s)
        if (tree.Page(s)->Grid->Records().Rows != fresh.Sheets[std::size_t(s)].Rows)
            throw std::runtime_error("paginate_edit: a sheet after the edit differs from a fresh pagination");
}

double editCell(Bench::Context &)
{
    Sheets s;
    // Plain names: a lambda may not capture structured bindings in every compiler this builds with.
    const auto edited = s.editedCell();
    const auto grid = edited.first;
    const auto row = edited.second;
    TbnQoxInplRichEdit *editor = s.tree->CellEditor;
    const double t = Bench::time([&] {
        grid->SelectCell(1, row);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(0);
        editor->setTextCursor(cursor);
        // A word typed at the start: the description takes another line, the sheets flow on.
        cursor.insertText(QStringLiteral("зелёный "));
        editor->setTextCursor(cursor);
        runPosted();
    });
    QTextDocument document;
    LoadRichText(document, s.tree->GlobalGridInfo.Row(kEditedRow).Fields.value(1));
    editedText = document.toPlainText();
    if (!editedText.startsWith(QStringLiteral("зелёный ")))
        throw std::runtime_error("paginate_edit: the typed word did not reach the goods row");
    checkSheets(*s.tree);
    editedLines = *s.tree->CellLines.Get(s.tree->GlobalGridInfo, kEditedRow, 1, goods().geometry.PrintedMeasures().TextWidths[1]);
    return t;
}

double bareEdit(Bench::Context &)
{
    const QString text = editedText.isEmpty() ? goods().plain[kEditedRow][1] : editedText;
    const double width = goods().geometry.PrintedMeasures().TextWidths[1];
    std::vector<int> starts;
    const double t = Bench::time([&] { starts = bareStarts(text, width); });
    if (!editedText.isEmpty()) {
        if (editedLines.Text != text || editedLines.Lines.Starts != starts)
            throw std::runtime_error("paginate_edit: the edited text's lines differ from the bare layout's");
    }
    return t;
}

const bool registered = Bench::addMeasure({
    QStringLiteral("paginate_500"),
    90,
    QStringLiteral("page-layout editor: 500 goods rows with long descriptions paginated over sheets"),
    QStringLiteral("bare QTextLayout of the same texts at the same widths"),
    paginate,
    bareLayout,
});

const bool registeredEdit = Bench::addMeasure({
    QStringLiteral("paginate_edit"),
    91,
    QStringLiteral("page-layout editor: a word typed into a description of a 500-row certificate, its sheets laid out again"),
    QStringLiteral("bare QTextLayout of the edited description"),
    editCell,
    bareEdit,
});

} // namespace
