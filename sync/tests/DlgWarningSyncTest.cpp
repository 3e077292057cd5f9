// The synchronisation reminder: its day line, who may start a synchronisation, and its answers.
#include "sync/DlgWarningSync.h"
#include "Globals/common/ProgramState.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Takes the place of the desktop's mail program.
class MailProgram : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so a test can check both how many addresses were opened and which.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by its name, given as a string, so renaming it breaks the
    // link without a compile error.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// The edge lies between 7 and 8: a full week is not yet due, the day after it is.
TEST(DlgWarningSync, ShownAfterMoreThanAWeekAndEachAnswerTellsThePageWhatToDo)
{
    struct DayCase { int days; bool due; };
    for (const DayCase c : {DayCase{0, false}, DayCase{1, false}, DayCase{7, false}, DayCase{8, true},
                            DayCase{400, true}})
        EXPECT_EQ(TfDlgWarningSync::Due(c.days), c.due) << c.days;

    // The page's start message: 1 starts the synchronisation, 2 writes the packet file.
    struct AnswerCase { quint8 answer; qint64 request; };
    // The last case, 7, is not the value of any button; it must ask the page for nothing, just as
    // NoAnswer and Cancel do.
    for (const AnswerCase c : {AnswerCase{TfDlgWarningSync::NoAnswer, 0}, AnswerCase{TfDlgWarningSync::Cancel, 0},
                               AnswerCase{TfDlgWarningSync::StartSync, 1}, AnswerCase{TfDlgWarningSync::SyncToFile, 2},
                               AnswerCase{7, 0}})
        EXPECT_EQ(TfDlgWarningSync::PageRequest(c.answer), c.request) << int(c.answer);
}

// Escape must hide the dialog and still leave NoAnswer, which differs from the value the cancel
// button sets.
TEST(DlgWarningSync, ClosingWithoutAButtonLeavesNoAnswer)
{
    TfDlgWarningSync dialog;
    dialog.CurrentUserId = 1;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Answer, TfDlgWarningSync::NoAnswer);
}

TEST(DlgWarningSync, TheMailLabelOpensTheSupportAddressInTheMailProgram)
{
    MailProgram mail;
    // The handler is a local object, so it is unregistered right after the click. An ASSERT
    // further down may leave the test early, and a registration still in place would then point at
    // a destroyed object.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
    TfDlgWarningSync dialog;
    dialog.CurrentUserId = 2;   // the link serves every user
    dialog.show();
    QTest::mouseClick(dialog.LabelMail, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(mail.opened.size(), 1);
    EXPECT_EQ(mail.opened[0].toString(), QStringLiteral("mailto:") + TfDlgWarningSync::SupportMail());
    EXPECT_FALSE(mail.opened[0].toString().contains(QLatin1Char(' ')));
    EXPECT_EQ(dialog.LabelMail->text(), TfDlgWarningSync::SupportMail());
    // Opening the mail program is not an answer: the reminder stays on screen for the user to
    // choose.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Answer, TfDlgWarningSync::NoAnswer);
}

// User id 1 is the one allowed to synchronise; id 2 stands for the others, who get a different
// plea and two disabled buttons.
TEST(DlgWarningSync, AdministratorMayStartOthersMayOnlyCancel)
{
    struct Case { int userId; bool canSync; const char *plea; };
    const Case cases[] = {
        {1, true, "Пожалуйста, сделайте синхронизацию с ЦБД RAZ России!"},
        {2, false, "Пожалуйста, напомните администратору АРМ о необходимости синхронизации с ЦБД RAZ России!"},
    };
    for (const Case &c : cases) {
        TfDlgWarningSync dialog;
        dialog.CurrentUserId = c.userId;
        dialog.Days = 9;
        // CurrentUserId and Days are set before show, and the texts and button states are read
        // after it; keep that order.
        dialog.show();
        EXPECT_EQ(dialog.TntStaticText1->text(), QStringLiteral("Синхронизация с ЦБД не производилась 9 дней."));
        EXPECT_EQ(dialog.TntStaticText3->text(), QString::fromUtf8(c.plea));
        EXPECT_EQ(dialog.BitBtnStartSync->isEnabled(), c.canSync);
        EXPECT_EQ(dialog.BitBtnSyncFile->isEnabled(), c.canSync);
        EXPECT_TRUE(dialog.BitBtnCancel->isEnabled());
        // For review: the reminder as each kind of user sees it.
        EXPECT_TRUE(dialog.grab().save(QStringLiteral("sync-reminder-%1.png").arg(c.userId)));
    }
}

TEST(DlgWarningSync, EachButtonGivesItsAnswer)
{
    struct Case { const char *button; quint8 answer; };
    // The answers are written as plain numbers to pin the values themselves. They differ from the
    // page's requests: StartSync is answer 2 but request 1, SyncToFile is answer 3 but request 2.
    for (const Case c : {Case{"BitBtnCancel", 1}, Case{"BitBtnStartSync", 2}, Case{"BitBtnSyncFile", 3}}) {
        TfDlgWarningSync dialog;
        dialog.CurrentUserId = 1;
        dialog.show();
        EXPECT_EQ(dialog.Answer, 0);
        // Buttons are found by object name; a renamed one gives a null pointer here and not a
        // failed expectation.
        dialog.findChild<QPushButton *>(QLatin1String(c.button))->click();
        EXPECT_EQ(dialog.Answer, c.answer) << c.button;
        EXPECT_FALSE(dialog.isVisible());
    }
}

#include "DlgWarningSyncTest.moc"
