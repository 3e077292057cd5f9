// The page-layout editor page: a certificate whose goods run over two sheets opened, edited and
// saved, the rows read back and compared with what the form editor stores for the same content;
// leaving with unsaved edits.
#include "pagelayout/editor/tests/LayoutFixture.h"
#include "pagelayout/editor/Act14Dialog.h"
#include "editor/CertificateBoxes.h"

#include "store/Certificates.h"
#include "store/ParamQuery.h"
#include "Globals/common/CommonQZ7.h"
#include "pagelayout/CellText.h"
#include "pagelayout/InplRichEdit.h"
#include "pagelayout/PageGrid.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/MainHeader.h"
#include "pagelayout/forms/SheetForms.h"
#include "pagelayout/tests/GoodsTexts.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/SqlValues.h"
#include "tests/support/RegisterFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QDir>
#include <QLineEdit>
#include <QToolBar>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"

using namespace RegisterTest;
using Platform::MsgButton;

namespace {

using namespace LayoutTestSupport;

// A picture of the widget for a look by eye, when QZ7_RENDER_DIR names a folder.
void render(QWidget &widget, const char *file)
{
    const QDir dir(QString::fromLocal8Bit(qgetenv("QZ7_RENDER_DIR")));
    if (!dir.path().isEmpty() && dir.exists())
        widget.grab().save(dir.filePath(QString::fromLatin1(file)));
}

// Joins the gtest fixture with Layout, so the tests reach the page, the form editor, the store and
// the fake dialogs by their bare names. Googletest builds a new object for each test, so nothing
// carries over between tests; the cases looped over inside one test do share the database and the
// open page, which is why many of them put rows back and hide the page at the end.
struct LayoutTest : ::testing::Test, Layout
{
};

// Names a widget by class, object name and accessible name for a failure message. A null pointer
// gives "none", because QApplication::focusWidget() returns null when nothing has the focus.
std::string TestSupportName(const QWidget *w)
{
    return w ? (QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() + QLatin1Char(' ')
                + w->accessibleName()).toStdString()
             : std::string("none");
}

// Drives the editor's commands one after another on a certificate of 30 rows, then reads the
// stored columns back. The expected values follow from the order of the commands, so moving one of
// them changes what the later checks should find.
TEST_F(LayoutTest, GoodsOverTwoSheetsAreEditedSavedAndReadBack)
{
    insertLong(1, 30);
    openLayout(1);
    TbnRtfTree &tree = ed->Tree();
    // With one sheet the test would pass without touching the flow of goods onto a continuation
    // sheet, so it stops here when the rows fit on one.
    ASSERT_GE(tree.PageCount(), 2);
    ASSERT_EQ(tree.GlobalGridInfo.Count(), 30);
    EXPECT_FALSE(ed->Changed());
    TfMainHeader *header = FirstHeader(tree);
    ASSERT_NE(header, nullptr);
    header->MemoTransport->setPlainText(QStringLiteral("Авто"));
    EXPECT_TRUE(ed->Changed());

    // The last row goes, a new one is added and filled, the first two change places.
    tree.CellEditor->DocRow = 29;
    // The commands work on the row the cell editor stands on. DocRow counts from 0 over the whole
    // document, so 29 is the last of the 30 rows.
    ed->aDeleteMacroExecute();
    settle();
    ed->aAddMacroExecute();
    settle();
    // 30 rows less the deleted one plus the added one is 30 again, and the added row is the one at
    // index 29.
    ASSERT_EQ(tree.GlobalGridInfo.Count(), 30);
    // Writes straight into the document's row, past the cell editor. Field 2 is the description,
    // stored in d8, and its single line feed is read back below as a carriage return with a line
    // feed.
    tree.GlobalGridInfo.Row(29).Fields[2] = rtfOf(QStringLiteral("Новый\nтовар"));
    tree.CellEditor->DocRow = 0;
    // A step of 1 moves the current row down by one: rows 0 and 1 change places, so the stored
    // numbers start 2, 1, 3 and the third shows that nothing further moved.
    ed->MoveMacro(1);
    settle();
    tree.CellEditor->Column = 2;
    // The size applies to the column the editor stands on. Columns 0 to 5 are boxes 6 to 11, so
    // column 2 is box 8 and its size is stored in fSize8, while fSize7 beside it has to keep its
    // 10.
    ed->SetColumnFontSize(7);
    settle();
    EXPECT_EQ(tree.GlobalGridInfo.FontSize(2), 7);
    ed->aOKExecute();
    // A save that went through clears the changed mark. If the mark is still set the save was
    // refused, and the last message shown tells why; the stored values below would then mean
    // nothing.
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    EXPECT_EQ(run.EditMode, emEdit);
    EXPECT_EQ(wide(1, "d3"), QStringLiteral("Авто"));
    const QStringList d6 = goods(1, "d6");
    ASSERT_EQ(d6.size(), 30);
    EXPECT_EQ(d6.mid(0, 3), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(goods(1, "d8").last(), QStringLiteral("Новый\r\nтовар"));
    // The page shows count and kind of packing in one column, while the store keeps them in d71
    // and d72. The second row had the count 5 and the first had none, so after the swap the counts
    // read 5, then empty.
    EXPECT_EQ(goods(1, "d71").mid(0, 2), (QStringList{QStringLiteral("5"), QString()})) << "the joined column splits back";
    EXPECT_EQ(goods(1, "d72").mid(0, 2), (QStringList{QStringLiteral("ящиков"), QStringLiteral("ящиков")}));
    EXPECT_EQ(column(1, "fSize8").toInt(), 7);
    EXPECT_EQ(column(1, "fSize7").toInt(), 10);
    EXPECT_FALSE(log.withId(evCertificateSaved).isEmpty());
    render(*ed, "wysiwyng-editor.png");
}

// Saves the same certificate through both editors without an edit in the page, and expects the
// same goods from both. The form editor's result is the yardstick, so its save has to come first.
TEST_F(LayoutTest, AnUnchangedSaveStoresTheGoodsAsTheFormEditorDoes)
{
    insertLong(1, 12);
    run.EditMode = emEdit;
    // The form shows what is in the store's buffer, so the mode is set and the certificate loaded
    // before FormShow().
    ASSERT_TRUE(certs.SetEditFields(1).done);
    run.EditId = 1;
    form->FormShow();
    form->aOKExecute();
    ASSERT_FALSE(form->Modified) << lastMessage().toStdString();
    // Read after the form's own save, so that whatever the form changes in the texts while storing
    // them is part of the expected value.
    const QStringList byForm = allGoods(1);
    openLayout(1);
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    EXPECT_EQ(allGoods(1), byForm);
    // Both saves were edits in place, so the table still holds the one certificate.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), 1);
}

// Box 1 shows two stored columns as one text, and box 2 likewise has two columns behind it. The
// text in the box does not tell where one column ends, so a save that touched only the goods has
// to leave the four columns as they were.
TEST_F(LayoutTest, ASaveAfterAGoodsEditKeepsTheConsignorAndTheExporterApart)
{
    insertLong(1, 3);
    // The exporter starts with the very words of the sender, and the recipient ends in a line
    // break. A save that rebuilt the columns from the joined text, or trimmed them, would show up
    // in the comparison at the end.
    const QString parties[] = {QStringLiteral("ЗАО «Мсталес»"), QStringLiteral("ЗАО «Мсталес», Российская Федерация\r\nТверь"),
                               QStringLiteral("по поручению\r\n"), QStringLiteral("ОАО «Минск»")};
    // There is no WHERE clause because the table holds just this certificate. The bind positions
    // count from 0, in the order of the question marks.
    Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET Sender = ?, Exporter = ?, Recipient = ?, Importer = ?"))
        .bindWide(0, parties[0]).bindWide(1, parties[1]).bindWide(2, parties[2]).bindWide(3, parties[3])
        .exec();
    openLayout(1);
    TfMainHeader *header = FirstHeader(ed->Tree());
    ASSERT_NE(header, nullptr);
    // The two columns follow each other with nothing put between them, which is why the box alone
    // cannot be split back.
    EXPECT_EQ(MemoText(header->MemoExporter), parties[0] + parties[1]) << "box 1 as the printout shows it";
    // Gives the save something to write in the goods while the header boxes stay untouched. Field
    // 5 is box 11, stored in d11.
    ed->Tree().GlobalGridInfo.Row(0).Fields[5] = rtfOf(QStringLiteral("счёт 7"));
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    EXPECT_EQ(goods(1, "d11").first(), QStringLiteral("счёт 7"));
    EXPECT_EQ((QStringList{wide(1, "Sender"), wide(1, "Exporter"), wide(1, "Recipient"), wide(1, "Importer")}),
              (QStringList{parties[0], parties[1], parties[2], parties[3]}));
}

// One way of opening the page: what certificate 1 is before it, and what the save has to leave
// behind.
struct ModeCase
{
    quint8 mode;
    // Written to certificate 1 before the page opens. A new certificate does not take its status
    // from there; for the two other modes certificate 1 is the source.
    int sourceStatus;
    int savedStatus;
    // True when the save adds a certificate beside number 1, false when it replaces number 1. It
    // decides both the id and the row count expected after the save.
    bool newRow;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase; without it a failed case is printed as raw bytes. The mode is cast to int because a
// quint8 would be written to the stream as a character.
void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << "mode " << int(c.mode) << ", status " << c.sourceStatus << " -> " << c.savedStatus;
}

// The store's rule decides each mode's status and replaced row; these modes show the page-layout
// editor saves by it: a new certificate, an edit in place and a duplicate, each with its goods.
class LayoutModes : public ::testing::TestWithParam<ModeCase>, public Layout
{
};

// Prepares the store's buffer by hand for the mode under test, shows the page on it, edits the
// last goods row, saves, and checks which certificate was written and with what status.
TEST_P(LayoutModes, OpenEditSaveAndReadBack)
{
    const ModeCase c = GetParam();
    insertLong(1, 25);
    Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET STATUS = ?")).bindInt64(0, c.sourceStatus).exec();
    run.EditMode = c.mode;
    // Set together with the mode, because a duplicate is described by both values; the same
    // condition is passed to Template() below.
    run.DuplicateEdit = c.mode == emDuplicate;
    if (c.mode == emNew)
        ASSERT_TRUE(certs.NewCertificate().done);
    else if (c.mode == emEdit) {
        // An edit needs the id as well as the loaded buffer: EditId is what ties the save to the
        // existing row. The two other modes end up with an id given to them by the save.
        ASSERT_TRUE(certs.SetEditFields(1).done);
        run.EditId = 1;
    } else
        ASSERT_TRUE(certs.Template(1, c.mode == emDuplicate).done);
    ed->show();
    settle();
    // A new certificate opens with one goods row, the others with the 25 of certificate 1. The
    // index rows - 1 used below is therefore 0 or 24.
    const int rows = c.mode == emNew ? 1 : 25;
    ASSERT_EQ(ed->Tree().GlobalGridInfo.Count(), rows);
    EXPECT_EQ(ed->Changed(), c.mode != emEdit && c.mode != emNew)
        << "one made from another certificate is unsaved from the start; a new one once something is put in";
    TfMainHeader *header = FirstHeader(ed->Tree());
    ASSERT_NE(header, nullptr);
    // The sheets have no box 14: the buffer's is what the certificate keeps.
    certs.Buffer().setValue(CertParam::actPresent14, true);
    // A new certificate has no parties, country, numbers or name of its own yet, while the other
    // two modes bring theirs from certificate 1.
    if (c.mode == emNew) {
        header->MemoExporter->setPlainText(QStringLiteral("ООО «Ромашка»"));
        header->MemoImporter->setPlainText(QStringLiteral("ОАО «Минск»"));
        header->EditShowCountru->setText(QStringLiteral("Беларусь"));
        header->EditCC->setText(QStringLiteral("BY"));
        header->EditNumberPaper->setText(QStringLiteral("0000123"));
        FirstFooter(ed->Tree())->EditPeople13->setText(QStringLiteral("Петров"));
    }
    // The last row is the one edited, so finding this text at the end of the stored list also
    // shows that the rows before it were stored.
    ed->Tree().GlobalGridInfo.Row(rows - 1).Fields[5] = rtfOf(QStringLiteral("счёт 2"));
    // The answer is queued ahead of the save because the question comes up inside aOKExecute(),
    // which does not return until it is answered.
    if (c.mode == emDuplicate)
        dialogs.answerNext(MsgButton::Yes);   // a duplicate cannot be changed once saved
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    // After the save EditId holds the id of the certificate written: still 1 for an edit in place,
    // another one when a row was added.
    const qint64 id = run.EditId;
    EXPECT_EQ(id != 1, c.newRow);
    EXPECT_EQ(column(id, "STATUS").toInt(), c.savedStatus);
    const QStringList d11 = goods(id, "d11");
    ASSERT_EQ(d11.size(), rows);
    EXPECT_EQ(d11.last(), QStringLiteral("счёт 2"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), c.newRow ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, LayoutModes,
                         ::testing::Values(ModeCase{emNew, csDraft, csDraft, true},
                                           ModeCase{emEdit, csCopyDraft, csCopyDraft, false},
                                           ModeCase{emDuplicate, csIssued, csDuplicate, true}));

// Replaces the goods dictionary's two callbacks with recorders, then picks and adds from different
// columns to see which column and text reach them and what a pick leaves in the store.
TEST_F(LayoutTest, AGoodsCellPicksFromItsColumnsDictionaryAndAddsToIt)
{
    insertLong(1, 3);
    QList<int> asked;
    QStringList added;
    // The callback gets the column and a search text, and a filled optional counts as the user's
    // choice. Recording the column shows both whether the list was opened and for which box.
    ed->Picks.goods = [&](int column, const QString &) {
        asked << column;
        return std::optional<QString>(QStringLiteral("мешки"));
    };
    ed->Picks.addGoods = [&](int column, const QString &text) { added << QString::number(column) + text; };
    openLayout(1);
    TbnQoxInplRichEdit &cell = *ed->Tree().CellEditor;
    // The commands take their target from DocRow and Column, so setting these two is enough here;
    // the grid's selection is not used.
    cell.DocRow = 1;
    cell.Column = 0;
    ed->aSelectFromDictionaryExecute();
    EXPECT_TRUE(asked.isEmpty()) << "box 6 has no dictionary";
    cell.Column = 1;
    ed->aSelectFromDictionaryExecute();
    settle();
    // One entry in the list: the attempt on column 0 before it did not reach the callback, and
    // this one passed column 1.
    EXPECT_EQ(asked, QList<int>{1});
    EXPECT_TRUE(ed->Changed());
    cell.DocRow = 0;
    cell.Column = 2;
    ed->aAddToDictionaryExecute();
    EXPECT_EQ(added.size(), 1);
    // The recorder joins column number and text, so the leading 2 is the description column and
    // the text is the start of row 0's description.
    EXPECT_TRUE(added.value(0).startsWith(QStringLiteral("2товар0 "))) << added.value(0).toStdString();
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    // The pick was made on row 1, so the kinds of its neighbours stay, and adding to the
    // dictionary from row 0 changed no goods.
    EXPECT_EQ(goods(1, "d72"), (QStringList{QStringLiteral("ящиков"), QStringLiteral("мешки"), QStringLiteral("ящиков")}));
    // Row 1 held the count 5 before. The pick replaces the whole text of the joined column, "5
    // ящиков" becoming "мешки", and a text without a number splits into an empty count and the
    // kind.
    EXPECT_EQ(goods(1, "d71"), (QStringList{QString(), QString(), QString()})) << "the picked kind replaces the count too";
}

// Box 8's list puts the chosen goods name into the description between blanks: at the caret
// when the editor is on the cell, at the end when it is not; nothing else of the text is lost.
TEST_F(LayoutTest, AGoodsPickGoesIntoTheDescriptionAtTheCaret)
{
    const struct
    {
        const char *what;
        // False hides the cell editor and leaves just DocRow and Column to name the cell; the
        // caret value is then not used.
        bool editorOnCell;
        int caret;
        // The blanks round the name come on top of those already in the text. At caret 6, just
        // after the six characters of "товар0", the pieces are "товар0", " сахар " and " товар1",
        // which leaves two blanks after the name.
        QString expectedStart;
        QString expectedEnd;
    } cases[] = {
        {"the caret after the first word", true, 6, QStringLiteral("товар0 сахар  товар1 "), QStringLiteral("конец")},
        {"the caret at the start", true, 0, QStringLiteral(" сахар товар0 товар1"), QStringLiteral("конец")},
        {"no editor on the cell", false, 0, QStringLiteral("товар0 товар1"), QStringLiteral("конец сахар ")},
    };
    insertLong(1, 3);
    QStringList asked;
    // Takes a reference to the list declared above it, which is cleared at the start of each case,
    // so the check after the pick sees one case's calls.
    ed->Picks.goods = [&](int, const QString &current) {
        asked << current;
        return std::optional<QString>(QStringLiteral("сахар"));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        openLayout(1);
        TbnQoxInplRichEdit &cell = *ed->Tree().CellEditor;
        if (c.editorOnCell) {
            // SelectCell() takes the column first and then the row, and puts the one cell editor
            // on that cell. The caret can be set only after this, when the cell's text is in the
            // editor.
            ASSERT_TRUE(ed->Tree().Page(0)->Grid->SelectCell(2, 0));
            QTextCursor cursor = cell.textCursor();
            // textCursor() returns a copy, so the new position takes effect only once
            // setTextCursor() hands it back.
            cursor.setPosition(c.caret);
            cell.setTextCursor(cursor);
            settle();
        } else {
            // With the editor hidden there is no caret to go by, yet DocRow and Column still name
            // the description of row 0 as the target.
            cell.hide();
            cell.DocRow = 0;
            cell.Column = 2;
        }
        ed->aSelectFromDictionaryExecute();
        settle();
        // The first three letters of the cell are passed, not its whole text, and the single entry
        // shows that one pick opened the list once.
        EXPECT_EQ(asked, QStringList{QStringLiteral("тов")}) << "the list is searched by the text's start";
        if (c.editorOnCell) {
            // 7 is the length of " сахар ": a blank, five letters, a blank. From 6 the caret goes
            // to 13, from 0 to 7.
            EXPECT_EQ(cell.Caret(), c.caret + 7) << "the caret follows the name and its blanks";
        }
        ed->aOKExecute();
        ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
        const QStringList d8 = goods(1, "d8");
        ASSERT_EQ(d8.size(), 3);
        EXPECT_TRUE(d8[0].startsWith(c.expectedStart)) << d8[0].toStdString();
        EXPECT_TRUE(d8[0].endsWith(c.expectedEnd)) << d8[0].toStdString();
        // The first 7 is the line break of two characters with the five letters of "конец", the
        // second the name with its two blanks. An exact length catches a lost or doubled character
        // in the middle, which the checks of start and end would miss.
        EXPECT_EQ(d8[0].size(), words(20, QStringLiteral("товар")).size() + 7 + 7);
        EXPECT_EQ(d8[1], words(20, QStringLiteral("товар")) + QStringLiteral("\r\nконец")) << "other rows keep theirs";
        // The save above changed the stored description, so it is put back for the next case. The
        // goods rows of the certificate start with this same text, so one statement without a row
        // number does for them.
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE dcod SET d8 = ? WHERE idM = 1"))
            .bindWide(0, words(20, QStringLiteral("товар")) + QStringLiteral("\r\nконец"))
            .exec();
        ed->hide();
    }
}

// The cell's menu opened as a clerk opens it, with the right button inside the description:
// its pick and its paste go in at the caret.
TEST_F(LayoutTest, TheCellMenusPickAndPasteGoInAtTheCaret)
{
    const struct
    {
        const char *what;
        QString item;
        // A pick brings its own blanks, a paste goes in exactly as copied; the two lengths, 7 and
        // 4, also give the expected place of the caret.
        QString inserted;
    } cases[] = {
        {"a pick from the goods list", QStringLiteral("Выбрать из справочника"), QStringLiteral(" сахар ")},
        {"a paste", QStringLiteral("Вставить"), QStringLiteral("мука")},
    };
    // Right after the first word: "товар0" has six characters.
    constexpr int kCaret = 6;
    insertLong(1, 3);
    ed->Picks.goods = [](int, const QString &) { return std::optional<QString>(QStringLiteral("сахар")); };
    // The description as the store holds it, used for working out the expected text and for
    // putting the row back after a case.
    const QString stored = words(20, QStringLiteral("товар")) + QStringLiteral("\r\nконец");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openLayout(1);
        TbnQoxInplRichEdit &cell = *ed->Tree().CellEditor;
        ASSERT_TRUE(ed->Tree().Page(0)->Grid->SelectCell(2, 0));
        QTextCursor cursor = cell.textCursor();
        cursor.setPosition(kCaret);
        cell.setTextCursor(cursor);
        settle();
        // Filled for the pick too, so that a menu item that pasted where it should pick would show
        // up as "мука" in the stored text.
        QGuiApplication::clipboard()->setText(QStringLiteral("мука"));
        // The click lands 20 pixels to the right of the caret. If opening the menu moved the caret
        // to the mouse, the text would go in elsewhere and the caret check below would fail.
        const QPoint at = cell.cursorRect().center() + QPoint(20, 0);
        QTest::mousePress(cell.viewport(), Qt::RightButton, {}, at);
        // A simulated press does not bring a context menu event along as the window system does,
        // so the event is sent by hand between press and release. The release comes when the menu
        // is already open, and the menu has to stay open through it.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, cell.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(cell.viewport(), &menuEvent);
        QTest::mouseRelease(cell.viewport(), Qt::RightButton, {}, at);
        ASSERT_TRUE(ed->EditorMenu->isVisible());
        QAction *item = nullptr;
        // Looks among the visible actions only, since the one menu can hold items that are hidden
        // for this cell.
        for (QAction *a : ed->EditorMenu->actions())
            if (a->isVisible() && a->text() == c.item)
                item = a;
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        // A menu has no widget per item, so the click goes to the menu itself at the rectangle of
        // the action.
        QTest::mouseClick(ed->EditorMenu, Qt::LeftButton, {}, ed->EditorMenu->actionGeometry(item).center());
        settle();
        EXPECT_FALSE(ed->EditorMenu->isVisible());
        EXPECT_EQ(cell.Caret(), kCaret + c.inserted.size()) << "the caret follows what went in";
        ed->aOKExecute();
        ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
        // The caret stands in the first line, before the line break, so its position in the editor
        // is also the index in the stored text, although the break takes two characters in the
        // store.
        EXPECT_EQ(goods(1, "d8").value(0), stored.left(kCaret) + c.inserted + stored.mid(kCaret));
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE dcod SET d8 = ? WHERE idM = 1")).bindWide(0, stored).exec();
        ed->hide();
    }
}

// Typing at the end of the last goods row faster than the sheets are laid out again: each key
// arrives while the layouts the keys before it asked for are still under way, and the text flows
// onto new sheets meanwhile. What is stored is what was typed, in its order, and the caret stays
// after it.
TEST_F(LayoutTest, FastTypingIsStoredInTheOrderTyped)
{
    const struct
    {
        const char *what;
        int keysPerStep; // keys posted before one step of the event queue runs
    } cases[] = {{"a key for each step of the layout", 1}, {"three keys a step", 3}, {"every key at once", 100000}};
    QString typed;
    // Adds eight characters a turn, such as "k000 xy" and a line feed, so the loop ends after 60
    // turns with exactly 480. The running number makes every piece different, and a key that
    // arrives out of order or is lost shows up in the comparison.
    for (int i = 0; typed.size() < 480; ++i)
        typed += QStringLiteral("k%1 xy\n").arg(i, 3, 10, QLatin1Char('0'));
    insertLong(1, 14);
    const QString stored = words(20, QStringLiteral("товар")) + QStringLiteral("\r\nконец");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the description back before the page opens, because the case before has saved its
        // typed text into the last row.
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE dcod SET d8 = ? WHERE idM = 1")).bindWide(0, stored).exec();
        openLayout(1);
        TbnRtfTree &tree = ed->Tree();
        const int sheets = tree.PageCount();
        // The last row shown by the last sheet is the end of the document; the check of DocRow
        // below confirms that it is row 13 of the 14.
        TbnGridOfPage *grid = tree.Page(sheets - 1)->Grid;
        ASSERT_TRUE(grid->SelectCell(2, grid->RowCount() - 1));
        TbnQoxInplRichEdit &cell = *tree.CellEditor;
        ASSERT_EQ(cell.DocRow, 13);
        cell.moveCursor(QTextCursor::End);
        settle();
        for (int i = 0; i < typed.size(); ++i) {
            const QChar ch = typed[i];
            // The character goes into the cell from the event's text. The key code matters for
            // Return and Space, and Key_X stands in for the letters and digits.
            const int key = ch == QLatin1Char('\n') ? Qt::Key_Return : ch == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_X;
            const QString text = ch == QLatin1Char('\n') ? QStringLiteral("\r") : QString(ch);
            // Posted, not sent, so that the keys wait in the same queue as other posted events.
            // The queue takes ownership of an event, so it has to be allocated with new and is not
            // deleted here.
            QCoreApplication::postEvent(&cell, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
            QCoreApplication::postEvent(&cell, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
            // With 1 the queue is emptied after every character, with 3 after every third. 100000
            // is more than the 480 characters, so in that case this is not reached and settle()
            // finds all the keys waiting.
            if ((i + 1) % c.keysPerStep == 0)
                QCoreApplication::sendPostedEvents();
        }
        settle();
        // Without a new sheet the caret would not have had to follow the text from one grid to
        // another while typing went on, and the case would prove little.
        EXPECT_GT(tree.PageCount(), sheets) << "the typing flowed onto a new sheet";
        EXPECT_EQ(cell.Caret(), cell.TextLengthEx()) << "the caret stays after the typed text";
        ed->aOKExecute();
        ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
        // The editor's line feeds are stored as carriage return with line feed. QString(typed)
        // makes a copy, since replace() works in place and the next case needs the text unchanged.
        const QString expected = stored + QString(typed).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        EXPECT_EQ(goods(1, "d8").value(13).toStdString(), expected.toStdString());
        ed->hide();
    }
}

// The last goods row runs on over sheets after many short rows. Clicked on the last sheet, the
// editor shows that sheet's part from its first line, down to the text's end, within the sheet;
// each sheet before it draws its part in whole lines above its footer.
TEST_F(LayoutTest, EachSheetShowsItsOwnPartOfARowInWholeLines)
{
    constexpr int kRows = 40;
    Cert c;
    c.id = 1;
    // No goods come with the certificate, so the rows inserted below are its whole list and their
    // number is exactly kRows.
    c.goods = false;
    insert(c);
    const QString longText = words(400, QStringLiteral("слово"));
    for (int r = 0; r < kRows; ++r) {
        Platform::Sql::Statement g(db(), QStringLiteral(
            "INSERT INTO dcod (idM, d6, d71, d72, d8, d9, d101, d102, d11) VALUES (1, ?, '', '', ?, '', '', '', '')"));
        // Rows 0 to 38 get a short text that fits on a line; row 39, the last, gets the 400 words
        // that run over the sheets.
        g.bindWide(0, QString::number(r + 1)).bindWide(1, r + 1 < kRows ? QStringLiteral("товар %1").arg(r) : longText).exec();
    }
    openLayout(1);
    TbnRtfTree &tree = ed->Tree();
    ASSERT_GE(tree.PageCount(), 3);

    // Box 11, the last column, ends on the frame's right line within the sheet; its heading's
    // text is whole, above the goods and between the column's lines.
    for (int s = 0; s < tree.PageCount(); ++s) {
        SCOPED_TRACE(s);
        const TbnPageDocument *page = tree.Page(s);
        const QRect column = page->Grid->CellRect(5, 0);
        EXPECT_LT(column.right() + 1, page->Grid->width()) << "the column's right line is on the sheet";
        // The first sheet carries the full header and the later ones the short continuation
        // header. qobject_cast gives null for the other type, so the two pointers tell which one
        // the sheet has.
        const auto *first = qobject_cast<TfMainHeader *>(page->Header);
        const auto *next = qobject_cast<TfContinueHeader *>(page->Header);
        ASSERT_TRUE(s == 0 ? first != nullptr : next != nullptr);
        const QRect heading = first ? first->GoodsCaptionTextRect(11) : next->GoodsCaptionTextRect(11);
        ASSERT_FALSE(heading.isEmpty());
        // One pixel of play on either side, for the lines drawn at the column's edges.
        EXPECT_GE(heading.left(), column.left() - 1);
        EXPECT_LE(heading.right(), column.right() + 1);
        EXPECT_LE(heading.bottom(), page->Header->height() - 1) << "the heading's last line is whole";
    }

    for (int s = 0; s + 1 < tree.PageCount(); ++s) {
        SCOPED_TRACE(s);
        const TbnGridOfPage *grid = tree.Page(s)->Grid;
        // If the long row is on this sheet and goes on to the next, it is the sheet's last one.
        // Sheets that hold only short rows are passed over by the check of DocRow below, and the
        // last sheet is left to the click test after the loop.
        const int row = grid->RowCount() - 1;
        const TCellParam p = grid->GetCellsParam(2, row);
        if (p.DocRow != kRows - 1)
            continue;
        // The sheet holds the characters from FirstChar up to, but not including, NextChar. Equal
        // values would mean an empty part, and comparing two empty texts would prove nothing.
        ASSERT_GT(p.NextChar, p.FirstChar) << "the row goes on on the next sheet";
        QStringList shown;
        for (const TShownLine &line : grid->ShownLines(2, row)) {
            shown << line.Text;
            EXPECT_LE(line.Rect.bottom(), grid->height()) << "above the footer: " << line.Text.toStdString();
        }
        // Where a line wraps, the blank between two words may belong to neither drawn line.
        // Joining with a blank and simplifying both sides leaves the words in order as what is
        // compared.
        EXPECT_EQ(shown.join(QLatin1Char(' ')).simplified().toStdString(),
                  longText.mid(p.FirstChar, p.NextChar - p.FirstChar).simplified().toStdString())
            << "the sheet draws every line its page prints";
    }

    TbnGridOfPage *last = tree.Page(tree.PageCount() - 1)->Grid;
    // On the last sheet the rest of the long row is the top row, so it is row 0 of that grid
    // although it is row 39 of the document.
    const TCellParam part = last->GetCellsParam(2, 0);
    ASSERT_EQ(part.DocRow, kRows - 1);
    ASSERT_GT(part.FirstChar, 0) << "the row goes on from the sheet before";
    QTest::mouseClick(last, Qt::LeftButton, {}, last->CellRect(2, 0).center());
    settle();
    TbnQoxInplRichEdit &cell = *tree.CellEditor;
    // There is one cell editor for the whole document; the click moves it into the grid that was
    // clicked, and the sizes below are measured against that grid.
    ASSERT_EQ(cell.parentWidget(), last);
    // A cursor made from the document is independent of the editor's own, so measuring with it
    // neither moves the caret nor scrolls the text.
    QTextCursor from(cell.document());
    from.setPosition(part.FirstChar);
    // The rectangle is relative to the viewport. A top near 0 means the editor, which holds the
    // whole text of the row, is scrolled so that the earlier sheets' part lies above its upper
    // edge.
    EXPECT_LE(std::abs(cell.cursorRect(from).top()), 1) << "the part's first line is the first one shown";
    QTextCursor end(cell.document());
    end.movePosition(QTextCursor::End);
    EXPECT_LE(cell.cursorRect(end).bottom(), cell.viewport()->height()) << "down to the text's end";
    EXPECT_LE(cell.geometry().bottom(), last->height() - 1) << "above the footer";
    render(*ed, "last-sheet-part.png");
}

// Offers the clipboard a formatted text in three ways of pasting, and types once for comparison.
// The formats of the whole cell are then checked, so neither the new text nor the old may differ
// from the column's font.
TEST_F(LayoutTest, TextPastedIntoACellTakesTheCellsFont)
{
    const struct
    {
        const char *what;
        bool cellFocused;
        bool viaCtrlV;
        // Has a default, so the three pasting cases leave it out and only the typing case sets it.
        bool typed = false;
    } cases[] = {{"the menu's paste", true, false},
                 {"Ctrl+V", true, true},
                 {"the cell not focused", false, false},
                 {"typed, not pasted", true, false, true}};
    insertLong(1, 3);
    // Gives box 9, which is column 3, a size of its own, so that taking over the 20 points of the
    // pasted text or another column's size would be noticed.
    Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET fSize9 = 9")).exec();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openLayout(1);
        ASSERT_EQ(ed->Tree().GlobalGridInfo.FontSize(3), 9);
        TbnQoxInplRichEdit &cell = *ed->Tree().CellEditor;
        ASSERT_TRUE(ed->Tree().Page(0)->Grid->SelectCell(3, 0));
        ed->EditorMenu->adjustSize();
        render(*ed->EditorMenu, "cell-menu.png");
        // Takes the focus out of the cell while the cell editor still stands on it, so that
        // pasting by mistake into the last edited cell can be seen.
        if (!c.cellFocused)
            FirstHeader(ed->Tree())->MemoTransport->setFocus();
        auto *mime = new QMimeData;
        // The same words are offered as bold and italic HTML and as plain text; a text edit that
        // accepts rich text would take the HTML and its formats. The clipboard takes ownership of
        // the object.
        mime->setHtml(QStringLiteral("<b style=\"font-size:20pt\">Жирный</b> <i>текст</i>"));
        mime->setText(QStringLiteral("Жирный текст"));
        QGuiApplication::clipboard()->setMimeData(mime);
        // Earlier cases have saved their text into this cell, so the growth is measured from what
        // is found now, not from a fixed length.
        const QString before = cell.toPlainText();
        const QString added = c.typed ? QStringLiteral("typed there.") : QStringLiteral("Жирный текст");
        if (c.typed)
            QTest::keyClicks(&cell, "typed there.");
        else
            (c.viaCtrlV ? ed->aPaste2 : ed->aPaste)->trigger();
        // A paste inserts the plain words, 12 characters, even though the clipboard also held
        // HTML. With the focus elsewhere the cell must not grow at all.
        EXPECT_EQ(cell.toPlainText().size() - before.size(), c.cellFocused ? added.size() : 0) << cell.toPlainText().toStdString();
        EXPECT_EQ(ed->Changed(), c.cellFocused);
        // Walks the fragments of each block, a fragment being a run of characters with one format,
        // so a single word with a strange font is found.
        for (QTextBlock b = cell.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                EXPECT_EQ(f.font().family(), CellFont(9).family());
                EXPECT_EQ(f.font().pointSize(), 9);
                EXPECT_FALSE(f.font().bold());
                EXPECT_FALSE(f.font().italic());
            }
        // Where the cell did not have the focus nothing was changed, so there is nothing to save
        // or read back.
        if (c.cellFocused) {
            ed->aOKExecute();
            ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
            EXPECT_TRUE(goods(1, "d9").value(0).contains(added));
        }
        ed->hide();
    }
}

// Goes through canLeave() with the fake dialogs answering. Both answers let the user leave; what
// differs is whether the edit reaches the store.
TEST_F(LayoutTest, LeavingWithUnsavedEditsAsks)
{
    const struct
    {
        const char *what;
        MsgButton answer;
        bool saved;
    } cases[] = {{"Yes saves", MsgButton::Yes, true}, {"No discards", MsgButton::No, false}};
    insertLong(1, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openLayout(1);
        EXPECT_TRUE(ed->canLeave()) << "nothing changed: nothing asked";
        FirstHeader(ed->Tree())->MemoTransport->setPlainText(QString::fromLatin1(c.what));
        // The list of messages grows over the cases, so the check is that exactly one was added,
        // not how many there are.
        const int asked = int(dialogs.messages().size());
        dialogs.answerNext(c.answer);
        EXPECT_TRUE(ed->canLeave());
        EXPECT_EQ(int(dialogs.messages().size()), asked + 1);
        EXPECT_FALSE(ed->Changed());
        // The text typed is the name of the case, so the value saved by the first case cannot be
        // taken for a save in the second.
        EXPECT_EQ(wide(1, "d3") == QString::fromLatin1(c.what), c.saved);
        ed->hide();
    }
}

// The question on the screen, answered with the keyboard and the mouse: Enter takes its default,
// which saves, and so does Escape; only "Нет" lets the edits go. At a session end the default answers unasked.
TEST_F(LayoutTest, LeavingWithUnsavedEditsSavesUnlessTheAnswerIsNo)
{
    const struct
    {
        const char *what;
        // Qt::Key_unknown means that no key is pressed; the button in the next field is then
        // clicked, if there is one.
        Qt::Key key;
        QMessageBox::StandardButton clicked;
        bool sessionEnds;
        bool saved;
    } cases[] = {
        {"Enter", Qt::Key_Return, QMessageBox::NoButton, false, true},
        {"Escape", Qt::Key_Escape, QMessageBox::NoButton, false, true},
        {"Yes clicked", Qt::Key_unknown, QMessageBox::Yes, false, true},
        {"No clicked", Qt::Key_unknown, QMessageBox::No, false, false},
        {"the session ends", Qt::Key_unknown, QMessageBox::NoButton, true, true},
    };
    insertLong(1, 3);
    // A real message box has to open here, so batch mode and the fixture's responder are switched
    // off for the loop and put back after it.
    const bool batch = Platform::batchMode();
    Platform::setBatchMode(false);
    Platform::setDialogResponder(nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openLayout(1);
        FirstHeader(ed->Tree())->MemoTransport->setPlainText(QString::fromLatin1(c.what));
        QString asked;
        // Starts as true, so that a question that did not appear fails the check below just as a
        // wrong default does.
        bool defaultIsNo = true;
        // Queued before canLeave() because the message box blocks in its own event loop; the timer
        // fires inside that loop and answers the box from there.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // At a session end no box opens, and the timer may fire only after this case is over.
            // Returning here keeps it from touching the case's variables, which are captured by
            // reference and may be gone by then.
            if (!box)
                return;
            asked = box->text();
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            if (c.key != Qt::Key_unknown)
                QTest::keyClick(box, c.key);
            else if (QAbstractButton *b = box->button(c.clicked))
                b->click();
        });
        // Set just round the call and cleared at once, because it is a state of the whole program
        // and the save check and the next case are to run without it.
        Platform::setSessionEnding(c.sessionEnds);
        EXPECT_TRUE(ed->canLeave());
        Platform::setSessionEnding(false);
        if (!c.sessionEnds) {
            EXPECT_EQ(asked, QStringLiteral("Сохранить изменения?"));
            EXPECT_FALSE(defaultIsNo) << "no default answer throws the edits away";
        }
        // Whether the edits were saved or dropped, nothing is left open; the comparison with the
        // store below tells which of the two happened.
        EXPECT_FALSE(ed->Changed());
        EXPECT_EQ(wide(1, "d3") == QString::fromLatin1(c.what), c.saved);
        ed->hide();
    }
    Platform::setDialogResponder(&dialogs);
    Platform::setBatchMode(batch);
}

// A clerk who works by keyboard: from box 1, Tab (or Ctrl+Tab, which leaves a text box elsewhere)
// goes through the first sheet's boxes, every goods cell row by row, the footer's boxes and the
// page's commands, and round to box 1; Shift+Tab goes the same way back. Nothing is typed on
// the way: box 1 gets no blanks, no cell a tab.
TEST_F(LayoutTest, TabWalksTheBoxesCellsAndCommandsAndTypesNothing)
{
    const struct
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool forward;
    } cases[] = {{"Tab", Qt::Key_Tab, Qt::NoModifier, true},
                 {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, true},
                 {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, false}};
    // The stops of one round in forward order, 41 in all: 7 boxes, 18 goods cells for 3 rows of 6
    // columns, 5 footer boxes and 11 commands. A box or command added to the page has to be added
    // here at its place.
    QStringList order = {QStringLiteral("1. Грузоотправитель/экспортёр"), QStringLiteral("2. Грузополучатель/импортёр"),
                         QStringLiteral("3. Средства транспорта и маршрут"), QStringLiteral("Номер сертификата"),
                         QStringLiteral("Номер бланка"), QStringLiteral("4. Для представления в"),
                         QStringLiteral("5. Для служебных отметок")};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            order << QStringLiteral("ячейка %1.%2").arg(r).arg(c);
    order << QStringLiteral("Фамилия, если требуется") << QStringLiteral("Дата удостоверения")
          << QStringLiteral("13. Произведено в") << QStringLiteral("Фамилия заявителя") << QStringLiteral("Дата заявления")
          << QStringLiteral("Сохранить") << QStringLiteral("Отмена") << QStringLiteral("QEL") << QStringLiteral("MS Word")
          << QStringLiteral("Добавить") << QStringLiteral("Вставить") << QStringLiteral("Удалить") << QStringLiteral("Выше")
          << QStringLiteral("Ниже") << QStringLiteral("Шрифт") << QStringLiteral("Поле 14");
    insertLong(1, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openLayout(1);
        // Qt gives the keyboard focus to a widget only in the active window, and without this
        // QApplication::focusWidget() could be null.
        QApplication::setActiveWindow(ed.get());
        TfMainHeader *header = FirstHeader(ed->Tree());
        ASSERT_NE(header, nullptr);
        const QString party = header->MemoExporter->toPlainText();
        // Copied before the walk, so that the comparison after it finds a tab or blank that went
        // into a cell of the middle row.
        const QList<QByteArray> goods = ed->Tree().GlobalGridInfo.Row(1).Fields;
        header->MemoExporter->setFocus();
        // One widget serves all goods cells, so its identity does not tell them apart; it is named
        // by row and column instead, in the form used in the expected list. Other stops give their
        // accessible names.
        const auto focused = [&] {
            const QWidget *w = QApplication::focusWidget();
            const TbnQoxInplRichEdit *cell = ed->Tree().CellEditor;
            if (w == cell)
                return QStringLiteral("ячейка %1.%2").arg(cell->DocRow).arg(cell->Column);
            return w ? w->accessibleName() : QString();
        };
        QStringList walked = {focused()};
        for (int i = 0; i < order.size(); ++i) {
            // The focused widget is asked for again at each step, since the key before has moved
            // the focus. As many presses as there are stops lead back to the start.
            QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
            settle();
            walked << focused();
        }
        QStringList expected = order;
        // Box 1 stays at the front and the rest is turned round: A, B, C becomes A, C, B. With A
        // added at the end, that is the way back from box 1 to box 1.
        if (!c.forward)
            std::reverse(expected.begin() + 1, expected.end());
        expected << expected.first();
        EXPECT_EQ(walked.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
        EXPECT_EQ(header->MemoExporter->toPlainText(), party) << "no blanks before the party";
        EXPECT_EQ(ed->Tree().GlobalGridInfo.Row(1).Fields, goods);
        EXPECT_FALSE(ed->Changed());
        ed->hide();
    }
}

// Opened from the register, as a new certificate and as one to edit, the page is typed from box 1
// of its first sheet, as the form editor is: a blank typed at once goes into the box, never to
// "Сохранить". On the Tab round from there every stop, box, goods cell and command, is named by
// its caption for a screen reader; a goods cell by its column's.
TEST_F(LayoutTest, TheFirstFocusIsBoxOneAndEveryTabStopIsNamedByItsCaption)
{
    // The captions in column order; the names collected on the walk are compared with them, so one
    // missing or out of place fails as well.
    const QStringList cells = {QStringLiteral("6. №"), QStringLiteral("7. Количество мест и вид упаковки"),
                               QStringLiteral("8. Описание товара"), QStringLiteral("9. Критерии происхождения"),
                               QStringLiteral("10. Вес брутто/нетто (кг)"), QStringLiteral("11. Номер и дата счета-фактуры")};
    insertLong(1, 2);
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "a new certificate" : "a certificate to edit");
        if (fresh) {
            // A new certificate is loaded into the store's buffer before the page is shown, since
            // there is no stored row to open it from.
            run.EditMode = emNew;
            ASSERT_TRUE(certs.NewCertificate().done);
            ed->show();
        } else {
            openLayout(1);
        }
        QApplication::setActiveWindow(ed.get());
        settle();
        TfMainHeader *header = FirstHeader(ed->Tree());
        ASSERT_NE(header, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), header->MemoExporter)
            << TestSupportName(QApplication::focusWidget());
        // Counts how often the save command fires, which would happen if the focus were on its
        // button, where a blank is a press.
        int saves = 0;
        const QMetaObject::Connection counted = QObject::connect(ed->aOk, &QAction::triggered, [&saves] { ++saves; });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        QObject::disconnect(counted);
        EXPECT_EQ(saves, 0) << "a blank saves nothing";

        QStringList unnamed;
        QStringList cellNames;
        // Once round, from box 1 back to it.
        for (int i = 0; i < 80 && (i == 0 || QApplication::focusWidget() != header->MemoExporter); ++i) {
            // The limit of 80 steps ends the loop if Tab is caught somewhere and does not return.
            // The test for i == 0 lets it start, because the focus is on box 1, its end mark, at
            // that moment.
            QWidget *w = QApplication::focusWidget();
            // The interface is what a screen reader asks, so this checks the name really given
            // out. It can be null for a widget without one, which counts as unnamed.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            const QString name = a ? a->text(QAccessible::Name) : QString();
            if (name.trimmed().isEmpty())
                unnamed << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
            // The columns' names are gathered from the first goods row only; the second row would
            // bring the same six again.
            if (w == ed->Tree().CellEditor && ed->Tree().CellEditor->DocRow == 0)
                cellNames << name;
            QTest::keyClick(w, Qt::Key_Tab);
            settle();
        }
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(cellNames, cells);
        ed->aCancelExecute();
        ed->hide();
    }
}

// The page's commands pressed with Enter once Tab has reached them, as Space presses them.
TEST_F(LayoutTest, EnterPressesTheCommandTabReached)
{
    const struct
    {
        const char *what;
        QString command;
        Qt::Key key;
    } cases[] = {{"Enter on \"Добавить\"", QStringLiteral("Добавить"), Qt::Key_Return},
                 {"the keypad's Enter on \"Добавить\"", QStringLiteral("Добавить"), Qt::Key_Enter},
                 {"Space on \"Добавить\"", QStringLiteral("Добавить"), Qt::Key_Space},
                 {"Enter on \"Сохранить\"", QStringLiteral("Сохранить"), Qt::Key_Return}};
    insertLong(1, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openLayout(1);
        QApplication::setActiveWindow(ed.get());
        FirstHeader(ed->Tree())->MemoTransport->setFocus();
        // The typed word gives the save case a known value to look for in d3, and makes the page
        // changed so that a save has something to do.
        QTest::keyClicks(QApplication::focusWidget(), "Auto");
        ASSERT_TRUE(ed->Changed());
        // Stops on the wanted command or after 60 presses, which is more than one full round for
        // three goods rows; the check after it tells a missing command from one that was reached.
        for (int i = 0; i < 60 && QApplication::focusWidget()->accessibleName() != c.command; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget()->accessibleName(), c.command);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        settle();
        if (c.command == QStringLiteral("Добавить")) {
            // One press adds one row to the three. The cancel afterwards leaves the stored goods
            // alone, so the next case starts from three again.
            EXPECT_EQ(ed->Tree().GlobalGridInfo.Count(), 4);
            ed->aCancelExecute();
        } else {
            EXPECT_FALSE(ed->Changed()) << lastMessage().toStdString();
            EXPECT_EQ(wide(1, "d3"), QStringLiteral("Auto"));
        }
        ed->hide();
    }
}

// The first sheet's boxes' menus opened as a clerk opens them from the keyboard (the menu key,
// which the window turns into a context menu of the box with the focus), an item chosen with
// the arrows and Enter: each item does what it says, into its own box.
TEST_F(LayoutTest, TheSheetBoxesMenusWorkFromTheKeyboard)
{
    const struct
    {
        const char *what;
        // The object name by which the box is looked up on the first sheet.
        const char *box;
        // The visible items in the order shown, so an item too many or in another place fails as
        // well.
        QStringList items;
        QString item;
        QString expected;  // the box's text afterwards
    } cases[] = {
        {"box 1 from the counterparties", "MemoExporter",
         {QStringLiteral("Вставить"), QStringLiteral("Выбрать из словаря"), QStringLiteral("Добавить в словарь")},
         QStringLiteral("Выбрать из словаря"), QStringLiteral("Фирма\nАдрес")},
        {"box 2 into the counterparties", "MemoImporter",
         {QStringLiteral("Вставить"), QStringLiteral("Выбрать из словаря"), QStringLiteral("Добавить в словарь")},
         QStringLiteral("Добавить в словарь"), QStringLiteral("ОАО «Минск»")},
        {"box 3 pasted into", "MemoTransport", {QStringLiteral("Вставить"), QStringLiteral("Выбрать из словаря")},
         QStringLiteral("Вставить"), QStringLiteral("мука")},
        {"box 5 from the phrases", "MemoOfficialUse", {QStringLiteral("Вставить"), QStringLiteral("Выбрать из словаря")},
         QStringLiteral("Выбрать из словаря"), QStringLiteral(" отметка ")},
        {"box 4's country", "EditShowCountru", {QStringLiteral("Выбрать из словаря")}, QStringLiteral("Выбрать из словаря"),
         QStringLiteral("Казахстан")},
        {"box 12's name pasted into", "EditPeople", {QStringLiteral("Вставить")}, QStringLiteral("Вставить"),
         QStringLiteral("мука")},
        {"box 12's date from the calendar", "EditDate12", {QStringLiteral("Календарь")}, QStringLiteral("Календарь"),
         QStringLiteral("05.03.2024")},
        {"box 13's country", "EditCountry13", {QStringLiteral("Выбрать из справочника")},
         QStringLiteral("Выбрать из справочника"), QStringLiteral("Казахстан")},
        {"box 13's date from the calendar", "EditDate13", {QStringLiteral("Календарь")}, QStringLiteral("Календарь"),
         QStringLiteral("05.03.2024")},
    };
    insertLong(1, 1);
    QStringList added;
    ed->Picks.party = [](int) { return std::optional(std::pair{QStringLiteral("Фирма"), QStringLiteral("Адрес")}); };
    ed->Picks.country = [](const QString &) { return std::optional(std::pair{QStringLiteral("Казахстан"), QStringLiteral("KZ")}); };
    // Answers for part 2 only, so box 5 gets its phrase just when it asks for that part; another
    // number would leave the box without it.
    ed->Picks.phrase = [](int part, const QString &) { return part == 2 ? std::optional(QStringLiteral("отметка")) : std::nullopt; };
    ed->Picks.addParty = [&](int part, const QString &text) { added << QString::number(part) + text; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the boxes that the menus write into, so the expected text is what the item put
        // there. Box 2 keeps a party, as its case adds the box's text to the list.
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET Recipient = '', Importer = ?, d3 = '', d4 = '', People = ''"))
            .bindWide(0, QStringLiteral("ОАО «Минск»")).exec();
        openLayout(1);
        QApplication::setActiveWindow(ed.get());
        QWidget *box = ed->Tree().Page(0)->findChild<QWidget *>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("мука"));
        // The calendar opens from within the menu item, so the handler that picks the day and
        // accepts it has to be in place before the menu is opened.
        if (c.item == QStringLiteral("Календарь"))
            dialogs.onModal([](QDialog &calendar) {
                calendar.findChild<QCalendarWidget *>()->setSelectedDate(QDate(2024, 3, 5));
                return QDialog::Accepted;
            });
        QStringList shown;
        // Queued before the menu opens, because the menu may hold up the code below until it is
        // closed. If no menu is open when it fires, the list of items stays empty and the
        // comparison fails.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (const QAction *a : menu->actions())
                if (a->isVisible() && !a->isSeparator())
                    shown << a->text();
            // Moves down until the wanted item is the active one. At the start no item is active,
            // which is why a null action is tested first; ten steps bound the search in case the
            // item is not there.
            for (int i = 0; i < 10 && (!menu->activeAction() || menu->activeAction()->text() != c.item); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = box->rect().center();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, box->mapToGlobal(at));
        QCoreApplication::sendEvent(ed->windowHandle(), &menuKey);
        settle();
        EXPECT_EQ(shown, c.items);
        const auto *memo = qobject_cast<QPlainTextEdit *>(box);
        // The boxes are of two kinds, plain text edits with several lines and line edits with one;
        // the cast that fails gives null and picks the other.
        EXPECT_EQ(memo ? memo->toPlainText() : qobject_cast<QLineEdit *>(box)->text(), c.expected);
        EXPECT_EQ(ed->window()->focusWidget(), box) << "the focus back in the box";
        ed->aCancelExecute();
        ed->hide();
    }
    // Checked after the loop: of all the cases only box 2's added to the list, once, with its part
    // number in front of the text.
    EXPECT_EQ(added, QStringList{QStringLiteral("2ОАО «Минск»")});
}

// Answers No first and Yes second on the same open page. After No the edit is still there and the
// list is not shown, so the second cancel starts from the same state and ends with the list shown
// once.
TEST_F(LayoutTest, CancelKeepsTheEditsUnlessTheUserLetsThemGo)
{
    insertLong(1, 3);
    openLayout(1);
    FirstHeader(ed->Tree())->MemoTransport->setPlainText(QStringLiteral("Авиа"));
    for (const MsgButton answer : {MsgButton::No, MsgButton::Yes}) {
        dialogs.answerNext(answer);
        ed->aCancel->trigger();
        EXPECT_EQ(ed->Changed(), answer == MsgButton::No);
        EXPECT_EQ(listShown, answer == MsgButton::No ? 0 : 1);
    }
    // Neither answer may write anything: letting the edits go is not a save.
    EXPECT_EQ(wide(1, "d3"), QString());
}

// Runs the box 14 dialog from the page's command in a new certificate, saves, and then opens and
// saves the result in the form editor to see that both read and store the box alike.
TEST_F(LayoutTest, BoxFourteenOfANewCertificateIsFilledInItsDialog)
{
    const QDate actDate = kToday.addDays(-3);
    const struct
    {
        const char *what;
        bool open, noAct, confirm;
        // The act's number goes in with a control character and 60 sevens. Stored are "А-17/" and
        // 44 sevens, 49 characters; with the dropped control character that makes 50, so the cut
        // to length counts it too.
        QString typed;
        bool saved;
        QString number;   // as stored
        // The day number of the chosen date, or 0 where no date is stored, which is how an empty
        // column reads as a number.
        qint64 day;
    } cases[] = {
        {"box 14 left as a new certificate has it", false, false, false, {}, false, {}, 0},
        {"the dialog cancelled", true, false, false, QStringLiteral("А-1"), false, {}, 0},
        {"an act with its number and date", true, false, true, QStringLiteral("А-17\x01/") + QString(60, QLatin1Char('7')),
         true, QStringLiteral("А-17/") + QString(44, QLatin1Char('7')), Platform::Sql::dayNumber(actDate)},
        {"no act", true, true, true, {}, true, {}, 0},
    };
    // Counted up so that each case opens its new certificate with a blank number of its own.
    int blank = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openNew(++blank);
        if (c.open) {
            // Handlers are used up in the order given. This one is for the box 14 dialog, the one
            // after it for the calendar that Edit_actDateClick() opens from inside; both therefore
            // have to be set before the command is triggered.
            dialogs.onModal([&](QDialog &dialog) {
                EXPECT_EQ(dialog.objectName(), QStringLiteral("fAct14"));
                EXPECT_EQ(dialog.parentWidget(), ed.get());
                auto &act = dynamic_cast<TfAct14 &>(dialog);
                // The box works the other way round from its name: a tick means there is no act,
                // and the stored actPresent14 is then 1.
                EXPECT_FALSE(act.CheckBox_actPresent->isChecked()) << "a new certificate has an act";
                act.Memo_actNumber->setText(c.typed);
                act.Edit_actDateClick();
                if (c.confirm && !c.noAct)
                    render(act, "act14-dialog.png");
                // Ticked last, after a date has been picked. In the case without an act the stored
                // date is nevertheless empty, so the tick outweighs what was filled in before it.
                act.CheckBox_actPresent->setChecked(c.noAct);
                return c.confirm ? QDialog::Accepted : QDialog::Rejected;
            });
            dialogs.onModal([&](QDialog &calendar) {
                calendar.findChild<QCalendarWidget *>()->setSelectedDate(actDate);
                return QDialog::Accepted;
            });
            const bool changed = ed->Changed();
            ed->aAct14->trigger();
            // The list grows over the cases, so its last two entries are compared: the dialog and
            // then the calendar opened from it.
            EXPECT_EQ(dialogs.modalsShown().mid(dialogs.modalsShown().size() - 2),
                      (QList<QString>{QStringLiteral("fAct14"), QStringLiteral("ShowDlgSelectDate")}));
            // A confirmed dialog marks the certificate as changed, a cancelled one leaves the mark
            // as it was before.
            EXPECT_EQ(ed->Changed(), changed || c.confirm);
        }
        ed->aOKExecute();
        // Without an act or a tick the save is refused and the edits stay open. That is the
        // expected result for the two cases in which box 14 was not filled in.
        EXPECT_EQ(!ed->Changed(), c.saved) << lastMessage().toStdString();
        if (!c.saved) {
            EXPECT_TRUE(lastMessage().contains(QStringLiteral("Поле 14"))) << lastMessage().toStdString();
            ed->aCancelExecute();
            ed->hide();
            continue;
        }
        const qint64 id = run.EditId;
        EXPECT_EQ(column(id, "actPresent14").toInt(), c.noAct ? 1 : 0);
        // Without an act the number is stored as NULL, not as an empty text; reading it as text
        // alone would not show the difference.
        EXPECT_EQ(column(id, "actNumber14").isNull(), c.noAct);
        EXPECT_EQ(wide(id, "actNumber14"), c.number);
        EXPECT_EQ(column(id, "actDate14").toLongLong(), c.day);
        ed->hide();

        // The form editor shows the same box 14 and, saving it unchanged, stores it alike.
        const QVariantList stored = {column(id, "actPresent14"), column(id, "actNumber14"), column(id, "actDate14")};
        // The page has just saved a new certificate; the mode, the buffer and the id are now set
        // up for opening that same one in the form editor.
        run.EditMode = emEdit;
        ASSERT_TRUE(certs.SetEditFields(id).done);
        run.EditId = int(id);
        form->FormShow();
        EXPECT_EQ(form->CheckBox_actPresent->isChecked(), c.noAct);
        EXPECT_EQ(MemoText(form->Memo_actNumber), c.number);
        form->aOKExecute();
        ASSERT_FALSE(form->Modified) << lastMessage().toStdString();
        EXPECT_EQ((QVariantList{column(id, "actPresent14"), column(id, "actNumber14"), column(id, "actDate14")}), stored);
    }
}

// Qt's toolbar hides the buttons that do not fit and offers them behind an arrow, so a button that
// is not visible is one that did not fit in the width checked first.
TEST_F(LayoutTest, EveryToolbarButtonIsShownOnA1024PixelScreen)
{
    insertLong(1, 1);
    openLayout(1);
    ASSERT_EQ(ed->width(), 1024);
    for (QAction *a : ed->ToolBar->actions()) {
        // A separator has no command and no name to check.
        if (a->isSeparator())
            continue;
        SCOPED_TRACE(a->iconText().toStdString());
        const QWidget *button = ed->ToolBar->widgetForAction(a);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible()) << "not moved into the toolbar's overflow";
        EXPECT_EQ(button->accessibleName(), a->iconText());
    }
}

TEST_F(LayoutTest, ATemplateWithoutItsObjectsIsRefused)
{
    insertLong(1, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QZ7.fr3"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Well-formed XML with a page in it but none of the objects on that page, so it is the missing
    // objects that have to be noticed, not an unreadable file.
    f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>");
    // Closed before the page opens, so that the text is written out by the time the template is
    // read.
    f.close();
    ed->TemplatePath = [path] { return path; };
    openLayout(1);
    // The first 20 characters of the caption are compared; what the message says after them is
    // left open.
    EXPECT_TRUE(lastMessage().startsWith(GetCaption(msgEditorFormFailed).left(20))) << lastMessage().toStdString();
    EXPECT_EQ(ed->Tree().PageCount(), 0);
}

} // namespace

// Walking through a cell below the window's edge, or typing into it, keeps the caret in sight.
TEST_F(LayoutTest, TheCaretOfAGoodsCellStaysInSight)
{
    insertLong(1, 30);
    openLayout(1);
    TbnRtfTree &tree = ed->Tree();
    ASSERT_GE(tree.PageCount(), 2);
    TbnQoxInplRichEdit &cell = *tree.CellEditor;
    // The caret's rectangle belongs to the cell's viewport, so its centre is carried over to the
    // viewport of the sheets' scroll area, where it can be tested against the part that is
    // visible.
    const auto caretInSight = [&] {
        const QPoint at = cell.viewport()->mapTo(tree.viewport(), cell.cursorRect().center());
        return tree.viewport()->rect().contains(at);
    };
    // Starts from the top, so the cell on the second sheet chosen next lies below the visible part
    // and the view has to move to show its caret.
    tree.verticalScrollBar()->setValue(0);
    ASSERT_TRUE(tree.Page(1)->Grid->SelectCell(2, 1));
    settle();
    cell.moveCursor(QTextCursor::End);
    settle();
    EXPECT_TRUE(caretInSight()) << tree.verticalScrollBar()->value();
    cell.moveCursor(QTextCursor::Start);
    // Scrolls the caret out of sight on purpose after it has been moved. One press of Down then
    // has to bring it back, which shows that an ordinary key does so and not just the selection of
    // a cell.
    tree.verticalScrollBar()->setValue(0);
    QTest::keyClick(&cell, Qt::Key_Down);
    settle();
    EXPECT_TRUE(caretInSight()) << tree.verticalScrollBar()->value();
}
