// Tests of the date, comment, project-service login and about dialogs, answered by script,
// and of the availability answer callers check before using them.
#include "DialogScript.h"

#include "Globals/controls/HlDialogs.h"
#include "Globals/controls/SelectDateDlg.h"
#include "Platform/Dialogs.h"
#include "tests/support/KeyboardWalk.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Drives the date, comment, login and about dialogs through their public calls and checks both the
// result code and what happened to the caller's variables. Most tests queue a callback with
// script.onModal, then make the call; the callback inspects the controls, edits them and returns
// the result of a pressed button. One login test takes the script away and sends real key events
// instead, and the batch test runs without a script at all. The script and the batch mode are
// shared state, so tests that change them put them back.
const QString kYes = QStringLiteral("Да");
const QString kNo = QStringLiteral("Нет");
const QString kCancel = QStringLiteral("Отменить");

// Batch mode is a process-wide switch, so it is turned off on both sides of a test: one left on by
// an earlier test would answer the dialogs before the script could. The script member lives as
// long as the test, and its list of shown dialogs starts empty for each.
class HlDialogs : public ::testing::Test
{
protected:
    void SetUp() override { Platform::setBatchMode(false); }
    void TearDown() override { Platform::setBatchMode(false); }
    Platform::ScriptedDialogs script;
};

// One run of the date dialog: what the caller passes in, what the user does, and what must come
// out. The date shown at opening is kept apart from the final date, because the bound can move the
// selection before the user touches anything.
struct DateCase
{
    const char *what;
    QDate proposal;
    QDate earliest;
    // An invalid QDate here means "press the button only", which is how accepting the untouched
    // proposal is told from picking a date.
    QDate pick;        // invalid: leave the calendar as opened
    const char *button;
    QDate shownFirst;  // where the calendar opened
    int result;
    QDate after;
};

TEST_F(HlDialogs, DateDialogGivesTheChosenDateOrLeavesTheProposal)
{
    const QDate d0(2024, 3, 10);
    // With d0 at 10 March 2024, the fourth row has a bound of 13 March, so the calendar opens on
    // the 13th and accepting it returns the 13th, not the proposal. In the fifth, the bound is 8
    // March and the script selects 29 February; the selection is held at the bound and 8 March
    // comes back. The last row passes an invalid bound, and a date fifty years earlier is
    // accepted.
    const DateCase cases[] = {
        {"pick a later date", d0, d0.addDays(-30), d0.addDays(5), "Да", d0, 1, d0.addDays(5)},
        {"accept the proposal", d0, d0.addDays(-30), {}, "Да", d0, 1, d0},
        {"dismiss after picking", d0, d0.addDays(-30), d0.addDays(5), "Нет", d0, 0, d0},
        {"proposal before the bound opens on the bound", d0, d0.addDays(3), {}, "Да", d0.addDays(3), 1,
         d0.addDays(3)},
        {"a date before the bound gives the bound", d0, d0.addDays(-2), d0.addDays(-10), "Да", d0, 1, d0.addDays(-2)},
        {"no bound", d0, QDate(), d0.addYears(-50), "Да", d0, 1, d0.addYears(-50)},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Filled inside the callback and compared after the call, since the dialog and its
        // calendar exist only while it runs.
        QDate shown;
        script.onModal([&](QDialog &dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Выбор даты"));
            QCalendarWidget *calendar = findNamed<QCalendarWidget>(dialog, QStringLiteral("Выбор даты"));
            // findNamed has already recorded the failure; returning 0 dismisses the dialog instead
            // of dereferencing null.
            if (!calendar)
                return 0;
            shown = calendar->selectedDate();
            if (c.pick.isValid())
                calendar->setSelectedDate(c.pick);
            return press(dialog, QString::fromUtf8(c.button));
        });
        // A fresh copy for each row, because the call writes the chosen date into its argument.
        QDate date = c.proposal;
        EXPECT_EQ(SelectDateDlg(date, c.earliest), c.result);
        EXPECT_EQ(shown, c.shownFirst);
        // In the dismissed row the calendar stood on 15 March when "Нет" was pressed, yet the
        // caller must still hold 10 March.
        EXPECT_EQ(date, c.after);
    }
    // One entry per row, dismissed dialogs included, shows that no call skipped its dialog or
    // opened a second one.
    EXPECT_EQ(script.modalsShown().size(), int(std::size(cases)));
    EXPECT_EQ(script.modalsShown().first(), QLatin1String(EntryShowDlgSelectDate));
}

TEST_F(HlDialogs, DateDialogUnavailableGivesZeroWithoutShowingAnything)
{
    // The last row is the counterpart of the second: a missing entry must disable only its own
    // dialog, so the date dialog still opens when just the about entry is absent.
    const struct
    {
        const char *what;
        THlDialogsState state;
        QStringList entries;
        bool shown;
    } cases[] = {
        {"library missing", THlDialogsState::LibraryMissing, {}, false},
        {"date entry missing", THlDialogsState::EntryMissing, {QString::fromLatin1(EntryShowDlgSelectDate)}, false},
        {"another entry missing", THlDialogsState::EntryMissing, {QString::fromLatin1(EntryShowDlgAbout)}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The script's list grows through the loop, so each row is judged by the difference, 1 or
        // 0, and not by the total.
        const int before = script.modalsShown().size();
        // An answer is queued only where a dialog is expected; one left unused would be waiting
        // for a later row.
        if (c.shown)
            script.onModal([](QDialog &dialog) { return press(dialog, kYes); });
        QDate date(2024, 1, 15);
        {
            // The inner block limits the simulated absence to this one call, so the next row
            // starts with everything available.
            THlDialogsUnavailable guard(c.state, c.entries);
            EXPECT_EQ(SelectDateDlg(date, QDate(2024, 1, 1)), c.shown ? 1 : 0);
        }
        EXPECT_EQ(script.modalsShown().size() - before, c.shown ? 1 : 0);
        // Holds for the row that shows the dialog too: its script accepts the proposal, which lies
        // after the bound, so the date comes back the same.
        EXPECT_EQ(date, QDate(2024, 1, 15));
    }
    // The guard's end makes every entry available again.
    for (const char *entry : {EntryShowDlgSelectDate, EntryShowDlgComment, EntryShowDlgQelLogin, EntryShowDlgAbout})
        EXPECT_EQ(HlDialogsEntryState(QString::fromLatin1(entry)), THlDialogsState::Ready) << entry;
}

TEST_F(HlDialogs, CommentIsEditedWithWindowsLineBreaksOrLeftOnCancel)
{
    // Used both as the window title and as the accessible name by which the script finds the edit
    // box.
    const QString caption = QStringLiteral("Основание для аннулирования");
    const QString prompt = QStringLiteral("Отменить изменение статуса документа уже не получится. Подтверждаете "
                                          "операцию?\r\nВы можете ввести текст, обосновывающий аннулирование.");
    const QString accept = QStringLiteral("Аннулировать");
    const QString stored = QStringLiteral("первая\r\nвторая");

    // Confirmed: the box showed the stored lines, the edited text comes back with CR LF.
    script.onModal([&](QDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), caption);
        auto *prompts = dialog.findChild<QLabel *>(QStringLiteral("prompt"));
        // The caller's CR LF must reach the label as a bare LF; a CR left in front of it would
        // make this search fail.
        EXPECT_TRUE(prompts && prompts->text().contains(QStringLiteral("?\nВы можете")));
        QPlainTextEdit *box = findNamed<QPlainTextEdit>(dialog, caption);
        if (!box)
            return 0;
        // The caret waits at the end, on a line of its own.
        EXPECT_EQ(box->toPlainText(), QStringLiteral("первая\nвторая\n"));
        EXPECT_TRUE(box->textCursor().atEnd());
        // Inserted at the caret without moving it, so the text becomes a third line only because
        // the dialog had added a line break after the stored text.
        box->insertPlainText(QStringLiteral("третья"));
        return press(dialog, accept);
    });
    QString comment = stored;
    EXPECT_EQ(ShowDlgComment(comment, caption, prompt, accept, kCancel, 1), 1);
    // The box held three lines parted by LF; both breaks, the stored one and the one the dialog
    // added, come back as CR LF.
    EXPECT_EQ(comment, QStringLiteral("первая\r\nвторая\r\nтретья"));

    // Cancelled after editing: the caller's comment stays as it was.
    script.onModal([&](QDialog &dialog) {
        // If the box is missing, the failure is recorded and the dialog is still cancelled, so the
        // call returns.
        if (QPlainTextEdit *box = findNamed<QPlainTextEdit>(dialog, caption))
            box->setPlainText(QStringLiteral("другое"));
        return press(dialog, kCancel);
    });
    // The confirmed run above changed the variable, so it is reset before the cancelled one.
    comment = stored;
    EXPECT_EQ(ShowDlgComment(comment, caption, prompt, accept, kCancel, 1), 0);
    EXPECT_EQ(comment, stored);
}

// Runs the same edits twice, once confirmed and once cancelled, so that the button alone decides
// whether the caller's four strings change.
TEST_F(HlDialogs, ProjectLoginHandsBackAllFourFieldsOnlyWhenConfirmed)
{
    const QString nameLabel = QStringLiteral("Имя эксперта");
    const QString passwordLabel = QStringLiteral("Пароль эксперта");
    const QString userLabel = QStringLiteral("Имя пользователя");
    const QString projectLabel = QStringLiteral("Номер проекта сертификата");
    const QString get = QStringLiteral("Получить");
    // Fixes the captions and labels, leaving only the four in-out strings to vary. Labels and
    // fields are interleaved in the signature, and the last two labels follow the password
    // character.
    const auto call = [&](QString &n, QString &p, QString &u, QString &pr) {
        return ShowDlgQelLogin(n, p, u, pr, QStringLiteral("Сертификат QZ-7 :Подключение к QEL"),
                               QStringLiteral("Укажите логин пользователя и номер проекта сертификата!"), nameLabel,
                               passwordLabel, get, kCancel, QLatin1Char('*'), userLabel, projectLabel);
    };

    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        script.onModal([&](QDialog &dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Сертификат QZ-7 :Подключение к QEL"));
            // Wide enough for its caption in a bold title bar beside three buttons and an icon.
            dialog.show();
            QFont bold = dialog.font();
            bold.setBold(true);
            EXPECT_GE(dialog.width(), QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 4 * QFontMetrics(bold).height());
            dialog.hide();
            QLineEdit *name = findNamed<QLineEdit>(dialog, nameLabel);
            QLineEdit *password = findNamed<QLineEdit>(dialog, passwordLabel);
            QLineEdit *user = findNamed<QLineEdit>(dialog, userLabel);
            QLineEdit *project = findNamed<QLineEdit>(dialog, projectLabel);
            // All four lookups run first, so each missing box is reported by name before the
            // script gives up.
            if (!name || !password || !user || !project)
                return 0;
            EXPECT_EQ(name->text(), QStringLiteral("эксперт"));
            EXPECT_EQ(password->text(), QStringLiteral("секрет"));
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            // The mask character is read from the style, as that is where a QLineEdit takes it
            // from; checking the echo mode alone would not prove that the caller's asterisk is in
            // use.
            EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
                      int('*'));
            EXPECT_TRUE(user->text().isEmpty());
            // The name box is left alone on purpose: its old value must survive confirmation next
            // to three changed ones.
            password->setText(QStringLiteral("новый"));
            user->setText(QStringLiteral("Петров"));
            project->setText(QStringLiteral("12345"));
            return press(dialog, confirm ? get : kCancel);
        });
        QString name = QStringLiteral("эксперт"), password = QStringLiteral("секрет"), user, project;
        EXPECT_EQ(call(name, password, user, project), confirm ? 1 : 0);
        if (confirm) {
            EXPECT_EQ(name, QStringLiteral("эксперт"));
            EXPECT_EQ(password, QStringLiteral("новый"));
            EXPECT_EQ(user, QStringLiteral("Петров"));
            EXPECT_EQ(project, QStringLiteral("12345"));
        } else {
            // The box already read "новый" when the dialog was cancelled, so an unchanged password
            // shows that nothing is written back before confirmation.
            EXPECT_EQ(password, QStringLiteral("секрет"));
            EXPECT_TRUE(user.isEmpty());
            EXPECT_TRUE(project.isEmpty());
        }
    }
}

// The login on the screen, by keyboard alone: it opens in the first box still to be filled in,
// the keys type the missing ones going down with Tab, Tab and Shift+Tab go round every control,
// and Enter on "Получить" confirms.
TEST_F(HlDialogs, ProjectLoginOpensInTheFirstBoxToFillAndIsFilledByKeyboard)
{
    // Each row keeps one more field than the row before, which moves the expected opening box down
    // by one.
    const struct
    {
        const char *what;
        QString name, password;
        const char *opensIn;
    } cases[] = {
        {"nothing kept", {}, {}, "expertName"},
        {"the expert's name kept", QStringLiteral("expert"), {}, "expertPassword"},
        {"the expert's name and password kept", QStringLiteral("expert"), QStringLiteral("secret"), "userName"},
    };
    // Keyed by the boxes' object names. The values for the expert's name and password equal the
    // kept ones in the rows above, so all rows end with the same four strings.
    const QHash<QString, QString> typed = {{QStringLiteral("expertName"), QStringLiteral("expert")},
                                           {QStringLiteral("expertPassword"), QStringLiteral("secret")},
                                           {QStringLiteral("userName"), QStringLiteral("petrov")},
                                           {QStringLiteral("projectNumber"), QStringLiteral("12345")}};
    // With no responder set, the dialog really runs and takes key events; the fixture's script is
    // put back after the loop.
    Platform::setDialogResponder(nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString openedIn;
        // Must be arranged before the call below, which does not return until the dialog has
        // closed.
        TestSupport::OnNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (!dialog)
                return;
            // Declared ahead of the checks so that it covers every later way out of the callback,
            // including the return hidden in ASSERT_NE.
            const TestSupport::ClosesAfterwards closes(dialog);
            // Read before anything else, because the Tab round that follows moves the focus.
            if (QWidget *w = QApplication::focusWidget())
                openedIn = w->objectName();
            EXPECT_EQ(TestSupport::RoundsBothWays({QStringLiteral("Имя эксперта"), QStringLiteral("Пароль эксперта"),
                                                   QStringLiteral("Имя пользователя"), QStringLiteral("Номер проекта сертификата"),
                                                   QStringLiteral("Получить"), kCancel}),
                      "");
            // Follows the focus instead of a fixed list. With only the name kept, it types
            // "secret", "petrov" and "12345", pressing Tab after each; the next Tab leaves the
            // line edits, the cast gives null and the loop ends.
            for (auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget()); box && typed.contains(box->objectName());
                 box = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
                // A kept value stays as the dialog filled it in, so the final comparison also
                // proves that it was passed through.
                if (box->text().isEmpty())
                    QTest::keyClicks(box, typed.value(box->objectName()));
                QTest::keyClick(box, Qt::Key_Tab);
            }
            QWidget *get = TestSupport::TabTo(QStringLiteral("Получить"));
            ASSERT_NE(get, nullptr);
            QTest::keyClick(get, Qt::Key_Return);
        });
        QString name = c.name, password = c.password, user, project;
        EXPECT_EQ(ShowDlgQelLogin(name, password, user, project, QStringLiteral("Сертификат QZ-7 :Подключение к QEL"),
                                  QStringLiteral("Укажите логин пользователя и номер проекта сертификата!"),
                                  QStringLiteral("Имя эксперта"), QStringLiteral("Пароль эксперта"),
                                  QStringLiteral("Получить"), kCancel, QLatin1Char('*'),
                                  QStringLiteral("Имя пользователя"), QStringLiteral("Номер проекта сертификата")),
                  1);
        // Stays empty if nothing had the focus at opening, which then fails here rather than
        // inside the callback.
        EXPECT_EQ(openedIn, QString::fromLatin1(c.opensIn));
        EXPECT_EQ((QStringList{name, password, user, project}),
                  (QStringList{QStringLiteral("expert"), QStringLiteral("secret"), QStringLiteral("petrov"),
                               QStringLiteral("12345")}));
    }
    // Later dialogs in this process would otherwise go unanswered by the fixture's script.
    Platform::setDialogResponder(&script);
}

// The version is passed with leading blanks and a trailing blank, LF and CR, and the label must
// show it trimmed on both sides.
TEST_F(HlDialogs, AboutShowsItsTextsAndClosesWithItsButton)
{
    script.onModal([](QDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("О программе"));
        auto *version = dialog.findChild<QLabel *>(QStringLiteral("version"));
        EXPECT_TRUE(version && version->text() == QStringLiteral("Версия 1.6.1.8"));
        return press(dialog, QStringLiteral("OK"));
    });
    EXPECT_EQ(ShowDlgAbout(nullptr, QStringLiteral("О программе"),
                           QStringLiteral("  Программа редактирования и печати сертификатов QZ-7"),
                           QStringLiteral("  Версия 1.6.1.8 \n\r"), QStringLiteral("Служба поддержки"),
                           QStringLiteral("OK")),
              1);
}

// A plain TEST without the fixture, since a script would answer the dialogs itself. In batch mode
// a dialog that needs input counts as cancelled and gives 0, while the about box, which only
// informs, gives 1.
TEST(HlDialogsBatch, InputDialogsAreCancelledAndTheAboutBoxAnswered)
{
    Platform::setBatchMode(true);
    QDate date(2024, 5, 1);
    QString comment = QStringLiteral("старый"), a = QStringLiteral("x"), b = QStringLiteral("y"), c, d;
    const struct
    {
        const char *entry;
        // Wrapping each call in a function without arguments lets four different signatures share
        // one table.
        std::function<int()> run;
        int result;
    } cases[] = {
        {EntryShowDlgSelectDate, [&] { return SelectDateDlg(date, QDate(2024, 1, 1)); }, 0},
        {EntryShowDlgComment,
         [&] {
             return ShowDlgComment(comment, QStringLiteral("Комментарий"), QStringLiteral("?"),
                                   QStringLiteral("Выдать"), kCancel, 1);
         },
         0},
        {EntryShowDlgQelLogin,
         [&] {
             return ShowDlgQelLogin(a, b, c, d, QStringLiteral("Вход"), QString(), QStringLiteral("1"),
                                    QStringLiteral("2"), QStringLiteral("Получить"), kCancel, QLatin1Char('*'),
                                    QStringLiteral("3"), QStringLiteral("4"));
         },
         0},
        {EntryShowDlgAbout,
         [&] {
             return ShowDlgAbout(nullptr, QStringLiteral("О программе"), QString(), QString(), QString(),
                                 QStringLiteral("OK"));
         },
         1},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.entry);
        // Captured separately for each row, so a dialog that leaves no trace on standard error
        // cannot hide behind the report of another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(cs.run(), cs.result);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("dialog: "), std::string::npos) << err;
    }
    EXPECT_EQ(date, QDate(2024, 5, 1));
    EXPECT_EQ(comment, QStringLiteral("старый"));
    // One comparison for four strings: the two given values are still there and the two empty ones
    // have gained nothing.
    EXPECT_EQ(a + b + c + d, QStringLiteral("xy"));
    // No TearDown runs for this test, so the switch is turned off by hand.
    Platform::setBatchMode(false);
}

} // namespace
