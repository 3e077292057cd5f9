// The main window: who may use which command, page switching, escaped exceptions, help, the
// about box, the first show, and the layout kept between runs.
#include "AppTestSupport.h"
#include "DialogScripts.h"

#include "app/Main.h"
#include "app/UserRename.h"
#include "app/Users.h"
#include "Globals/common/PageForm.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/HlDialogs.h"
#include "Globals/layout/FormParams.h"
#include "resources/DataResources.h"
#include "tests/support/LeaksIgnored.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"

namespace {

// Object names handed to SetPageFactory by wireEverything. "fUsers" is not among them: the users
// command is expected to be enabled even in a window that nothing was wired into.
const char *const kLaterPages[] = {"fView", "fPrint", "fListSQLite", "fSett", "fSync", "fStatisticQuery",
                                   "fEditSQLite", "fWysiwyngEditor"};

// A page whose only behaviour is its answer to canLeave(). A test flips the public flag to play an
// input that refuses to lose the focus; left at true, the page lets a switch or a close go
// through. The object name is its whole identity, and the help test relies on it to get the right
// topic.
class StandInPage : public PageForm
{
public:
    explicit StandInPage(const QString &name) { setObjectName(name); }
    bool canLeave() override { return leave; }
    bool leave = true;
};

// Every page and command of the later folders wired with stand-ins, so that only the rules
// of the main window decide.
void wireEverything(TfMain &main, RegisterState &state)
{
    // Each factory keeps only the char pointer, copied into the lambda. That holds after the loop
    // because the pointers lead to string literals, which live as long as the program.
    for (const char *name : kLaterPages)
        main.SetPageFactory(QLatin1String(name), [name](TfMain &) { return new StandInPage(QLatin1String(name)); });
    // An empty handler is enough: being wired is what lets these commands be enabled, and the test
    // without wiring expects the same commands disabled.
    for (QAction *a : {main.aSearch, main.aRollback, main.aModify, main.aEditClientFrom, main.aEditClientTo,
                       main.aEditGoods, main.aEditPuck})
        main.SetActionHandler(a, [] {});
    // The caller's state is captured by reference and copied out at each call, so a test can
    // change a field and see it at the next SetEnableActions(). The state must therefore outlive
    // the window; the tests declare it before their TfMain.
    main.Links.registerState = [&state] { return state; };
}

// The topics of the shipped help pages ("index", "390", ...), each a page <topic>.html.
QStringList shippedHelpTopics()
{
    QStringList topics;
    // Cutting the five characters of ".html" leaves the topic: "390.html" becomes "390".
    for (const QString &name : QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        topics << name.chopped(5);
    return topics;
}

// Surroundings shared by the window tests. Each test builds its own TfMain as a local from run, so
// the window is gone before these members are destroyed. Tests change run after building the
// window and expect the window to follow, so run has to stay the same object throughout.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppTest::IsolateUserFolders(folders);
        Platform::setBatchMode(true);
        // Not the default administrator's name, which together with id 1 would bring up the rename
        // dialog at the first show.
        run.CurrentUserName = QStringLiteral("Иванов");
    }

    QTemporaryDir folders;
    TestSupport::TempProgramFolder root;
    TestSupport::EventLogCapture log;
    Platform::ScriptedDialogs script;
    RunContext run;
};

} // namespace

TEST_F(MainWindow, EnabledStatesFollowTheUserAndTheRun)
{
    // The four combinations of two users and two run states. Administration needs user 1 in a run
    // that goes on, settings need user 1 alone, and certificate work needs only a run that goes
    // on. So user 1 in a stopped run gets false, true, false.
    struct Case { int userId; bool stopped; bool administration; bool settings; bool certificateWork; };
    const Case cases[] = {
        {1, false, true, true, true},
        {1, true, false, true, false},    // settings stay open to the administrator in a stopped run
        {2, false, false, false, true},
        {2, true, false, false, false},
    };
    // One draft with its goods open: nothing about the certificate itself can disable a command
    // here, so a difference between cases comes from the user or the run.
    RegisterState state;
    state.goodsOpen = true;
    state.rows = 1;
    state.status = 6;
    // One window serves all cases, so states must be worked out anew each time: certificate work
    // goes off in the second case and has to come back in the third.
    TfMain main(run);
    wireEverything(main, state);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.userId << (c.stopped ? ", stopped" : ""));
        run.CurrentUserId = c.userId;
        run.WorkStopped = c.stopped;
        main.SetEnableActions();
        for (QAction *a : {main.aUsers, main.aExport, main.aImport, main.aSync, main.aStatistic, main.aContent,
                           main.aRollback, main.aModify})
            EXPECT_EQ(a->isEnabled(), c.administration) << a->objectName().toStdString();
        EXPECT_EQ(main.mbmAdmin->menuAction()->isEnabled(), c.administration);
        EXPECT_EQ(main.aSettings->isEnabled(), c.settings);
        for (QAction *a : {main.aEdit, main.aView, main.aPrint})
            EXPECT_EQ(a->isEnabled(), c.certificateWork) << a->objectName().toStdString();
        // These stay enabled in all four cases, even for user 2 in a stopped run.
        for (QAction *a : {main.aSearch, main.aList, main.aEditClientFrom, main.aEditClientTo, main.aChangePassword,
                           main.aLoadGoods, main.aEditGoods, main.aEditPuck, main.aHelpContext, main.aHelp,
                           main.aAbout, main.aExit})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    }
}

TEST_F(MainWindow, CertificateCommandsFollowTheCurrentCertificate)
{
    // The status is a QVariant because the register may give it as a number or as text; the last
    // case expects "6" to act like 6. The label only names the case in a failure.
    struct Case {
        const char *label;
        QVariant status;
        int rows;
        bool inserting;
        bool goodsOpen;
        bool duplicateEdit;
        bool edit;
        bool print;
    };
    // Editing is expected for statuses 6, 66, 12 and 10 but not for 7, unless a duplicate is being
    // made: status 7 with duplicateEdit gives edit true. Printing does not depend on these
    // statuses; it is off for the insert into an empty register and when the goods are not open.
    const Case cases[] = {
        {"draft", 6, 1, false, true, false, true, true},
        {"draft with a saved layout", 66, 1, false, true, false, true, true},
        {"draft in place of an annulled one", 12, 1, false, true, false, true, true},
        {"issued", 7, 1, false, true, false, false, true},
        {"a duplicate just made", 10, 1, false, true, true, true, true},
        {"issued, its duplicate being made", 7, 1, false, true, true, true, true},
        {"a new certificate into an empty register", 6, 0, true, true, false, true, false},
        {"goods not open", 6, 1, false, false, false, false, false},
        {"status as text", QStringLiteral("6"), 1, false, true, false, true, true},
    };
    run.CurrentUserId = 1;
    RegisterState state;
    TfMain main(run);
    wireEverything(main, state);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        state.status = c.status;
        state.rows = c.rows;
        state.inserting = c.inserting;
        state.goodsOpen = c.goodsOpen;
        state.referenceNo = QStringLiteral("RUBY6005000017");
        run.DuplicateEdit = c.duplicateEdit;
        main.SetEnableActions();
        EXPECT_EQ(main.aEdit->isEnabled(), c.edit);
        // The editor of a duplicate being made shows the buffer: the current certificate stays read-only.
        EXPECT_EQ(run.ReadOnlyView, !c.edit || c.duplicateEdit);
        EXPECT_EQ(main.aPrint->isEnabled(), c.print);
        // The number is set in every case, yet the title carries it only where printing is
        // allowed: a certificate still being inserted leaves the bare "QZ-7".
        EXPECT_EQ(main.windowTitle(), c.print ? QStringLiteral("QZ-7 - RUBY6005000017") : QStringLiteral("QZ-7"));
    }
}

TEST_F(MainWindow, CommandsOfPagesNotYetWiredAreShownDisabled)
{
    run.CurrentUserId = 1;
    // wireEverything is left out on purpose: no factories, no handlers and no register state.
    TfMain main(run);
    main.SetEnableActions();
    for (QAction *a : {main.aSearch, main.aEdit, main.aView, main.aPrint, main.aList, main.aSettings, main.aSync,
                       main.aStatistic, main.aRollback, main.aModify, main.aEditClientFrom, main.aEditClientTo,
                       main.aEditGoods, main.aEditPuck}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
    }
    // These commands need nothing wired in, so they work in a bare window.
    for (QAction *a : {main.aUsers, main.aExport, main.aImport, main.aContent, main.aChangePassword, main.aLoadGoods,
                       main.aHelpContext, main.aAbout, main.aExit})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // Wiring one in enables it.
    main.SetPageFactory(QStringLiteral("fSync"), [](TfMain &) { return new StandInPage(QStringLiteral("fSync")); });
    // SetEnableActions() is not called in between, so SetPageFactory has to refresh the states
    // itself.
    EXPECT_TRUE(main.aSync->isEnabled());
}

TEST_F(MainWindow, PageSwitchIsRefusedWhileTheFocusCannotLeave)
{
    TfMain main(run);
    main.show();
    auto *editing = new StandInPage(QStringLiteral("fEditSQLite"));
    auto *list = new StandInPage(QStringLiteral("fListSQLite"));
    ASSERT_TRUE(main.SetActiveForm_(editing));
    EXPECT_EQ(main.ActiveChild(), editing);
    EXPECT_TRUE(main.SetActiveForm_(editing));   // the page already shown: nothing to do

    editing->leave = false;
    // The page being left decides: list would agree to leave, but editing is the one shown. A
    // refusal must also keep list alive, since the same pointer is shown further down.
    EXPECT_FALSE(main.SetActiveForm_(list));
    EXPECT_EQ(main.ActiveChild(), editing);
    // Closing the window asks the shown page the same question as a switch does.
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());

    editing->leave = true;
    EXPECT_TRUE(main.SetActiveForm_(list));
    EXPECT_EQ(main.ActiveChild(), list);
    EXPECT_TRUE(main.close());
    // A close that goes through also takes the page away and puts the blank form in its place.
    EXPECT_EQ(main.ActiveChild(), main.BlankForm());
}

TEST_F(MainWindow, EscapedExceptionIsLoggedWithTheSenderAndNotShown)
{
    // The button's accessible interface and the event's copy are held by the frames unwound.
    const TestSupport::LeaksIgnored unwoundQtFrames;
    TfMain main(run);
    // The window is the button's parent and deletes it. The button's class name is expected in the
    // log as the sender.
    auto *button = new QPushButton(QStringLiteral("Сохранить"), &main);
    QObject::connect(button, &QPushButton::clicked, [] { throw std::runtime_error("диск переполнен"); });
    main.show();
    // A point inside the button for both events: clicked is emitted on the release, and only if
    // the release falls on the button.
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    // The slot throws during this call. The test goes on only if the exception is caught before it
    // reaches this frame.
    QApplication::sendEvent(button, &release);

    const auto errors = log.withId(evCaughtError);
    ASSERT_EQ(errors.size(), 1);
    // The first string names the place that caught the exception, the second joins the sender's
    // class and the exception's text with " == ".
    const QJsonArray strings = errors[0].value(QStringLiteral("strings")).toArray();
    EXPECT_EQ(strings[0].toString(), QStringLiteral("Main.TfMain._Exception"));
    EXPECT_EQ(strings[1].toString(), QStringLiteral("QPushButton == диск переполнен"));
    EXPECT_TRUE(script.messages().isEmpty());
}

TEST_F(MainWindow, HelpOpensThePageOfTheShownPage)
{
    // An empty opened means that LastHelpOpened() must stay empty. present says whether the two
    // help files are on disk.
    struct Case { const char *page; bool present; QString opened; bool statusSaysMissing; };
    const Case cases[] = {
        {"fListSQLite", true, QStringLiteral("help/390.html"), false},
        {"fSync", true, QStringLiteral("help/420.html"), false},
        {"fListSQLite", false, QString(), true},
        {"fDict", true, QString(), false},   // a page without a help topic opens nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        // The program folder lasts through all cases, so without this the third case, which wants
        // the page missing, would find the file written by the first.
        QFile::remove(root.file(QStringLiteral("help/390.html")));
        QFile::remove(root.file(QStringLiteral("help/420.html")));
        if (c.present) {
            root.write(QStringLiteral("help/390.html"), "<html>Реестр</html>");
            root.write(QStringLiteral("help/420.html"), "<html>Синхронизация</html>");
        }
        TfMain main(run);
        // A known text that is not the "not found" message, so that the check below sees only what
        // the help command wrote.
        main.ShowStatus(QStringLiteral(" "));
        ASSERT_TRUE(main.SetActiveForm_(new StandInPage(QLatin1String(c.page))));
        main.aHelpContext->trigger();
        EXPECT_EQ(main.LastHelpOpened(), c.opened.isEmpty() ? QString() : root.file(c.opened));
        EXPECT_EQ(main.MainStatusBar->currentMessage().startsWith(QStringLiteral("Раздел справки не найден")),
                  c.statusSaysMissing);
    }
}

// Each menu of the bar opens with Alt and a letter of its own.
TEST_F(MainWindow, MenuTitlesHaveAltKeysOfTheirOwn)
{
    TfMain main(run);
    QStringList keys;
    for (QAction *a : main.menuBar()->actions()) {
        if (!a->menu())
            continue;
        const QKeySequence key = QKeySequence::mnemonic(a->text());
        EXPECT_FALSE(key.isEmpty()) << a->text().toStdString();
        keys << key.toString();
    }
    EXPECT_EQ(keys.size(), 4);
    // A set drops repeats, so equal sizes mean that no two menus share a key.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(',').toStdString();
}

// Every item of every menu opens with a letter of its own within its menu.
TEST_F(MainWindow, EveryMenuItemHasAnAltKeyOfItsOwn)
{
    TfMain main(run);
    int menus = 0;
    for (QAction *title : main.menuBar()->actions()) {
        QMenu *menu = title->menu();
        if (!menu)
            continue;
        ++menus;
        SCOPED_TRACE(menu->title().toStdString());
        QStringList keys;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QKeySequence key = QKeySequence::mnemonic(a->text());
            EXPECT_FALSE(key.isEmpty()) << a->text().toStdString();
            // mnemonic() reports just one key, so a second marked letter in the same text would go
            // unnoticed without this count.
            EXPECT_EQ(a->text().count(QRegularExpression(QStringLiteral("&[^&]"))), 1) << a->text().toStdString();
            keys << key.toString();
        }
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(',').toStdString();
    }
    // Guards against a loop that met no menus and so checked nothing.
    EXPECT_EQ(menus, 4);
}

// Every topic the program opens has a shipped page: Russian, well formed, headed with its title.
TEST_F(MainWindow, EveryHelpTopicHasARussianPage)
{
    const QStringList shipped = shippedHelpTopics();
    InstallHelpPages(root.file(QStringLiteral("help")));
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    for (const QString &topic : TfMain::HelpTopicsOpened()) {
        SCOPED_TRACE(topic.toStdString());
        EXPECT_TRUE(shipped.contains(topic));
        QFile page(TfMain::HelpPagePath(topic));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&page);
        QString title, heading;
        // A malformed page ends this loop too, because atEnd() turns true on an error; hasError()
        // below tells the two endings apart. readElementText() raises an error on a child element,
        // so the title and the heading must be plain text.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("title"))
                title = xml.readElementText();
            else if (xml.name() == QLatin1String("h1"))
                heading = xml.readElementText();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_TRUE(title.contains(cyrillic)) << title.toStdString();
        // With the title known to hold Cyrillic, equality also proves that the heading is present
        // and Russian.
        EXPECT_EQ(heading, title);
    }
    // F1 on each page that has a topic opens its page.
    for (const char *name : {"fListSQLite", "fEditSQLite", "fWysiwyngEditor", "fView", "fPrint", "fUsers", "fSett",
                             "fSync", "fStatisticQuery"}) {
        SCOPED_TRACE(name);
        TfMain main(run);
        ASSERT_TRUE(main.SetActiveForm_(new StandInPage(QLatin1String(name))));
        main.aHelpContext->trigger();
        // An empty path is no file, so a page name without a topic fails here as well.
        EXPECT_TRUE(QFileInfo(main.LastHelpOpened()).isFile()) << main.LastHelpOpened().toStdString();
    }
}

TEST_F(MainWindow, AboutBoxOrWhatIsMissing)
{
    struct Case { THlDialogsState state; QString message; };
    const Case cases[] = {
        {THlDialogsState::LibraryMissing, QStringLiteral("Не обнаружена библиотека ") + HlDialogsPath()},
        {THlDialogsState::EntryMissing, QStringLiteral("В библиотеке hlDialogs.dll не обнаружена процедура ShowDlgAbout")},
        {THlDialogsState::Ready, QString()},
    };
    TfMain main(run);
    for (const Case &c : cases) {
        // Made anew for each case, so that the messages and modals counted below belong to that
        // case alone.
        Platform::ScriptedDialogs answers;
        answers.onModal([](QDialog &) { return 1; });
        // The library counts as unavailable while this object lives. It is destroyed at the end of
        // each pass, so the Ready case runs without one.
        std::unique_ptr<THlDialogsUnavailable> missing;
        if (c.state != THlDialogsState::Ready)
            missing = std::make_unique<THlDialogsUnavailable>(c.state, QStringList{QLatin1String(EntryShowDlgAbout)});
        main.aAbout->trigger();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(answers.messages().isEmpty());
            EXPECT_EQ(answers.modalsShown(), QStringList{QLatin1String(EntryShowDlgAbout)});
        } else {
            ASSERT_EQ(answers.messages().size(), 1);
            EXPECT_EQ(answers.messages()[0].text, c.message);
            EXPECT_TRUE(answers.modalsShown().isEmpty());
        }
    }
}

TEST_F(MainWindow, StoppedRunClosesAtItsFirstShow)
{
    run.WorkStopped = true;
    TfMain main(run);
    main.show();
    // Lets whatever the show has queued run before the window is checked.
    QApplication::processEvents();
    EXPECT_FALSE(main.isVisible());
}

TEST_F(MainWindow, LayoutIsKeptBetweenRuns)
{
    {
        // The inner block destroys the first window, so the layout has to be on disk by the time
        // its destructor is done.
        TfMain main(run);
        main.show();
        // Within the offscreen screen's 800 x 600: a stored size is kept within the screen.
        main.resize(712, 533);
        QApplication::processEvents();
    }
    ASSERT_TRUE(QFile::exists(UserLayoutFile())) << UserLayoutFile().toStdString();
    TfMain again(run);
    // The second window is never shown: the stored size must already be applied by the
    // constructor.
    EXPECT_EQ(again.size(), QSize(712, 533));
}

TEST(MainWindowFirstShow, DefaultAdministratorIsSentToRenameHisAccount)
{
    struct Case { int id; QString name; bool renameAsked; };
    // Both the id and the name must match. Letter case does not count, but the whole name does: a
    // word in front of it, or id 2, means no question.
    const Case cases[] = {
        {1, QStringLiteral("Aдминистратор"), true},
        {1, QStringLiteral("aДМИНИСТРАТОР"), true},
        {1, QStringLiteral("Главный Администратор"), false},
        {2, QStringLiteral("Aдминистратор"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " id " + std::to_string(c.id));
        AppTest::DemoStore store;
        Platform::ScriptedDialogs script;
        store.run().CurrentUserId = c.id;
        store.run().CurrentUserName = c.name;
        TfMain main{store.run(), &store.dm()};
        // Called directly, without showing the window, so only the first-show step itself is
        // tested.
        main.FormShow();
        EXPECT_EQ(script.modalsShown().contains(QStringLiteral("fUserRename")), c.renameAsked);
        // The second operand matters when no users page was made: two null pointers would compare
        // equal and look like a page shown.
        EXPECT_EQ(main.ActiveChild() == main.Pages.users && main.Pages.users, c.renameAsked);
    }
}
