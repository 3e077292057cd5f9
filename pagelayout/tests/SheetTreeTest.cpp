// The sheet tree offscreen: its message chain lays out the same sheets as the pagination pass,
// the shared cell editor moves between cells and sheets, and a sheet stuck in creation does not
// keep the repaint going for good. With QZ7_SHOT_DIR set, a sheet is drawn there at 1024x768.
#include "pagelayout/InplRichEdit.h"
#include "pagelayout/Messages.h"
#include "pagelayout/PageGrid.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/TemplateSheets.h"

#include "Globals/report/Report.h"

#include "GoodsTexts.h"
#include "Globals/bnGrids/bnRichText.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

void settle()
{
    for (int i = 0; i < 400; ++i)
        QCoreApplication::processEvents();
}

constexpr int kHeader = 60;
constexpr int kFooter = 40;

struct Document
{
    std::unique_ptr<TbnRtfTree> tree = std::make_unique<TbnRtfTree>();

    explicit Document(int rows)
    {
        tree->resize(1024, 768);
        tree->OnNewPage = [](int, int &header, int &footer) {
            header = kHeader;
            footer = kFooter;
        };
        // Goods row 1 has a description longer than a sheet.
        for (int r = 0; r < rows; ++r)
            tree->GlobalGridInfo.Add({rtfOf(QString::number(r + 1)), rtfOf(r == 1 ? words(400, "чай") : words(20 + r % 7, "товар")),
                                      rtfOf("0902"), rtfOf(QString::number(r)), rtfOf("3 кг"),
                                      rtfOf("счёт " + QString::number(r))});
        tree->SetGridColumns({40, 300, 80, 90, 90, 100}, 2, 2, 1, 1);
        tree->SetPageSize(700, 500);
        tree->show();
        settle();
    }
    TbnGridOfPage *grid(int sheet) const { return tree->Page(sheet)->Grid; }
    TbnQoxInplRichEdit *editor() const { return tree->CellEditor; }
};

TEST(SheetTree, TheMessageChainLaysOutTheSheetsThePassDoes)
{
    Document doc(25);
    SheetGeometry geometry = doc.tree->GridGeometry();
    geometry.Height = doc.tree->PageHeight() - kHeader - kFooter;
    const PaginationResult expected = Paginate(doc.tree->GlobalGridInfo, geometry);
    ASSERT_GE(expected.Sheets.size(), 3u);
    ASSERT_EQ(doc.tree->PageCount(), int(expected.Sheets.size()));
    for (int s = 0; s < doc.tree->PageCount(); ++s) {
        EXPECT_FALSE(doc.tree->Page(s)->Creating);
        EXPECT_EQ(doc.grid(s)->Records().Rows, expected.Sheets[std::size_t(s)].Rows) << "sheet " << s;
    }

    // A shorter description: the later sheets flow again and the ones left over are deleted.
    const int before = doc.tree->PageCount();
    doc.tree->GlobalGridInfo.Row(1).Fields[1] = rtfOf("чай");
    Platform::postMessage(doc.tree.get(), PageLayoutMsg::ContinueGridsRepaint, 0, PageLayoutMsg::layoutRequest(0, 0));
    settle();
    const PaginationResult shorter = Paginate(doc.tree->GlobalGridInfo, geometry);
    EXPECT_LT(shorter.Sheets.size(), std::size_t(before));
    ASSERT_EQ(doc.tree->PageCount(), int(shorter.Sheets.size()));
    for (int s = 0; s < doc.tree->PageCount(); ++s)
        EXPECT_EQ(doc.grid(s)->Records().Rows, shorter.Sheets[std::size_t(s)].Rows) << "sheet " << s;
}

TEST(SheetTree, TheEditorMovesAcrossCellsAndSheets)
{
    Document doc(3);
    ASSERT_GE(doc.tree->PageCount(), 2);
    TbnQoxInplRichEdit *editor = doc.editor();

    ASSERT_TRUE(doc.grid(0)->SelectCell(5, 0));
    EXPECT_EQ(editor->parentWidget(), doc.grid(0));
    EXPECT_EQ(editor->DocRow, 0);
    EXPECT_EQ(editor->Column, 5);
    EXPECT_EQ(editor->toPlainText(), "счёт 0");

    // The huge description starts on sheet 0 and goes on at the top of sheet 1.
    ASSERT_TRUE(doc.grid(0)->SelectCell(1, 1));
    EXPECT_EQ(editor->DocRow, 1);
    EXPECT_EQ(editor->PartStart, 0);
    const TCellParam onNext = doc.grid(1)->GetCellsParam(1, 0);
    ASSERT_EQ(onNext.DocRow, 1);
    EXPECT_EQ(editor->PartEnd, onNext.FirstChar - 1);

    // The caret past the last shown character takes the editor to the next sheet's cell.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->PartEnd + 1);
    editor->setTextCursor(cursor);
    settle();
    EXPECT_EQ(editor->parentWidget(), doc.grid(1));
    EXPECT_EQ(editor->PartStart, onNext.FirstChar);
    EXPECT_EQ(editor->Caret(), onNext.FirstChar);
    EXPECT_LE(editor->height(), doc.grid(1)->CellRect(1, 0).height());

    // Back before the part: the editor returns to the cell's part on the previous sheet.
    cursor.setPosition(editor->PartStart - 1);
    editor->setTextCursor(cursor);
    settle();
    EXPECT_EQ(editor->parentWidget(), doc.grid(0));
    EXPECT_EQ(editor->PartStart, 0);
    EXPECT_EQ(editor->Caret(), onNext.FirstChar - 1) << "the caret is kept";

    // A cell whose text ended on an earlier sheet does not take the editor.
    EXPECT_EQ(doc.grid(1)->GetCellsParam(3, 0).FirstChar, -1);
    EXPECT_FALSE(doc.grid(1)->SelectCell(3, 0));
    EXPECT_EQ(editor->parentWidget(), doc.grid(0));
}

TEST(SheetTree, TypingThatLengthensATextFlowsItOntoNewSheets)
{
    Document doc(2);
    const int before = doc.tree->PageCount();
    ASSERT_TRUE(doc.grid(0)->SelectCell(5, 1));
    TbnQoxInplRichEdit *editor = doc.editor();
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(" " + words(600, "добавлено"));
    editor->setTextCursor(cursor);
    settle();
    QTextDocument saved;
    LoadRichText(saved, doc.tree->GlobalGridInfo.Row(1).Fields[5]);
    EXPECT_TRUE(saved.toPlainText().endsWith(QStringLiteral("добавлено599"))) << "the typed text is in the goods row";
    EXPECT_GT(doc.tree->PageCount(), before);
    const TbnGridOfPage *last = doc.grid(doc.tree->PageCount() - 1);
    EXPECT_EQ(last->GetCellsParam(5, last->RowCount() - 1).NextChar, -1) << "the text ends on the last sheet";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_GE(editor->Caret(), editor->PartStart) << "the editor sits on the part that holds its caret";
}

TEST(SheetTree, TypingInsideAPartSavesItAndGrowsTheRowWhenItTakesMoreLines)
{
    Document doc(3);
    ASSERT_TRUE(doc.grid(0)->SelectCell(5, 0));
    TbnQoxInplRichEdit *editor = doc.editor();
    const int height = doc.grid(0)->Records().Heights[0];
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(2);
    cursor.insertText(QStringLiteral("ё"));
    editor->setTextCursor(cursor);
    settle();
    QTextDocument saved;
    LoadRichText(saved, doc.tree->GlobalGridInfo.Row(0).Fields[5]);
    EXPECT_EQ(saved.toPlainText(), QStringLiteral("счёёт 0"));
    EXPECT_EQ(doc.grid(0)->Records().Heights[0], height);

    cursor.insertText(QStringLiteral(" ") + words(30, "доп"));
    editor->setTextCursor(cursor);
    settle();
    EXPECT_GT(doc.grid(0)->Records().Heights[0], height) << "the row grew with its text";
    EXPECT_EQ(editor->parentWidget(), doc.grid(0));
    EXPECT_EQ(editor->DocRow, 0);
}

TEST(SheetTree, DeletingTheSheetThatHoldsTheEditorHandsItBackHidden)
{
    Document doc(3);
    ASSERT_GE(doc.tree->PageCount(), 2);
    ASSERT_TRUE(doc.grid(1)->SelectCell(1, 0));
    EXPECT_EQ(doc.editor()->parentWidget(), doc.grid(1));
    Platform::postMessage(doc.tree.get(), PageLayoutMsg::DeletePages, 1, 0);
    settle();
    EXPECT_EQ(doc.tree->PageCount(), 1);
    EXPECT_FALSE(doc.editor()->isVisible());
    EXPECT_NE(qobject_cast<TbnGridOfPage *>(doc.editor()->parentWidget()), doc.grid(0));
    EXPECT_TRUE(doc.grid(0)->SelectCell(1, 0)) << "the editor is still there to be used";
}

TEST(SheetTree, ASheetStuckInCreationStopsTheRepaintAfterABoundAndIsToldOnce)
{
    Document doc(3);
    QSignalSpy told(doc.tree.get(), &TbnRtfTree::LayoutProblem);
    doc.tree->Page(1)->Creating = true;
    for (int i = 0; i < 2; ++i) {
        Platform::postMessage(doc.tree.get(), PageLayoutMsg::RepaintAllPages, 0, 0);
        settle();
        EXPECT_EQ(doc.tree->RepaintRetries(), 0) << "the waiting ended";
    }
    EXPECT_EQ(told.count(), 1);
}

TEST(SheetTree, SheetsTakeTheirMeasuresFromThePrintTemplate)
{
    TReport report;
    report.LoadFromFile(QStringLiteral(QZ7_TEMPLATES_DIR "/QZ7.fr3"));
    const std::optional<TemplateSheets> sheets = SheetsFromTemplate(report);
    ASSERT_TRUE(sheets);
    // 185 x 282 mm printable, title band 100 mm, page header 20 mm, footer 75 mm; goods boxes
    // 12, 30, 70, 20, 25 and 28 mm wide, each column less its grid line, the last one's on the
    // sheet's last pixel.
    EXPECT_EQ(sheets->PageWidth, 699);
    EXPECT_EQ(sheets->PageHeight, 1065);
    EXPECT_EQ(sheets->FirstHeader, 377);
    EXPECT_EQ(sheets->NextHeader, 75);
    EXPECT_EQ(sheets->Footer, 283);
    EXPECT_EQ(sheets->ColWidths, (std::vector<int>{44, 112, 264, 74, 94, 105}));
    EXPECT_EQ(std::accumulate(sheets->ColWidths.begin(), sheets->ColWidths.end(), 0) + 6, sheets->PageWidth);
    // Box 6's memo at the band's top left: 0.5 and 0.25 mm inner margins.
    EXPECT_EQ((std::vector<int>{sheets->PaddingLeft, sheets->PaddingRight, sheets->PaddingTop, sheets->PaddingBottom}),
              (std::vector<int>{2, 4, 1, 1}));

    Document doc(0);
    doc.tree->OnNewPage = [&](int sheet, int &header, int &footer) {
        header = sheet == 0 ? sheets->FirstHeader : sheets->NextHeader;
        footer = sheets->Footer;
    };
    for (int r = 0; r < 60; ++r)
        doc.tree->GlobalGridInfo.Add({rtfOf(QString::number(r + 1)), rtfOf("10 коробок"), rtfOf(words(15 + r % 20, "чай")),
                                      rtfOf("П"), rtfOf("120 кг"), rtfOf("счёт " + QString::number(r))});
    doc.tree->SetGridColumns(sheets->ColWidths, sheets->PaddingLeft, sheets->PaddingRight, sheets->PaddingTop,
                             sheets->PaddingBottom);
    doc.tree->SetPageSize(sheets->PageWidth, sheets->PageHeight);
    settle();

    SheetGeometry geometry = doc.tree->GridGeometry();
    geometry.Height = sheets->PageHeight - sheets->FirstHeader - sheets->Footer;
    geometry.NextHeight = sheets->PageHeight - sheets->NextHeader - sheets->Footer;
    const PaginationResult expected = Paginate(doc.tree->GlobalGridInfo, geometry);
    ASSERT_GE(expected.Sheets.size(), 3u);
    ASSERT_EQ(doc.tree->PageCount(), int(expected.Sheets.size()));
    for (int s = 0; s < doc.tree->PageCount(); ++s)
        EXPECT_EQ(doc.grid(s)->Records().Rows, expected.Sheets[std::size_t(s)].Rows) << "sheet " << s;
    if (const QString dir = qEnvironmentVariable("QZ7_SHOT_DIR"); !dir.isEmpty()) {
        doc.tree->ensureVisible(0, sheets->PageHeight + 200, 0, 0);
        EXPECT_TRUE(doc.tree->grab().save(dir + QStringLiteral("/page-layout-template.png")));
    }
}

TEST(SheetTree, CellPaddingsFollowWhereTheTemplatePutsBoxSix)
{
    QFile shipped(QStringLiteral(QZ7_TEMPLATES_DIR "/QZ7.fr3"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray text = shipped.readAll();
    const QByteArray at = R"(<Memo name="M6_1" Left="0" Top="0")";
    ASSERT_TRUE(text.contains(at));
    const struct
    {
        const char *position;
        std::vector<int> paddings; // left, right, top, bottom
    } cases[] = {
        {R"(<Memo name="M6_1" Left="0" Top="0")", {2, 4, 1, 1}},
        {R"(<Memo name="M6_1" Left="1" Top="2")", {6, 8, 8, 1}},
        {R"(<Memo name="M6_1" Left="3.5" Top="0.5")", {16, 18, 3, 1}},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        const QString path = dir.filePath(QStringLiteral("QZ7.fr3"));
        QFile moved(path);
        ASSERT_TRUE(moved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        moved.write(QByteArray(text).replace(at, c.position));
        moved.close();
        TReport report;
        report.LoadFromFile(path);
        const std::optional<TemplateSheets> sheets = SheetsFromTemplate(report);
        ASSERT_TRUE(sheets);
        EXPECT_EQ((std::vector<int>{sheets->PaddingLeft, sheets->PaddingRight, sheets->PaddingTop, sheets->PaddingBottom}),
                  c.paddings);
    }
}

TEST(SheetTree, ASheetDrawnAt1024x768)
{
    Document doc(25);
    const QString dir = qEnvironmentVariable("QZ7_SHOT_DIR");
    const QImage shot = doc.tree->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/page-layout-sheets.png")));
    }

    // The long description goes on at the top of sheet 2: its cell shows text, the cells of the
    // texts that ended on sheet 1 show the colour of an ended text.
    ASSERT_GE(doc.tree->PageCount(), 2);
    TbnGridOfPage *grid = doc.grid(1);
    ASSERT_EQ(grid->GetCellsParam(1, 0).DocRow, 1);
    ASSERT_GT(grid->GetCellsParam(1, 0).FirstChar, 0);
    ASSERT_EQ(grid->GetCellsParam(0, 0).FirstChar, -1);
    const QImage sheet = grid->grab().toImage();
    auto darkIn = [&](const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(sheet.pixel(x, y)) < 128;
        return n;
    };
    EXPECT_GT(darkIn(grid->CellRect(1, 0).adjusted(2, 2, -2, -2)), 200) << "the rest of the description is drawn";
    const QRect ended = grid->CellRect(0, 0);
    EXPECT_EQ(sheet.pixelColor(ended.center()), QColor(0xFF, 0xFF, 0xE1));
}

} // namespace
