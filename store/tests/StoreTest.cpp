// Tests of the local store: the schema of a new database, the owner and version checks, the
// upgrade of the layout before box 14 (also after a failure or a killed process), the option
// store, the database-in-use marker, the inserts and the register's pages.
#include "store/LocalStore.h"
#include "store/QelCredentials.h"
#include "store/StoreSchema.h"

#include "Platform/Dialogs.h"
#include "Platform/BlobText.h"
#include "tests/support/KillPoints.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>

#include <sys/wait.h>
#include <unistd.h>
#include "Platform/messages/EventIds.h"

using namespace Platform::Sql;

// Readable failure messages for Qt texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The same key is written into the stores and presented at the load, and a store with another key
// is refused. Its Cyrillic letters also take it through the wide blobs of Options2.
const QString kTppKey = QStringLiteral("K3y-Палата-001");
// The section, kept in the UserName column, of the options shared by all users. The same option
// name in another section is another option.
const QString kCommon = QStringLiteral("COMMON_USER");

// ---------------------------------------------------------------------------------------------
// The certificate table as it must be: name, declared type, NOT NULL, default.

struct ColumnSpec
{
    const char *name;
    const char *type;
    bool notNull;
    const char *defaultValue;   // as pragma table_info shows it; nullptr for none
};

// The order is that of the table: expectColumns walks the list in step with the column numbers.
// The first fifty entries also describe the old layout, and the last three came with box 14, so a
// new column belongs at the end.
const ColumnSpec kMcod[] = {
    {"id", "INTEGER", true, nullptr},          {"comment", "BLOB", false, nullptr},
    {"STATUS", "INTEGER", false, "6"},         {"d01", "INTEGER", false, nullptr},
    {"RefereceNo", "TEXT(14)", true, nullptr}, {"d03", "TEXT", true, nullptr},
    {"x1", "DATE", false, "CURRENT_DATE"},     {"x2", "TEXT", false, nullptr},
    {"x3", "INTEGER", true, nullptr},          {"NumLocale", "INTEGER", true, nullptr},
    {"Sender", "BLOB", false, nullptr},        {"Exporter", "BLOB", false, nullptr},
    {"Recipient", "BLOB", false, nullptr},     {"Importer", "BLOB", false, nullptr},
    {"d3", "BLOB", false, nullptr},            {"d4", "BLOB", false, nullptr},
    {"d111", "BLOB", false, nullptr},          {"d112", "DATE", false, "CURRENT_DATE"},
    {"d121", "TEXT", false, nullptr},          {"d122", "TEXT", false, nullptr},
    {"d123", "DATE", false, "CURRENT_DATE"},   {"DateBad", "DATE", false, nullptr},
    {"AuthorBad", "TEXT", false, nullptr},     {"TextBad", "BLOB", false, nullptr},
    {"People", "TEXT", false, nullptr},        {"RefNumCC", "TEXT(2)", false, nullptr},
    {"RefNumG", "INTEGER", false, nullptr},    {"RefNumNum", "INTEGER", false, nullptr},
    {"sel", "BOOLEAN", false, nullptr},        {"People13", "TEXT", false, nullptr},
    {"Locale13", "TEXT", false, nullptr},      {"d114", "TEXT", false, nullptr},
    {"goDuplicate", "TEXT(14)", false, nullptr}, {"goInstead", "TEXT(14)", false, nullptr},
    {"goCancel", "TEXT(14)", false, nullptr},  {"goTrue", "TEXT(14)", false, nullptr},
    {"LastDate", "INTEGER", true, nullptr},
    {"fSize1", "INTEGER", false, nullptr},     {"fSize2", "INTEGER", false, nullptr},
    {"fSize3", "INTEGER", false, nullptr},     {"fSize4", "INTEGER", false, nullptr},
    {"fSize5", "INTEGER", false, nullptr},     {"fSize6", "INTEGER", false, nullptr},
    {"fSize7", "INTEGER", false, nullptr},     {"fSize8", "INTEGER", false, nullptr},
    {"fSize9", "INTEGER", false, nullptr},     {"fSize10", "INTEGER", false, nullptr},
    {"fSize11", "INTEGER", false, nullptr},    {"fSize12", "INTEGER", false, nullptr},
    {"fSize13", "INTEGER", false, nullptr},
    {"actNumber14", "BLOB", false, nullptr},   {"actDate14", "INTEGER", false, nullptr},
    {"actPresent14", "BOOLEAN", false, "TRUE"},
};
// The old stores are filled and fingerprinted over these first fifty columns, and a store that was
// not upgraded must still count exactly as many. The current layout has 53.
constexpr int kOldColumnCount = 50;   // the layout before box 14 ends with fSize13

// Nothing but the value of idM ties a goods row to its certificate: the table has no key and no
// required column.
const ColumnSpec kDcod[] = {
    {"idM", "INTEGER", false, nullptr}, {"d6", "BLOB", false, nullptr},  {"d71", "BLOB", false, nullptr},
    {"d72", "BLOB", false, nullptr},    {"d8", "BLOB", false, nullptr},  {"d9", "BLOB", false, nullptr},
    {"d101", "BLOB", false, nullptr},   {"d102", "BLOB", false, nullptr}, {"d11", "BLOB", false, nullptr},
};

// The table itself does not forbid two rows for one section and name. One row per option is up to
// the code that saves, which is why the option tests count rows.
const ColumnSpec kOptions2[] = {
    {"UserName", "BLOB", false, nullptr}, {"ParamName", "BLOB", false, nullptr}, {"Value", "BLOB", false, nullptr},
};

// The old layout as the installations before box 14 created it.
const char *const kOldLayout[] = {
    "CREATE TABLE mcod ([id]          INTEGER NOT NULL UNIQUE, [comment]     BLOB, [STATUS]      INTEGER DEFAULT 6, "
    "[d01]         INTEGER, [RefereceNo]  TEXT(14) NOT NULL, [d03]         TEXT NOT NULL, [x1]          DATE DEFAULT "
    "CURRENT_DATE, [x2]        TEXT, [x3]        INTEGER NOT NULL, [NumLocale] INTEGER NOT NULL, [Sender]    BLOB, "
    "[Exporter]  BLOB, [Recipient] BLOB, [Importer]  BLOB, [d3]        BLOB, [d4]        BLOB, [d111]      BLOB, "
    "[d112]      DATE DEFAULT CURRENT_DATE, [d121]      TEXT, [d122]      TEXT, [d123]      DATE DEFAULT CURRENT_DATE, "
    "[DateBad]   DATE, [AuthorBad] TEXT, [TextBad]   BLOB, [People]    TEXT, [RefNumCC]  TEXT(2), [RefNumG]   INTEGER, "
    "[RefNumNum] INTEGER, [sel]       BOOLEAN, [People13]  TEXT, [Locale13]  TEXT, [d114]      TEXT, [goDuplicate] "
    "TEXT(14), [goInstead]  TEXT(14), [goCancel]   TEXT(14), [goTrue]     TEXT(14), [LastDate]  INTEGER NOT NULL, "
    "[fSize1]     INTEGER, [fSize2]     INTEGER, [fSize3]     INTEGER, [fSize4]     INTEGER, [fSize5]     INTEGER, "
    "[fSize6]     INTEGER, [fSize7]     INTEGER, [fSize8]     INTEGER, [fSize9]     INTEGER, [fSize10]     INTEGER, "
    "[fSize11]     INTEGER, [fSize12]     INTEGER, [fSize13]     INTEGER);",
    "CREATE INDEX MCode ON mcod(RefNumG DESC,RefNumNum DESC);",
    "CREATE INDEX MCodeDate ON mcod(LastDate DESC);",
    "CREATE TABLE dcod ([idM]       INTEGER, [d6]        BLOB, [d71]       BLOB, [d72]       BLOB, [d8]        BLOB, "
    "[d9]        BLOB, [d101]      BLOB, [d102]      BLOB, [d11]       BLOB );",
    "CREATE INDEX diCode ON dcod(idM);",
    "CREATE TABLE Options2 ([UserName]     BLOB, [ParamName]    BLOB, [Value]        BLOB);",
};

// The count may be at most 53, the length of kMcod.
QStringList columnNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromLatin1(kMcod[i].name));
    return names;
}

// A value for every column of certificate n, covering each kind the register holds.
QVariant oldValue(const QString &column, int n)
{
    // Callers pass names taken from columnNames, so the loop finds the entry that is read right
    // after it.
    const ColumnSpec *spec = nullptr;
    for (const ColumnSpec &c : kMcod)
        if (column == QLatin1String(c.name))
            spec = &c;
    const QString type = QString::fromLatin1(spec->type);
    // Columns with a rule of their own must come before the rules by type. DateBad and x1, for
    // example, would otherwise fall under the general DATE rule.
    if (column == QLatin1String("id"))
        return n;
    // The test for 5 wins over the one for 7: certificate 35 gets FALSE, 7 gets NULL and 1 gets
    // TRUE. The upgrade thus meets all three states of the mark and has to turn each into TRUE.
    if (column == QLatin1String("sel"))
        return n % 5 == 0 ? QVariant(QStringLiteral("FALSE")) : n % 7 == 0 ? QVariant() : QVariant(QStringLiteral("TRUE"));
    // Odd numbers get a day from 01 to 09: 3 gives 04.04.2023. Even ones stay NULL, which makes
    // 500 of the 1000 certificates in the large upgrade test.
    if (column == QLatin1String("DateBad"))
        return n % 2 ? QVariant(QStringLiteral("0%1.04.2023").arg(1 + n % 9)) : QVariant();   // empty stays empty
    // Both spellings of a date occur: 3 gives the ISO form, 1 the dotted one. The fingerprint
    // compares the stored text, so an upgrade that rewrote one into the other would fail.
    if (column == QLatin1String("x1"))
        return n % 3 ? QVariant(QStringLiteral("01.03.2024")) : QVariant(QStringLiteral("2024-03-01"));
    if (type == QLatin1String("DATE"))
        return n % 4 ? QVariant(QStringLiteral("15.02.2024")) : QVariant();
    // Certificates 1, 7, 13 and so on get NULL. The other blobs carry the column's name and the
    // certificate's number, so a value copied into the wrong column or row shows in the
    // fingerprint.
    if (type == QLatin1String("BLOB"))
        return n % 6 == 1 ? QVariant() : QVariant(Platform::wideToBlob(QStringLiteral("%1 «%2» №%3").arg(column, QStringLiteral("ООО Ромашка"), QString::number(n))));
    // SQLite does not enforce the length in TEXT(14) or TEXT(2), so the text is cut here. Required
    // columns never get NULL: certificate 8 has NULL in x2 but a text in d03.
    if (type.startsWith(QLatin1String("TEXT")))
        return n % 6 == 2 && !spec->notNull ? QVariant() : QVariant(QStringLiteral("Тверь-%1").arg(n).left(type == QLatin1String("TEXT(2)") ? 2 : 14));
    // LastDate is required and takes only 17 different values, so a large register has many
    // certificates under one entry of the index on it.
    if (column == QLatin1String("LastDate"))
        return 45000 + n % 17;
    // The remaining columns hold numbers from 6 to 10, or NULL where that is allowed: certificate
    // 9 has NULL in d01 but 10 in x3.
    return n % 6 == 3 && !spec->notNull ? QVariant() : QVariant(6 + n % 5);
}

// Writes past SaveOption, so a test can lay out the options of an old or foreign store before any
// LocalStore opens it. It only inserts: a second call for the same name adds a second row.
void writeOptionRaw(Connection &db, const QString &section, const QString &name, const QString &value)
{
    Statement ins(db, QStringLiteral("INSERT INTO Options2 (UserName, ParamName, Value) VALUES (?, ?, ?)"));
    ins.bindWide(0, section).bindWide(1, name).bindWide(2, value).exec();
}

// Reads past ReadOption and gives a marker text for a missing row, which keeps it apart from an
// option stored empty. The names must be bound as wide blobs, since in SQLite a text never equals
// a blob.
QString readOptionRaw(Connection &db, const QString &section, const QString &name)
{
    Statement q(db, QStringLiteral("SELECT Value FROM Options2 WHERE UserName = ? AND ParamName = ?"));
    q.bindWide(0, section).bindWide(1, name);
    return q.step() ? q.columnWide(0) : QStringLiteral("<none>");
}

// The query must give one row with a number first. A count(*) does so on an empty table too, so
// the result of step is not looked at.
int countRows(Connection &db, const QString &sql)
{
    Statement q(db, sql);
    q.step();
    return q.columnInt(0);
}

// Every old column (but the search mark) of every certificate, in id order, as SQL literals.
QStringList fingerprint(Connection &db)
{
    // The quote function writes NULL as a word and a blob as a hex literal, so NULL, an empty blob
    // and an empty text all look different. Without it a single NULL would turn the whole joined
    // row into NULL.
    QStringList quoted;
    // The search mark is left out because every load sets it to TRUE, which would make a correct
    // upgrade look like a changed register.
    for (const QString &c : columnNames(kOldColumnCount))
        if (c != QLatin1String("sel"))
            quoted.append(QStringLiteral("quote([%1])").arg(c));
    Statement q(db, QStringLiteral("SELECT ") + quoted.join(QStringLiteral("||'|'||")) + QStringLiteral(" FROM mcod ORDER BY id"));
    QStringList rows;
    while (q.step())
        rows.append(q.columnText(0));
    return rows;
}

// One entry of the event log: the first string names the place it came from, and a second, where
// there is one, holds the error's text.
struct Event
{
    quint32 type;
    quint32 id;
    QStringList strings;
};

// Each test works in a temporary folder of its own that holds the store, the event log and the
// configuration. What the load would show to the user is read back from dialogs.messages(), which
// collects over the whole test, also when a test loads several stores.
class StoreTest : public ::testing::Test
{
protected:
    StoreTest()
    {
        // The variables belong to the whole process, so each test's constructor replaces those of
        // the test before. They are set here, ahead of SetUp and of any store a test opens.
        qputenv("QZ7_ROOT", root.path().toUtf8());
        qputenv("QZ7_EVENT_LOG", root.filePath(QStringLiteral("events.jsonl")).toUtf8());
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        // The data folder is not made here. A load on a fresh path has to make it, and a test that
        // puts a file there calls mkpath first.
        path = root.filePath(QStringLiteral("data/QZ7.sqb"));
    }
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // The load as the data module runs it: its messages shown as they come, its refusal last.
    StoreLoadResult load(LocalStore &store, UpgradeObserver observer = UpgradeObserver())
    {
        StoreIdentity identity{kTppKey, QStringLiteral("г. Тверь, ул. Советская, 1")};
        // These defaults come back in the insert test as the preset parameters 6 to 9: the date in
        // x1, the name in x2, then 7 in x3 and 3 in NumLocale.
        InsertDefaults defaults{QStringLiteral("Иванов"), 7, 3, QDate(2024, 5, 9)};
        // Whatever the test passed as tell is replaced, so every message reaches dialogs. The
        // stage and progress callbacks stay those of the test.
        observer.tell = Platform::showNotice;
        const StoreLoadResult result = store.loadStore(identity, defaults, observer);
        // The refusal is not shown by loadStore but handed back. Showing it here makes it the last
        // message of the load, as the tests that look at the last message expect.
        if (result.refusal)
            Platform::showNotice(*result.refusal);
        return result;
    }

    // The log is read anew at each call, so entries written since the last call are seen. A log
    // that does not exist, as after a test removed it, counts as empty.
    QList<Event> events()
    {
        QFile f(root.filePath(QStringLiteral("events.jsonl")));
        QList<Event> list;
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // The piece after a closing line break is empty and is no entry.
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // The type is a JSON number but the id is hexadecimal text: 40000101 in the log
            // becomes 0x40000101.
            Event e{quint32(o.value(QStringLiteral("type")).toInt()),
                    o.value(QStringLiteral("id")).toString().toUInt(nullptr, 16), {}};
            for (const QJsonValue &s : o.value(QStringLiteral("strings")).toArray())
                e.strings.append(s.toString());
            list.append(e);
        }
        return list;
    }

    // The first string must match exactly, while the second need only contain the given text,
    // because it can hold wording from SQLite. An entry with a single string never satisfies a
    // search for a second one, and the order of entries plays no part.
    bool hasEvent(quint32 type, quint32 id, const QString &firstString, const QString &secondContains = QString())
    {
        for (const Event &e : events())
            if (e.type == type && e.id == id && !e.strings.isEmpty() && e.strings.first() == firstString
                && (secondContains.isEmpty() || (e.strings.size() > 1 && e.strings.at(1).contains(secondContains))))
                return true;
        return false;
    }

    // A store of the layout before box 14 holding `rows` certificates (ids with gaps).
    void makeOldStore(int rows, const std::function<void(Connection &)> &options)
    {
        // SQLite creates a missing file when it is opened, but not a missing folder.
        QDir().mkpath(root.filePath(QStringLiteral("data")));
        Connection db(path);
        for (const char *sql : kOldLayout)
            db.exec(QString::fromUtf8(sql));
        // One transaction holds all the rows. Committed one by one, a thousand inserts would each
        // wait for the disk.
        Transaction tr(db);
        const QStringList columns = columnNames(kOldColumnCount);
        QStringList marks;
        for (int i = 0; i < kOldColumnCount; ++i)
            marks.append(QStringLiteral("?"));
        Statement ins(db, QStringLiteral("INSERT INTO mcod (") + columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (")
                              + marks.join(QLatin1Char(',')) + QStringLiteral(")"));
        for (int r = 0; r < rows; ++r) {
            // For 1000 rows the ids are 1 to 500 and then 101500 to 102997 in steps of 3. For 3
            // rows they are 1, 100003 and 100006.
            const int id = r < rows / 2 ? r + 1 : 100000 + 3 * r;   // a gap far wider than a copy step
            // All fifty places are bound again for each certificate, so no value of the row before
            // is carried over.
            for (int c = 0; c < kOldColumnCount; ++c)
                ins.bindValue(c, oldValue(columns.at(c), id));
            ins.exec();
        }
        Statement goods(db, QStringLiteral("INSERT INTO dcod (idM, d6, d8) VALUES (?, ?, ?)"));
        // Certificate 1 gets one goods row, and the row is written even when no certificate is.
        // The upgrade tests count on there being exactly one.
        goods.bindInt64(0, 1).bindWide(1, QStringLiteral("1")).bindWide(2, QStringLiteral("Товар")).exec();
        // The options decide what the load does with the store: without them it has neither an
        // owner's key nor a version.
        if (options)
            options(db);
        tr.commit();
    }

    // The usual options of an old store: the matching key, so the owner check passes, and version
    // 5, which the load upgrades.
    static void version5(Connection &db)
    {
        writeOptionRaw(db, kCommon, QStringLiteral("Key"), kTppKey);
        writeOptionRaw(db, kCommon, QStringLiteral("VersionSQB"), QStringLiteral("5"));
    }

    QStringList oldFingerprint()
    {
        // The connection closes on return, so it holds no lock on the store when the load that
        // follows begins.
        Connection db(path);
        return fingerprint(db);
    }

    // The folder is removed when this member is destroyed. Being the first member, it goes last,
    // after the dialogs and after any store a derived fixture holds.
    QTemporaryDir root;
    QString path;
    Platform::ScriptedDialogs dialogs;
};

void expectColumns(Connection &db, const QString &table, const ColumnSpec *begin, const ColumnSpec *end)
{
    Statement info(db, QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?) ORDER BY cid"));
    info.bindText(0, table);
    for (const ColumnSpec *c = begin; c != end; ++c) {
        SCOPED_TRACE(table.toStdString() + "." + c->name);
        // A failed assertion leaves only this function; the calling test goes on with its next
        // check.
        ASSERT_TRUE(info.step()) << "column missing";
        EXPECT_EQ(info.columnText(0), QString::fromLatin1(c->name));
        EXPECT_EQ(info.columnText(1), QString::fromLatin1(c->type));
        EXPECT_EQ(info.columnInt(2) != 0, c->notNull);
        // Defaults are compared as the text written in the schema, for instance TRUE and not 1. A
        // column without a default must show NULL there.
        if (c->defaultValue)
            EXPECT_EQ(info.columnText(3), QString::fromLatin1(c->defaultValue));
        else
            EXPECT_TRUE(info.isNull(3));
    }
    EXPECT_FALSE(info.step()) << table.toStdString() << " has more columns than specified";
}

// ---------------------------------------------------------------------------------------------
// A new database

TEST_F(StoreTest, MissingDatabaseIsCreatedWithExactlyTheSpecifiedSchema)
{
    LocalStore store(path);
    const StoreLoadResult r = load(store);
    ASSERT_FALSE(r.workStopped);
    EXPECT_TRUE(r.created);
    EXPECT_FALSE(r.upgraded);
    ASSERT_EQ(dialogs.messages().size(), 1);   // "new database created"
    EXPECT_EQ(dialogs.messages().first().caption, QStringLiteral("QZ7"));

    Connection &db = store.db();
    expectColumns(db, QStringLiteral("mcod"), std::begin(kMcod), std::end(kMcod));
    expectColumns(db, QStringLiteral("dcod"), std::begin(kDcod), std::end(kDcod));
    expectColumns(db, QStringLiteral("Options2"), std::begin(kOptions2), std::end(kOptions2));

    // Objects: the three tables, the three indexes, the UNIQUE of id, our own indexes (pending
    // search marks; the numbering's free-sequence and blank-number walks; the day packet's counts
    // by status) and our table of what the central database holds.
    Statement objects(db, QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name"));
    QStringList found;
    while (objects.step())
        found.append(objects.columnText(0) + QLatin1Char(' ') + objects.columnText(1) + QLatin1Char(' ') + objects.columnText(2));
    // The names sort by character code, so capitals come first: MCode stands before diCode. SQLite
    // makes sqlite_autoindex_mcod_1 by itself for the UNIQUE of id, and the name is its own
    // choice.
    EXPECT_EQ(found, QStringList({
                         QStringLiteral("index MCode mcod"),
                         QStringLiteral("index MCodeDate mcod"),
                         QStringLiteral("index diCode dcod"),
                         QStringLiteral("index mcodBlank mcod"),
                         QStringLiteral("index mcodSelPending mcod"),
                         QStringLiteral("index mcodSeqFree mcod"),
                         QStringLiteral("index mcodStatus mcod"),
                         QStringLiteral("index sqlite_autoindex_mcod_1 mcod"),
                         QStringLiteral("table CentralCopy CentralCopy"),
                         QStringLiteral("table Options2 Options2"),
                         QStringLiteral("table dcod dcod"),
                         QStringLiteral("table mcod mcod"),
                     }));

    struct IndexSpec { const char *table; const char *index; const char *columns; bool unique; };
    const IndexSpec indexes[] = {
        {"mcod", "MCode", "RefNumG DESC,RefNumNum DESC", false},
        {"mcod", "MCodeDate", "LastDate DESC", false},
        {"dcod", "diCode", "idM", false},
        {"mcod", "sqlite_autoindex_mcod_1", "id", true},   // id UNIQUE
    };
    for (const IndexSpec &ix : indexes) {
        SCOPED_TRACE(ix.index);
        Statement cols(db, QStringLiteral("SELECT group_concat(name || CASE desc WHEN 1 THEN ' DESC' ELSE '' END, ',') "
                                          "FROM (SELECT * FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno)"));
        cols.bindText(0, QString::fromLatin1(ix.index));
        ASSERT_TRUE(cols.step());
        EXPECT_EQ(cols.columnText(0), QString::fromLatin1(ix.columns));
        Statement uq(db, QStringLiteral("SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2"));
        uq.bindText(0, QString::fromLatin1(ix.table));
        uq.bindText(1, QString::fromLatin1(ix.index));
        ASSERT_TRUE(uq.step());
        EXPECT_EQ(uq.columnInt(0) != 0, ix.unique);
    }

    EXPECT_EQ(readOptionRaw(db, kCommon, QStringLiteral("Key")), kTppKey);
    EXPECT_EQ(readOptionRaw(db, kCommon, QStringLiteral("VersionSQB")), QStringLiteral("6"));
    EXPECT_EQ(r.addressTpp, QStringLiteral("г. Тверь, ул. Советская, 1"));
    EXPECT_EQ(readOptionRaw(db, kCommon, QStringLiteral("Address_TPP")), r.addressTpp);
    // In delete mode an unfinished transaction leaves a file ending in -journal beside the store,
    // which the tests with killed processes look for and rely on. The 2 expected next is SQLite's
    // number for FULL.
    EXPECT_EQ(db.journalMode(), QStringLiteral("delete"));
    EXPECT_EQ(db.synchronous(), 2);

    // No temporary file of the creation is left beside the store.
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("data"))).entryList(QDir::Files), QStringList({QStringLiteral("QZ7.sqb")}));
}

TEST_F(StoreTest, SecondStartNeitherCreatesNorUpgradesNorWrites)
{
    {
        // The block closes the first store, so the second start opens a file that no other
        // connection holds.
        LocalStore store(path);
        ASSERT_FALSE(load(store).workStopped);
    }
    LocalStore store(path);
    const StoreLoadResult r = load(store);
    EXPECT_FALSE(r.workStopped);
    EXPECT_FALSE(r.created);
    EXPECT_FALSE(r.upgraded);
    EXPECT_EQ(dialogs.messages().size(), 1);   // only the first start's
    // The counter covers the rows changed since the connection was opened. Zero means that the
    // second start rewrote no option and no search mark, not even with the value already there.
    EXPECT_EQ(sqlite3_total_changes(store.db().handle()), 0);
}

TEST_F(StoreTest, EmptyFileCountsAsMissing)
{
    QDir().mkpath(root.filePath(QStringLiteral("data")));
    QFile f(path);
    // SQLite opens a file of zero bytes without complaint, as a database with no tables. That it
    // opens is therefore no sign of a store, and the load has to build the schema.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    LocalStore store(path);
    const StoreLoadResult r = load(store);
    EXPECT_FALSE(r.workStopped);
    EXPECT_TRUE(r.created);
}

TEST_F(StoreTest, JournalOfAStoreThatIsGoneIsNotPlayedIntoTheNewOne)
{
    makeOldStore(300, version5);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens a connection of its own after the fork, because an SQLite connection
        // must not be carried from one process into another.
        Connection db(path);
        // A tiny cache makes the changes spill into the file, so the journal becomes hot.
        db.exec(QStringLiteral("PRAGMA cache_size = 2; BEGIN; DELETE FROM mcod; DELETE FROM Options2;"));
        // With _exit no destructor runs, so nothing rolls the transaction back and the journal
        // stays on the disk.
        _exit(0);   // dies inside its transaction
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Were the journal missing, the rest would pass without testing anything.
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
    // Only the database is removed. SQLite finds a journal by its name, so one left here would be
    // taken as belonging to the next file at this path, and pages of the old store would be
    // written into it.
    QFile::remove(path);

    LocalStore store(path);
    const StoreLoadResult r = load(store);
    ASSERT_FALSE(r.workStopped);
    EXPECT_TRUE(r.created);
    // integrity_check gives a single row with ok when it finds nothing, and rows describing the
    // damage otherwise.
    Statement check(store.db(), QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
    EXPECT_EQ(store.db().columnNames(QStringLiteral("mcod")).size(), 53);
    EXPECT_EQ(readOptionRaw(store.db(), kCommon, QStringLiteral("Key")), kTppKey);
}

// Two first starts at once on one data folder: both find no store, and the later one finishes
// making its own after the first has opened and begun writing its store. The first run's store
// stays where it is, with what it wrote, and the later run opens that one; a file left empty
// is still replaced.
TEST_F(StoreTest, AStoreAnotherRunMadeMeanwhileIsNeverReplaced)
{
    for (const bool leftEmpty : {false, true}) {
        SCOPED_TRACE(leftEmpty ? "an empty file" : "another run's store");
        QFile::remove(path);
        LocalStore first(path);
        if (leftEmpty) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile empty(path);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        } else {
            // The first store stays open from here on, as that of a run still at work while the
            // other finishes.
            ASSERT_FALSE(load(first).workStopped);
            ASSERT_TRUE(first.SaveOption(kCommon, QStringLiteral("Written"), QStringLiteral("before")));
        }
        LocalStore later(path);
        // Called directly, this stands for a run that had found no store and gets to placing its
        // own only now, when a file is already there. WhenMissing must leave a store alone but may
        // replace an empty file.
        later.createDatabase(kTppKey, LocalStore::Creation::WhenMissing);
        if (!leftEmpty) {
            // Had the later run replaced the file, this write would still succeed, but into a file
            // that no longer has a name. The reader below would then not find it.
            ASSERT_TRUE(first.SaveOption(kCommon, QStringLiteral("Written"), QStringLiteral("after")));
        }
        first.disconnect();

        // A fresh connection opens whatever now stands at the path, as the next start would.
        LocalStore reader(path);
        ASSERT_FALSE(load(reader).workStopped);
        // In the empty-file pass the option was never written, so the reader gets the empty
        // default.
        EXPECT_EQ(reader.ReadOption(kCommon, QStringLiteral("Written")), leftEmpty ? QString() : QStringLiteral("after"));
        EXPECT_EQ(readOptionRaw(reader.db(), kCommon, QStringLiteral("Key")), kTppKey);
    }
}

// ---------------------------------------------------------------------------------------------
// Version and owner checks

TEST_F(StoreTest, VersionDecidesBetweenOpeningUpgradingAndStopping)
{
    struct Case
    {
        const char *label;
        std::function<void(Connection &)> options;
        bool stopped;
        bool upgraded;
        const char *errorText;   // of the error entry, when stopped
    };
    // Takes names and values in turn and returns the function that writes them. The list is
    // captured by value because makeOldStore calls the function later. The right key is always
    // written, so the version alone decides the outcome.
    const auto opts = [](QStringList pairs) {
        return [pairs](Connection &db) {
            writeOptionRaw(db, kCommon, QStringLiteral("Key"), kTppKey);
            for (int i = 0; i + 1 < pairs.size(); i += 2)
                writeOptionRaw(db, kCommon, pairs.at(i), pairs.at(i + 1));
        };
    };
    // A version that is missing or empty leads to an upgrade just as 5 does, while 3 and 4 are too
    // old. DataBase_Version counts when VersionSQB is absent, and a text that is no number stops
    // the load with an error of its own.
    const Case cases[] = {
        {"version 5", opts({QStringLiteral("VersionSQB"), QStringLiteral("5")}), false, true, nullptr},
        {"no version at all", opts({}), false, true, nullptr},
        {"both versions empty", opts({QStringLiteral("VersionSQB"), QString(), QStringLiteral("DataBase_Version"), QString()}), false, true, nullptr},
        {"older name only", opts({QStringLiteral("DataBase_Version"), QStringLiteral("5")}), false, true, nullptr},
        {"version 4", opts({QStringLiteral("VersionSQB"), QStringLiteral("4")}), true, false,
         "Слишком старая версия файла SQB. Работа невозможна"},
        {"older name 3", opts({QStringLiteral("DataBase_Version"), QStringLiteral("3")}), true, false,
         "Слишком старая версия файла SQB. Работа невозможна"},
        {"no number", opts({QStringLiteral("VersionSQB"), QStringLiteral("five")}), true, false, "'five' не является допустимым целым числом"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(path);
        // The log is cleared for each case. The two cases of a too old version expect the same
        // text, so an entry left by the first would satisfy the second.
        QFile::remove(root.filePath(QStringLiteral("events.jsonl")));
        makeOldStore(3, c.options);
        LocalStore store(path);
        const StoreLoadResult r = load(store);
        EXPECT_EQ(r.workStopped, c.stopped);
        EXPECT_EQ(r.upgraded, c.upgraded);
        if (c.stopped) {
            EXPECT_FALSE(store.isConnected());
            EXPECT_TRUE(hasEvent(1, evCaughtError, QStringLiteral("Data.TDM.LoadAll"), QString::fromUtf8(c.errorText)));
            // The refused load has closed the store, so the layout is read through a separate
            // connection. It must still have the fifty old columns.
            Connection db(path);
            EXPECT_EQ(db.columnNames(QStringLiteral("mcod")).size(), kOldColumnCount);   // untouched
        } else {
            EXPECT_EQ(store.db().columnNames(QStringLiteral("mcod")).size(), 53);
            EXPECT_EQ(readOptionRaw(store.db(), kCommon, QStringLiteral("VersionSQB")), QStringLiteral("6"));
        }
    }
}

TEST_F(StoreTest, CurrentLayoutIsOpenedAsItIs)
{
    {
        LocalStore store(path);
        ASSERT_FALSE(load(store).workStopped);
    }
    // Entries of the creating start are dropped, so the loop below sees only those of the second
    // one.
    QFile::remove(root.filePath(QStringLiteral("events.jsonl")));
    LocalStore store(path);
    const StoreLoadResult r = load(store);
    EXPECT_FALSE(r.upgraded);
    for (const Event &e : events())
        EXPECT_NE(e.id, 0x40000101u) << "an upgrade stage was logged";
}

// A register of the current layout made before the record of what the central database holds
// gets the record empty when it is loaded: none of its certificates counts as held, and the
// layout's version stays.
TEST_F(StoreTest, AStoreWithoutTheCentralRecordGetsItEmpty)
{
    {
        LocalStore store(path);
        ASSERT_FALSE(load(store).workStopped);
        // Without this table, and with its version still 6, the fresh store looks like one made
        // before the record existed.
        store.db().exec(QStringLiteral("DROP TABLE CentralCopy"));
    }
    LocalStore store(path);
    const StoreLoadResult r = load(store);
    ASSERT_FALSE(r.workStopped);
    EXPECT_FALSE(r.upgraded);
    ASSERT_TRUE(store.db().tableExists(QStringLiteral("CentralCopy")));
    EXPECT_EQ(countRows(store.db(), QStringLiteral("SELECT count(*) FROM CentralCopy")), 0);
    EXPECT_EQ(readOptionRaw(store.db(), kCommon, QStringLiteral("VersionSQB")), QStringLiteral("6"));
}

TEST_F(StoreTest, StoreThatCannotBeMadeStopsTheRunWithARussianEntryNamingTheFile)
{
    const QString data = root.filePath(QStringLiteral("data"));
    const struct
    {
        const char *label;
        std::function<void()> arrange;
        QString logged;   // the start of the entry's text
    } cases[] = {
        {"a file where the data folder belongs", [&] { QFile f(data); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); },
         QStringLiteral("не удаётся создать папку ") + data},
        {"a folder where the store belongs", [&] { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inner"))); },
         QStringLiteral("Ошибка SQL: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The case before left either a file or a folder under this name. QFile::remove takes a
        // file and has no effect on a folder, which removeRecursively then takes with its
        // contents.
        QFile::remove(data);
        QDir(data).removeRecursively();
        QFile::remove(root.filePath(QStringLiteral("events.jsonl")));
        // The first case puts a file where the folder should be made. The second makes the store's
        // own path a folder with something in it, so making the folder succeeds and SQLite is the
        // one to fail.
        c.arrange();
        LocalStore store(path);
        EXPECT_TRUE(load(store).workStopped);
        EXPECT_FALSE(store.isConnected());
        // The last matching entry wins. With no entry the text stays empty and the check of its
        // beginning fails.
        QString text;
        for (const Event &e : events())
            if (e.id == evCaughtError && e.strings.size() > 1 && e.strings.first() == QStringLiteral("Data.TDM.LoadAll"))
                text = e.strings.at(1);
        EXPECT_TRUE(text.startsWith(c.logged)) << text.toStdString();
    }
}

TEST_F(StoreTest, ForeignDatabaseStopsTheRun)
{
    makeOldStore(2, [](Connection &db) {
        writeOptionRaw(db, kCommon, QStringLiteral("Key"), QStringLiteral("another installation"));
        // Version 6 needs no upgrade and is not too old, so the refusal can come only from the
        // key.
        writeOptionRaw(db, kCommon, QStringLiteral("VersionSQB"), QStringLiteral("6"));
    });
    LocalStore store(path);
    const StoreLoadResult r = load(store);
    EXPECT_TRUE(r.workStopped);
    // One message means that the refusal came alone, with no notice of an upgrade or a new
    // database before it.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().first().text, QStringLiteral("Для этих данных нужен другой i.cod"));
    EXPECT_EQ(dialogs.messages().first().caption, QStringLiteral("QZ7"));
    EXPECT_EQ(dialogs.messages().first().icon, Platform::MsgIcon::Error);
    EXPECT_TRUE(hasEvent(1, evCaughtError, QStringLiteral("Data.TDM.LoadAll"), QStringLiteral("нужен другой i.cod")));
}

TEST_F(StoreTest, OlderKeyNamePassesTheFirstCheckAndTheUpgradeWritesKey)
{
    struct Case { const char *version; bool stopped; int messages; };
    // With an upgrade, Key is written and the second check passes; without one it fails.
    const Case cases[] = {{"5", false, 1}, {"6", true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        QFile::remove(path);
        // The messages of all cases collect in the same dialogs, so each case counts from here.
        const int before = int(dialogs.messages().size());
        makeOldStore(2, [&](Connection &db) {
            // The key stands only under its older name. The first check accepts that, the second
            // wants Key, and only an upgrade writes Key in between.
            writeOptionRaw(db, kCommon, QStringLiteral("ArmKey"), kTppKey);
            writeOptionRaw(db, kCommon, QStringLiteral("VersionSQB"), QString::fromLatin1(c.version));
        });
        LocalStore store(path);
        EXPECT_EQ(load(store).workStopped, c.stopped);
        ASSERT_EQ(dialogs.messages().size() - before, c.messages);
        const Platform::MessageRequest &shown = dialogs.messages().last();
        // For version 5 the only message is the warning before the conversion, for version 6 the
        // only one is the refusal.
        EXPECT_EQ(shown.icon, c.stopped ? Platform::MsgIcon::Error : Platform::MsgIcon::Warning);
    }
}

// ---------------------------------------------------------------------------------------------
// Upgrade

TEST_F(StoreTest, UpgradeKeepsEveryCertificateAndEveryValue)
{
    makeOldStore(1000, version5);
    const QStringList before = oldFingerprint();
    ASSERT_EQ(before.size(), 1000);

    LocalStore store(path);
    std::vector<int> stages;
    UpgradeObserver observer;
    observer.stage = [&](int s) { stages.push_back(s); };
    const StoreLoadResult r = load(store, observer);
    ASSERT_FALSE(r.workStopped);
    EXPECT_TRUE(r.upgraded);
    // The failure cases in FailedUpgradeLeavesTheOldStoreAndTheNextStartCompletesIt pick their
    // points by these numbers, and 85 there marks the start of the copy back. A stage renumbered
    // here must be changed there as well.
    EXPECT_EQ(stages, (std::vector<int>{10, 70, 75, 80, 85, 100, 105, 110, 120}));
    EXPECT_TRUE(hasEvent(0, evTextEntry, QStringLiteral("(LoadAll:Конверсия этап 120)")));
    ASSERT_EQ(dialogs.messages().size(), 1);   // the warning before the conversion
    EXPECT_EQ(dialogs.messages().first().icon, Platform::MsgIcon::Warning);

    Connection &db = store.db();
    expectColumns(db, QStringLiteral("mcod"), std::begin(kMcod), std::end(kMcod));
    EXPECT_EQ(fingerprint(db), before);
    // The new columns come up empty apart from actPresent14, which is 1 for every certificate. The
    // marks were a mixture of TRUE, FALSE and NULL before the load.
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM mcod WHERE actNumber14 IS NULL AND actDate14 IS NULL "
                                           "AND actPresent14 = 1 AND sel = 'TRUE'")), 1000);
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM mcod WHERE DateBad IS NULL")), 500);
    // The copy in tempmcod is kept after a successful upgrade, so its presence does not mean that
    // a conversion was cut short.
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM tempmcod")), 1000);   // stays
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM dcod")), 1);
    for (const char *index : {"MCode", "MCodeDate", "mcodSelPending"})
        EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '%1'").arg(QLatin1String(index))), 1);
    EXPECT_EQ(readOptionRaw(db, kCommon, QStringLiteral("VersionSQB")), QStringLiteral("6"));
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM Options2")), 3);   // Key, VersionSQB, Address_TPP
    // Nothing of an upgraded register counts as held by the central database yet.
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM CentralCopy")), 0);
}

TEST_F(StoreTest, UpgradeOfAnEmptyRegister)
{
    // With no certificates there are no ids from which a range for the copy could be taken, and
    // the layout and version must still change.
    makeOldStore(0, version5);
    LocalStore store(path);
    ASSERT_FALSE(load(store).workStopped);
    EXPECT_EQ(store.db().columnNames(QStringLiteral("mcod")).size(), 53);
    EXPECT_EQ(countRows(store.db(), QStringLiteral("SELECT count(*) FROM mcod")), 0);
    EXPECT_EQ(readOptionRaw(store.db(), kCommon, QStringLiteral("VersionSQB")), QStringLiteral("6"));
}

TEST_F(StoreTest, FailedUpgradeLeavesTheOldStoreAndTheNextStartCompletesIt)
{
    // The value -1 switches a field off: no stage has that number, and a negative permille is
    // tested for before it is compared.
    struct Case { const char *label; int failStage; int failPermilleInSecondCopy; };
    const Case cases[] = {
        {"after the copy to tempmcod", 75, -1},
        {"after the new mcod is made", 80, -1},
        {"in the middle of the copy back", -1, 500},
        {"after the copy back", 100, -1},
        {"after the indexes", 110, -1},
        {"before the options", 120, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(path);
        makeOldStore(1000, version5);
        const QStringList before = oldFingerprint();
        {
            LocalStore store(path);
            // Progress is reported for both copies and its permille alone does not tell them
            // apart. The flag is set from stage 85, so 500 means the middle of the copy back.
            bool secondCopy = false;
            UpgradeObserver observer;
            observer.stage = [&](int s) {
                secondCopy = s >= 85;
                if (s == c.failStage)
                    throw std::runtime_error("interrupted");
            };
            observer.progress = [&](int permille) {
                if (secondCopy && c.failPermilleInSecondCopy >= 0 && permille >= c.failPermilleInSecondCopy)
                    throw std::runtime_error("interrupted");
            };
            // The exception thrown in the observer must end as a stopped load, not escape to the
            // caller.
            EXPECT_TRUE(load(store, observer).workStopped);
        }
        {
            // After each failure the file must be as before the start: fifty columns, the same
            // values and version 5. Version 6 beside an old layout would keep the next start from
            // upgrading.
            Connection db(path);
            EXPECT_EQ(db.columnNames(QStringLiteral("mcod")).size(), kOldColumnCount);
            EXPECT_EQ(fingerprint(db), before);
            EXPECT_EQ(readOptionRaw(db, kCommon, QStringLiteral("VersionSQB")), QStringLiteral("5"));
        }
        // This time no observer interrupts, and the upgrade starts over from the untouched old
        // layout.
        LocalStore store(path);
        ASSERT_FALSE(load(store).workStopped);
        EXPECT_EQ(fingerprint(store.db()), before);
        EXPECT_EQ(readOptionRaw(store.db(), kCommon, QStringLiteral("VersionSQB")), QStringLiteral("6"));
    }
}

TEST_F(StoreTest, UpgradeKilledMidCopyLosesNoCertificate)
{
    makeOldStore(1000, version5);
    const QStringList before = oldFingerprint();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies with the new mcod half filled and the old one dropped in its transaction.
        LocalStore store(path);
        // The child connects and upgrades directly, without the checks and messages of a full
        // load.
        store.connect();
        bool secondCopy = false;
        UpgradeObserver observer;
        observer.stage = [&](int s) { secondCopy = s >= 85; };
        observer.progress = [&](int permille) {
            // The code 42 tells the parent that the copy back was reached. An upgrade that ran to
            // its end would exit with 0 and fail the check below.
            if (secondCopy && permille >= 500)
                _exit(42);
        };
        store.upgrade(kTppKey, observer);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 42);
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-journal")));   // a hot journal was left

    LocalStore store(path);
    // On opening, SQLite plays the journal back, which restores the old mcod. The load therefore
    // finds version 5 and upgrades from the beginning.
    const StoreLoadResult r = load(store);
    ASSERT_FALSE(r.workStopped);
    EXPECT_TRUE(r.upgraded);
    EXPECT_EQ(fingerprint(store.db()), before);
}

TEST_F(StoreTest, UpgradeKilledAtEveryWriteStepLeavesTheOldOrTheNewLayoutWhole)
{
    // The register is small because the upgrade is run again and again, once for each point at
    // which it is killed.
    makeOldStore(60, version5);
    const QStringList before = oldFingerprint();
    // Counts the checks that found the new version, so that the branch for version 6 is known to
    // have run at least once.
    int upgradedRuns = 0;
    // The first function is the work to be interrupted, the second judges the file it left,
    // whether it was killed or finished.
    const int steps = KillPoints::KillAtEveryStep(
        [&] {
            LocalStore store(path);
            store.connect();
            store.upgrade(kTppKey);
        },
        [&](KillPoints::Outcome outcome) {
            ASSERT_EQ(KillPoints::IntegrityCheck(path), QStringLiteral("ok"));
            Connection db(path);
            EXPECT_EQ(fingerprint(db), before);
            EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM dcod WHERE idM = 1")), 1);
            const QString version = readOptionRaw(db, kCommon, QStringLiteral("VersionSQB"));
            const qsizetype columns = db.columnNames(QStringLiteral("mcod")).size();
            // Version and layout must change together. A file that says 6 with fewer columns than
            // the schema would be opened as current by the next start.
            if (version == QLatin1String("6")) {
                ++upgradedRuns;
                EXPECT_EQ(columns, StoreSchema::mcodColumns().size());
            } else {
                EXPECT_EQ(version, QStringLiteral("5"));
            }
            // A killed run may leave either version, but one that finished must have reached 6.
            if (outcome == KillPoints::Outcome::Finished) {
                EXPECT_EQ(version, QStringLiteral("6"));
            }
        });
    // Few steps would mean that the upgrade was hardly interrupted at all, and the checks above
    // would have proved little.
    EXPECT_GT(steps, 10);
    EXPECT_GE(upgradedRuns, 1);
    // Whatever a kill left, the next start finishes the job.
    LocalStore store(path);
    ASSERT_FALSE(load(store).workStopped);
    EXPECT_EQ(fingerprint(store.db()), before);
}

TEST_F(StoreTest, ConversionLeftHalfDoneByAnEarlierProgramIsCompletedFromTempmcod)
{
    // The state such a conversion left: new mcod partly filled, tempmcod holding every row,
    // version still 5. Dropping tempmcod here would lose the certificates not yet copied.
    makeOldStore(600, version5);
    const QStringList before = oldFingerprint();
    {
        Connection db(path);
        Transaction tr(db);
        // tempmcod has the fifty old columns, so the plain SELECT * fits it. The new mcod has
        // three more, for which the partial copy below adds NULL, NULL and 1.
        db.exec(StoreSchema::CreateTempMcod);
        db.exec(QStringLiteral("INSERT INTO tempmcod SELECT * FROM mcod"));
        db.exec(QStringLiteral("DROP TABLE mcod"));
        db.exec(StoreSchema::CreateMcod);
        // The ids of the 600 certificates are 1 to 300 and then 100900 upward, so this copies 149
        // of them. The other 451 exist only in tempmcod.
        db.exec(QStringLiteral("INSERT INTO mcod SELECT *, NULL, NULL, 1 FROM tempmcod WHERE id < 150"));
        tr.commit();
    }
    LocalStore store(path);
    // The version is still 5, so the load treats the store as one to upgrade even though mcod
    // already has the new columns.
    const StoreLoadResult r = load(store);
    ASSERT_FALSE(r.workStopped);
    EXPECT_TRUE(r.upgraded);
    EXPECT_EQ(fingerprint(store.db()), before);
    EXPECT_EQ(countRows(store.db(), QStringLiteral("SELECT count(*) FROM mcod")), 600);
}

// ---------------------------------------------------------------------------------------------
// Search marks

TEST_F(StoreTest, StartSetsEverySearchMarkUsingTheIndexOfPendingRows)
{
    makeOldStore(40, version5);
    LocalStore store(path);
    ASSERT_FALSE(load(store).workStopped);
    Connection &db = store.db();
    // Ids with remainder 0 become FALSE, those with remainder 1 become NULL in the next statement,
    // and those with remainder 2 keep their TRUE.
    db.exec(QStringLiteral("UPDATE mcod SET sel = 'FALSE' WHERE id % 3 = 0"));
    db.exec(QStringLiteral("UPDATE mcod SET sel = NULL WHERE id % 3 = 1"));
    store.resetSearchMarks();
    // IS NOT also counts the NULL marks. With the ordinary unequal sign a NULL would compare to
    // NULL, and those rows would be passed over.
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM mcod WHERE sel IS NOT 'TRUE'")), 0);

    for (const QString &sql : {StoreSchema::ResetSel, StoreSchema::AnySelPending}) {
        SCOPED_TRACE(sql.toStdString());
        // The plan names the index in its fourth column, and the statement itself is not run. A
        // scan of the whole table would set the same marks, so only the plan shows that a start
        // does not read every certificate.
        Statement plan(db, QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        QString details;
        while (plan.step())
            details += plan.columnText(3) + QLatin1Char('\n');
        EXPECT_TRUE(details.contains(QLatin1String("mcodSelPending"))) << details.toStdString();
    }
}

TEST_F(StoreTest, StoreThatCannotBeReadStopsTheRun)
{
    struct Case
    {
        const char *label;
        std::function<void()> make;
        quint32 type, id;
        const char *firstString;
        const char *secondContains;
    };
    const Case cases[] = {
        {"not a database",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // A block of the letter x has no SQLite header. The file opens, and the first
             // statement that reads it fails.
             f.write(QByteArray(4096, 'x'));
         },
         1, evCaughtError, "Data.TDM.LoadAll", "not a database"},
        {"a database without the register",
         [&] {
             Connection db(path);
             // Entry 5 of kOldLayout creates Options2 alone. The options can be read, so the load
             // gets as far as the search marks, and that statement is the one named in the log.
             db.exec(QString::fromUtf8(kOldLayout[5]));
         },
         2, evLocalDatabase, "function Data.TDM.LoadAll:update mcod SET sel = 'TRUE' WHERE sel IS NOT 'TRUE'", "no such table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(path);
        QFile::remove(root.filePath(QStringLiteral("events.jsonl")));
        QDir().mkpath(root.filePath(QStringLiteral("data")));
        c.make();
        LocalStore store(path);
        // Counted for each case, since the messages of the case before are still in the list.
        const qsizetype shown = dialogs.messages().size();
        EXPECT_TRUE(load(store).workStopped);
        EXPECT_FALSE(store.isConnected());
        EXPECT_TRUE(hasEvent(c.type, c.id, QString::fromUtf8(c.firstString), QString::fromUtf8(c.secondContains)));
        // The user reads it too, with the file named.
        ASSERT_EQ(dialogs.messages().size(), shown + 1);
        EXPECT_TRUE(dialogs.messages().last().text.contains(path)) << dialogs.messages().last().text.toStdString();
        EXPECT_EQ(dialogs.messages().last().icon, Platform::MsgIcon::Error);
    }
}

// ---------------------------------------------------------------------------------------------
// Options

class OptionTest : public StoreTest
{
protected:
    // The load makes a new store here, so every option test starts with the current layout, the
    // options of a new database and one message already shown.
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_FALSE(load(store).workStopped);
    }
    // Counts the rows of one option. A save that added a row where it should replace one could
    // still read back the right value; the count shows it.
    int rows(const QString &section, const QString &name)
    {
        Statement q(store.db(), QStringLiteral("SELECT count(*) FROM Options2 WHERE UserName = ? AND ParamName = ?"));
        q.bindWide(0, section).bindWide(1, name);
        q.step();
        return q.columnInt(0);
    }
    // The path is ready in time because StoreTest's constructor runs before this member is
    // initialised. The store is closed before the base class removes the folder.
    LocalStore store{path};
};

TEST_F(OptionTest, RoundTripsAsUtf16BlobsWithOneRowPerName)
{
    struct Case { QString section; QString name; QString value; };
    const Case cases[] = {
        {kCommon, QStringLiteral("AutoCertNumber"), QStringLiteral("1")},
        {QStringLiteral("Aдминистратор"), QStringLiteral("DlgPaper"), QStringLiteral("Лист А4 «книжный»")},
        {kCommon, QStringLiteral("Expert f12"), QString()},   // an empty value is a row too
        {QStringLiteral("Иванов"), QStringLiteral("PasswordQel"), QStringLiteral("p'; DROP TABLE mcod; --")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The first value is there to be replaced: the second save must leave one row, with the
        // new value.
        ASSERT_TRUE(store.SaveOption(c.section, c.name, QStringLiteral("first")));
        ASSERT_TRUE(store.SaveOption(c.section, c.name, c.value));
        EXPECT_EQ(rows(c.section, c.name), 1);
        // The default differs from every stored value, so an option stored empty must come back
        // empty and not as the default.
        EXPECT_EQ(store.ReadOption(c.section, c.name, QStringLiteral("default")), c.value);

        Statement raw(store.db(), QStringLiteral("SELECT typeof(UserName), typeof(ParamName), typeof(Value), Value "
                                                 "FROM Options2 WHERE UserName = ? AND ParamName = ?"));
        // The names are bound as their UTF-16 bytes, so the row is found only if they were stored
        // in that form.
        raw.bindBlob(0, Platform::wideToBlob(c.section)).bindBlob(1, Platform::wideToBlob(c.name));
        ASSERT_TRUE(raw.step());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(raw.columnText(i), QStringLiteral("blob"));
        EXPECT_EQ(raw.columnBlob(3), Platform::wideToBlob(c.value));
    }
    // One value above contains a quote and an SQL command that drops mcod. It came back as plain
    // text, and the table must still be there.
    EXPECT_TRUE(store.db().tableExists(QStringLiteral("mcod")));
    // Sections are apart: the same name in another section is another option.
    EXPECT_EQ(store.ReadOption(QStringLiteral("Петров"), QStringLiteral("DlgPaper")), QString());
}

TEST_F(OptionTest, ProjectServicePasswordIsStoredEncipheredWithTheInstallationKey)
{
    const QString user = QStringLiteral("Иванов");
    const QByteArray key = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";
    ASSERT_TRUE(QelCredentials::Save(store, user, key, {QStringLiteral("expert"), QStringLiteral("Пароль-1")}));
    // The account name is stored as it is; the encipherment concerns only the password.
    EXPECT_EQ(store.ReadOption(user, QStringLiteral("AccountQel")), QStringLiteral("expert"));
    const QString stored = store.ReadOption(user, QStringLiteral("PasswordQel"));
    // This also catches a password stored with something added to it, which the comparison for
    // equality on the next line would let through.
    EXPECT_FALSE(stored.contains(QStringLiteral("Пароль")));
    EXPECT_NE(stored, QStringLiteral("Пароль-1"));
    const QelCredentials::Account back = QelCredentials::Read(store, user, key);
    EXPECT_EQ(back.login, QStringLiteral("expert"));
    EXPECT_EQ(back.password, QStringLiteral("Пароль-1"));
    // Another installation's key, a value saved in clear by an older version, or no key at all:
    // the password is asked again rather than sent wrong or kept readable.
    EXPECT_EQ(QelCredentials::Read(store, user, "0123456789ABCDEF0123456789ABCDEF").password, QString());
    ASSERT_TRUE(store.SaveOption(user, QStringLiteral("PasswordQel"), QStringLiteral("clear")));
    EXPECT_EQ(QelCredentials::Read(store, user, key).password, QString());
    // Without a key nothing can be enciphered, and Save reports that by throwing, unlike
    // SaveOption, which returns false.
    EXPECT_THROW(QelCredentials::Save(store, user, QByteArray(), {QStringLiteral("e"), QStringLiteral("p")}), std::exception);
}

TEST_F(OptionTest, MissingOptionGivesTheDefaultAndWritesNoEntry)
{
    // The load in SetUp may have written entries, so the log is emptied before the reads that must
    // leave none.
    QFile::remove(root.filePath(QStringLiteral("events.jsonl")));
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("never"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("never")), QString());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(OptionTest, BooleansAreStoredAsTrueAndFalse)
{
    struct Case { bool value; const char *stored; };
    for (const Case &c : {Case{true, "True"}, Case{false, "False"}}) {
        ASSERT_TRUE(store.SaveBoolOption(kCommon, QStringLiteral("flag"), c.value));
        EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("flag")), QString::fromLatin1(c.stored));
        // The default is the opposite of the stored value, so a read that fell back to it would
        // fail.
        EXPECT_EQ(store.ReadBoolOption(kCommon, QStringLiteral("flag"), !c.value), c.value);
    }
    EXPECT_TRUE(store.ReadBoolOption(kCommon, QStringLiteral("missing"), true));
    // Reading does not depend on the case of the letters: TRUE counts as True does.
    store.SaveOption(kCommon, QStringLiteral("written elsewhere"), QStringLiteral("TRUE"));
    EXPECT_TRUE(store.ReadBoolOption(kCommon, QStringLiteral("written elsewhere"), false));
}

TEST_F(OptionTest, SaveInsideACallersTransactionIsPartOfIt)
{
    Connection &db = store.db();
    {
        Transaction caller(db);
        db.exec(QStringLiteral("INSERT INTO dcod (idM) VALUES (77)"));
        // SQLite does not nest BEGIN, so a save that began a transaction of its own here would
        // fail. It has to notice the caller's and work inside it.
        EXPECT_TRUE(store.SaveOption(kCommon, QStringLiteral("ChangeRU"), QStringLiteral("1")));
        caller.commit();
    }
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("ChangeRU")), QStringLiteral("1"));
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM dcod WHERE idM = 77")), 1);

    // Inside a transaction begun with plain SQL, as the data module's own begin does.
    db.exec(QStringLiteral("begin transaction"));
    EXPECT_TRUE(store.SaveOption(kCommon, QStringLiteral("lastChange"), QStringLiteral("x")));
    db.exec(QStringLiteral("rollback transaction"));
    // The rollback took the option with it, so the save neither committed the caller's transaction
    // nor wrote outside it.
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("lastChange")), QString());
}

TEST_F(OptionTest, FailedSaveKeepsTheOldRowAndTheCallersWork)
{
    Connection &db = store.db();
    ASSERT_TRUE(store.SaveOption(kCommon, QStringLiteral("LastSync"), QStringLiteral("old")));
    // RAISE(ABORT) undoes the refused statement and leaves the transaction open. Whatever a save
    // did to the old row before its insert would therefore stay, unless the save takes it back
    // itself.
    db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Options2 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    {
        Transaction caller(db);
        db.exec(QStringLiteral("INSERT INTO dcod (idM) VALUES (78)"));
        EXPECT_FALSE(store.SaveOption(kCommon, QStringLiteral("LastSync"), QStringLiteral("new")));
        // The caller's transaction must outlive the failed save. Undoing the save may not undo the
        // goods row inserted just before.
        EXPECT_TRUE(db.inTransaction());
        caller.commit();
    }
    EXPECT_EQ(countRows(db, QStringLiteral("SELECT count(*) FROM dcod WHERE idM = 78")), 1);
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("LastSync")), QStringLiteral("old"));
    // The same failure with no transaction around it: the old row must survive here too.
    EXPECT_FALSE(store.SaveOption(kCommon, QStringLiteral("LastSync"), QStringLiteral("new")));
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("LastSync")), QStringLiteral("old"));
    EXPECT_TRUE(hasEvent(2, evLocalDatabase, QStringLiteral("function Data.TDM.SaveOption"), QStringLiteral("refused")));
}

TEST_F(OptionTest, ReadAndSaveNeverRaiseOnAClosedStore)
{
    store.disconnect();
    // A failed read gives the default, exactly as a missing option does. Only the entry in the log
    // tells the two apart.
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("Key"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(store.SaveOption(kCommon, QStringLiteral("Key"), QStringLiteral("v")));
    EXPECT_TRUE(hasEvent(2, evLocalDatabase, QStringLiteral("function Data.TDM.ReadOption")));
}

// ---------------------------------------------------------------------------------------------
// Database-in-use marker

TEST_F(OptionTest, NetGuidIsClaimedOnceAndReleasedOnlyByItsHolder)
{
    const QString mine = QStringLiteral("{1A7273DA-3584-4559-AE7B-C23CD61AB1D1}");
    const QString theirs = QStringLiteral("{00000000-1111-2222-3333-444444444444}");
    // A second connection to the same file stands for another run of the program.
    LocalStore other(path);
    other.connect();

    // An empty text means that the marker is ours now, whether it was free or already held by this
    // session. Any other text is the id of the run that holds it.
    EXPECT_EQ(store.ClaimNetGuid(mine), QString());          // free: claimed
    EXPECT_EQ(store.ClaimNetGuid(mine), QString());          // already ours
    EXPECT_EQ(other.ClaimNetGuid(theirs), mine);             // held: reports the holder
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("NetGuid")), mine);

    EXPECT_FALSE(other.ReleaseNetGuid(theirs));              // not the holder: kept
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("NetGuid")), mine);
    EXPECT_TRUE(store.ReleaseNetGuid(mine));
    // Releasing stores an empty value and keeps the row, so the default is not returned.
    // Emptiness, not a missing row, is what a released marker looks like.
    EXPECT_EQ(store.ReadOption(kCommon, QStringLiteral("NetGuid"), QStringLiteral("none")), QString());
    EXPECT_FALSE(store.ReleaseNetGuid(mine));                // nothing left to release

    EXPECT_EQ(other.ClaimNetGuid(theirs), QString());
    EXPECT_EQ(store.ClaimNetGuid(mine), theirs);
    // Claims by two sessions and a release in between have all gone to the same row.
    EXPECT_EQ(rows(kCommon, QStringLiteral("NetGuid")), 1);
}

// Clearing takes the marker from whichever run holds it; the register is then free to claim.
TEST_F(OptionTest, NetGuidIsReadAndClearedWhoeverHoldsIt)
{
    const QString mine = QStringLiteral("{1A7273DA-3584-4559-AE7B-C23CD61AB1D1}");
    const QString theirs = QStringLiteral("{00000000-1111-2222-3333-444444444444}");
    LocalStore other(path);
    other.connect();

    // No session has claimed a new store yet, and the marker reads as empty.
    EXPECT_EQ(store.NetGuid(), QString());
    ASSERT_EQ(other.ClaimNetGuid(theirs), QString());
    EXPECT_EQ(store.NetGuid(), theirs);
    // The clearing run is not the holder. ReleaseNetGuid would have refused here, and afterwards
    // the former holder must learn from HoldsNetGuid that it lost the register.
    EXPECT_TRUE(store.ClearNetGuid());
    EXPECT_EQ(store.NetGuid(), QString());
    EXPECT_FALSE(other.HoldsNetGuid(theirs));
    EXPECT_EQ(store.ClaimNetGuid(mine), QString());
    EXPECT_EQ(other.NetGuid(), mine);
    EXPECT_EQ(rows(kCommon, QStringLiteral("NetGuid")), 1);
}

TEST_F(OptionTest, RegisterIsOursOnlyWhileTheMarkerHoldsOurSession)
{
    const QString mine = QStringLiteral("{A}");
    EXPECT_FALSE(store.HoldsNetGuid(mine));                  // free
    ASSERT_EQ(store.ClaimNetGuid(mine), QString());
    EXPECT_TRUE(store.HoldsNetGuid(mine));
    EXPECT_FALSE(store.HoldsNetGuid(QStringLiteral("{B}")));
    store.disconnect();
    EXPECT_FALSE(store.HoldsNetGuid(mine));                  // unreadable: not ours, and no raise
}

TEST_F(OptionTest, NetGuidClaimTakesTheWriteLockBeforeReading)
{
    // While another connection holds the write lock the claim cannot read a marker that is
    // about to change: it fails instead of claiming beside the other writer.
    LocalStore other(path);
    other.connect();
    // With a timeout of 0 a locked database is reported at once, where SQLite would otherwise keep
    // trying for a while.
    other.db().setBusyTimeout(0);
    store.db().setBusyTimeout(0);
    // BEGIN IMMEDIATE takes the write lock without changing anything. Others can still read at
    // this point, so a claim that began by reading would get that far.
    other.db().exec(QStringLiteral("BEGIN IMMEDIATE"));
    // The claim throws where option reads and saves only report failure in their result: an empty
    // text returned here would mean that the marker was claimed.
    EXPECT_THROW(store.ClaimNetGuid(QStringLiteral("{A}")), ESQLiteError);
    other.db().exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(store.ClaimNetGuid(QStringLiteral("{A}")), QString());
}

// ---------------------------------------------------------------------------------------------
// Inserts and pages

TEST_F(OptionTest, CertificateAndGoodsInsertsStoreEveryParameter)
{
    ParamQuery &m = store.QueryInsertM();
    // The table's 53 columns without sel, which has no parameter and is stored as TRUE.
    ASSERT_EQ(m.count(), 52);
    EXPECT_EQ(m.value(6).toDate(), QDate(2024, 5, 9));
    EXPECT_EQ(m.value(7).toString(), QStringLiteral("Иванов"));
    EXPECT_EQ(m.value(8).toInt(), 7);
    EXPECT_EQ(m.value(9).toInt(), 3);

    // The values for x1, x2, x3 and NumLocale are left alone, so the row read back below also
    // shows that the defaults reach the table.
    m.setValue(QStringLiteral("id"), 501);
    m.setValue(QStringLiteral("comment"), QStringLiteral("Выдан «повторно»"));
    m.setValue(QStringLiteral("status"), 10);
    m.setValue(QStringLiteral("RefereceNo"), QStringLiteral("RUBY4007000123"));
    m.setValue(QStringLiteral("d03"), QStringLiteral("Россия"));
    m.setValue(QStringLiteral("Sender"), QStringLiteral("ООО \"Ромашка\""));
    // The date is given in ISO form and comes back as 08.05.2024, the dotted form in which the
    // inserts store dates.
    m.setValue(QStringLiteral("d112"), QStringLiteral("2024-05-08"));
    // An empty text for a date must be stored as NULL, just like a date that was never set.
    m.setValue(QStringLiteral("DateBad"), QString());
    m.setValue(QStringLiteral("LastDate"), dayNumber(QDate(2024, 5, 9)));
    m.setValue(QStringLiteral("fSize13"), 8);
    m.setValue(QStringLiteral("actNumber14"), QStringLiteral("№ 5"));
    m.setValue(QStringLiteral("actPresent14"), true);
    EXPECT_EQ(m.execute(store.db()), 1);

    ParamQuery &d = store.QueryInsertD();
    ASSERT_EQ(d.count(), 9);
    // Parameter 0 is idM, which ties the goods row to certificate 501. Parameters that get no
    // value, such as d6, are stored as NULL.
    d.setValue(0, 501);
    d.setValue(QStringLiteral("d8"), QStringLiteral("Станки токарные"));
    d.execute(store.db());

    Statement row(store.db(), QStringLiteral("SELECT * FROM mcod WHERE id = 501"));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnWide(QStringLiteral("comment")), QStringLiteral("Выдан «повторно»"));
    // The comment was given as plain text, and the query turned it into a wide blob for its
    // column.
    EXPECT_EQ(row.columnType(QStringLiteral("comment")), ColumnType::Blob);
    EXPECT_EQ(row.columnInt(QStringLiteral("STATUS")), 10);
    EXPECT_EQ(row.columnText(QStringLiteral("x1")), QStringLiteral("09.05.2024"));
    EXPECT_EQ(row.columnText(QStringLiteral("x2")), QStringLiteral("Иванов"));
    EXPECT_EQ(row.columnText(QStringLiteral("d112")), QStringLiteral("08.05.2024"));
    EXPECT_TRUE(row.isNull(QStringLiteral("DateBad")));
    EXPECT_TRUE(row.isNull(QStringLiteral("d123")));   // an unset date stays empty
    EXPECT_EQ(row.columnText(QStringLiteral("sel")), QStringLiteral("TRUE"));
    // LastDate holds a day count, not a date text: dayNumber gives 45421 for 9 May 2024.
    EXPECT_EQ(row.columnInt(QStringLiteral("LastDate")), 45421);
    EXPECT_EQ(row.columnWide(QStringLiteral("actNumber14")), QStringLiteral("№ 5"));
    EXPECT_TRUE(row.columnBool(QStringLiteral("actPresent14")));
    EXPECT_EQ(row.columnInt(QStringLiteral("fSize13")), 8);

    Statement goods = store.goodsQuery(501);
    ASSERT_TRUE(goods.step());
    EXPECT_EQ(goods.columnWide(QStringLiteral("d8")), QStringLiteral("Станки токарные"));
    EXPECT_TRUE(goods.isNull(QStringLiteral("d6")));
    EXPECT_FALSE(goods.step());
}

} // namespace

// The read-through of the file finds damage past its first pages; once stopped (the run ends, a
// write of the run or a worker comes), it finds nothing and leaves the file to the others.
TEST(DamageCheck, FindsLateDamageAndAStoppedCheckFindsNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QZ7.sqb"));
    {
        Connection db(path);
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); BEGIN"));
        Statement add(db, QStringLiteral("INSERT INTO t (v) VALUES (?)"));
        // Two thousand texts of 200 letters make about 400 KB, some hundred pages of 4096 bytes,
        // so the damage can lie far behind the pages read on opening.
        for (int i = 0; i < 2000; ++i)
            add.bindText(0, QString(200, QLatin1Char('a' + i % 26))).exec();
        db.exec(QStringLiteral("COMMIT"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    QByteArray damaged = whole;
    // This must be the page size of the file, here SQLite's default, for the offset below to fall
    // on the start of a page.
    const qsizetype pageSize = 4096;
    // The start of the third page from the end. A file of 105 pages, for instance, would give 102
    // * 4096 = 417792.
    const qsizetype late = (damaged.size() / pageSize - 3) * pageSize;
    // The bytes 0xFF down to 0xF0 replace the page's header. Its first byte should tell the kind
    // of page, and 0xFF is none that SQLite knows.
    for (qsizetype i = 0; i < 16; ++i)
        damaged[late + i] = char(0xFF - i);

    const struct
    {
        const char *label;
        bool damage;
        bool stopped;
        bool found;
    } cases[] = {
        {"a whole file", false, false, false},
        {"a late page damaged", true, false, true},
        {"a late page damaged, the check stopped", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QFile out(path);
        // The whole file is written anew for each case. That also removes the table u, which the
        // case before created and which could not be created twice.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.damage ? damaged : whole);
        out.close();
        TDamageCheckStop stop;
        // The stop is asked for before the check begins, so even a file with damage must give no
        // finding.
        if (c.stopped)
            stop.Stop();
        // An empty result means either that nothing was found or that the check was stopped. A
        // caller that may stop the check cannot take it as proof of a whole file.
        const std::optional<StoreMessage> told = LocalStore::FindDamage(path, &stop);
        ASSERT_EQ(told.has_value(), c.found);
        if (told) {
            EXPECT_TRUE(told->text.contains(path)) << told->text.toStdString();
        }
        // Stopped or not, the check holds nothing: a write goes through at once.
        OpenOptions quick;
        // With no waiting allowed, a lock still held after the check would make the write fail at
        // once instead of being waited out unnoticed.
        quick.busyTimeoutMs = 0;
        Connection writer(path, quick);
        EXPECT_NO_THROW(writer.exec(QStringLiteral("CREATE TABLE u (x)")));
    }
}
