// The page-break rule of body rows and the report's text wrapping: where a row of texts fits,
// is split or moves on, and lines whose positions are those of the text given.
#include "Globals/report/Report.h"
#include "Globals/report/RowBreaks.h"

#include <gtest/gtest.h>

namespace {

// A text of `count` lines of one millimetre each.
TTextLines lines(int count)
{
    TTextLines t;
    for (int i = 0; i < count; ++i) {
        // Each line is one character plus one for its end, so line i starts at 2 * i. Three lines
        // start at 0, 2 and 4 in a text of length 6, and a count of 0 gives no lines.
        t.Starts.push_back(i * 2);
        t.Lengths.push_back(1);
    }
    t.LineHeight = 1;
    t.Length = count * 2;
    return t;
}

TEST(RowBreaks, ARowFitsIsSplitOrMovesOnByTheRoomLeft)
{
    const TTextLines three = lines(3), ten = lines(10), none = lines(0);
    struct Case
    {
        const char *what;
        std::vector<TRowCell> cells;
        double minHeight, room;
        bool allowSplit, pageEmpty;
        bool overflow, partFits, forced;
        // One entry per cell: the line its text continues from in the next part, or -1 when
        // nothing of that cell was split off.
        std::vector<int> next;
        double height;
    };
    const Case cases[] = {
        {"fits whole", {{&three}, {&ten}}, 2, 10, true, false, false, false, false, {-1, -1}, 10},
        {"the least height counts", {{&three}}, 6, 5, true, false, true, false, false, {-1}, 6},
        {"the longer text goes on, the shorter ends here", {{&three}, {&ten}}, 2, 4.5, true, false, true, true, false, {-1, 4}, 4.5},
        {"insets take their room", {{&ten, 0, 1, 0.5}}, 0, 4.5, true, false, true, true, false, {3}, 4.5},
        {"a continued text from its line", {{&ten, 7}}, 0, 2, true, false, true, true, false, {9}, 2},
        {"without splitting the row moves whole", {{&ten}}, 0, 4, false, false, true, false, false, {-1}, 10},
        {"no line has room: the row moves whole", {{&ten}, {&three}}, 0, 0.5, true, false, true, false, false, {-1, -1}, 10},
        {"an empty page splits even without splitting", {{&ten}}, 0, 4, false, true, true, true, false, {4}, 4},
        {"an empty page without room for a line shows one", {{&ten}, {&three}}, 0, 0.5, true, true, true, true, true, {1, 1}, 0.5},
        {"one line each on an empty page ends the row", {{&none}, {&three, 2}}, 0, 0.5, true, true, false, false, true, {-1, -1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TRowFit fit = FitRow(c.cells, c.minHeight, c.room, c.allowSplit, c.pageEmpty);
        EXPECT_EQ(fit.Overflow, c.overflow);
        EXPECT_EQ(fit.PartFits, c.partFits);
        EXPECT_EQ(fit.Forced, c.forced);
        EXPECT_EQ(fit.NextLine, c.next);
        EXPECT_DOUBLE_EQ(fit.Height, c.height);
    }
}

TEST(RowBreaks, LinesKeepTheTextsPositionsAndEveryKindOfLineEnd)
{
    const QFont font = MemoFont(QStringLiteral("Arial"), 10, false, false);
    // CR LF counts as two characters and a lone CR or LF as one, so the lines start at 0, 4 + 2 =
    // 6, 6 + 3 + 1 = 10, 14 and 15. The trailing blank is part of the text's length but not of the
    // last line.
    const QString text = QStringLiteral("один\r\nдва\rтри\n\nчетыре ");
    const TTextLines l = WrapLines(text, font, 100);
    EXPECT_EQ(l.Starts, (std::vector<int>{0, 6, 10, 14, 15}));
    EXPECT_EQ(l.Texts(text, 0, l.Count()),
              (QStringList{QStringLiteral("один"), QStringLiteral("два"), QStringLiteral("три"), QString(), QStringLiteral("четыре")}));
    EXPECT_EQ(l.LineAt(7), 1);
    // The index one past the last line gives the end of the text, here 22.
    EXPECT_EQ(l.StartOf(l.Count()), int(text.size()));
    EXPECT_EQ(WrapText(text, font, 100), l.Texts(text, 0, l.Count())) << "the report draws the same lines";
    EXPECT_DOUBLE_EQ(l.LineHeight, LineHeightMm(font));

    const TTextLines narrow = WrapLines(QStringLiteral("слово слово слово"), font, 15);
    ASSERT_EQ(narrow.Count(), 3) << "a word a line at the width of one";
    EXPECT_EQ(narrow.Starts, (std::vector<int>{0, 6, 12}));
    // An empty text has no lines at all, unlike the empty line between two line ends above.
    EXPECT_EQ(WrapLines(QString(), font, 100).Count(), 0);
}

} // namespace
