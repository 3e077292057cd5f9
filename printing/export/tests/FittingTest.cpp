// Fitting goods texts to cells: whole rows or nothing, the forced first line of an empty sheet,
// pieces that end at line ends, heights by line count.
#include "Globals/office/WordDocument.h"
#include "printing/export/CellFitting.h"

#include <gtest/gtest.h>

namespace {

struct Row
{
    Row()
    {
        doc.load_string("<w:tbl><w:tr><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>");
        pugi::xml_node tc = doc.child("w:tbl").child("w:tr").child("w:tc");
        for (double size : {6.0, 20.0}) {
            TOneCell c;
            c.FontSize = size;
            c.Width = 100;
            c.Cell = tc;
            cells.push_back(c);
            tc = tc.next_sibling("w:tc");
        }
    }
    QString text(int i) const { return Docx::cellText(cells[size_t(i)].Cell); }
    pugi::xml_document doc;
    std::vector<TOneCell> cells;
};

TEST(FitCells, ARowIsPlacedWholeOrNotAtAll)
{
    Row r;
    r.cells[0].Text = QStringLiteral("мелкий текст");
    r.cells[1].Text = QStringLiteral("крупный текст");
    const double small = TTextColumn(100).lineHeight(6);
    const double large = TTextColumn(100).lineHeight(20);
    ASSERT_LT(small * 1.5, large);

    // The first cell fits, the second not even with its first line: nothing moves.
    EXPECT_EQ(FitCells(r.cells, small * 1.5, false), FitResult::Nothing);
    EXPECT_EQ(r.cells[0].Position, 0);
    EXPECT_EQ(r.text(0), QString());

    // On an empty sheet every cell takes at least its first line.
    EXPECT_EQ(FitCells(r.cells, small * 1.5, true), FitResult::Continues);
    EXPECT_EQ(r.text(0), QStringLiteral("мелкий текст"));
    EXPECT_EQ(r.cells[0].Position, r.cells[0].Text.size());
    EXPECT_GT(r.cells[1].Position, 0);
    EXPECT_LT(r.cells[1].Position, r.cells[1].Text.size());
    EXPECT_EQ(r.text(1) + r.cells[1].Text.mid(r.cells[1].Position), r.cells[1].Text);

    // The rest goes to a row with room; a cell already done is left alone.
    Row next;
    for (int i = 0; i < 2; ++i) {
        next.cells[size_t(i)].Text = r.cells[size_t(i)].Text;
        next.cells[size_t(i)].Position = r.cells[size_t(i)].Position;
    }
    EXPECT_EQ(FitCells(next.cells, large * 10, false), FitResult::Placed);
    EXPECT_EQ(next.text(0), QString());
    EXPECT_EQ(r.text(1) + next.text(1), r.cells[1].Text);
}

TEST(FitCells, EdgeCases)
{
    Row r;
    const double line = TTextColumn(100).lineHeight(6);
    // Nothing to place is a placed (empty) line.
    EXPECT_EQ(FitCells(r.cells, line, false), FitResult::Placed);
    // One character left is always placed.
    r.cells[1].Text = QStringLiteral("ab");
    r.cells[1].Position = 1;
    EXPECT_EQ(FitCells(r.cells, 1, false), FitResult::Placed);
    EXPECT_EQ(r.text(1), QStringLiteral("b"));
}

TEST(TextColumn, PiecesEndAtLineEndsAndHeightsCountLines)
{
    const TTextColumn column(CmToPoints(6.88));
    const QString text = QStringLiteral("один\nдва\nтри\nчетыре");
    const double h = column.lineHeight(9);
    EXPECT_NEAR(h, 9 * 1.15, 0.3);   // single spacing of the serif family
    EXPECT_DOUBLE_EQ(column.height(text, 9), 4 * h);
    EXPECT_DOUBLE_EQ(column.height(QString(), 9), h);
    // Strictly below the limit: exactly two lines' height holds one line.
    EXPECT_EQ(column.fit(text, 0, 9, 2 * h), text.indexOf(QStringLiteral("два")));
    EXPECT_EQ(column.fit(text, 0, 9, 2 * h + 0.01), text.indexOf(QStringLiteral("три")));
    EXPECT_EQ(column.fit(text, 5, 9, 100 * h), text.size());
    EXPECT_EQ(column.fit(text, 0, 9, h), 0);
    // A long paragraph breaks at blanks into several lines.
    const QString words = QStringLiteral("слово ").repeated(40).trimmed();
    EXPECT_GT(column.height(words, 9), 3 * h);
    const qsizetype end = column.firstLineEnd(words, 0, 9);
    EXPECT_GT(end, 10);
    EXPECT_EQ(words.at(end - 1), QLatin1Char(' '));
    EXPECT_DOUBLE_EQ(CmToPoints(2), 56.7);
}

} // namespace
