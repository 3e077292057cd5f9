// The report engine: loading and lookup, expressions with registered functions, pages with
// their bands, stretching text over pages, page lists, and PDF output read back with pdftotext.
#include "Globals/report/Report.h"
#include "Globals/report/ReportPrinter.h"
#include "tests/support/PdfText.h"
#include "tests/support/PreparedPageText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives the report engine from template to PDF. Most tests load this one template, enter the
// functions it calls, give it a data set called Rows, prepare it, and then look at the text and
// rectangles of the finished pages or read the exported PDF back. The geometry is chosen for easy
// sums: 277 mm between the margins, a 20 mm title on page 1 only, a 10 mm header from page 2 on, a
// 10 mm footer on each page and 30 mm rows. Changing a height here shifts the page counts expected
// below.
const QByteArray kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report name="Проба">
  <Page name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" TopMargin="10" RightMargin="10" BottomMargin="10">
    <Band name="ReportTitle1" type="Title" Height="20">
      <Memo name="Title" Left="0" Top="0" Width="190" Height="10" Size="14" Bold="1">Заголовок [Twice(21)]</Memo>
      <Line name="Line1" Left="0" Top="15" Width="190" Height="0"/>
    </Band>
    <Band name="PageHeader1" type="PageHeader" Height="10" PrintOnFirstPage="0">
      <Memo name="Head" Left="0" Top="0" Width="190" Height="8">Продолжение</Memo>
    </Band>
    <Band name="MasterData1" type="MasterData" Height="30" DataSet="Rows">
      <Memo name="Cell" Left="0" Top="0" Width="190" Height="30">Строка [Rows."n"]</Memo>
    </Band>
    <Band name="PageFooter1" type="PageFooter" Height="10">
      <Memo name="Foot" Left="0" Top="0" Width="190" Height="8">Подвал</Memo>
    </Band>
  </Page>
</Report>
)";

// The values count from 1 while the record number counts from 0, so record 2 holds the value 3.
std::shared_ptr<TReportDataSet> rows(int count)
{
    auto ds = std::make_shared<TReportDataSet>(QStringLiteral("Rows"), QStringList{QStringLiteral("n")});
    for (int i = 1; i <= count; ++i)
        ds->Append({i});
    return ds;
}

// The body's cell made stretching, one row of the data set per text; band and cell `height` mm
// high when given.
void stretchingRows(TReport &r, const QStringList &texts, double height = 0)
{
    // The template must be loaded before this call, as the cell is used without a null check.
    TReportObject *cell = r.FindObject(QStringLiteral("Cell"));
    cell->Stretch = true;
    cell->Text = QStringLiteral("[Rows.\"n\"]");
    // Band and cell get the same height, so the row's least height is that of its text box; 0
    // leaves the template's 30 mm.
    if (height > 0)
        r.FindBand(QStringLiteral("MasterData1"))->Height = cell->Height = height;
    auto ds = std::make_shared<TReportDataSet>(QStringLiteral("Rows"), QStringList{QStringLiteral("n")});
    for (const QString &text : texts)
        ds->Append({text});
    // Takes the place of any data set entered as Rows before.
    r.SetDataSet(ds);
}

// "stem1" to "stem<count>" on lines of their own.
QString numberedLines(const QString &stem, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines += stem + QString::number(i);
    return lines.join(QLatin1Char('\n'));
}

// Gives each test a temporary directory of its own and the functions the template needs. Functions
// are entered per report, so each test calls enterFunctions() on every report that is to know
// them.
class ReportTest : public ::testing::Test
{
protected:
    // The two functions the test template's scripts call.
    static void enterFunctions(TReport &r)
    {
        r.RegisterFunction({QStringLiteral("Twice"), {}, {}, {}, [](const TReport &, const QVariantList &a) {
                                // value(0) yields an invalid QVariant when the argument is
                                // missing, which counts as 0, so a call without arguments gives 0
                                // instead of reading past the list.
                                return QVariant(a.value(0).toInt() * 2);
                            }});
        r.RegisterFunction({QStringLiteral("Fails"), {}, {}, {}, [](const TReport &, const QVariantList &) -> QVariant {
                                // The braces, parentheses and Cyrillic letters let a later test
                                // see that the message reaches the caller undamaged.
                                throw EReportError(QStringLiteral("{Fails(1)сбой}"));
                            }});
    }
    QTemporaryDir dir;
};

// Two reports side by side show that the function table belongs to the object: what one has
// entered, the other neither finds nor can call.
TEST_F(ReportTest, FunctionsAreTheReportsOwn)
{
    TReport withThem;
    enterFunctions(withThem);
    EXPECT_EQ(withThem.EvaluateText(QStringLiteral("[twice(2)]")), QStringLiteral("4"));
    TReport without;
    EXPECT_EQ(without.FindFunction(QStringLiteral("Twice")), nullptr);
    EXPECT_THROW(without.EvaluateText(QStringLiteral("[Twice(2)]")), EReportError);
}

TEST_F(ReportTest, LoadsTemplateAndFindsObjectsWithoutRegardToCase)
{
    TReport r;
    enterFunctions(r);
    r.LoadFromXml(kTemplate);
    EXPECT_EQ(r.ReportName, QStringLiteral("Проба"));
    // An ASSERT, because the next line dereferences the result of such a lookup.
    ASSERT_NE(r.FindObject(QStringLiteral("cell")), nullptr);
    EXPECT_EQ(r.FindObject(QStringLiteral("CELL"))->Height, 30);
    EXPECT_EQ(r.FindObject(QStringLiteral("line1"))->Kind, TObjectKind::Line);
    EXPECT_NE(r.FindBand(QStringLiteral("pagefooter1")), nullptr);
    EXPECT_NE(r.FindPage(QStringLiteral("PAGE1")), nullptr);
    EXPECT_EQ(r.FindObject(QStringLiteral("Nothing")), nullptr);
    // 297 mm of paper less 10 mm at the top and 10 mm at the bottom.
    EXPECT_DOUBLE_EQ(r.EnginePageHeight(), 277);

    // The report still holds the good template at this point, so the null first page afterwards
    // proves that a failed load empties it.
    EXPECT_THROW(r.LoadFromFile(dir.filePath(QStringLiteral("missing.fr3"))), EReportError);
    EXPECT_EQ(r.FirstPage(), nullptr);
    // Both texts are well-formed XML; the first fails on its root element, the second on a band
    // type that does not exist.
    EXPECT_THROW(r.LoadFromXml("<html/>"), EReportError);
    EXPECT_THROW(r.LoadFromXml("<Report><Page><Band type=\"Weird\"/></Page></Report>"), EReportError);
    // After the failed loads there is no page, which is answered with false and not with an
    // exception.
    EXPECT_FALSE(r.PrepareReport());
}

TEST_F(ReportTest, ExpressionsCallFunctionsByNameInAnyCaseAndReadFields)
{
    TReport r;
    enterFunctions(r);
    r.SetDataSet(rows(3));
    // Moves to the third row, whose value 3 the field cases below expect.
    r.DataSet(QStringLiteral("rows"))->SetRecNo(2);
    struct Case { const char *text; const char *expected; };
    // These cover a trailing semicolon, a nested call (the inner gives 2, the outer 4), fields
    // with and without quotes, two expressions in one text, and a text with none.
    const Case cases[] = {
        {"[Twice(4)]", "8"},
        {"a[twice(4);]b", "a8b"},
        {"[TWICE( Twice(1) )]", "4"},
        {"[Rows.\"N\"]", "3"},
        {"[rows.n]-[ 'x' ]", "3-x"},
        {"без выражений", "без выражений"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(r.EvaluateText(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    // In turn: an unknown function, an unclosed argument list, an unknown field, an unknown data
    // set, a leftover token after a complete expression, and an unclosed bracket.
    for (const char *bad : {"[Nope(1)]", "[Twice(1]", "[Rows.\"x\"]", "[Other.\"n\"]", "[Twice(1) 2]", "[1"})
        EXPECT_THROW(r.EvaluateText(QString::fromUtf8(bad)), EReportError) << bad;
    // Caught by hand since EXPECT_THROW checks only the type, and here the message matters.
    try {
        r.EvaluateText(QStringLiteral("[Fails(1)]"));
        FAIL();
    } catch (const EReportError &e) {
        // Searches for the message instead of comparing it whole, so the engine may add words
        // around it.
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("{Fails(1)сбой}")), -1);
    }
}

TEST_F(ReportTest, BandsFillPagesTitleOnceHeaderOnLaterPagesFooterOnEvery)
{
    TReport r;
    enterFunctions(r);
    r.LoadFromXml(kTemplate);
    r.SetDataSet(rows(12));
    ASSERT_TRUE(r.PrepareReport());
    const TPreparedPages &pages = r.PreparedPages();
    // page 1: 277 - 10 footer - 20 title = 247 → 8 rows; page 2: 257 → the other 4.
    ASSERT_EQ(pages.size(), 2u);
    // The title's expression is Twice(21), so 42 shows that it was evaluated during preparation.
    EXPECT_TRUE(TestSupport::PreparedPageText(pages[0]).contains(QStringLiteral("Заголовок 42")));
    EXPECT_FALSE(TestSupport::PreparedPageText(pages[1]).contains(QStringLiteral("Заголовок")));
    EXPECT_FALSE(TestSupport::PreparedPageText(pages[0]).contains(QStringLiteral("Продолжение")));
    EXPECT_TRUE(TestSupport::PreparedPageText(pages[1]).contains(QStringLiteral("Продолжение")));
    for (const TPreparedPage &p : pages)
        EXPECT_TRUE(TestSupport::PreparedPageText(p).contains(QStringLiteral("Подвал")));
    EXPECT_TRUE(TestSupport::PreparedPageText(pages[0]).contains(QStringLiteral("Строка 8")));
    // Eight rows take 240 of the 247 mm; the ninth would need 270.
    EXPECT_FALSE(TestSupport::PreparedPageText(pages[0]).contains(QStringLiteral("Строка 9")));
    EXPECT_TRUE(TestSupport::PreparedPageText(pages[1]).contains(QStringLiteral("Строка 12")));

    // Appending keeps the pages prepared before.
    ASSERT_TRUE(r.PrepareReport(false));
    // Two pages from before and two new ones.
    EXPECT_EQ(r.PreparedPages().size(), 4u);
    ASSERT_TRUE(r.PrepareReport(true));
    EXPECT_EQ(r.PreparedPages().size(), 2u);
}

TEST_F(ReportTest, StretchingTextTallerThanAPageIsSplitLineByLine)
{
    TReport r;
    enterFunctions(r);
    r.LoadFromXml(kTemplate);
    // Ten points are about 3.5 mm, so 120 lines need some 420 mm, more than any one page offers.
    stretchingRows(r, {numberedLines(QStringLiteral("пункт"), 120)});
    ASSERT_TRUE(r.PrepareReport());
    const TPreparedPages &pages = r.PreparedPages();
    ASSERT_GE(pages.size(), 2u);
    QString all;
    for (const TPreparedPage &p : pages)
        all += TestSupport::PreparedPageText(p) + QLatin1Char('\n');
    // The lookahead keeps item 1 from matching inside 10 or 100. A count of exactly one catches
    // both a line lost at a page break and one printed twice.
    for (int i = 1; i <= 120; ++i)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("пункт%1(?!\\d)").arg(i))), 1) << i;
    // Nothing is drawn over the footer.
    for (const TPreparedPage &p : pages) {
        for (const TPreparedItem &item : p.Items) {
            if (item.Lines.join(QString()).contains(QStringLiteral("пункт"))) {
                // The footer starts 277 mm down the paper: 297 less the 10 mm margin and its own
                // 10 mm.
                EXPECT_LE(item.Rect.bottom(), 297 - 10 - 10 + 1e-6);
            }
        }
    }
}

// A row that does not fit the rest of the page moves whole to the next one, unless its band
// allows splitting: then every text keeps the lines that fit and goes on at the next page's top.
TEST_F(ReportTest, ARowOfASplittingBandBreaksAtThePageBottom)
{
    // The same data runs through both settings; only AllowSplit differs.
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split);
        TReport r;
        enterFunctions(r);
        r.LoadFromXml(kTemplate);
        r.FindBand(QStringLiteral("MasterData1"))->AllowSplit = split;
        QStringList texts;
        // Forty rows of 5 mm use 200 of the 247 mm on page 1, leaving 47 mm: too little for the
        // thirty lines that follow, but enough for several of them.
        for (int i = 0; i < 40; ++i)
            texts << QStringLiteral("короткая%1").arg(i);
        stretchingRows(r, texts << numberedLines(QStringLiteral("длинная"), 30), 5);
        ASSERT_TRUE(r.PrepareReport());
        const TPreparedPages &pages = r.PreparedPages();
        ASSERT_EQ(pages.size(), 2u);
        const QString first = TestSupport::PreparedPageText(pages[0]), second = TestSupport::PreparedPageText(pages[1]);
        EXPECT_TRUE(first.contains(QStringLiteral("короткая39")));
        EXPECT_EQ(first.contains(QStringLiteral("длинная1\n")), split);
        EXPECT_TRUE(second.contains(QStringLiteral("длинная30")));
        for (int i = 1; i <= 30; ++i)
            EXPECT_EQ((first + QLatin1Char('\n') + second).count(QRegularExpression(QStringLiteral("длинная%1(?!\\d)").arg(i))), 1) << i;
        if (split) {
            EXPECT_FALSE(second.contains(QStringLiteral("длинная1\n"))) << "the lines printed are not printed again";
        }
    }
}

// A page is empty only until its first row: a row taller than a page that follows another at the
// top of page 1 (which has no header) starts on a fresh page, as it would on any other.
TEST_F(ReportTest, ARowTallerThanAPageAfterAnotherStartsOnAFreshPage)
{
    TReport r;
    enterFunctions(r);
    r.LoadFromXml(kTemplate);
    // The second text needs some 350 mm, more than a whole page, so it has to be split wherever it
    // starts.
    stretchingRows(r, {QStringLiteral("короткая"), numberedLines(QStringLiteral("длинная"), 100)}, 5);
    ASSERT_TRUE(r.PrepareReport());
    const TPreparedPages &pages = r.PreparedPages();
    // One page for the short row and at least two for the long one, as a later page has only 257
    // mm for rows.
    ASSERT_GE(pages.size(), 3u);
    EXPECT_TRUE(TestSupport::PreparedPageText(pages[0]).contains(QStringLiteral("короткая")));
    // Enough room is left under the short row for many lines, so this fails if a page that already
    // holds a row still counts as empty.
    EXPECT_FALSE(TestSupport::PreparedPageText(pages[0]).contains(QStringLiteral("длинная"))) << TestSupport::PreparedPageText(pages[0]).toStdString();
    EXPECT_TRUE(TestSupport::PreparedPageText(pages[1]).contains(QStringLiteral("длинная1\n")));
}

TEST(ReportPageList, ListsRangesCopiesAndCollation)
{
    struct Case { const char *text; int pages; QList<int> expected; };
    // The text counts pages from 1, the result from 0. A range reaching past the last page is cut
    // there, and a lone number past it gives an empty list without an error.
    const Case cases[] = {
        {"", 3, {0, 1, 2}},
        {"1,5", 6, {0, 4}},
        {"3-8", 10, {2, 3, 4, 5, 6, 7}},
        {" 2 , 4-5 ", 6, {1, 3, 4}},
        {"2-9", 4, {1, 2, 3}},
        {"7", 3, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParsePageList(QString::fromUtf8(c.text), c.pages), c.expected) << c.text;
    // Unlike a number past the end, these raise: letters, a reversed range, page 0, an empty
    // entry, a double range and a missing start.
    for (const char *bad : {"a", "3-1", "0", "1,,2", "1-2-3", "-2"})
        EXPECT_THROW(ParsePageList(QString::fromUtf8(bad), 5), EReportError) << bad;

    EXPECT_EQ(PrintSequence({QStringLiteral("1-2"), 2, true}, 3), (QList<int>{0, 1, 0, 1}));
    EXPECT_EQ(PrintSequence({QStringLiteral("1-2"), 2, false}, 3), (QList<int>{0, 0, 1, 1}));
    // Zero copies still print the page once.
    EXPECT_EQ(PrintSequence({QString(), 0, true}, 1), (QList<int>{0}));
}

TEST_F(ReportTest, PdfHoldsTheTextsOfTheChosenPagesAndMarginsMoveThem)
{
    TReport r;
    enterFunctions(r);
    r.LoadFromXml(kTemplate);
    r.SetDataSet(rows(12));
    ASSERT_TRUE(r.PrepareReport());
    const QString all = dir.filePath(QStringLiteral("all.pdf"));
    // A file of the user's that carries the name a temporary once had stays as it is.
    QFile own(all + QStringLiteral(".part"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("черновик");
    own.close();
    ExportPdf(r.PreparedPages(), all);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), QByteArray("черновик"));
    // Hidden files are listed too, so a leftover temporary with a leading dot would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("all.pdf"), QStringLiteral("all.pdf.part")}))
        << "no temporary stays";
    const QStringList pages = TestSupport::PdfPages(all);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Заголовок 42")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Строка 12")));

    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    // Two copies of page 2 alone make a PDF of two pages, both with the running header and neither
    // with the title.
    ExportPdf(r.PreparedPages(), second, {QStringLiteral("2"), 2, true});
    const QStringList copies = TestSupport::PdfPages(second);
    ASSERT_EQ(copies.size(), 2);
    for (const QString &p : copies) {
        EXPECT_TRUE(p.contains(QStringLiteral("Продолжение")));
        EXPECT_FALSE(p.contains(QStringLiteral("Заголовок")));
    }
    // Page 9 of 2 leaves nothing to print, which ExportPdf refuses before it creates any file.
    EXPECT_THROW(ExportPdf(r.PreparedPages(), second, {QStringLiteral("9")}), EReportError);

    // 10 mm more of left and top margin move the text by 10 mm (28.35 points).
    const QPointF before = TestSupport::PdfWordPos(all, QStringLiteral("Заголовок"));
    r.FirstPage()->LeftMargin += 10;
    r.FirstPage()->TopMargin += 10;
    // Prepared items hold finished paper positions, so the changed margins show only after
    // preparing again.
    ASSERT_TRUE(r.PrepareReport());
    const QString moved = dir.filePath(QStringLiteral("moved.pdf"));
    ExportPdf(r.PreparedPages(), moved);
    const QPointF after = TestSupport::PdfWordPos(moved, QStringLiteral("Заголовок"));
    ASSERT_GE(before.x(), 0);
    EXPECT_NEAR(after.x() - before.x(), 28.35, 0.5);
    EXPECT_NEAR(after.y() - before.y(), 28.35, 0.5);
}

TEST_F(ReportTest, CalcHeightGrowsWithTextAndShrinksWithTheFont)
{
    TReport r;
    enterFunctions(r);
    r.LoadFromXml(kTemplate);
    TReportObject *cell = r.FindObject(QStringLiteral("Cell"));
    // Forty words in a 40 mm cell are sure to wrap, so the font size changes the number of lines
    // as well as their height.
    cell->Width = 40;
    cell->Text = QString(QStringLiteral("слово ")).repeated(40);
    const double at10 = r.CalcHeight(*cell);
    cell->FontSize = 6;
    const double at6 = r.CalcHeight(*cell);
    EXPECT_GT(at10, at6);
    cell->Text = QStringLiteral("слово");
    // Still at 6 points, a single word needs one line where the forty needed several.
    EXPECT_LT(r.CalcHeight(*cell), at6);
}

} // namespace
