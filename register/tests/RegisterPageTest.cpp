// Tests of the register page on a real store, driven as a user would: pages and tabs, sorting,
// the own-certificates filter, the jumps along the links, every status action with the rows
// checked afterwards, the refusals with their messages, the enabled states, the wheel messages,
// the cell texts and status colours, and the edit mode of an editor left without saving.
#include "register/ListSQLite.h"
#include "register/PageTabs.h"
#include "register/RegisterModel.h"

#include "tests/support/RegisterFixture.h"

#include "Globals/common/CommonQZ7.h"
#include "store/ParamQuery.h"
#include "Globals/controls/HlDialogs.h"
#include "Globals/layout/FormParams.h"
#include "Platform/Dialogs.h"
#include "Platform/PostedMessage.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/StatusMessages.h"

using namespace RegisterTest;
using Platform::MsgButton;

namespace {

// The page over a store, with the main window's part played by recorders.
struct Page : Store
{
    // Members are destroyed in reverse order of declaration, so the scripted dialogs outlive the
    // page that raises them. Keep this member above page.
    Platform::ScriptedDialogs dialogs;
    // Null until open() runs. select(), messages() after an action and buffer() all suppose an
    // opened page, and buffer() and select() dereference it without a check.
    std::unique_ptr<TfListSQLite> page;
    // The answer of the openEditor hook. When false, the hook records no mode and returns false,
    // which is how a case plays a main window that has no editor to show.
    bool editorAvailable = true;
    bool printAvailable = true;
    QList<int> editorModes;    // EditMode each time the editor was opened
    QList<qint64> printed;     // the current certificate each time printing was asked for
    bool holdPrint = false;               // the print page stays open: its next step waits
    std::function<void()> afterPrint;     // that step
    bool editEnabled = false;
    int views = 0;

    // Rows inserted before this call are in the list at the first show; rows inserted later need
    // UpdatePageTabs() to be counted. A second call builds the new page over the same store before
    // the assignment destroys the old one, so for a moment two pages exist.
    void open()
    {
        page = std::make_unique<TfListSQLite>(store, countries, run);
        // The session's mark for the database. The markerLost cases later store a different
        // NetGuid option, so that the page finds the database held by another run.
        page->Certificates().SessionGuid = kGuid;
        // A fixed day keeps the dates written by the actions predictable: the cases expect
        // 02.03.2024 as text and 45353 as a day number, one more than 45352, which the cell tests
        // read as 01.03.2024.
        page->Certificates().Today = [] { return kToday; };
        // The mode is copied at the moment of the call, because the page may reset run.EditMode
        // later; a test can then still see what the editor was opened for.
        page->Hooks.openEditor = [this] {
            if (editorAvailable)
                editorModes.append(run.EditMode);
            return editorAvailable;
        };
        // The certificate is recorded before the following step runs, so the entry names the row
        // that was current when printing was asked for, or -1 when there was none. With printing
        // unavailable nothing is recorded and the step is not run; the false result is all the
        // page learns.
        page->Hooks.printOnBlank = [this](const std::function<void()> &afterwards) {
            if (printAvailable) {
                printed.append(page->CurrentId().value_or(-1));
                // A print page that printed at once, or one still open with its step to come.
                if (afterwards && holdPrint)
                    afterPrint = afterwards;
                else if (afterwards)
                    afterwards();
            }
            return printAvailable;
        };
        page->Hooks.editEnabled = [this] { return editEnabled; };
        page->Hooks.view = [this] { ++views; };
        page->resize(1000, 700);
        page->show();
    }
    // ASSERT_TRUE returns from this helper only, not from the calling test: after a failed
    // selection the test is marked failed but goes on with whatever row is current.
    void select(qint64 id) { ASSERT_TRUE(page->ShowCertificate(id)) << "certificate " << id << " is not listed"; }

    // The answers of the dialogs to come: the blank-paper confirmation and the comment boxes.
    void answerDialogs(int paper, const QString &comment, bool confirmComment, int times = 4)
    {
        // The same handler is registered several times because one action may raise several
        // dialogs; the longest chain among the cases is three (comment, paper, comment), so the
        // default of four covers it. The captures are by value, since the handlers run after this
        // function has returned.
        for (int i = 0; i < times; ++i)
            dialogs.onModal([paper, comment, confirmComment](QDialog &d) {
                // The paper question is told apart by its object name and gets its own answer, 6
                // for Yes or 7 to refuse; every other dialog falls through to the comment handling
                // below.
                if (d.objectName() == QLatin1String("FormDlgPaper"))
                    return paper;
                // The text is typed even when the box is about to be cancelled, so a cancelled
                // case also shows that typed text alone changes nothing.
                if (auto *edit = d.findChild<QPlainTextEdit *>(QStringLiteral("comment")))
                    edit->setPlainText(comment);
                // These are the values of QDialog::Accepted and QDialog::Rejected.
                return confirmComment ? 1 : 0;
            });
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const auto &m : dialogs.messages())
            texts.append(m.text);
        return texts;
    }
    // The parameters an action prepares for the editor. The duplicate, replacement and new-project
    // cases look here because their certificate is not yet a row of the table.
    ParamQuery &buffer() { return page->Certificates().Buffer(); }
    // Cannot tell a deleted row from status 0: column() gives the text "<no row>" for an absent
    // row, and toInt() turns that into 0. Test for deletion with column() itself.
    int status(qint64 id) { return column(id, "STATUS").toInt(); }
};

// ---------------------------------------------------------------------------------------------
// Pages and tabs

TEST(RegisterPage, TabsHoldAThousandEachCountedFromTheEndAndTheLastIsSelected)
{
    struct Case
    {
        int rows;
        QStringList tabs;
        int shown;   // rows on the selected (last) tab
    };
    // The row counts lie on both sides of a page boundary. With 1001 rows the second tab holds a
    // single row and its caption is one number, not a range; with 2500 the last tab holds the
    // remaining 500.
    const Case cases[] = {
        {0, {}, 0},
        {61, {QStringLiteral("1–61")}, 61},
        {1000, {QStringLiteral("1–1000")}, 1000},
        {1001, {QStringLiteral("1–1000"), QStringLiteral("1001")}, 1},
        {2500, {QStringLiteral("1–1000"), QStringLiteral("1001–2000"), QStringLiteral("2001–2500")}, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        Page p;
        // The date grows with the id, so in the default order, latest change first, the highest id
        // comes first. Many tests below derive the expected id from this.
        p.bulk(1, c.rows, [](qint64 i) { return 40000 + i; });
        p.open();
        QStringList tabs;
        for (int i = 0; i < p.page->TabControlList->PageCount(); ++i)
            tabs.append(p.page->TabControlList->PageText(i));
        EXPECT_EQ(tabs, c.tabs);
        // The size is signed, so an empty register expects -1: no tab is selected.
        EXPECT_EQ(p.page->TabControlList->CurrentPage(), c.tabs.size() - 1);
        EXPECT_EQ(p.page->SelectedCount(), c.rows);
        EXPECT_EQ(p.page->PageRowCount(), c.shown);
        if (c.rows > 0) {
            // The selected tab starts with the newest certificate; the tab "1–1000" ends with the oldest.
            EXPECT_EQ(p.page->CurrentId(), std::optional<qint64>(c.rows));
            // Tab numbers count from the oldest certificate while rows run from the newest. For
            // 2500 rows the last tab shows ids 2500 down to 2001 and the first tab ids 1000 down
            // to 1, hence id 1 in its last row.
            p.page->TabControlList->SetCurrentPage(0);
            EXPECT_EQ(p.page->PageRowCount(), std::min(c.rows, 1000));
            EXPECT_EQ(p.page->Master->Id(p.page->PageRowCount() - 1), 1);
        }
    }
}

// However many pages the list has, only a window of tabs around the selected one is made, and
// they read as the whole row of tabs would.
TEST(RegisterPage, PagerHoldsAWindowOfTabsWhateverThePageCount)
{
    // The pager is tested alone, without a store or a list: it needs just the rows per page and
    // the row count, so ten million rows cost nothing here.
    TPageTabs tabs(1000);
    QList<qint64> selected;
    QObject::connect(&tabs, &TPageTabs::currentChanged, [&](qint64 page) { selected.append(page); });
    tabs.SetRowCount(10000000);
    EXPECT_EQ(tabs.PageCount(), 10000);
    // Setting the row count selects the last page: 10000000 / 1000 gives pages 0 to 9999.
    EXPECT_EQ(tabs.CurrentPage(), 9999);
    ASSERT_EQ(tabs.Bar()->count(), TPageTabs::Window);
    EXPECT_EQ(tabs.Bar()->tabText(tabs.Bar()->currentIndex()), QStringLiteral("9999001–10000000"));
    // A page p starts at row p * 1000 + 1, so this caption is page 9960. The index in the bar is
    // not the page number; take the page from CurrentPage().
    EXPECT_EQ(tabs.Bar()->tabText(0), QStringLiteral("9960001–9961000"));

    // A click on the first tab shown selects its page and brings the tabs before it into view.
    tabs.Bar()->setCurrentIndex(0);
    // Selecting the first real tab shifts the window, so the same page now sits at a later index
    // of the bar. Its caption stays the same, which is what the user goes by.
    EXPECT_EQ(tabs.CurrentPage(), 9960);
    EXPECT_EQ(tabs.Bar()->tabText(tabs.Bar()->currentIndex()), QStringLiteral("9960001–9961000"));
    EXPECT_GT(tabs.Bar()->currentIndex(), 0);
    EXPECT_EQ(tabs.Bar()->count(), TPageTabs::Window);

    // A page more keeps the selection and the number of real tabs.
    tabs.SetRowCount(10001000);
    // The 10001st page is added at the end, and numbering runs from the oldest row, so the
    // existing pages keep their numbers and captions.
    EXPECT_EQ(tabs.CurrentPage(), 9960);
    EXPECT_EQ(tabs.Bar()->count(), TPageTabs::Window);
    // Two signals in all: one for the first count, one for the click. Moving the window and a
    // recount that keeps the selected page emit nothing; an extra signal would make a listener
    // load its page again.
    EXPECT_EQ(selected, (QList<qint64>{9999, 9960}));

    // The window stops at the first page instead of reaching before it, so here index and page
    // number agree.
    tabs.SetCurrentPage(0);
    EXPECT_EQ(tabs.Bar()->tabText(0), QStringLiteral("1–1000"));
    EXPECT_EQ(tabs.Bar()->currentIndex(), 0);

    // With fewer pages than the window holds, the bar has one tab per page. Page 0 still exists
    // among the three and therefore stays selected.
    tabs.SetRowCount(3000);
    EXPECT_EQ(tabs.Bar()->count(), 3);
    EXPECT_EQ(tabs.CurrentPage(), 0);
    // No rows leave no tabs, and the selected page becomes -1; callers must expect that value.
    tabs.SetRowCount(0);
    EXPECT_EQ(tabs.Bar()->count(), 0);
    EXPECT_EQ(tabs.CurrentPage(), -1);
}

TEST(RegisterPage, ARecountThatKeepsThePagesKeepsTheTabAndTheCertificate)
{
    Page p;
    p.bulk(1, 2500, [](qint64 i) { return 40000 + i; });
    p.open();
    p.page->TabControlList->SetCurrentPage(0);
    // Tab 0 shows ids 1000 down to 1, so row 7 is certificate 993. A row other than the first is
    // chosen because a reload that lost the cursor would most likely land on row 0.
    p.page->dbgM->selectRow(7);
    const qint64 chosen = *p.page->CurrentId();
    p.page->UpdatePageTabs();
    EXPECT_EQ(p.page->TabControlList->CurrentPage(), 0);
    EXPECT_EQ(p.page->CurrentId(), std::optional<qint64>(chosen));
    // One more certificate makes no new page: still the same tab, its window one row further.
    Cert extra;
    extra.id = 9999;
    // This date is later than those of the bulk rows, which end at 42500, so the new row goes to
    // the top of the list and belongs to the last tab. Tab 0 keeps its certificates, but they now
    // start at offset 1501 instead of 1500.
    extra.lastDate = 50000;
    p.insert(extra);
    // The insert went straight to the store, past the page, so the recount has to be asked for.
    p.page->UpdatePageTabs();
    EXPECT_EQ(p.page->TabControlList->PageCount(), 3);
    EXPECT_EQ(p.page->TabControlList->CurrentPage(), 0);
    EXPECT_EQ(p.page->SelectedCount(), 2501);
}

TEST(RegisterPage, GoodsRowsFollowTheCurrentCertificateAndTheMemoShowsBoxEight)
{
    Page p;
    Cert a;
    a.id = 1;
    p.insert(a);
    Cert b;
    b.id = 2;
    // Without goods this certificate has no detail rows, so moving to it must empty both the lower
    // grid and the memo rather than leave those of certificate 1.
    b.goods = false;
    p.insert(b);
    p.open();
    p.select(1);
    ASSERT_EQ(p.page->Detail->rowCount(), 1);
    // The same stored text is shown in two ways: a grid cell puts a space for the line break, to
    // stay on one line, while the memo keeps the break.
    EXPECT_EQ(p.page->Detail->index(0, 3).data().toString(), QStringLiteral("Товар вторая строка"));
    EXPECT_EQ(p.page->MemoD7->toPlainText(), QStringLiteral("Товар\nвторая строка"));
    p.select(2);
    EXPECT_EQ(p.page->Detail->rowCount(), 0);
    EXPECT_TRUE(p.page->MemoD7->toPlainText().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Sorting

TEST(RegisterPage, TitleClicksToggleTheOrderAsTheListAlwaysDid)
{
    Page p;
    // 7 and 30 have no common factor, so the thirty dates are all different and do not follow the
    // ids: id 1 gets 40007, id 30 gets 40000. An order by date can then not be mistaken for an
    // order by id.
    p.bulk(1, 30, [](qint64 i) { return 40000 + (i * 7) % 30; });
    p.open();
    // Sections are counted in the model the grid shows, which may differ from the position in
    // MasterColumns(), so the column is looked up by the field name its header carries.
    const QAbstractItemModel *shown = p.page->dbgM->model();
    const auto columnOf = [shown](const char *field) {
        for (int i = 0; i < shown->columnCount(); ++i)
            if (shown->headerData(i, Qt::Horizontal, kFieldNameRole).toString() == QLatin1String(field))
                return i;
        return -1;
    };
    struct Click
    {
        const char *column;
        const char *field;   // the order afterwards
        bool descending;
    };
    // The clicks build on one another, so their order matters. A plain column starts ascending and
    // turns round when clicked again. The date columns x1, d112 and DateBad all order by LastDate
    // and reverse the direction in force, even one left by another column: after d01 ascending, x1
    // gives descending; after Sender descending, DateBad gives ascending.
    const Click clicks[] = {
        {"d01", "d01", false},          {"d01", "d01", true},          {"d01", "d01", false},
        {"x1", "LastDate", true},       {"d112", "LastDate", false},   {"RefereceNo", "RefereceNo", false},
        {"Sender", "Sender", false},    {"Sender", "Sender", true},    {"DateBad", "LastDate", false},
    };
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.column);
        // The header's signal is emitted directly, so no mouse position or visible section is
        // needed for the click.
        p.page->dbgM->horizontalHeader()->sectionClicked(columnOf(c.column));
        EXPECT_EQ(p.page->List().OrderField(), QLatin1String(c.field));
        EXPECT_EQ(p.page->List().OrderDescending(), c.descending);
        // The first row is the first of that order.
        Platform::Sql::Statement first(p.db(), QStringLiteral("SELECT id FROM mcod ORDER BY \"%1\" %2, rowid %3 LIMIT 1")
                                                   .arg(QLatin1String(c.field), c.descending ? QStringLiteral("DESC") : QStringLiteral("ASC"),
                                                        c.descending ? QStringLiteral("ASC") : QStringLiteral("DESC")));
        // Equal values are ordered by rowid against the direction of the sort, the rule of the
        // list itself, so the first row is definite even where the column's values tie.
        ASSERT_TRUE(first.step());
        EXPECT_EQ(p.page->Master->Id(0), first.columnInt64(0));
    }
    // The list action brings the default order back.
    p.page->ListShown();
    EXPECT_TRUE(p.page->List().IsDefaultOrder());
}

// Records the wait windows shown, and whether the index of an order existed at that moment.
class WaitWindowsShown : public QObject
{
public:
    explicit WaitWindowsShown(std::function<bool()> indexExists) : m_indexExists(std::move(indexExists))
    {
        // Installed on the application object, the filter sees the events of all objects of the
        // GUI thread, so the page's wait window need not be known beforehand.
        qApp->installEventFilter(this);
    }
    // Taken off in the destructor's body, before m_indexExists is destroyed, so that no event can
    // call it afterwards.
    ~WaitWindowsShown() override { qApp->removeEventFilter(this); }
    QList<bool> shown;   // per window: the index existed already

protected:
    // Matches the native QWindow by its title; the Show event of the widget itself fails the cast,
    // so one window is not counted twice. The store is queried while the event is being delivered,
    // which is what fixes the order of notice and index. Returning false lets the event go on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Show && window && window->title() == QLatin1String("WaitNew"))
            shown.append(m_indexExists());
        return false;
    }

private:
    // Called during event delivery, so whatever it captures must outlive this object. The tests
    // create the page first and the recorder after it, and destruction runs the other way.
    std::function<bool()> m_indexExists;
};

TEST(RegisterPage, TheFirstSortByAColumnIsAnnouncedBeforeItsIndexIsMade)
{
    Page p;
    p.bulk(1, 30, [](qint64 i) { return 40000 + i; });
    p.open();
    const auto indexExists = [&p] {
        Platform::Sql::Statement q(p.db(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'mcodSortSender'"));
        return q.step();
    };
    // If the index were there already, the test could not show that the sort makes it.
    ASSERT_FALSE(indexExists());
    const QAbstractItemModel *shown = p.page->dbgM->model();
    int sender = -1, blank = -1;
    for (int i = 0; i < shown->columnCount(); ++i) {
        const QString field = shown->headerData(i, Qt::Horizontal, kFieldNameRole).toString();
        if (field == QLatin1String("Sender"))
            sender = i;
        if (field == QLatin1String("x1"))
            blank = i;
    }
    // Created after open(), because the first show of a register may itself announce the list's
    // own indexes, and that window must not be counted here.
    WaitWindowsShown waits(indexExists);
    // A date column orders by the day of the last change, whose index is always there.
    p.page->dbgM->horizontalHeader()->sectionClicked(blank);
    EXPECT_TRUE(waits.shown.isEmpty());
    p.page->dbgM->horizontalHeader()->sectionClicked(sender);
    // One entry says that one window was shown; its false says that the index was not there yet at
    // that moment. Had the index been made first, the entry would be true.
    EXPECT_EQ(waits.shown, QList<bool>{false});
    EXPECT_TRUE(indexExists());
    EXPECT_EQ(p.page->List().OrderField(), QLatin1String("Sender"));
    // Once made, the index serves every later sort by the column: nothing more to announce.
    p.page->dbgM->horizontalHeader()->sectionClicked(sender);
    p.page->ListShown();
    p.page->dbgM->horizontalHeader()->sectionClicked(sender);
    // A reversed sort, a return to the default order and a new sort by the column have added no
    // entry.
    EXPECT_EQ(waits.shown, QList<bool>{false});
    for (QWindow *w : QGuiApplication::allWindows())
        EXPECT_FALSE(w->title() == QLatin1String("WaitNew") && w->isVisible());
}

// A register made by an older program gets the list's indexes on its first show, announced as
// the first sort is; a register that has them shows no notice.
TEST(RegisterPage, TheIndexesOfAnOlderRegisterAreAnnouncedBeforeTheyAreMade)
{
    Page p;
    p.bulk(1, 30, [](qint64 i) { return 40000 + i; });
    const auto indexExists = [&p] {
        Platform::Sql::Statement q(p.db(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'mcodAuthorDate'"));
        return q.step();
    };
    // The fixture's register starts without this index, which makes it stand for the older
    // register.
    ASSERT_FALSE(indexExists());
    // Created before open(), unlike in the test above, because the show inside open() is the
    // moment under test.
    WaitWindowsShown waits(indexExists);
    p.open();
    EXPECT_EQ(waits.shown, QList<bool>{false});
    EXPECT_TRUE(indexExists());
    EXPECT_EQ(p.page->SelectedCount(), 30);
    // A new page over the same store now finds the index, so the recorder still holds the single
    // entry of the first show.
    p.open();
    EXPECT_EQ(waits.shown, QList<bool>{false});
    for (QWindow *w : QGuiApplication::allWindows())
        EXPECT_FALSE(w->title() == QLatin1String("WaitNew") && w->isVisible());
}

TEST(RegisterPage, ListsOnlyFoundCertificatesUntilTheListActionShowsAllAgain)
{
    Page p;
    p.bulk(1, 10, [](qint64 i) { return 40000 + i; });
    // A search left its mark on three certificates only.
    p.db().exec(QStringLiteral("UPDATE mcod SET sel = 'FALSE' WHERE id NOT IN (2, 5, 7)"));
    p.open();
    EXPECT_EQ(p.page->SelectedCount(), 3);
    // Of the marked ids 2, 5 and 7, the last has the latest date and so stands first.
    EXPECT_EQ(p.page->Master->Id(0), 7);
    p.page->ListShown();
    EXPECT_EQ(p.page->SelectedCount(), 10);
    // The list action sets the marks in the table itself, not just in the view, so this is checked
    // with a query of its own.
    EXPECT_EQ(p.count(QStringLiteral("SELECT count(*) FROM mcod WHERE sel = 'TRUE'")), 10);
    EXPECT_EQ(p.page->CurrentId(), std::optional<qint64>(10));
}

// ---------------------------------------------------------------------------------------------
// Own certificates

TEST(RegisterPage, OwnCertificatesFilterIsTheUsersNameBoundAsAValue)
{
    struct Case
    {
        QString user;
        int userId;
        bool clickMyOnly;    // the administrator presses "Только мои"
        int expected;
        bool myOnlyEnabled;
    };
    // Seven certificates each time: three by "x2", one by the user of the case, and one each by
    // three others. User "x2" thus has 3 + 1 = 4, the user with quotes in the name just 1, and the
    // administrator sees all 7, or after the button 2: the user's row and the one added under the
    // same name.
    const Case cases[] = {
        // A user named like the column: as SQL text this listed every certificate.
        {QStringLiteral("x2"), 2, false, 4, false},
        {QStringLiteral("\" OR \"\"=\""), 3, false, 1, false},
        {QStringLiteral("Aдминистратор"), 1, false, 7, true},
        {QStringLiteral("Aдминистратор"), 1, true, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        // The user has to be set in run before ApplyAuthorFilter(), which derives both the filter
        // and the button's state from it.
        Page p;
        p.run.CurrentUserName = c.user;
        p.run.CurrentUserId = c.userId;
        qint64 id = 1;
        for (const QString &author : {QStringLiteral("x2"), QStringLiteral("x2"), QStringLiteral("x2"), c.user,
                                      QStringLiteral("Петров"), QStringLiteral("Aдминистратор")}) {
            Cert r;
            r.id = id++;
            r.x2 = author;
            p.insert(r);
        }
        Cert other;
        other.id = id;
        other.x2 = QStringLiteral("Сидоров");
        p.insert(other);
        p.open();
        p.page->ApplyAuthorFilter();   // as the start-up does
        if (c.clickMyOnly)
            p.page->aMyOnly->trigger();
        EXPECT_EQ(p.page->SelectedCount(), c.expected);
        EXPECT_EQ(p.page->aMyOnly->isEnabled(), c.myOnlyEnabled);
        // For an ordinary user the button is checked and disabled: the filter is on and cannot be
        // taken off. For the administrator it follows the clicks.
        EXPECT_EQ(p.page->aMyOnly->isChecked(), !c.myOnlyEnabled || c.clickMyOnly);
        EXPECT_EQ(p.page->List().AuthorFilter().value_or(QString()), p.page->aMyOnly->isChecked() ? c.user : QString());
        if (c.clickMyOnly) {
            // A second press takes the filter off again: all seven rows return, and the filter is
            // absent altogether rather than an empty name, which would look for certificates with
            // no author.
            p.page->aMyOnly->trigger();
            EXPECT_EQ(p.page->SelectedCount(), 7);
            EXPECT_FALSE(p.page->List().AuthorFilter().has_value());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Links

TEST(RegisterPage, GoToALinkedCertificatePrefersTheOneThatIsNotASpoiledBlank)
{
    const QString linked = QStringLiteral("RUBY4001000500");
    struct Case
    {
        const char *name;
        QList<Cert> targets;
        int fillers;              // certificates between the two, so the target is on another tab
        bool otherAuthor;         // the target belongs to someone else (own filter on)
        qint64 expected;          // 0: the cursor stays
        quint32 message;          // 0: none
    };
    // Targets are dated 45000, fillers 45500 and the source 46000, so the source heads the list
    // and the targets end it. With 1500 fillers there are 1502 rows: the source is on the last
    // tab, the target on the first.
    const auto target = [&](qint64 id, int status, const QString &author = kUser) {
        Cert c;
        c.id = id;
        c.status = status;
        c.number = linked;
        c.d01 = 900 + id;
        c.x2 = author;
        c.lastDate = 45000;
        return c;
    };
    // In the first case the duplicate lies between two spoiled blanks with the same number, so
    // taking either the first or the last match would fail; the status has to decide. The two
    // messages tell a number that is not in the register from one that the filter hides.
    const Case cases[] = {
        {"a duplicate with a spoiled twin", {target(2, csSpoiled), target(3, csDuplicate), target(4, csSpoiled)}, 0, false, 3, 0},
        {"only the spoiled one is left", {target(2, csSpoiled)}, 0, false, 2, 0},
        {"no such certificate", {}, 0, false, 0, msgLinkedNotFound},
        {"on another tab", {target(2, csDuplicate)}, 1500, false, 2, 0},
        {"filtered out", {target(2, csDuplicate, QStringLiteral("Петров"))}, 0, true, 0, msgLinkedNotListed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        Cert source;
        source.id = 1;
        source.status = csIssued;
        source.goDuplicate = linked;
        source.lastDate = 46000;
        p.insert(source);
        for (const Cert &t : c.targets)
            p.insert(t);
        p.bulk(1000, c.fillers, [](qint64) { return 45500; });
        p.open();
        p.page->ApplyAuthorFilter();
        p.select(1);
        // Kept so that the case with fillers can show that the jump really changed the tab, and
        // did not just find the id on the same one.
        const int tab = p.page->TabControlList->CurrentPage();
        ASSERT_TRUE(p.page->aGoDuplicate->isEnabled());
        p.page->aGoDuplicate->trigger();
        EXPECT_EQ(p.page->CurrentId(), std::optional<qint64>(c.expected ? c.expected : 1));
        if (c.fillers > 0) {
            EXPECT_NE(p.page->TabControlList->CurrentPage(), tab);
        }
        if (c.message) {
            ASSERT_EQ(p.messages().size(), 1);
            EXPECT_EQ(p.messages().first(), GetCaptionFmt(c.message, {linked}));
        } else {
            EXPECT_TRUE(p.messages().isEmpty()) << p.messages().join(QLatin1Char('|')).toStdString();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Status actions

struct ActionCase
{
    const char *name = "";
    QList<Cert> rows;
    qint64 current = 0;
    // A pointer to a member, not to an action: each case gets a page of its own, and the action is
    // taken from that page when the case runs.
    QAction *TfListSQLite::*action = nullptr;
    int paper = 6;                 // blank-paper answer (6 Yes)
    QString comment;               // typed into each comment box
    bool confirm = true;           // the comment boxes confirmed
    QList<MsgButton> answers;      // to the message boxes, in order
    bool markerLost = false;       // another run took the database-in-use marker
    bool printAvailable = true;
    bool editorAvailable = true;
    // Statuses are read from the store, not from the grid. Rows that an action must leave alone
    // are listed too, as certificate 2 in the annulment case.
    QMap<qint64, int> statuses;    // afterwards (-1: the row is gone)
    QStringList modals;            // the dialogs shown, in order
    QList<qint64> printed;
    QList<int> editorModes;
    // Optional. Runs last, with the page still open, for what the common fields cannot express.
    std::function<void(Page &)> check;
};

// Sets what differs in every case; the rest keeps the defaults of ActionCase: paper confirmed,
// comment boxes confirmed, editor and print page available.
ActionCase make(const char *name, const QList<Cert> &rows, qint64 current, QAction *TfListSQLite::*action)
{
    ActionCase c;
    c.name = name;
    c.rows = rows;
    c.current = current;
    c.action = action;
    return c;
}

// Here the lower id has the later date, the reverse of the bulk rows: row 1 is dated 45351, row 2
// 45350. All lie before the fixed day 45353, so a date written by an action is noticed.
Cert row(qint64 id, int status, const QString &author = kUser)
{
    Cert c;
    c.id = id;
    c.status = status;
    c.x2 = author;
    c.lastDate = 45352 - id;
    return c;
}

QString paper()
{
    return QStringLiteral("FormDlgPaper");
}
QString comment()
{
    return QStringLiteral("ShowDlgComment");
}

std::vector<ActionCase> actionCases()
{
    std::vector<ActionCase> cases;
    {
        // The dialogs come in the order paper, comment; printing follows with the certificate
        // still current. The issue also stamps the fixed day on x1 as text and on LastDate as a
        // number.
        ActionCase c = make("issue a project", {row(1, csDraft)}, 1, &TfListSQLite::aComplete);
        c.comment = QStringLiteral("выдан");
        c.statuses = {{1, csIssued}};
        c.modals = {paper(), comment()};
        c.printed = {1};
        c.check = [](Page &p) {
            EXPECT_EQ(p.wide(1, "comment"), QStringLiteral("выдан"));
            EXPECT_EQ(p.column(1, "x1").toString(), QStringLiteral("02.03.2024"));
            EXPECT_EQ(p.column(1, "LastDate").toLongLong(), 45353);
            EXPECT_EQ(p.page->CurrentId(), std::optional<qint64>(1));
            EXPECT_EQ(p.page->LastStatusText(),
                      QStringLiteral("Сертификат %1: выдан").arg(p.page->CurrentText(QStringLiteral("RefereceNo"))));
        };
        cases.push_back(c);
    }
    {
        // Answer 7 stops the action before the comment box, so the paper question is the single
        // dialog and the project stays a project.
        ActionCase c = make("an issue refused at the blank prints nothing", {row(1, csDraft)}, 1, &TfListSQLite::aComplete);
        c.paper = 7;
        c.statuses = {{1, csDraft}};
        c.modals = {paper()};
        cases.push_back(c);
    }
    {
        // The status is changed before printing is tried, so a failed print leaves the certificate
        // issued and is told in the status text alone.
        ActionCase c = make("an issue without a print page says so", {row(1, csCopyDraft)}, 1, &TfListSQLite::aComplete);
        c.printAvailable = false;
        c.statuses = {{1, csIssued}};
        c.modals = {paper(), comment()};
        c.check = [](Page &p) { EXPECT_EQ(p.page->LastStatusText(), GetCaption(msgPrintUnavailable)); };
        cases.push_back(c);
    }
    {
        // The tab in the typed text is stored as a space. Author and date of the annulment are
        // written with it, and the neighbouring issued row stays as it was.
        ActionCase c = make("annul an issued certificate", {row(1, csIssued), row(2, csIssued)}, 1, &TfListSQLite::aCancel);
        c.comment = QStringLiteral("ошибка\tв графе 8");
        c.statuses = {{1, csAnnulled}, {2, csIssued}};
        c.modals = {comment()};
        c.check = [](Page &p) {
            EXPECT_EQ(p.wide(1, "TextBad"), QStringLiteral("ошибка в графе 8"));
            EXPECT_EQ(p.column(1, "AuthorBad").toString(), kUser);
            EXPECT_EQ(p.column(1, "DateBad").toString(), QStringLiteral("02.03.2024"));
        };
        cases.push_back(c);
    }
    {
        ActionCase c = make("annul cancelled in its comment box", {row(1, csIssuedInstead)}, 1, &TfListSQLite::aCancel);
        c.confirm = false;
        c.statuses = {{1, csIssuedInstead}};
        c.modals = {comment()};
        cases.push_back(c);
    }
    {
        // The comment box still appears, since the marker is looked at after it. The row is then
        // left alone, the work is marked as stopped and the actions go off.
        ActionCase c = make("annul while another run holds the database", {row(1, csIssued)}, 1, &TfListSQLite::aCancel);
        c.markerLost = true;
        c.statuses = {{1, csIssued}};
        c.modals = {comment()};
        c.check = [](Page &p) {
            EXPECT_TRUE(p.messages().contains(GetCaption(msgDatabaseTakenOver)));
            EXPECT_TRUE(p.run.WorkStopped);
            EXPECT_FALSE(p.page->aCancel->isEnabled());
        };
        cases.push_back(c);
    }
    {
        ActionCase c = make("a duplicate registered as a spoiled blank", {row(1, csDuplicate)}, 1, &TfListSQLite::aBadPaper);
        c.comment = QStringLiteral("замят");
        c.statuses = {{1, csSpoiled}};
        c.modals = {comment()};
        c.check = [](Page &p) { EXPECT_EQ(p.wide(1, "TextBad"), QStringLiteral("замят")); };
        cases.push_back(c);
    }
    {
        // The duplicate exists just in the buffer until the editor saves it, so the table still
        // has one row. It has the next id, 2, and refers back to its original through goTrue,
        // while the certificate printed is the original, 1.
        ActionCase c = make("a duplicate is prepared, printed and edited", {row(1, csIssued)}, 1, &TfListSQLite::aDuplicate);
        c.comment = QStringLiteral("утерян");
        c.statuses = {{1, csIssued}};
        c.modals = {comment()};
        c.printed = {1};
        c.editorModes = {emDuplicate};
        c.check = [](Page &p) {
            EXPECT_EQ(BufferInteger(p.buffer().value(CertParam::status)), csDuplicate);
            EXPECT_EQ(BufferWide(p.buffer().value(CertParam::comment)), QStringLiteral("утерян"));
            EXPECT_EQ(BufferText(p.buffer().value(CertParam::goTrue)), Store::numberOf(1));
            EXPECT_EQ(BufferInteger(p.buffer().value(CertParam::id)), 2);
            EXPECT_TRUE(p.run.DuplicateEdit);
            EXPECT_EQ(p.count(QStringLiteral("SELECT count(*) FROM mcod")), 1);
        };
        cases.push_back(c);
    }
    {
        // Cancelling has to undo the start of the duplicate: with an edit mode or DuplicateEdit
        // left set, the next use of the editor would take itself for a duplicate, and the action
        // must be offered again.
        ActionCase c = make("a duplicate whose comment box is cancelled ends there", {row(1, csIssued)}, 1,
                            &TfListSQLite::aDuplicate);
        c.confirm = false;
        c.statuses = {{1, csIssued}};
        c.modals = {comment()};
        c.check = [](Page &p) {
            EXPECT_EQ(p.run.EditMode, emNone);
            EXPECT_FALSE(p.run.DuplicateEdit);
            EXPECT_EQ(p.count(QStringLiteral("SELECT count(*) FROM mcod")), 1);
            EXPECT_TRUE(p.page->aDuplicate->isEnabled());
        };
        cases.push_back(c);
    }
    {
        // aInstead does two things by the status of the current row: on an annulled certificate it
        // prepares a project in the buffer, as here; on a replacement project it issues it, as in
        // the next case.
        ActionCase c = make("a replacement project of an annulled certificate", {row(1, csAnnulled)}, 1, &TfListSQLite::aInstead);
        c.statuses = {{1, csAnnulled}};
        c.editorModes = {emInsteadAnnulled};
        c.check = [](Page &p) {
            EXPECT_EQ(BufferInteger(p.buffer().value(CertParam::status)), csInsteadDraft);
            EXPECT_EQ(BufferText(p.buffer().value(CertParam::goCancel)), Store::numberOf(1));
        };
        cases.push_back(c);
    }
    {
        // goCancel names the annulled certificate by its number. Issuing the project writes the
        // link the other way as well, goInstead of row 1, and raises two comment boxes, one before
        // the paper question and one after it.
        Cert replacement = row(2, csInsteadDraft);
        replacement.goCancel = Store::numberOf(1);
        ActionCase c = make("the replacement issued in place of the annulled one", {row(1, csAnnulled), replacement}, 2,
                     &TfListSQLite::aInstead);
        c.comment = QStringLiteral("взамен");
        c.statuses = {{1, csAnnulled}, {2, csIssuedInstead}};
        c.modals = {comment(), paper(), comment()};
        c.printed = {2};
        c.check = [](Page &p) {
            EXPECT_EQ(p.column(1, "goInstead").toString(), Store::numberOf(2));
            EXPECT_EQ(p.run.EditMode, emNone);
        };
        cases.push_back(c);
    }
    {
        // The question names the certificate by its number. Its goods in dcod must go with it, or
        // they would stay behind without an owner; the cursor then passes to the remaining row.
        ActionCase c = make("delete a project with its goods", {row(1, csDraft), row(2, csIssued)}, 1, &TfListSQLite::aDelete);
        c.answers = {MsgButton::Yes};
        c.statuses = {{1, -1}, {2, csIssued}};
        c.check = [](Page &p) {
            EXPECT_EQ(p.messages().value(0), GetCaptionFmt(msgDeleteCertificateQuestion, {Store::numberOf(1)}));
            EXPECT_EQ(p.count(QStringLiteral("SELECT count(*) FROM dcod WHERE idM = 1")), 0);
            EXPECT_EQ(p.page->SelectedCount(), 1);
            EXPECT_EQ(p.page->CurrentId(), std::optional<qint64>(2));
        };
        cases.push_back(c);
    }
    {
        ActionCase c = make("delete answered No", {row(1, csInsteadDraft)}, 1, &TfListSQLite::aDelete);
        c.answers = {MsgButton::No};
        c.statuses = {{1, csInsteadDraft}};
        cases.push_back(c);
    }
    {
        // The question comes first, so the refusal is the second message, index 1; even a Yes
        // deletes nothing once the marker is lost.
        ActionCase c = make("delete while another run holds the database", {row(1, csDraft)}, 1, &TfListSQLite::aDelete);
        c.answers = {MsgButton::Yes};
        c.markerLost = true;
        c.statuses = {{1, csDraft}};
        c.check = [](Page &p) {
            EXPECT_EQ(p.messages().value(1), GetCaption(msgDatabaseTakenOver));
            EXPECT_TRUE(p.run.WorkStopped);
        };
        cases.push_back(c);
    }
    {
        ActionCase c = make("a new project opens the editor on the buffer", {row(1, csIssued)}, 1, &TfListSQLite::aNew);
        c.statuses = {{1, csIssued}};
        c.editorModes = {emNew};
        c.check = [](Page &p) {
            EXPECT_EQ(BufferInteger(p.buffer().value(CertParam::id)), 2);
            EXPECT_EQ(BufferText(p.buffer().value(CertParam::RefereceNo)), QStringLiteral("RUXX4001000002"));
            EXPECT_EQ(p.run.EditMode, emNew);
        };
        cases.push_back(c);
    }
    {
        // The mode is set before the editor is asked for, so a refusal has to put it back to
        // emNone, or the page would think an edit was under way.
        ActionCase c = make("a new project without an editor says so and leaves no edit mode", {row(1, csIssued)}, 1,
                     &TfListSQLite::aNew);
        c.editorAvailable = false;
        c.statuses = {{1, csIssued}};
        c.check = [](Page &p) {
            EXPECT_EQ(p.run.EditMode, emNone);
            EXPECT_EQ(p.page->LastStatusText(), GetCaption(msgEditorUnavailable));
        };
        cases.push_back(c);
    }
    {
        ActionCase c = make("a project from a template", {row(1, csIssued)}, 1, &TfListSQLite::aTempl);
        c.statuses = {{1, csIssued}};
        c.editorModes = {emTemplate};
        c.check = [](Page &p) { EXPECT_EQ(BufferInteger(p.buffer().value(CertParam::status)), csCopyDraft); };
        cases.push_back(c);
    }
    return cases;
}

TEST(RegisterPage, StatusActionsChangeTheRowsOrRefuseWithTheirMessages)
{
    for (const ActionCase &c : actionCases()) {
        SCOPED_TRACE(c.name);
        Page p;
        for (const Cert &r : c.rows)
            p.insert(r);
        p.editorAvailable = c.editorAvailable;
        p.printAvailable = c.printAvailable;
        p.open();
        p.select(c.current);
        p.answerDialogs(c.paper, c.comment, c.confirm);
        for (const MsgButton b : c.answers)
            p.dialogs.answerNext(b);
        // Written after open(), so the page starts with the database in its hands and loses it
        // before the action, as happens when another run takes over.
        if (c.markerLost)
            p.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{another run}"));
        QAction *action = p.page.get()->*c.action;
        // Triggering a disabled action does nothing, so without this check a case that expects no
        // change would pass although its action never ran.
        ASSERT_TRUE(action->isEnabled());
        action->trigger();

        for (auto it = c.statuses.cbegin(); it != c.statuses.cend(); ++it) {
            if (it.value() < 0) {
                EXPECT_EQ(p.column(it.key(), "id").toString(), QStringLiteral("<no row>"));
            } else {
                EXPECT_EQ(p.status(it.key()), it.value()) << "certificate " << it.key();
            }
        }
        // The whole list is compared, so a dialog too many or in another order fails as well as
        // one too few.
        EXPECT_EQ(p.dialogs.modalsShown(), c.modals);
        EXPECT_EQ(p.printed, c.printed);
        EXPECT_EQ(p.editorModes, c.editorModes);
        // The grid shows what the store holds.
        if (const std::optional<qint64> id = p.page->CurrentId()) {
            // The action must have read the page again: a status changed in the store alone would
            // leave the old one on the screen.
            EXPECT_EQ(p.page->CurrentValue(QStringLiteral("STATUS")).toInt(), p.status(*id));
        }
        if (c.check)
            c.check(p);
    }
}

TEST(RegisterPage, ADuplicateWithoutTheCommentDialogStillOpensTheEditor)
{
    // Nobody could refuse: the user is told of the missing dialog and the editor's save decides.
    Page p;
    p.insert(row(1, csIssued));
    p.open();
    p.select(1);
    // Takes the comment dialogs away for as long as it lives, here to the end of the test. No
    // dialog answers are needed, since no box can open.
    const THlDialogsUnavailable missing(THlDialogsState::LibraryMissing);
    p.page->aDuplicate->trigger();
    EXPECT_EQ(p.messages(), QStringList{GetCaptionFmt(msgDialogLibraryNotLoaded, {HlDialogsPath()})});
    EXPECT_EQ(p.editorModes, QList<int>{emDuplicate});
    EXPECT_TRUE(p.run.DuplicateEdit);
    // Unlike the usual course, nothing is printed: with no comment box there was no confirmation,
    // and the original certificate keeps its status.
    EXPECT_TRUE(p.printed.isEmpty());
    EXPECT_EQ(p.status(1), csIssued);
}

// ---------------------------------------------------------------------------------------------
// Enabled states

// The duplicate's editor waits for the print page: it would hide the print step otherwise.
TEST(RegisterPage, DuplicateIsPrintedBeforeItsEditorOpens)
{
    Page p;
    p.insert(row(1, csIssued));
    p.open();
    p.select(1);
    p.holdPrint = true;
    p.answerDialogs(6, QStringLiteral("утерян"), true, 1);
    p.page->aDuplicate->trigger();
    EXPECT_EQ(p.printed, QList<qint64>{1});
    EXPECT_TRUE(p.editorModes.isEmpty());
    // The editor's opening has been handed over as the step to follow the print, so nothing may
    // have opened it yet.
    ASSERT_TRUE(p.afterPrint);
    p.run.EditMode = emNone;   // the print page's own showing may reset it
    p.afterPrint();
    // The mode was emNone just before, so the step itself has to set emDuplicate again before it
    // opens the editor.
    EXPECT_EQ(p.editorModes, QList<int>{emDuplicate});
    EXPECT_TRUE(p.run.DuplicateEdit);
}

TEST(RegisterPage, ActionsAreOfferedByStatusAndAuthor)
{
    struct Case
    {
        int status;
        bool own;
        QStringList enabled;   // of the status and link actions
    };
    // Author and status decide together: on another's issued certificate the annulment and the
    // duplicate stay, but the spoiled blank and the jump go. An own spoiled one offers none of the
    // listed actions.
    const Case cases[] = {
        {csDraft, true, {"aComplete", "aDelete"}},
        {csDraft, false, {}},
        {csCopyDraft, true, {"aComplete", "aDelete"}},
        {csInsteadDraft, true, {"aInstead", "aDelete"}},
        {csIssued, true, {"aCancel", "aDuplicate", "aBadPaper", "aGoDuplicate"}},
        {csIssued, false, {"aCancel", "aDuplicate"}},
        {csDuplicate, true, {"aCancel", "aBadPaper", "aGoTrue"}},
        {csIssuedInstead, false, {"aCancel"}},
        {csIssuedInstead, true, {"aCancel", "aBadPaper", "aGoCancel"}},
        {csAnnulled, true, {"aInstead", "aGoInstead"}},
        {csSpoiled, true, {}},
    };
    // The enabled names are collected in this order, so the lists in the cases must keep it too.
    // The names are the object names findChild() looks for; a misspelt one would give a null
    // pointer.
    const QStringList managed = {"aComplete", "aCancel", "aDuplicate", "aBadPaper", "aInstead", "aDelete",
                                 "aGoDuplicate", "aGoInstead", "aGoCancel", "aGoTrue"};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.status).arg(c.own ? "own" : "other's").toStdString());
        Page p;
        Cert r = row(1, c.status, c.own ? kUser : QStringLiteral("Петров"));
        // All four links are filled, so a jump that is off is off because of the status or the
        // author, not for want of a target.
        r.goDuplicate = r.goInstead = r.goCancel = r.goTrue = QStringLiteral("RUBY4001000777");
        p.insert(r);
        // An ordinary user, not the administrator with id 1. The author filter is not applied
        // here, so another's certificate is still listed and can be selected.
        p.run.CurrentUserId = 2;
        p.open();
        p.select(1);
        QStringList enabled;
        for (const QString &name : managed)
            if (p.page->findChild<QAction *>(name)->isEnabled())
                enabled.append(name);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_TRUE(p.page->aNew->isEnabled());
        EXPECT_TRUE(p.page->aTempl->isEnabled());
        EXPECT_EQ(p.run.DuplicateEdit, false);
    }
}

TEST(RegisterPage, ReportAndExportActionsStayDisabledUntilTheirPagesExist)
{
    Page p;
    p.insert(row(1, csIssued));
    p.open();
    for (QAction *a : {p.page->aReportListSearch, p.page->aReportCerts, p.page->aPasteList, p.page->aPasteCertsToWord,
                       p.page->aExportToWord})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    int exported = 0;
    QString written = QStringLiteral("/home/u/Documents/QZ7/Сертификат QZ7.docx");
    p.page->Hooks.exportToWord = [&] {
        // Checked inside the hook, because the text must be on the status bar before the export
        // begins; afterwards it is replaced by the result.
        EXPECT_EQ(p.page->LastStatusText(), GetCaption(msgExportingToWord));
        ++exported;
        return written;
    };
    // Whether an action is offered depends on its hook, so the states are worked out again now
    // that the hook is set.
    p.page->SetEnableActions();
    ASSERT_TRUE(p.page->aExportToWord->isEnabled());
    p.page->aExportToWord->trigger();
    EXPECT_EQ(exported, 1);
    // The status bar keeps the file's full path; a failed export (told by its message) leaves none.
    EXPECT_EQ(p.page->LastStatusText(), QStringLiteral("Документ записан: ") + written);
    // An empty path is how the hook reports a failed export; the hook reads the variable by
    // reference, so the next trigger gets it.
    written.clear();
    p.page->aExportToWord->trigger();
    EXPECT_TRUE(p.page->LastStatusText().isEmpty());
}

// From the list, Tab goes on to the page's commands (every one that is enabled, in its turn);
// Space and Enter press the command that has the focus; Ctrl+N makes a new project as Insert does.
TEST(RegisterPage, TabFromTheListReachesEveryCommandAndTheKeysPressIt)
{
    // The two statuses enable different commands, so the Tab order is tried with different buttons
    // left out.
    for (const int status : {int(csDraft), int(csIssued)}) {
        SCOPED_TRACE(status);
        Page p;
        p.insert(row(1, status));
        p.open();
        int exported = 0;
        p.page->Hooks.exportToWord = [&] {
            ++exported;
            return QString();
        };
        p.select(1);
        p.page->SetEnableActions();
        // Focus goes to widgets of the active window, so the window is made active and the events
        // handled before any key is sent.
        QApplication::setActiveWindow(p.page.get());
        p.page->dbgM->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), p.page->dbgM);

        QStringList offered, reached;
        QHash<QString, QWidget *> buttons;
        for (QWidget *w : p.page->CommandButtons()) {
            // A hidden or disabled button cannot take the focus, so it must not be expected on the
            // way.
            if (!w->isVisibleTo(p.page.get()) || !w->isEnabled())
                continue;
            offered << w->accessibleName();
            buttons.insert(w->accessibleName(), w);
        }
        // The number of presses is limited, so a focus that circles without reaching some command
        // ends in a failed comparison instead of an endless loop. The key goes to whichever widget
        // has the focus at that moment.
        for (int i = 0; i < 40 && reached.size() < offered.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (buttons.contains(focused->accessibleName()) && !reached.contains(focused->accessibleName()))
                reached << focused->accessibleName();
        }
        // Both lists are in order, so this checks the sequence of the commands as well as that
        // none is left out.
        EXPECT_EQ(reached, offered);
        for (const QString &command : {QStringLiteral("Новый"), QStringLiteral("Шаблон"), QStringLiteral("Экспорт")})
            EXPECT_TRUE(offered.contains(command)) << command.toStdString();

        const auto press = [&](const QString &command, Qt::Key key) {
            QWidget *button = buttons.value(command);
            ASSERT_NE(button, nullptr) << command.toStdString();
            button->setFocus();
            // The assertion above leaves just this lambda, so a command that is not found is
            // reported and the later presses still run.
            QTest::keyClick(button, key);
            QCoreApplication::processEvents();
        };
        press(QStringLiteral("Новый"), Qt::Key_Space);
        press(QStringLiteral("Шаблон"), Qt::Key_Return);
        press(QStringLiteral("Экспорт"), Qt::Key_Enter);
        p.page->dbgM->setFocus();
        QTest::keyClick(p.page->dbgM, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(p.page->dbgM, Qt::Key_Insert);
        // In turn: Space on the first button, Return on the template, then Ctrl+N and Insert from
        // the list. Enter on the export button opens no editor and is counted apart.
        EXPECT_EQ(p.editorModes, (QList<int>{emNew, emTemplate, emNew, emNew}));
        EXPECT_EQ(exported, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Edit mode, double click, wheel

TEST(RegisterPage, AnEditorLeftWithoutSavingLeavesNoEditMode)
{
    Page p;
    p.insert(row(1, csIssued));
    p.open();
    p.select(1);
    p.page->aNew->trigger();
    ASSERT_EQ(p.editorModes, QList<int>{emNew});
    // The editor took the host; the user goes back to the list without saving.
    p.page->hide();
    // Coming back to the page is what ends the mode: nothing tells it that the editor was left, so
    // a new show has to count as the end of the edit.
    p.page->show();
    EXPECT_EQ(p.run.EditMode, emNone);
}

TEST(RegisterPage, DoubleClickEditsADraftOrViews)
{
    struct Case
    {
        int status;
        bool editEnabled;
        int mode;    // EditMode handed to the editor; -1: the view instead
    };
    // The hook's answer chooses between editing and viewing, so it is given with each status. The
    // row has id 5, to tell it from a row number when EditId is checked.
    const Case cases[] = {{csDraft, true, emEdit}, {csInsteadDraft, true, emEdit}, {csIssued, false, -1}};
    for (const Case &c : cases) {
        Page p;
        p.insert(row(5, c.status));
        p.editEnabled = c.editEnabled;
        p.open();
        p.page->dbgMDblClick();
        if (c.mode < 0) {
            EXPECT_EQ(p.views, 1);
            EXPECT_TRUE(p.editorModes.isEmpty());
        } else {
            EXPECT_EQ(p.editorModes, QList<int>{c.mode});
            EXPECT_EQ(p.run.EditId, 5);
        }
    }
}

TEST(RegisterPage, WheelTurnsMoveOneRowWhenTheirMessageArrives)
{
    Page p;
    p.bulk(1, 5, [](qint64 i) { return 40000 + i; });
    p.open();
    ASSERT_EQ(p.page->CurrentRow(), 0);
    // sendEvent() delivers at once, so what is still undone on return has been posted for later.
    // The event must be accepted even so, or it would travel on to the parent widgets. 120 is one
    // notch of a common wheel; a negative value moves down the list.
    const auto turn = [&](int delta) {
        QWidget *viewport = p.page->dbgM->viewport();
        const QPointF at(10, 10);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        EXPECT_TRUE(wheel.isAccepted());
    };
    turn(-120);
    EXPECT_EQ(p.page->CurrentRow(), 0) << "moved before the message was handled";
    QApplication::processEvents();
    EXPECT_EQ(p.page->CurrentRow(), 1);
    // Two turns before the events are handled must give two steps: from row 1 to row 3, neither
    // lost nor merged into one.
    turn(-120);
    turn(-120);
    QApplication::processEvents();
    EXPECT_EQ(p.page->CurrentRow(), 3);
    turn(120);
    QApplication::processEvents();
    EXPECT_EQ(p.page->CurrentRow(), 2);
    // Rows run from id 5 downwards, so row 2 is certificate 3.
    EXPECT_EQ(p.page->CurrentId(), std::optional<qint64>(3));
}

// ---------------------------------------------------------------------------------------------
// Cell texts and colours

TEST(RegisterCells, MasterTextsAreOneCleanLine)
{
    struct Case
    {
        const char *field;
        QVariant value;
        QString expected;
    };
    // d01 is padded to seven digits and a longer number keeps its last seven. In texts a line
    // break, "\r\n" included, becomes one space and other control characters vanish. Dates are
    // brought to dd.mm.yyyy, but an impossible one such as 31.02.2024 is shown as stored; day 0
    // and its text 30.12.1899 show as empty.
    const Case cases[] = {
        {"d01", 123, QStringLiteral("0000123")},
        {"d01", 123456789, QStringLiteral("3456789")},
        {"comment", Platform::wideToBlob(QStringLiteral("а\r\nб\x01в\rг\nд")), QStringLiteral("а бв г д")},
        {"RefereceNo", QStringLiteral("RUBY4001000001"), QStringLiteral("RUBY4001000001")},
        {"DateBad", QStringLiteral("30.12.1899"), QString()},
        {"DateBad", QStringLiteral("05.03.2024"), QStringLiteral("05.03.2024")},
        {"x1", QStringLiteral("2024-03-01"), QStringLiteral("01.03.2024")},
        {"x1", QStringLiteral("1.3.2024"), QStringLiteral("01.03.2024")},
        {"x1", QStringLiteral("31.02.2024"), QStringLiteral("31.02.2024")},
        {"d123", QStringLiteral("01.03.2024"), QStringLiteral("01.03.2024")},
        {"d112", 45352, QStringLiteral("01.03.2024")},
        {"actDate14", 45352, QStringLiteral("01.03.2024")},
        {"actDate14", 0, QString()},
        {"Sender", QVariant(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MasterCellText(QLatin1String(c.field), c.value), c.expected) << c.field;
    // The detail text keeps its lines, so here a lone "\r" is completed to "\r\n" rather than
    // turned into a space; the tab still becomes a space.
    EXPECT_EQ(DetailCellText(Platform::wideToBlob(QStringLiteral("а\tб\rв\r\nг\x02"))), QStringLiteral("а б\r\nв\r\nг"));
}

// The grid's cells come from a page's raw cells, the plain columns' texts straight from their
// bytes: every kind of column and storage class shows what the cell's value reads as.
TEST(RegisterCells, APageShowsWhatItsValuesRead)
{
    struct Case
    {
        const char *field;
        QVariant value;
    };
    // No expected texts here: the model's text is compared with MasterCellText() of the same
    // value, so the two ways must agree even on odd input, such as a number stored as text, a
    // blob, or a date with a digit outside ASCII.
    const Case cases[] = {
        {"d01", 123},
        {"d01", QStringLiteral("12")},
        {"d01", QStringLiteral("123456789")},
        {"comment", Platform::wideToBlob(QStringLiteral("а\r\nб\x01в\rг\nд"))},
        {"comment", QStringLiteral("текст\tв\x02 UTF-8")},
        {"Sender", Platform::wideToBlob(QString())},
        {"Sender", QVariant()},
        {"Sender", 42},
        {"RefereceNo", QStringLiteral("RUBY4001000001")},
        {"x1", QStringLiteral("01.03.2024")},
        {"x1", QStringLiteral("31.02.2024")},
        {"x1", QStringLiteral("1.3.2024")},
        {"x1", QStringLiteral("2024-03-01")},
        {"x1", QStringLiteral("0١.03.2024")},
        {"d112", 45352},
        {"DateBad", QStringLiteral("30.12.1899")},
        {"actDate14", 45352},
        {"actDate14", 0},
    };
    Platform::Sql::Connection db(QStringLiteral(":memory:"));
    // Column v has no declared type, so SQLite converts nothing on insert and each value keeps its
    // storage class; a TEXT column would turn the integers into text and spoil the cases.
    db.exec(QStringLiteral("CREATE TABLE t (n INTEGER, field TEXT, v)"));
    int n = 0;
    for (const Case &c : cases) {
        Platform::Sql::Statement insert(db, QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"));
        insert.bindInt64(0, n++).bindText(1, QLatin1String(c.field)).bindValue(2, c.value).exec();
    }
    for (int column = 0; column < MasterColumns().size(); ++column) {
        const QString field = MasterColumns().at(column).field;
        // One page per column: its rows the cases of that column, read back as a page reads them.
        TRegisterPage page;
        page.columns = {QStringLiteral("rowid"), field};
        // All rows of a page share this one store of cells; a row holds the position Append()
        // returned and its number of cells, here 2.
        auto cells = std::make_shared<TRegisterCells>();
        QList<QVariant> values;
        Platform::Sql::Statement q(db, QStringLiteral("SELECT n, v FROM t WHERE field = ? ORDER BY n"));
        q.bindText(0, field);
        while (q.step()) {
            // The cells are taken while the statement stands on the row, since the next step()
            // replaces its values. The value beside it comes from the same row, so both lists keep
            // the same numbering.
            page.rows.append(TRegisterRow(cells, cells->Append(q), 2));
            values.append(q.columnValue(1));
        }
        // Many columns of the grid may have no case; an empty page would have nothing to compare.
        if (values.isEmpty())
            continue;
        TRegisterModel model;
        model.SetPage(page);
        for (int row = 0; row < values.size(); ++row)
            EXPECT_EQ(model.data(model.index(row, column)).toString(), MasterCellText(field, values.at(row)))
                << field.toStdString() << " " << values.at(row).toString().toStdString();
    }
}

TEST(RegisterCells, StatusColoursAsTheRegisterAlwaysShowedThem)
{
    struct Case
    {
        QVariant status;
        std::optional<QColor> fill;
        bool windowFont;
        bool unreadable;
    };
    const QColor draft(0xC8, 0xFF, 0xC8);
    // Beyond the plain numbers: 266 is read as 10, since 266 - 256 = 10; the text "7" counts as
    // the number; a text that is no number gets grey and the unreadable flag. An unlisted status
    // such as 5, and null, have no colours yet are not unreadable.
    const Case cases[] = {
        {6, draft, false, false},
        {12, draft, false, false},
        {66, draft, false, false},
        {7, QColor(0xFF, 0xC8, 0xC8), false, false},
        {8, QColor(0xFF, 0xFF, 0x00), false, false},
        {9, QColor(0xFF, 0x00, 0xC8), true, false},
        {10, QColor(0x00, 0xC8, 0xC8), true, false},
        {266, QColor(0x00, 0xC8, 0xC8), true, false},   // kept in a signed byte
        {11, QColor(0xFF, 0xFF, 0xC8), false, false},
        {QStringLiteral("7"), QColor(0xFF, 0xC8, 0xC8), false, false},
        {QStringLiteral("выдан"), QColor(0xC8, 0xC8, 0xC8), false, true},
        {5, std::nullopt, false, false},
        {QVariant(), std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toString().toStdString());
        bool unreadable = false;
        const std::optional<TStatusColors> colors = StatusColors(c.status, &unreadable);
        EXPECT_EQ(unreadable, c.unreadable);
        // Stops here on a mismatch, since the fill expected is dereferenced below whenever colours
        // were given.
        ASSERT_EQ(colors.has_value(), c.fill.has_value());
        if (colors) {
            EXPECT_EQ(colors->fill, *c.fill);
            EXPECT_EQ(colors->windowFont, c.windowFont);
        }
    }
}

TEST(RegisterPage, ControlsCarryTheirCaptionsForAccessibility)
{
    Page p;
    // The register is empty: the captions must be there without a single certificate.
    p.open();
    for (QWidget *w : p.page->CommandButtons())
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    EXPECT_EQ(p.page->ButtonMyOnly->accessibleName(), QStringLiteral("Только мои"));
    EXPECT_EQ(p.page->TntToolButton14->accessibleName(), QStringLiteral("Перейти"));
    for (QWidget *w : {static_cast<QWidget *>(p.page->dbgM), static_cast<QWidget *>(p.page->dbgD),
                       static_cast<QWidget *>(p.page->TabControlList), static_cast<QWidget *>(p.page->MemoD7)})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
}

// A screen reader meets the columns the grid shows, with their captions, and no other.
TEST(RegisterPage, HiddenColumnsAreNotAnnounced)
{
    Page p;
    p.bulk(1, 5, [](qint64 i) { return 40000 + i; });
    p.open();
    p.page->resize(1024, 700);
    p.page->show();
    // The expected captions come from the column table itself, so a column added or hidden there
    // needs no change here; the four names checked below guard the hidden ones separately.
    QStringList shown;
    for (const TGridColumn &c : MasterColumns())
        if (!c.hidden)
            shown << c.title;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(p.page->dbgM);
    ASSERT_NE(grid, nullptr);
    QAccessibleTableInterface *table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    QStringList announced;
    for (int c = 0; c < table->columnCount(); ++c)
        announced << table->columnDescription(c);
    EXPECT_EQ(announced, shown);
    for (const char *hidden : {"STATUS", "x3", "NumLocale", "d111"})
        EXPECT_FALSE(announced.contains(QLatin1String(hidden))) << hidden;
    EXPECT_EQ(table->rowCount(), 5);
    // The shown cells still carry the row's status (the colours) and the certificate's values.
    const QModelIndex first = p.page->dbgM->model()->index(0, 0);
    // STATUS is a hidden column, so the colour of a shown cell must reach its status through the
    // role; losing it along with the column would leave the rows uncoloured.
    EXPECT_EQ(first.data(TRegisterModel::StatusRole), p.page->Master->Value(0, QStringLiteral("STATUS")));
    // The order is shown on the column clicked, counted as the grid shows its columns.
    const int number = int(announced.indexOf(QStringLiteral("№ сертификата")));
    // The position among the announced columns serves as the header section, so this also shows
    // that a click is matched to the right field although hidden columns are left out of the
    // count.
    p.page->dbgM->horizontalHeader()->sectionClicked(number);
    EXPECT_EQ(p.page->List().OrderField(), QStringLiteral("RefereceNo"));
    EXPECT_EQ(p.page->dbgM->horizontalHeader()->sortIndicatorSection(), number);
    // The sort mark must not find its way into the caption that is read out.
    EXPECT_EQ(table->columnDescription(number), QStringLiteral("№ сертификата"));
}

} // namespace
