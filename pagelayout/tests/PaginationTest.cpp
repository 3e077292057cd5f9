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
    TCellLinesCache texts;
    const QString all = texts.Get(rows, r.DocRow, column, 100)->Text;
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

// Millimetres of one printed line of the default size.
double oneLine()
{
    return WrapLines(QStringLiteral("Xy"), PrintedCellFont(TGlobalGridInfo::kDefaultFontSize), 100).LineHeight;
}

// Two columns (79.4 and 52.9 mm of text) on sheets whose goods area is `lines` printed lines
// high and `adjust` millimetres more.
SheetGeometry sheetOf(double lines, double adjust = 0, std::vector<double> widths = {79.375, 52.917})
{
    SheetGeometry g;
    g.Height = 400;
    g.ColWidths = std::vector<int>(widths.size(), 200);
    TPrintedSheet printed;
    printed.Height = printed.NextHeight = lines * oneLine() + adjust;
    printed.TextWidths = std::move(widths);
    g.Printed = printed;
    return g;
}

struct Case
{
    const char *name;
    std::vector<std::vector<QString>> rows; // texts of columns 0 and 1
    int sheetHeight;                        // in printed lines
    double heightAdjust;                    // millimetres added to the sheet height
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
    TGlobalGridInfo rows;
    for (const auto &texts : c.rows)
        rows.Add({rtfOf(texts[0]), rtfOf(texts[1])});
    const SheetGeometry geometry = sheetOf(c.sheetHeight, c.heightAdjust);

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
        ASSERT_EQ(sheet.Rows.size(), sheet.Extents.size());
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
        // Each row takes three lines: five rows and one line of the sixth on a sheet of 16
        // lines; that row's other lines go on at the top of the next sheet.
        Case{"long", repeated(12, words(5, "leaf") + "\nsecond\nthird", "1"), 16, 0, 3,
             {{0, {0}}, {4, {0}}, {5, {0, 1}}, {9, {1}}, {10, {1, 2}}, {11, {2}}}},
        Case{"one huge text", {{words(900, "word"), "1 pc"}, {"after", "2"}}, 20, 0, -3, {}},
        Case{"empty rows", repeated(6, "", ""), 10, 0, 1, {{0, {0}}, {5, {0}}}},
        Case{"rows exactly filling a sheet", repeated(6, "Tea", "1"), 4, 0, 2,
             {{3, {0}}, {4, {1}}, {5, {1}}}},
        Case{"a hair short of the last row", repeated(6, "Tea", "1"), 4, -0.01, 2,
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
    const PaginationResult result = Paginate(rows, sheetOf(20));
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
    const PaginationResult result = Paginate(rows, sheetOf(0.5, 0, {31.75, 31.75}));
    EXPECT_EQ(result.Problems.size(), 1);
    EXPECT_GT(result.Sheets.size(), 2u);
    expectTextsWhole(rows, result, 2);
}

TEST(Paginating, AColumnsLargerFontTakesMoreSheets)
{
    TGlobalGridInfo rows;
    for (int r = 0; r < 20; ++r)
        rows.Add({rtfOf(words(40, "word")), rtfOf("1")});
    const SheetGeometry geometry = sheetOf(20);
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

TEST(CellTextMeasure, ARichTextKeepsItsRunsAndParagraphs)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\b heavy}light\\par{\\i slanted}\\tab end}";
    TGlobalGridInfo rows;
    rows.Add({rtf});
    TCellLinesCache texts;
    const TCellLines &cell = *texts.Get(rows, 0, 0, 100);
    EXPECT_EQ(cell.Text, QStringLiteral("heavylight\nslanted\tend"));
    EXPECT_EQ(cell.Lines.Length, 22);
    EXPECT_EQ(cell.Lines.Starts, (std::vector<int>{0, 11})) << "a paragraph a line";
    QTextDocument d;
    LoadRichText(d, rtf);
    EXPECT_TRUE(d.begin().begin().fragment().charFormat().fontWeight() >= QFont::Bold);
    auto second = d.begin().begin();
    ++second;
    EXPECT_EQ(second.fragment().text(), QStringLiteral("light"));
    EXPECT_LT(second.fragment().charFormat().fontWeight(), int(QFont::Bold));
    EXPECT_TRUE(d.begin().next().begin().fragment().charFormat().fontItalic());
}

} // namespace
