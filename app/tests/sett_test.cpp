// The settings page over a real store and data module: each group saved, with its refusals.
#include "app/Sett.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/KeyboardWalk.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include "Platform/messages/SettingsMessages.h"
#include "Platform/Today.h"

namespace {

// Installs itself as the dialog responder for as long as it lives and removes itself on
// destruction, so a test never waits on a real dialog and can read what was shown.
struct Scripted : Platform::ScriptedDialogs
{
    Scripted() { Platform::setDialogResponder(this); }
    ~Scripted() override { Platform::setDialogResponder(nullptr); }
};

// Fixture holding a fresh store, data module and run context per test. The members are built in
// declaration order before the constructor body runs, so the body can already use dm.
class SettTest : public ::testing::Test
{
protected:
    SettTest()
    {
        // Points the per-user configuration directory at a temporary one that is deleted with the
        // fixture, away from the real user's settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.path()));
        run.WorkStopped = false;
        run.CurrentUserId = 1;
        run.CurrentUserName = QStringLiteral("Aдминистратор");
        run.PageLayoutSwitch = false;
        // Zero is the baseline: the range cases expect both limits to be still 0 after a refusal.
        run.ReferMinValue = 0;
        run.ReferMaxValue = 0;
        // The database must exist before it can be connected to, and both steps come before any
        // test reads an option or inserts a certificate.
        dm.Store()->createDatabase(QStringLiteral("key"));
        dm.Store()->connect();
        dm.cdsK.CreateDataSet();
        // One empty record gives the page a row to save into. Its ReferMax reads as 0 until a
        // range is accepted.
        dm.cdsK.AppendRecord({});
        dm.cdsA.CreateDataSet();
        // Set again so that each test body starts with work not stopped, whatever the set-up steps
        // above left there.
        run.WorkStopped = false;
    }
    ~SettTest() override { run.WorkStopped = true; }

    // Inserts one certificate row whose text number and numeric parts agree. In 2025, number 1
    // gives g = 5, the text RUBY5001000001, RefNumG 5 and RefNumNum 1.
    void certificate(qint64 id, int status, int number)
    {
        Platform::Sql::Statement q(dm.Store()->db(), QStringLiteral(
            "INSERT INTO mcod (id, STATUS, RefereceNo, d03, x3, NumLocale, RefNumG, RefNumNum, LastDate, sel) "
            "VALUES (?, ?, ?, 'x', 1, 1, ?, ?, 45000, 'TRUE')"));
        // Taken from today's date, so the row belongs to the current year whenever the test is
        // run.
        const int g = Platform::today().year() % 10;
        q.bindInt64(0, id).bindInt64(1, status)
            .bindText(2, QStringLiteral("RUBY") + QString::number(g) + QStringLiteral("001")
                             + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0')))
            .bindInt64(3, g).bindInt64(4, number).exec();
    }
    // Types the digits as key events instead of calling setText, so the box handles them as a
    // user's edit. The caret goes to position 0 first, so that typing starts at the first place.
    static void typeRange(QLineEdit *box, const QString &digits)
    {
        box->clear();
        box->setCursorPosition(0);
        QTest::keyClicks(box, digits);
    }

    QTemporaryDir xdg;
    TestSupport::TempProgramFolder folder;
    TestSupport::EventLogCapture log;
    // Declared before dm so that the responder is in place while the data module is constructed;
    // its start-up messages land here.
    Scripted script;
    RunContext run;
    // Holds on to run, so run has to stay declared above it: members are destroyed in reverse
    // order, and dm goes first.
    TDM dm{run, Platform::showNotice};
};

struct RangeCase
{
    const char *name;
    QString min, max;
    std::optional<int> usedStatus;   // a certificate numbered 1 this year
    // Expected result of the save; it also decides whether the limits should hold the typed
    // numbers or stay 0.
    bool saved;
    quint32 message;                 // 0: none
};

// GoogleTest finds this by overload and prints the case name in failures instead of the raw bytes
// of the struct.
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class RangeTest : public SettTest, public ::testing::WithParamInterface<RangeCase>
{
};

TEST_P(RangeTest, SavesOrRefuses)
{
    const RangeCase &c = GetParam();
    if (c.usedStatus)
        certificate(1, *c.usedStatus, 1);
    const qsizetype before = script.messages().size();   // the data module's own start-up messages
    TfSett page(dm);
    page.FormShow();
    typeRange(page.MaskEditReferenceMin, c.min);
    typeRange(page.MaskEditReferenceMax, c.max);
    // The handler is called directly because its return value tells a save from a refusal.
    EXPECT_EQ(page.BitBtnSaveReferenceNumClick(), c.saved);
    EXPECT_EQ(run.ReferMinValue, c.saved ? c.min.toInt() : 0);
    // The record must agree with the run context: "00010" is stored as 10 when saved, and a
    // refusal leaves 0.
    EXPECT_EQ(dm.cdsK.FieldByName(QStringLiteral("ReferMax")).AsInteger(), c.saved ? c.max.toInt() : 0);
    if (c.message) {
        ASSERT_EQ(script.messages().size(), before + 1);
        EXPECT_EQ(script.messages().last().icon, Platform::MsgIcon::Error);
        // This message carries the number found in use, so only that part is compared: 001
        // followed by 000001. The other messages must equal their caption exactly.
        if (c.message == msgRangeNumberUsed)
            EXPECT_TRUE(script.messages().last().text.contains(QStringLiteral("001000001"))) << script.messages().last().text.toStdString();
        else
            EXPECT_EQ(script.messages().last().text, GetCaption(c.message));
    } else {
        // Covers the successful saves and also the half-typed box, which is refused without a
        // message.
        EXPECT_EQ(script.messages().size(), before);
    }
    // Whether saved or refused, the page must not leave a transaction open on the store.
    EXPECT_FALSE(dm.Store()->db().inTransaction());
}

// Equal limits are a valid range of one number. Certificate 1 lies inside 1 to 10 and blocks the
// range with status 7 but not with status 8. 20 to 10 is refused as reversed, and "12" is refused
// as incomplete although it would convert to 12.
INSTANTIATE_TEST_SUITE_P(Sett, RangeTest, ::testing::Values(
    RangeCase{"OneToOneFree", QStringLiteral("00001"), QStringLiteral("00001"), std::nullopt, true, 0},
    RangeCase{"NumberInUse", QStringLiteral("00001"), QStringLiteral("00010"), 7, false, msgRangeNumberUsed},
    RangeCase{"SpoiledBlankDoesNotBlock", QStringLiteral("00001"), QStringLiteral("00010"), 8, true, 0},
    RangeCase{"MinAboveMax", QStringLiteral("00020"), QStringLiteral("00010"), std::nullopt, false, msgRangeUpperBelowLower},
    RangeCase{"HalfTypedBoxIsNoNumber", QStringLiteral("12"), QStringLiteral("00010"), std::nullopt, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettTest, RequisitesBackupAndFlagsAreSaved)
{
    TfSett page(dm);
    page.FormShow();
    EXPECT_TRUE(page.CheckBoxAutoCertNumber->isChecked());   // empty option: checked
    page.MemoTppName->setPlainText(QStringLiteral("Адрес палаты"));
    page.EditExpertField12->setText(QStringLiteral("Эксперт Ελένη"));
    page.btnSave->click();
    EXPECT_EQ(dm.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("Expert f12")), QStringLiteral("Эксперт Ελένη"));
    EXPECT_EQ(dm.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("Address_TPP")), QStringLiteral("Адрес палаты"));
    EXPECT_EQ(run.AddressTPP, QStringLiteral("Адрес палаты"));

    page.CheckBoxBegin->setChecked(true);
    page.CheckBoxEnd->setChecked(true);
    // The two boxes exclude each other: checking the second has cleared the first, so the save
    // below stores exit only.
    EXPECT_FALSE(page.CheckBoxBegin->isChecked());
    page.EditArchPath->setText(QStringLiteral("/backup"));
    page.btnSave->click();
    EXPECT_EQ(run.ArchiveFolder, QStringLiteral("/backup"));
    EXPECT_FALSE(run.SaveAtStart);
    EXPECT_TRUE(run.SaveAtExit);
    EXPECT_TRUE(dm.cdsK.FieldByName(QStringLiteral("endSave")).AsBoolean());
    EXPECT_EQ(dm.cdsK.FieldByName(QStringLiteral("ApchPatch")).AsString(), QStringLiteral("/backup"));

    page.CheckBoxAutoCertNumber->setChecked(false);
    page.btnSave->click();
    EXPECT_EQ(dm.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("AutoCertNumber")), QStringLiteral("False"));
    // Shows the page again to make it read the stored "False", which must win over the checked
    // default of an empty option.
    page.FormShow();
    EXPECT_FALSE(page.CheckBoxAutoCertNumber->isChecked());
    // Put back before teardown, so that nothing running then finds a backup folder or a request to
    // save at exit.
    run.ArchiveFolder.clear();
    run.SaveAtExit = false;
}

// The one "Сохранить": a range the user changed is checked first, and its refusal saves nothing.
TEST_F(SettTest, ARefusedRangeSavesNothingElse)
{
    TfSett page(dm);
    page.FormShow();
    page.EditExpertField12->setText(QStringLiteral("Эксперт"));
    typeRange(page.MaskEditReferenceMin, QStringLiteral("00020"));
    typeRange(page.MaskEditReferenceMax, QStringLiteral("00010"));
    const qsizetype before = script.messages().size();
    EXPECT_FALSE(page.btnSaveClick());
    ASSERT_EQ(script.messages().size(), before + 1);
    EXPECT_EQ(script.messages().last().text, GetCaption(msgRangeUpperBelowLower));
    // The expert's name was filled in before the refused save, so an empty option proves that the
    // range check came ahead of the other groups.
    EXPECT_TRUE(dm.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("Expert f12")).isEmpty());

    // Only the lower limit is retyped. The upper box still holds 00010, so the range is now 1 to
    // 10 and the same button saves everything.
    typeRange(page.MaskEditReferenceMin, QStringLiteral("00001"));
    EXPECT_TRUE(page.btnSaveClick());
    EXPECT_EQ(run.ReferMaxValue, 10);
    EXPECT_EQ(dm.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("Expert f12")), QStringLiteral("Эксперт"));
}

// A clerk who tabs through the page types no tab into the chamber's address (every new
// certificate's box 12 would start with it): wherever the caret stands, Tab and Shift+Tab go on
// and leave the text as it was. From the page's first control the keyboard goes round every
// control, and Enter presses the page's buttons.
TEST_F(SettTest, TheKeyboardGoesRoundThePageAndTypesNoTabIntoTheAddress)
{
    TfSett page(dm);
    // Focus moves only in an active window, so the test stops here if the page cannot become one.
    ASSERT_TRUE(TestSupport::ShowActive(page, {800, 900}));
    EXPECT_EQ(TestSupport::RoundsBothWays({QStringLiteral("Адрес:"), QStringLiteral("Эксперт (поле 12)"),
                                           QStringLiteral("Путь к архиву"), QStringLiteral("Выбрать каталог"),
                                           QStringLiteral("Сохранить")}),
              "");

    const QString address = QStringLiteral("Tverskaya TPP\nul. Lenina 1");
    const struct
    {
        const char *what;
        int caret;
        Qt::Key key;
        // Null means that the destination is not checked, only that the focus has left the address
        // box.
        QWidget *next;
    } cases[] = {
        {"Tab at the start", 0, Qt::Key_Tab, page.EditExpertField12},
        {"Tab in the middle", 6, Qt::Key_Tab, page.EditExpertField12},
        {"Tab at the end", int(address.size()), Qt::Key_Tab, page.EditExpertField12},
        {"Shift+Tab in the middle", 6, Qt::Key_Backtab, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, so a tab typed in one case cannot spoil the next.
        page.MemoTppName->setPlainText(address);
        page.MemoTppName->setFocus();
        QTextCursor caret = page.MemoTppName->textCursor();
        caret.setPosition(c.caret);
        // textCursor() returns a copy; the caret moves only when the changed copy is set back.
        page.MemoTppName->setTextCursor(caret);
        QTest::keyClick(page.MemoTppName, c.key);
        EXPECT_EQ(page.MemoTppName->toPlainText(), address);
        EXPECT_NE(QApplication::focusWidget(), page.MemoTppName);
        if (c.next) {
            EXPECT_EQ(QApplication::focusWidget(), c.next);
        }
    }

    // Typed and tabbed through, then saved with Enter: the address as typed.
    page.MemoTppName->clear();
    page.MemoTppName->setFocus();
    QTest::keyClicks(page.MemoTppName, QStringLiteral("Tverskaya TPP"));
    QWidget *save = TestSupport::TabTo(QStringLiteral("Сохранить"));
    ASSERT_NE(save, nullptr);
    QTest::keyClick(save, Qt::Key_Return);
    EXPECT_EQ(run.AddressTPP, QStringLiteral("Tverskaya TPP"));
    EXPECT_EQ(dm.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("Address_TPP")), QStringLiteral("Tverskaya TPP"));

    QWidget *choose = TestSupport::TabTo(QStringLiteral("Выбрать каталог"));
    ASSERT_NE(choose, nullptr);
    // Key_Enter is the keypad key, while the save above used the main Return key; both must press
    // a button.
    QTest::keyClick(choose, Qt::Key_Enter);
    EXPECT_EQ(script.modalsShown().size(), 1) << "the folder chooser";
}

TEST_F(SettTest, BlankWarningIsPerUserWithItsCaption)
{
    {
        // FormShow is not called here: the constructor alone must load the current user's option.
        TfSett page(dm);
        EXPECT_TRUE(page.CheckBoxDlgPaper->isChecked());
        EXPECT_EQ(page.CheckBoxDlgPaper->text(), QStringLiteral("Включить предупреждение о корректности номера бланка"));
        page.CheckBoxDlgPaper->click();
        EXPECT_EQ(page.CheckBoxDlgPaper->text(), QStringLiteral("Отключить предупреждение о корректности номера бланка"));
        // The click stores the choice at once under the user's name, without the save button.
        EXPECT_EQ(dm.ReadOption(run.CurrentUserName, QStringLiteral("DlgPaper")), QStringLiteral("False"));
    }
    run.CurrentUserName = QStringLiteral("Петров");
    TfSett other(dm);
    // The second user has no stored option, so the box is checked by default despite the first
    // user's "False".
    EXPECT_TRUE(other.CheckBoxDlgPaper->isChecked());
}

TEST_F(SettTest, OnlyTheAdministratorTurnsThePageLayoutSwitchOnForTheRun)
{
    TfSett page(dm);
    EXPECT_FALSE(page.CheckBoxWysiwyng->isEnabled());
    // The check box is disabled, so the switch is worked by double-clicking the panel. A real
    // mouse event is sent once to prove the connection; later steps call the handler directly.
    QTest::mouseDClick(page.pCenter, Qt::LeftButton);
    EXPECT_TRUE(run.PageLayoutSwitch);
    EXPECT_TRUE(page.CheckBoxWysiwyng->isChecked());
    page.pCenterDblClick();
    EXPECT_FALSE(run.PageLayoutSwitch);
    // The switch is off at this point, so a double-click by user 2 would turn it on if the user id
    // were not checked.
    run.CurrentUserId = 2;
    page.pCenterDblClick();
    EXPECT_FALSE(run.PageLayoutSwitch);
}

} // namespace
