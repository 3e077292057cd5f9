// Tests of the certificate operations on a real store: numbering and blank proposals, the
// edit-buffer fills (edit, new, template, duplicate, replacement), the check before a status
// change, every status change allowed and refused, and the store left whole by a failure.
#include "register/CertificateDialogs.h"
#include "register/FormDlgPaper.h"
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/CertNumbering.h"
#include "store/Certificates.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "store/ParamQuery.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/HlDialogs.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/SqlValues.h"
#include "tests/support/KillPoints.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"
#include "Platform/messages/StatusMessages.h"

using namespace Platform::Sql;
using Platform::MsgButton;

// GoogleTest finds a PrintTo by argument-dependent lookup, so both printers must sit in the
// namespace of QString and QVariant. The Qt macros open that namespace when Qt was built with one
// and expand to nothing otherwise. With the printers elsewhere, a failed comparison would not show
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
// The type name goes first because two variants can have the same text and still differ: an int 7
// and a string 7 would otherwise print alike in a failed comparison.
inline void PrintTo(const QVariant &v, std::ostream *os)
{
    *os << v.typeName() << ':' << v.toString().toStdString();
}
QT_END_NAMESPACE

namespace {

// The marker of the run under test. Register writes it to the store as the option NetGuid and
// gives it to the operations as SessionGuid. While the two agree the store may be changed; cases
// that overwrite the option play another run that has taken the database over.
const QString kGuid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
// The current user of each Register. It is also the expected x2 and AuthorBad, and the owner under
// which the personal option DlgPaper is saved, so these uses must stay in step.
const QString kUser = QStringLiteral("Иванов");
// Many expectations are counted from this day: the digit in the registration numbers, the
// two-month limit of the box 12 date (2 January passes, 1 January does not) and the first days of
// the empty register. Moving it means reworking those cases.
const QDate kToday(2024, 3, 2);   // year digit 4

// A certificate row as the register holds it; the defaults make an issuable project.
struct Row
{
    // Tests that keep the default id refer to this certificate by the literal 1, and
    // certificateWithGoods attaches its goods row to 1 as well.
    qint64 id = 1;
    int status = csDraft;
    // insert() cuts the stored parts out of this text by position: characters 2-3 are the
    // destination code (BY), character 4 is the year digit (4), and the six characters from 8 are
    // the sequence number (000001, stored as 1). The code has to match the country in d122, or the
    // check before a status change reports a blocking finding.
    QString number = QStringLiteral("RUBY4001000001");
    // Kept as a variant so that a row can also have no blank number at all. The value 100 comes
    // back in the check cases, where a second certificate with blank 100 causes a finding, and in
    // the log text that ends in A100.
    QVariant d01 = 100;
    // Stored as the text given here. Rows may hold day.month.year or year-month-day, and the
    // operations are expected to read both.
    QVariant x1 = QStringLiteral("01.03.2024");
    QString x2 = QStringLiteral("Сидоров");
    int x3 = 7;
    int numLocale = 3;
    QVariant d112 = QStringLiteral("01.03.2024");
    QVariant d123 = QStringLiteral("01.03.2024");
    QVariant DateBad;
    // Has to equal a name in the countries dictionary that Register fills, letter for letter; a
    // name outside it is a finding for box 13.
    QString d121 = QStringLiteral("Российской Федерации");
    QString d122 = QStringLiteral("Беларусь");
    QString sender = QStringLiteral("ООО «Ромашка»");
    QString recipient = QStringLiteral("ОАО «Минск»");
    QString d111 = QStringLiteral("Тверская ТПП");
    QString d4 = QStringLiteral("Отметки");
    // This and textBad stay NULL when unset. A given text is stored as a wide-text blob, which is
    // why the tests read it back with wide() and not with column().
    QVariant comment;
    QVariant textBad;
    QVariant people13 = QStringLiteral("Петров");
    // One value for twelve of the thirteen box sizes; box 5 is bound separately so that a case can
    // spoil just that one.
    int fSize = 10;
    QVariant fSize5;   // overrides fSize for box 5 when set
    // With 1 here the act number and date may stay empty. The check asks for both once
    // actPresent14 is false, so the default row passes without naming an act.
    QVariant actPresent = 1;
    QVariant actNumber;
    QVariant actDate;
    // Each link holds the registration number of a related certificate. In these tests goTrue on a
    // duplicate names its original and goDuplicate on the original names the duplicate; goCancel
    // on a replacement names the annulled certificate and goInstead on the annulled one names its
    // replacement.
    QVariant goDuplicate, goInstead, goCancel, goTrue;
    QVariant refNumG, refNumNum;   // override the parts taken from the number
    qint64 lastDate = 45352;
};

// A store in a private program folder, the countries dictionary, scripted dialogs and the
// operations under test. One per case: every case starts from an empty register.
struct Register
{
    // Members are built in this order and destroyed in reverse, and the tests rely on it: the
    // folder has to exist before the store opens its file there, and the operations go away before
    // the store, the dictionary and the run they were given. Keep a new member behind everything
    // it uses.
    TestSupport::TempProgramFolder folder;
    TestSupport::EventLogCapture log;
    LocalStore store{folder.data() + QStringLiteral("/QZ7.sqb")};
    DataSet countries{CountryFields()};
    // Takes the place of real windows: answers are queued before an operation, and what was shown
    // is read from messages() afterwards. A test that expects a question has to queue its answer
    // first.
    Platform::ScriptedDialogs dialogs;
    RunContext run;
    // A pointer because the operations are created only at the end of the constructor, once the
    // store is connected and the dictionary is filled.
    std::unique_ptr<TCertificates> certs;
    // The register's questions, with the blank-paper confirmation answered by paperAnswer.
    TStatusQuestions ask = StatusQuestions(run);
    // Read by the Today function on each call, so a test can move the clock after construction;
    // the first-of-January case does this.
    QDate today = kToday;
    // Compared with mrYes in blankReady. The default has to be that value, or the issues that ask
    // about the paper would be refused; cases use 7 for a refusal.
    int paperAnswer = 6;
    // The questions asked about the blank paper, in order. They bypass the scripted dialogs, so
    // they do not appear in messages().
    QStringList paperShown;

    // The order matters: the database is created, connected and given its first rows before an
    // option can be saved, and the operations come last, when all they work with is ready. The
    // tests then change run, the options and the rows directly.
    Register()
    {
        run.CurrentUserName = kUser;
        run.TppNumber = 1;
        run.WorkstationNumber = 2;
        // The default range of sequence numbers, 1 to 999 with both ends included. Tests narrow it
        // after construction and expect the next operation to use the new limits.
        run.ReferMinValue = 1;
        run.ReferMaxValue = 999;
        run.AddressTPP = QStringLiteral("Тверская торгово-промышленная палата");

        store.createDatabase(QStringLiteral("key"));
        store.connect();
        // The user and the day given here differ on purpose from kUser and kToday. A value that
        // came from these defaults and not from the current run then shows up as a mismatch.
        InsertDefaults defaults;
        defaults.currentUserName = QStringLiteral("старый пользователь");
        defaults.today = QDate(2001, 1, 1);
        store.SupportInsert(defaults);
        // Without this the marker in the store would not agree with SessionGuid, and the status
        // changes and deletes would be refused as if another run had taken the database over.
        store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), kGuid);

        // RU and BY serve the default row; KZ gives a known country that does not match the code
        // BY, and UZ the country that the check refuses outright. The names must be spelled as the
        // rows spell them, since both box 13 and box 4 are matched against them.
        countries.CreateDataSet();
        countries.AppendRecord({QStringLiteral("RU"), QStringLiteral("Российской Федерации"), QVariant(), QVariant()});
        countries.AppendRecord({QStringLiteral("BY"), QStringLiteral("Беларусь"), QVariant(), QVariant()});
        countries.AppendRecord({QStringLiteral("KZ"), QStringLiteral("Казахстан"), QVariant(), QVariant()});
        countries.AppendRecord({QStringLiteral("UZ"), QStringLiteral("Узбекистан"), QVariant(), QVariant()});

        certs = std::make_unique<TCertificates>(store, countries, run);
        certs->SessionGuid = kGuid;
        certs->Today = [this] { return today; };
        // Only the blank-paper question is replaced, which keeps TFormDlgPaper out of the tests.
        // The other questions stay those of the register and reach the scripted dialogs.
        ask.blankReady = [this](const QString &text) {
            paperShown.append(text);
            return paperAnswer == TFormDlgPaper::mrYes;
        };
    }

    // SetMaxIdToTag as a window calls it: its message shown.
    void setMaxIdToTag()
    {
        // SetMaxIdToTag returns its message and does not show it. Passing it on here puts it among
        // the scripted dialogs' messages, where the numbering test looks for it. No value means a
        // free number was found.
        if (const std::optional<StoreMessage> message = certs->SetMaxIdToTag())
            Platform::showNotice(*message);
    }

    // Asks the store each time, so the helpers go on working after a case has disconnected and
    // connected the store again.
    Connection &db() { return store.db(); }

    void insert(const Row &r)
    {
        // Writes the row straight into the table, past the operations. That lets a test set up
        // states which the operations themselves would refuse, such as two certificates under one
        // number or number parts that disagree with the text.
        Statement q(db(), QStringLiteral(
            "INSERT INTO mcod (id, comment, STATUS, d01, RefereceNo, d03, x1, x2, x3, NumLocale, Sender, Recipient, d4, d111, "
            "d112, d121, d122, d123, DateBad, TextBad, People, RefNumCC, RefNumG, RefNumNum, sel, People13, goDuplicate, "
            "goInstead, goCancel, goTrue, LastDate, fSize1, fSize2, fSize3, fSize4, fSize5, fSize6, fSize7, fSize8, fSize9, "
            "fSize10, fSize11, fSize12, fSize13, actNumber14, actDate14, actPresent14) VALUES (:id, :comment, :status, :d01, "
            ":no, 'Российской Федерации', :x1, :x2, :x3, :nl, :sender, :recipient, :d4, :d111, :d112, :d121, :d122, :d123, "
            ":DateBad, :TextBad, 'Эксперт', :cc, :g, :n, 'TRUE', :p13, :gd, :gi, :gc, :gt, :ld, :f, :f, :f, :f, :f5, :f, :f, "
            ":f, :f, :f, :f, :f, :f, :an, :ad, :ap)"));
        // Unset variants are bound as NULL. The comment, the spoiling text and the act number are
        // turned into wide-text blobs by hand, because the plain wide binding takes a string and
        // could not express NULL here. The name :f is bound once and fills every place where it
        // stands in the statement.
        q.bindInt64(QStringLiteral("id"), r.id)
            .bindValue(QStringLiteral("comment"), r.comment.isNull() ? QVariant() : QVariant(Platform::wideToBlob(r.comment.toString())))
            .bindInt64(QStringLiteral("status"), r.status)
            .bindValue(QStringLiteral("d01"), r.d01)
            .bindText(QStringLiteral("no"), r.number)
            .bindValue(QStringLiteral("x1"), r.x1)
            .bindText(QStringLiteral("x2"), r.x2)
            .bindInt64(QStringLiteral("x3"), r.x3)
            .bindInt64(QStringLiteral("nl"), r.numLocale)
            .bindWide(QStringLiteral("sender"), r.sender)
            .bindWide(QStringLiteral("recipient"), r.recipient)
            .bindWide(QStringLiteral("d4"), r.d4)
            .bindWide(QStringLiteral("d111"), r.d111)
            .bindValue(QStringLiteral("d112"), r.d112)
            .bindText(QStringLiteral("d121"), r.d121)
            .bindText(QStringLiteral("d122"), r.d122)
            .bindValue(QStringLiteral("d123"), r.d123)
            .bindValue(QStringLiteral("DateBad"), r.DateBad)
            .bindValue(QStringLiteral("TextBad"), r.textBad.isNull() ? QVariant() : QVariant(Platform::wideToBlob(r.textBad.toString())))
            .bindText(QStringLiteral("cc"), r.number.mid(2, 2))
            .bindValue(QStringLiteral("g"), r.refNumG.isValid() ? r.refNumG : QVariant(r.number.mid(4, 1).toInt()))
            .bindValue(QStringLiteral("n"), r.refNumNum.isValid() ? r.refNumNum : QVariant(r.number.mid(8, 6).toInt()))
            .bindValue(QStringLiteral("p13"), r.people13)
            .bindValue(QStringLiteral("gd"), r.goDuplicate)
            .bindValue(QStringLiteral("gi"), r.goInstead)
            .bindValue(QStringLiteral("gc"), r.goCancel)
            .bindValue(QStringLiteral("gt"), r.goTrue)
            .bindInt64(QStringLiteral("ld"), r.lastDate)
            .bindInt64(QStringLiteral("f"), r.fSize)
            .bindValue(QStringLiteral("f5"), r.fSize5.isValid() ? r.fSize5 : QVariant(r.fSize))
            .bindValue(QStringLiteral("an"), r.actNumber.isNull() ? QVariant() : QVariant(Platform::wideToBlob(r.actNumber.toString())))
            .bindValue(QStringLiteral("ad"), r.actDate)
            .bindValue(QStringLiteral("ap"), r.actPresent);
        q.exec();
    }

    void goods(qint64 idM, const QString &d9)
    {
        // The numbered places count from 0 here. d9 is the origin criterion: an issue is refused
        // when a certificate's only goods row has nothing but white space in it, so tests that
        // issue a certificate pass a real letter.
        Statement q(db(), QStringLiteral("INSERT INTO dcod (idM, d8, d9) VALUES (?, ?, ?)"));
        q.bindInt64(0, idM).bindWide(1, QStringLiteral("Товар")).bindWide(2, d9).exec();
    }

    // Certificate 1 as `change` leaves the default row, with one goods row that has an origin criterion.
    void certificateWithGoods(const std::function<void(Row &)> &change)
    {
        // The change is applied before the row is written and may be an empty function. It must
        // leave the id at 1, because the goods row is tied to that id.
        Row r;
        if (change)
            change(r);
        insert(r);
        goods(1, QStringLiteral("П"));
    }

    // A seeded row: status, year digit and sequence number (the registration number follows).
    void numbered(qint64 id, int digit, int sequence, int status = csIssued, QVariant d01 = QVariant())
    {
        // The text is built from the digit and the sequence number, and insert() then cuts the
        // stored parts out of that same text, so they agree. For example digit 4 and sequence 9
        // give RUBY4001000009. Without d01 the row has no blank number and does not disturb the
        // blank-number checks.
        Row r;
        r.id = id;
        r.status = status;
        r.number = BuildRefereceNo(QStringLiteral("RUBY"), digit, 1, sequence);
        r.d01 = d01;
        insert(r);
    }

    QVariant column(qint64 id, const char *name)
    {
        // The column name is pasted into the statement, since SQL cannot bind a name; pass
        // literals only. The id is bound as a value.
        Statement q(db(), QStringLiteral("SELECT %1 FROM mcod WHERE id = ?").arg(QLatin1String(name)));
        q.bindInt64(0, id);
        // A missing row gives this text and not a null value, so a check that a column is NULL
        // fails when the whole row has vanished instead of passing by accident.
        return q.step() ? q.columnValue(0) : QVariant(QStringLiteral("<no row>"));
    }
    QString wide(qint64 id, const char *name)
    {
        // Columns written as wide text come back as byte arrays and are decoded; anything else is
        // taken as text, and NULL becomes an empty string.
        const QVariant v = column(id, name);
        return v.typeId() == QMetaType::QByteArray ? Platform::blobToWide(v.toByteArray()) : v.toString();
    }
    int count(const QString &sql)
    {
        // For statements that yield exactly one row with a number in it, such as SELECT count(*).
        Statement q(db(), sql);
        q.step();
        return q.columnInt(0);
    }
    // Every column of every certificate and goods row, for "nothing changed".
    QStringList snapshot()
    {
        // Both tables are read in a fixed order so that two snapshots can be compared as lists.
        // The star takes in columns added later without a change here. Options are not part of it,
        // so a case may alter the marker and still expect an unchanged register.
        QStringList rows;
        for (const QString &sql : {QStringLiteral("SELECT * FROM mcod ORDER BY id"), QStringLiteral("SELECT * FROM dcod ORDER BY rowid")}) {
            Statement q(db(), sql);
            while (q.step()) {
                QStringList values;
                for (int i = 0; i < q.columnCount(); ++i)
                    values.append(q.columnValue(i).toString());
                rows.append(values.join(QLatin1Char('|')));
            }
        }
        return rows;
    }

    // The edit buffer is the insert statement itself: the fills set its parameters by CertParam
    // index, the check reads them, and execute() writes them as a new row.
    ParamQuery &buffer() { return certs->Buffer(); }
    QVariant param(int i) { return buffer().value(i); }
    // For parameters holding ordinary text. Those kept as wide text (comment, d4, d111, the act
    // number) are read with paramWide.
    QString paramText(int i) { return BufferText(param(i)); }
    QString paramWide(int i) { return BufferWide(param(i)); }

    // The comment dialog of the next status change: text typed and the button pressed.
    void answerComment(const QString &text, bool confirm = true)
    {
        // The handler finds the editor by its object name, so renaming that widget would leave the
        // typed text out. The returned 1 or 0 is the result of the dialog: confirmed or cancelled.
        dialogs.onModal([text, confirm](QDialog &d) {
            if (auto *edit = d.findChild<QPlainTextEdit *>(QStringLiteral("comment")))
                edit->setPlainText(text);
            return confirm ? 1 : 0;
        });
    }
    QStringList messages() const
    {
        // Texts in the order shown, so value(0) is the first message; a delete puts its question
        // there and a failure after it.
        QStringList texts;
        for (const auto &m : dialogs.messages())
            texts.append(m.text);
        return texts;
    }
};

// ---------------------------------------------------------------------------------------------
// Sequence numbers

struct Seeded
{
    // The cases fill these by position: {4, 3, 8} is sequence number 3 of year digit 4 with status
    // 8, a spoiled blank.
    int digit;
    int sequence;
    int status;
};

struct SequenceCase
{
    // The rows are inserted first, then lo and hi become the range of the run, both ends included.
    // The digit searched for comes from today, not from the rows.
    const char *name;
    QList<Seeded> rows;
    int lo, hi;
    QDate today;
    int expectedTag;   // 0: none free (message msgNoFreeSequenceNumber)
};

const QList<SequenceCase> &sequenceCases()
{
    // The rule behind the list: the answer is the lowest number of the range, and at least 1, that
    // no unspoiled row of this year's digit holds. With 1, 2 and 4 used in 1 to 5 it is 3. Where 1
    // is both spoiled and issued and 2 only spoiled, 1 is still taken and the answer is 2. On 1
    // January 2025 the digit becomes 5, so the rows with digit 4 no longer count.
    static const QList<SequenceCase> cases = {
        {"empty register starts at the range", {}, 10, 20, kToday, 10},
        {"the gap is taken", {{4, 1, 7}, {4, 2, 7}, {4, 4, 7}}, 1, 5, kToday, 3},
        {"a full range gives none", {{4, 1, 7}, {4, 2, 6}, {4, 3, 9}, {4, 4, 10}, {4, 5, 11}}, 1, 5, kToday, 0},
        {"the last number of the range", {{4, 1, 7}, {4, 2, 7}, {4, 3, 7}, {4, 4, 7}}, 1, 5, kToday, 5},
        {"a spoiled blank frees its number", {{4, 1, 7}, {4, 2, 7}, {4, 3, 8}, {4, 4, 7}}, 1, 5, kToday, 3},
        {"a number shared by two rows is still taken", {{4, 1, 7}, {4, 1, 7}, {4, 2, 7}}, 1, 5, kToday, 3},
        {"shared and spoiled twins", {{4, 1, 8}, {4, 1, 7}, {4, 2, 8}}, 1, 5, kToday, 2},
        {"numbers below the range do not count", {{4, 1, 7}, {4, 2, 7}}, 3, 5, kToday, 3},
        {"numbers above the range do not fill it", {{4, 6, 7}, {4, 7, 7}}, 1, 5, kToday, 1},
        {"a range starting inside the used numbers", {{4, 9, 7}, {4, 10, 7}, {4, 11, 7}, {4, 12, 7}}, 10, 20, kToday, 13},
        {"last year's numbers do not count", {{3, 1, 7}, {3, 2, 7}}, 1, 5, kToday, 1},
        {"the year ten years back shares the digit", {{4, 1, 7}}, 1, 5, kToday, 2},
        {"on the first of January the range starts again", {{4, 1, 7}, {4, 2, 7}, {4, 3, 7}}, 1, 5, QDate(2025, 1, 1), 1},
        {"sequence number 0 is never handed out", {}, 0, 5, kToday, 1},
        {"an inverted range gives none", {}, 5, 1, kToday, 0},
        {"a range of one free number", {}, 7, 7, kToday, 7},
        {"a range of one taken number", {{4, 7, 6}}, 7, 7, kToday, 0},
    };
    return cases;
}

TEST(CertificateNumbering, LowestFreeSequenceNumberOfTheRange)
{
    for (const SequenceCase &c : sequenceCases()) {
        SCOPED_TRACE(c.name);
        // A new register for each case, so neither rows nor the remembered state of the connection
        // carry over from the one before.
        Register reg;
        reg.today = c.today;
        qint64 id = 1;
        for (const Seeded &s : c.rows)
            reg.numbered(id++, s.digit, s.sequence, s.status);
        reg.run.ReferMinValue = c.lo;
        reg.run.ReferMaxValue = c.hi;
        // A value no case expects, so a call that leaves Tag untouched is noticed. When the range
        // is full Tag has to be set to 0 and not keep its old value.
        reg.certs->Tag = 99;
        reg.setMaxIdToTag();
        EXPECT_EQ(reg.certs->Tag, c.expectedTag);
        if (c.expectedTag == 0) {
            // Stops the test before first() is called on an empty list.
            ASSERT_EQ(reg.dialogs.messages().size(), 1);
            EXPECT_EQ(reg.dialogs.messages().first().text, GetCaption(msgNoFreeSequenceNumber));
            EXPECT_EQ(reg.dialogs.messages().first().icon, Platform::MsgIcon::Error);
        } else {
            EXPECT_TRUE(reg.dialogs.messages().isEmpty());
        }
    }
}

// The connection remembers how far the range is full; every way a number becomes free again
// must bring the next answer back down.
TEST(CertificateNumbering, RememberedRangeFollowsEveryChange)
{
    const struct
    {
        // Each case starts from numbers 1 to 5 in use, where the lowest free number is 6. The
        // expected value is the answer after the change: the freed number, 7 when 6 was taken, or
        // still 6 when nothing was really freed.
        const char *name;
        std::function<void(Register &)> change;
        int expected;
    } cases[] = {
        {"nothing changed", [](Register &) {}, 6},
        {"a new certificate takes the number", [](Register &reg) { reg.numbered(6, 4, 6, csDraft); }, 7},
        {"a deleted project frees its number", [](Register &reg) { reg.db().exec(QStringLiteral("DELETE FROM mcod WHERE id = 3")); }, 3},
        {"a spoiled blank frees its number",
         [](Register &reg) { reg.db().exec(QStringLiteral("UPDATE mcod SET STATUS = 8 WHERE id = 2")); }, 2},
        {"a status cleared frees the number",
         [](Register &reg) { reg.db().exec(QStringLiteral("UPDATE mcod SET STATUS = NULL WHERE id = 4")); }, 4},
        {"a renumbered project frees its old number",
         [](Register &reg) { reg.db().exec(QStringLiteral("UPDATE mcod SET RefNumNum = 9 WHERE id = 4")); }, 4},
        {"a project moved to another year frees its number",
         [](Register &reg) { reg.db().exec(QStringLiteral("UPDATE mcod SET RefNumG = 3 WHERE id = 5")); }, 5},
        {"a delete rolled back frees nothing",
         [](Register &reg) { reg.db().exec(QStringLiteral("BEGIN; DELETE FROM mcod WHERE id = 3; ROLLBACK;")); }, 6},
        {"another connection's delete",
         [](Register &reg) {
             // The write goes through a second connection to the same file, so nothing hooked to
             // the store's own connection sees it happen. The remembered range still has to notice
             // it.
             Connection other(reg.store.path());
             other.exec(QStringLiteral("DELETE FROM mcod WHERE id = 1"));
         },
         1},
        {"a new connection",
         [](Register &reg) {
             // The row is deleted while the store is closed, so a position remembered before the
             // disconnect would be wrong afterwards. The inner block closes the second connection
             // before the store connects again.
             reg.store.disconnect();
             {
                 Connection other(reg.store.path());
                 other.exec(QStringLiteral("DELETE FROM mcod WHERE id = 2"));
             }
             reg.store.connect();
         },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        // Drafts count as users of their numbers just as issued certificates do, so 1 to 5 are
        // taken.
        for (int n = 1; n <= 5; ++n)
            reg.numbered(n, 4, n, csDraft);
        // Asked twice on purpose: the first call has to walk the range, the second can answer from
        // what was remembered. The change then meets a remembered range and not an empty one.
        ASSERT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 10), std::optional<int>(6));
        ASSERT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 10), std::optional<int>(6));
        c.change(reg);
        // The range 1 to 10 must show the freed number. The range 2 to 10 below gives the same
        // answer except when number 1 was freed: that lies outside it, so its lowest free number
        // is still 6.
        EXPECT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 10), std::optional<int>(c.expected));
        // Another range of the same digit is walked on its own.
        EXPECT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 2, 10), std::optional<int>(c.expected == 1 ? 6 : c.expected));
    }
}

TEST(CertificateNumbering, InsideATransactionTheWholeRangeIsWalked)
{
    Register reg;
    for (int n = 1; n <= 5; ++n)
        reg.numbered(n, 4, n, csDraft);
    // Makes the connection remember the range before the transaction starts, so the next answer
    // cannot come from a first walk.
    ASSERT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 10), std::optional<int>(6));
    {
        // Never committed, so the end of the block rolls the delete back. Inside, number 3 is free
        // and has to be found; afterwards 6 must be the answer again, which fails if the result
        // from inside the transaction was remembered.
        Transaction tr(reg.db());
        reg.db().exec(QStringLiteral("DELETE FROM mcod WHERE id = 3"));
        EXPECT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 10), std::optional<int>(3));
    }   // rolled back
    EXPECT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 10), std::optional<int>(6));
    reg.numbered(6, 4, 6);
    reg.numbered(7, 4, 7);
    // Numbers 1 to 7 are now all in use, so the range 1 to 7 has nothing left, while the wider
    // range goes on to 8.
    EXPECT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 7), std::nullopt);
    EXPECT_EQ(CertNumbering::LowestFreeSequence(reg.db(), 4, 1, 10), std::optional<int>(8));
}

TEST(CertificateNumbering, IndexesAreAddedToAnOlderStoreAndUsed)
{
    Register reg;
    // Plays a store created before these indexes existed. Asking for a number has to add them
    // again, and the count below proves that both are back.
    reg.db().exec(QStringLiteral("DROP INDEX IF EXISTS mcodSeqFree; DROP INDEX IF EXISTS mcodBlank;"));
    reg.numbered(1, 4, 1);
    reg.setMaxIdToTag();
    EXPECT_EQ(reg.certs->Tag, 2);
    EXPECT_EQ(reg.count(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('mcodSeqFree', 'mcodBlank')")), 2);

    // The walk answers from the index alone, never from the table.
    Statement plan(reg.db(), QStringLiteral("EXPLAIN QUERY PLAN SELECT a.RefNumNum FROM mcod AS a WHERE a.RefNumG = 4 AND "
                                            "a.RefNumNum >= 1 AND a.RefNumNum < 9 AND a.STATUS <> 8 ORDER BY a.RefNumNum"));
    // The fourth column of SQLite's query plan holds the description of the step. The words
    // COVERING INDEX there mean that the index alone supplies the columns and the table is not
    // read; a change of columns or condition in the query or index can lose that.
    QString detail;
    while (plan.step())
        detail += plan.columnText(3) + QLatin1Char(';');
    EXPECT_TRUE(detail.contains(QLatin1String("COVERING INDEX mcodSeqFree"))) << detail.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Blank numbers

struct BlankRow
{
    // The id decides which certificate counts as the last one added; a d01 without a value is a
    // certificate with no blank number.
    qint64 id;
    QVariant d01;
    int status;
};

struct BlankCase
{
    // The proposal and the number in the buffer are kept apart because AutoCertNumber set to False
    // leaves the proposal as it is (121) but fills a new certificate with 0.
    const char *name;
    QList<BlankRow> rows;
    QString autoCertNumber;   // the option; empty: not set
    int expectedProposal;     // NextBlankNumber after SetMaxIdToTag
    int expectedInBuffer;     // d01 of a new certificate
};

TEST(CertificateNumbering, ProposedBlankNumber)
{
    // The proposal is the blank after that of the highest id, if no certificate has it. With 121,
    // 300 and 120 in this order 121 is taken, so it becomes the highest plus one, 301. A last row
    // without a blank, or with -1, whose successor 0 is no blank number, also leads to the highest
    // plus one. A register without any blank numbers gives 0.
    const BlankCase cases[] = {
        {"empty register", {}, {}, 0, 0},
        {"the blank after the last added", {{1, 300, 7}, {2, 120, 7}}, {}, 121, 121},
        {"next one taken: the highest plus one", {{1, 121, 7}, {2, 300, 7}, {3, 120, 7}}, {}, 301, 301},
        {"a spoiled blank counts as used", {{1, 121, 8}, {2, 120, 7}}, {}, 122, 122},
        {"the last added without a blank", {{1, 50, 7}, {2, QVariant(), 6}}, {}, 51, 51},
        {"no blank numbers at all", {{1, QVariant(), 6}, {2, QVariant(), 6}}, {}, 0, 0},
        {"blank -1: next is 0, so the highest plus one", {{1, 40, 7}, {2, -1, 6}}, {}, 41, 41},
        {"AutoCertNumber False", {{1, 120, 7}}, QStringLiteral("False"), 121, 0},
        {"AutoCertNumber True", {{1, 120, 7}}, QStringLiteral("True"), 121, 121},
    };
    for (const BlankCase &c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        // The id also serves as the sequence number, so the rows never collide there and only the
        // blank numbers matter.
        for (const BlankRow &r : c.rows)
            reg.numbered(r.id, 4, int(r.id), r.status, r.d01);
        // The option is left out of the store when the case names none; the expected values then
        // match those for True.
        if (!c.autoCertNumber.isEmpty())
            reg.store.SaveOption(LocalStore::CommonUser, QStringLiteral("AutoCertNumber"), c.autoCertNumber);
        // Sets NextBlankNumber, which is read on the next line, so the call has to come first.
        reg.setMaxIdToTag();
        EXPECT_EQ(reg.certs->NextBlankNumber, c.expectedProposal);
        ASSERT_TRUE(ShowOutcome(reg.certs->NewCertificate()));
        EXPECT_EQ(BufferInteger(reg.param(CertParam::d01)), c.expectedInBuffer);
        if (!c.rows.isEmpty()) {
            // NewCertificate above filled only the buffer and wrote no row, so a copy made now is
            // expected to get the same blank number. An empty register is skipped because it has
            // nothing to copy.
            ASSERT_TRUE(ShowOutcome(reg.certs->Template(c.rows.first().id, false)));
            EXPECT_EQ(BufferInteger(reg.param(CertParam::d01)), c.expectedInBuffer);
        }
    }
}

TEST(CertificateNumbering, NewIdAndRegisterDates)
{
    Register reg;
    // An empty register has no dates to offer, so both limits fall back to three days before
    // today, here 28 February 2024; the first id is 1.
    EXPECT_EQ(reg.certs->GetNewId(), 1);
    EXPECT_EQ(reg.certs->GetMaxLastDate(), dayNumber(kToday) - 3);
    EXPECT_EQ(reg.certs->GetMinCreateDate(), kToday.addDays(-3));

    Row a;
    a.id = 7;
    // The two rows use different date formats on purpose. Compared as text, 15.02.2024 would sort
    // before 2024-02-10 and win as the earliest; read as dates, 10 February does.
    a.x1 = QStringLiteral("2024-02-10");   // as SQLite's default writes it
    a.lastDate = 45400;
    reg.insert(a);
    Row b;
    b.id = 3;
    b.x1 = QStringLiteral("15.02.2024");
    b.lastDate = 45300;
    reg.insert(b);
    // The highest id plus one, not the number of rows: ids 7 and 3 give 8. The row with the
    // highest id was inserted first, so the order of inserting does not matter either.
    EXPECT_EQ(reg.certs->GetNewId(), 8);
    EXPECT_EQ(reg.certs->GetMaxLastDate(), 45400);
    EXPECT_EQ(reg.certs->GetMinCreateDate(), QDate(2024, 2, 10));
}

// ---------------------------------------------------------------------------------------------
// MaxDayOf

TEST(CertificateEditBuffer, MaxDayOf)
{
    const QDate march1(2024, 3, 1), march5(2024, 3, 5);
    const struct
    {
        // The first value leads: if it is missing or unreadable the result is 0, even when the
        // second is a good date. If only the second is unreadable, the first one's day is the
        // answer. Dates, both text formats and day numbers are accepted, and the later day wins in
        // either position.
        QVariant a, b;
        qint64 expected;
    } cases[] = {
        {march1, QVariant(), dayNumber(march1)},
        {march1, march5, dayNumber(march5)},
        {march5, march1, dayNumber(march5)},
        {QVariant(), march5, 0},
        {QStringLiteral("01.03.2024"), QStringLiteral("2024-03-05"), dayNumber(march5)},
        {dayNumber(march1), QStringLiteral("no date"), dayNumber(march1)},
        {QStringLiteral("no date"), march5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaxDayOf(c.a, c.b), c.expected) << c.a.toString().toStdString() << " / " << c.b.toString().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Editing: every value from the row itself

TEST(CertificateEditBuffer, EveryFillTakesTheRowsOwnValues)
{
    Register reg;
    // The first row carries links and an expert that the second one lacks. Filling the buffer from
    // row 1 and then from row 2 would show any value left behind by the earlier fill.
    Row issued;
    issued.id = 1;
    issued.status = csIssued;
    issued.number = QStringLiteral("RUBY4001000001");
    issued.goDuplicate = QStringLiteral("RUBY4001000009");
    issued.goTrue = QStringLiteral("RUBY4001000008");
    issued.x2 = QStringLiteral("Другой эксперт");
    reg.insert(issued);
    Row draft;
    draft.id = 2;
    // A replacement project, so it has goCancel set and the other three links empty. Its country
    // code, chamber text and numbers all differ from the defaults and from row 1, so a wrong
    // source shows at once.
    draft.status = csInsteadDraft;
    draft.number = QStringLiteral("RUKZ4001000002");
    draft.goCancel = QStringLiteral("RUKZ4001000005");
    draft.x1 = QStringLiteral("20.02.2024");
    draft.x2 = QStringLiteral("Сидоров");
    draft.x3 = 11;
    draft.numLocale = 12;
    draft.d111 = QStringLiteral("Своя палата");
    reg.insert(draft);

    ASSERT_TRUE(ShowOutcome(reg.certs->SetEditFields(1)));
    EXPECT_EQ(reg.paramText(CertParam::goDuplicate), QStringLiteral("RUBY4001000009"));
    ASSERT_TRUE(ShowOutcome(reg.certs->SetEditFields(2)));
    EXPECT_EQ(reg.run.EditId, 2);
    // Row 1 had this link, and the previous fill put it in the buffer. It must now be null, not
    // merely unlike the old value, because the buffer is later written as it stands.
    EXPECT_TRUE(reg.param(CertParam::goDuplicate).isNull());
    EXPECT_TRUE(reg.param(CertParam::goTrue).isNull());
    EXPECT_TRUE(reg.param(CertParam::goInstead).isNull());
    EXPECT_EQ(reg.paramText(CertParam::goCancel), QStringLiteral("RUKZ4001000005"));
    EXPECT_EQ(BufferDate(reg.param(CertParam::x1)), QDate(2024, 2, 20));
    EXPECT_EQ(reg.paramText(CertParam::x2), QStringLiteral("Сидоров"));
    EXPECT_EQ(BufferInteger(reg.param(CertParam::x3)), 11);
    EXPECT_EQ(BufferInteger(reg.param(CertParam::NumLocale)), 12);
    EXPECT_EQ(reg.paramWide(CertParam::d111), QStringLiteral("Своя палата"));
    EXPECT_EQ(reg.paramText(CertParam::RefereceNo), QStringLiteral("RUKZ4001000002"));
    EXPECT_EQ(reg.paramText(CertParam::Locale13), QString());
    // Follows the creation day in x1, 20 February, and not the day on which the certificate is
    // edited.
    EXPECT_EQ(BufferInteger(reg.param(CertParam::LastDate)), dayNumber(QDate(2024, 2, 20)));

    // Saving the buffer as it stands writes back exactly the draft's links.
    reg.db().exec(QStringLiteral("DELETE FROM mcod WHERE id = 2"));
    // The buffer inserts a new row under the id it holds, which is why row 2 had to be deleted
    // first; otherwise the id would be there twice.
    reg.buffer().execute(reg.db());
    EXPECT_EQ(reg.column(2, "goCancel").toString(), QStringLiteral("RUKZ4001000005"));
    // An unset link has to reach the table as NULL.
    EXPECT_TRUE(reg.column(2, "goDuplicate").isNull());
    EXPECT_EQ(reg.column(2, "sel").toString(), QStringLiteral("TRUE"));
}

struct EditNumberCase
{
    // Certificate 1 gets rowDigit and rowSequence; the others are inserted with ids from 2 on and
    // occupy numbers; lo and hi are the range of the run.
    const char *name;
    int status;
    int rowDigit;
    int rowSequence;
    int lo, hi;
    QList<Seeded> others;
    QString expectedNumber;   // empty: no fill
};

TEST(CertificateEditBuffer, NumberOfTheCertificateBeingEdited)
{
    // A project keeps its sequence number if that lies in the range and is not taken this year;
    // otherwise it gets the lowest free one. Last year's 3/15 becomes 4/15 while 15 is free, but
    // 10 if another certificate has 15 in the range 10 to 20. With 15 below the range 16 to 20 and
    // 16 taken, the result is 17. An issued certificate is left alone, even with last year's digit
    // and a number outside the range.
    const EditNumberCase cases[] = {
        {"in range: kept", csDraft, 4, 15, 10, 20, {}, QStringLiteral("RUBY4001000015")},
        {"below the range: lowest free", csDraft, 4, 15, 16, 20, {{4, 16, 7}}, QStringLiteral("RUBY4001000017")},
        {"number 0: lowest free", csCopyDraft, 4, 0, 10, 20, {}, QStringLiteral("RUBY4001000010")},
        {"last year's project gets this year's digit", csDraft, 3, 15, 10, 20, {}, QStringLiteral("RUBY4001000015")},
        {"last year's number taken this year", csDraft, 3, 15, 10, 20, {{4, 15, 7}}, QStringLiteral("RUBY4001000010")},
        {"taken only by a spoiled blank", csDraft, 3, 15, 10, 20, {{4, 15, 8}}, QStringLiteral("RUBY4001000015")},
        {"an issued certificate keeps its number", csIssued, 3, 15, 16, 20, {}, QStringLiteral("RUBY3001000015")},
        {"no free number: nothing filled", csDraft, 4, 15, 16, 16, {{4, 16, 7}}, QString()},
    };
    for (const EditNumberCase &c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        Row r;
        r.id = 1;
        r.status = c.status;
        r.number = BuildRefereceNo(QStringLiteral("RUBY"), c.rowDigit, 1, c.rowSequence);
        reg.insert(r);
        qint64 id = 2;
        for (const Seeded &s : c.others)
            reg.numbered(id++, s.digit, s.sequence, s.status);
        reg.run.ReferMinValue = c.lo;
        reg.run.ReferMaxValue = c.hi;
        reg.buffer().setValue(CertParam::RefereceNo, QStringLiteral("before"));
        const bool filled = ShowOutcome(reg.certs->SetEditFields(1));
        EXPECT_EQ(filled, !c.expectedNumber.isEmpty());
        const QString expected = c.expectedNumber.isEmpty() ? QStringLiteral("before") : c.expectedNumber;
        EXPECT_EQ(reg.paramText(CertParam::RefereceNo), expected);
        if (filled) {
            // The number is stored as a whole and in parts. The free-number search works on the
            // parts, so after a renumbering they must say the same as the text: RUBY4001000017
            // needs 4 and 17.
            EXPECT_EQ(BufferInteger(reg.param(CertParam::RefNumG)), expected.mid(4, 1).toInt());
            EXPECT_EQ(BufferInteger(reg.param(CertParam::RefNumNum)), expected.mid(8).toInt());
        }
    }
}

// The form editor shows no box sizes: what prints (6 to 12) stays as stored, what cannot becomes 10.
TEST(CertificateEditBuffer, FontSizesAreTheSizesTheBoxesPrintAt)
{
    const struct
    {
        // Box 5 keeps 6 and 12, the two limits, and falls back to 12 for 0, 5, 13 and NULL. The
        // last case needs a typed null: it counts as valid, so insert() binds it as NULL, while a
        // plain empty variant would be replaced by fSize.
        QVariant stored;
        int expected;
    } cases[] = {{12, 12}, {11, 11}, {6, 6}, {10, 10}, {0, 12}, {5, 12}, {13, 12}, {QVariant(QMetaType::fromType<int>()), 12}};
    for (const auto &c : cases) {
        Register reg;
        Row r;
        r.fSize5 = c.stored;
        reg.insert(r);
        ASSERT_TRUE(ShowOutcome(reg.certs->SetEditFields(1)));
        // The thirteen sizes follow one another among the parameters, so the first plus 4 is box
        // 5. Box 1 is checked as well, to show that the correction stays with the box that needs
        // it.
        EXPECT_EQ(BufferInteger(reg.param(CertParam::fSize1 + 4)), c.expected) << c.stored.toString().toStdString();
        EXPECT_EQ(BufferInteger(reg.param(CertParam::fSize1)), 10);
    }
}

// ---------------------------------------------------------------------------------------------
// New certificates, templates, duplicates and replacements

TEST(CertificateTemplates, NewCertificateHasItsOwnNumbersAndDefaults)
{
    Register reg;
    // The only row has id 5, sequence number 1 and blank 40, so the new certificate is expected to
    // get id 6, sequence number 2 and blank 41.
    reg.numbered(5, 4, 1, csIssued, 40);
    reg.run.ReferMinValue = 1;
    reg.run.ReferMaxValue = 10;
    // A common option, saved before the fill; the new certificate takes its text for People.
    reg.store.SaveOption(LocalStore::CommonUser, QStringLiteral("Expert f12"), QStringLiteral("Эксперт палаты"));
    ASSERT_TRUE(ShowOutcome(reg.certs->NewCertificate()));
    EXPECT_EQ(BufferInteger(reg.param(CertParam::id)), 6);
    EXPECT_EQ(BufferInteger(reg.param(CertParam::status)), 6);
    EXPECT_EQ(BufferInteger(reg.param(CertParam::d01)), 41);
    // No destination is chosen yet, so the country code is XX. The check refuses that code for a
    // certificate that is not a duplicate, so it has to be replaced before the project can go on.
    EXPECT_EQ(reg.paramText(CertParam::RefereceNo), QStringLiteral("RUXX4001000002"));
    EXPECT_EQ(reg.paramText(CertParam::RefNumCC), QStringLiteral("XX"));
    EXPECT_EQ(BufferDate(reg.param(CertParam::x1)), kToday);
    EXPECT_EQ(reg.paramText(CertParam::x2), kUser);
    EXPECT_EQ(BufferInteger(reg.param(CertParam::x3)), 1);
    EXPECT_EQ(BufferInteger(reg.param(CertParam::NumLocale)), 2);
    EXPECT_EQ(reg.paramText(CertParam::d121), QStringLiteral("Российской Федерации"));
    EXPECT_EQ(reg.paramText(CertParam::People), QStringLiteral("Эксперт палаты"));
    EXPECT_EQ(reg.paramWide(CertParam::d111), reg.run.AddressTPP);
    EXPECT_EQ(BufferInteger(reg.param(CertParam::actDate14)), dayNumber(kToday));
    EXPECT_FALSE(reg.param(CertParam::actPresent14).toBool());
    EXPECT_EQ(BufferInteger(reg.param(CertParam::fSize13)), 10);
    // The four links are neighbours among the parameters, from goDuplicate to goTrue; a reordering
    // of CertParam would break this loop and the one in the template test.
    for (int link = CertParam::goDuplicate; link <= CertParam::goTrue; ++link)
        EXPECT_TRUE(reg.param(link).isNull());
}

struct TemplateCase
{
    const char *name;
    int sourceStatus;
    bool duplicate;
    // The duplicate flag is false for a copy and for a replacement alike, so the run's edit mode
    // is what tells Template which of the two is wanted.
    quint8 editMode;
    int expectedStatus;
    bool keepsNumber;         // the source's own number (a re-made spoiled blank)
    int linkParam;            // the link that names the source; -1 none
    const char *d4Starts;     // the beginning of box 5
};

TEST(CertificateTemplates, EachKindGetsItsStatusNumberAndLinks)
{
    const TemplateCase cases[] = {
        {"duplicate of an issued certificate", csIssued, true, emDuplicate, csDuplicate, false, CertParam::goTrue,
         "Дубликат сертификата № RUBY 4001000003 от 01.03.2024\r\nОтметки"},
        {"copy of a project stays a project", csDraft, false, emTemplate, csDraft, false, -1, "Отметки"},
        {"copy of an issued certificate", csIssued, false, emTemplate, csCopyDraft, false, -1, "Отметки"},
        {"replacement of an annulled certificate", csAnnulled, false, emInsteadAnnulled, csInsteadDraft, false,
         CertParam::goCancel, "Выдан взамен сертификата формы QZ-7 № RUBY 4001000003 от 01.03.2024\r\nОтметки"},
        {"a spoiled blank made again", csSpoiled, false, emTemplate, csDraft, true, -1, "Отметки"},
    };
    for (const TemplateCase &c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        // With row 1 on sequence number 1 and the source on 3, the lowest free number is 2. Blank
        // 200 is the highest, yet the expected blank is 151, because the last added certificate is
        // the source with 150.
        reg.numbered(1, 4, 1, csIssued, 200);
        Row source;
        source.id = 2;
        source.status = c.sourceStatus;
        source.number = QStringLiteral("RUBY4001000003");
        source.d01 = 150;
        source.comment = QStringLiteral("выдан");
        // The source has links of its own. They describe the source and must not pass to the new
        // certificate, which gets at most the one link named in the case.
        source.goDuplicate = QStringLiteral("RUBY4001000077");
        source.goInstead = QStringLiteral("RUBY4001000078");
        source.actPresent = 0;
        source.actNumber = QStringLiteral("А-12");
        source.actDate = 45000;
        source.fSize = 12;
        reg.insert(source);
        // An earlier fill left values of another certificate behind.
        reg.buffer().setValue(CertParam::goCancel, QStringLiteral("RUKZ4001000099"));
        reg.buffer().setValue(CertParam::x2, QStringLiteral("чужой"));
        reg.buffer().setValue(CertParam::NumLocale, 99);

        // Has to be set before Template is called, since the kind of the new certificate depends
        // on it.
        reg.run.EditMode = c.editMode;
        ASSERT_TRUE(ShowOutcome(reg.certs->Template(2, c.duplicate)));
        EXPECT_EQ(BufferInteger(reg.param(CertParam::id)), 3);
        EXPECT_EQ(BufferInteger(reg.param(CertParam::status)), c.expectedStatus);
        EXPECT_EQ(BufferInteger(reg.param(CertParam::d01)), 151);   // last added (id 2) had 150
        const QString number = reg.paramText(CertParam::RefereceNo);
        // A spoiled blank does not hold its number, so making it again keeps 3. The other sources
        // still use theirs, so the new certificate takes the gap at 2.
        EXPECT_EQ(number, c.keepsNumber ? QStringLiteral("RUBY4001000003") : QStringLiteral("RUBY4001000002"));
        EXPECT_EQ(reg.paramText(CertParam::RefNumCC), QStringLiteral("BY"));
        EXPECT_EQ(BufferInteger(reg.param(CertParam::RefNumNum)), number.mid(8).toInt());
        EXPECT_EQ(BufferDate(reg.param(CertParam::x1)), kToday);
        EXPECT_EQ(reg.paramText(CertParam::x2), kUser);
        EXPECT_EQ(BufferInteger(reg.param(CertParam::x3)), 1);
        EXPECT_EQ(BufferInteger(reg.param(CertParam::NumLocale)), 2);
        // Compared with the whole text of box 5, not just its beginning. A duplicate and a
        // replacement put a line about the source in front of the text copied from it.
        EXPECT_EQ(reg.paramWide(CertParam::d4), QString::fromUtf8(c.d4Starts));
        EXPECT_EQ(BufferInteger(reg.param(CertParam::fSize1)), 12);   // as the source has them
        for (int link = CertParam::goDuplicate; link <= CertParam::goTrue; ++link) {
            if (link == c.linkParam) {
                EXPECT_EQ(reg.paramText(link), QStringLiteral("RUBY4001000003"));
            } else {
                // Also catches the goCancel that was put in the buffer before the fill.
                EXPECT_TRUE(reg.param(link).isNull()) << "link " << link;
            }
        }
        // A duplicate repeats the original, so it takes over the comment and the act of expertise,
        // and it is marked with today and the current user. The other kinds start without comment
        // and act: the act number is empty, its date is today and actPresent14 is false, although
        // the source had all three.
        if (c.duplicate) {
            EXPECT_EQ(reg.paramWide(CertParam::comment), QStringLiteral("выдан"));
            EXPECT_EQ(BufferDate(reg.param(CertParam::DateBad)), kToday);
            EXPECT_EQ(reg.paramText(CertParam::AuthorBad), kUser);
            EXPECT_EQ(reg.paramWide(CertParam::actNumber14), QStringLiteral("А-12"));
            EXPECT_EQ(BufferInteger(reg.param(CertParam::actDate14)), 45000);
        } else {
            EXPECT_TRUE(reg.param(CertParam::comment).isNull());
            EXPECT_TRUE(reg.param(CertParam::DateBad).isNull());
            EXPECT_TRUE(reg.param(CertParam::actNumber14).isNull());
            EXPECT_EQ(BufferInteger(reg.param(CertParam::actDate14)), dayNumber(kToday));
            EXPECT_FALSE(reg.param(CertParam::actPresent14).toBool());
        }
        EXPECT_EQ(BufferInteger(reg.param(CertParam::LastDate)), dayNumber(kToday));

        // The buffer is a certificate the insert takes as it stands.
        EXPECT_EQ(reg.buffer().execute(reg.db()), 1);
        EXPECT_EQ(reg.column(3, "RefereceNo").toString(), number);
    }
}

TEST(CertificateTemplates, BoxTwelveDateIsNeverBeforeToday)
{
    const struct
    {
        // The later of the source's date and today is taken. 1 March lies before 2 March and
        // becomes today, 5 March stays in either format, and a text that is no date counts as
        // today.
        QVariant d112;
        QDate expected;
    } cases[] = {
        {QStringLiteral("01.03.2024"), kToday},
        {QStringLiteral("05.03.2024"), QDate(2024, 3, 5)},
        {QStringLiteral("2024-03-05"), QDate(2024, 3, 5)},
        {QStringLiteral("не дата"), kToday},
    };
    for (const auto &c : cases) {
        Register reg;
        Row r;
        r.d112 = c.d112;
        reg.insert(r);
        ASSERT_TRUE(ShowOutcome(reg.certs->Template(1, false)));
        EXPECT_EQ(BufferDate(reg.param(CertParam::d112)), c.expected) << c.d112.toString().toStdString();
    }
}

TEST(CertificateTemplates, NothingIsFilledWithoutAFreeNumber)
{
    Register reg;
    // The range holds the single number 1 and this row uses it, so neither a copy nor a new
    // certificate can be numbered.
    reg.numbered(1, 4, 1);
    reg.run.ReferMinValue = 1;
    reg.run.ReferMaxValue = 1;
    // Shows that a refused fill changes nothing: were the id set before the search for a number,
    // 77 would be gone.
    reg.buffer().setValue(CertParam::id, 77);
    EXPECT_FALSE(ShowOutcome(reg.certs->Template(1, true)));
    EXPECT_FALSE(ShowOutcome(reg.certs->NewCertificate()));
    EXPECT_EQ(BufferInteger(reg.param(CertParam::id)), 77);
    EXPECT_EQ(reg.certs->Tag, 0);
}

// ---------------------------------------------------------------------------------------------
// The check

struct CheckCase
{
    const char *name;
    std::function<void(Register &)> prepare;   // changes the buffer (filled from the good row) or the register
    // 0 means nothing was found, 1 a finding the user may accept for a project, 2 a finding that
    // blocks. For issuing a certificate and for a duplicate, a finding of level 1 is enough to
    // refuse.
    quint8 level;
    QString text;   // expected to be contained in the findings (empty: nothing found)
};

const QList<CheckCase> &checkCases()
{
    using P = CertParam;
    // Makes a prepare function that changes one parameter of the buffer, for the cases where a
    // single wrong value is the whole story.
    const auto set = [](int param, QVariant value) {
        return [param, value](Register &reg) { reg.buffer().setValue(param, value); };
    };
    // Each finding's text takes the findings so far as its first argument, so an empty first
    // argument gives the text of a single finding. Limits are tried on both sides: 720 and 721
    // characters, seven and eight digits, 2 January and 1 January. A spoiled certificate frees its
    // registration number, but its blank still counts as used.
    static const QList<CheckCase> cases = {
        {"a good certificate passes", [](Register &) {}, 0, QString()},
        {"box 1 too long", set(P::Sender, Platform::wideToBlob(QString(721, QLatin1Char('a')))), 1,
         GetCaptionFmt(msgFindingTextTooLong, {QString(), QStringLiteral("Грузоотправитель")})},
        {"box 1 at its limit", set(P::Sender, Platform::wideToBlob(QString(720, QLatin1Char('a')))), 0, QString()},
        {"chamber name missing", set(P::d111, QVariant()), 1, QStringLiteral("Часть поля 12. Отсутствует наименование УТПП")},
        {"country of origin not in the dictionary", set(P::d121, QStringLiteral("Атлантида")), 1,
         QStringLiteral("Неправильная страна в поле 13. Выберите из справочника!")},
        {"applicant missing", set(P::People13, QString()), 1, QStringLiteral("Заполните графу  Ф.И.О. в поле 13")},
        {"consignor and exporter empty", set(P::Sender, Platform::wideToBlob(QStringLiteral("  \r\n"))), 1,
         GetCaptionFmt(msgFindingNoConsignor, {QString()})},
        {"consignee and importer empty", set(P::Recipient, QVariant()), 1, GetCaptionFmt(msgFindingNoConsignee, {QString()})},
        {"sequence number outside the range", [](Register &reg) { reg.run.ReferMaxValue = 0; }, 2,
         GetCaptionFmt(msgFindingOutsideRange, {QString()})},
        {"sequence number that is no number", set(P::RefereceNo, QStringLiteral("RUBY400100000A")), 2,
         GetCaptionFmt(msgFindingOutsideRange, {QString()})},
        {"box 12 date unreadable (and the later checks still run)",
         [](Register &reg) {
             // The unreadable date must not end the check. The expected text has the missing blank
             // number built on top of the date finding, so it is matched only if both were found,
             // in this order.
             reg.buffer().setValue(CertParam::d112, QStringLiteral("февраль"));
             reg.buffer().setValue(CertParam::d01, 0);
         },
         1, GetCaptionFmt(msgFindingNoBlankNumber, {GetCaptionFmt(msgFindingBox12Date, {QString()})})},
        {"box 12 date over two months old", set(P::d112, QDate(2024, 1, 1)), 1, GetCaptionFmt(msgFindingBox12DateOld, {QString()})},
        {"box 12 date exactly two months old", set(P::d112, QDate(2024, 1, 2)), 0, QString()},
        {"box 13 date empty", set(P::d123, QVariant()), 1, GetCaptionFmt(msgFindingBox13Date, {QString()})},
        {"destination XX", set(P::RefereceNo, QStringLiteral("RUXX4001000001")), 2, GetCaptionFmt(msgFindingDestinationCode, {QString()})},
        {"destination not matching box 4", set(P::d122, QStringLiteral("Казахстан")), 2,
         QStringLiteral("буквенный индекс страны назначения из номера сертификата не соответствует названию. "
                        "Выберите из справочника!")},
        {"Uzbekistan replaces every earlier finding",
         [](Register &reg) {
             // Three changes, so that there is an earlier finding to replace: the missing chamber
             // name would otherwise appear in the text. Code and country agree, which leaves the
             // country itself as the reason for the refusal.
             reg.buffer().setValue(CertParam::d111, QVariant());
             reg.buffer().setValue(CertParam::RefereceNo, QStringLiteral("RUUZ4001000001"));
             reg.buffer().setValue(CertParam::d122, QStringLiteral("Узбекистан"));
         },
         2, QStringLiteral("Узбекистан в поле 4 отныне запрещён. Выберите другую страну!")},
        {"blank number 0", set(P::d01, 0), 1, GetCaptionFmt(msgFindingNoBlankNumber, {QString()})},
        {"blank number of seven digits", set(P::d01, 9999999), 0, QString()},
        {"blank number of eight digits blocks", set(P::d01, 12345678), 2,
         GetCaptionFmt(msgFindingBlankTooLong, {QString(), QStringLiteral("12345678")})},
        {"negative blank number blocks", set(P::d01, -5), 2, GetCaptionFmt(msgFindingBlankTooLong, {QString(), QStringLiteral("-5")})},
        {"blank number used by another certificate",
         [](Register &reg) { reg.numbered(9, 4, 9, csSpoiled, 100); }, 1,
         GetCaptionFmt(msgFindingBlankUsed, {QString(), QStringLiteral("100"), QStringLiteral("RUBY4001000009")})},
        {"registration number used this year",
         [](Register &reg) { reg.numbered(9, 4, 1, csAnnulled); }, 2,
         GetCaptionFmt(msgFindingNumberUsed, {QString(), QStringLiteral("4001000001"), QStringLiteral("RUBY4001000001")})},
        {"registration number used only by a spoiled blank",
         [](Register &reg) { reg.numbered(9, 4, 1, csSpoiled); }, 0, QString()},
        {"registration number used last year", [](Register &reg) { reg.numbered(9, 3, 1, csIssued); }, 0, QString()},
        {"act without a number blocks",
         [](Register &reg) {
             reg.buffer().setValue(CertParam::actPresent14, false);
             reg.buffer().setValue(CertParam::actDate14, 45000);
         },
         2, QStringLiteral("\r\nВНИМАНИЕ! Поле 14. Номер акта экспертизы не должен быть пустым")},
        {"act without a date blocks even after a lesser finding",
         [](Register &reg) {
             // Blank number 0 alone gives level 1 and the missing act date gives 2. The result
             // must be the higher one, though the lesser finding came first.
             reg.buffer().setValue(CertParam::d01, 0);
             reg.buffer().setValue(CertParam::actPresent14, false);
             reg.buffer().setValue(CertParam::actNumber14, Platform::wideToBlob(QStringLiteral("А-1")));
         },
         2, QStringLiteral("\r\nВНИМАНИЕ! Поле 14. дата акта экспертизы не должна быть пустой")},
        {"act number over 50 characters",
         [](Register &reg) {
             reg.buffer().setValue(CertParam::actPresent14, false);
             reg.buffer().setValue(CertParam::actDate14, 45000);
             reg.buffer().setValue(CertParam::actNumber14, Platform::wideToBlob(QString(51, QLatin1Char('7'))));
         },
         2, QStringLiteral("\r\nВНИМАНИЕ! Поле 14. Номер акта экспертизы не должен превышать 50 символов")},
        {"a duplicate skips the boxes it copies",
         [](Register &reg) {
             // Each of these four values would be a finding on an ordinary project. A duplicate
             // repeats them from its original, so the check passes over them.
             reg.buffer().setValue(CertParam::status, int(csDuplicate));
             reg.buffer().setValue(CertParam::d111, QVariant());
             reg.buffer().setValue(CertParam::Sender, QVariant());
             reg.buffer().setValue(CertParam::d112, QDate(2020, 1, 1));
             reg.buffer().setValue(CertParam::RefereceNo, QStringLiteral("RUXX4001000001"));
         },
         0, QString()},
        {"a duplicate still checks its own boxes",
         [](Register &reg) {
             reg.buffer().setValue(CertParam::status, int(csDuplicate));
             reg.buffer().setValue(CertParam::People, QString(101, QLatin1Char('p')));
         },
         1, GetCaptionFmt(msgFindingTextTooLong, {QString(), QStringLiteral("Поле12. Ф.И.О.")})},
    };
    return cases;
}

TEST(CertificateCheck, FindingsAndTheirLevels)
{
    for (const CheckCase &c : checkCases()) {
        SCOPED_TRACE(c.name);
        Register reg;
        // The default row passes the check, so the buffer filled from it is free of findings until
        // prepare changes it. Keep the defaults that way, or the cases report findings they did
        // not cause.
        reg.insert(Row());
        ASSERT_TRUE(ShowOutcome(reg.certs->SetEditFields(1)));
        c.prepare(reg);
        // The limits are read after prepare has run, because one case shrinks the range of the run
        // to exclude the number.
        const TStatusCheckError r = reg.certs->CheckSert(reg.run.ReferMinValue, reg.run.ReferMaxValue);
        EXPECT_EQ(r.Level, c.level) << r.Text.toStdString();
        if (c.text.isEmpty()) {
            EXPECT_TRUE(r.Text.isEmpty()) << r.Text.toStdString();
        } else {
            EXPECT_TRUE(r.Text.contains(c.text)) << r.Text.toStdString();
        }
        // The other cases only look for their text among the findings. Here the whole text is
        // compared, since this finding has to remove the ones before it.
        if (QString::fromUtf8(c.name).startsWith(QLatin1String("Uzbekistan"))) {
            EXPECT_EQ(r.Text, c.text);
        }
    }
}

TEST(CertificateCheck, TheNumberRangeIsTheCallersNotTheRunsOwn)
{
    Register reg;
    reg.insert(Row());
    ASSERT_TRUE(ShowOutcome(reg.certs->SetEditFields(1)));
    // The run's own range (1..999) admits the sequence number 1; the range given here does not.
    const TStatusCheckError r = reg.certs->CheckSert(2, 9);
    EXPECT_EQ(r.Level, 2);
    EXPECT_TRUE(r.Text.contains(GetCaptionFmt(msgFindingOutsideRange, {QString()}))) << r.Text.toStdString();
    // The same buffer passes once the range given is 1 to 1, so it was the argument and nothing
    // else that caused the refusal above.
    EXPECT_EQ(reg.certs->CheckSert(1, 1).Level, 0);
}

// ---------------------------------------------------------------------------------------------
// Status changes

struct StatusCase
{
    // The status is the one asked for. The row function runs on the default project before it is
    // inserted, and setup runs on the finished register; setup may be empty, as for spoiling and
    // annulling, which take their comment from the argument and open no dialog.
    const char *name;
    int status;
    std::function<void(Row &)> row;          // the certificate (id 1)
    std::function<void(Register &)> setup;   // the register, options and scripted answers
    bool expected;
    int statusAfter;                         // of certificate 1
    QString message;                         // the last message shown (empty: none)
};

// A finding that blocks the change: said, not asked.
QString refusal(quint32 id, const QStringList &more = {})
{
    // Builds the whole message shown for a single blocking finding. The empty string put in front
    // of the other arguments stands for the findings before it, of which there are none.
    return QStringLiteral("Проверка документа выявила замечания:%1\r\n\r\nПродолжить нельзя: исправьте отмеченное.")
        .arg(GetCaptionFmt(id, QStringList{QString()} + more));
}

const QList<StatusCase> &statusCases()
{
    const auto nothing = [](Row &) {};
    // Queues the answer of the comment dialog that an issue opens. A case without it expects the
    // issue to stop earlier or supplies the answer itself.
    const auto comment = [](const QString &text) { return [text](Register &reg) { reg.answerComment(text); }; };
    static const QList<StatusCase> cases = {
        // Issue
        {"issue a project", csIssued, nothing, comment(QStringLiteral("ok")), true, csIssued, QString()},
        {"issue a copy project (66)", csIssued, [](Row &r) { r.status = csCopyDraft; }, comment(QString()), true, csIssued, QString()},
        {"issue refused: font size 13", csIssued, [](Row &r) { r.fSize5 = 13; }, comment(QString()), false, csDraft,
         QStringLiteral("Недопустимый размер шрифта поля 5")},
        {"issue with font size 12", csIssued, [](Row &r) { r.fSize5 = 12; }, comment(QString()), true, csIssued, QString()},
        {"issue refused: no origin criterion", csIssued, nothing,
         [](Register &reg) {
             // Certificate 1 comes with a good goods row, so that one is removed first; the row
             // put in its place has only blanks, tabs and line breaks, which do not count as an
             // origin criterion.
             reg.db().exec(QStringLiteral("DELETE FROM dcod"));
             reg.goods(1, QStringLiteral(" \r\n\t "));
         },
         false, csDraft, QStringLiteral("Сертификат должен содержать данные в поле 9 Origin criterion")},
        {"issue refused at the blank-paper question", csIssued, nothing, [](Register &reg) { reg.paperAnswer = 7; }, false,
         csDraft, QString()},
        {"issue without the blank-paper question", csIssued, nothing,
         [](Register &reg) {
             // The answer is set to a refusal, yet the issue is expected to succeed: that proves
             // the question is not asked at all when the user's option DlgPaper is False.
             reg.paperAnswer = 7;
             reg.store.SaveOption(kUser, QStringLiteral("DlgPaper"), QStringLiteral("False"));
             reg.answerComment(QString());
         },
         true, csIssued, QString()},
        {"issue refused: a finding blocks an issue", csIssued, nothing,
         [](Register &reg) { reg.numbered(9, 4, 9, csIssued, 100); }, false, csDraft,
         refusal(msgFindingBlankUsed, {QStringLiteral("100"), QStringLiteral("RUBY4001000009")})},
        {"issue refused: comment dialog cancelled", csIssued, nothing,
         [](Register &reg) { reg.answerComment(QStringLiteral("x"), false); }, false, csDraft, QString()},
        {"issue refused: already issued", csIssued, [](Row &r) { r.status = csIssued; }, comment(QString()), false,
         csIssued,
         GetCaptionFmt(msgStatusNotChanged, {QStringLiteral("сертификат со статусом 7 не может получить статус 7")})},
        {"issue refused: the marker is another run's", csIssued, nothing,
         [](Register &reg) {
             // The marker is changed after the operations were created, as it would be if another
             // run took the database over in the middle of work.
             reg.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{other}"));
             reg.answerComment(QString());
         },
         false, csDraft, GetCaption(msgDatabaseTakenOver)},
        {"issue refused: nobody holds the marker", csIssued, nothing,
         [](Register &reg) {
             reg.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QString());
             reg.answerComment(QString());
         },
         false, csDraft, GetCaption(msgDatabaseTakenOver)},
        {"issue in a stopped run does nothing", csIssued, nothing, [](Register &reg) { reg.run.WorkStopped = true; }, false, csDraft,
         QString()},
        {"issue in place of a plain project", csIssuedInstead, nothing, comment(QString()), true, csIssuedInstead, QString()},
        {"issue in place refused: annulled", csIssuedInstead, [](Row &r) { r.status = csAnnulled; }, comment(QString()),
         false, csAnnulled, GetCaptionFmt(msgStatusNotChanged, {QStringLiteral("сертификат со статусом 9 не может получить статус 11")})},
        {"issue in place of an annulled certificate", csIssuedInstead, [](Row &r) { r.status = csInsteadDraft; },
         comment(QString()), true, csIssuedInstead, QString()},
        // Spoil and annul
        {"spoil an issued certificate", csSpoiled, [](Row &r) { r.status = csIssued; }, nullptr, true, csSpoiled, QString()},
        {"spoil a duplicate", csSpoiled, [](Row &r) { r.status = csDuplicate; }, nullptr, true, csSpoiled, QString()},
        {"annul an issued certificate", csAnnulled, [](Row &r) { r.status = csIssued; }, nullptr, true, csAnnulled, QString()},
        {"annul one issued in place", csAnnulled, [](Row &r) { r.status = csIssuedInstead; }, nullptr, true, csAnnulled,
         QString()},
        // Any certificate may be spoiled or annulled, again too (the server's changes come this way).
        {"spoil a project", csSpoiled, nothing, nullptr, true, csSpoiled, QString()},
        {"annul a spoiled blank", csAnnulled, [](Row &r) { r.status = csSpoiled; }, nullptr, true, csAnnulled, QString()},
        {"spoil an annulled certificate", csSpoiled, [](Row &r) { r.status = csAnnulled; }, nullptr, true, csSpoiled,
         QString()},
        {"spoil a spoiled blank again", csSpoiled, [](Row &r) { r.status = csSpoiled; }, nullptr, true, csSpoiled, QString()},
        {"annul an annulled certificate again", csAnnulled, [](Row &r) { r.status = csAnnulled; }, nullptr, true, csAnnulled,
         QString()},
        {"spoil refused: the marker is another run's", csSpoiled, [](Row &r) { r.status = csIssued; },
         [](Register &reg) { reg.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{x}")); },
         false, csIssued, GetCaption(msgDatabaseTakenOver)},
        // Other statuses change nothing
        {"status 0 is nothing to do", 0, nothing, nullptr, true, csDraft, QString()},
    };
    return cases;
}

TEST(CertificateStatus, EveryChangeAllowedAndRefused)
{
    for (const StatusCase &c : statusCases()) {
        SCOPED_TRACE(c.name);
        Register reg;
        // Every case gets a goCancel number that no row in the register has. Issuing in place is
        // still expected to succeed, so a link that finds no certificate is not an error.
        reg.certificateWithGoods([&c](Row &r) {
            r.goCancel = QStringLiteral("RUBY4001000005");
            if (c.row)
                c.row(r);
        });
        if (c.setup)
            c.setup(reg);
        // Taken after setup, because setup may itself add or change rows.
        const QStringList before = reg.snapshot();

        EXPECT_EQ(ShowOutcome(reg.certs->SetStatusCertificate(1, c.status, QStringLiteral("причина"), reg.ask)), c.expected);
        EXPECT_EQ(reg.column(1, "STATUS").toInt(), c.statusAfter);
        if (!c.expected) {
            EXPECT_EQ(reg.snapshot(), before) << "a refused change writes nothing";
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(reg.messages().isEmpty()) << reg.messages().join(QLatin1Char('|')).toStdString();
        } else {
            // value() returns an empty string for an index outside the list, so a missing message
            // fails the comparison and does not crash the test.
            EXPECT_EQ(reg.messages().value(reg.messages().size() - 1), c.message);
        }
    }
}

// The store shows no window: a refusal comes back as a message value (its catalogue id, text,
// icon and buttons) for the window that asked, and nothing is shown meanwhile.
struct RefusalCase
{
    // The operation returns its outcome untouched and is not wrapped in ShowOutcome, so whatever
    // appears in the dialogs was shown by the store itself.
    const char *name;
    std::function<void(Row &)> row;
    std::function<void(Register &)> setup;
    std::function<TCertOutcome(Register &)> operation;
    quint32 messageId;   // 0: a text of its own
    QString text;
    Platform::MsgIcon icon;
    MsgButton button;
};

TEST(CertificateStatus, RefusalsComeBackAsValuesAndNothingIsShown)
{
    const auto change = [](int status) {
        // The questions are left empty: these refusals have to come about without the help of any
        // window.
        return [status](Register &reg) { return reg.certs->SetStatusCertificate(1, status, QString(), TStatusQuestions()); };
    };
    const auto otherRun = [](Register &reg) {
        reg.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{x}"));
    };
    const QList<RefusalCase> cases = {
        {"issue of an issued certificate", [](Row &r) { r.status = csIssued; }, nullptr, change(csIssued), msgStatusNotChanged,
         GetCaptionFmt(msgStatusNotChanged, {QStringLiteral("сертификат со статусом 7 не может получить статус 7")}),
         Platform::MsgIcon::Error, MsgButton::Ok},
        {"issue of a certificate that is gone", nullptr,
         [](Register &reg) { Statement(reg.db(), QStringLiteral("DELETE FROM mcod")).exec(); }, change(csIssued), msgStatusNotChanged,
         GetCaptionFmt(msgStatusNotChanged, {QStringLiteral("сертификат не найден (id = 1)")}), Platform::MsgIcon::Error, MsgButton::Ok},
        {"issue with a font size out of range", [](Row &r) { r.fSize5 = 14; }, nullptr, change(csIssued), 0,
         QStringLiteral("Недопустимый размер шрифта поля 5"), Platform::MsgIcon::None, MsgButton::Ok},
        {"issue without an origin criterion", nullptr,
         [](Register &reg) { Statement(reg.db(), QStringLiteral("DELETE FROM dcod")).exec(); }, change(csIssued), 0,
         QStringLiteral("Сертификат должен содержать данные в поле 9 Origin criterion"), Platform::MsgIcon::None,
         MsgButton::Ok},
        {"annul while another run holds the marker", [](Row &r) { r.status = csIssued; }, otherRun, change(csAnnulled),
         msgDatabaseTakenOver, GetCaption(msgDatabaseTakenOver), Platform::MsgIcon::Warning, MsgButton::Yes},
        {"delete while another run holds the marker", nullptr, otherRun,
         [](Register &reg) {
             // The delete asks its question before it looks at the marker, so it needs a yes to
             // get as far as the refusal tested here.
             TStatusQuestions ask;
             ask.confirmDelete = [](const QString &) { return true; };
             return reg.certs->DeleteCertificate(1, ask);
         },
         msgDatabaseTakenOver, GetCaption(msgDatabaseTakenOver), Platform::MsgIcon::Warning, MsgButton::Yes},
        {"a copy without a free number", nullptr, [](Register &reg) { reg.run.ReferMinValue = reg.run.ReferMaxValue = 1; },
         [](Register &reg) { return reg.certs->Template(1, false); }, msgNoFreeSequenceNumber, GetCaption(msgNoFreeSequenceNumber),
         Platform::MsgIcon::Error, MsgButton::Ok},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        reg.certificateWithGoods(c.row);
        if (c.setup)
            c.setup(reg);

        const TCertOutcome outcome = c.operation(reg);
        // Checked right after the operation, since only an explicit ShowOutcome would put the
        // refusal on the screen.
        EXPECT_TRUE(reg.dialogs.messages().isEmpty());
        EXPECT_TRUE(reg.dialogs.modalsShown().isEmpty());
        EXPECT_FALSE(outcome.done);
        // Stops here if there is no refusal, because the lines below read through the optional.
        ASSERT_TRUE(outcome.refusal.has_value());
        EXPECT_EQ(outcome.refusal->messageId, c.messageId);
        EXPECT_EQ(outcome.refusal->text, c.text);
        EXPECT_EQ(outcome.refusal->caption, QStringLiteral("QZ7"));
        EXPECT_EQ(outcome.refusal->icon, c.icon);
        EXPECT_EQ(outcome.refusal->buttons, QList<MsgButton>{c.button});
        EXPECT_EQ(outcome.refusal->defaultButton, c.button);
    }
}

TEST(CertificateStatus, IssueWritesDayUserCommentAndEntry)
{
    Register reg;
    Row r;
    // Id, creation date, blank and comment differ from the defaults and from the values expected
    // after the issue, so each checked column must really have been written.
    r.id = 4;
    r.x1 = QStringLiteral("01.02.2024");
    r.d01 = 123;
    r.comment = QStringLiteral("старый");
    reg.insert(r);
    reg.goods(4, QStringLiteral("П"));
    reg.run.CurrentUserName = QStringLiteral("O'Brien \"Jr\"");   // quotes are data, never SQL
    reg.answerComment(QStringLiteral("Проверено\nвсё"));

    ASSERT_TRUE(ShowOutcome(reg.certs->SetStatusCertificate(4, csIssued, QStringLiteral("o-la-la"), reg.ask)));
    // The question shows the blank number filled up to seven digits, 123 as 0000123, while the log
    // entry below has it unpadded, as A123.
    EXPECT_EQ(reg.paperShown, QStringList{QStringLiteral("№0000123?")});
    EXPECT_EQ(reg.column(4, "x2").toString(), QStringLiteral("O'Brien \"Jr\""));
    // Issuing moves the creation date from 1 February to today; LastDate follows it.
    EXPECT_EQ(dateFromValue(reg.column(4, "x1")), kToday);
    EXPECT_EQ(reg.column(4, "LastDate").toLongLong(), dayNumber(kToday));
    // The text from the dialog replaces the old comment, and its line break is stored as two
    // spaces. The text passed as an argument is not used for an issue.
    EXPECT_EQ(reg.wide(4, "comment"), QStringLiteral("Проверено  всё"));
    const auto entries = reg.log.withId(evStatusChanged);
    ASSERT_EQ(entries.size(), 1);
    // The order of the strings is part of the contract: user, new status, then registration number
    // and blank number.
    EXPECT_EQ(entries.first().value(QStringLiteral("strings")).toVariant().toStringList(),
              (QStringList{QStringLiteral("O'Brien \"Jr\""), QStringLiteral("7"), QStringLiteral("RUBY4001000001 A123")}));
}

TEST(CertificateStatus, SpoilAndAnnulWriteDateAuthorAndComment)
{
    const struct
    {
        int status;
        QString comment;
        // The text expected afterwards. A line break becomes two spaces, and an annulment without
        // a comment clears the earlier text instead of keeping it.
        QString textBad;
    } cases[] = {
        {csSpoiled, QStringLiteral("замялся\r\nв принтере"), QStringLiteral("замялся  в принтере")},
        {csAnnulled, QString(), QString()},
        {csAnnulled, QStringLiteral("ошибка"), QStringLiteral("ошибка")},
    };
    for (const auto &c : cases) {
        Register reg;
        Row r;
        r.status = csIssued;
        r.x1 = QStringLiteral("20.02.2024");
        r.textBad = QStringLiteral("прежний");
        reg.insert(r);
        // What an earlier operation left in the buffer must not leak into LastDate.
        reg.buffer().setValue(CertParam::x1, QDate(2030, 1, 1));
        // Spoiling and annulling work from the row in the store. The date in the buffer lies in
        // 2030, so LastDate would show it if the buffer were consulted.
        ASSERT_TRUE(ShowOutcome(reg.certs->SetStatusCertificate(1, c.status, c.comment, reg.ask)));
        EXPECT_EQ(reg.column(1, "STATUS").toInt(), c.status);
        EXPECT_EQ(dateFromValue(reg.column(1, "DateBad")), kToday);
        EXPECT_EQ(reg.column(1, "AuthorBad").toString(), kUser);
        EXPECT_EQ(reg.wide(1, "TextBad"), c.textBad);
        EXPECT_EQ(reg.column(1, "LastDate").toLongLong(), dayNumber(kToday));
        const auto entries = reg.log.withId(evStatusChanged);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries.first().value(QStringLiteral("strings")).toVariant().toStringList().value(2),
                  QStringLiteral("RUBY4001000001 A100"));
    }
}

TEST(CertificateStatus, IssueInPlaceLinksOnlyTheAnnulledCertificate)
{
    Register reg;
    Row annulled;
    annulled.id = 1;
    annulled.status = csAnnulled;
    annulled.number = QStringLiteral("RUBY4001000005");
    annulled.d01 = 10;
    reg.insert(annulled);
    // Both rows have the number that the replacement refers to, so the number alone does not tell
    // them apart; the status has to.
    Row spoiled = annulled;   // a blank spoiled under the same number
    spoiled.id = 2;
    spoiled.status = csSpoiled;
    spoiled.d01 = 11;
    reg.insert(spoiled);
    Row replacement;
    replacement.id = 3;
    replacement.status = csInsteadDraft;
    replacement.number = QStringLiteral("RUBY4001000006");
    replacement.goCancel = QStringLiteral("RUBY4001000005");
    replacement.d01 = 12;
    reg.insert(replacement);
    reg.goods(3, QStringLiteral("П"));
    reg.answerComment(QString());

    ASSERT_TRUE(ShowOutcome(reg.certs->SetStatusCertificate(3, csIssuedInstead, QString(), reg.ask)));
    EXPECT_EQ(reg.column(3, "STATUS").toInt(), csIssuedInstead);
    EXPECT_EQ(reg.column(3, "goCancel").toString(), QStringLiteral("RUBY4001000005"));
    // Both directions are checked: the replacement keeps naming the annulled certificate, the
    // annulled one now names the replacement, and the spoiled twin stays without a link.
    EXPECT_EQ(reg.column(1, "goInstead").toString(), QStringLiteral("RUBY4001000006"));
    EXPECT_TRUE(reg.column(2, "goInstead").isNull());
}

TEST(CertificateStatus, DraftsAndDuplicatesAreOnlyChecked)
{
    struct Case
    {
        const char *name;
        int status;
        // Makes the finding after the buffer was filled, either in the buffer or by adding a
        // certificate that collides with it.
        std::function<void(Register &)> finding;
        QList<MsgButton> answers;
        bool expected;
        int buttons;   // of the findings dialog; 0: not shown
    };
    // Projects with a lesser finding get a question, and the answer decides. A blocking finding,
    // or any finding on a duplicate, gets a notice with one button: the Yes queued for the
    // duplicate must not turn its refusal into consent.
    const Case cases[] = {
        {"a clean project", csDraft, [](Register &) {}, {}, true, 0},
        {"a lesser finding accepted", csCopyDraft, [](Register &reg) { reg.buffer().setValue(CertParam::d01, 0); },
         {MsgButton::Yes}, true, 2},
        {"a lesser finding refused", csInsteadDraft, [](Register &reg) { reg.buffer().setValue(CertParam::d01, 0); },
         {MsgButton::No}, false, 2},
        {"a number taken this year blocks a project", csDraft, [](Register &reg) { reg.numbered(9, 4, 1); }, {}, false, 1},
        {"a duplicate with a finding is refused", csDuplicate,
         [](Register &reg) { reg.buffer().setValue(CertParam::People13, QString()); }, {MsgButton::Yes}, false, 1},
        {"a clean duplicate", csDuplicate, [](Register &) {}, {}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        reg.insert(Row());
        // For these statuses the buffer is what gets checked, not the stored row, so it has to be
        // filled first.
        ASSERT_TRUE(ShowOutcome(reg.certs->SetEditFields(1)));
        reg.buffer().setValue(CertParam::comment, Platform::wideToBlob(QStringLiteral("был")));
        c.finding(reg);
        for (MsgButton b : c.answers)
            reg.dialogs.answerNext(b);
        // Taken after the finding was made, since one of the cases adds a certificate for it.
        const QStringList before = reg.snapshot();
        EXPECT_EQ(ShowOutcome(reg.certs->SetStatusCertificate(1, c.status, QStringLiteral("дубль"), reg.ask)), c.expected);
        EXPECT_EQ(reg.snapshot(), before) << "nothing is written";
        if (c.expected) {
            // The accepted status is set in the buffer only; the row is written later, when the
            // buffer is saved.
            EXPECT_EQ(BufferInteger(reg.param(CertParam::status)), c.status);
        }
        if (c.expected && c.status == csDuplicate) {
            // The dialog's text is the whole comment (it opened holding the old one).
            EXPECT_EQ(reg.paramWide(CertParam::comment), QStringLiteral("дубль"));
        }
        ASSERT_EQ(reg.dialogs.messages().size(), c.buttons ? 1 : 0);
        if (c.buttons) {
            EXPECT_EQ(reg.dialogs.messages().first().buttons.size(), c.buttons);
            // Only the beginning is compared, because the rest of the text depends on the
            // findings.
            EXPECT_TRUE(reg.dialogs.messages().first().text.startsWith(GetCaptionFmt(msgCheckFindings, {QString()}).left(20)));
            // A question offers Да and Нет; a refusal asks nothing and offers ОК.
            const Platform::MessageRequest &shown = reg.dialogs.messages().first();
            const bool question = shown.text.trimmed().endsWith(QLatin1Char('?'));
            const QList<MsgButton> offered =
                question ? QList<MsgButton>{MsgButton::Yes, MsgButton::No} : QList<MsgButton>{MsgButton::Ok};
            EXPECT_EQ(shown.buttons, offered) << shown.text.toStdString();
        }
    }
}

TEST(CertificateStatus, MissingCommentDialogDoesNotStopTheIssue)
{
    const struct
    {
        // With the library missing the user is told and the run goes on. With the library there
        // but the entry point missing, the run is also marked as stopped. In both cases the issue
        // already under way is completed.
        THlDialogsState state;
        quint32 message;
        bool stopsTheRun;
    } cases[] = {
        {THlDialogsState::LibraryMissing, msgDialogLibraryNotLoaded, false},
        {THlDialogsState::EntryMissing, msgCommentDialogMissing, true},
    };
    for (const auto &c : cases) {
        Register reg;
        Row r;
        r.comment = QStringLiteral("из проекта");
        reg.insert(r);
        reg.goods(1, QStringLiteral("П"));
        // Makes the dialog unavailable while this object lives, that is, until the end of the
        // current round of the loop.
        THlDialogsUnavailable unavailable(c.state, {QLatin1String(EntryShowDlgComment)});
        ASSERT_TRUE(ShowOutcome(reg.certs->SetStatusCertificate(1, csIssued, QString(), reg.ask)));
        EXPECT_EQ(reg.column(1, "STATUS").toInt(), csIssued);
        // With no dialog there is no new text, so the comment the project already had must survive
        // and not be overwritten with nothing.
        EXPECT_EQ(reg.wide(1, "comment"), QStringLiteral("из проекта"));
        EXPECT_EQ(reg.run.WorkStopped, c.stopsTheRun);
        EXPECT_EQ(reg.messages().value(0), GetCaptionFmt(c.message, {HlDialogsPath()}));
        EXPECT_EQ(reg.log.withId(evDialogLibrary).size(), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// A failure half-way leaves the store as it was

// An annulled certificate (id 1) and the project that replaces it (id 2) with one goods row.
void InsertAnnulledAndItsReplacement(Register &reg)
{
    // The two rows are joined by the number: goCancel of the second equals the number of the
    // first. Issuing the second in place has to change both, which makes the pair fit for testing
    // a failure between the two writes.
    Row annulled;
    annulled.id = 1;
    annulled.status = csAnnulled;
    annulled.number = QStringLiteral("RUBY4001000005");
    annulled.d01 = 10;
    reg.insert(annulled);
    Row replacement;
    replacement.id = 2;
    replacement.status = csInsteadDraft;
    replacement.number = QStringLiteral("RUBY4001000006");
    replacement.goCancel = QStringLiteral("RUBY4001000005");
    replacement.d01 = 12;
    reg.insert(replacement);
    reg.goods(2, QStringLiteral("П"));
}

TEST(CertificateConsistency, FailedLinkRollsBackTheIssueInPlace)
{
    Register reg;
    InsertAnnulledAndItsReplacement(reg);
    // Lets the issue itself go through but refuses an update that sets goInstead, the link on the
    // annulled certificate. Unless both writes share one transaction, the replacement would stay
    // issued with no link back to it.
    reg.db().exec(QStringLiteral("CREATE TRIGGER failLink BEFORE UPDATE OF goInstead ON mcod "
                                 "BEGIN SELECT RAISE(ABORT, 'link refused'); END;"));
    reg.answerComment(QString());
    const QStringList before = reg.snapshot();

    EXPECT_FALSE(ShowOutcome(reg.certs->SetStatusCertificate(2, csIssuedInstead, QString(), reg.ask)));
    EXPECT_EQ(reg.snapshot(), before);
    EXPECT_EQ(reg.column(2, "STATUS").toInt(), csInsteadDraft);
    ASSERT_FALSE(reg.messages().isEmpty());
    // The message has the usual beginning for a status that was not changed, followed by the cause
    // reported by the database.
    EXPECT_TRUE(reg.messages().last().startsWith(GetCaptionFmt(msgStatusNotChanged, {QString()})));
    EXPECT_TRUE(reg.messages().last().contains(QLatin1String("link refused")));
    // A transaction left open would take in the writes of later operations.
    EXPECT_FALSE(reg.db().inTransaction());
}

TEST(CertificateConsistency, IssueInPlaceKilledAtEveryWriteStepIsWholeOrNotDone)
{
    // Two certificates change together: the replacement is issued and the annulled one learns
    // of it. A crash at any write leaves both as they were or both changed.
    Register reg;
    InsertAnnulledAndItsReplacement(reg);
    reg.goods(2, QStringLiteral("W"));
    reg.answerComment(QString());
    const QStringList before = reg.snapshot();

    QList<QStringList> states;
    // The change is repeated with a kill at one write step after another, and the state found
    // after each is kept. The last one is taken as the finished change, which the checks below
    // confirm.
    const int steps = KillPoints::KillAtEveryStep(
        [&] {
            // A refusal writes nothing and could be mistaken for a crash that left the store as it
            // was, so it is turned into an exception.
            if (!ShowOutcome(reg.certs->SetStatusCertificate(2, csIssuedInstead, QString(), reg.ask)))
                throw std::runtime_error("the change was refused");
        },
        [&](KillPoints::Outcome) {
            // The file has to be sound before its content means anything. The assertion leaves
            // only this function, so the state is then not recorded.
            ASSERT_EQ(KillPoints::IntegrityCheck(reg.store.path()), QStringLiteral("ok"));
            states.append(reg.snapshot());
        });
    ASSERT_FALSE(states.isEmpty());
    const QStringList after = states.last();
    EXPECT_EQ(reg.column(2, "STATUS").toInt(), csIssuedInstead);
    EXPECT_EQ(reg.column(1, "goInstead").toString(), QStringLiteral("RUBY4001000006"));
    // Guards the test itself: with too few write steps the kills would not fall between the two
    // updates, and the test would prove little.
    EXPECT_GT(steps, 3);
    for (qsizetype i = 0; i < states.size(); ++i)
        EXPECT_TRUE(states[i] == before || states[i] == after) << "killed at step " << i + 1;
}

TEST(CertificateConsistency, FailedDeleteKeepsTheGoodsRows)
{
    Register reg;
    reg.insert(Row());
    reg.goods(1, QStringLiteral("П"));
    reg.goods(1, QStringLiteral("W"));
    // Refuses the delete of the certificate, not of its goods. Whatever was already done to the
    // goods rows has to come back with the rollback, which the comparison of snapshots shows.
    reg.db().exec(QStringLiteral("CREATE TRIGGER failDelete BEFORE DELETE ON mcod BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    reg.dialogs.answerNext(MsgButton::Yes);
    const QStringList before = reg.snapshot();
    EXPECT_FALSE(ShowOutcome(reg.certs->DeleteCertificate(1, reg.ask)));
    EXPECT_EQ(reg.snapshot(), before);
    EXPECT_FALSE(reg.db().inTransaction());
    const auto errors = reg.log.withId(evCaughtError);
    ASSERT_EQ(errors.size(), 1);
    // The error entry must say which certificate was concerned; its second string ends in the id.
    EXPECT_TRUE(errors.first().value(QStringLiteral("strings")).toVariant().toStringList().value(1).endsWith(
        QLatin1String(" id = 1")));
    // Told after the question, with its cause; no delete recorded that was not made.
    EXPECT_TRUE(reg.messages().value(1).startsWith(QStringLiteral("Не удалось удалить сертификат:\n")));
    EXPECT_TRUE(reg.messages().value(1).contains(QStringLiteral("kept"))) << reg.messages().value(1).toStdString();
    // The entry about the delete belongs to a delete that was carried out, so it must be absent
    // here.
    EXPECT_TRUE(reg.log.withId(evCertificateDeleted).isEmpty());
}

TEST(CertificateConsistency, DeleteOnlyProjectsOnlyWhileHoldingTheMarker)
{
    const struct
    {
        const char *name;
        int status;
        // Written to the store as NetGuid before the delete; it agrees with SessionGuid only when
        // it is kGuid.
        QString marker;
        MsgButton answer;
        bool expected;
    } cases[] = {
        {"project deleted", csDraft, kGuid, MsgButton::Yes, true},
        {"replacement project deleted", csInsteadDraft, kGuid, MsgButton::Yes, true},
        {"answered No", csDraft, kGuid, MsgButton::No, false},
        {"issued certificate kept", csIssued, kGuid, MsgButton::Yes, false},
        {"marker of another run", csDraft, QStringLiteral("{other}"), MsgButton::Yes, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        Row r;
        r.status = c.status;
        reg.insert(r);
        reg.goods(1, QStringLiteral("П"));
        reg.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), c.marker);
        reg.dialogs.answerNext(c.answer);
        EXPECT_EQ(ShowOutcome(reg.certs->DeleteCertificate(1, reg.ask)), c.expected);
        // Certificate and goods go together or stay together; goods left without their certificate
        // would fail here.
        EXPECT_EQ(reg.count(QStringLiteral("SELECT count(*) FROM mcod")), c.expected ? 0 : 1);
        EXPECT_EQ(reg.count(QStringLiteral("SELECT count(*) FROM dcod")), c.expected ? 0 : 1);
        // The question comes first in every case, also for an issued certificate and with a lost
        // marker, where the delete is refused in spite of the Yes.
        EXPECT_EQ(reg.messages().value(0), GetCaptionFmt(msgDeleteCertificateQuestion, {QStringLiteral("RUBY4001000001")}));
        // Finding another run's marker stops the whole run; an answer of No or an issued
        // certificate only ends this one delete.
        EXPECT_EQ(reg.run.WorkStopped, c.marker != kGuid);
    }
}

// ---------------------------------------------------------------------------------------------
// Lookups and updates by registration number pass over spoiled blanks

TEST(CertificateLinks, ByNumberPrefersTheCertificateOverItsSpoiledBlank)
{
    Register reg;
    Row spoiled;
    spoiled.id = 1;
    spoiled.status = csSpoiled;
    spoiled.number = QStringLiteral("RUBY4001000003");
    reg.insert(spoiled);
    // Copied from the spoiled row, so both have the same number, and the spoiled one has the lower
    // id. A lookup that simply took the first match would return 1.
    Row issued = spoiled;   // the blank made again, issued under the same number
    issued.id = 2;
    issued.status = csIssued;
    issued.textBad = QStringLiteral("было");
    reg.insert(issued);

    EXPECT_EQ(reg.certs->LocateByNumber(QStringLiteral("RUBY4001000003")), std::optional<qint64>(2));
    EXPECT_EQ(reg.certs->LocateByNumber(QStringLiteral("RUBY4001000099")), std::nullopt);

    // Returns the number of rows changed: one, although two have this number.
    EXPECT_EQ(reg.certs->MarkDuplicated(QStringLiteral("RUBY4001000003"), QStringLiteral("RUBY4001000010")), 1);
    EXPECT_EQ(reg.column(2, "goDuplicate").toString(), QStringLiteral("RUBY4001000010"));
    // The remark is added behind the existing text with a space between them; the earlier remark
    // must not be lost.
    EXPECT_EQ(reg.wide(2, "TextBad"), QStringLiteral("было Выдан дубликат RUBY4001000010"));
    EXPECT_EQ(reg.column(2, "AuthorBad").toString(), kUser);
    EXPECT_TRUE(reg.column(1, "goDuplicate").isNull());

    // Rows whose number parts disagree with the text are still found by the text.
    Row odd;
    odd.id = 3;
    odd.status = csIssued;
    odd.number = QStringLiteral("RUBY4001000004");
    // The text ends in 4 but the stored part says 777. A lookup through the parts alone would miss
    // this row.
    odd.refNumNum = 777;
    reg.insert(odd);
    EXPECT_EQ(reg.certs->LocateByNumber(QStringLiteral("RUBY4001000004")), std::optional<qint64>(3));
}

TEST(CertificateLinks, StatusChangeAllowedFrom)
{
    const int all[] = {csDraft, csIssued, csSpoiled, csAnnulled, csDuplicate, csIssuedInstead, csInsteadDraft, csCopyDraft};
    for (const int from : all) {
        // These three are the projects, the only statuses from which a certificate can be issued,
        // in the ordinary way or in place of another. Spoiling and annulling are open from every
        // status in the list.
        const bool project = from == csDraft || from == csInsteadDraft || from == csCopyDraft;
        EXPECT_EQ(StatusChangeAllowed(from, csIssued), project) << from;
        EXPECT_EQ(StatusChangeAllowed(from, csIssuedInstead), project) << from;
        EXPECT_TRUE(StatusChangeAllowed(from, csSpoiled)) << from;
        EXPECT_TRUE(StatusChangeAllowed(from, csAnnulled)) << from;
        // No certificate becomes a duplicate by a status change. A duplicate is filled into the
        // buffer with that status and enters the store as a new row.
        EXPECT_FALSE(StatusChangeAllowed(from, csDuplicate)) << from;
    }
}

} // namespace
