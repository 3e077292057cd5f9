// Tests of the form editor on a real store: the cleaning of typed text, every edit mode opened,
// typed into, saved and read back, the save that fails half-way leaving the database exactly as
// it was, the database-in-use marker taken by another run, and the duplicate's note.
#include "editor/EditSQLite.h"
#include "editor/CertificateBoxes.h"

#include "tests/support/RegisterFixture.h"

#include "Globals/common/CommonQZ7.h"
#include "store/Certificates.h"
#include "store/StoreSchema.h"
#include "store/ParamQuery.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/dataset/DataSetText.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "editor/GoodsPanels.h"
#include "editor/ProjectFill.h"
#include "Globals/qelproject/QelProject.h"
#include "Platform/BlobText.h"
#include "tests/support/KeyboardWalk.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WordTables.h"
#include "Platform/Dialogs.h"
#include "Platform/RunAside.h"
#include "tests/support/KillPoints.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"

using namespace RegisterTest;
using Platform::MsgButton;

namespace {

// What a goods panel that is not current shows: its captions ("caption_" labels) or its texts
// ("text_" labels), in the boxes' order; nothing for the current panel.
QStringList panelLabels(TGoodsPanels &panels, int row, const QString &kind)
{
    // Gives an empty list when the row has no panel, so a caller that indexes the result must
    // first know that the row has one and is not current. The order is that of findChildren: at(0)
    // is the text of d6 and at(3) that of d8, as the goods tests use them.
    QStringList shown;
    if (QWidget *panel = panels.Panel(row))
        for (const QLabel *label : panel->findChildren<QLabel *>())
            if (label->objectName().startsWith(kind + QLatin1Char('_')))
                shown << label->text();
    return shown;
}

// Scripted answers, and a look at each message before it is answered.
struct Dialogs : Platform::ScriptedDialogs
{
    // Runs while the question is still open, before the scripted answer is taken. A test uses it
    // to change the store at just that moment, after whatever the editor checked before it asked.
    std::function<void(const Platform::MessageRequest &)> before;
    MsgButton message(const Platform::MessageRequest &r) override
    {
        if (before)
            before(r);
        return ScriptedDialogs::message(r);
    }
    bool shown(quint32 id) const
    {
        // Only the first 20 characters of the caption are compared, and only with the start of the
        // message, so text filled in or added further on does not spoil the match. Two captions
        // that begin alike cannot be told apart here, and an empty one would match the first
        // message there is.
        const QString text = GetCaption(id);
        for (const auto &m : messages())
            if (m.text.startsWith(text.left(20)))
                return true;
        return false;
    }
};

// Message boxes on the screen, answered as a person would: the first by a key on the control that
// has the focus in it, or by Space on one of its buttons; any further one by Enter. What each
// asked, and whether the first had the focus.
class ScreenAnswers
{
public:
    // The answers come from a timer because the line under test is stuck inside the box's own
    // event loop until the box closes; the timer goes on firing in that loop. So the object has to
    // be built before the key press or call that opens the question.
    ScreenAnswers(Qt::Key key, QMessageBox::StandardButton button) : m_key(key), m_button(button)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    QStringList asked;
    // Taken from the first box alone, together with defaultButton; later boxes add only their text
    // to asked.
    bool focused = false;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;

private:
    void answer()
    {
        // The cast gives null when no modal window is up or when it is some other dialog; the tick
        // then does nothing and the next one looks again.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // A person's keys reach the box once it is the active window; one that never becomes it
        // is answered all the same after a while, and the test fails on the focus.
        if (!box->isActiveWindow() && ++m_waited < 500)
            return;
        // Reached when the box is active, or on the 500th tick without that: 500 ticks of 5 ms are
        // about two and a half seconds. The count starts afresh so that a second box gets its full
        // wait too.
        m_waited = 0;
        QWidget *focus = QApplication::focusWidget();
        // Noted before any key is sent, because the setFocus below moves the focus to the chosen
        // button and would make the box look focused in every run.
        if (asked.isEmpty()) {
            focused = box->isAncestorOf(focus);
            defaultButton = box->standardButton(box->defaultButton());
        }
        // Has to be read before the text is appended: after that the list is no longer empty and
        // the first box would be answered with Enter like a later one.
        const bool first = asked.isEmpty();
        asked << box->text();
        // The button counts for the first box only. If none was asked for, or the box has no such
        // button, the pointer is null and the key branch below answers instead.
        if (QAbstractButton *b = first && m_button != QMessageBox::NoButton ? box->button(m_button) : nullptr) {
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Space);
        } else {
            // The key goes to the control holding the focus when that lies in the box, else to the
            // box itself, so that Enter and Escape still arrive if the focus is elsewhere.
            QTest::keyClick(box->isAncestorOf(focus) ? focus : box, first ? m_key : Qt::Key_Return);
        }
        if (box->isVisible())
            box->reject();   // a key the box ignored: the test fails on what it asked, not by hanging
    }

    Qt::Key m_key;
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
    int m_waited = 0;
};

// While it lives, message boxes are real ones on the screen, not the test's script.
struct OnTheScreen
{
    // The batch mode is read in the initialiser list, before the body switches it off, so the
    // destructor can put back what it found. The responder put back is the one handed in, which
    // therefore has to outlive this object.
    explicit OnTheScreen(Platform::DialogResponder &script) : m_script(script), m_batch(Platform::batchMode())
    {
        Platform::setBatchMode(false);
        Platform::setDialogResponder(nullptr);
    }
    ~OnTheScreen()
    {
        Platform::setDialogResponder(&m_script);
        Platform::setBatchMode(m_batch);
    }
    // A copy would restore the script and the batch mode when it died, while the first object
    // still counts on real boxes.
    OnTheScreen(const OnTheScreen &) = delete;
    OnTheScreen &operator=(const OnTheScreen &) = delete;

private:
    Platform::DialogResponder &m_script;
    bool m_batch;
};

// One form editor over the fixture's store, driven the way the register drives it. The hooks read
// and write plain fields here, so a test sets current or listed and counts the returns to the list
// in listShown. Members are destroyed in reverse order: the editor goes before the certificates
// object it was built on and before the dialog script.
struct Editor : Store
{
    Dialogs dialogs;
    TCertificates certs{store, countries, run};
    std::unique_ptr<TfEditSQLite> ed;
    std::optional<qint64> current;
    // What showInRegister answers the editor; true unless a test changes it.
    bool listed = true;
    // Counts the editor's calls of showList. The tests take a rise by one as the sign that the
    // form was left.
    int listShown = 0;

    Editor()
    {
        certs.SessionGuid = kGuid;
        // The certificates object and the editor each have a clock of their own. Both are set to
        // the same fixed day so that what is saved and compared does not depend on when the test
        // runs.
        certs.Today = [] { return kToday; };
        ed = std::make_unique<TfEditSQLite>(certs);
        ed->Today = [] { return kToday; };
        ed->Hooks.registerCurrent = [this] { return current; };
        ed->Hooks.showInRegister = [this](qint64) { return listed; };
        ed->Hooks.showList = [this] { ++listShown; };
    }

    // Opens the editor as the register's actions do.
    void open(quint8 mode, std::optional<qint64> source)
    {
        // The current row and the run's mode are set before the certificate is loaded, and
        // FormShow comes last, once the load has succeeded. A failed ASSERT leaves only this
        // function: the calling test goes on and then fails on its own checks.
        current = source;
        run.EditMode = mode;
        run.DuplicateEdit = mode == emDuplicate;
        if (mode == emNew)
            ASSERT_TRUE(certs.NewCertificate().done);
        else if (mode == emEdit) {
            // An edit needs a source, since it is dereferenced for EditId. The branch after this
            // one serves the remaining modes, the copy, the duplicate and the one in place of an
            // annulled certificate; its second argument is true for the duplicate alone.
            ASSERT_TRUE(certs.SetEditFields(source).done);
            run.EditId = int(*source);
        } else
            ASSERT_TRUE(certs.Template(source, mode == emDuplicate).done);
        ed->FormShow();
    }
    // What a user types into the boxes of a new certificate.
    void fillNew()
    {
        ed->dbeSender->setPlainText(QStringLiteral("ООО «Ромашка»"));
        ed->dbeRecipient->setPlainText(QStringLiteral("ОАО «Минск»"));
        // Name and code go in together. The save test reads the code back as RefNumCC and expects
        // BY.
        ed->SetDestination(QStringLiteral("Беларусь"), QStringLiteral("BY"));
        ed->SetCountry(QStringLiteral("Российской Федерации"));
        ed->People13->setText(QStringLiteral("Петров"));
        ed->dbe123->setText(QStringLiteral("01.03.2024"));
        ed->dbe01->setText(QStringLiteral("0000123"));
        // Checked, the box stands for a certificate without an act, as ProjectFill::FromService
        // uses it with noAct. Number and date of an act can then stay empty.
        ed->CheckBox_actPresent->setChecked(true);
    }
    void addGoods(const QString &d6, const QString &d8)
    {
        // Adding makes the new row the current one, and the two boxes below write to the current
        // row; that is why the click comes first. Rows stand in the order of the calls.
        ed->pAddClick();
        ed->dbe6->setPlainText(d6);
        ed->dbm8->setPlainText(d8);
    }
    // The file dialog answered with path.
    void chooseFile(const QString &path)
    {
        // The answer is stored now and given when the dialog opens, so the path is captured by
        // value. The cast is unchecked: the next modal dialog has to be the file dialog.
        dialogs.onModal([path](QDialog &d) {
            static_cast<QFileDialog &>(d).selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    // The Word import of path, waited for until its project has come back.
    void importWord(const QString &path, const std::function<void(const QString &)> &statusText)
    {
        // The wait has to run the event loop, since the read project is delivered on this thread.
        // The import's marker goes at the start of that delivery, but project, status text and
        // warning follow in the same call, so when the condition is next looked at they are in
        // place.
        chooseFile(path);
        ASSERT_TRUE(ProjectFill::ImportWord(*ed, statusText));
        ASSERT_TRUE(TestSupport::ServeUntil([this] { return !ProjectFill::WordImportRunning(*ed); }));
    }
    bool logged(const QString &text) const
    {
        // Searches the entry's JSON as text, so it finds a match in any field. Quotes, backslashes
        // and line breaks are escaped there: a text with one of them would not be found as
        // written.
        for (const QJsonObject &e : log.entries())
            if (QString::fromUtf8(QJsonDocument(e).toJson()).contains(text))
                return true;
        return false;
    }
};

// --- cleaning ---------------------------------------------------------------------------------

TEST(EditCleaning, RulesOfTheBoxes)
{
    // One typed text and what the two cleaners make of it: memo for the boxes of several lines,
    // line for the single-line ones.
    struct Case
    {
        QString typed, memo, line;
    };
    // In a memo every kind of line break becomes one CR LF and a run of them shrinks to one:
    // "a\n\nb" gives "a\r\nb". In a line the breaks vanish, giving "ab". A tab turns into a blank
    // in both, and the other control characters are dropped without a trace, the null character
    // included.
    const Case cases[] = {
        {QStringLiteral("a\nb"), QStringLiteral("a\r\nb"), QStringLiteral("ab")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb"), QStringLiteral("ab")},
        {QStringLiteral("a\rb"), QStringLiteral("a\r\nb"), QStringLiteral("ab")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a\r\nb"), QStringLiteral("ab")},
        {QStringLiteral("a\tb"), QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral("a\x0c") + QChar(0) + QStringLiteral("\x01\x1f\x0b" "b"), QStringLiteral("ab"), QStringLiteral("ab")},
        {QStringLiteral("Жук\r\n\tз"), QStringLiteral("Жук\r\n з"), QStringLiteral("Жук з")},
        {QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(CleanMemoText(c.typed), c.memo);
        EXPECT_EQ(CleanLineText(c.typed), c.line);
        EXPECT_EQ(CleanMemoText(c.memo), c.memo) << "a second pass finds nothing to clean";
    }
}

TEST(EditCleaning, StoredTextKeepsLineBreaksAndLosesWhatAPacketCannotCarry)
{
    const QString surrogatePair = QString::fromUcs4(U"\U0001F600");
    // Unlike the cleaners of the boxes, this one keeps the tab as well as the line break; only the
    // control character 7 goes.
    EXPECT_EQ(CleanForStore(QStringLiteral("a\r\n\tb\x07")), QStringLiteral("a\r\n\tb"));
    // The two halves of a surrogate pair are kept apart by the "y". Side by side they would form a
    // valid character, as in the next check, and would have to stay; alone each is dropped, and so
    // is the noncharacter FFFF.
    EXPECT_EQ(CleanForStore(QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00) + QChar(0xFFFF)),
              QStringLiteral("xy"));
    EXPECT_EQ(CleanForStore(surrogatePair), surrogatePair);
}

// Google Test builds a new fixture for each test, so each one starts with an editor and a store of
// its own.
struct EditorTest : ::testing::Test, Editor
{
};

TEST_F(EditorTest, TypingIntoTheBoxesCleansTheText)
{
    insert(Cert{});
    open(emEdit, 1);
    // Loading a certificate sets the same boxes that typing does, yet must not count as an edit.
    EXPECT_FALSE(ed->Modified);
    // The tab becomes a blank and the form feed goes, while the line break stays. MemoText gives
    // it back as CR LF although the box was given a bare LF.
    ed->dbeSender->setPlainText(QStringLiteral("первая\tстрока\x0c\nвторая"));
    EXPECT_EQ(MemoText(ed->dbeSender), QStringLiteral("первая строка\r\nвторая"));
    ed->dbePeople->setText(QStringLiteral("Иванов\r\nИ.\tИ."));
    EXPECT_EQ(ed->dbePeople->text(), QStringLiteral("ИвановИ. И."));
    ed->dbm8->setPlainText(QStringLiteral("товар\tодин\x01"));
    EXPECT_EQ(ed->GoodsText(QStringLiteral("d8")), QStringLiteral("товар один"));
    EXPECT_TRUE(ed->Modified);
    // Over its limit a box warns and keeps the whole text.
    ed->dbe6->setPlainText(QStringLiteral("12345"));
    // Five digits are one more than box 6 holds. The box only warns: the text is neither cut nor
    // refused here, and the limit is enforced when the certificate is saved.
    EXPECT_EQ(ed->GoodsText(QStringLiteral("d6")), QStringLiteral("12345"));
    EXPECT_TRUE(dialogs.messages().last().text.contains(QStringLiteral("Поле 6")));
}

// A phrase from the list goes in where the caret is, a blank only where it meets other text.
TEST_F(EditorTest, APickedPhraseIsInsertedWithoutStrayBlanks)
{
    // The carets count letters: "Москва" has six, so 6 is its end. In "Москва Минск" the same 6
    // stands just before the blank; one blank is added in front of the phrase, and the blank
    // already there parts it from the next word.
    const struct
    {
        const char *name;
        QString text;
        int caret;
        QString after;
    } cases[] = {
        {"into an empty box", QString(), 0, QStringLiteral("Авто")},
        {"after a word", QStringLiteral("Москва"), 6, QStringLiteral("Москва Авто")},
        {"after a blank", QStringLiteral("Москва "), 7, QStringLiteral("Москва Авто")},
        {"before a word", QStringLiteral("Москва"), 0, QStringLiteral("Авто Москва")},
        {"between two words", QStringLiteral("Москва Минск"), 6, QStringLiteral("Москва Авто Минск")},
    };
    insert(Cert{});
    open(emEdit, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ed->dbm3->setPlainText(c.text);
        // textCursor returns a copy, so moving it changes nothing until it is handed back. It is
        // taken after setPlainText, which puts the caret at the start again.
        QTextCursor cursor = ed->dbm3->textCursor();
        cursor.setPosition(c.caret);
        ed->dbm3->setTextCursor(cursor);
        ed->InsertPhrase(ed->dbm3, QStringLiteral("Авто"));
        EXPECT_EQ(ed->dbm3->toPlainText(), c.after);
    }
}

TEST_F(EditorTest, ANewCertificateIsSavedWithItsGoodsAndSavedAgainInEditMode)
{
    open(emNew, std::nullopt);
    EXPECT_FALSE(ed->Modified) << "nothing of the clerk's yet";
    fillNew();
    addGoods(QStringLiteral("1"), QStringLiteral("Станок\nтокарный"));
    addGoods(QStringLiteral("2"), QStringLiteral("Ключ"));
    ed->aOKExecute();
    ASSERT_FALSE(ed->Modified) << (dialogs.messages().isEmpty() ? "" : dialogs.messages().last().text.toStdString());
    // The save of a new certificate leaves its id in EditId and turns the mode into emEdit. The
    // second half of the test relies on both: without them the next save would add another row.
    const qint64 id = run.EditId;
    EXPECT_EQ(run.EditMode, emEdit);
    EXPECT_EQ(column(id, "STATUS").toInt(), int(csDraft));
    EXPECT_EQ(wide(id, "Sender"), QStringLiteral("ООО «Ромашка»"));
    EXPECT_EQ(column(id, "RefNumCC").toString(), QStringLiteral("BY"));
    // The break typed as LF is stored as CR LF, and the rows keep the order in which they were
    // added.
    EXPECT_EQ(goods(id, "d8"), (QStringList{QStringLiteral("Станок\r\nтокарный"), QStringLiteral("Ключ")}));
    EXPECT_TRUE(!log.withId(evCertificateAdded).isEmpty());

    // Changed and saved again: the same id, the goods replaced.
    ed->FormShow();
    ed->dbm4->setPlainText(QStringLiteral("Отметка"));
    // Deletes the current goods row. Of the two stored before, one must be left after the save,
    // which shows that the old rows were replaced and not added to.
    ed->pDelClick();
    ed->aOKExecute();
    EXPECT_FALSE(ed->Modified);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), 1);
    EXPECT_EQ(wide(id, "d4"), QStringLiteral("Отметка"));
    EXPECT_EQ(goods(id, "d6").size(), 1);
    EXPECT_TRUE(!log.withId(evCertificateSaved).isEmpty());
}

// The goods rows are read for the save where they stand: the list is not walked or reset (which
// redrew every goods panel), the current row stays, and an empty box is stored as nothing.
TEST_F(EditorTest, ASaveLeavesTheGoodsListAsItStands)
{
    open(emNew, std::nullopt);
    fillNew();
    addGoods(QStringLiteral("1"), QStringLiteral("Станок"));
    addGoods(QStringLiteral("2"), QStringLiteral("Ключ"));
    addGoods(QStringLiteral("3"), QStringLiteral("Пила"));
    // The middle row is chosen on purpose: a walk through the list or a jump to either end would
    // move it. The counters are connected after this, so they see the signals of the save alone.
    ed->cdsD().SetRecNo(2);
    int resets = 0;
    int moves = 0;
    QObject::connect(&ed->cdsD(), &DataSet::rowsReset, [&] { ++resets; });
    QObject::connect(&ed->cdsD(), &DataSet::currentChanged, [&] { ++moves; });
    ed->aOKExecute();
    ASSERT_FALSE(ed->Modified) << (dialogs.messages().isEmpty() ? "" : dialogs.messages().last().text.toStdString());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(ed->cdsD().RecNo(), 2);
    const qint64 id = run.EditId;
    EXPECT_EQ(goods(id, "d8"), (QStringList{QStringLiteral("Станок"), QStringLiteral("Ключ"), QStringLiteral("Пила")}));
    // addGoods never fills d71, so the three rows must hold NULL there and not an empty text.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM dcod WHERE d71 IS NULL")), 3);
}

// One editing mode with the status of its source, the status expected after saving, and whether
// the save makes a second certificate row or writes to the source's own.
struct ModeCase
{
    quint8 mode;
    int sourceStatus;
    int savedStatus;
    bool newRow;
};

// Google Test finds this by argument lookup when it prints a failed case, so it has to stay in the
// namespace of ModeCase; without it the parameter is shown as raw bytes.
void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << "mode " << int(c.mode) << ", status " << c.sourceStatus << " -> " << c.savedStatus;
}

// The store's rule decides each mode's status and replaced row; these modes show the editor saves
// by it: an edit in place, a copy to a new row, and a duplicate with its boxes locked.
class EditModes : public ::testing::TestWithParam<ModeCase>, public Editor
{
};

TEST_P(EditModes, OpenTypeSaveAndReadBack)
{
    const ModeCase c = GetParam();
    Cert source;
    source.status = c.sourceStatus;
    insert(source);
    open(c.mode, 1);
    EXPECT_EQ(ed->dbeImporter->isEnabled(), c.mode != emDuplicate) << "a duplicate's boxes 1 to 11 are locked";
    if (ed->dbeImporter->isEnabled())
        ed->dbeImporter->setPlainText(QStringLiteral("Импортёр\tООО"));
    // Done in each mode, the duplicate included, where box 2 is locked; so the save has a change
    // to store in all three.
    ed->CheckBox_actPresent->setChecked(true);
    if (c.mode == emDuplicate)
        dialogs.answerNext(MsgButton::Yes);   // a duplicate cannot be changed once saved
    ed->aOKExecute();
    ASSERT_FALSE(ed->Modified) << (dialogs.messages().isEmpty() ? "" : dialogs.messages().last().text.toStdString());
    const qint64 id = run.EditId;
    // The source has id 1. Another id in EditId means the copy went to a row of its own, which the
    // row count at the end confirms.
    EXPECT_EQ(id != 1, c.newRow);
    EXPECT_EQ(column(id, "STATUS").toInt(), c.savedStatus);
    // The source was inserted without an importer. A duplicate must still show none, while the
    // other modes store the typed text with its tab turned into a blank.
    EXPECT_EQ(wide(id, "Importer"), c.mode == emDuplicate ? QString() : QStringLiteral("Импортёр ООО"));
    EXPECT_EQ(goods(id, "d8"), QStringList{QStringLiteral("Товар\r\nвторая строка")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), c.newRow ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, EditModes,
                         ::testing::Values(ModeCase{emEdit, csCopyDraft, csCopyDraft, false},
                                           ModeCase{emTemplate, csIssued, csCopyDraft, true},
                                           ModeCase{emDuplicate, csIssued, csDuplicate, true}));

TEST_F(EditorTest, ASaveThatFailsHalfWayLeavesTheDatabaseAsItWas)
{
    // The certificate goes in before the trigger is made: it brings a goods row along, which the
    // trigger would refuse.
    insert(Cert{});
    db().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON dcod BEGIN SELECT RAISE(ABORT, 'no goods today'); END"));
    const QString before = dump();
    open(emEdit, 1);
    ed->dbeSender->setPlainText(QStringLiteral("Другой"));
    ed->aOKExecute();
    EXPECT_EQ(dump(), before);
    // The form still counts as edited after the failure, so the clerk's text is not lost and can
    // be saved again.
    EXPECT_TRUE(ed->Modified);
    EXPECT_TRUE(dialogs.messages().last().text.contains(QStringLiteral("no goods today")));
    EXPECT_TRUE(logged(QStringLiteral("EditSQLite.TfEditSQLite.aOKExecute(1)")));
    // Passes when the log holds no such entry at all; the success is logged only for a save that
    // was kept.
    EXPECT_FALSE(!log.withId(evCertificateSaved).isEmpty()) << "no saved entry for a rolled back save";
    EXPECT_FALSE(db().inTransaction());
}

TEST_F(EditorTest, ASaveKilledAtEveryWriteStepLeavesTheOldOrTheNewCertificateWithItsGoods)
{
    insert(Cert{});
    const QString before = dump();
    open(emEdit, 1);
    ed->dbeSender->setPlainText(QStringLiteral("Другой отправитель"));
    addGoods(QStringLiteral("2"), QStringLiteral("Ключ"));
    addGoods(QStringLiteral("3"), QStringLiteral("Станок\nтокарный"));
    // The database's content after each kill, in the order of the steps; the last one comes from
    // the run that reached its end.
    QStringList states;
    const int steps = KillPoints::KillAtEveryStep([&] { ed->aOKExecute(); },
                                                  [&](KillPoints::Outcome) {
                                                      // A failed check here leaves only this callback, and
                                                      // the state of that step is then not recorded.
                                                      ASSERT_EQ(KillPoints::IntegrityCheck(store.path()),
                                                                QStringLiteral("ok"));
                                                      states.append(dump());
                                                  });
    ASSERT_FALSE(states.isEmpty());
    // Serves as the measure for the whole series, so it is first shown to differ from the start.
    // Were both the same, the comparison at the end would prove nothing.
    const QString after = states.last();
    ASSERT_NE(after, before) << "the save did not run to its end";
    EXPECT_EQ(wide(1, "Sender"), QStringLiteral("Другой отправитель"));
    EXPECT_EQ(goods(1, "d6"), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Guards against an empty proof: with too few steps the save would hardly have been
    // interrupted between its writes.
    EXPECT_GT(steps, 3);
    // A third state, such as the new header with the old goods or with part of the new ones, would
    // match neither dump and fails with the number of its step.
    for (qsizetype i = 0; i < states.size(); ++i)
        EXPECT_TRUE(states[i] == before || states[i] == after) << "killed at step " << i + 1;
}

// What the save may replace under an id: a project of any kind, or nothing at all; anything
// else stored there stays, with its goods, and the save raises.
TEST_F(EditorTest, OnlyAProjectIsReplacedUnderItsId)
{
    // A stored status, kept as a variant so that NULL and a text can be tried too, and whether the
    // row under it may be deleted. NULL counts as replaceable; the text "проект" does not, for all
    // that it reads like a draft.
    struct Case
    {
        QVariant status;
        bool replaced;
    };
    for (const Case &c : {Case{csDraft, true}, Case{csCopyDraft, true}, Case{csInsteadDraft, true}, Case{QVariant(), true},
                          Case{csIssued, false}, Case{csAnnulled, false}, Case{csDuplicate, false},
                          Case{QStringLiteral("проект"), false}}) {
        // Both tables are emptied at each turn, since a replaced case leaves nothing behind and a
        // refused one leaves its rows; the insert then gives id 1 again.
        db().exec(QStringLiteral("DELETE FROM dcod; DELETE FROM mcod;"));
        insert(Cert{});
        Platform::Sql::Statement set(db(), QStringLiteral("UPDATE mcod SET STATUS = ? WHERE id = 1"));
        set.bindValue(0, c.status).exec();
        // DeleteOldRows is called inside an open write transaction, as in a save. Nothing is
        // committed: the checks below read through the same connection and so see its deletes.
        Platform::Sql::Transaction tr(db(), Platform::Sql::Transaction::Mode::Immediate);
        if (c.replaced) {
            EXPECT_NO_THROW(DeleteOldRows(db(), 1)) << c.status.toString().toStdString();
            // The sum is zero only if both tables are empty, so goods rows left without their
            // certificate would be noticed.
            EXPECT_EQ(count(QStringLiteral("SELECT (SELECT count(*) FROM mcod) + (SELECT count(*) FROM dcod)")), 0) << c.status.toString().toStdString();
        } else {
            EXPECT_THROW(DeleteOldRows(db(), 1), ECertificateSave) << c.status.toString().toStdString();
            EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), 1) << c.status.toString().toStdString();
            EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM dcod")), 1) << c.status.toString().toStdString();
        }
    }
    // Id 0 belongs to no stored certificate and is refused outright, not treated as nothing to
    // delete.
    EXPECT_THROW(DeleteOldRows(db(), 0), ECertificateSave);
}

TEST_F(EditorTest, AGoodsBoxOverItsLimitRollsTheSaveBack)
{
    insert(Cert{});
    const QString before = dump();
    open(emEdit, 1);
    // One character more than the 10560 that box 8 holds. The box takes it, as any text over the
    // limit, so that it is the save that has to refuse it.
    ed->dbm8->setPlainText(QString(10561, QLatin1Char('x')));
    ed->aOKExecute();
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(dialogs.messages().last().text.contains(QStringLiteral("Превышена максимальная длинна (10560) поля 8.")));
}

TEST_F(EditorTest, TheMarkerOfAnotherRunRefusesTheSave)
{
    insert(Cert{});
    const QString before = dump();
    open(emEdit, 1);
    ed->dbeSender->setPlainText(QStringLiteral("Другой"));
    // Written after the editor was opened, as by a run that took the database in the meantime. The
    // dump was taken before this line and is still expected to match: the comparison covers the
    // certificates and not this option.
    store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{other}"));
    ed->aOKExecute();
    EXPECT_TRUE(run.WorkStopped);
    EXPECT_TRUE(dialogs.shown(msgDatabaseTakenOver));
    EXPECT_EQ(dump(), before);
}

TEST_F(EditorTest, TheMarkerTakenDuringTheSaveIsSeenInsideTheTransaction)
{
    insert(Cert{.status = csIssued});
    open(emDuplicate, 1);
    const QString before = dump();
    // Another run takes the database while the user answers the duplicate's question.
    dialogs.before = [this](const Platform::MessageRequest &r) {
        // The marker changes only once the question is on show. A check made before asking has
        // passed by then, so the save has to look again after the answer to find it.
        if (r.text == GetCaption(msgSaveDuplicateQuestion))
            store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{other}"));
    };
    dialogs.answerNext(MsgButton::Yes);
    ed->aOKExecute();
    EXPECT_TRUE(run.WorkStopped);
    EXPECT_TRUE(dialogs.shown(msgDatabaseTakenOver));
    EXPECT_EQ(dump(), before);
}

// The parameter is the text the source's TextBad holds beforehand, empty for none; the duplicate's
// note must be joined to it or stand alone.
class DuplicateNote : public ::testing::TestWithParam<const char16_t *>, public Editor
{
};

TEST_P(DuplicateNote, IsAppendedAsWideText)
{
    insert(Cert{.status = csIssued});
    const QString old = QString::fromUtf16(GetParam());
    // With an empty parameter the field is left as the insert made it. Otherwise the text is bound
    // as wide text, the form in which it is read back below.
    if (!old.isEmpty())
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET TextBad = ? WHERE id = 1")).bindWide(0, old).exec();
    open(emDuplicate, 1);
    dialogs.answerNext(MsgButton::Yes);
    ed->aOKExecute();
    const qint64 id = run.EditId;
    ASSERT_NE(id, 1);
    // The number is read from the new row and looked for in the old one, in its note and in
    // goDuplicate, so the test does not depend on how numbers are made up.
    const QString number = column(id, "RefereceNo").toString();
    const QString note = QStringLiteral("Выдан дубликат ") + number;
    // The blank stands only between an earlier text and the note: "Старая запись Выдан дубликат
    // …", but no leading blank when there was nothing.
    EXPECT_EQ(wide(1, "TextBad"), old.isEmpty() ? note : old + QLatin1Char(' ') + note);
    EXPECT_EQ(column(1, "goDuplicate").toString(), number);
    EXPECT_EQ(listShown, 1) << "a confirmed duplicate closes the editor";
}

INSTANTIATE_TEST_SUITE_P(TextBad, DuplicateNote, ::testing::Values(u"", u"Старая запись"));

TEST_F(EditorTest, ADuplicateWhoseSourceCannotBeMarkedIsNotStored)
{
    insert(Cert{.status = csIssued});
    open(emDuplicate, 1);
    // Changed after opening, so the buffer names a source number that no stored certificate bears.
    // The question is answered with Yes and the save gets under way, but finds nothing to mark,
    // and the duplicate must not stay behind either.
    certs.Buffer().setValue(CertParam::goTrue, QStringLiteral("RUBY4001999999"));
    const QString before = dump();
    dialogs.answerNext(MsgButton::Yes);
    ed->aOKExecute();
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(ed->Modified);
    EXPECT_TRUE(dialogs.messages().last().text.contains(QStringLiteral("RUBY4001999999")));
}

TEST_F(EditorTest, ARemadeSpoiledBlankIsCheckedBeforeItIsStored)
{
    insert(Cert{.status = csSpoiled});
    open(emTemplate, 1);
    // A required box is emptied in a copy made from a spoiled blank. The refusal has to come
    // before the first write, hence the unchanged dump.
    ed->People13->clear();
    const QString before = dump();
    ed->aOKExecute();
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(ed->Modified);
    EXPECT_FALSE(dialogs.messages().isEmpty());
}

TEST_F(EditorTest, RestrictedDuplicateEditingLocksTheBoxes)
{
    insert(Cert{.status = csIssued});
    open(emDuplicate, 1);
    EXPECT_FALSE(ed->dbeSender->isEnabled());
    EXPECT_FALSE(ed->dbm8->isEnabled());
    EXPECT_FALSE(ed->p122->isEnabled());
    // The date of box 12 and the number of the blank stay open, as they belong to the new paper
    // and not to the text copied from the source.
    EXPECT_TRUE(ed->dbe123->isEnabled());
    EXPECT_TRUE(ed->dbe01->isEnabled());
}

TEST_F(EditorTest, ADuplicatesLockedBoxesAndGoodsStayAsTheyWereWhateverIsClicked)
{
    insert(Cert{.status = csIssued});
    // Gives the first row texts in the columns that the copy buttons spread; the second row below
    // differs in each of them, so a copy that went through would show.
    Platform::Sql::Statement(db(), QStringLiteral("UPDATE dcod SET d72 = 'ящиков', d8 = 'Станок', d9 = 'П'")).exec();
    Platform::Sql::Statement(db(), QStringLiteral("INSERT INTO dcod (idM, d6, d72, d8, d9) VALUES (1, ?, ?, ?, ?)"))
        .bindWide(0, QStringLiteral("2")).bindWide(1, QStringLiteral("мешков")).bindWide(2, QStringLiteral("Мука"))
        .bindWide(3, QStringLiteral("Д"))
        .exec();
    // The certificate's content as a list: each goods column with its rows joined by a bar, then
    // sender and recipient. Two ids can so be compared with one check that also notices a changed
    // order or number of rows.
    const auto content = [this](qint64 id) {
        QStringList r;
        for (const char *c : {"d6", "d71", "d72", "d8", "d9", "d101", "d102", "d11"})
            r << goods(id, c).join(QLatin1Char('|'));
        return r << wide(id, "Sender") << wide(id, "Recipient");
    };
    const QStringList source = content(1);
    // The buttons are held as pointers to members and looked up in the editor at each use, with a
    // label for the failure message.
    const std::pair<const char *, QToolButton *TfEditSQLite::*> buttons[] = {
        {"⇊ packages", &TfEditSQLite::pCopy72}, {"⇊ goods", &TfEditSQLite::pCopy8}, {"⇊ criterion", &TfEditSQLite::pCopy9},
        {"^", &TfEditSQLite::pInsert},          {"+", &TfEditSQLite::pAdd},        {"x", &TfEditSQLite::pDel},
        {"down", &TfEditSQLite::pDown},         {"по поручению 1", &TfEditSQLite::PSenderByExporter},
        {"по поручению 2", &TfEditSQLite::PRecipientByImporter},
    };
    for (const auto &[what, button] : buttons) {
        SCOPED_TRACE(what);
        open(emDuplicate, 1);
        // Checked first, because a click on a disabled QToolButton does nothing: the comparison
        // after the save is then a second proof by content.
        EXPECT_FALSE((ed.get()->*button)->isEnabled());
        (ed.get()->*button)->click();
        dialogs.answerNext(MsgButton::Yes);   // a duplicate cannot be changed once saved
        ed->aOKExecute();
        ASSERT_FALSE(ed->Modified) << (dialogs.messages().isEmpty() ? "" : dialogs.messages().last().text.toStdString());
        ASSERT_NE(run.EditId, 1);
        EXPECT_EQ(content(run.EditId), source);
        // Back to the source alone for the next button: first the goods of the duplicate, then its
        // header, then the mark goTrue.
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM dcod WHERE idM <> 1")).exec();
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM mcod WHERE id <> 1")).exec();
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET goTrue = NULL")).exec();
    }
}

TEST_F(EditorTest, CancelAsksBeforeTheEditsGo)
{
    const struct
    {
        const char *what;
        MsgButton answer;
        // edited: a text is typed before the cancel. asked: a question is expected. discarded: the
        // form is left and its edits are gone.
        bool edited, asked, discarded;
    } cases[] = {
        {"nothing typed: nothing asked", MsgButton::Yes, false, false, true},
        {"Yes discards", MsgButton::Yes, true, true, true},
        {"No keeps the edits on the page", MsgButton::No, true, true, false},
    };
    insert(Cert{});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(emEdit, 1);
        const QString before = dump();
        if (c.edited)
            ed->dbeSender->setPlainText(QStringLiteral("Другой отправитель"));
        // The script keeps the messages of the whole test and listShown goes on counting, so each
        // turn compares with the values it started from.
        const int asked = int(dialogs.messages().size()), shown = listShown;
        if (c.asked)
            dialogs.answerNext(c.answer);
        ed->aCancel->trigger();
        EXPECT_EQ(int(dialogs.messages().size()), asked + (c.asked ? 1 : 0));
        EXPECT_EQ(listShown, shown + (c.discarded ? 1 : 0));
        EXPECT_EQ(ed->Modified, !c.discarded);
        EXPECT_EQ(dump(), before) << "a cancel stores nothing";
        // After "No" the typed text has to be in the box still, not merely the flag that says
        // there are edits.
        if (!c.discarded) {
            EXPECT_EQ(MemoText(ed->dbeSender), QStringLiteral("Другой отправитель"));
        }
    }
}

TEST_F(EditorTest, ABlankNumberWithALetterWritesNothing)
{
    insert(Cert{});
    const QString before = dump();
    open(emEdit, 1);
    ed->dbe01->setText(QStringLiteral("12a"));
    ed->aOKExecute();
    EXPECT_TRUE(dialogs.shown(msgBlankNotDigits));
    // The refusal asks nothing: ОК is its one answer.
    ASSERT_FALSE(dialogs.messages().isEmpty());
    // A plain refusal: with a second button the clerk might think that the number can be stored
    // after all.
    EXPECT_EQ(dialogs.messages().last().buttons, QList<MsgButton>{MsgButton::Ok});
    EXPECT_EQ(dump(), before);
    EXPECT_FALSE(!log.withId(evCertificateSaved).isEmpty());
}

TEST_F(EditorTest, LeavingKeepsThePageUnlessTheEditsAreSavedOrDiscarded)
{
    const struct
    {
        const char *what;
        // answer is put into the script in every case; in the last one it has to stay unused.
        // saveFails sets the trigger that aborts the goods insert. logged is a piece of the log
        // entry expected, or null when none is looked for.
        MsgButton answer;
        bool saveFails;
        bool sessionEnds;
        bool leaves;
        const char *logged;
    } cases[] = {
        {"Yes and the save commits", MsgButton::Yes, false, false, true, nullptr},
        {"Yes but the save is rolled back", MsgButton::Yes, true, false, false, nullptr},
        {"No discards", MsgButton::No, false, false, true, "отброшены пользователем"},
        {"Cancel goes back to the editor", MsgButton::Cancel, false, false, false, nullptr},
        {"the session ends: discarded unasked, whatever a user would say", MsgButton::Yes, false, true, true,
         "Сеанс завершается"},
    };
    insert(Cert{});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The trigger exists for the failing case only. Each other turn drops it, with IF EXISTS
        // because there is usually none.
        db().exec(c.saveFails ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON dcod BEGIN SELECT RAISE(ABORT, 'no'); END")
                              : QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
        QString status;
        ed->Hooks.statusText = [&status](const QString &t) { status = t; };
        open(emEdit, 1);
        // Taken anew at each turn, since the first case really saves and so changes the store for
        // those that follow.
        const QString before = dump();
        ed->dbeSender->setPlainText(QStringLiteral("Другой ") + QString::fromLatin1(c.what));
        dialogs.answerNext(c.answer);
        const int asked = int(dialogs.messages().size());
        // The flag is up for the one call and taken down at once after it, so that neither the
        // other checks nor the next case run in an ending session.
        Platform::setSessionEnding(c.sessionEnds);
        // A message can also come out as a line on the standard error output and not through the
        // script. Both places are looked at, so a question asked in an ending session is noticed
        // either way.
        testing::internal::CaptureStderr();
        const bool left = ed->canLeave();
        const std::string told = testing::internal::GetCapturedStderr();
        Platform::setSessionEnding(false);
        const bool shown = int(dialogs.messages().size()) > asked || told.find("message: ") != std::string::npos;
        EXPECT_EQ(shown, !c.sessionEnds) << "asked only while someone is there";
        if (!c.sessionEnds) {
            // Makes sure that there is a message at index asked, the first of this turn, before
            // its default button is read.
            ASSERT_GT(dialogs.messages().size(), asked);
            EXPECT_EQ(dialogs.messages().at(asked).defaultButton, MsgButton::Cancel) << "a reflexive Enter loses nothing";
        }
        EXPECT_EQ(left, c.leaves);
        // Leaving clears the flag whether the edits were saved or dropped; only staying keeps it.
        EXPECT_EQ(ed->Modified, !c.leaves);
        // One combination alone writes: Yes, a save that works and a session that goes on. The
        // dump and the status text are both held to this value.
        const bool saved = c.answer == MsgButton::Yes && !c.saveFails && !c.sessionEnds;
        EXPECT_EQ(dump() != before, saved);
        EXPECT_EQ(status, saved ? QStringLiteral("Сертификат сохранён") : QString());
        if (!c.leaves) {
            EXPECT_TRUE(MemoText(ed->dbeSender).endsWith(QString::fromLatin1(c.what))) << "the edits stay";
        }
        if (c.logged) {
            EXPECT_TRUE(logged(QString::fromUtf8(c.logged)));
        }
    }
}

// Leaving a certificate that is not stored yet: a new one with nothing of the clerk's in it goes
// unasked; one made from another certificate asks at once, and a new one asks once a box was typed into.
TEST_F(EditorTest, LeavingAsksOnlyWhenTheFormHoldsSomethingOfTheClerks)
{
    const struct
    {
        const char *what;
        quint8 mode;
        bool typed;
        bool asks;
    } cases[] = {
        {"new, nothing typed", emNew, false, false},
        {"new, box 5 typed", emNew, true, true},
        {"a copy", emTemplate, false, true},
        {"a duplicate", emDuplicate, false, true},
        {"in place of an annulled certificate", emInsteadAnnulled, false, true},
        {"an edit, nothing typed", emEdit, false, false},
        {"an edit, box 5 typed", emEdit, true, true},
    };
    insert(Cert{});
    // Certificate 2 is issued and serves as the duplicate's source; the other modes open
    // certificate 1.
    insert(Cert{.id = 2, .status = csIssued});
    // Taken once for the whole table, as no case here may write: not the unasked leaving, nor the
    // answer "No".
    const QString before = dump();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(c.mode, c.mode == emDuplicate ? 2 : 1);
        if (c.typed)
            ed->dbm4->setPlainText(QStringLiteral("Отметка"));
        // Compared afterwards with the new size, so that an unexpected question fails the case as
        // well as a missing one.
        const qsizetype asked = dialogs.messages().size();
        if (c.asks)
            dialogs.answerNext(MsgButton::No);
        EXPECT_TRUE(ed->canLeave());   // unasked, or "Нет"
        EXPECT_EQ(dialogs.messages().size() > asked, c.asks);
        EXPECT_FALSE(ed->Modified);
        EXPECT_EQ(dump(), before) << "nothing is written";
    }
}

// The form's buttons by keyboard alone: from the form's first control Tab and Shift+Tab go round
// every button (those of the current goods row included), and Enter on a "..." or "+" button runs
// its pick list, on a date's "..." its calendar.
TEST_F(EditorTest, AKeyboardAloneReachesAndPressesEveryButtonOfTheForm)
{
    insert(Cert{});
    open(emEdit, 1);
    addGoods(QStringLiteral("1"), QStringLiteral("Станок"));
    // Keys and Tab go by the focus, which needs the form shown and active.
    ASSERT_TRUE(TestSupport::ShowActive(*ed, {1100, 900}));
    QStringList picked;
    // Pairs each pick slot with the button that must run it, so that a button wired to another's
    // list is found.
    const struct
    {
        TEditPicks::Slot TEditPicks::*slot;
        QToolButton *TfEditSQLite::*button;
    } picks[] = {
        {&TEditPicks::pSelectSenderExporter, &TfEditSQLite::pSelectSenderExporter},
        {&TEditPicks::p1add, &TfEditSQLite::p1add},
        {&TEditPicks::pSelectRecipientImporter, &TfEditSQLite::pSelectRecipientImporter},
        {&TEditPicks::p2add, &TfEditSQLite::p2add},
        {&TEditPicks::p122, &TfEditSQLite::p122},
        {&TEditPicks::p3, &TfEditSQLite::p3},
        {&TEditPicks::p4, &TfEditSQLite::p4},
        {&TEditPicks::p72, &TfEditSQLite::p72},
        {&TEditPicks::p72add, &TfEditSQLite::p72add},
        {&TEditPicks::p8, &TfEditSQLite::p8},
        {&TEditPicks::p8add, &TfEditSQLite::p8add},
        {&TEditPicks::p9, &TfEditSQLite::p9},
        {&TEditPicks::p121, &TfEditSQLite::p121},
    };
    QStringList buttons;
    for (const auto &p : picks) {
        // The accessible name is what the walk by Tab looks for and what the slot records, so the
        // two can be compared. It is captured by value because the slot runs long after this turn
        // of the loop.
        const QString name = (ed.get()->*p.button)->accessibleName();
        buttons << name;
        ed->Picks.*p.slot = [&picked, name](TfEditSQLite &) { picked << name; };
    }
    // The two dates have no slot among the picks. Their calendar is a modal dialog, and is
    // recognised below by the count of dialogs shown.
    const QStringList dates = {ed->p112->accessibleName(), ed->p123->accessibleName()};
    EXPECT_EQ(TestSupport::RoundsBothWays(buttons + dates + QStringList{QStringLiteral("Сохранить"), QStringLiteral("Отмена")}, 300),
              "");
    for (const QString &name : buttons + dates) {
        SCOPED_TRACE(name.toStdString());
        const qsizetype calendars = dialogs.modalsShown().size();
        // Each search starts from the same box, so that it does not depend on where the last
        // button left the focus.
        ed->dbeSender->setFocus();
        QWidget *button = TestSupport::TabTo(name, 300);
        ASSERT_NE(button, nullptr);
        QTest::keyClick(button, Qt::Key_Return);
        if (dates.contains(name)) {
            EXPECT_EQ(dialogs.modalsShown().size(), calendars + 1);
        } else {
            EXPECT_EQ(picked.isEmpty() ? QString() : picked.last(), name);
        }
    }
    // Holds the whole list to the order of the table, once per button: an Enter that ran a list
    // twice, or a date button that ran one, would show here.
    EXPECT_EQ(picked, buttons);
    ed->Modified = false;
    ed->hide();
}

// "Сохранить" and "Отмена" of the form's tool bar, reached with Tab and pressed by key, and their
// questions on the screen: the real box takes the focus, its default is the safe answer, and
// only "Да" goes on.
TEST_F(EditorTest, SaveAndCancelArePressedOnTheFormAndAskOnTheScreen)
{
    const struct
    {
        const char *what;
        quint8 mode;
        const char *command;
        Qt::Key key;                                // pressed on the command
        Qt::Key answerKey;                          // on the question (none: nothing is asked)
        QMessageBox::StandardButton answerButton;   // or Space on this button of it
        // The two are independent: an edit is saved and the form stays, a confirmed duplicate is
        // saved and the form closes, and "Отмена" with "Да" leaves without saving.
        bool saved, left;
    } cases[] = {
        {"Enter on Сохранить stores the edit", emEdit, "Сохранить", Qt::Key_Return, Qt::Key_unknown, QMessageBox::NoButton,
         true, false},
        {"Space on Сохранить", emEdit, "Сохранить", Qt::Key_Space, Qt::Key_unknown, QMessageBox::NoButton, true, false},
        {"a duplicate: Enter on the question takes its default, Отмена", emDuplicate, "Сохранить", Qt::Key_Enter,
         Qt::Key_Return, QMessageBox::NoButton, false, false},
        {"a duplicate: Escape", emDuplicate, "Сохранить", Qt::Key_Return, Qt::Key_Escape, QMessageBox::NoButton, false, false},
        {"a duplicate: Да stores it and closes the form", emDuplicate, "Сохранить", Qt::Key_Return, Qt::Key_unknown,
         QMessageBox::Yes, true, true},
        {"Enter on Отмена, Enter on the question keeps the edits", emEdit, "Отмена", Qt::Key_Return, Qt::Key_Return,
         QMessageBox::NoButton, false, false},
        {"Enter on Отмена, Да lets them go", emEdit, "Отмена", Qt::Key_Return, Qt::Key_unknown, QMessageBox::Yes, false, true},
    };
    insert(Cert{.status = csIssued});
    ASSERT_TRUE(TestSupport::ShowActive(*ed, {1100, 900}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One stored row serves all cases. Its status is set to suit the mode: issued for a
        // duplicate, a draft for an edit.
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET STATUS = ? WHERE id = 1"))
            .bindInt64(0, c.mode == emDuplicate ? csIssued : csDraft)
            .exec();
        open(c.mode, 1);
        // The name of the case is typed into the box, so finding it in the store proves this
        // turn's save and not an earlier one's.
        const QString mark = QString::fromUtf8(c.what);
        if (c.mode == emEdit)
            ed->dbm4->setPlainText(mark);
        const int rows = count(QStringLiteral("SELECT count(*) FROM mcod"));
        const int shown = listShown;
        // Key_unknown together with NoButton means that no question may come up; either of the two
        // set means exactly one.
        const bool asks = c.answerKey != Qt::Key_unknown || c.answerButton != QMessageBox::NoButton;
        // Built before the command is pressed: the press does not return until the question it
        // opens has been answered.
        ScreenAnswers answer(c.answerKey, c.answerButton);
        {
            const OnTheScreen screen(dialogs);
            // Back on the form after the last case's question, as the window manager puts it.
            QApplication::setActiveWindow(ed.get());
            QWidget *command = TestSupport::TabTo(QString::fromUtf8(c.command), 300);
            ASSERT_NE(command, nullptr);
            QTest::keyClick(command, c.key);
        }
        // Checked after the block above has ended, when the scripted dialogs are back in force; a
        // question too many shows its text.
        EXPECT_EQ(answer.asked.size(), asks ? 1 : 0) << answer.asked.join(" | ").toStdString();
        if (asks) {
            EXPECT_TRUE(answer.focused) << "the question has the focus";
            EXPECT_NE(answer.defaultButton, QMessageBox::Yes) << "a reflexive Enter goes nowhere";
        }
        if (c.mode == emDuplicate) {
            // A duplicate never writes to row 1's box 5, so it is the number of certificates that
            // tells whether it was stored.
            EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), rows + (c.saved ? 1 : 0));
        } else {
            EXPECT_EQ(wide(1, "d4") == mark, c.saved);
        }
        EXPECT_EQ(listShown, shown + (c.left ? 1 : 0));
        EXPECT_EQ(ed->Modified, !c.saved && !c.left);
        // Removes a stored duplicate, goods first, and then clears the two marks that tie source
        // and duplicate together, so that the next case may make one again.
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM dcod WHERE idM <> 1")).exec();
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM mcod WHERE id <> 1")).exec();
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET goTrue = NULL, goDuplicate = NULL")).exec();
    }
    ed->Modified = false;
    ed->hide();
}

// Leaving with edits, asked on the screen: the box takes the focus; Enter (its default, "Отмена")
// and Escape stay on the form with the edits, "Нет" lets them go, "Да" saves them.
TEST_F(EditorTest, TheLeaveQuestionOnTheScreenStaysUnlessAnswered)
{
    const struct
    {
        const char *what;
        Qt::Key key;
        QMessageBox::StandardButton button;
        // left is what canLeave must return; saved, whether the typed mark must be found in the
        // store. "Нет" leaves without saving, so the two differ there.
        bool left, saved;
    } cases[] = {
        {"Enter", Qt::Key_Return, QMessageBox::NoButton, false, false},
        {"Escape", Qt::Key_Escape, QMessageBox::NoButton, false, false},
        {"Нет", Qt::Key_unknown, QMessageBox::No, true, false},
        {"Да", Qt::Key_unknown, QMessageBox::Yes, true, true},
    };
    insert(Cert{});
    ASSERT_TRUE(TestSupport::ShowActive(*ed, {1100, 900}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(emEdit, 1);
        const QString mark = QStringLiteral("Отметка ") + QString::fromUtf8(c.what);
        ed->dbm4->setFocus();
        ed->dbm4->setPlainText(mark);
        ScreenAnswers answer(c.key, c.button);
        // Declared outside the block so that the answer can be checked after the scripted dialogs
        // have been put back.
        bool left = false;
        {
            const OnTheScreen screen(dialogs);
            left = ed->canLeave();
        }
        // Compares the whole list: the question has to come once, and with no other box after it,
        // such as an error from the save.
        EXPECT_EQ(answer.asked, QStringList{GetCaption(msgSaveChangesQuestion)});
        EXPECT_TRUE(answer.focused) << "the question has the focus";
        EXPECT_EQ(answer.defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(ed->Modified, !c.left);
        EXPECT_EQ(wide(1, "d4") == mark, c.saved);
        if (!c.left) {
            EXPECT_EQ(MemoText(ed->dbm4), mark) << "the edits stay";
        }
    }
    ed->Modified = false;
    ed->hide();
}

TEST_F(EditorTest, GoodsRowsAreAStackOfPanelsUnderTheBoxesCaptions)
{
    open(emNew, std::nullopt);
    TGoodsPanels &panels = *ed->dbcgData;
    EXPECT_EQ(panels.PanelCount(), 0);
    ed->pAdd->click();
    ASSERT_EQ(panels.PanelCount(), 1) << "a panel at once, before any save";
    // There is one set of edit boxes, and it moves into the panel of the current row; the other
    // panels show labels. Being an ancestor of a box is therefore the test for which panel is
    // current.
    EXPECT_TRUE(panels.Panel(0)->isAncestorOf(ed->dbe6));
    ed->dbe6->setPlainText(QStringLiteral("1"));
    ed->dbm8->setPlainText(QStringLiteral("Станок"));
    ed->pAdd->click();
    ASSERT_EQ(panels.PanelCount(), 2);
    EXPECT_EQ(panels.CurrentPanel(), 1);
    EXPECT_TRUE(panels.Panel(1)->isAncestorOf(ed->dbm8));
    // The new row starts empty although the same box held "Станок" a moment ago: its text went
    // with the first row, as the labels checked below show.
    EXPECT_TRUE(ed->dbm8->toPlainText().isEmpty());
    const QStringList captions = panelLabels(panels, 0, QStringLiteral("caption"));
    // Eight captions for the eight goods columns, in the order d6, d71, d72, d8, d9, d101, d102,
    // d11. Boxes 7 and 10 take two columns each.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("6. №"), QStringLiteral("7. Кол-во мест"), QStringLiteral("7. Вид упаковки"),
                                     QStringLiteral("8. Описание товара"), QStringLiteral("9. Критерий происхождения"),
                                     QStringLiteral("10. Брутто"), QStringLiteral("10. Нетто"), QStringLiteral("11. Счёт-фактура")}));
    for (const QString &column : StoreSchema::goodsColumnNames())
        EXPECT_FALSE(captions.contains(column));
    EXPECT_EQ(panelLabels(panels, 0, QStringLiteral("text")).at(0), QStringLiteral("1"));
    EXPECT_EQ(panelLabels(panels, 0, QStringLiteral("text")).at(3), QStringLiteral("Станок"));

    // A click on the first panel's text brings the boxes there; moving it down keeps it current.
    QLabel *goodsText = panels.Panel(0)->findChild<QLabel *>(QStringLiteral("text_d8"));
    ASSERT_NE(goodsText, nullptr);
    // The click is made of two events sent straight to the label, so it needs neither a shown
    // window nor a real pointer. The global position is worked out from the same local point, for
    // handlers that read either.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), goodsText->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), goodsText->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(goodsText, &press);
    QCoreApplication::sendEvent(goodsText, &release);
    // Objects given to deleteLater go only when such events are delivered, which does not happen
    // by itself here. The label clicked on may be among them, so it is not used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panels.Panel(0)->isAncestorOf(ed->dbm8));
    EXPECT_EQ(ed->dbm8->toPlainText(), QStringLiteral("Станок"));
    // The row "Станок" moves from place 0 to place 1 and takes the boxes along. The empty row
    // comes to place 0, which is why the label of d8 there is empty below.
    ed->pDown->click();
    EXPECT_EQ(panels.CurrentPanel(), 1);
    EXPECT_EQ(ed->GoodsText(QStringLiteral("d8")), QStringLiteral("Станок"));
    EXPECT_EQ(panelLabels(panels, 0, QStringLiteral("text")).at(3), QString());
    // Deletes the current row; the one that is left becomes current and has to receive the boxes.
    ed->pDel->click();
    ASSERT_EQ(panels.PanelCount(), 1);
    EXPECT_TRUE(panels.Panel(0)->isAncestorOf(ed->dbm8));
    EXPECT_TRUE(ed->Modified);
}

} // namespace

// --- projects from the project service and from Word ------------------------------------------

namespace {

QelProject::Project ServiceProject(const QString &destination)
{
    // The reply is incomplete on purpose. Recipient, d4, d112 and d123 are missing, so their boxes
    // must stay as they are; fSize2 is no number; the second goods row has no d11. actPresent "1"
    // means that there is an act, and so the form's box ends up unchecked.
    QelProject::Project p;
    p.row = {{"Sender", "ООО Отправитель"}, {"Exporter", "ООО «Экспорт»\r\nМосква"}, {"Importer", "Importer GmbH"},
             {"d3", "Авто"}, {"d122", destination}, {"d121", "Российской Федерации"}, {"People13", "Петров П.П."},
             {"fSize1", "8"}, {"fSize2", "x"}, {"actPresent", "1"}, {"actNumber", "A-17"}, {"actDate", "01.12.2026"}};
    p.goods = {{{"d6", "1"}, {"d8", "Чай"}, {"d11", "INV-1"}}, {{"d6", "2"}, {"d8", "Кофе"}}};
    return p;
}

ProjectFill::CountryCode Countries(DataSet &countries)
{
    // Looks columns up by position, name in 1 and code in 0, and takes the first exact match. The
    // data set is held by reference and has to live as long as the function returned.
    return [&countries](const QString &name) -> std::optional<QString> {
        for (int r = 0; r < countries.RecordCount(); ++r)
            if (countries.RowValue(r, 1).toString() == name)
                return countries.RowValue(r, 0).toString();
        return std::nullopt;
    };
}

QStringList GoodsColumn(DataSet &goods, const char *column)
{
    // Reads the rows by index, so neither the current row nor the panels move. The values are
    // stored as blobs and are decoded to text here.
    QStringList out;
    for (int r = 0; r < goods.RecordCount(); ++r)
        out << Platform::blobToWide(goods.RowValue(r, goods.FieldByName(QLatin1String(column)).Index()).toByteArray());
    return out;
}

} // namespace

TEST_F(EditorTest, AServiceProjectFillsTheBoxesFontSizesActAndReplacesTheGoods)
{
    open(emNew, std::nullopt);
    // Three old rows against the two of the reply: anything but a full replacement would leave a
    // third one or an "старый" behind.
    for (const char *d6 : {"a", "b", "c"})
        addGoods(QString::fromLatin1(d6), QStringLiteral("старый"));
    ed->DBEditCC->setText(QStringLiteral("KZ"));

    ProjectFill::FromService(*ed, certs, ServiceProject(QStringLiteral("Беларусь")), Countries(countries));
    EXPECT_EQ(MemoText(ed->dbeExporter), QStringLiteral("ООО «Экспорт»\r\nМосква"));
    EXPECT_EQ(ed->dbe122->text(), QStringLiteral("Беларусь"));
    EXPECT_EQ(ed->DBEditCC->text(), QStringLiteral("BY"));
    EXPECT_EQ(ed->People13->text(), QStringLiteral("Петров П.П."));
    EXPECT_FALSE(ed->CheckBox_actPresent->isChecked());
    EXPECT_EQ(MemoText(ed->Memo_actNumber), QStringLiteral("A-17"));
    // Size 1 is given as "8" and taken. Size 2 is the unreadable "x" and size 13 is absent; both
    // come out as 10, not 0 and not what was there before.
    EXPECT_EQ(certs.Buffer().value(CertParam::fSize1).toInt(), 8);
    EXPECT_EQ(certs.Buffer().value(CertParam::fSize1 + 1).toInt(), 10);
    EXPECT_EQ(certs.Buffer().value(CertParam::fSize13).toInt(), 10);
    EXPECT_EQ(GoodsColumn(ed->cdsD(), "d8"), (QStringList{QStringLiteral("Чай"), QStringLiteral("Кофе")}));
    // A column the reply does not name becomes an empty text in the new rows.
    EXPECT_EQ(GoodsColumn(ed->cdsD(), "d72"), (QStringList{QString(), QString()}));
    EXPECT_FALSE(dialogs.shown(msgProjectCountryUnknown));
    EXPECT_TRUE(ed->Modified);

    // A destination the list does not know keeps the code and says so.
    ProjectFill::FromService(*ed, certs, ServiceProject(QStringLiteral("Атлантида")), Countries(countries));
    // The name goes into the box all the same; only the code keeps the BY of the first call, since
    // it would become part of the registration number.
    EXPECT_EQ(ed->dbe122->text(), QStringLiteral("Атлантида"));
    EXPECT_EQ(ed->DBEditCC->text(), QStringLiteral("BY"));
    EXPECT_TRUE(dialogs.shown(msgProjectCountryUnknown));
}

TEST_F(EditorTest, AWordProjectFillsEmptyBoxesOnlyAndAllOrNothing)
{
    QTemporaryDir dir;
    // Caption rows and text rows take turns: under "2" and "4" stand the importer and the country
    // of presentation, under "3" and "5" the transport and the marks.
    const QList<QStringList> header = {{"1", ""}, {"Экспортёр из Word", ""}, {"2", "4"}, {"Импортёр из Word", "Беларусь"},
                                       {"3", "5"}, {"Поезд", "отметки"}};
    const QList<QStringList> goodsTable = {{"6", "7", "8", "9", "10", "11"}, {"1", "ящики", "Чай", "П", "100 кг", "INV"}};
    const QList<QStringList> box13 = {{"13", ""}, {"Страна", "Российской Федерации"}, {"Заявитель", "Сидоров"},
                                      {"Дата", "11.12.2026"}};
    const QString good = dir.filePath(QStringLiteral("good.docx"));
    const QString bad = dir.filePath(QStringLiteral("bad.docx"));
    TestSupport::WriteWordTables(good, {header, goodsTable, box13}, dir.filePath(QStringLiteral("t")));
    // The same tables without the one for box 13. Header and goods are in order, so a reader that
    // filled the form as it went along would leave traces.
    TestSupport::WriteWordTables(bad, {header, goodsTable}, dir.filePath(QStringLiteral("t")));

    open(emNew, std::nullopt);
    // Typed by the clerk before the import, so the importer given by the document must not take
    // its place.
    ed->dbeImporter->setPlainText(QStringLiteral("Свой импортёр"));
    addGoods(QStringLiteral("a"), QStringLiteral("старый"));
    QStringList status;
    const auto statusText = [&status](const QString &t) { status << t; };

    // Box 13 missing: nothing changes, the goods stay, the failure is said.
    importWord(bad, statusText);
    EXPECT_TRUE(MemoText(ed->dbeExporter).isEmpty());
    EXPECT_EQ(GoodsColumn(ed->cdsD(), "d8"), QStringList{QStringLiteral("старый")});
    EXPECT_EQ(status.last(), GetCaption(msgActionEndedWithError));

    importWord(good, statusText);
    EXPECT_EQ(MemoText(ed->dbeExporter), QStringLiteral("Экспортёр из Word"));
    EXPECT_EQ(MemoText(ed->dbeImporter), QStringLiteral("Свой импортёр"));
    EXPECT_EQ(MemoText(ed->dbm3), QStringLiteral("Поезд"));
    EXPECT_EQ(ed->dbe122->text(), QStringLiteral("Беларусь"));
    EXPECT_EQ(ed->People13->text(), QStringLiteral("Сидоров"));
    // The rule of empty boxes does not hold for goods: the row typed before is gone.
    EXPECT_EQ(GoodsColumn(ed->cdsD(), "d8"), QStringList{QStringLiteral("Чай")});
    // Box 10 of the document is one cell while the form has gross and net; its text goes to the
    // net mass, d102. In the same way box 7 goes to the kind of package, and the number of
    // packages in d71 stays empty.
    EXPECT_EQ(GoodsColumn(ed->cdsD(), "d102"), QStringList{QStringLiteral("100 кг")});
    EXPECT_EQ(GoodsColumn(ed->cdsD(), "d71"), QStringList{QString()});

    // Saved as typed boxes would be (the code of box 4 comes from the pick list).
    ed->SetDestination(QStringLiteral("Беларусь"), QStringLiteral("BY"));
    // Sender and recipient are not among the boxes a Word project fills, so they are typed here
    // for the certificate to pass its check.
    ed->dbeSender->setPlainText(QStringLiteral("ООО"));
    ed->dbeRecipient->setPlainText(QStringLiteral("ОАО"));
    ed->dbe01->setText(QStringLiteral("0000123"));
    ed->CheckBox_actPresent->setChecked(true);
    ed->aOKExecute();
    ASSERT_FALSE(ed->Modified) << (dialogs.messages().isEmpty() ? "" : dialogs.messages().last().text.toStdString());
    EXPECT_EQ(goods(run.EditId, "d8"), QStringList{QStringLiteral("Чай")});
}

// The file is read on a thread of its own while the editor goes on serving the user: a second
// click meanwhile starts no second import (and asks for no file), and an editor closed before
// the file was read takes nothing and leaves the store as it was.
TEST_F(EditorTest, AWordImportRunsOnceAtATimeAndIsDroppedWithItsEditor)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.docx"));
    TestSupport::WriteWordTables(good,
                                 {{{"1", ""}, {"Экспортёр из Word", ""}, {"2", "4"}, {"", ""}, {"3", "5"}, {"", ""}},
                                  {{"6", "7", "8", "9", "10", "11"}, {"1", "", "Чай", "", "", ""}},
                                  {{"13", ""}, {"", ""}, {"", ""}, {"", ""}}},
                                 dir.filePath(QStringLiteral("t")));
    QStringList status;
    const auto statusText = [&status](const QString &t) { status << t; };

    open(emNew, std::nullopt);
    chooseFile(good);
    ASSERT_TRUE(ProjectFill::ImportWord(*ed, statusText));
    EXPECT_TRUE(ProjectFill::WordImportRunning(*ed));
    // Holds the cleared status and the loading text. It is compared after the second call, which
    // must return before it touches the status bar or opens the dialog.
    const QStringList saidOnStart = status;
    EXPECT_FALSE(ProjectFill::ImportWord(*ed, statusText));
    EXPECT_EQ(status, saidOnStart) << "the second click says nothing and asks for no file";
    ASSERT_TRUE(TestSupport::ServeUntil([this] { return !ProjectFill::WordImportRunning(*ed); }));
    EXPECT_EQ(GoodsColumn(ed->cdsD(), "d8"), QStringList{QStringLiteral("Чай")});
    // The status bar is cleared at the end of a successful import, so the loading text does not
    // stay.
    EXPECT_EQ(status.last(), QString());

    // Closed while the file is read: the project arrives to nobody.
    open(emNew, std::nullopt);
    const QString before = dump();
    chooseFile(good);
    status.clear();
    ASSERT_TRUE(ProjectFill::ImportWord(*ed, statusText));
    // Takes the import's marker object with it, as that is a child of the editor. The finished
    // reading then has no receiver left.
    ed.reset();
    // With the editor gone there is nothing to ask WordImportRunning about, so the wait is for the
    // count of works aside to fall to zero.
    ASSERT_TRUE(TestSupport::ServeUntil([] { return Platform::WorkAside() == 0; }));
    EXPECT_EQ(status, (QStringList{QString(), GetCaption(msgLoadingWordDocument)})) << "nothing follows the start";
    EXPECT_EQ(dump(), before);
}

// A Word project as wide or as long as an applicant's file may make it, through the editor's
// import: each box gets what it holds and the clerk is told which were cut, and the certificate
// then saves; a project of more goods rows than a certificate numbers is refused whole and the
// form stays as it was.
TEST_F(EditorTest, AWideOrLongWordProjectIsCutToItsBoxesOrRefusedAndTheClerkIsTold)
{
    // 5 << 20 is 5242880 letters, about five hundred times what box 8 holds.
    const QString huge(5 << 20, QChar(0x0436));   // 5 MiB of "ж"
    const auto header = [](const QString &exporter) {
        return QList<QStringList>{{"1", ""}, {exporter, ""}, {"2", "4"}, {"Импортёр", "Беларусь"}, {"3", "5"}, {"Поезд", ""}};
    };
    const QList<QStringList> box13 = {{"13", ""}, {"Страна", "Российской Федерации"}, {"Заявитель", "Сидоров"},
                                      {"Дата", "11.12.2026"}};
    // A goods table of n rows; row `big` (from 1) holds the text in box 8.
    const auto goodsTable = [](int n, int big = 0, const QString &text = QString()) {
        // The first row carries the captions, so goods row r stands at index r. With big left at 0
        // no row matches and each one holds "Чай".
        QList<QStringList> rows{{"6", "7", "8", "9", "10", "11"}};
        for (int r = 1; r <= n; ++r)
            rows.append({QString::number(r), "", r == big ? text : QStringLiteral("Чай"), "П", "", ""});
        return rows;
    };
    // A goods table of n rows, box 8 of each holding the text.
    const auto fullTable = [](int n, const QString &text) {
        QList<QStringList> rows{{"6", "7", "8", "9", "10", "11"}};
        for (int r = 1; r <= n; ++r)
            rows.append({QString::number(r), "", text, "П", "", ""});
        return rows;
    };
    // Shorter than the 10560 of box 8, so nothing is cut and only the sum over the table counts.
    // 55 rows make 495000 letters, and their numbers and box 9 add under 200: within 500000. 56
    // rows make 504000 and are beyond it.
    const QString full = huge.left(9000);
    QList<QStringList> wideRow = goodsTable(2);
    // Index 1 is the first goods row, after the captions. The ten thousand cells behind its six
    // are ignored without a word to the clerk, as no box would hold them.
    for (int c = 0; c < 10000; ++c)
        wideRow[1].append(QStringLiteral("лишняя"));
    QString lines;
    // Each line is "ab" and a break, counted as four characters because the store keeps CR LF.
    // 2639 such lines and a last "ab" make 10558; another line would pass 10560. In the goods
    // table the break is one character, hence the expected 2639 * 3 + 2 = 7919.
    for (int i = 0; i < 4000; ++i)
        lines += QStringLiteral("ab\n");
    const struct
    {
        const char *label;
        QList<QList<QStringList>> tables;
        int goodsRows;        // the rows the editor holds afterwards (-1: refused)
        QString told;         // what the clerk is told besides (empty: nothing)
        // Lengths of the texts found in the form: 9 for "Экспортёр", 3 for "Чай", else the limit
        // of the box that was cut.
        int exporterSize;
        int firstD8Size, lastD8Size;
    } cases[] = {
        {"5 MiB in box 8 of the first row", {header("Экспортёр"), goodsTable(3, 1, huge), box13}, 3,
         "Графа 8, строка 1: до 10560 знаков", 9, 10560, 3},
        {"5 MiB in box 8 of the last row", {header("Экспортёр"), goodsTable(3, 3, huge), box13}, 3,
         "Графа 8, строка 3: до 10560 знаков", 9, 3, 10560},
        {"box 8 exactly full", {header("Экспортёр"), goodsTable(1, 1, huge.left(10560)), box13}, 1, "", 9, 10560, 10560},
        {"line breaks counted as the store keeps them", {header("Экспортёр"), goodsTable(1, 1, lines), box13}, 1,
         "Графа 8, строка 1: до 10560 знаков", 9, 2639 * 3 + 2, 2639 * 3 + 2},
        {"5 MiB in box 1", {header(huge), goodsTable(1), box13}, 1, "Графа 1 (экспортёр): до 720 знаков", 720, 3, 3},
        {"a goods row ten thousand cells wide", {header("Экспортёр"), wideRow, box13}, 2, "", 9, 3, 3},
        {"as many goods rows as box 6 numbers", {header("Экспортёр"), goodsTable(9999), box13}, 9999, "", 9, 3, 3},
        {"one goods row more", {header("Экспортёр"), goodsTable(10000), box13}, -1,
         "В проекте больше 9999 строк товаров", 0, 0, 0},
        {"twenty thousand goods rows", {header("Экспортёр"), goodsTable(20000), box13}, -1,
         "В проекте больше 9999 строк товаров", 0, 0, 0},
        {"goods text just within what the sheets take", {header("Экспортёр"), fullTable(55, full), box13}, 55, "", 9,
         9000, 9000},
        {"goods text just beyond it", {header("Экспортёр"), fullTable(56, full), box13}, -1,
         "В графах 6-11 проекта больше 500000 знаков", 0, 0, 0},
    };
    QTemporaryDir dir;
    int blank = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(QStringLiteral("project.docx"));
        TestSupport::WriteWordTables(file, c.tables, dir.filePath(QStringLiteral("t")));
        open(emNew, std::nullopt);
        // An old goods row for each case: a refused project must leave it, an accepted one must
        // replace it.
        addGoods(QStringLiteral("a"), QStringLiteral("старый"));
        const qsizetype said = dialogs.messages().size();
        QStringList status;
        importWord(file, [&status](const QString &t) { status << t; });
        // Only the messages of this import; the script still holds those of the earlier cases.
        const QList<Platform::MessageRequest> told = dialogs.messages().mid(said);
        if (c.goodsRows < 0) {
            // One message alone: a refused project is reported as an error and no list of cut
            // texts follows it.
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0].icon, Platform::MsgIcon::Error);
            EXPECT_TRUE(told[0].text.contains(c.told)) << told[0].text.toStdString();
            EXPECT_EQ(status.last(), GetCaption(msgActionEndedWithError));
            EXPECT_EQ(GoodsColumn(ed->cdsD(), "d8"), QStringList{QStringLiteral("старый")});
            EXPECT_TRUE(MemoText(ed->dbeExporter).isEmpty());
            // Nothing was taken, so there is no certificate to save in this case.
            continue;
        }
        if (c.told.isEmpty()) {
            EXPECT_TRUE(told.isEmpty()) << told.value(0).text.toStdString();
        } else {
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0].icon, Platform::MsgIcon::Warning);
            EXPECT_TRUE(told[0].text.contains(c.told)) << told[0].text.toStdString();
        }
        const QStringList d8 = GoodsColumn(ed->cdsD(), "d8");
        ASSERT_EQ(d8.size(), c.goodsRows);
        EXPECT_EQ(d8.first().size(), c.firstD8Size);
        EXPECT_EQ(d8.last().size(), c.lastD8Size);
        EXPECT_EQ(MemoText(ed->dbeExporter).size(), c.exporterSize);
        // What was taken is what the certificate holds: it saves.
        ed->SetDestination(QStringLiteral("Беларусь"), QStringLiteral("BY"));
        ed->dbeSender->setPlainText(QStringLiteral("ООО"));
        ed->dbeRecipient->setPlainText(QStringLiteral("ОАО"));
        // Gives each saved certificate a blank number of its own, filled up with zeros to seven
        // digits: 0000101, 0000102 and so on.
        ed->dbe01->setText(QStringLiteral("%1").arg(++blank, 7, 10, QLatin1Char('0')));
        ed->CheckBox_actPresent->setChecked(true);
        ed->aOKExecute();
        ASSERT_FALSE(ed->Modified) << dialogs.messages().last().text.toStdString();
        EXPECT_EQ(goods(run.EditId, "d8").size(), c.goodsRows);
    }
}

namespace {

// True while the process runs (a process killed but not yet reaped has ended).
bool Running(qint64 pid)
{
    // The file disappears with the process, so failing to open it means that it has ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line reads "pid (name) state …", and the name may itself hold blanks and brackets; so
    // the last bracket is looked for. Two characters further on stands the state, where Z marks a
    // process that has ended but was not yet collected by its parent.
    const qsizetype after = line.lastIndexOf(')');
    return after > 0 && line.mid(after + 2, 1) != "Z";
}

} // namespace

// The program's end asks a Word import still reading to give up and does not wait for it: a
// conversion of an old Word file that would take long is stopped, and nothing is applied. The
// converter's launcher hands the work to a child, as an office suite's does: the child is
// stopped too, and the temporary files it made are gone with it.
TEST_F(EditorTest, TheProgramsEndDoesNotWaitForAWordImportStillReading)
{
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("conversion-started"));
    const QString done = dir.filePath(QStringLiteral("converted-to-the-end"));
    const QString childPid = dir.filePath(QStringLiteral("child-pid"));
    const QString childTemporary = dir.filePath(QStringLiteral("child-temporary"));
    // Stands in for the office suite's converter under the name the reader calls, so the test
    // decides how long a conversion takes.
    QFile converter(dir.filePath(QStringLiteral("soffice")));
    ASSERT_TRUE(converter.open(QIODevice::WriteOnly));
    // The child notes its process id, then makes a temporary file and writes its name to a ".part"
    // file that is renamed, so the name is never read half-written. exec keeps the noted id for
    // the sleep. The launcher makes the "done" file only after its full 20 seconds. The tools have
    // absolute paths because PATH will hold just the test's directory.
    converter.write("#!/bin/sh\n: > '" + QFile::encodeName(started) + "'\n"
                    "/bin/sh -c 'echo $$ > \"" + QFile::encodeName(childPid) + "\"; "
                    "/usr/bin/mktemp \"${TMPDIR:-/tmp}/qz7-converter.XXXXXX\" > \"" + QFile::encodeName(childTemporary) + ".part\"; "
                    "/bin/mv \"" + QFile::encodeName(childTemporary) + ".part\" \"" + QFile::encodeName(childTemporary) + "\"; "
                    "exec /usr/bin/sleep 20' &\n"
                    "/usr/bin/sleep 20 && : > '" + QFile::encodeName(done) + "'\n");
    converter.close();
    ASSERT_TRUE(converter.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString old = dir.filePath(QStringLiteral("old.doc"));
    QFile doc(old);
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("an old Word file");
    doc.close();

    // The environment belongs to the whole process, so the old value is kept and put back as soon
    // as the reading has been stopped.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()));
    open(emNew, std::nullopt);
    QStringList status;
    chooseFile(old);
    ASSERT_TRUE(ProjectFill::ImportWord(*ed, [&status](const QString &t) { status << t; }));
    ASSERT_EQ(Platform::WorkAside(), 1);
    // The name of the temporary file is written after the process id, so once it is there the id
    // can be read too.
    ASSERT_TRUE(TestSupport::ServeUntil([&] { return QFile::exists(started) && QFile::exists(childTemporary); }));
    QFile told(childTemporary);
    ASSERT_TRUE(told.open(QIODevice::ReadOnly));
    const QString temporary = QString::fromLocal8Bit(told.readAll().trimmed());
    QFile pidFile(childPid);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 child = pidFile.readAll().trimmed().toLongLong();
    // Shows that child and file are really there. Without this, their absence at the end would
    // prove nothing.
    ASSERT_TRUE(QFile::exists(temporary));
    ASSERT_TRUE(Running(child));
    // As the application's end takes down the works aside.
    delete QCoreApplication::instance()->findChild<QObject *>(QStringLiteral("Platform.AsideThreads"),
                                                              Qt::FindDirectChildrenOnly);
    qputenv("PATH", savedPath);
    // The delete above returned with no work left over, and the missing "done" file shows that it
    // did so before the conversion's 20 seconds were up.
    EXPECT_EQ(Platform::WorkAside(), 0);
    EXPECT_FALSE(QFile::exists(done)) << "the end waited for the conversion to run its course";
    // The child may take a moment to go after its signal, so it is waited for a while and not
    // looked at just once.
    EXPECT_TRUE(TestSupport::ServeUntil([child] { return !Running(child); }, 2000)) << "the converter's child runs on";
    EXPECT_FALSE(QFile::exists(temporary)) << temporary.toStdString();
    // Clears up after a failed check, so that the test leaves nothing in the temporary directory.
    QFile::remove(temporary);
    // Gives a result that was queued all the same the chance to arrive, so that the checks below
    // would see it.
    QCoreApplication::processEvents();
    EXPECT_EQ(status, (QStringList{QString(), GetCaption(msgLoadingWordDocument)})) << "nothing follows the start";
    EXPECT_TRUE(MemoText(ed->dbeExporter).isEmpty());
}

// Each goods action leaves the panels showing the goods table as it is, the boxes in the current
// row's panel, every panel at the height its boxes need, and the current row scrolled into view.
TEST_F(EditorTest, GoodsPanelsFollowEveryActionAndKeepTheCurrentRowInView)
{
    open(emNew, std::nullopt);
    ed->resize(1000, 800);
    ed->show();
    TGoodsPanels &panels = *ed->dbcgData;
    DataSet &rows = ed->cdsD();
    // Twenty-five rows are more than the form shows at this size, so keeping the current one in
    // view takes scrolling.
    for (int i = 1; i <= 25; ++i) {
        ed->pAdd->click();
        ed->dbe6->setPlainText(QString::number(i));
        ed->dbm8->setPlainText(QStringLiteral("Товар %1").arg(i));
    }
    const auto agree = [&](const char *action) {
        SCOPED_TRACE(action);
        // Closes the edit of the current row first, so that the table read below holds what was
        // typed into the boxes. Then old panels are deleted and the layout is brought up to date,
        // in this order, before anything is measured.
        rows.CheckBrowseMode();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_EQ(panels.PanelCount(), rows.RecordCount());
        const int current = panels.CurrentPanel();
        ASSERT_GE(current, 0);
        EXPECT_TRUE(panels.Panel(current)->isAncestorOf(ed->dbm8));
        const QStringList d6 = GoodsColumn(rows, "d6");
        const QStringList d8 = GoodsColumn(rows, "d8");
        for (int row = 0; row < panels.PanelCount(); ++row) {
            QWidget *panel = panels.Panel(row);
            EXPECT_EQ(panel->accessibleName(), QStringLiteral("Товарная позиция %1").arg(row + 1));
            // One pixel of rounding is allowed; a panel lower than that has been squeezed and
            // would cut its boxes off.
            EXPECT_GE(panel->height(), panel->sizeHint().height() - 1) << "row " << row << " squeezed";
            // The current panel holds the boxes instead of labels, so there are no texts to
            // compare.
            if (row == current)
                continue;
            const QStringList texts = panelLabels(panels, row, QStringLiteral("text"));
            ASSERT_EQ(texts.size(), 8);
            EXPECT_EQ(texts.at(0), d6.at(row));
            EXPECT_EQ(texts.at(3), d8.at(row));
        }
        // Only the top left corner of the panel is looked at, as a panel may be higher than the
        // room that is left.
        const QRect shown(panels.Panel(current)->mapTo(panels.viewport(), QPoint(0, 0)), QSize(1, 1));
        EXPECT_TRUE(panels.viewport()->rect().contains(shown.topLeft())) << "current row " << current << " out of view at " << panels.Panel(current)->y() << ", scrolled to " << panels.verticalScrollBar()->value();
    };
    agree("filled");
    panels.ActivatePanel(0);
    agree("first row clicked");
    // Rows 1 and 2 change places here. The check of d6 at the very end still finds "2" on top,
    // after all the later actions.
    ed->pDown->click();
    agree("down");
    ed->pAdd->click();
    ed->dbm8->setPlainText(QStringLiteral("Новый"));
    agree("add");
    EXPECT_EQ(GoodsColumn(rows, "d8").last(), QStringLiteral("Новый"));
    // The row at index 3 moves up to index 2, and the insert then puts an empty row in front of
    // it, at index 2. The delete that follows takes this empty row away again.
    panels.ActivatePanel(3);
    ed->pUp->click();
    agree("up");
    ed->pInsert->click();
    agree("insert");
    EXPECT_EQ(GoodsColumn(rows, "d8").at(2), QString());
    ed->pDel->click();
    agree("delete");
    panels.ActivatePanel(20);
    ed->pDel->click();
    agree("delete further down");
    ed->dbm8->setPlainText(QStringLiteral("Всем"));
    // Copying to all rows overwrites them and so asks first; the answer has to be in the script
    // before the click.
    dialogs.answerNext(MsgButton::Yes);
    ed->pCopy8->click();
    agree("copy to all");
    EXPECT_EQ(GoodsColumn(rows, "d8"), QStringList(rows.RecordCount(), QStringLiteral("Всем")));
    EXPECT_EQ(GoodsColumn(rows, "d6").first(), QStringLiteral("2")) << "rows 1 and 2 swapped by the first move";
}

// A thousand goods rows make only the panels the screen shows, whatever the action or the
// scrolling; every panel shown stands for its own row and shows that row's texts, and no row the
// view reaches is left without its panel.
TEST_F(EditorTest, AThousandGoodsRowsMakeOnlyThePanelsOnTheScreen)
{
    open(emNew, std::nullopt);
    ed->resize(1000, 800);
    ed->show();
    TGoodsPanels &panels = *ed->dbcgData;
    DataSet &rows = ed->cdsD();
    // Keeps the panels from following each of the thousand appends; they are built once, when the
    // controls are enabled again.
    rows.DisableControls();
    for (int i = 1; i <= 1000; ++i) {
        // d6 holds the row's number and the other columns their own name with it, such as "d8500"
        // in row 500, so that a text shown in the wrong place can be recognised.
        QVariantList values;
        for (const QString &column : StoreSchema::goodsColumnNames())
            values << Platform::wideToBlob(column == QLatin1String("d6") ? QString::number(i) : column + QString::number(i));
        rows.AppendRecord(values);
    }
    rows.EnableControls();
    rows.SetRecNo(500);
    QWidget *content = panels.widget();
    const auto check = [&](const char *action) {
        SCOPED_TRACE(action);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const QStringList d6 = GoodsColumn(rows, "d6");
        const QRect view = panels.viewport()->rect();
        const int current = panels.CurrentPanel();
        ASSERT_GE(current, 0);
        // The panels are the frames directly under the scrolled widget. Frames deeper down belong
        // to the boxes and would spoil the count.
        const QList<QFrame *> made = content->findChildren<QFrame *>(Qt::FindDirectChildrenOnly);
        EXPECT_LE(made.size(), 24) << "panels made";
        QList<int> shown;
        for (QFrame *panel : made) {
            // The panel's rectangle in the coordinates of the viewport; a panel that is made but
            // lies outside the view is left out of the checks below.
            const QRect at(panel->mapTo(panels.viewport(), QPoint(0, 0)), panel->size());
            if (!panel->isVisible() || !view.intersects(at))
                continue;
            bool ok = false;
            // The name ends in the row's number counted from 1, so "Товарная позиция 500" stands
            // for row 499. The toInt flag catches a name with no number at its end.
            const int row = panel->accessibleName().section(QLatin1Char(' '), -1).toInt(&ok) - 1;
            ASSERT_TRUE(ok) << panel->accessibleName().toStdString();
            shown << row;
            if (row == current) {
                EXPECT_TRUE(panel->isAncestorOf(ed->dbm8));
                EXPECT_TRUE(view.contains(at.topLeft())) << "the current row's top in view";
                continue;
            }
            const QLabel *number = panel->findChild<QLabel *>(QStringLiteral("text_d6"));
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(number->text(), d6.at(row)) << "panel of row " << row;
        }
        std::sort(shown.begin(), shown.end());
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.contains(current));
        // Checks for an unbroken run: rows 498 to 502 span 5 and must be 5 panels. A missing panel
        // makes the span larger than the count, a double one makes it smaller.
        EXPECT_EQ(shown.last() - shown.first() + 1, shown.size()) << "a row in view without its panel, or two panels for one";
        EXPECT_LE(shown.size(), view.height() / 110 + 2);
    };
    check("loaded");
    ed->pAdd->click();
    check("add");
    ed->pDel->click();
    check("delete");
    // Row 700 is far from row 500, so its panel does not exist yet when it is made current.
    panels.ActivatePanel(700);
    check("row 700 clicked");
    ed->pUp->click();
    check("up");
    ed->pDown->click();
    check("down");
    panels.verticalScrollBar()->setValue(panels.verticalScrollBar()->maximum() / 3);
    QCoreApplication::processEvents();
    // Picks a row near the top that is sure not to be the current one, so that the call really
    // changes the row and has to bring the view back.
    panels.ActivatePanel(panels.CurrentPanel() > 0 ? 0 : 1);
    check("scrolled away and back to the top");
    // The view is at the very end while the current row is near the top. The insert happens there,
    // and the view has to follow it.
    panels.verticalScrollBar()->setValue(panels.verticalScrollBar()->maximum());
    ed->pInsert->click();
    check("insert far above the view");
    // 1000 loaded, one added and deleted again, one inserted.
    EXPECT_EQ(rows.RecordCount(), 1001);
}

// A double click on the hint panel's picture makes the hint twice as high, the next one as before.
TEST_F(EditorTest, ADoubleClickOnTheHintPictureTogglesItsHeight)
{
    open(emNew, std::nullopt);
    QLabel *picture = ed->findChild<QLabel *>(QStringLiteral("iInfo"));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->accessibleName().isEmpty());
    // The event is sent to the label directly, without the press and release around it, as only
    // the double click matters here.
    const auto doubleClick = [picture] {
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), picture->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &click);
    };
    EXPECT_EQ(ed->mInfo->height(), 50);
    // Three turns from the height of 50: up, back and up again, so the second one proves that it
    // toggles and does not go on growing.
    for (int expected : {100, 50, 100}) {
        doubleClick();
        EXPECT_EQ(ed->mInfo->height(), expected);
    }
}

// The wheel scrolls the form 60 pixels a notch wherever the mouse is, over the goods stack too;
// while a long memo has the focus it is left to that memo.
TEST_F(EditorTest, TheWheelScrollsTheFormUnlessALongMemoHasTheFocus)
{
    open(emNew, std::nullopt);
    ed->resize(900, 500);
    ed->show();
    for (int i = 0; i < 10; ++i)
        ed->pAdd->click();
    QCoreApplication::processEvents();
    QScrollBar *form = ed->sbEdit->verticalScrollBar();
    QScrollBar *goods = ed->dbcgData->verticalScrollBar();
    // Room for more than one step of 60 pixels; with less, a correct step would be stopped at the
    // end of the bar.
    ASSERT_GT(form->maximum(), 120);
    // An angle of -120 is one notch towards the user in Qt, which scrolls down. It is sent to the
    // widget under the mouse, so the test also covers how the event reaches the form from there.
    const auto wheel = [](QWidget *over) {
        QWheelEvent e(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(over, &e);
    };
    // The event is sent by hand, so the editor takes note of the focus even when the window is not
    // active.
    const auto focusIn = [](QWidget *w) {
        QFocusEvent e(QEvent::FocusIn);
        QCoreApplication::sendEvent(w, &e);
    };
    struct Case
    {
        const char *name;
        QWidget *focused;
        QWidget *over;
        int formMoves;
    };
    // The mouse is over a viewport each time, since that is the part of a scrolling widget which
    // receives the wheel. The last case returns the focus to a single-line box, to show that the
    // wheel goes back to the form after a memo had it.
    const Case cases[] = {
        {"over the goods stack", ed->dbe6, ed->dbcgData->viewport(), 60},
        {"over a memo of box 1", ed->dbe01, ed->dbeSender->viewport(), 60},
        {"box 8 focused", ed->dbm8, ed->dbcgData->viewport(), 0},
        {"box 1 focused, over itself", ed->dbeSender, ed->dbeSender->viewport(), 0},
        {"a single-line box focused again", ed->dbe01, ed->dbcgData->viewport(), 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        focusIn(c.focused);
        // Each case starts from the top, so the value read afterwards is the distance moved.
        form->setValue(0);
        const int goodsBefore = goods->value();
        wheel(c.over);
        EXPECT_EQ(form->value(), c.formMoves);
        // The goods stack must stand still only where the form has moved; otherwise the wheel is
        // left to the memo, and nothing is claimed about the stack.
        if (c.formMoves) {
            EXPECT_EQ(goods->value(), goodsBefore) << "the goods stack moved with the form";
        }
    }
}
