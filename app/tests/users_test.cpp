// Login, the users page and the user dialogs: who gets in, and that every change to the users
// is in k.cod on disk as soon as the action is over.
#include "AppTestSupport.h"
#include "DialogScripts.h"

#include "app/Login.h"
#include "app/Main.h"
#include "app/UserList.h"
#include "app/UserRename.h"
#include "app/Users.h"
#include "Globals/common/ProgramState.h"
#include "tests/support/KeyboardWalk.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/bnGrids/bnGridDataLink.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"

using AppTest::DemoStore;
using Platform::MsgButton;

namespace {

// Compared as whole strings with what the dialogs show, so any change of wording in the
// application has to be repeated here.
const QString kWrongPassword = QStringLiteral("Неверный пароль!");
const QString kNameInUse = QStringLiteral("Пользователь с таким именем уже существует!");

// Keeps the order in which the messages were shown, so a test can compare the whole list or count
// one text in it.
QStringList texts(const Platform::ScriptedDialogs &script)
{
    QStringList out;
    for (const Platform::MessageRequest &m : script.messages())
        out << m.text;
    return out;
}

// An entry without a "strings" array gives an empty list, so the comparison in the test fails
// instead of the reading.
QStringList eventStrings(const QJsonObject &entry)
{
    QStringList out;
    for (const QJsonValue &v : entry.value(QStringLiteral("strings")).toArray())
        out << v.toString();
    return out;
}

// toHex() gives lower-case digits, hence toUpper(). It takes raw bytes, so the caller fixes the
// encoding and the expected value does not depend on PasswordDigest.
QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper();
}

} // namespace

TEST(PasswordDigest, IsUpperHexMd5OfTheWindows1251Bytes)
{
    struct Case { QString password; QByteArray digest; };
    // Only the Cyrillic row can tell the encodings apart: "секрет" is 6 bytes in Windows-1251 and
    // 12 in UTF-8, while "password" has the same bytes in both.
    const Case cases[] = {
        {QString(), "D41D8CD98F00B204E9800998ECF8427E"},
        {QStringLiteral("password"), "5F9706BFAF87B74CDA08AE7B830DC6D0"},
        // "секрет" in Windows-1251, not in UTF-8: digests stored by earlier installations stay valid.
        {QStringLiteral("секрет"), md5Hex(QByteArray("\xF1\xE5\xEA\xF0\xE5\xF2"))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PasswordDigest(c.password), c.digest) << c.password.toStdString();
}

// GoogleTest builds a new fixture for each test, so the users deleted in one test are there again
// in the next.
class Login : public ::testing::Test
{
protected:
    DemoStore store;
    Platform::ScriptedDialogs script;
};

TEST_F(Login, OutcomesByPasswordsTyped)
{
    struct Case {
        const char *label;
        int userIndex;
        QStringList typed;
        int result;
        bool stopped;
        int wrongMessages;
        int userId;
    };
    // The row's index in the box and the user's id differ by one: index 1 logs in id 2. A failed
    // login leaves -1. In the row with three wrong passwords the fourth entry is the right one, so
    // a dialog that allowed another try would end with Ok and fail the row.
    const Case cases[] = {
        {"right at once", 1, {QStringLiteral("секрет")}, TfLogin::Ok, false, 0, 2},
        {"wrong, then right clears the stop", 1, {QStringLiteral("x"), QStringLiteral("секрет")}, TfLogin::Ok, false, 1, 2},
        {"the second wrong still allows a try", 1, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("секрет")},
         TfLogin::Ok, false, 2, 2},
        {"the third wrong ends it", 1,
         {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("секрет")}, TfLogin::Cancel, true, 3, -1},
        {"empty password with an empty box", 2, {QString()}, TfLogin::Ok, false, 0, 3},
        {"the administrator", 0, {QString()}, TfLogin::Ok, false, 0, 1},
        {"another user's password does not open this one", 2, {QStringLiteral("секрет")}, TfLogin::Cancel, true, 1, -1},
        {"cancel after a wrong one", 1, {QStringLiteral("x")}, TfLogin::Cancel, true, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new recorder for each row, so that wrongMessages counts the messages of this row
        // alone.
        Platform::ScriptedDialogs answers;
        // The rows share one run. Without the reset the id 2 left by the third row would still be
        // there in the fourth, which expects -1, and the stop left by the fourth would show in the
        // fifth.
        store.run().WorkStopped = false;
        store.run().CurrentUserId = -1;
        answers.onModal(AppTest::LoginScript(c.userIndex, c.typed));
        TfLogin dialog(store.dm());
        // An assertion that ends the test, because the rows select indexes up to 2 and the script
        // could not choose a user that is not listed.
        ASSERT_EQ(dialog.cbLogin->count(), 3);
        const int result = Platform::execModal(dialog, Platform::ModalKind::NeedsInput, TfLogin::Cancel);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(store.run().WorkStopped, c.stopped);
        EXPECT_EQ(texts(answers).count(kWrongPassword), c.wrongMessages);
        EXPECT_EQ(store.run().CurrentUserId, c.userId);
        // A login that succeeded also leaves the user list standing on that user. The name check
        // relies on DemoUsers() being in the same order as the box.
        if (c.result == TfLogin::Ok) {
            EXPECT_EQ(store.run().CurrentUserName, AppTest::DemoUsers()[c.userIndex].name);
            EXPECT_EQ(store.dm().cdsIus.FieldByName(QStringLiteral("id")).AsInteger(), c.userId);
        }
    }
}

TEST_F(Login, BatchRunCannotLogIn)
{
    // No script: the dialog needs input and is cancelled, as in a run without a person.
    EXPECT_FALSE(LogIn(store.dm()));
}

TEST_F(Login, NoUsersStopsTheRun)
{
    DataSet &users = store.dm().cdsIus;
    // First() puts the cursor on a record before each Delete(), wherever the last one left it. The
    // loop ends because each turn removes one user.
    while (!users.IsEmpty()) {
        users.First();
        users.Delete();
    }
    // The dialog is never executed here: constructing it over an empty list is enough to stop the
    // run, so the users must be gone before this line.
    TfLogin dialog(store.dm());
    EXPECT_TRUE(store.run().WorkStopped);
    EXPECT_EQ(dialog.cbLogin->count(), 0);
}

// Every test starts logged in as user 1, the administrator, with the page built and shown through
// FormShow(). The page acts on the current record of cdsIus, so a test first moves that cursor
// with select() and then calls the action.
class UsersPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store.LogInAs(1);
        page = std::make_unique<TfUsers>(store.dm());
        page->FormShow();
    }
    // The page works on store.dm(), so it is destroyed first, while the store and the dialog
    // script still exist.
    void TearDown() override { page.reset(); }

    // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with the
    // cursor on some other user.
    void select(int id) { ASSERT_TRUE(store.dm().cdsIus.Locate(QStringLiteral("id"), id)); }

    DemoStore store;
    Platform::ScriptedDialogs script;
    std::unique_ptr<TfUsers> page;
};

TEST_F(UsersPage, AddedUserIsInKcodAtOnceAndLogged)
{
    // The answers must be set before the action, because aNewExecute() runs the dialog and returns
    // only when it is over. The blanks around the name are there to be trimmed: the file must hold
    // the bare name.
    script.onModal(AppTest::UserDialogScript(QStringLiteral("  Сидоров Сидор  "), {{QStringLiteral("abc"), QStringLiteral("abc")}}));
    page->aNewExecute();
    // UsersOnDisk() is asked instead of the data set in memory, as only the file shows that the
    // change was written. Its result maps an id to the name and the password digest; the new user
    // gets id 4 after the three demo users.
    const auto onDisk = store.UsersOnDisk();
    ASSERT_EQ(onDisk.size(), 4);
    EXPECT_EQ(onDisk.value(4).first, QStringLiteral("Сидоров Сидор"));
    EXPECT_EQ(onDisk.value(4).second, PasswordDigest(QStringLiteral("abc")));
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages()[0].text, QStringLiteral("Пользователь «Сидоров Сидор» добавлен."));
    const auto entries = store.log().withId(evUserAdded);
    ASSERT_EQ(entries.size(), 1);
    // The entry names first who acted, here the administrator, and then who was added.
    EXPECT_EQ(eventStrings(entries[0]), (QStringList{AppTest::DemoUsers()[0].name, QStringLiteral("Сидоров Сидор")}));
}

TEST_F(UsersPage, DialogRefusalsAddNothing)
{
    struct Case {
        const char *label;
        QString name;
        QList<QPair<QString, QString>> passwords;
        QString message;
        int messages;
        int result;
    };
    // The dialog's result alone does not tell whether a user was added: the empty name closes with
    // Ok and still adds nothing. In the last row the fourth pair matches, so it would add the user
    // if a third mismatch did not end the dialog.
    const Case cases[] = {
        {"a name in use in another letter case", QStringLiteral("иванов иван ИВАНОВИЧ"), {{QStringLiteral("a"), QStringLiteral("a")}},
         kNameInUse, 1, TfAddUser::Cancel},
        {"an empty name closes accepting nothing", QStringLiteral("   "), {{QStringLiteral("a"), QStringLiteral("a")}},
         QStringLiteral("Имя пользователя обязательно для заполнения!"), 1, TfAddUser::Ok},
        {"three password mismatches cancel", QStringLiteral("Новый"),
         {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("a"), QStringLiteral("c")},
          {QStringLiteral("a"), QStringLiteral("d")}, {QStringLiteral("a"), QStringLiteral("a")}},
         QStringLiteral("Пароли не совпадают!"), 3, TfAddUser::Cancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Platform::ScriptedDialogs answers;
        answers.onModal(AppTest::UserDialogScript(c.name, c.passwords));
        page->aNewExecute();
        EXPECT_EQ(page->AddUserDialog()->result(), c.result);
        // The list constructor repeats the message, so the mismatch row expects the same text
        // three times. Comparing whole lists also rules out a further message, such as the one
        // that announces a new user.
        EXPECT_EQ(texts(answers), QStringList(QList<QString>(c.messages, c.message)));
        // The list in memory and the file are both checked, so a refused user can be left in
        // neither.
        EXPECT_EQ(store.dm().cdsIus.RecordCount(), 3);
        EXPECT_EQ(store.UsersOnDisk().size(), 3);
    }
}

TEST_F(UsersPage, PasswordChangeIsInKcodBeforeItIsAnnounced)
{
    select(2);
    script.onModal(AppTest::UserDialogScript(QString(), {{QStringLiteral("новый"), QStringLiteral("новый")}}));
    page->aPropExecute();
    // The same dialog serves for adding and for the properties. Here the name box is disabled, so
    // only the password can be changed.
    EXPECT_FALSE(page->AddUserDialog()->edtLogin->isEnabled());
    EXPECT_EQ(page->AddUserDialog()->windowTitle(), QStringLiteral("Свойства пользователя"));
    EXPECT_EQ(store.UsersOnDisk().value(2).second, PasswordDigest(QStringLiteral("новый")));
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages()[0].text, QStringLiteral("Пароль изменен.\nПостарайтесь его нигде не записывать."));
}

TEST_F(UsersPage, FailedWriteIsReportedAndNeverAnnounced)
{
    // k.cod cannot be replaced: a folder with content stands in its place.
    const QString config = store.root().file(QStringLiteral("data/k.cod"));
    // The file has to go first, since mkpath() cannot create a folder where a file of that name
    // stands.
    ASSERT_TRUE(QFile::remove(config));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/blocked")));
    select(2);
    script.onModal(AppTest::UserDialogScript(QString(), {{QStringLiteral("новый"), QStringLiteral("новый")}}));
    page->aPropExecute();
    const QStringList shown = texts(script);
    // One message in all: the failure. If the change were announced as well, there would be two.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Изменения списка пользователей не удалось записать"))) << shown[0].toStdString();
    EXPECT_FALSE(store.log().withId(evCaughtError).isEmpty());
}

TEST_F(UsersPage, RenameRules)
{
    struct Case {
        const char *label;
        int id;
        QString typed;
        bool accepted;
        QString message;   // the first message shown
    };
    // Names are compared without regard to letter case or blanks at the end, as the fourth row
    // ends with one. The last row is accepted because the user's own record does not count as a
    // duplicate.
    const Case cases[] = {
        {"a new name", 3, QStringLiteral("Сидоров Сидор"), true, QStringLiteral("Имя пользователя изменено")},
        {"an empty name", 3, QStringLiteral("   "), false, QStringLiteral("Имя пользователя не может быть пустым.")},
        {"the reserved name in another case", 3, QStringLiteral("AДМИНИСТРАТОР"), false,
         QStringLiteral("Имя «Aдминистратор» зарезервировано за администратором. Выберите другое имя.")},
        {"another user's name in another case", 3, QStringLiteral("иванов иван иванович "), false, kNameInUse},
        {"one's own name in another case", 2, QStringLiteral("ИВАНОВ ИВАН ИВАНОВИЧ"), true,
         QStringLiteral("Имя пользователя изменено")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Platform::ScriptedDialogs answers;
        select(c.id);
        // Read anew for each row, because accepted names stay: after the first row user 3 is
        // called "Сидоров Сидор", and the refusals that follow must keep that name, not the demo
        // one.
        const QString before = store.dm().cdsIus.FieldByName(QStringLiteral("n")).AsString();
        QString shown;
        // The script also hands back the name the dialog opened with, which must be the one of the
        // selected user.
        answers.onModal(AppTest::RenameScript(c.typed, &shown));
        page->aRenameExecute();
        EXPECT_EQ(shown, before);
        ASSERT_FALSE(answers.messages().isEmpty());
        EXPECT_EQ(answers.messages()[0].text, c.message);
        EXPECT_EQ(store.UsersOnDisk().value(c.id).first, c.accepted ? c.typed : before);
    }
}

TEST_F(UsersPage, RenamingTheCurrentUserChangesTheRunsUserNameAndTellsTheOwner)
{
    int told = 0;
    // Counts the calls over both halves of the test: still 0 after user 3 is renamed, 1 after user
    // 1, who is logged in.
    page->CurrentUserRenamed = [&told] { ++told; };
    select(3);
    script.onModal(AppTest::RenameScript(QStringLiteral("Другой")));
    page->aRenameExecute();
    EXPECT_EQ(store.run().CurrentUserName, AppTest::DemoUsers()[0].name);   // another user was renamed
    EXPECT_EQ(told, 0);

    select(1);
    script.onModal(AppTest::RenameScript(QStringLiteral("Главный Администратор")));
    page->aRenameExecute();
    EXPECT_EQ(store.run().CurrentUserName, QStringLiteral("Главный Администратор"));
    EXPECT_EQ(told, 1) << "the register's own-certificates filter follows the new name";
}

TEST_F(UsersPage, WhoMayDeleteWhom)
{
    struct Case { int current; int selected; bool deletable; };
    const Case cases[] = {
        {1, 1, false},   // the administrator himself
        {1, 2, true},
        {2, 2, false},   // not the administrator: no user management at all
        {2, 3, false},
        {2, 1, false},
    };
    for (const Case &c : cases) {
        store.LogInAs(c.current);
        // Selecting comes after the login, so the cursor stands on the user of this row whatever
        // the login did to it.
        select(c.selected);
        // The enabled states are worked out in this call, so it must follow both the login and the
        // selection.
        page->UpdateActions();
        EXPECT_EQ(page->aDelete->isEnabled(), c.deletable) << c.current << " deletes " << c.selected;
        // Adding, properties and renaming depend only on who is logged in. Deleting depends on the
        // selected user too, as the first two rows show.
        const bool administrator = c.current == 1;
        EXPECT_EQ(page->aNew->isEnabled(), administrator);
        EXPECT_EQ(page->aProp->isEnabled(), administrator);
        EXPECT_EQ(page->aRename->isEnabled(), administrator);
    }
    // Asked directly, the administrator's row is still kept.
    store.LogInAs(1);
    select(1);
    // The answer is Yes, so if the action did ask, the confirmation would not be what keeps the
    // record.
    script.answerNext(MsgButton::Yes);
    page->aDeleteExecute();
    EXPECT_TRUE(store.dm().cdsIus.Locate(QStringLiteral("id"), 1));
}

TEST_F(UsersPage, TheListIsAReadOnlyGridThatMovesTheUserList)
{
    TbnDBGrid &grid = *page->dbgIus;
    ASSERT_EQ(grid.Columns().Count(), 2);
    EXPECT_EQ(grid.columnWidth(0), 20);
    EXPECT_EQ(grid.columnWidth(1), 250);
    EXPECT_EQ(grid.model()->rowCount(), store.dm().cdsIus.RecordCount());
    // The click below needs real coordinates, so the page gets a size and is shown before the
    // cell's rectangle is asked for.
    page->resize(1024, 768);
    page->show();
    // ViewIndex() counts rows from 0 and RecNo() from 1, so row 2 is record 3.
    const QModelIndex third = grid.ViewIndex(2, 1);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(third).center());
    EXPECT_EQ(store.dm().cdsIus.RecNo(), 3);
    // Nothing here calls UpdateActions(): the move made by the click is enough to enable the
    // command for a user who is not the administrator.
    EXPECT_TRUE(page->aDelete->isEnabled());
    // Read-only: no editor, and Ctrl+Delete deletes nothing.
    QTest::keyClick(&grid, Qt::Key_F2);
    // Qt's item views create a cell editor as a child of the viewport, so an open one would be
    // found there.
    EXPECT_EQ(grid.viewport()->findChild<QLineEdit *>(), nullptr);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(store.dm().cdsIus.RecordCount(), int(AppTest::DemoUsers().size()));
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(store.dm().cdsIus.RecNo(), 2);
    EXPECT_TRUE(page->grab().save(QStringLiteral("users-page.png")));
}

// The page by keyboard alone: from its first control Tab and Shift+Tab go round the four
// commands and the list, Enter presses the command that has the focus, and in the list Enter
// opens the user's properties (as a double click does), Insert adds and Delete deletes.
TEST_F(UsersPage, AKeyboardAloneReachesAndPressesEveryCommand)
{
    // User 2 can be deleted by the administrator, so the delete command is enabled, and his name
    // is the one in the question.
    select(2);
    ASSERT_TRUE(TestSupport::ShowActive(*page, {800, 600}));
    // An empty text means that the round was right in both directions.
    EXPECT_EQ(TestSupport::RoundsBothWays({QStringLiteral("Добавить"), QStringLiteral("Удалить"), QStringLiteral("Свойства"),
                                           QStringLiteral("Переименовать"), QStringLiteral("Пользователи")}),
              "");

    const struct
    {
        const char *what;
        QString control;   // Tabbed to
        Qt::Key key;
        QString dialog;    // the dialog's title, or the question asked
    } cases[] = {
        {"Enter on Добавить", QStringLiteral("Добавить"), Qt::Key_Return, QStringLiteral("Добавить пользователя")},
        {"Enter on Удалить", QStringLiteral("Удалить"), Qt::Key_Enter,
         QStringLiteral("Вы действительно хотите удалить пользователя \"Иванов Иван Иванович\"?")},
        {"Enter on Свойства", QStringLiteral("Свойства"), Qt::Key_Return, QStringLiteral("Свойства пользователя")},
        {"Enter on Переименовать", QStringLiteral("Переименовать"), Qt::Key_Return, QStringLiteral("переименование пользователя")},
        {"Space on Свойства", QStringLiteral("Свойства"), Qt::Key_Space, QStringLiteral("Свойства пользователя")},
        {"Enter in the list", QStringLiteral("Пользователи"), Qt::Key_Return, QStringLiteral("Свойства пользователя")},
        {"Insert in the list", QStringLiteral("Пользователи"), Qt::Key_Insert, QStringLiteral("Добавить пользователя")},
        {"Delete in the list", QStringLiteral("Пользователи"), Qt::Key_Delete,
         QStringLiteral("Вы действительно хотите удалить пользователя \"Иванов Иван Иванович\"?")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Platform::ScriptedDialogs answers;   // every dialog cancelled, every question answered "Нет"
        QString asked;
        // Returning 0, QDialog's rejected result, closes each dialog without a change, so all rows
        // run on the same three users.
        answers.onModal([&](QDialog &d) {
            asked = d.windowTitle();
            return 0;
        });
        QWidget *control = TestSupport::TabTo(c.control);
        ASSERT_NE(control, nullptr);
        QTest::keyClick(control, c.key);
        // A question arrives as a message and not as a modal dialog, so the handler above does not
        // see it and its text is taken here.
        if (!answers.messages().isEmpty())
            asked = answers.messages().first().text;
        // Only the end is compared, so a title may have something in front. If the key opened
        // nothing, the text is empty and the check fails.
        EXPECT_TRUE(asked.endsWith(c.dialog)) << asked.toStdString();
        EXPECT_EQ(store.UsersOnDisk().size(), 3);
    }
}

TEST_F(UsersPage, DeletionAskedAndWrittenAtOnce)
{
    select(2);
    script.answerNext(MsgButton::No);
    page->aDeleteExecute();
    EXPECT_EQ(store.UsersOnDisk().size(), 3);
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages()[0].text,
              QStringLiteral("Вы действительно хотите удалить пользователя \"Иванов Иван Иванович\"?"));
    // With No as the default button, Enter pressed without reading deletes nobody.
    EXPECT_EQ(script.messages()[0].defaultButton, MsgButton::No);

    // Selected again, so that the second half does not rely on where the refused deletion left the
    // cursor.
    select(2);
    script.answerNext(MsgButton::Yes);
    page->aDeleteExecute();
    const auto onDisk = store.UsersOnDisk();
    // The ids that remain are not renumbered: 1 and 3 stay, with a gap at 2.
    EXPECT_EQ(onDisk.keys(), (QList<int>{1, 3}));
    const auto entries = store.log().withId(evUserDeleted);
    // One entry for two attempts: the deletion answered with No was not logged.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(eventStrings(entries[0]), (QStringList{AppTest::DemoUsers()[0].name, QStringLiteral("Иванов Иван Иванович")}));
}

TEST(ChangePassword, AUserChangesOnlyHisOwnPassword)
{
    DemoStore store;
    TfMain main{store.run(), &store.dm()};
    store.LogInAs(3);
    // The actions take their state from the user logged in, so this follows LogInAs(). It matters
    // for the trigger below too, as a disabled QAction ignores trigger().
    main.SetEnableActions();
    EXPECT_TRUE(main.aChangePassword->isEnabled());
    EXPECT_FALSE(main.aUsers->isEnabled());
    // The list stands on another user; the action still changes the logged-in user's password.
    ASSERT_TRUE(store.dm().cdsIus.Locate(QStringLiteral("id"), 2));
    Platform::ScriptedDialogs script;
    QString shownName;
    // The name is read before the usual script runs, because that script fills in and closes the
    // dialog.
    script.onModal([&shownName](QDialog &dialog) {
        shownName = static_cast<TfAddUser &>(dialog).edtLogin->text();
        return AppTest::UserDialogScript(QString(), {{QStringLiteral("мой"), QStringLiteral("мой")}})(dialog);
    });
    main.aChangePassword->trigger();
    EXPECT_EQ(shownName, QStringLiteral("Петров Пётр"));
    const auto onDisk = store.UsersOnDisk();
    EXPECT_EQ(onDisk.value(3).second, PasswordDigest(QStringLiteral("мой")));
    // User 2, on whom the list stood, still has his old password.
    EXPECT_EQ(onDisk.value(2).second, PasswordDigest(QStringLiteral("секрет")));
}
