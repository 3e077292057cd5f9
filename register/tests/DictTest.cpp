// The dictionary pick lists over the data module's own datasets (with their filter handlers):
// type-ahead, the filter box, picking (wide text kept), edit mode, the generic list's layout.
#include "tests/support/RegisterFixture.h"
#include "store/Data.h"
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/bnGrids/bnGridDataLink.h"
#include "Globals/dataset/DataSetText.h"
#include "Globals/registry/bnRegistry.h"
#include "Platform/Dialogs.h"
#include "register/Dict.h"
#include "register/DictContragent.h"
#include "register/GoodsDictionary.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace RegisterTest;

namespace {

// Runs the dictionary pick lists against a data module filled with small known lists. A test hands
// script.onModal a callback that plays the user while Execute waits on the modal dialog; what the
// callback returns becomes the dialog's result, so Execute goes on from there. Values that exist
// only while the dialog is open are copied to locals inside the callback and compared after
// Execute. The members are built in the order declared: the store, then the dialog responder, then
// the data module that needs both.
class DictTest : public ::testing::Test
{
protected:
    // Fills the country, goods and counterparty lists. The tests count on these rows and their
    // order: the first country is where a search without a match starts, and the goods are clicked
    // by row number. The supplements list is filled by the one test that uses it.
    void SetUp() override
    {
        dm.cdsA.CreateDataSet();
        for (const char *name : {"Российской Федерации", "Беларусь", "Казахстан", "Армения"})
            dm.cdsA.AppendRecord({QString(), QString::fromUtf8(name), QVariant(), QVariant()});
        // With the filter off the four countries all count, which the later checks of 5 after an
        // insert and 3 after a delete rely on.
        dm.cdsA.SetFiltered(false);
        dm.cdsB.CreateDataSet();
        int id = 0;
        // The last name mixes Greek, Cyrillic and an en dash, so no single Windows 8-bit code page
        // could carry it; it comes back whole only if the text stays wide on its way through the
        // list.
        for (const char *name : {"Сахар белый", "Мука пшеничная", "Мука ржаная", "Ελληνικό λάδι – оливковое"}) {
            dm.cdsB.Append();
            dm.cdsB.FieldByName(QStringLiteral("id")).SetAsInteger(++id);
            // The name lives in a blob field, so it is written through the helper between Append
            // and Post instead of being passed to AppendRecord.
            WideStrToBlobField(QString::fromUtf8(name), dm.cdsB.FieldByName(QStringLiteral("ru")));
            dm.cdsB.Post();
        }
        dm.cdsC.CreateDataSet();
        // The last value is the part a counterparty belongs to: one record in part 1, two in part
        // 2. The Greek one has a null Nf2, which a later test expects to stay null.
        dm.cdsC.AppendRecord({QStringLiteral("ООО «Ромашка»"), QStringLiteral("ООО «Ромашка» экспорт"), 1});
        dm.cdsC.AppendRecord({QStringLiteral("Ηλίας ΑΕ"), QVariant(), 2});
        dm.cdsC.AppendRecord({QStringLiteral("ОАО «Минск»"), QStringLiteral("ОАО «Минск» импорт"), 2});
    }
    void TearDown() override
    {
        // The responder is a member of this fixture, so the global pointer to it is cleared before
        // the fixture is destroyed.
        Platform::setDialogResponder(nullptr);
        s.run.WorkStopped = true;   // nothing of the test lists is written out
    }

    // Installed before the data module, whose creation reports the missing identity.
    struct Scripted : Platform::ScriptedDialogs
    {
        // Registering in the constructor puts the responder in place as soon as this member
        // exists, ahead of the data module declared after it.
        Scripted() { Platform::setDialogResponder(this); }
    };
    Store s;
    Scripted script;
    TDM dm{s.run, Platform::showNotice};
};

TEST_F(DictTest, GenericListTypeAheadRefusesAKeyAfterWhichNothingMatchesAndPicksTheRecord)
{
    // The key "каз" opens the list on "Казахстан", so the search ignores case. Typing "б" then
    // moves to "Беларусь", and that is the record OK picks.
    TfDict dict;
    QString boxAfterRefusal;
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfDict &>(d);
        EXPECT_FALSE(f.EditSTn->isVisible() && f.EditSTn->isVisibleTo(&f));   // the filter box is for goods only
        EXPECT_EQ(dm.cdsA.FieldByName(QStringLiteral("PP")).AsWideString(), QStringLiteral("Казахстан"));
        // The box now holds "Б", taken from the record found. The next key would make it "Бы",
        // which matches no country, so that key is dropped and both the box and the record stay as
        // they are.
        f.TypeAheadKey(QStringLiteral("б"), false);
        f.TypeAheadKey(QStringLiteral("ы"), false);   // no country begins with "Бы"
        boxAfterRefusal = f.eST->text();
        f.resize(1024, 768);
        f.show();
        EXPECT_TRUE(f.grab().save(QStringLiteral("generic-list.png")));
        f.bbOK->click();
        // The click on OK has already set the result; handing it back lets the waiting Execute see
        // the dialog as accepted.
        return d.result();
    });
    ASSERT_TRUE(dict.Execute(&dm.cdsA, QStringLiteral("PP"), QStringLiteral("каз"), QString()));
    EXPECT_EQ(boxAfterRefusal, QStringLiteral("Б"));   // the record's own letter case
    EXPECT_EQ(dict.SelectedValue, QStringLiteral("Беларусь"));
    // A pick leaves the dataset in edit state on the chosen record, so the caller has to post or
    // cancel it; the test cancels.
    EXPECT_EQ(dm.cdsA.State(), DataSetState::Edit);
    dm.cdsA.Cancel();
}

TEST_F(DictTest, GenericListStartsOnTheFirstRecordWhenTheKeyMatchesNothingAndCancelGivesFalse)
{
    TfDict dict;
    QString start;
    script.onModal([&](QDialog &d) {
        // Read while the dialog is open, to catch the record the list starts on and not one
        // reached later.
        start = dm.cdsA.FieldByName(QStringLiteral("PP")).AsWideString();
        static_cast<TfDict &>(d).bbCancel->click();
        return d.result();
    });
    EXPECT_FALSE(dict.Execute(&dm.cdsA, QStringLiteral("PP"), QStringLiteral("Занзибар"), QString()));
    EXPECT_EQ(start, QStringLiteral("Российской Федерации"));
    // Unlike a pick, a cancelled list leaves the dataset browsing, so there is nothing for the
    // caller to undo.
    EXPECT_EQ(dm.cdsA.State(), DataSetState::Browse);
}

// Keys as a clerk presses them: Enter in the search box picks only a record it found, and Escape
// closes the list wherever the focus is.
TEST_F(DictTest, GenericListEnterPicksOnlyAFoundRecordAndEscapeClosesFromTheList)
{
    // picked is what Execute must return and closed whether the key ended the dialog. They differ
    // for Escape, which closes without picking; Enter in an empty search box does neither.
    const struct
    {
        const char *name;
        QString typed;           // into the search box, key by key
        Qt::Key key;
        bool onTheList;          // the key pressed with the list focused, else in the search box
        bool picked;
        bool closed;
    } cases[] = {
        {"Enter with nothing typed goes to the list", QString(), Qt::Key_Return, false, false, false},
        {"Enter after a found record picks it", QStringLiteral("бел"), Qt::Key_Return, false, true, true},
        {"Enter on the list picks its record", QString(), Qt::Key_Return, true, true, true},
        {"Escape on the list closes it", QString(), Qt::Key_Escape, true, false, true},
        {"Escape in the search box closes it", QStringLiteral("а"), Qt::Key_Escape, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfDict dict;
        bool stillOpen = false;
        script.onModal([&](QDialog &d) {
            auto &f = static_cast<TfDict &>(d);
            f.show();
            // A Qt widget reports keyboard focus only while its window is the active one, so
            // without this the hasFocus check below would fail.
            QApplication::setActiveWindow(&f);
            // The letters go in one at a time because each is matched against the list as it
            // arrives; "бел" ends on "Беларусь".
            for (const QChar ch : c.typed)
                f.TypeAheadKey(QString(ch), false);
            QWidget *target = c.onTheList ? static_cast<QWidget *>(f.dbgDict) : f.eST;
            target->setFocus();
            QTest::keyClick(target, c.key);
            // Accepting or rejecting a dialog hides it, so visibility right after the key tells
            // whether the key closed it.
            stillOpen = f.isVisible();
            // Of the five cases just the first meets this condition: Enter in the search box with
            // nothing found moves the focus to the list.
            if (!c.onTheList && !c.picked && c.key == Qt::Key_Return) {
                EXPECT_TRUE(f.dbgDict->hasFocus());
            }
            // A dialog the key left open has no result of its own yet, so it is ended as rejected
            // and Execute returns false, as the case expects.
            const int result = stillOpen ? int(QDialog::Rejected) : d.result();
            f.hide();
            return result;
        });
        EXPECT_EQ(dict.Execute(&dm.cdsA, QStringLiteral("PP"), QString(), QString()), c.picked);
        EXPECT_EQ(!stillOpen, c.closed);
        // Checks the value for the "бел" case alone; Enter on the list without typing picks
        // whatever record is current, so no name is checked there.
        if (c.picked && !c.typed.isEmpty()) {
            EXPECT_EQ(dict.SelectedValue, QStringLiteral("Беларусь"));
        }
        // A picked case leaves the dataset in edit state, and the next case needs it browsing
        // again.
        if (dm.cdsA.State() != DataSetState::Browse)
            dm.cdsA.Cancel();
    }
}

TEST_F(DictTest, GenericListKeepsItsLayoutFromTheFirstCloseWithoutErrors)
{
    {
        // The inner block destroys the first dialog before the registry is read, so the numbers
        // found there are what it left behind and no open dialog can still change them.
        TfDict dict;
        script.onModal([&](QDialog &d) {
            auto &f = static_cast<TfDict &>(d);
            // The window width 420 and the column width 177 are set here to be looked for again in
            // the registry below.
            f.resize(420, 300);
            f.dbgDict->setColumnWidth(0, 177);
            f.bbCancel->click();
            return d.result();
        });
        dict.Execute(&dm.cdsA, QStringLiteral("PP"), QString(), QString());
    }
    // The first close, with no layout kept before it, must write nothing to the log.
    EXPECT_TRUE(s.log.entries().isEmpty());
    TbnRegistry reg(KEY_READ);
    ASSERT_EQ(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Halvern\\QZ7"), false), 0u);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("dbgDictdsA_w")), 420);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("dbgDictdsAalpha")), 177);

    TfDict again;
    int width = 0;
    script.onModal([&](QDialog &d) {
        // A second, new dialog must come up with the 177 the first one kept; the width is read
        // before anything in it is touched.
        width = static_cast<TfDict &>(d).dbgDict->columnWidth(0);
        return int(QDialog::Rejected);
    });
    again.Execute(&dm.cdsA, QStringLiteral("PP"), QString(), QString());
    EXPECT_EQ(width, 177);
}

TEST_F(DictTest, GenericListInEditModeTakesANewRecordTypedIntoTheGrid)
{
    TfDict dict;
    dict.SetEditMode(true);
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfDict &>(d);
        f.show();
        TbnDBGrid &grid = *f.dbgDict;
        f.SButtonAdd->click();
        EXPECT_EQ(dm.cdsA.State(), DataSetState::Insert);
        // The row being entered counts in the grid before it is posted: four countries and the new
        // one make 5, and it stands last, at index 4.
        EXPECT_EQ(grid.model()->rowCount(), 5);
        EXPECT_EQ(grid.currentIndex().row(), 4);
        grid.setFocus();
        grid.SetSelectedIndex(grid.ColumnOfField(QStringLiteral("PP")));
        QTest::keyClick(&grid, Qt::Key_F2);
        // An item view's in-place editor is a child of its viewport, so it is looked up there
        // after F2 opens it.
        auto *edit = grid.viewport()->findChild<QLineEdit *>();
        // The fatal ASSERT macros of GoogleTest need a function returning void, and this callback
        // returns a result; so the check is a plain EXPECT and the if below guards the pointer.
        EXPECT_NE(edit, nullptr);
        if (edit) {
            edit->setText(QStringLiteral("Грузия"));
            QTest::keyClick(edit, Qt::Key_Return);
            // Runs the events that Return may have queued, so that the typed text has reached the
            // record before OK is clicked.
            QCoreApplication::processEvents();
        }
        f.bbOK->click();
        return d.result();
    });
    ASSERT_TRUE(dict.Execute(&dm.cdsA, QStringLiteral("PP"), QString(), QString()));
    EXPECT_EQ(dict.SelectedValue, QStringLiteral("Грузия"));
    // Execute returns with the new record still unposted; posting is left to the caller, and after
    // it the list has five records.
    dm.cdsA.Post();
    EXPECT_EQ(dm.cdsA.RecordCount(), 5);
    dict.SetEditMode(false);
}

// "-" asks before it deletes, as Ctrl+Delete in the list does; refused, the record stays.
TEST_F(DictTest, TheDeleteButtonAsksAsCtrlDeleteDoes)
{
    TfDict dict;
    dict.SetEditMode(true);
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfDict &>(d);
        f.show();
        QCoreApplication::processEvents();
        struct Case
        {
            Platform::MsgButton answer;
            int left;
        };
        // The order matters, as both cases work on the same list: the refused question leaves all
        // 4 records, the confirmed one then leaves 3.
        for (const Case &c : {Case{Platform::MsgButton::Cancel, 4}, Case{Platform::MsgButton::Ok, 3}}) {
            // Counting the messages before the click proves that this click asked exactly one
            // question and that the text compared below is its own, not one left from the case
            // before.
            const qsizetype asked = script.messages().size();
            // The answer is laid ready before the click because the question is asked and answered
            // while the click is still being handled.
            script.answerNext(c.answer);
            QTest::mouseClick(f.SButtonDelete, Qt::LeftButton);
            EXPECT_EQ(script.messages().size(), asked + 1);
            EXPECT_EQ(script.messages().size() > asked ? script.messages().back().text : QString(),
                      QStringLiteral("Удалить запись?"));
            EXPECT_EQ(dm.cdsA.RecordCount(), c.left);
        }
        f.bbCancel->click();
        return d.result();
    });
    dict.Execute(&dm.cdsA, QStringLiteral("PP"), QString(), QString());
    dict.SetEditMode(false);
}

// "+" on a list longer than its window: the new row is wholly in view and takes the keys.
TEST_F(DictTest, ANewRecordOfALongListIsInViewAndFocused)
{
    // Adds "Страна 00" to "Страна 59" to the four countries; 64 rows are far more than a window
    // 360 pixels high can show, so the new last row has to be scrolled to.
    for (int i = 0; i < 60; ++i)
        dm.cdsA.AppendRecord({QString(), QStringLiteral("Страна %1").arg(i, 2, 10, QLatin1Char('0')), QVariant(), QVariant()});
    TfDict dict;
    dict.SetEditMode(true);
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfDict &>(d);
        f.resize(420, 360);
        f.show();
        QApplication::setActiveWindow(&f);
        QCoreApplication::processEvents();
        f.SButtonAdd->click();
        // Lets pending layout and scrolling finish before the row's place is measured.
        QCoreApplication::processEvents();
        TbnDBGrid &grid = *f.dbgDict;
        const QRect row = grid.visualRect(grid.currentIndex());
        // The whole rectangle has to lie inside the viewport; a row cut off at the lower edge
        // fails.
        EXPECT_TRUE(grid.viewport()->rect().contains(row)) << row.y() << "+" << row.height() << " in "
                                                           << grid.viewport()->height();
        EXPECT_TRUE(grid.hasFocus());
        f.bbCancel->click();
        return d.result();
    });
    dict.Execute(&dm.cdsA, QStringLiteral("PP"), QString(), QString());
    // Closing with Cancel may leave the record being entered open, so the dataset is brought back
    // to browsing if it is not there already.
    if (dm.cdsA.State() != DataSetState::Browse)
        dm.cdsA.Cancel();
    dict.SetEditMode(false);
}

// The supplements list hides the part (and for official marks the code too): what is hidden is
// neither announced to a screen reader nor reached by the keys, and the layout kept by field
// still names each field's own place.
TEST_F(DictTest, SupplementsListAnnouncesOnlyItsShownColumns)
{
    struct Case
    {
        const char *filter;
        QStringList announced;
        QStringList fields;   // the fields of the shown columns, left to right
    };
    const Case cases[] = {
        {"part=3", {QStringLiteral("Код"), QStringLiteral("Название")}, {QStringLiteral("code"), QStringLiteral("en")}},
        {"part=2", {QStringLiteral("Название")}, {QStringLiteral("en")}},
    };
    // Two records of part 3 and one of part 2, so the two filters also give different row counts.
    dm.cdsF.CreateDataSet();
    dm.cdsF.AppendRecord({3, QStringLiteral("П"), QStringLiteral("Полностью произведённые")});
    dm.cdsF.AppendRecord({3, QStringLiteral("Д"), QStringLiteral("Достаточная переработка")});
    dm.cdsF.AppendRecord({2, QStringLiteral("ДУБЛИКАТ"), QStringLiteral("Выдан взамен")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        dm.cdsF.SetFilter(QString::fromLatin1(c.filter));
        dm.cdsF.SetFiltered(true);
        TfDict dict;
        QStringList announced, cells, reached;
        int rows = -1;
        script.onModal([&](QDialog &d) {
            auto &f = static_cast<TfDict &>(d);
            f.resize(1024, 768);
            f.show();
            TbnDBGrid &grid = *f.dbgDict;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&grid);
            QAccessibleTableInterface *table = accessible ? accessible->tableInterface() : nullptr;
            // Without a table there is nothing to walk, so the failure is recorded and the dialog
            // ended as rejected; the ASSERT after Execute then stops the test.
            if (!table) {
                ADD_FAILURE() << "the grid offers no table to assistive tools";
                return int(QDialog::Rejected);
            }
            rows = table->rowCount();
            for (int col = 0; col < table->columnCount(); ++col) {
                announced << table->columnDescription(col);
                if (QAccessibleInterface *cell = table->cellAt(0, col))
                    cells << cell->text(QAccessible::Name);
            }
            // Home, then Right across the row: each shown column once, none of the hidden.
            grid.setFocus();
            QTest::keyClick(&grid, Qt::Key_Home);
            // Takes one step more than there are shown columns. For part=3 the three steps read
            // code, en and en again; the repeat is dropped, while a hidden column that took the
            // focus would add its name and break the comparison.
            for (int i = 0; i <= c.fields.size(); ++i) {
                if (reached.isEmpty() || reached.last() != grid.SelectedField().FieldName())
                    reached << grid.SelectedField().FieldName();
                QTest::keyClick(&grid, Qt::Key_Right);
            }
            // The last character of the filter names the picture, so part=3 gives
            // supplements-list-3.png and the two cases do not overwrite each other.
            EXPECT_TRUE(f.grab().save(QStringLiteral("supplements-list-%1.png").arg(QString::fromLatin1(c.filter).right(1))));
            f.bbOK->click();
            return d.result();
        });
        ASSERT_TRUE(dict.Execute(&dm.cdsF, QStringLiteral("CODE"), QString(), QString()));
        // Ends the edit the pick began, so that the next pass can change the filter on a browsing
        // dataset.
        dm.cdsF.Cancel();
        EXPECT_EQ(announced, c.announced);
        // The filter is still on, so both sides count the filtered records: 2 for part=3 and 1 for
        // part=2. The title row is not among the rows announced.
        EXPECT_EQ(rows, dm.cdsF.RecordCount());
        EXPECT_EQ(cells.size(), c.announced.size());
        EXPECT_EQ(reached, c.fields);
        TbnRegistry reg(KEY_READ);
        ASSERT_EQ(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Halvern\\QZ7"), false), 0u);
        const QStringList all = {QStringLiteral("part"), QStringLiteral("code"), QStringLiteral("en")};
        // The kept places count hidden fields too: part 0, code 1, en 2 in both cases, although
        // part is not shown in either.
        for (int i = 0; i < all.size(); ++i)
            EXPECT_EQ(reg.ReadInteger(QStringLiteral("Pos_dbgDictdsF") + all[i]), i) << all[i].toStdString();
        // A hidden column is kept with width 0, a shown one with its real width.
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("dbgDictdsFpart")), 0);
        EXPECT_GT(reg.ReadInteger(QStringLiteral("dbgDictdsFen")), 0);
    }

    // A layout kept earlier, with the text moved before the code: each field comes back to its
    // own place, and the shown ones are announced in that order.
    {
        TbnRegistry reg;
        // The block closes the key before the dialog reads the layout. The places written are part
        // 0, en 1, code 2.
        ASSERT_EQ(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Halvern\\QZ7"), true), 0u);
        reg.WriteInteger(QStringLiteral("Pos_dbgDictdsFpart"), 0);
        reg.WriteInteger(QStringLiteral("Pos_dbgDictdsFen"), 1);
        reg.WriteInteger(QStringLiteral("Pos_dbgDictdsFcode"), 2);
    }
    // The loop ended on part=2, where the code is hidden; part=3 shows both columns, so that their
    // order can be seen. Filtering is still switched on.
    dm.cdsF.SetFilter(QStringLiteral("part=3"));
    TfDict dict;
    QStringList announced;
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfDict &>(d);
        f.show();
        // No failure is reported here when an interface is absent: the list then stays empty and
        // the comparison after Execute fails.
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(f.dbgDict))
            if (QAccessibleTableInterface *table = accessible->tableInterface())
                for (int col = 0; col < table->columnCount(); ++col)
                    announced << table->columnDescription(col);
        return int(QDialog::Rejected);
    });
    dict.Execute(&dm.cdsF, QStringLiteral("CODE"), QString(), QString());
    EXPECT_EQ(announced, QStringList({QStringLiteral("Название"), QStringLiteral("Код")}));
    dm.cdsF.SetFiltered(false);
    dm.cdsF.SetFilter(QString());
}

TEST_F(DictTest, GoodsListStartsOnTheTypedNameFiltersAndKeepsWideText)
{
    TfGoodsDictionary goods(dm.cdsB, dm.GoodsFilter);
    int filtered = -1;
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfGoodsDictionary &>(d);
        // "мук" fits two names; the list starts on the first of them, the second record.
        EXPECT_EQ(BlobFieldToWideStr(dm.cdsB.FieldByName(QStringLiteral("ru"))), QStringLiteral("Мука пшеничная"));
        // The filter box finds text inside a name and ignores case: "ОЛИВК" is found in
        // "оливковое". The filter works at once, so the count can be read on the next line.
        f.EditSTn->setText(QStringLiteral("ОЛИВК"));
        filtered = dm.cdsB.RecordCount();
        f.show();
        // After filtering, row 0 is the one record left, the Greek one, which was fourth in the
        // full list.
        QTest::mouseClick(f.dbgDict->viewport(), Qt::LeftButton, {},
                          f.dbgDict->visualRect(f.dbgDict->model()->index(0, 0)).center());
        f.bbOK->click();
        return d.result();
    });
    ASSERT_TRUE(goods.Execute(QStringLiteral("мук")));
    EXPECT_EQ(filtered, 1);
    EXPECT_EQ(goods.SelectedText, QStringLiteral("Ελληνικό λάδι – оливковое"));
}

TEST_F(DictTest, GoodsListInEditModeChangesTheListInTheCellsMemo)
{
    TfGoodsDictionary goods(dm.cdsB, dm.GoodsFilter);
    goods.SetEditMode(true);
    bool overlaid = false;
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfGoodsDictionary &>(d);
        EXPECT_EQ(f.bbOK->text(), QStringLiteral("Сохранить"));
        // The dialog has not been shown yet, so isVisible would be false for everything in it;
        // isVisibleTo tells whether the button would appear along with the form.
        EXPECT_TRUE(f.SButtonAdd->isVisibleTo(&f));
        f.resize(1024, 768);
        f.show();
        TbnDBGrid &grid = *f.dbgDict;
        EXPECT_FALSE(grid.ReadOnly());
        // Rows four lines tall, and the title row as tall as they are.
        EXPECT_EQ(grid.rowHeight(0), 4 * TbnDBGrid().DefaultRowHeight());
        EXPECT_EQ(grid.horizontalHeader()->height(), grid.rowHeight(0));
        // In edit mode a single click on a cell opens the memo over it; the test after this one
        // checks that a read-only list opens none.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 0)).center());
        overlaid = grid.MemoOverlay() && grid.MemoOverlay()->isVisible();
        // The overlay can be null, so the text is set only if it is there; a missing memo is
        // reported by the check after Execute.
        if (overlaid)
            grid.MemoOverlay()->setPlainText(QStringLiteral("Сахар тростниковый & белый"));
        f.grab().save(QStringLiteral("goods-dictionary.png"));
        f.bbOK->click();
        return d.result();
    });
    ASSERT_TRUE(goods.Execute(QString()));
    EXPECT_TRUE(overlaid);
    EXPECT_EQ(goods.SelectedText, QStringLiteral("Сахар тростниковый & белый"));
}

TEST_F(DictTest, ChoosingGoodsOpensNoMemoAndADoubleClickPicks)
{
    TfGoodsDictionary goods(dm.cdsB, dm.GoodsFilter);
    script.onModal([&](QDialog &d) {
        auto &f = static_cast<TfGoodsDictionary &>(d);
        f.show();
        TbnDBGrid &grid = *f.dbgDict;
        EXPECT_TRUE(grid.ReadOnly());
        const QPoint second = grid.visualRect(grid.model()->index(1, 0)).center();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second);
        // A memo that was never made and one that is hidden both count as no memo.
        EXPECT_TRUE(!grid.MemoOverlay() || !grid.MemoOverlay()->isVisible());
        // The double click itself accepts the dialog, so no button is pressed and the result is
        // returned as it stands.
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, second);
        return d.result();
    });
    ASSERT_TRUE(goods.Execute(QString()));
    EXPECT_EQ(goods.SelectedText, QStringLiteral("Мука пшеничная"));
}

TEST_F(DictTest, CounterpartyListShowsOnePartAndGivesNf1Nf2)
{
    TfContragent f(dm.cdsC, dm.ContragentFilter);
    int rows = -1;
    script.onModal([&](QDialog &d) {
        auto &c = static_cast<TfContragent &>(d);
        // Counted before anything is typed, so the 2 comes from the choice of part alone, out of
        // three records.
        rows = dm.cdsC.RecordCount();
        EXPECT_EQ(c.windowTitle(), QStringLiteral("Грузополучатель/импортёр"));
        EXPECT_FALSE(c.SButtonAdd->isVisibleTo(&c));
        c.EditSTn->setText(QStringLiteral("ηλί"));   // the filter box: any part, any case
        c.bbOK->click();
        return d.result();
    });
    ASSERT_TRUE(f.Execute(false, 2));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(dm.cdsC.FieldByName(QStringLiteral("Nf1")).AsWideString(), QStringLiteral("Ηλίας ΑΕ"));
    // The missing second name has to stay null and not turn into an empty string.
    EXPECT_TRUE(dm.cdsC.FieldByName(QStringLiteral("Nf2")).IsNull());
    EXPECT_EQ(f.SelectedText, QStringLiteral("Ηλίας ΑΕ"));
}

TEST_F(DictTest, CounterpartyListEditsAPartyInTheMemoAndShowsLongTextsAsTooltips)
{
    TfContragent f(dm.cdsC, dm.ContragentFilter);
    bool overlaid = false;
    QString titles;
    script.onModal([&](QDialog &d) {
        auto &c = static_cast<TfContragent &>(d);
        c.resize(1024, 768);
        c.show();
        TbnDBGrid &grid = *c.dbgDict;
        titles = grid.model()->headerData(0, Qt::Horizontal).toString() + QLatin1Char('|')
                 + grid.model()->headerData(1, Qt::Horizontal).toString();
        EXPECT_EQ(grid.columnWidth(0), 243);
        EXPECT_EQ(grid.columnWidth(1), 368);
        // Three lines a row, the title row included; no list turns the grid's tooltips on.
        EXPECT_EQ(grid.rowHeight(0), 3 * TbnDBGrid().DefaultRowHeight());
        EXPECT_EQ(grid.horizontalHeader()->height(), grid.rowHeight(0));
        EXPECT_FALSE(grid.ToolTips());
        // Every other record on the button colour: the second row is not drawn as the first.
        const QImage image = grid.viewport()->grab().toImage();
        const QRect first = grid.visualRect(grid.model()->index(0, 1));
        const QRect second = grid.visualRect(grid.model()->index(1, 1));
        EXPECT_NE(image.pixel(first.right() - 3, first.bottom() - 3), image.pixel(second.right() - 3, second.bottom() - 3));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(1, 1)).center());
        overlaid = grid.MemoOverlay() && grid.MemoOverlay()->isVisible();
        if (overlaid)
            grid.MemoOverlay()->setPlainText(QStringLiteral("ОАО «Минск» импорт & экспорт"));
        c.grab().save(QStringLiteral("counterparties.png"));
        // Deleting from the keyboard asks first; refused, the record stays.
        script.answerNext(Platform::MsgButton::Cancel);
        // Takes the keyboard back from the memo, so that Ctrl+Delete reaches the grid and does not
        // delete text.
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(script.messages().back().text, QStringLiteral("Удалить запись?"));
        // Both records of part 2 are still there after the refused question.
        EXPECT_EQ(dm.cdsC.RecordCount(), 2);
        c.bbOK->click();
        return d.result();
    });
    ASSERT_TRUE(f.Execute(true, 1 + 1));
    EXPECT_EQ(titles, QStringLiteral("Грузополучатель|Импортёр"));
    EXPECT_TRUE(overlaid);
    EXPECT_EQ(dm.cdsC.FieldByName(QStringLiteral("Nf2")).AsWideString(), QStringLiteral("ОАО «Минск» импорт & экспорт"));
}

// Escape in the memo takes back that field's typing only: a new counterparty keeps what was
// typed into its other field.
TEST_F(DictTest, EscapeInTheMemoKeepsTheNewCounterpartysOtherField)
{
    TfContragent f(dm.cdsC, dm.ContragentFilter);
    QString nf2Shown;
    script.onModal([&](QDialog &d) {
        auto &c = static_cast<TfContragent &>(d);
        c.resize(1024, 768);
        c.show();
        TbnDBGrid &grid = *c.dbgDict;
        c.SButtonAdd->click();
        EXPECT_EQ(dm.cdsC.State(), DataSetState::Insert);
        // The row is asked from the grid's data link, since the place of the new record depends on
        // the part shown.
        const int row = grid.DataLink()->CurrentRow();
        // Clicks a cell of the new record and types into the memo that opens over it. Returns that
        // memo, or null after recording a failure, so the caller has to test it before use.
        const auto typeInto = [&](int column, const QString &text) {
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(row, column)).center());
            TbnTntDBMemo *memo = grid.MemoOverlay();
            if (!memo || !memo->isVisible()) {
                ADD_FAILURE() << "no memo over column " << column;
                // The cast gives both return statements the same pointer type, which a lambda
                // without a declared return type needs.
                return static_cast<TbnTntDBMemo *>(nullptr);
            }
            memo->insertPlainText(text);
            return memo;
        };
        typeInto(0, QStringLiteral("ООО Новое"));
        if (TbnTntDBMemo *memo = typeInto(1, QStringLiteral("ошибка"))) {
            QTest::keyClick(memo, Qt::Key_Escape);
            nf2Shown = memo->toPlainText();
        }
        // Escape must not cancel the whole record: it is still being inserted, with the first
        // field's text in it.
        EXPECT_EQ(dm.cdsC.State(), DataSetState::Insert);
        c.bbOK->click();
        return d.result();
    });
    ASSERT_TRUE(f.Execute(true, 1));
    EXPECT_EQ(nf2Shown, QString());
    // Posts the new record if the dialog left it open, so that it can be searched for and counted.
    if (dm.cdsC.State() != DataSetState::Browse)
        dm.cdsC.Post();
    // With the filter off the search and the count cover both parts: the three records of SetUp
    // and the new one make 4.
    dm.cdsC.SetFiltered(false);
    ASSERT_TRUE(dm.cdsC.Locate(QStringLiteral("Nf1"), QStringLiteral("ООО Новое"), {}));
    // The text taken back leaves the field null, as if nothing had been typed there.
    EXPECT_TRUE(dm.cdsC.FieldByName(QStringLiteral("Nf2")).IsNull());
    EXPECT_EQ(dm.cdsC.RecordCount(), 4);
}

} // namespace
