// Tests of the message-box and modal-dialog interface: batch answers, scripted answers.
#include "Platform/Dialogs.h"
#include "Platform/Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

using Platform::MsgButton;
using Platform::MsgIcon;

// Batch mode for the test's length, whatever the environment says.
class BatchDialogs : public ::testing::Test
{
protected:
    // There is no TearDown, so batch mode stays on after the test, the same state that OnScreen
    // puts back when it ends.
    void SetUp() override { Platform::setBatchMode(true); }
};

// Counts newline characters, not pieces of text: "a\nb" gives 1 and an empty string gives 0. A
// result of 1 therefore means one line break in the whole captured output.
int lineCount(const std::string &text)
{
    int n = 0;
    for (const char c : text)
        n += c == '\n';
    return n;
}

// One row of the table below: the buttons offered and the default passed in, then the answer
// wanted both as a value and as the log spells it.
struct BatchCase
{
    const char *what;
    QList<MsgButton> buttons;
    // None stands for a caller that names no default.
    MsgButton defaultButton;
    MsgButton answer;
    // The word expected after "=> " in the log line; MsgButton::Ok, for instance, is written "OK".
    const char *answerName;
};

TEST_F(BatchDialogs, MessageIsAnsweredWithItsDefaultAndLoggedOnOneLine)
{
    // A default counts if it is among the buttons offered. With Yes and No offered, No as default
    // gives No, while OK as default is passed over and the first button, Yes, is the answer. An
    // empty list gives OK.
    const BatchCase cases[] = {
        {"OK alone", {MsgButton::Ok}, MsgButton::None, MsgButton::Ok, "OK"},
        {"Yes/No, no default given: the first", {MsgButton::Yes, MsgButton::No}, MsgButton::None, MsgButton::Yes, "Yes"},
        {"Yes/No with No as default", {MsgButton::Yes, MsgButton::No}, MsgButton::No, MsgButton::No, "No"},
        {"OK/Cancel with Cancel as default", {MsgButton::Ok, MsgButton::Cancel}, MsgButton::Cancel, MsgButton::Cancel,
         "Cancel"},
        {"default not offered: the first offered", {MsgButton::Yes, MsgButton::No}, MsgButton::Ok, MsgButton::Yes,
         "Yes"},
        {"no buttons: OK", {}, MsgButton::None, MsgButton::Ok, "OK"},
    };
    for (const BatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Google Test allows one capture of standard error at a time, so each pass must end its
        // own with GetCapturedStderr before the next begins.
        testing::internal::CaptureStderr();
        // The text carries a "\r\n" on purpose: the log has to turn the pair into a single space
        // to keep the entry on one line.
        const MsgButton got = Platform::showMessage(QStringLiteral("Удалить запись?\r\nВторая строка"),
                                                    QStringLiteral("QZ7"), MsgIcon::Question, c.buttons,
                                                    c.defaultButton);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_NE(err.find("QZ7"), std::string::npos) << err;
        EXPECT_NE(err.find("Удалить запись? Вторая строка"), std::string::npos) << err;
        // The closing "\n" in the pattern ties the answer's name to the end of the line, so a
        // longer word that merely starts with it would not match.
        EXPECT_NE(err.find(std::string("=> ") + c.answerName + "\n"), std::string::npos) << err;
    }
}

TEST_F(BatchDialogs, RequestBuiltWithoutADefaultAnswersAnOfferedButton)
{
    // The request's own default (OK) is not among Yes/No: the batch must still answer Yes or No.
    Platform::MessageRequest request;
    request.text = QStringLiteral("Продолжить?");
    request.caption = QStringLiteral("QZ7");
    request.buttons = {MsgButton::Yes, MsgButton::No};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Platform::showMessage(request), MsgButton::Yes);
    // The text is thrown away, but the call is needed: it ends the capture and gives standard
    // error back.
    testing::internal::GetCapturedStderr();
}

TEST_F(BatchDialogs, ModalNeedingInputIsCancelledAndChoiceTakesItsDefault)
{
    // The default result matters for Choice, where 7 comes back as 7. For NeedsInput it is
    // ignored: both Accepted and 6 end as 0, which is the value of QDialog::Rejected.
    const struct
    {
        Platform::ModalKind kind;
        int defaultResult;
        int expected;
    } cases[] = {
        {Platform::ModalKind::NeedsInput, QDialog::Accepted, 0},
        {Platform::ModalKind::NeedsInput, 6, 0},
        {Platform::ModalKind::Choice, QDialog::Accepted, QDialog::Accepted},
        {Platform::ModalKind::Choice, 7, 7},
    };
    for (const auto &c : cases) {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Вход в программу"));
        testing::internal::CaptureStderr();
        // Nothing here closes the dialog, so a real modal loop would hang the test instead of
        // returning.
        EXPECT_EQ(Platform::execModal(dialog, c.kind, c.defaultResult), c.expected);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_NE(err.find("Вход в программу"), std::string::npos) << err;
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(ScriptedDialogs, AnswersFromTheQueueThenWithDefaultsAndRecordsEveryMessage)
{
    // The script takes effect by existing: showMessage is not told about it, and its destructor
    // ends it.
    Platform::ScriptedDialogs script;
    script.answerNext(MsgButton::No);
    script.answerNext(MsgButton::Cancel);

    testing::internal::CaptureStderr();
    // No default is passed, so without the script the answer would be the first button, Yes.
    // Getting No shows that it came from the queue.
    EXPECT_EQ(Platform::showMessage(QStringLiteral("Первый"), QStringLiteral("QZ7"), MsgIcon::Question,
                                    {MsgButton::Yes, MsgButton::No}),
              MsgButton::No);
    EXPECT_EQ(Platform::showMessage(QStringLiteral("Второй"), QStringLiteral("QZ7"), MsgIcon::Warning,
                                    {MsgButton::Ok, MsgButton::Cancel}),
              MsgButton::Cancel);
    // Both queued answers are spent by now. The default, No, is deliberately not the first button,
    // so the test tells the two rules apart.
    EXPECT_EQ(Platform::showMessage(QStringLiteral("Третий"), QStringLiteral("QZ7"), MsgIcon::Error,
                                    {MsgButton::Yes, MsgButton::No}, MsgButton::No),
              MsgButton::No);
    // The script takes the place of the batch: nothing is written.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Three records for two queued answers: a message answered with its default is recorded too.
    // The check is fatal because the at() calls below need these entries.
    ASSERT_EQ(script.messages().size(), 3);
    EXPECT_EQ(script.messages().at(0).text, QStringLiteral("Первый"));
    EXPECT_EQ(script.messages().at(1).icon, MsgIcon::Warning);
    EXPECT_EQ(script.messages().at(2).caption, QStringLiteral("QZ7"));
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(script.messages().at(2).buttons, (QList<MsgButton>{MsgButton::Yes, MsgButton::No}));
}

TEST(ScriptedDialogs, ModalScriptsFillAndPressTheDialogInTurn)
{
    Platform::ScriptedDialogs script;
    // The script receives the very dialog passed to execModal, and what it returns becomes
    // execModal's result.
    script.onModal([](QDialog &d) {
        d.setWindowTitle(QStringLiteral("filled"));
        return int(QDialog::Accepted);
    });

    QDialog login;
    login.setObjectName(QStringLiteral("TfLogin"));
    // A batch run would give 0 for NeedsInput, so Accepted can only come from the script.
    EXPECT_EQ(Platform::execModal(login, Platform::ModalKind::NeedsInput, QDialog::Accepted), int(QDialog::Accepted));
    EXPECT_EQ(login.windowTitle(), QStringLiteral("filled"));

    // Once the scripts are used up, modals behave as in a batch run.
    QDialog chooser;
    chooser.setObjectName(QStringLiteral("TfChooseFile"));
    EXPECT_EQ(Platform::execModal(chooser, Platform::ModalKind::NeedsInput, QDialog::Accepted), 0);
    QDialog question;
    question.setObjectName(QStringLiteral("TfQuestion"));
    EXPECT_EQ(Platform::execModal(question, Platform::ModalKind::Choice, 6), 6);

    // Dialogs are recorded by object name in the order they ran, including the two for which no
    // script was left.
    EXPECT_EQ(script.modalsShown(),
              (QList<QString>{QStringLiteral("TfLogin"), QStringLiteral("TfChooseFile"), QStringLiteral("TfQuestion")}));
}

TEST(ScriptedDialogs, LeavingTheScriptRestoresTheBatch)
{
    Platform::setBatchMode(true);
    {
        Platform::ScriptedDialogs script;
        // This answer is left unused on purpose. Were it to outlive the script, the message below
        // would get No instead of its first button, Yes.
        script.answerNext(MsgButton::No);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(Platform::showMessage(QStringLiteral("После"), QStringLiteral("QZ7"), MsgIcon::Question,
                                    {MsgButton::Yes, MsgButton::No}),
              MsgButton::Yes);
    EXPECT_EQ(lineCount(testing::internal::GetCapturedStderr()), 1);
}

// --- on the screen -----------------------------------------------------------------------------

// What a message box looked like while it was open; it is then answered with its default button.
struct SeenBox
{
    // Stays null if no message box was found, which then fails the comparison with the expected
    // window.
    QWidget *parent = nullptr;
    bool staysOnTop = false;
    // Filled together, so the same index in both lists means the same button.
    QStringList buttonTexts, accessibleNames;
};

SeenBox showAndLook(const QString &text)
{
    SeenBox seen;
    // The shot has to be set before showMessage, which blocks until the box closes. It fires
    // inside the box's own event loop, when the box is already the active modal widget.
    QTimer::singleShot(0, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.parent = box->parentWidget();
        seen.staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        for (QAbstractButton *b : box->buttons()) {
            seen.buttonTexts << b->text();
            seen.accessibleNames << b->accessibleName();
        }
        // defaultButton() gives the button object and standardButton() its enum value, which
        // done() takes as the result. This closes the box and lets showMessage return.
        box->done(box->standardButton(box->defaultButton()));
    });
    Platform::showMessage(text, QStringLiteral("QZ7"), MsgIcon::Question, {MsgButton::Yes, MsgButton::No}, MsgButton::No);
    return seen;
}

class OnScreen : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite; the tests for Russian texts depend on it.
    static void SetUpTestSuite() { Platform::installQtTranslations(); }
    // With batch mode off a real box opens, so each test must see to it that its dialogs get
    // closed.
    void SetUp() override { Platform::setBatchMode(false); }
    void TearDown() override { Platform::setBatchMode(true); }

public:
    // Public because the case lambdas reach the windows through an OnScreen reference, which a
    // test class derived from the fixture may not do with protected members.
    QMainWindow main;
    QWidget progress{nullptr, Qt::Window | Qt::WindowStaysOnTopHint};
    QDialog login;
};

TEST_F(OnScreen, MessageBoxOpensAboveTheWindowThatAsks)
{
    const struct
    {
        const char *what;
        std::function<void(OnScreen &)> arrange;
    } cases[] = {
        {"a stay-on-top modal dialog asks",
         [](OnScreen &t) {
             t.main.show();
             // Set before show(), since changing window flags hides a window that is already
             // visible.
             t.login.setWindowFlag(Qt::WindowStaysOnTopHint);
             t.login.setModal(true);
             t.login.show();
         }},
        {"the main window asks while the progress window stays on top",
         [](OnScreen &t) {
             t.main.show();
             t.progress.show();
             // The progress window was shown last, so the main window is made active explicitly to
             // be the one that asks.
             QApplication::setActiveWindow(&t.main);
         }},
        {"nothing is active: the progress window on the screen",
         [](OnScreen &t) {
             t.progress.show();
             // Clears the active window, leaving the visible progress window as the one to be
             // found.
             QApplication::setActiveWindow(nullptr);
         }},
    };
    // Matched to the cases by position: the login dialog, the main window, the progress window.
    QWidget *const expected[] = {&login, &main, &progress};
    // Every case has a stay-on-top window on the screen: the box must stay on top too.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].what);
        cases[i].arrange(*this);
        const SeenBox seen = showAndLook(QStringLiteral("Неверный пароль!"));
        EXPECT_EQ(seen.parent, expected[i]);
        EXPECT_TRUE(seen.staysOnTop);
        // Qt's own button texts in Russian, announced without the mnemonic mark.
        EXPECT_EQ(seen.accessibleNames, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
        // Looks for a part of the text, since the visible text may carry a mnemonic mark: "&Да"
        // still contains "Да".
        EXPECT_TRUE(seen.buttonTexts.join(QString()).contains(QStringLiteral("Да"))) << seen.buttonTexts.join(',').toStdString();
        // The cases share the fixture's windows. A main window left visible by the second case
        // would spoil the third, which wants the progress window alone on the screen.
        login.hide();
        progress.hide();
        main.hide();
    }
}

// Qt's file dialog names a folder's type through a context its Russian catalogue lacks.
TEST_F(OnScreen, TheFileDialogCallsAFolderAFolderInRussian)
{
    QTemporaryDir dir;
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(dir.path())), QStringLiteral("Папка"));
}

// Qt's file dialog opens with room for a whole row: name, size, type and the full date.
TEST_F(OnScreen, TheFileDialogShowsWholeRows)
{
    QTemporaryDir dir;
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The long name gives the first column something to fit.
    QFile(dir.filePath(QStringLiteral("проект сертификата.docx"))).open(QIODevice::WriteOnly);
    QFileDialog dialog(nullptr, QStringLiteral("Выберите проект"), dir.path());
    // A native dialog would have no tree view or file system model among its children for the
    // script to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    Platform::ScriptedDialogs script;
    script.onModal([&dir](QDialog &d) {
        d.show();
        auto *view = d.findChild<QTreeView *>(QStringLiteral("treeView"));
        auto *model = d.findChild<QFileSystemModel *>();
        // The folder is read on a thread of the model's own.
        const QDeadlineTimer deadline(5000);
        while (model->rowCount(model->index(dir.path())) == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        // Further rounds let events that follow from the loaded row be handled before any size is
        // read.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_LE(d.width(), 1024);
        EXPECT_LE(d.height(), 768);
        // Row 0 is the file made above, the sole entry in the temporary folder.
        const QModelIndex file = model->index(0, 0, model->index(dir.path()));
        for (int column = 0; column < 4; ++column) {
            const QString text = model->data(file.siblingAtColumn(column)).toString();
            // horizontalAdvance is the text's width in the view's own font, so a narrower column
            // would have to cut it off.
            EXPECT_GE(view->columnWidth(column), view->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
        return int(QDialog::Rejected);
    });
    Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected);
}

// Calendars and dates shown by Qt's own widgets speak as the texts do.
TEST_F(OnScreen, QtsOwnMonthNamesAreRussian)
{
    // QLocale() is the process's default locale. The standalone form is the nominative "декабрь",
    // not the "декабря" used inside a date.
    EXPECT_EQ(QLocale().standaloneMonthName(12), QStringLiteral("декабрь"));
    // The desktop's file dialog would not follow that locale: Qt's own is used.
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
}

TEST_F(OnScreen, AParentlessDialogIsLentTheAskingWindowForItsRun)
{
    main.show();
    QApplication::setActiveWindow(&main);
    QDialog question;
    QWidget *parentWhileOpen = nullptr;
    // The parent has to be read while the dialog runs, because it is null again once execModal
    // returns.
    QTimer::singleShot(0, [&] {
        parentWhileOpen = question.parentWidget();
        question.accept();
    });
    // The default passed is Rejected, so Accepted shows that the dialog really ran and was closed
    // by accept().
    EXPECT_EQ(Platform::execModal(question, Platform::ModalKind::Choice, QDialog::Rejected), int(QDialog::Accepted));
    EXPECT_EQ(parentWhileOpen, &main);
    EXPECT_EQ(question.parentWidget(), nullptr) << "given back: the stack still owns it";
}

TEST(SessionEnding, EveryQuestionTakesItsDefaultEvenUnderAScript)
{
    Platform::ScriptedDialogs script;
    // Queued in order to be ignored: the script would say Yes, while the message's default is No.
    script.answerNext(MsgButton::Yes);
    Platform::setSessionEnding(true);
    testing::internal::CaptureStderr();
    const MsgButton answer = Platform::showMessage(QStringLiteral("Сохранить изменения в документе?"), QStringLiteral("QZ7"),
                                                   MsgIcon::Warning, {MsgButton::Yes, MsgButton::No}, MsgButton::No);
    const std::string err = testing::internal::GetCapturedStderr();
    // The flag would outlast this test and make later questions answer themselves, so it is
    // cleared before the checks.
    Platform::setSessionEnding(false);
    EXPECT_EQ(answer, MsgButton::No);
    // The script is bypassed altogether: the message is not even recorded, and it goes to standard
    // error as in a batch run.
    EXPECT_TRUE(script.messages().isEmpty());
    EXPECT_NE(err.find("=> No"), std::string::npos) << err;
}

// A single "&" marks a shortcut letter and is dropped, while "&&" stands for a literal ampersand
// and becomes one "&".
TEST(Mnemonic, MarksGoAndDoubledOnesStay)
{
    EXPECT_EQ(Platform::withoutMnemonic(QStringLiteral("&Да")), QStringLiteral("Да"));
    EXPECT_EQ(Platform::withoutMnemonic(QStringLiteral("Печать && экспорт")), QStringLiteral("Печать & экспорт"));
    EXPECT_EQ(Platform::withoutMnemonic(QString()), QString());
}

} // namespace
