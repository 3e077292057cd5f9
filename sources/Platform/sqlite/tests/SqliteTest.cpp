// Tests of the SQLite layer: wide blob text, binding round trips, readers of dates and
// Booleans, errors, connection settings, the statements a connection keeps and the transaction guard.
#include "Platform/BlobText.h"
#include "Platform/sqlite/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <vector>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Platform::Sql;

// Readable failure messages for Qt texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Gives a test its own folder and database file with one table t. Column v has no declared type,
// so SQLite stores a bound value in the storage class it came with; the typeof() checks below
// depend on that.
class SqliteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("t.sqb"));
        db.open(path);
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER, v)"));
    }

    // The condition is pasted into the SQL as it stands; the default "1" is true for each row and
    // so counts the whole table. The result of step() needs no check, since count(*) without GROUP
    // BY gives one row even on an empty table.
    int count(const QString &where = QStringLiteral("1"))
    {
        Statement q(db, QStringLiteral("SELECT count(*) FROM t WHERE ") + where);
        q.step();
        return q.columnInt(0);
    }

    // Leaves v NULL. An SQLite error comes out as ESQLiteError, which the tests of constraints and
    // locks rely on.
    void insert(int id)
    {
        Statement q(db, QStringLiteral("INSERT INTO t (id) VALUES (?)"));
        q.bindInt64(0, id).exec();
    }

    QTemporaryDir dir;
    QString path;
    // Declared after dir, so it is destroyed first: the file is closed before the folder is
    // removed.
    Connection db;
};

// ---------------------------------------------------------------------------------------------
// Wide text in blobs

TEST(BlobText, EncodesUtf16LeWithoutBomOrTerminator)
{
    struct Case { QString text; QByteArray bytes; };
    // Low byte first: Ж is U+0416 and gives 16 04. U+1F600 less 0x10000 is 0xF600; its upper ten
    // bits 0x3D give the unit D83D (3d d8), its lower ten bits 0x200 give DE00 (00 de).
    const Case cases[] = {
        {QStringLiteral("abc"), QByteArray::fromHex("610062006300")},
        {QString(), QByteArray()},
        {QStringLiteral(""), QByteArray()},
        {QStringLiteral("Жё"), QByteArray::fromHex("16045104")},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QByteArray::fromHex("3dd800de")},   // surrogate pair
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Platform::wideToBlob(c.text), c.bytes);
        // A null text comes back as an empty one. QString's comparison treats the two as equal, so
        // this checks the content and not the null state.
        EXPECT_EQ(Platform::blobToWide(c.bytes), c.text.isNull() ? QStringLiteral("") : c.text);
    }
}

TEST(BlobText, IgnoresATrailingOddByte)
{
    // 61 00 makes "a"; the lone 62 has no second byte and is dropped.
    EXPECT_EQ(Platform::blobToWide(QByteArray::fromHex("610062")), QStringLiteral("a"));
}

// ---------------------------------------------------------------------------------------------
// Binding round trips

struct BindCase
{
    const char *label;
    // Receives the index of the parameter, counted from 0 (SQLite's own calls count from 1).
    std::function<void(Statement &, int)> bind;
    const char *storedType;   // SQLite's typeof()
    // Receives the index of v in the row read back, which is a column index and not the
    // parameter's.
    std::function<void(const Statement &, int)> verify;
};

TEST_F(SqliteTest, BindsAndReadsEveryKindByPositionAndByName)
{
    const QString cyr = QStringLiteral("Торгово-промышленная палата «Ё»");
    // The length is given because the data starts with a zero byte: without it QByteArray would
    // stop there and be empty.
    const QByteArray blob("\x00\x01\xff\x00z", 5);
    const std::vector<BindCase> cases = {
        {"null", [](Statement &s, int i) { s.bindNull(i); }, "null",
         [](const Statement &s, int i) { EXPECT_TRUE(s.isNull(i)); EXPECT_FALSE(s.columnValue(i).isValid()); }},
        {"int64 max", [](Statement &s, int i) { s.bindInt64(i, std::numeric_limits<qint64>::max()); }, "integer",
         [](const Statement &s, int i) { EXPECT_EQ(s.columnInt64(i), std::numeric_limits<qint64>::max()); }},
        {"int64 min", [](Statement &s, int i) { s.bindInt64(i, std::numeric_limits<qint64>::min()); }, "integer",
         [](const Statement &s, int i) { EXPECT_EQ(s.columnInt64(i), std::numeric_limits<qint64>::min()); }},
        {"double", [](Statement &s, int i) { s.bindDouble(i, 2.5); }, "real",
         [](const Statement &s, int i) { EXPECT_DOUBLE_EQ(s.columnDouble(i), 2.5); }},
        {"cyrillic text", [&](Statement &s, int i) { s.bindText(i, cyr); }, "text",
         [&](const Statement &s, int i) {
             EXPECT_EQ(s.columnText(i), cyr);
             EXPECT_EQ(s.columnUtf8(i), cyr.toUtf8());
             // The wide reader also takes a column stored as text and returns it as it is, so a
             // column may hold either form.
             EXPECT_EQ(s.columnWide(i), cyr);
         }},
        {"empty text is text, not null", [](Statement &s, int i) { s.bindText(i, QString()); }, "text",
         [](const Statement &s, int i) { EXPECT_EQ(s.columnText(i), QString()); }},
        {"blob with zero bytes", [&](Statement &s, int i) { s.bindBlob(i, blob); }, "blob",
         [&](const Statement &s, int i) { EXPECT_EQ(s.columnBlob(i), blob); }},
        {"empty blob is a blob", [](Statement &s, int i) { s.bindBlob(i, QByteArray()); }, "blob",
         [](const Statement &s, int i) { EXPECT_TRUE(s.columnBlob(i).isEmpty()); EXPECT_EQ(s.columnWide(i), QString()); }},
        {"wide text", [&](Statement &s, int i) { s.bindWide(i, cyr); }, "blob",
         [&](const Statement &s, int i) {
             // The stored bytes are the plain UTF-16 of wideToBlob, with no mark of their own.
             EXPECT_EQ(s.columnBlob(i), Platform::wideToBlob(cyr));
             EXPECT_EQ(s.columnWide(i), cyr);
         }},
        {"date", [](Statement &s, int i) { s.bindDate(i, QDate(2024, 3, 1)); }, "text",
         [](const Statement &s, int i) { EXPECT_EQ(s.columnText(i), QStringLiteral("01.03.2024")); EXPECT_EQ(s.columnDate(i), QDate(2024, 3, 1)); }},
        {"invalid date is null", [](Statement &s, int i) { s.bindDate(i, QDate()); }, "null",
         [](const Statement &s, int i) { EXPECT_FALSE(s.columnDate(i).isValid()); }},
        {"bool", [](Statement &s, int i) { s.bindBool(i, true); }, "integer",
         [](const Statement &s, int i) { EXPECT_EQ(s.columnInt(i), 1); EXPECT_TRUE(s.columnBool(i)); }},
        {"variant blob", [&](Statement &s, int i) { s.bindValue(i, QVariant(blob)); }, "blob",
         [&](const Statement &s, int i) { EXPECT_EQ(s.columnValue(i).toByteArray(), blob); }},
        {"variant text", [&](Statement &s, int i) { s.bindValue(i, QVariant(cyr)); }, "text",
         [&](const Statement &s, int i) { EXPECT_EQ(s.columnValue(i).toString(), cyr); }},
        {"variant null", [](Statement &s, int i) { s.bindValue(i, QVariant()); }, "null",
         [](const Statement &s, int i) { EXPECT_TRUE(s.isNull(i)); }},
    };

    // The whole table runs twice, so that a value reached by name and one reached by position are
    // held to the same results.
    for (const bool byName : {false, true}) {
        for (const BindCase &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (byName ? " (by name)" : " (by position)"));
            // The row of the case before must go, as the SELECT below has no condition and expects
            // a single row.
            db.exec(QStringLiteral("DELETE FROM t"));
            Statement ins(db, QStringLiteral("INSERT INTO t (id, v) VALUES (:id, :v)"));
            ins.bindInt64(byName ? ins.parameterIndex(QStringLiteral("id")) : 0, 1);
            if (byName) {
                // The name works with and without its prefix.
                EXPECT_EQ(ins.parameterIndex(QStringLiteral(":v")), 1);
                // The name is given without its colon here, and must lead to the same parameter as
                // ":v", index 1.
                c.bind(ins, ins.parameterIndex(QStringLiteral("v")));
            } else {
                c.bind(ins, 1);
            }
            ins.exec();

            Statement sel(db, QStringLiteral("SELECT typeof(v) AS kind, v FROM t"));
            ASSERT_TRUE(sel.step());
            // The alias is written "kind" in the SQL and asked for as "KIND": column names are
            // matched without regard to case.
            EXPECT_EQ(sel.columnText(QStringLiteral("KIND")), QString::fromLatin1(c.storedType));
            // Column 0 is the typeof() text, so v is at 1.
            c.verify(sel, byName ? sel.columnIndex(QStringLiteral("V")) : 1);
            EXPECT_FALSE(sel.step());
        }
    }
}

// What a caller learns on a connection stays with that connection: another connection has its
// own, and a connection opened again (whose handle may be the old one's address) starts empty.
TEST_F(SqliteTest, WhatACallerLearntGoesWithItsConnection)
{
    struct Learnt
    {
        int value = 0;
    };
    // The call hands out a reference to the connection's object of that type, made with its
    // default value on first use; the 7 written here is what the next line reads.
    db.Learnt<Learnt>().value = 7;
    EXPECT_EQ(db.Learnt<Learnt>().value, 7);
    EXPECT_EQ(db.Learnt<int>(), 0) << "one object of each type";
    // The second connection is on the same file, which shows that the object belongs to the
    // connection and not to the database.
    Connection other(path);
    EXPECT_EQ(other.Learnt<Learnt>().value, 0);
    // The move carries the kept objects along with the open handle. From here on the test works
    // with moved and leaves db alone.
    Connection moved(std::move(db));
    EXPECT_EQ(moved.Learnt<Learnt>().value, 7);
    // Each round leaves a 1 behind, so the next would read 1 instead of 0 if anything outlived
    // close(). Several rounds give the allocator the chance to hand out the same handle address
    // again.
    for (int i = 0; i < 3; ++i) {
        moved.close();
        moved.open(path);
        EXPECT_EQ(moved.Learnt<Learnt>().value, 0);
        moved.Learnt<Learnt>().value = 1;
    }
}

TEST_F(SqliteTest, BindByNameSetsTheValue)
{
    // The two parameters carry different prefixes, : and @, and both are found by the bare name
    // below.
    Statement ins(db, QStringLiteral("INSERT INTO t (id, v) VALUES (:id, @v)"));
    // The calls can be chained because a bind returns its statement.
    ins.bindInt64(QStringLiteral("id"), 7).bindWide(QStringLiteral("v"), QStringLiteral("Жук"));
    ins.exec();
    Statement sel(db, QStringLiteral("SELECT id, v FROM t"));
    ASSERT_TRUE(sel.step());
    EXPECT_EQ(sel.columnInt64(QStringLiteral("id")), 7);
    EXPECT_EQ(sel.columnWide(QStringLiteral("v")), QStringLiteral("Жук"));
}

TEST_F(SqliteTest, ResetKeepsBindingsAndClearBindingsDropsThem)
{
    Statement ins(db, QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)"));
    ins.bindInt64(0, 1).bindText(1, QStringLiteral("x"));
    ins.exec();
    ins.exec();   // exec resets: the same bindings run again
    // A parameter without a value counts as NULL in SQLite, so the third run stores a row with
    // both columns NULL. The three runs thus leave two rows with 'x' and one without.
    ins.clearBindings();
    ins.exec();
    EXPECT_EQ(count(QStringLiteral("v = 'x'")), 2);
    EXPECT_EQ(count(QStringLiteral("v IS NULL AND id IS NULL")), 1);
}

TEST_F(SqliteTest, UnknownParameterOrColumnNameRaises)
{
    Statement ins(db, QStringLiteral("INSERT INTO t (id) VALUES (:id)"));
    // The lookup itself does not raise; it answers -1, since 0 is the index of the first
    // parameter.
    EXPECT_EQ(ins.parameterIndex(QStringLiteral("nope")), -1);
    try {
        ins.bindInt64(QStringLiteral("nope"), 1);
        FAIL() << "no exception";
    } catch (const ESQLiteError &e) {
        // The bind by name turns the failed lookup into SQLite's own code for an index out of
        // range.
        EXPECT_EQ(e.primaryCode(), SQLITE_RANGE);
    }
    insert(1);
    Statement sel(db, QStringLiteral("SELECT id FROM t"));
    // The statement stands on a row here, so the unknown name is the one reason left for the error
    // below.
    ASSERT_TRUE(sel.step());
    EXPECT_THROW(sel.columnInt(QStringLiteral("nope")), ESQLiteError);
}

// ---------------------------------------------------------------------------------------------
// Readers of dates and Booleans

// Dates are stored as the formatter's "dd.MM.yyyy" writes them, whatever the year.
TEST(SqlDateText, WritesWhatTheFormatterWrites)
{
    // Years of fewer and of more than four digits and one before our era, where padding and sign
    // matter, then a leap day and the date of day number 0.
    std::vector<QDate> dates = {QDate(1, 1, 1),    QDate(999, 12, 31), QDate(1000, 1, 1),  QDate(9999, 12, 31),
                                QDate(10000, 1, 1), QDate(-44, 3, 15), QDate(2024, 2, 29), QDate(1899, 12, 30)};
    // Covers each day of the leap year 2020 and the turn of the year on both sides.
    for (QDate d(2019, 12, 25); d <= QDate(2021, 1, 5); d = d.addDays(1))
        dates.push_back(d);
    for (const QDate &date : dates) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(dateText(date), date.toString(QStringLiteral("dd.MM.yyyy")));
        // Reading back is checked for four-digit years alone; outside that range this test fixes
        // just the written text.
        if (date.year() >= 1000 && date.year() <= 9999) {
            EXPECT_EQ(dateFromText(dateText(date)), date);
        }
    }
    EXPECT_EQ(dateText(QDate()), QString());
}

TEST_F(SqliteTest, DateReaderAcceptsEveryStoredForm)
{
    const QDate march1(2024, 3, 1);
    struct Case { const char *sqlValue; QDate expected; };
    // The values are SQL literals, so their spelling picks the storage class: quotes give text,
    // 45352 an integer, 45352.75 a real, x'..' a blob. A blob is no date even when its bytes are
    // digits. The three huge numbers lie outside the 64-bit range, whose lowest value is about
    // -9.22e18, so they must be refused rather than converted to an integer.
    const Case cases[] = {
        {"'01.03.2024'", march1},
        {"'1.3.2024'", march1},
        {"'2024-03-01'", march1},           // DEFAULT CURRENT_DATE
        {"'2024-03-01 10:11:12'", march1},
        {"'2024-03-01T10:11:12'", march1},
        {"'01.03.2024 23:59:59'", march1},
        {"45352", march1},                  // day number
        {"45352.75", march1},               // date-time value: its whole part
        {"'45352'", march1},
        {"0", QDate(1899, 12, 30)},
        {"NULL", QDate()},
        {"''", QDate()},
        {"'abc'", QDate()},
        {"'31.02.2024'", QDate()},
        {"x'3031'", QDate()},
        {"'453e25'", QDate()},              // a day number no date can have
        {"-9.3e18", QDate()},
        {"1e300", QDate()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sqlValue);
        Statement sel(db, QStringLiteral("SELECT %1").arg(QLatin1String(c.sqlValue)));
        ASSERT_TRUE(sel.step());
        // A default QDate stands for "no date": unreadable input gives an invalid date and no
        // exception.
        EXPECT_EQ(sel.columnDate(0), c.expected);
    }
    EXPECT_EQ(dayNumber(march1), 45352);
    // The fraction is the time of day. It is cut off and not rounded, or 45352.99 would become 2
    // March.
    EXPECT_EQ(dateFromDayNumber(45352.99), march1);
}

TEST_F(SqliteTest, BoolReaderTakesNonZeroNumbersAndTrueInAnyCase)
{
    // Text counts as true when it spells "true" in any case or is the number 1; 'yes' is false. A
    // blob is false whatever its bytes, and so is NULL.
    struct Case { const char *sqlValue; bool expected; };
    const Case cases[] = {
        {"1", true}, {"-1", true}, {"2.5", true}, {"0", false}, {"0.0", false},
        {"'TRUE'", true}, {"'true'", true}, {"'True'", true}, {"'FALSE'", false},
        {"'yes'", false}, {"'1'", true}, {"'0'", false}, {"''", false}, {"NULL", false},
        {"x'01'", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sqlValue);
        Statement sel(db, QStringLiteral("SELECT %1").arg(QLatin1String(c.sqlValue)));
        ASSERT_TRUE(sel.step());
        EXPECT_EQ(sel.columnBool(0), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Errors and connection settings

TEST_F(SqliteTest, ErrorsCarryCodeAndSqliteText)
{
    db.exec(QStringLiteral("CREATE UNIQUE INDEX tid ON t(id)"));
    insert(1);
    try {
        insert(1);
        FAIL() << "no exception";
    } catch (const ESQLiteError &e) {
        // code() is SQLite's extended code, which tells a unique index from other constraints;
        // primaryCode(), used in other tests, is the general one.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_EQ(e.sqliteMessage(), QStringLiteral("UNIQUE constraint failed: t.id"));
        EXPECT_STREQ(e.what(), "Ошибка SQL: UNIQUE constraint failed: t.id");
    }
    // The failed statement left no lock behind: a transaction can still begin and commit.
    Transaction tr(db, Transaction::Mode::Immediate);
    // An insert statement left unfinished by the error could make this commit fail as busy.
    tr.commit();

    // A syntax error shows up while the statement is being prepared, so the constructor raises it.
    EXPECT_THROW(Statement(db, QStringLiteral("SELEC 1")), ESQLiteError);
    EXPECT_THROW(db.exec(QStringLiteral("DROP TABLE nope")), ESQLiteError);
}

TEST_F(SqliteTest, RefusesATextWithASecondStatement)
{
    // SQLite prepares the first statement of a text and leaves the rest unread, so without this
    // check the DROP would be lost without a word. The error comes before anything runs.
    EXPECT_THROW(Statement(db, QStringLiteral("DELETE FROM t; DROP TABLE t")), ESQLiteError);
    EXPECT_TRUE(db.tableExists(QStringLiteral("t")));
    // A closing semicolon and blanks after it are no second statement. The DELETE is prepared here
    // and not run.
    EXPECT_NO_THROW(Statement(db, QStringLiteral("DELETE FROM t;  ")));
}

TEST_F(SqliteTest, DoubleQuotedWordsNameColumnsOnly)
{
    // With the legacy misfeature "TRUE" would silently be the text TRUE.
    EXPECT_THROW(Statement(db, QStringLiteral("UPDATE t SET v = \"TRUE\"")), ESQLiteError);
}

TEST_F(SqliteTest, OpensWithRollbackJournalFullSyncAndBusyTimeout)
{
    EXPECT_EQ(db.journalMode(), QStringLiteral("delete"));
    // 2 is SQLite's number for FULL.
    EXPECT_EQ(db.synchronous(), 2);
    Statement busy(db, QStringLiteral("PRAGMA busy_timeout"));
    ASSERT_TRUE(busy.step());
    // In milliseconds. Tests that expect a lock conflict set a shorter wait, so as not to sit
    // through these five seconds.
    EXPECT_EQ(busy.columnInt(0), 5000);
    EXPECT_EQ(sqlite3_db_mutex(db.handle()), nullptr) << "a connection is one thread's at a time and takes no lock of its own";
}

TEST_F(SqliteTest, OpeningAMissingFileWithoutCreateFails)
{
    Connection other;
    OpenOptions options;
    // Replaces the default flags, which let SetUp create its file; without the create flag SQLite
    // reports a missing file.
    options.flags = ReadWrite;
    try {
        other.open(dir.filePath(QStringLiteral("missing.sqb")), options);
        FAIL() << "no exception";
    } catch (const ESQLiteError &e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_CANTOPEN);
    }
    // SQLite may hand out a handle even when opening fails, so the connection must drop it and
    // count as closed.
    EXPECT_FALSE(other.isOpen());
}

TEST_F(SqliteTest, LastInsertIdAndChanges)
{
    insert(5);
    insert(6);
    // This is the rowid and not the id column: id is no primary key here, so the rows with id 5
    // and 6 have rowids 1 and 2.
    EXPECT_EQ(db.lastInsertId(), 2);
    db.exec(QStringLiteral("UPDATE t SET v = 1"));
    EXPECT_EQ(db.changes(), 2);
    EXPECT_EQ(db.columnNames(QStringLiteral("t")), QStringList({QStringLiteral("id"), QStringLiteral("v")}));
    // An unknown table gives an empty list and no error.
    EXPECT_TRUE(db.columnNames(QStringLiteral("nope")).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Transaction guard

TEST_F(SqliteTest, GuardRollsBackWhenLeftByAnException)
{
    try {
        Transaction tr(db);
        insert(1);
        // Leaves the block without commit(), so the guard's destructor has to undo the insert
        // while the stack unwinds.
        throw std::runtime_error("boom");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(db.inTransaction());

    {
        Transaction tr(db);
        insert(1);
        tr.commit();
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteTest, NestedGuardIsASavepointThatKeepsOuterWork)
{
    {
        Transaction outer(db);
        insert(1);
        try {
            // SQLite allows no BEGIN inside a transaction, so the inner guard sets a savepoint,
            // whatever mode it is asked for.
            Transaction inner(db, Transaction::Mode::Immediate);
            EXPECT_TRUE(inner.isNested());
            insert(2);
            throw std::runtime_error("inner failure");
        } catch (const std::runtime_error &) {
        }
        // Rolling back the inner guard must end its savepoint and leave the outer transaction
        // open, or the outer commit below would have nothing to commit.
        EXPECT_TRUE(db.inTransaction());
        {
            Transaction inner(db);
            insert(3);
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(count(QStringLiteral("id = 1")), 1);
    EXPECT_EQ(count(QStringLiteral("id = 2")), 0);
    EXPECT_EQ(count(QStringLiteral("id = 3")), 1);
}

TEST_F(SqliteTest, OuterRollbackUndoesCommittedInnerWork)
{
    {
        Transaction outer(db);
        Transaction inner(db);
        insert(1);
        // Committing a savepoint merges its work into the outer transaction and writes nothing
        // final. The outer guard then ends without commit() and takes row 1 with it.
        inner.commit();
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(SqliteTest, GuardInsideAPlainSqlTransactionUsesASavepoint)
{
    db.exec(QStringLiteral("BEGIN"));
    insert(1);
    {
        Transaction tr(db);
        // No other guard exists here, so nesting has to be learnt from the state of the connection
        // and not from a count of guards.
        EXPECT_TRUE(tr.isNested());
        insert(2);
    }
    db.exec(QStringLiteral("COMMIT"));
    // The guard ended without commit(), which undid row 2 alone; the plain COMMIT kept row 1.
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteTest, ImmediateGuardHoldsTheWriteLockFromItsStart)
{
    Transaction tr(db, Transaction::Mode::Immediate);
    Connection other;
    OpenOptions options;
    // With no waiting time the second writer fails at once.
    options.busyTimeoutMs = 0;
    other.open(path, options);
    try {
        other.exec(QStringLiteral("BEGIN IMMEDIATE"));
        FAIL() << "second writer got the lock";
    } catch (const ESQLiteError &e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_BUSY);
    }
}

TEST_F(SqliteTest, CommitOfAnEndedGuardRaises)
{
    Transaction tr(db);
    tr.commit();
    // A second commit is an error and not a silent no-op, so a caller can't take it for saved
    // work.
    EXPECT_THROW(tr.commit(), ESQLiteError);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Statements kept by the connection

namespace {

// The descriptors of this process open on the file.
int openDescriptorsOn(const QString &path)
{
    int n = 0;
    // The links under /proc name the real path, so the path is resolved first in case the
    // temporary folder is reached through a link. The file must exist, as canonicalFilePath()
    // gives an empty text otherwise.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Linux keeps one link for each open descriptor in this folder; each one that leads to the
    // file adds 1.
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += QFile::symLinkTarget(fds.filePath(fd)) == target;
    return n;
}

} // namespace

TEST_F(SqliteTest, ACachedStatementComesBackPreparedWithoutValuesAndReleasesItsReadLock)
{
    insert(1);
    // Both ?1 are the same parameter. With no value bound the condition holds for each row, so a
    // value left over from an earlier use would show in the count.
    const QString sql = QStringLiteral("SELECT count(*) FROM t WHERE id = ?1 OR ?1 IS NULL");
    sqlite3_stmt *first = nullptr;
    {
        CachedStatement q(db, sql);
        first = q->handle();
        q->bindInt64(0, 2);
        ASSERT_TRUE(q->step());   // left in the middle of its run: the guard resets it
        EXPECT_EQ(q->columnInt(0), 0);
    }
    Connection other;
    // With a time-out of 0 the insert below fails at once if the kept statement still holds its
    // shared lock, since a commit needs the file free of readers.
    other.open(path, OpenOptions{ReadWrite, 0});
    other.exec(QStringLiteral("INSERT INTO t (id) VALUES (2)"));   // no read lock of ours in the way
    CachedStatement again(db, sql);
    EXPECT_EQ(again->handle(), first) << "prepared once";
    ASSERT_TRUE(again->step());
    // Rows 1 and 2 are both counted. Had the value 2 stayed bound, the count would be 1.
    EXPECT_EQ(again->columnInt(0), 2) << "the value bound before is gone";

    // A use inside a use of the same text runs a statement of its own.
    CachedStatement inner(db, sql);
    // The kept statement is in use by again; sharing it would reset that run and overwrite its
    // values.
    EXPECT_NE(inner->handle(), first);
    inner->bindInt64(0, 1);
    ASSERT_TRUE(inner->step());
    EXPECT_EQ(inner->columnInt(0), 1);
}

TEST_F(SqliteTest, CloseReleasesTheFileWhateverTheConnectionKept)
{
    // One reading and one writing statement, so that both kinds are in the connection's keeping
    // when it closes.
    for (const char *sql : {"SELECT count(*) FROM t", "INSERT INTO t (id) VALUES (1)"}) {
        CachedStatement q(db, QString::fromLatin1(sql));
        q->exec();
    }
    // Shows that the helper does see the open file; without this the 0 after closing would prove
    // nothing.
    ASSERT_GT(openDescriptorsOn(path), 0);
    // SQLite keeps the file open while a prepared statement of the connection remains, so the kept
    // ones must be finalized first.
    db.close();
    EXPECT_EQ(openDescriptorsOn(path), 0);
    db.open(path);
    // The text was used before the close, but its old statement belonged to the old handle; it has
    // to be prepared anew.
    CachedStatement q(db, QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_TRUE(q->step());
    EXPECT_EQ(q->columnInt(0), 1);
}

// A write that finds the file held by a reader tells the reader once, then waits as the busy
// time-out does: it goes through when the reader gives way, and fails as before when it does not.
// The reader is told from the one call made before, also after the connection let the file go and
// took it again (as a backup copy or an import does under a running program).
TEST_F(SqliteTest, AWriteThatMeetsAReaderTellsItOnceAndGoesOnWhenItGivesWay)
{
    insert(1);
    insert(2);
    std::unique_ptr<Statement> reading;
    bool givesWay = true;
    int told = 0;
    // All runs in one thread, so during the insert's wait this call is the one chance for the read
    // to end. It is set once, before the loop, and must survive close() and open().
    db.setOnBusy([&] {
        ++told;
        if (givesWay)
            reading.reset();
    });
    const struct
    {
        const char *name;
        bool reopened;
        bool givesWay;
        int id;
    } cases[] = {
        {"the reader gives way", false, true, 10},
        {"the reader gives way after the file was closed and opened again", true, true, 11},
        {"the reader gives way after a second close and open", true, true, 12},
        {"the reader keeps its read", false, false, 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reopened) {
            db.close();
            db.open(path);
        }
        // Comes after the reopening, because open() sets the time-out from its own options. It
        // also keeps the case in which the reader stays down to 300 ms.
        db.setBusyTimeout(300);
        givesWay = c.givesWay;
        told = 0;
        OpenOptions readOnly;
        readOnly.flags = ReadOnly;
        Connection reader(path, readOnly);
        reading = std::make_unique<Statement>(reader, QStringLiteral("SELECT id FROM t"));
        ASSERT_TRUE(reading->step());   // a read under way holds the file against a commit

        if (c.givesWay) {
            EXPECT_NO_THROW(insert(c.id));
            EXPECT_EQ(count(QStringLiteral("id = %1").arg(c.id)), 1);
        } else {
            try {
                insert(c.id);
                ADD_FAILURE() << "a write went through a read under way";
            } catch (const ESQLiteError &e) {
                EXPECT_EQ(e.primaryCode(), SQLITE_BUSY);
                EXPECT_TRUE(e.busy());
            }
        }
        // SQLite calls a busy handler again and again during the wait, yet the reader must hear of
        // it a single time, also when it does not give way.
        EXPECT_EQ(told, 1);
        // The statement belongs to reader, which is destroyed at the end of this round, so it has
        // to go first.
        reading.reset();
    }
    // The callback refers to locals of this test while db lives on in the fixture, so it is taken
    // out before they disappear.
    db.setOnBusy({});
}
