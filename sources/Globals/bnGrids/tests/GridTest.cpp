// The data grid driven over a real dataset: columns from the fields, memo and rich-text cells
// rendered, each kind of editor, the keys, multi-selection, deleting and inserting, tooltips.
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/bnGrids/bnGridDataLink.h"
#include "Globals/bnGrids/bnGridEditors.h"
#include "Globals/bnGrids/bnRichText.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Types the text key by key as a keyboard with its letters does (QTest's typing knows only ASCII).
void typeText(QWidget *widget, const QString &text)
{
    // One press and release goes out per character. The key code is left unknown and the letter
    // travels only as the event's text, so a widget that reads the text sees "ж" or "ñ" just as it
    // would see a Latin letter.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The fixture declares its fields in this order, so with the built columns id is column 0, name 1,
// memo 2 and kind 3. Many tests below use those bare numbers.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kMemo = QStringLiteral("memo");
const QString kKind = QStringLiteral("kind");

// Six known records in an open dataset, shown by a grid that has the focus inside an active
// window. gtest builds a fresh fixture for each test, so changes to columns, options or records do
// not leak from one test to the next.
struct Grid : ::testing::Test
{
    // Declared before the host so that it is destroyed after it: the grid, a child of the host,
    // still has its dataset while it is being deleted.
    DataSet ds{{FieldDef(kId, FieldType::Integer), FieldDef(kName, FieldType::WideString, 40),
                FieldDef::blob(kMemo, BlobSubtype::WideText), FieldDef(kKind, FieldType::Integer)}};
    // Owns the grid as its Qt parent, which is why the fixture has no delete for it.
    QWidget host;
    TbnDBGrid *grid = nullptr;
    // Stands in for the user at message boxes. A test queues a button with answerNext before the
    // key that raises the question, then reads what was asked from messages().
    Platform::ScriptedDialogs dialogs;

    void SetUp() override
    {
        Platform::setDialogResponder(&dialogs);
        ds.CreateDataSet();
        // Row r holds id r + 1, so row 2 is record 3 with "строка 3" and "текст 3". The tests
        // convert between rows and ids by this rule. Kind is 1 in all six records, which lets the
        // lookup tests see a change to 2.
        for (int i = 1; i <= 6; ++i)
            ds.AppendRecord({i, QStringLiteral("строка %1").arg(i), Platform::wideToBlob(QStringLiteral("текст %1").arg(i)), 1});
        // The tests count their key presses from record 1.
        ds.First();
        host.resize(700, 400);
        grid = new TbnDBGrid(&host);
        grid->setGeometry(10, 10, 680, 380);
        grid->SetDataSource(&ds);
        host.show();
        // Both the active window and the focus are needed: several tests depend on the grid losing
        // the focus to another widget or getting it back, and Qt gives no widget the focus in an
        // inactive window.
        QApplication::setActiveWindow(&host);
        grid->setFocus();
    }
    // The responder is held by pointer and points into this fixture, so it is taken away before
    // the member is destroyed.
    void TearDown() override { Platform::setDialogResponder(nullptr); }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(grid, Qt::Key(k), mods); }
    int id() const { return ds.FieldByName(kId).AsInteger(); }
    // Takes a row and a column counted in the grid's own collection, hidden columns included.
    // ViewIndex turns them into the view's index, and the result is in viewport coordinates, ready
    // for mouse events and ToolTipAt. A hidden column has no valid view index and so no usable
    // centre.
    QPoint cellCentre(int row, int column) const
    {
        return grid->visualRect(grid->ViewIndex(row, column)).center();
    }
    void click(int row, int column, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, cellCentre(row, column));
    }
    // Finds the open in-place editor as the first visible direct child of the viewport. The
    // visibility check matters because an item view deletes a closed editor later, so a hidden one
    // can still be among the children. The memo and rich-text overlays are reached through
    // MemoOverlay and RichOverlay instead.
    QWidget *editor() const
    {
        for (QWidget *w : grid->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Dark pixels of a cell as the grid draws it.
    int ink(int row, int column)
    {
        // Grabbing the rectangle makes the grid paint the cell through its normal path. A pixel
        // counts when its grey value is under 128 of 255, so pale backgrounds and faint smoothing
        // are left out. The figure depends on the font, so the tests compare two cells or ask for
        // a small minimum and never expect an exact count.
        const QImage image = grid->viewport()->grab(grid->visualRect(grid->ViewIndex(row, column))).toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    ++dark;
        return dark;
    }
    void setMemo(const QString &text)
    {
        // Works on the current record only, so callers move to the row first. The text has to be
        // put in the blob's own encoding before it is stored as bytes, and the Post leaves the
        // dataset browsing again.
        ds.Edit();
        ds.FieldByName(kMemo).SetAsBytes(Platform::wideToBlob(text));
        ds.Post();
    }
};

// ---------------------------------------------------------------------------------------------
// Columns

TEST_F(Grid, ColumnsFollowTheVisibleFieldsWithTheirLabels)
{
    // Not customized means the columns were built from the fields. Such columns go on following
    // the fields, so the label and visibility changed below must show up without any call to the
    // grid.
    ASSERT_EQ(grid->Columns().Count(), 4);
    EXPECT_FALSE(grid->Columns().Customized());
    ds.FieldByName(kName).SetDisplayLabel(QStringLiteral("Наименование"));
    ds.FieldByName(kKind).SetVisible(false);
    ASSERT_EQ(grid->Columns().Count(), 3);
    EXPECT_EQ(grid->Columns()[1]->TitleCaption(), QStringLiteral("Наименование"));
    // The caption is checked twice, in the column and in the header data of the view's model,
    // because the user sees only the second.
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
    // DataLink() is the model under the view and counts the collection's columns; grid->model() is
    // what the view shows.
    EXPECT_EQ(grid->DataLink()->index(0, 1).data().toString(), QStringLiteral("строка 1"));
    // Numbers right-aligned by their field, text left.
    EXPECT_EQ(grid->Columns()[0]->Alignment(), Qt::AlignRight);
    EXPECT_EQ(grid->Columns()[1]->Alignment(), Qt::AlignLeft);
}

TEST_F(Grid, ACaptionedBuiltColumnBecomesStoredAndSurvivesReopening)
{
    // This column was built from its field. Giving it a caption of its own is what turns it into a
    // stored one.
    TbnColumn *name = grid->Columns()[1];
    name->SetTitleCaption(QStringLiteral("Имя"));
    EXPECT_TRUE(name->Stored());
    // Stored now, it pushes out the built columns at the next layout and is kept as it is.
    EXPECT_EQ(grid->Columns().Count(), 4);
    // Reopening forces a new layout. The count falls from 4 to 1 because the three columns still
    // built from fields give way as soon as one stored column exists.
    ds.Close();
    ds.CreateDataSet();
    EXPECT_EQ(grid->Columns().Count(), 1);
    // Looked up by field name because the column's index has changed: it was 1 among four and is
    // now the only one.
    ASSERT_GE(grid->ColumnOfField(kName), 0);
    EXPECT_EQ(grid->Columns()[grid->ColumnOfField(kName)]->TitleCaption(), QStringLiteral("Имя"));
}

TEST_F(Grid, CustomizedColumnsShowExactlyTheirFields)
{
    // Once the collection is cleared and filled by hand, it alone decides what is shown, and the
    // dataset's other fields get no column.
    grid->Columns().Clear();
    TbnColumn *memo = grid->Columns().Add();
    memo->SetFieldName(kMemo);
    memo->EditorType = edsMemo;
    memo->ToolTipShow = ttsText;
    memo->TypeBlob = edsWideString;
    // A column naming a field that does not exist is still kept and counted, giving two columns in
    // the view. Only its field is invalid, so code that asks for a column's field has to check
    // IsValid.
    grid->Columns().Add()->SetFieldName(QStringLiteral("nosuch"));
    EXPECT_TRUE(grid->Columns().Customized());
    ASSERT_EQ(grid->model()->columnCount(), 2);
    EXPECT_EQ(grid->DataLink()->FieldOfColumn(0).FieldName(), kMemo);
    EXPECT_FALSE(grid->DataLink()->FieldOfColumn(1).IsValid());

    // A column can live without a grid, which makes it usable as a plain source for Assign.
    TbnColumn other(nullptr, true);
    other.SetFieldName(kName);
    other.SetWidth(77);
    // Assign takes over the field name and the width. The editor type, tooltip mode and blob type
    // stay those of the target, so code that copies columns must carry these three over itself.
    memo->Assign(other);
    EXPECT_EQ(memo->FieldName(), kName);
    EXPECT_EQ(memo->Width(), 77);
    EXPECT_EQ(memo->EditorType, edsMemo);
    EXPECT_EQ(memo->ToolTipShow, ttsText);
    EXPECT_EQ(memo->TypeBlob, edsWideString);
}

// A hidden column is not in the view at all: assistive tools are not offered it, the keys and
// the mouse pass over it, and the grid's interface still counts the collection's columns.
TEST_F(Grid, AHiddenColumnIsNeitherAnnouncedNorReached)
{
    // Reads the titles through Qt's accessibility interface, as a screen reader would, and not
    // from the grid's own collection. If the view offers no table interface the list comes back
    // empty and the comparison fails.
    const auto announced = [this] {
        QStringList titles;
        QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
        for (int c = 0; table && c < table->columnCount(); ++c)
            titles << table->columnDescription(c);
        return titles;
    };
    // Takes the collection's index, so caption(2) is still the memo column while column 1 is
    // hidden.
    const auto caption = [this](int c) { return grid->Columns()[c]->TitleCaption(); };
    const auto fields = [this] {
        QStringList names;
        for (int c = 0; c < grid->Columns().Count(); ++c)
            names << grid->Columns()[c]->FieldName();
        return names;
    };
    // From here two numberings differ. With "name" hidden the view's columns 0, 1, 2 are the
    // collection's 0, 2, 3. SelectedIndex, ColumnWidth and ViewIndex use the collection's numbers;
    // Qt's own calls on the view and its header use the view's.
    grid->Columns()[1]->SetVisible(false);
    EXPECT_EQ(announced(), QStringList({caption(0), caption(2), caption(3)}));
    EXPECT_EQ(grid->ColumnWidth(1), 0);
    EXPECT_FALSE(grid->ViewIndex(0, 1).isValid());

    // Right goes from 0 straight to 2, and Tab further down does the same.
    key(Qt::Key_Right);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    key(Qt::Key_End);
    EXPECT_EQ(grid->SelectedIndex(), 3);
    grid->SetSelectedIndex(0);
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    // The view's current index has column 1 here. LinkIndex translates it back to the link's
    // column 2.
    EXPECT_EQ(grid->LinkIndex(grid->currentIndex()), grid->DataLink()->index(0, 2));

    TbnColumn *titled = nullptr;
    QObject::connect(grid, &TbnDBGrid::TitleClick, grid, [&titled](TbnColumn *c) { titled = c; });
    // Position 1 is the view's numbering, so the click lands on the memo title and must report the
    // collection's column 2. The resize of section 1 below goes to that same column.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid->columnViewportPosition(1) + 5, 5));
    EXPECT_EQ(titled, grid->Columns()[2]);
    grid->horizontalHeader()->resizeSection(1, 131);
    EXPECT_EQ(grid->Columns()[2]->Width(), 131);
    EXPECT_EQ(grid->ColumnWidth(2), 131);

    // Dragging the last shown title to the front: the hidden column keeps its place after "id".
    grid->horizontalHeader()->moveSection(2, 0);
    // The dragged section 2 was "kind", the collection's column 3. The order id, name, memo, kind
    // becomes kind, id, name, memo, with the hidden "name" still directly after "id".
    EXPECT_EQ(fields(), QStringList({kKind, kId, kName, kMemo}));
    EXPECT_EQ(announced(), QStringList({caption(0), caption(1), caption(3)}));
    // The move is carried out in the collection and the header's own sections go back to their
    // natural order. Otherwise the move would count twice, once in the columns and once in the
    // header.
    EXPECT_EQ(grid->horizontalHeader()->logicalIndex(0), 0);

    // After the move the hidden "name" is column 2, no longer 1.
    grid->Columns()[2]->SetVisible(true);
    EXPECT_EQ(announced().size(), 4);
    // Hiding the selected column selects the nearest shown one on its left.
    grid->SetSelectedIndex(2);
    grid->Columns()[2]->SetVisible(false);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    grid->Columns()[2]->SetVisible(true);
    // The same cell is read through the link and through the view, to show that both numberings
    // meet again once no column is hidden.
    EXPECT_EQ(grid->DataLink()->WideDisplayText(0, 2), QStringLiteral("строка 1"));
    EXPECT_EQ(grid->ViewIndex(0, 2).data().toString(), QStringLiteral("строка 1"));
}

TEST(GridColumn, WidthsWithoutGridOrWhenHidden)
{
    // With no grid and no field to measure, a column answers the fixed default of 64; hidden, it
    // answers -1.
    TbnColumn lone(nullptr, true);
    EXPECT_EQ(lone.Width(), 64);
    lone.SetVisible(false);
    EXPECT_EQ(lone.Width(), -1);
}

TEST_F(Grid, UserWidthsAndRowHeightStay)
{
    // A width dragged in the header is written to the column, which is where the grid's own code
    // reads it.
    grid->horizontalHeader()->resizeSection(1, 123);
    EXPECT_EQ(grid->Columns()[1]->Width(), 123);
    EXPECT_EQ(grid->columnWidth(1), 123);
    // A row height set by hand must outlast a later font change and a reopening, both of which
    // could otherwise compute a new one. The expected values are multiples of the starting height
    // because that depends on the font.
    const int start = grid->DefaultRowHeight();
    grid->SetDefaultRowHeight(start * 4);
    QFont big = grid->font();
    big.setPointSize(big.pointSize() + 6);
    grid->setFont(big);
    ds.Close();
    ds.CreateDataSet();
    // A row is needed for rowHeight(0) to have something to measure.
    ds.AppendRecord({1, QStringLiteral("a")});
    EXPECT_EQ(grid->DefaultRowHeight(), start * 4);
    EXPECT_EQ(grid->rowHeight(0), start * 4);
    // The title row takes the same height as the records.
    EXPECT_EQ(grid->horizontalHeader()->height(), start * 4);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(Grid, MemoCellsDrawAnAmpersandAndWrapLongTexts)
{
    // EditorType decides how the cell is drawn as well as how it is edited, and TypeBlob tells how
    // to read the blob's bytes.
    grid->Columns()[2]->EditorType = edsMemo;
    grid->Columns()[2]->TypeBlob = edsWideString;
    grid->Columns()[2]->SetWidth(120);
    grid->SetDefaultRowHeight(grid->DefaultRowHeight() * 4);
    grid->clearFocus();
    ds.First();
    // The two texts differ only in the middle character, an ampersand against a space, so the
    // extra ink in row 0 can come only from the "&". The margin of 10 pixels keeps small drawing
    // differences from passing for a glyph.
    setMemo(QStringLiteral("A & B"));
    ds.Next();
    setMemo(QStringLiteral("A   B"));
    // The "&" is ink of its own, not a mnemonic marker.
    EXPECT_GT(ink(0, 2), ink(1, 2) + 10);

    ds.Last();
    setMemo(QStringLiteral("одно два три четыре пять шесть семь восемь девять десять"));
    const QImage image = grid->viewport()->grab(grid->visualRect(grid->ViewIndex(5, 2))).toImage();
    image.save(QStringLiteral("memo-cell.png"));
    // Counts the text lines by scanning pixel rows from the top: a row with a dark pixel after a
    // row without one starts a new line. Ten words in 120 pixels need at least three lines when
    // they wrap; text kept on one line would stay below that.
    int inkedLines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool any = false;
        for (int x = 0; x < image.width() && !any; ++x)
            any = qGray(image.pixel(x, y)) < 128;
        if (any && !inLine)
            ++inkedLines;
        inLine = any;
    }
    EXPECT_GE(inkedLines, 3);
}

TEST_F(Grid, PlainCellsAlsoKeepTheAmpersand)
{
    // The same comparison as for memo cells, on a column with the default drawing, which takes
    // another path to the screen.
    grid->clearFocus();
    ds.Edit();
    ds.FieldByName(kName).SetAsWideString(QStringLiteral("A & B"));
    ds.Post();
    ds.Next();
    ds.Edit();
    ds.FieldByName(kName).SetAsWideString(QStringLiteral("A   B"));
    ds.Post();
    EXPECT_GT(ink(0, 1), ink(1, 1) + 10);
}

TEST_F(Grid, AMemoColumnOverANonBlobFieldDrawsItsDisplayText)
{
    // The name field holds an ordinary string and no blob bytes to decode, so the memo drawing has
    // to fall back to the display text. A blank cell would leave hardly any ink.
    grid->Columns()[1]->EditorType = edsMemo;
    grid->clearFocus();
    EXPECT_GT(ink(1, 1), 10);
}

// Text fields hand their characters to the rich-text reader whole: plain Cyrillic, and RTF
// whose letters are stored as characters rather than escapes.
TEST(GridRichText, TextFieldsKeepEveryCharacter)
{
    // The three definitions matter because RichTextBytes chooses how to turn a value into bytes by
    // the field's type. The same letters arrive as blob bytes in one case and as a string in the
    // others.
    const FieldDef wideBlob = FieldDef::blob(kMemo, BlobSubtype::WideText);
    const FieldDef wide(kName, FieldType::WideString, 200);
    const FieldDef narrow(kName, FieldType::String, 200);
    const struct
    {
        const char *name;
        FieldDef def;
        QVariant value;
        QString shown;
    } cases[] = {
        {"plain text in a wide blob", wideBlob, Platform::wideToBlob(QStringLiteral("Привет, мир\nвторая")),
         QStringLiteral("Привет, мир\nвторая")},
        {"plain text in a wide string", wide, QStringLiteral("Ελλάδα и Россия"), QStringLiteral("Ελλάδα и Россия")},
        {"plain text in an 8-bit string", narrow, QStringLiteral("Грузоотправитель"), QStringLiteral("Грузоотправитель")},
        {"RTF with letters as characters", wideBlob, Platform::wideToBlob(QStringLiteral("{\\rtf1{\\b Жирный} текст}")),
         QStringLiteral("Жирный текст")},
    };
    // LoadRichText is given both plain text and RTF and has to tell them apart by the content.
    // Plain text must come out unchanged with its line break, while the markup of the last case
    // must disappear and leave "Жирный текст".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        LoadRichText(doc, RichTextBytes(c.def, c.value));
        EXPECT_EQ(doc.toPlainText(), c.shown);
    }
}

TEST_F(Grid, RichTextCellsAreRenderedNotShownAsCode)
{
    // The first letter is a Unicode escape followed by "?", the substitute for readers that do not
    // know the escape, and must not be shown. The other five are byte escapes. The header names no
    // code page, so getting "Жирный" back requires the reader to take such bytes as Cyrillic.
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\b \\u1046?\\'e8\\'f0\\'ed\\'fb\\'e9} plain\\par second}";
    QTextDocument doc;
    LoadRichText(doc, rtf);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("Жирный plain\nsecond"));
    // The first fragment of the first block is the word inside the bold group; text after the
    // group is left out of this check.
    EXPECT_TRUE(doc.begin().begin().fragment().charFormat().fontWeight() >= QFont::Bold);
    // Written and read back the same.
    QTextDocument again;
    // The round trip compares the text only, not the formatting.
    LoadRichText(again, SaveRichText(doc));
    EXPECT_EQ(again.toPlainText(), doc.toPlainText());

    grid->Columns()[2]->EditorType = edsRTF;
    grid->Columns()[2]->SetWidth(200);
    grid->clearFocus();
    ds.Edit();
    ds.FieldByName(kMemo).SetAsBytes(Platform::wideToBlob(QString::fromLatin1(rtf)));
    ds.Post();
    const int rendered = ink(0, 2);
    grid->Columns()[2]->EditorType = edsDefault;
    // EditorType is a plain member, and assigning it does not tell the grid to repaint, so the
    // test asks for it.
    grid->viewport()->repaint();
    const int asCode = ink(0, 2);
    EXPECT_GT(rendered, 10);
    // Shown as code, the cell also carries the braces, control words and escapes, so it must be
    // darker than the rendered text.
    EXPECT_LT(rendered, asCode);
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST_F(Grid, ThePlainEditorStoresTheTextAndMovingOnPostsIt)
{
    // Covers the two stages of storing: Return puts the editor's text into the field and leaves
    // the record in edit, and moving to another record posts it.
    grid->SetSelectedIndex(1);
    key(Qt::Key_F2);
    auto *edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("строка 1"));
    // The limit comes from the field's declared size of 40.
    EXPECT_EQ(edit->maxLength(), 40);
    edit->setText(QStringLiteral("новое & имя"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Qt's delegates handle Return by queueing the commit, so pending events have to run before
    // the field can be checked.
    QApplication::processEvents();
    EXPECT_EQ(ds.State(), DataSetState::Edit);
    EXPECT_EQ(ds.FieldByName(kName).AsWideString(), QStringLiteral("новое & имя"));
    key(Qt::Key_Down);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(id(), 2);
    ds.First();
    EXPECT_EQ(ds.FieldByName(kName).AsWideString(), QStringLiteral("новое & имя"));

    // Moving on with the editor still open takes its text along.
    key(Qt::Key_F2);
    // Closing the first editor ended its life, so the pointer has to be fetched again.
    edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("ещё одно"));
    key(Qt::Key_Down);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    ds.First();
    EXPECT_EQ(ds.FieldByName(kName).AsWideString(), QStringLiteral("ещё одно"));
}

TEST(GridRecord, ARecordThatCannotBePostedIsReportedAndKept)
{
    Platform::ScriptedDialogs dialogs;
    Platform::setDialogResponder(&dialogs);
    // The last argument makes the id required. Clearing it below gives a record that Post refuses.
    DataSet ds{{FieldDef(kId, FieldType::Integer, 0, true), FieldDef(kName, FieldType::WideString, 40)}};
    ds.CreateDataSet();
    ds.AppendRecord({1, QStringLiteral("a")});
    ds.AppendRecord({2, QStringLiteral("b")});
    ds.First();
    TbnDBGrid grid;
    grid.resize(400, 300);
    grid.SetDataSource(&ds);
    grid.show();
    ds.Edit();
    ds.FieldByName(kId).Clear();
    // Down has to post before it can move. The post fails, so the message names the field, the
    // record stays in edit with its changes and the grid remains on row 0.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.State(), DataSetState::Edit);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().front().text.contains(kId));
    EXPECT_EQ(grid.currentIndex().row(), 0);
    // The responder is a local object here and no fixture clears the pointer, so the test does it
    // before the object goes.
    Platform::setDialogResponder(nullptr);
}

// The refusal tests' grid: a field of 8-bit text labelled "Страна", and a grid on a data set in
// an active window of 500 x 300.
FieldDef CountryField()
{
    // The 8-bit type is what makes some letters impossible to store, and the label is the name the
    // refusal message shows to the user.
    FieldDef country(QStringLiteral("country"), FieldType::String, 32);
    country.displayLabel = QStringLiteral("Страна");
    return country;
}

struct ShownGrid
{
    // Only attaches the dataset, so the caller must declare it before this object for it to live
    // longer.
    explicit ShownGrid(DataSet &ds)
    {
        host.resize(500, 300);
        grid.setGeometry(0, 0, 500, 300);
        grid.SetDataSource(&ds);
        host.show();
        QApplication::setActiveWindow(&host);
    }
    // The order of the two members matters. The grid is a member and also a child of the host;
    // declared second, it is destroyed first and leaves its parent's list. The other way round the
    // host would delete a grid it did not allocate.
    QWidget host;
    TbnDBGrid grid{&host};
};

// A text the field cannot take is told in Russian and stays in the open editor; the record keeps
// its stored value. Put right, the same editor stores it.
TEST(GridRefusal, ARefusedTextIsToldAndStaysInTheEditor)
{
    Platform::ScriptedDialogs dialogs;
    Platform::setDialogResponder(&dialogs);
    FieldDef count(QStringLiteral("count"), FieldType::Integer);
    count.displayLabel = QStringLiteral("Количество");
    DataSet ds{{count, CountryField()}};
    ds.CreateDataSet();
    ds.AppendRecord({1, QStringLiteral("Испания")});
    ds.First();
    ShownGrid shown(ds);
    TbnDBGrid &grid = shown.grid;
    // Each row gives the column, the text refused, a part of the message expected, the corrected
    // text and the value stored at the end. In the second, "€" is accepted and only "ñ" named. In
    // the third, "Ελλάδα ñ" is reported as "Ελάδαñ": each refused character once, in order of
    // appearance, so the double "λ" shrinks to one.
    const struct
    {
        int column;
        QString typed, told, fixed;
        QVariant stored;
    } cases[] = {
        {0, QStringLiteral("abc"), QStringLiteral("Значение «abc» не подходит для поля «Количество»: нужно целое число"),
         QStringLiteral("12"), 12},
        {1, QStringLiteral("España €"), QStringLiteral("В поле «Страна» нельзя сохранить символы «ñ»"),
         QStringLiteral("Espana €"), QStringLiteral("Espana €")},
        {1, QStringLiteral("Ελλάδα ñ"), QStringLiteral("символы «Ελάδαñ»"),
         QStringLiteral("Греция"), QStringLiteral("Греция")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Read anew for each case, because the second leaves its corrected text in the column that
        // the third starts from.
        const QVariant before = ds.Fields(c.column).Value();
        grid.setFocus();
        grid.SetSelectedIndex(c.column);
        QTest::keyClick(&grid, Qt::Key_F2);
        auto *edit = grid.viewport()->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->setText(c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_FALSE(dialogs.messages().isEmpty());
        EXPECT_TRUE(dialogs.messages().back().text.contains(c.told)) << dialogs.messages().back().text.toStdString();
        const auto *delegate = static_cast<TbnGridDelegate *>(grid.itemDelegate());
        // The same editor object must still be open. A new one opened on the cell would show the
        // stored value and lose what was typed.
        EXPECT_EQ(delegate->OpenEditor(), edit);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->text(), c.typed);
        EXPECT_EQ(ds.Fields(c.column).Value(), before);
        // Moving on is refused too: the record stays with the editor open.
        QTest::keyClick(&grid, Qt::Key_Down);
        // The dataset has a single record, so a Down that went through would have tried to append
        // a second one. Staying at record 1 shows that the refused text blocks this too.
        EXPECT_EQ(ds.RecNo(), 1);
        edit->setText(c.fixed);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(delegate->OpenEditor(), nullptr);
        EXPECT_EQ(ds.Fields(c.column).Value(), c.stored);
        // Posts the corrected value, so the next case starts from a record at rest.
        ds.Post();
    }
    Platform::setDialogResponder(nullptr);
}

// As the clerk meets it: the refusal comes in a real message box that takes the focus. After
// "ОК" the editor is still open with the typed text and the focus, whichever way the clerk tried
// to move on, and the grid has not moved.
TEST(GridRefusal, AfterTheRealMessageBoxTheRefusedTextIsStillInTheEditor)
{
    // With no responder and batch mode off, the refusal opens a real modal box. It blocks inside
    // its own event loop until the timer below presses the button.
    Platform::setDialogResponder(nullptr);
    Platform::setBatchMode(false);
    DataSet ds{{CountryField(), FieldDef(kName, FieldType::WideString, 40)}};
    ds.CreateDataSet();
    ds.AppendRecord({QStringLiteral("Испания"), QStringLiteral("первая")});
    ds.AppendRecord({QStringLiteral("Франция"), QStringLiteral("вторая")});
    ShownGrid shown(ds);
    TbnDBGrid &grid = shown.grid;

    // Reads each box once it has taken the focus and clicks its button, as the clerk does.
    struct Seen
    {
        // One entry per box answered, so the size of the list is also the number of boxes shown.
        QString text;
        bool focused;
    };
    QList<Seen> seen;
    // The box runs its event loop inside the key press that caused it, so the test's next line
    // cannot close it. A timer still fires in that loop and can.
    QTimer clerk;
    clerk.setInterval(5);
    QObject::connect(&clerk, &QTimer::timeout, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Ticks before the box is up and active are ignored. Clicking too early would hide the
        // case being tested, in which the editor really loses the focus.
        if (!box || QApplication::activeWindow() != box || box->buttons().isEmpty())
            return;
        // Recorded before the click, since the click closes the box and takes the focus away from
        // it.
        seen.append({box->text(), box->isAncestorOf(QApplication::focusWidget())});
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    clerk.start();

    // Builds a step that sends one key to the editor itself, as a keyboard does while the editor
    // has the focus. The grid argument is there only to match the mouse case.
    const auto pressing = [](Qt::Key key) { return [key](TbnDBGrid &, QWidget *editor) { QTest::keyClick(editor, key); }; };
    const struct
    {
        const char *name;
        std::function<void(TbnDBGrid &, QWidget *)> moveOn;
    } cases[] = {
        {"Enter", pressing(Qt::Key_Return)},
        {"Down", pressing(Qt::Key_Down)},
        {"Tab", pressing(Qt::Key_Tab)},
        {"a click on the next row",
         [](TbnDBGrid &g, QWidget *) { QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.ViewIndex(1, 1)).center()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        ds.First();
        QApplication::setActiveWindow(&shown.host);
        grid.setFocus();
        grid.SetSelectedIndex(0);
        QTest::keyClick(&grid, Qt::Key_F2);
        auto *edit = grid.viewport()->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        // Typed key by key, not set with setText, so the editor goes through what real typing
        // does. "ñ" is outside ASCII, hence typeText; the corrected text further down is ASCII and
        // can use QTest's own typing.
        typeText(edit, QStringLiteral("España"));
        c.moveOn(grid, edit);
        QApplication::processEvents();
        // The box has gone: the window manager gives the focus back to the window below it.
        QApplication::setActiveWindow(&shown.host);
        QApplication::processEvents();
        // Exactly one box per attempt. Opening it takes the focus from the editor, and that loss
        // must not start a second commit with a second message.
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].text, QStringLiteral("В поле «Страна» нельзя сохранить символы «ñ»: замените их."));
        EXPECT_TRUE(seen[0].focused) << "the box took the focus";
        const auto *delegate = static_cast<TbnGridDelegate *>(grid.itemDelegate());
        EXPECT_EQ(delegate->OpenEditor(), edit);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->text(), QStringLiteral("España"));
        EXPECT_EQ(QApplication::focusWidget(), edit);
        EXPECT_EQ(ds.RecNo(), 1);
        // The current cell is checked apart from the record number, since Tab would change the
        // column and leave the record alone.
        EXPECT_EQ(grid.currentIndex(), grid.ViewIndex(0, 0));
        EXPECT_EQ(ds.Fields(0).AsString(), QStringLiteral("Испания"));

        // Put right, the same editor stores it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Espana"));
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(delegate->OpenEditor(), nullptr);
        EXPECT_EQ(ds.Fields(0).AsString(), QStringLiteral("Espana"));
        // Still the one box from the refusal: storing the corrected text raises no new message.
        EXPECT_EQ(seen.size(), 1);
        // Gives up the edit, so each way of moving on starts again from "Испания".
        ds.Cancel();
    }
}

TEST_F(Grid, TypingANonLatinCharacterOpensTheEditorWithIt)
{
    grid->SetSelectedIndex(1);
    // The event carries key code 0 and only the text, as input from another keyboard layout may.
    // The grid must go by the text, and the typed letter replaces the cell's "строка 1" instead of
    // being added to it.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ж"));
    QApplication::sendEvent(grid, &press);
    auto *edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("ж"));
}

TEST_F(Grid, AReadOnlyGridOpensNoEditor)
{
    // F2 opens the editor in the other tests, so here the read-only setting is the only thing that
    // stops it.
    grid->SetReadOnly(true);
    grid->SetSelectedIndex(1);
    key(Qt::Key_F2);
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(Grid, APickListOffersItsItemsAndTypeAheadRestartsAfterAPause)
{
    TbnColumn *name = grid->Columns()[1];
    name->SetPickList({QStringLiteral("Альфа"), QStringLiteral("Бета"), QStringLiteral("Бемоль"), QStringLiteral("Вега")});
    grid->SetSelectedIndex(1);
    key(Qt::Key_F2);
    auto *combo = qobject_cast<QComboBox *>(editor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 4);
    // The stored value is not among the four choices, yet the editor still shows it and does not
    // switch to the first item.
    EXPECT_EQ(combo->currentText(), QStringLiteral("строка 1"));

    auto *list = qobject_cast<TbnPopupListbox *>(combo->view());
    ASSERT_NE(list, nullptr);
    // The list takes the time from Clock, so the pauses are made by adding milliseconds to this
    // variable and the test never waits.
    qint64 now = 10000;
    list->Clock = [&now] { return now; };
    // The letters come at 10000, 10300 and 10600 and add up to "бем", which passes over "Бета" and
    // finds "Бемоль" whatever the case. The next comes at 13100, after a pause of 2500, and starts
    // a new search with "в" alone. The pause that resets the search therefore lies above 300 and
    // at most at 2500.
    list->keyboardSearch(QStringLiteral("б"));
    now += 300;
    list->keyboardSearch(QStringLiteral("е"));
    now += 300;
    list->keyboardSearch(QStringLiteral("м"));
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("Бемоль"));
    now += 2500;
    list->keyboardSearch(QStringLiteral("в"));
    EXPECT_EQ(list->SearchText(), QStringLiteral("в"));
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("Вега"));

    combo->setCurrentIndex(1);
    // Setting the index from code does not emit activated; Qt sends it only for a choice by the
    // user. It is emitted here to act out that choice.
    emit combo->activated(1);
    EXPECT_EQ(ds.FieldByName(kName).AsWideString(), QStringLiteral("Бета"));
}

TEST_F(Grid, ALookupColumnShowsTheResultAndStoresTheKey)
{
    DataSet kinds{{FieldDef(QStringLiteral("code"), FieldType::Integer), FieldDef(QStringLiteral("title"), FieldType::WideString, 20)}};
    kinds.CreateDataSet();
    kinds.AppendRecord({1, QStringLiteral("первый")});
    kinds.AppendRecord({2, QStringLiteral("второй")});
    // The lookup names the source, the key field matched against the column's own value, and the
    // field to show. Kind 1 finds code 1, so the cell reads "первый".
    grid->Columns()[3]->SetLookup({&kinds, QStringLiteral("code"), QStringLiteral("title")});
    EXPECT_EQ(grid->DataLink()->index(0, 3).data().toString(), QStringLiteral("первый"));
    grid->SetSelectedIndex(3);
    key(Qt::Key_F2);
    auto *combo = qobject_cast<QComboBox *>(editor());
    ASSERT_NE(combo, nullptr);
    // A lookup can store only keys that exist in its source, so no free text is offered.
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->currentText(), QStringLiteral("первый"));
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    // The field receives the key 2, while the cell's text is looked up again and becomes "второй".
    EXPECT_EQ(ds.FieldByName(kKind).AsInteger(), 2);
    EXPECT_EQ(grid->DataLink()->index(0, 3).data().toString(), QStringLiteral("второй"));
}

// The drop-down shows each field the lookup names in a column of its own (numbers to the
// right); the cell shows the first, and a choice stores the key.
TEST_F(Grid, ALookupListShowsItsListFieldsInColumns)
{
    DataSet kinds{{FieldDef(QStringLiteral("code"), FieldType::Integer), FieldDef(QStringLiteral("title"), FieldType::WideString, 20),
                   FieldDef(QStringLiteral("rate"), FieldType::Float)}};
    kinds.CreateDataSet();
    kinds.AppendRecord({1, QStringLiteral("первый"), 1.5});
    kinds.AppendRecord({2, QStringLiteral("второй"), 2.25});
    // The result names one or more fields separated by semicolons. The first case is the plain
    // single column; the second adds a number, which should be right-aligned.
    const struct
    {
        QString result;
        QStringList row2;
        bool rightAligned;
    } cases[] = {
        {QStringLiteral("title"), {QStringLiteral("второй")}, false},
        {QStringLiteral("title;rate"), {QStringLiteral("второй"), QStringLiteral("2.25")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        grid->Columns()[3]->SetLookup({&kinds, QStringLiteral("code"), c.result});
        EXPECT_EQ(grid->DataLink()->index(0, 3).data().toString(), QStringLiteral("первый"));
        grid->setFocus();
        grid->SetSelectedIndex(3);
        key(Qt::Key_F2);
        auto *combo = qobject_cast<QComboBox *>(editor());
        ASSERT_NE(combo, nullptr);
        const QAbstractItemModel *model = combo->model();
        ASSERT_EQ(model->columnCount(), c.row2.size());
        QStringList row2;
        for (int f = 0; f < model->columnCount(); ++f)
            row2 << model->index(1, f).data().toString().replace(QLatin1Char(','), QLatin1Char('.'));
        EXPECT_EQ(row2, c.row2);
        const int lastAlignment = model->index(1, model->columnCount() - 1).data(Qt::TextAlignmentRole).toInt();
        EXPECT_EQ(bool(lastAlignment & Qt::AlignRight), c.rightAligned);
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        EXPECT_EQ(ds.FieldByName(kKind).AsInteger(), 2);
        EXPECT_EQ(grid->DataLink()->index(0, 3).data().toString(), QStringLiteral("второй"));
        // Cancelling puts kind back to 1, so the second case again starts from "первый" and its
        // choice is a real change.
        ds.Cancel();
        QApplication::processEvents();
    }
}

TEST_F(Grid, AnEllipsisButtonReportsItsClick)
{
    grid->Columns()[1]->SetButtonStyle(cbsEllipsis);
    int clicks = 0;
    QObject::connect(grid, &TbnDBGrid::EditButtonClick, grid, [&clicks] { ++clicks; });
    grid->SetSelectedIndex(1);
    key(Qt::Key_F2);
    auto *edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    // The button is the line edit's only action, and triggering it does what a click on it would.
    ASSERT_EQ(edit->actions().size(), 1);
    edit->actions().front()->trigger();
    EXPECT_EQ(clicks, 1);
}

TEST_F(Grid, AClickOnAMemoCellOpensTheOverlayOverIt)
{
    TbnColumn *memo = grid->Columns()[2];
    memo->EditorType = edsMemo;
    memo->TypeBlob = edsWideString;
    // One click both makes record 2 current and opens the overlay over its memo cell. No F2 is
    // needed, unlike for the in-place editors.
    click(1, 2);
    TbnTntDBMemo *overlay = grid->MemoOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isVisible());
    const QRect cell = grid->visualRect(grid->ViewIndex(1, 2));
    // The overlay is 4 pixels larger than the cell each way and starts at the cell's corner. The
    // position is compared in the host's coordinates, since the overlay lies over the grid and not
    // inside its viewport.
    EXPECT_EQ(overlay->size(), cell.size() + QSize(4, 4));
    EXPECT_EQ(overlay->pos(), grid->viewport()->mapTo(&host, cell.topLeft()));
    EXPECT_EQ(overlay->toPlainText(), QStringLiteral("текст 2"));
    // The text reaches the field at once, without a Post or a loss of focus. The document keeps
    // its lines as blocks, so storing has to write the line breaks back as CR LF.
    overlay->setPlainText(QStringLiteral("A & B\r\nвторая"));
    EXPECT_EQ(ds.FieldByName(kMemo).AsWideString(), QStringLiteral("A & B\r\nвторая"));
    host.grab().save(QStringLiteral("memo-overlay.png"));

    // Selecting another column hides it; so does moving to another record.
    grid->SetSelectedIndex(1);
    EXPECT_FALSE(overlay->isVisible());
    click(1, 2);
    EXPECT_TRUE(overlay->isVisible());
    grid->setFocus();
    key(Qt::Key_Down);
    EXPECT_FALSE(overlay->isVisible());
}

// Tab in a memo cell's overlay is the grid's Tab, never a character of the text: the overlay
// closes with what was typed kept, and the grid goes to the next (Shift+Tab: previous) column.
TEST_F(Grid, TabInAMemoOverlayGoesOnToTheNextColumn)
{
    TbnColumn *memo = grid->Columns()[2];
    memo->EditorType = edsMemo;
    memo->TypeBlob = edsWideString;
    // Starting from column 2, Tab must end on 3 and Shift+Tab on 1. Qt reports the second as
    // Backtab with Shift held, so both are given.
    const struct
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int column;
    } cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 3},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        click(1, 2);
        TbnTntDBMemo *overlay = grid->MemoOverlay();
        ASSERT_TRUE(overlay && overlay->isVisible());
        // Puts the typed letters after the stored text, so the expected value is "текст 2xy".
        overlay->moveCursor(QTextCursor::End);
        QTest::keyClicks(overlay, QStringLiteral("xy"));
        QTest::keyClick(overlay, c.key, c.modifiers);
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), grid);
        EXPECT_EQ(grid->SelectedIndex(), c.column);
        EXPECT_EQ(ds.FieldByName(kMemo).AsWideString(), QStringLiteral("текст 2xy"));
        // Drops the typed letters, so the second case again begins with "текст 2".
        ds.Cancel();
    }
}

TEST_F(Grid, WithoutEditingAMemoCellOnlyDraws)
{
    grid->Columns()[2]->EditorType = edsMemo;
    grid->SetOptions(grid->Options() & ~dgEditing);
    click(1, 2);
    // Either outcome will do: the overlay may never have been created, or it may exist and stay
    // hidden.
    EXPECT_TRUE(grid->MemoOverlay() == nullptr || !grid->MemoOverlay()->isVisible());
}

TEST_F(Grid, AnInsertedRecordIsKeptWhenTheFocusMovesIntoTheOverlay)
{
    grid->Columns()[2]->EditorType = edsMemo;
    // The new record has nothing typed in it, which is the state the grid cancels when it loses
    // the focus. The overlay takes the focus from the grid but belongs to it, so here the record
    // must survive.
    key(Qt::Key_Insert);
    ASSERT_EQ(ds.State(), DataSetState::Insert);
    click(0, 2);
    ASSERT_TRUE(grid->MemoOverlay() && grid->MemoOverlay()->isVisible());
    EXPECT_EQ(ds.State(), DataSetState::Insert);
}

TEST_F(Grid, TheRichOverlayStoresWhatIsTyped)
{
    grid->Columns()[2]->EditorType = edsRTF;
    click(0, 2);
    TbnDBRichEdit *overlay = grid->RichOverlay();
    ASSERT_TRUE(overlay && overlay->isVisible());
    // Braces are part of RTF's own syntax, so they must be escaped when stored or the text would
    // come back without them.
    overlay->setPlainText(QStringLiteral("Жёлтый {текст}"));
    QTextDocument doc;
    // Converting to Latin-1 would spoil any Cyrillic letter stored as itself. The text coming back
    // whole shows that the letters are stored as escapes.
    LoadRichText(doc, ds.FieldByName(kMemo).AsWideString().toLatin1());
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("Жёлтый {текст}"));
}

// ---------------------------------------------------------------------------------------------
// Keys

TEST_F(Grid, NavigationKeysMoveTheRecordAndTheColumn)
{
    // Plain Home and End move among the columns, with Ctrl among the records. Page Down goes from
    // record 1 to 6 because all six rows fit into one page of this grid.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(id(), 3);
    key(Qt::Key_Up);
    EXPECT_EQ(id(), 2);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(id(), 6);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(id(), 1);
    key(Qt::Key_PageDown);
    EXPECT_EQ(id(), 6);
    key(Qt::Key_End);
    EXPECT_EQ(grid->SelectedIndex(), 3);
    key(Qt::Key_Left);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    key(Qt::Key_Home);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    // The record and the column are both held in the current index: row 5 is record 6, where the
    // earlier keys left it.
    EXPECT_EQ(grid->currentIndex(), grid->ViewIndex(5, 0));
    EXPECT_EQ(grid->SelectedField().FieldName(), kId);
}

TEST_F(Grid, InARightToLeftLayoutLeftAndRightFollowTheScreen)
{
    // Columns run from right to left here, so Left goes on to the higher index, from 1 to 2, and
    // two presses of Right come back to 0. Ctrl+Left goes to the column at the left edge, which is
    // the last, 3.
    grid->setLayoutDirection(Qt::RightToLeft);
    grid->SetSelectedIndex(1);
    key(Qt::Key_Left);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedIndex(), 3);
}

TEST_F(Grid, TheScrollBarMovesTheRecord)
{
    // Leaves room for the titles and about three records, so the six do not fit and the bar has
    // somewhere to go.
    grid->setGeometry(10, 10, 680, grid->horizontalHeader()->height() + 3 * grid->DefaultRowHeight() + 4);
    QApplication::processEvents();
    QScrollBar *bar = grid->verticalScrollBar();
    // The two counts can differ by one when the last row is cut off. A single step goes by the
    // rows seen in any part, a page by the whole rows only.
    const int shown = grid->rowAt(grid->viewport()->height() - 1) + 1;   // a row in part counts
    const int page = grid->viewport()->height() / grid->DefaultRowHeight();     // whole rows only
    ASSERT_GE(page, 2);
    ASSERT_LT(shown, 6);
    const struct
    {
        QAbstractSlider::SliderAction action;
        int id;
    } steps[] = {
        {QAbstractSlider::SliderSingleStepAdd, shown + 1},   // the record after the last shown
        {QAbstractSlider::SliderToMaximum, 6},
        {QAbstractSlider::SliderToMinimum, 1},
        {QAbstractSlider::SliderPageStepAdd, 1 + page},
        {QAbstractSlider::SliderPageStepSub, 1},
    };
    // Each action starts where the one before it ended. With three rows shown and a page of three,
    // the records are 4, 6, 1, 4 and 1. The current row is checked as well, since the bar has to
    // move the record and not only the view.
    for (const auto &step : steps) {
        SCOPED_TRACE(int(step.action));
        bar->triggerAction(step.action);
        EXPECT_EQ(id(), step.id);
        EXPECT_EQ(grid->currentIndex().row(), step.id - 1);
    }
}

// The scroll bar's thumb stands at the current record, not at the top row: with the record moved
// to the last row shown (the top row unchanged) a press on the foot of the thumb drawn for that
// record takes the thumb (the record stays) where the top row's thumb ends above it; and the thumb
// dragged to the foot of the bar goes to the last record.
TEST_F(Grid, TheScrollBarsThumbFollowsTheRecord)
{
    grid->setGeometry(10, 10, 680, grid->horizontalHeader()->height() + 3 * grid->DefaultRowHeight() + 4);
    QApplication::processEvents();
    QScrollBar *bar = grid->verticalScrollBar();
    const int page = grid->viewport()->height() / grid->DefaultRowHeight();
    // The points pressed below are worked out for a page of three, so any other layout ends the
    // test here.
    ASSERT_EQ(page, 3);
    // The thumb's place for a position in a range of the records (or of the top rows).
    const auto thumb = [bar](int maximum, int position) {
        // Asks the style where it would draw the thumb for a given range and position, without
        // touching the bar. For records the range is 0 to 5, and record 3 is position 2; for top
        // rows it is 0 to 6 - 3 = 3.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.maximum = maximum;
        option.pageStep = bar->pageStep();
        option.singleStep = 1;
        option.sliderPosition = option.sliderValue = position;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    };
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(id(), 3);
    ASSERT_EQ(grid->rowAt(0), 0) << "the top row stays";
    // A point just inside the bottom of the thumb drawn for record 3. The next check makes sure
    // that the thumb for top row 0 does not reach it; otherwise the press could not tell the two
    // apart.
    const QPoint foot(thumb(5, 2).center().x(), thumb(5, 2).bottom() - 1);
    ASSERT_FALSE(thumb(6 - page, 0).contains(foot)) << "the top row's thumb ends above";
    QTest::mousePress(bar, Qt::LeftButton, {}, foot);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, foot);
    EXPECT_EQ(id(), 3) << "a press on the thumb moves nothing";

    key(Qt::Key_Home, Qt::ControlModifier);
    const QPoint from = thumb(5, 0).center();
    const QPoint to(from.x(), bar->height() - 1);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    // Built by hand so that it reports the left button as held. A scroll bar ignores movement
    // without it, and the thumb would stay where it was.
    QMouseEvent drag(QEvent::MouseMove, QPointF(to), bar->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &drag);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    EXPECT_EQ(id(), 6) << "dragged to the end: the last record";
}

TEST_F(Grid, DownPastTheEndAppendsAndUpTakesItBack)
{
    ds.Last();
    key(Qt::Key_Down);
    ASSERT_EQ(ds.State(), DataSetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 7);
    EXPECT_EQ(grid->currentIndex().row(), 6);
    // The indicator is 2 for a record being inserted; an edited record further down gives 1.
    EXPECT_EQ(grid->IndicatorOf(6), 2);
    key(Qt::Key_Down); // an untouched new record: nothing more
    EXPECT_EQ(grid->model()->rowCount(), 7);
    // Up leaves a new record in which nothing was entered, so it is cancelled, not posted, and the
    // count is back to six.
    key(Qt::Key_Up);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 6);
    EXPECT_EQ(id(), 6);

    grid->SetReadOnly(true);
    // The same key on the last record that appended above does nothing once the grid is read-only.
    key(Qt::Key_Down);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
}

TEST_F(Grid, TabSkipsReadOnlyColumnsAndWrapsToTheNextRecord)
{
    // With "kind" read-only, column 2 is the last one Tab can stop at. Tab goes on to column 0 of
    // the next record, and Shift+Tab comes back over the same boundary to column 2 of record 1.
    ds.FieldByName(kKind).SetReadOnly(true);
    grid->SetSelectedIndex(2);
    key(Qt::Key_Tab);
    EXPECT_EQ(id(), 2);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    key(Qt::Key_Backtab);
    EXPECT_EQ(id(), 1);
    EXPECT_EQ(grid->SelectedIndex(), 2);
}

TEST_F(Grid, EscapeCancelsTheRecordsEdit)
{
    ds.Edit();
    ds.FieldByName(kName).SetAsWideString(QStringLiteral("не то"));
    EXPECT_EQ(grid->IndicatorOf(0), 1);
    // No cell editor is open, so Escape is free to cancel the whole record's edit.
    key(Qt::Key_Escape);
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.FieldByName(kName).AsWideString(), QStringLiteral("строка 1"));
}

TEST_F(Grid, InsertKeyInsertsBeforeTheCurrentRecord)
{
    // From record 2 the new one takes row 1 and the old record 2 moves down. RecNo counts from 1,
    // so the new record is found at number 2 afterwards.
    ds.Next();
    key(Qt::Key_Insert);
    ASSERT_EQ(ds.State(), DataSetState::Insert);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    grid->SetSelectedIndex(1);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Н"));
    QApplication::sendEvent(grid, &press);
    auto *edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    // The letter typed has filled the new record, so the Down that follows posts it and does not
    // throw it away as untouched.
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    key(Qt::Key_Down);
    EXPECT_EQ(ds.RecordCount(), 7);
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName(kName).AsWideString(), QStringLiteral("Н"));
}

TEST_F(Grid, LeavingTheGridCancelsAnUntouchedNewRecordButKeepsATypedOne)
{
    QLineEdit elsewhere(&host);
    elsewhere.show();
    key(Qt::Key_Insert);
    ASSERT_EQ(ds.State(), DataSetState::Insert);
    // Nothing was entered, so losing the focus takes the empty record away again.
    elsewhere.setFocus();
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 6);

    grid->setFocus();
    key(Qt::Key_Insert);
    // One changed field is enough to make the record worth keeping. It stays in insert state and
    // is neither posted nor cancelled.
    ds.FieldByName(kName).SetAsWideString(QStringLiteral("новая"));
    elsewhere.setFocus();
    EXPECT_EQ(ds.State(), DataSetState::Insert);
}

TEST_F(Grid, WithoutDefaultDrawingTheOwnerDrawsTheCells)
{
    grid->SetDefaultDrawing(false);
    grid->clearFocus();
    // With default drawing off and no handler set, the cell stays without any text.
    EXPECT_EQ(ink(1, 1), 0);
    QList<int> rows;
    QList<bool> current;
    // The handler runs for each cell painted. The two lists grow together, so the same position in
    // both speaks of the same call.
    grid->OnDrawColumnCell = [&](QPainter &painter, const QRect &rect, const QModelIndex &index, QStyle::State state) {
        rows << index.row();
        current << bool(state & QStyle::State_HasFocus);
        painter.fillRect(rect, Qt::black);
    };
    EXPECT_GT(ink(1, 1), 10);
    EXPECT_TRUE(rows.contains(1));
    EXPECT_FALSE(current.at(rows.indexOf(1)));
    rows.clear();
    current.clear();
    // Called only for the painting it causes; the count it returns is not used.
    ink(0, 1);
    EXPECT_TRUE(current.at(rows.indexOf(0)));
}

// ---------------------------------------------------------------------------------------------
// Multi-selection and deleting

TEST_F(Grid, ShiftArrowsExtendAndShrinkTheSelection)
{
    grid->SetOptions(grid->Options() | dgMultiSelect);
    // Starts from row 1, so three presses select rows 1 to 4: the row the selection began on is
    // counted with the three reached.
    ds.Next();
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedRows().Count(), 4);
    // The indicator is 4 on a selected row that is also current and 3 on one that is only
    // selected.
    EXPECT_EQ(grid->IndicatorOf(4), 4);
    EXPECT_EQ(grid->IndicatorOf(1), 3);
    // Turning back takes the row just left, row 4, out of the selection. A Down without Shift then
    // drops the whole selection.
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedRows().Count(), 3);
    EXPECT_FALSE(grid->SelectedRows().Contains(ds.BookmarkOfRow(4)));
    key(Qt::Key_Down);
    EXPECT_EQ(grid->SelectedRows().Count(), 0);
}

TEST_F(Grid, CtrlClickTogglesRowsAndAPlainClickSelectsOne)
{
    grid->SetOptions(grid->Options() | dgMultiSelect);
    // The plain click selects row 0 and the Ctrl clicks add 2 and 4, three in all. Ctrl on row 2
    // again takes it out, and the plain click on row 3 replaces what is left with that one row.
    click(0, 1);
    click(2, 1, Qt::ControlModifier);
    click(4, 1, Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedRows().Count(), 3);
    click(2, 1, Qt::ControlModifier);
    EXPECT_EQ(grid->SelectedRows().Count(), 2);
    click(3, 1);
    EXPECT_EQ(grid->SelectedRows().Count(), 1);
    EXPECT_TRUE(grid->SelectedRows().CurrentRowSelected());
    // Column 0 is asked about although the click was in column 1: a selected record is highlighted
    // across its whole width.
    EXPECT_TRUE(grid->HighlightCell(grid->DataLink()->index(3, 0)));
}

TEST_F(Grid, BookmarksAreAddedOnceAndRemovedOnlyWhenThere)
{
    TbnBookmarkList &rows = grid->SelectedRows();
    // Removing a row that is not in the list does nothing, and adding one twice keeps a single
    // bookmark, so Count is the number of distinct records.
    rows.SetCurrentRowSelected(false);
    EXPECT_EQ(rows.Count(), 0);
    rows.SetCurrentRowSelected(true);
    rows.SetCurrentRowSelected(true);
    EXPECT_EQ(rows.Count(), 1);
    ds.Close();
    // A closed dataset has no current record to mark, so the call throws and does not return an
    // empty bookmark.
    EXPECT_THROW(rows.CurrentRow(), EDataSetError);
}

TEST_F(Grid, CtrlDeleteAsksAndDeletesTheSelectedRecords)
{
    grid->SetOptions(grid->Options() | dgMultiSelect);
    // Selects records 2, 3 and 4.
    ds.Next();
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(grid->SelectedRows().Count(), 3);

    // A refusal must leave both the records and the selection alone; the second attempt relies on
    // the same three rows still being selected.
    dialogs.answerNext(Platform::MsgButton::Cancel);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds.RecordCount(), 6);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Удалить все выделенные записи?"));

    dialogs.answerNext(Platform::MsgButton::Ok);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds.RecordCount(), 3);
    QStringList left;
    for (int r = 0; r < ds.RecordCount(); ++r)
        left << ds.RowDisplayText(r, 0);
    EXPECT_EQ(left, QStringList({QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("6")}));

    // The selection went with its records, so the key now means the current record alone and the
    // question changes to the one for a single record.
    dialogs.answerNext(Platform::MsgButton::Ok);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Удалить запись?"));
    EXPECT_EQ(ds.RecordCount(), 2);

    // No answer is queued this time: a read-only grid must not delete, whatever was allowed
    // before.
    grid->SetReadOnly(true);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(Grid, CtrlDeleteTakesTheOneSelectedRecordEvenWhenAnotherIsCurrent)
{
    grid->SetOptions(grid->Options() | dgMultiSelect);
    click(2, 1);
    click(4, 1, Qt::ControlModifier);
    click(4, 1, Qt::ControlModifier);   // selected again off: record 3 stays selected, 5 is current
    ASSERT_EQ(grid->SelectedRows().Count(), 1);
    ASSERT_EQ(id(), 5);
    dialogs.answerNext(Platform::MsgButton::Ok);
    key(Qt::Key_Delete, Qt::ControlModifier);
    // One selected record gets the wording for a single one, but it is the selected record 3 that
    // goes, not the current record 5, as the list of those left shows.
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Удалить запись?"));
    QStringList left;
    for (int r = 0; r < ds.RecordCount(); ++r)
        left << ds.RowDisplayText(r, 0);
    EXPECT_EQ(left, QStringList({"1", "2", "4", "5", "6"}));
}

// ---------------------------------------------------------------------------------------------
// Mouse and tooltips

TEST_F(Grid, ClicksReportCellsAndTitlesButNotTheIndicatorOrBelowTheRows)
{
    int cells = 0, titles = 0;
    QObject::connect(grid, &TbnDBGrid::CellClick, grid, [&cells] { ++cells; });
    QObject::connect(grid, &TbnDBGrid::TitleClick, grid, [&titles] { ++titles; });
    click(2, 1);
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(id(), 3);
    // Near the bottom of the viewport, under the six rows, where there is no cell to report. The
    // next click is on the indicator column, which is the view's vertical header.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, grid->viewport()->height() - 3));
    QTest::mouseClick(grid->verticalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(cells, 1);
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid->columnViewportPosition(1) + 5, 5));
    EXPECT_EQ(titles, 1);
}

TEST_F(Grid, TooltipsShowOnlyTextsThatDoNotFit)
{
    // Turns the built columns into stored ones, so the settings made below belong to the columns
    // themselves.
    grid->Columns().RebuildColumns();
    ASSERT_TRUE(grid->Columns().Customized());
    TbnColumn *memo = grid->Columns()[2];
    memo->ToolTipShow = ttsText;
    memo->TypeBlob = edsWideString;
    memo->SetWidth(60);
    grid->SetToolTips(true);
    const QString longText = QStringLiteral("длинный текст, который не помещается в ячейку никак");
    ds.Next();
    setMemo(longText);
    EXPECT_EQ(grid->ToolTipAt(cellCentre(0, 2)), QString()); // "текст 1" fits
    EXPECT_EQ(grid->ToolTipAt(cellCentre(1, 2)), longText);
    EXPECT_EQ(grid->ToolTipAt(cellCentre(1, 1)), QString()); // ttsNoShow

    // A row tall enough for the wrapped text shows it all: no tooltip.
    memo->SetWidth(150);
    // Wider, but still one line high, so the text does not fit and the tooltip remains. Eight
    // times the height gives the wrapped lines room, and the tooltip goes away.
    EXPECT_EQ(grid->ToolTipAt(cellCentre(1, 2)), longText);
    grid->SetDefaultRowHeight(grid->DefaultRowHeight() * 8);
    EXPECT_EQ(grid->ToolTipAt(cellCentre(1, 2)), QString());
    // Undoes the multiplication exactly, so the checks after this run with the original height.
    grid->SetDefaultRowHeight(grid->DefaultRowHeight() / 8);
    memo->SetWidth(60);

    grid->SetSelectedIndex(1);
    key(Qt::Key_F2);
    EXPECT_EQ(grid->ToolTipAt(cellCentre(1, 2)), QString()); // while editing

    grid->Columns()[1]->SetTitleCaption(QStringLiteral("Очень длинное название колонки"));
    grid->Columns()[1]->SetWidth(40);
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("Очень длинное название колонки"));
    // The first title fits its column and so offers no tooltip at all.
    EXPECT_FALSE(grid->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    // With no records the cell does not exist, and asking for a tooltip there must give an empty
    // text.
    ds.EmptyDataSet();
    EXPECT_EQ(grid->ToolTipAt(cellCentre(0, 2)), QString());
    grid->SetToolTips(false);
    EXPECT_FALSE(grid->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST_F(Grid, TitlesTakeTheirAlignmentAndColumnsTheirOwnMenus)
{
    // Makes the title far wider than its caption, so left and right alignment put the ink well
    // apart.
    grid->Columns()[1]->SetWidth(240);
    // Returns how far into the title the first dark pixel lies, scanning from left to right, or -1
    // if there is none. The outer pixels are skipped so that the borders and separators are not
    // taken for text.
    const auto titleInkLeft = [this] {
        const int x0 = grid->columnViewportPosition(1);
        const QImage image = grid->horizontalHeader()->viewport()->grab().toImage();
        for (int x = x0 + 1; x < x0 + 238; ++x)
            for (int y = 2; y < image.height() - 2; ++y)
                if (qGray(image.pixel(x, y)) < 100)
                    return x - x0;
        return -1;
    };
    const int left = titleInkLeft();
    grid->Columns()[1]->SetTitleAlignment(Qt::AlignRight);
    const int right = titleInkLeft();
    EXPECT_GE(left, 0);
    EXPECT_GT(right, left + 100);

    QMenu menu;
    menu.addAction(QStringLiteral("Копировать"));
    grid->Columns()[1]->SetPopupMenu(&menu);
    // The right click also makes the clicked record current, so a menu command acts on the record
    // under the mouse.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cellCentre(2, 1));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(id(), 3);
    menu.hide();
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cellCentre(3, 0));   // a column without one
    EXPECT_FALSE(menu.isVisible());
    const QPoint title(grid->columnViewportPosition(1) + 5, 5);
    // The event is sent to the header's viewport, with the position given both in that widget and
    // on the screen. The title of a column offers the same menu as its cells.
    QContextMenuEvent onTitle(QContextMenuEvent::Mouse, title, grid->horizontalHeader()->viewport()->mapToGlobal(title));
    QApplication::sendEvent(grid->horizontalHeader()->viewport(), &onTitle);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

TEST_F(Grid, OnDrawDataCellDrawsOnlyOverTheDefaultColumns)
{
    QStringList drawn;
    grid->OnDrawDataCell = [&drawn](QPainter &, const QRect &, const QModelIndex &index, const Field &field, QStyle::State) {
        // Only row 0 is recorded, so the list holds one field name per column in drawing order.
        if (index.row() == 0)
            drawn << field.FieldName();
    };
    grid->viewport()->grab();
    EXPECT_EQ(drawn, QStringList({kId, kName, kMemo, kKind}));
    drawn.clear();
    grid->Columns().RebuildColumns();   // stored columns: the grid's columns are the owner's own
    grid->viewport()->grab();
    EXPECT_TRUE(drawn.isEmpty());
}

TEST_F(Grid, AColumnsInputMethodModeReachesItsEditor)
{
    // A column that was not given a mode follows the grid, as the second case shows with input
    // disabled. Its own mode wins once assigned, as in the third, where input works although the
    // grid disables it.
    const struct
    {
        TImeMode gridMode, columnMode;
        bool assign, enabled;
        Qt::InputMethodHints hints;
    } cases[] = {
        {imDontCare, imDontCare, false, true, Qt::ImhNone},
        {imDisable, imDontCare, false, false, Qt::ImhNone},
        {imDisable, imAlpha, true, true, Qt::ImhLatinOnly},
        {imDontCare, imClose, true, true, Qt::ImhPreferLatin},
        {imDontCare, imHanguel, true, true, Qt::ImhNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.gridMode) * 100 + int(c.columnMode));
        grid->SetImeMode(c.gridMode);
        // The column is reused, so the mode assigned by the case before has to be cleared, or the
        // cases without assignment would not see the grid's.
        grid->Columns()[1]->RestoreDefaults();
        if (c.assign)
            grid->Columns()[1]->SetImeMode(c.columnMode);
        grid->setFocus();
        grid->SetSelectedIndex(1);
        key(Qt::Key_F2);
        QWidget *edit = editor();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->testAttribute(Qt::WA_InputMethodEnabled), c.enabled);
        // Only the two Latin hints are compared, because the editor may carry others that have
        // nothing to do with the mode.
        EXPECT_EQ(edit->inputMethodHints() & (Qt::ImhLatinOnly | Qt::ImhPreferLatin), c.hints);
        QTest::keyClick(edit, Qt::Key_Escape);
        QApplication::processEvents();
    }
}

// A column's own alignment and colour stand over the field's and the grid's until restored.
TEST_F(Grid, AColumnsOwnAlignmentAndColourLastUntilItsDefaultsAreRestored)
{
    TbnColumn *name = grid->Columns()[1];
    const QColor base = grid->palette().color(QPalette::Base);
    // Samples one background pixel near the left edge of the cell in row 3, halfway down. That row
    // is not the current one, so the colour read is the column's.
    const auto cellColour = [&] {
        const QRect cell = grid->visualRect(grid->ViewIndex(3, 1));
        return grid->viewport()->grab().toImage().pixelColor(cell.left() + 4, cell.center().y());
    };
    EXPECT_EQ(name->Color(), base);
    name->SetAlignment(Qt::AlignRight);
    name->SetColor(QColor(Qt::yellow));
    EXPECT_EQ(name->Alignment(), Qt::AlignRight);
    EXPECT_EQ(name->Color(), QColor(Qt::yellow));
    EXPECT_EQ(cellColour(), QColor(Qt::yellow));
    // Clears both settings together: the alignment comes from the text field again and the colour
    // from the grid's palette.
    name->RestoreDefaults();
    EXPECT_EQ(name->Alignment(), Qt::AlignLeft);
    EXPECT_EQ(name->Color(), base);
    EXPECT_NE(cellColour(), QColor(Qt::yellow));
}

TEST_F(Grid, RendersAtWorkingSize)
{
    grid->Columns()[2]->EditorType = edsMemo;
    grid->Columns()[2]->TypeBlob = edsWideString;
    grid->SetDefaultRowHeight(grid->DefaultRowHeight() * 3);
    grid->SetOptions(grid->Options() | dgMultiSelect);
    // Selects records 1 and 2, so the picture also shows the look of selected rows.
    key(Qt::Key_Down, Qt::ShiftModifier);
    host.resize(1024, 768);
    grid->setGeometry(0, 0, 1024, 768);
    const QImage image = host.grab().toImage();
    // The only check is that the picture could be written; how it looks is left to whoever opens
    // it.
    EXPECT_TRUE(image.save(QStringLiteral("grid.png")));
}

} // namespace
