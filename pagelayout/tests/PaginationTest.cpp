// Pagination of goods rows over sheets: which part of which text lands on which sheet.
#include "pagelayout/CellText.h"
#include "pagelayout/Pagination.h"

#include "GoodsTexts.h"
#include "Globals/bnGrids/bnRichText.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// The plain text of a cell's part on one sheet.
QString partText(const TGlobalGridInfo &rows, const TCellParam &r, int column)
{
    if (r.FirstChar < 0)
        return {};
    CellText text;
    text.Load(rows, r.DocRow, column);
    QString all;
    for (int p = 0; p < text.TextLengthEx(); ++p)
        all += text.Document().characterAt(p);
    const int end = (r.NextChar < 0 || r.NextRow != r.DocRow) ? all.size() : r.NextChar;
    return all.mid(r.FirstChar, end - r.FirstChar);
}

QString fullText(const TGlobalGridInfo &rows, int row, int column)
{
    return partText(rows, {row, 0, -1, -1, 0}, column);
}

// Goods row -> the sheets it shows on (any column).
std::map<int, std::set<int>> sheetsOfRows(const PaginationResult &result)
{
    std::map<int, std::set<int>> on;
    for (std::size_t s = 0; s < result.Sheets.size(); ++s)
        for (const TRowRecords &row : result.Sheets[s].Rows)
            for (const TCellParam &r : row)
                if (r.FirstChar >= 0)
                    on[r.DocRow].insert(int(s));
    return on;
}

// The parts of every text over all sheets put back together give the text, in order, once.
void expectTextsWhole(const TGlobalGridInfo &rows, const PaginationResult &result, int columns)
{
    std::map<std::pair<int, int>, QString> joined;
    for (const SheetRows &sheet : result.Sheets) {
        ASSERT_EQ(sheet.Rows.size(), sheet.Heights.size());
        for (const TRowRecords &row : sheet.Rows)
            for (int c = 0; c < columns; ++c)
                joined[{row[std::size_t(c)].DocRow, c}] += partText(rows, row[std::size_t(c)], c);
    }
    for (int r = 0; r < rows.Count(); ++r)
        for (int c = 0; c < columns; ++c)
            EXPECT_EQ(joined[std::make_pair(r, c)], fullText(rows, r, c)) << "row " << r << " column " << c;
}

int oneLineHeight()
{
    CellText text;
    text.LoadRtf(rtfOf(QStringLiteral("Xy")), TGlobalGridInfo::kDefaultFontSize);
    QImage device = MeasureImage();
    QPainter canvas(&device);
    return text.NeededHeight(canvas, 500, 1000, 0);
}

struct Case
{
    const char *name;
    std::vector<std::vector<QString>> rows; // texts of columns 0 and 1
    int sheetHeight;                        // in lines of one text line (+ grid line)
    int heightAdjust;                       // pixels added to the sheet height
    int expectedSheets;                     // negative: at least that many
    std::map<int, std::set<int>> expectedOn; // goods rows whose sheets are checked
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Paginating : public ::testing::TestWithParam<Case>
{
};

TEST_P(Paginating, TextsLandOnTheirSheets)
{
    const Case &c = GetParam();
    const int line = oneLineHeight();
    TGlobalGridInfo rows;
    for (const auto &texts : c.rows)
        rows.Add({rtfOf(texts[0]), rtfOf(texts[1])});
    SheetGeometry geometry;
    geometry.Height = c.sheetHeight * (line + 1) - 1 + c.heightAdjust;
    geometry.ColWidths = {300, 200};

    const PaginationResult result = Paginate(rows, geometry);
    if (c.expectedSheets < 0)
        EXPECT_GE(int(result.Sheets.size()), -c.expectedSheets) << c.name;
    else
        EXPECT_EQ(int(result.Sheets.size()), c.expectedSheets) << c.name;
    EXPECT_TRUE(result.Problems.isEmpty());
    expectTextsWhole(rows, result, 2);
    const auto on = sheetsOfRows(result);
    for (const auto &[row, sheets] : c.expectedOn)
        EXPECT_EQ(on.at(row), sheets) << c.name << ": goods row " << row;
    for (const SheetRows &sheet : result.Sheets) {
        int used = 0;
        for (int h : sheet.Heights)
            used += h + 1;
        EXPECT_EQ(used - 1, geometry.Height) << "the last row takes the rest of the sheet";
        EXPECT_GT(sheet.Heights.back(), 0);
    }
}

std::vector<std::vector<QString>> repeated(int count, const QString &a, const QString &b)
{
    return std::vector<std::vector<QString>>(std::size_t(count), std::vector<QString>{a, b});
}

INSTANTIATE_TEST_SUITE_P(
    Goods, Paginating,
    ::testing::Values(
        Case{"short", repeated(3, "Tea", "10 kg"), 20, 0, 1, {{0, {0}}, {1, {0}}, {2, {0}}}},
        // Each row takes three lines (+1 grid line): five rows and one line of the sixth on a
        // sheet of 16 lines; that row's other lines go on at the top of the next sheet.
        Case{"long", repeated(12, words(5, "leaf") + "\nsecond\nthird", "1"), 16, 0, 3,
             {{0, {0}}, {4, {0}}, {5, {0, 1}}, {9, {1}}, {10, {1, 2}}, {11, {2}}}},
        Case{"one huge text", {{words(900, "word"), "1 pc"}, {"after", "2"}}, 20, 0, -3, {}},
        Case{"empty rows", repeated(6, "", ""), 10, 0, 1, {{0, {0}}, {5, {0}}}},
        Case{"rows exactly filling a sheet", repeated(6, "Tea", "1"), 4, 0, 2,
             {{3, {0}}, {4, {1}}, {5, {1}}}},
        Case{"one pixel short of the last row", repeated(6, "Tea", "1"), 4, -1, 2,
             {{2, {0}}, {3, {1}}}}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(Paginating, AHugeTextGoesOnInTheSameCellOfTheNextSheets)
{
    TGlobalGridInfo rows;
    rows.Add({rtfOf(words(900, "word")), rtfOf("1 pc")});
    rows.Add({rtfOf("after"), rtfOf("2")});
    SheetGeometry geometry;
    geometry.Height = 20 * (oneLineHeight() + 1);
    geometry.ColWidths = {300, 200};
    const PaginationResult result = Paginate(rows, geometry);
    ASSERT_GE(result.Sheets.size(), 3u);
    expectTextsWhole(rows, result, 2);
    for (std::size_t s = 1; s < result.Sheets.size(); ++s) {
        const TRowRecords &first = result.Sheets[s].Rows.front();
        EXPECT_EQ(first[0].DocRow, 0);
        EXPECT_EQ(first[0].FirstChar, result.Sheets[s - 1].Rows.back()[0].NextChar);
        EXPECT_EQ(first[1].FirstChar, -1) << "the short column ended on sheet 0";
    }
    EXPECT_EQ(sheetsOfRows(result).at(1), std::set<int>{int(result.Sheets.size()) - 1});
}

TEST(Paginating, ARowWithoutRoomForOneLineShowsOneLinePerSheetAndIsReportedOnce)
{
    TGlobalGridInfo rows;
    rows.Add({rtfOf(words(30, "w")), rtfOf("x")});
    SheetGeometry geometry;
    geometry.Height = oneLineHeight() / 2;
    geometry.ColWidths = {120, 120};
    const PaginationResult result = Paginate(rows, geometry);
    EXPECT_EQ(result.Problems.size(), 1);
    EXPECT_GT(result.Sheets.size(), 2u);
    expectTextsWhole(rows, result, 2);
}

TEST(Paginating, AColumnsLargerFontTakesMoreSheets)
{
    TGlobalGridInfo rows;
    for (int r = 0; r < 20; ++r)
        rows.Add({rtfOf(words(40, "word")), rtfOf("1")});
    SheetGeometry geometry;
    geometry.Height = 20 * (oneLineHeight() + 1);
    geometry.ColWidths = {300, 200};
    const std::size_t atTen = Paginate(rows, geometry).Sheets.size();
    rows.SetFontSize(0, 14);
    const PaginationResult larger = Paginate(rows, geometry);
    EXPECT_GT(larger.Sheets.size(), atTen);
    expectTextsWhole(rows, larger, 2);
}

TEST(Paginating, ADocumentWithoutGoodsRowsIsOneEmptySheet)
{
    TGlobalGridInfo rows;
    SheetGeometry geometry;
    geometry.Height = 300;
    geometry.ColWidths = {100, 100};
    const PaginationResult result = Paginate(rows, geometry);
    ASSERT_EQ(result.Sheets.size(), 1u);
    EXPECT_EQ(result.Sheets[0].Rows.front()[0].FirstChar, -1);
}

TEST(CellTextMeasure, CountsWhatFitsByTheRules)
{
    const int line = oneLineHeight();
    CellText text;
    text.LoadRtf(rtfOf(QStringLiteral("alpha beta gamma delta")), 10);
    QImage device = MeasureImage();
    QPainter canvas(&device);
    EXPECT_EQ(text.CountViewSymbs(canvas, QRect(0, 0, 500, line), 0), text.TextLengthEx()) << "fits whole";
    EXPECT_EQ(text.CountViewSymbs(canvas, QRect(0, 0, 500, line - 1), 0), 0) << "lower than a line";
    const int v = text.CountViewSymbs(canvas, QRect(0, 0, 60, line), 0);
    EXPECT_GT(v, 0);
    EXPECT_LT(v, text.TextLengthEx());
    text.LoadRtf(QByteArray(), 10);
    EXPECT_EQ(text.CountViewSymbs(canvas, QRect(0, 0, 500, line), 0), 0) << "empty";
}

} // namespace

namespace {

TEST(CellTextMeasure, ARichTextKeepsItsRunsAndParagraphs)
{
    CellText text;
    text.LoadRtf("{\\rtf1\\ansi{\\b heavy}light\\par{\\i slanted}\\tab end}", 10);
    const QTextDocument &d = text.Document();
    EXPECT_EQ(d.toPlainText(), QStringLiteral("heavylight\nslanted\tend"));
    EXPECT_TRUE(d.begin().begin().fragment().charFormat().fontWeight() >= QFont::Bold);
    auto second = d.begin().begin();
    ++second;
    EXPECT_EQ(second.fragment().text(), QStringLiteral("light"));
    EXPECT_LT(second.fragment().charFormat().fontWeight(), int(QFont::Bold));
    EXPECT_TRUE(d.begin().next().begin().fragment().charFormat().fontItalic());
    EXPECT_TRUE(text.IsParagraphEnd(10));
    EXPECT_EQ(text.TextLengthEx(), 22);
}

} // namespace
