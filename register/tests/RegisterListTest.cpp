// Tests of the register's paged list: every window of the list, reached in any order and after
// writes of this and of another connection, holds exactly the rows a plain ORDER BY would give;
// counts and positions agree with it; the author is a bound value; pages walk an index.
#include "store/RegisterList.h"

#include "tests/support/RegisterFixture.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace RegisterTest;
using Platform::Sql::Statement;

namespace {

// The list as a plain query gives it: the ids in order.
QList<qint64> reference(Platform::Sql::Connection &db, const QString &field, bool descending,
                        const std::optional<QString> &author)
{
    QString sql = QStringLiteral("SELECT id FROM mcod WHERE sel = 'TRUE'");
    if (author)
        sql += QStringLiteral(" AND x2 = :a");
    sql += QStringLiteral(" ORDER BY \"%1\" %2, rowid %3")
               .arg(field, descending ? QStringLiteral("DESC") : QStringLiteral("ASC"),
                    descending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    Statement q(db, sql);
    if (author)
        q.bindText(QStringLiteral("a"), *author);
    QList<qint64> ids;
    while (q.step())
        ids.append(q.columnInt64(0));
    return ids;
}

QList<qint64> idsOf(const TRegisterPage &page)
{
    QList<qint64> ids;
    const int c = page.column(QStringLiteral("id"));
    for (const TRegisterRow &row : page.rows)
        ids.append(row.value(c).toLongLong());
    return ids;
}

// A register whose days tie in runs (so the order within a day matters), whose ids do not
// follow the insertion order, with empty senders, authors of which one is named like a column,
// and some cleared search marks.
struct Lists : Store
{
    static constexpr int kRows = 2345;
    Lists()
    {
        Platform::Sql::Transaction tr(db());
        for (int i = 0; i < kRows; ++i) {
            Cert c;
            c.id = 10000 - 3 * i;
            c.status = csIssued;
            c.lastDate = 45000 + (i * 7) % 41;
            c.x2 = i % 3 == 0 ? QStringLiteral("x2") : (i % 3 == 1 ? kUser : QStringLiteral("Петров"));
            c.sender = i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("Отправитель %1").arg(i % 17));
            c.d01 = i % 11 == 0 ? QVariant(5) : QVariant(i);
            c.sel = i % 13 == 0 ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
            c.goods = false;
            insert(c);
        }
        tr.commit();
    }
};

struct OrderCase
{
    const char *field;
    bool descending;
    const char *author;   // nullptr: every author
};

const OrderCase kOrders[] = {
    {"LastDate", true, nullptr},  {"LastDate", false, nullptr}, {"LastDate", true, "x2"},
    {"LastDate", false, "Иванов"}, {"d01", false, nullptr},      {"Sender", true, nullptr},
    {"Sender", false, "x2"},       {"RefereceNo", true, nullptr},
};

TEST(RegisterList, EveryWindowInAnyOrderHoldsTheRowsOfThePlainQuery)
{
    Lists s;
    TRegisterList list(s.store);
    for (const OrderCase &o : kOrders) {
        SCOPED_TRACE(std::string(o.field) + (o.descending ? " desc " : " asc ") + (o.author ? o.author : "all"));
        const std::optional<QString> author = o.author ? std::optional<QString>(QString::fromUtf8(o.author)) : std::nullopt;
        list.SetOrder(QString::fromLatin1(o.field), o.descending);
        list.SetAuthorFilter(author);
        const QList<qint64> expected = reference(s.db(), QString::fromLatin1(o.field), o.descending, author);
        const qint64 total = list.Count();
        ASSERT_EQ(total, expected.size());

        for (const int size : {1000, 333}) {
            QList<qint64> offsets;
            for (qint64 at = 0; at < total; at += size)
                offsets.append(at);
            // Forward, backward (each page next to the one before: read by key), then shuffled.
            QList<QList<qint64>> sequences{offsets, QList<qint64>(offsets.rbegin(), offsets.rend())};
            QList<qint64> shuffled = offsets;
            std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
            sequences.append(shuffled);
            for (const QList<qint64> &sequence : sequences) {
                list.Invalidate();
                for (const qint64 at : sequence) {
                    const int limit = int(std::min<qint64>(size, total - at));
                    EXPECT_EQ(idsOf(list.Page(at, limit, total)), expected.mid(at, limit)) << "offset " << at;
                }
            }
        }
        for (const int i : {0, 1, 500, int(expected.size()) - 1})
            EXPECT_EQ(list.PositionOf(expected.at(i)), std::optional<qint64>(i));
    }
}

TEST(RegisterList, PagesReadByKeyFollowWritesOfThisAndOtherConnections)
{
    Lists s;
    TRegisterList list(s.store);
    qint64 total = list.Count();
    list.Page(0, 1000, total);
    list.Page(1000, 1000, total);   // the key of row 1999 is known now

    // A certificate of a later day moves every row one place down.
    Cert newest;
    newest.id = 20001;
    newest.lastDate = 46000;
    newest.goods = false;
    s.insert(newest);
    QList<qint64> expected = reference(s.db(), QStringLiteral("LastDate"), true, std::nullopt);
    total = expected.size();   // as a recount would give, without forgetting the keys
    EXPECT_EQ(idsOf(list.Page(2000, 10, total)), expected.mid(2000, 10));

    list.Page(0, 1000, total);
    list.Page(1000, 1000, total);
    {
        // Another connection (the worker, another program) commits a certificate.
        Platform::Sql::Connection other(s.store.path());
        Statement q(other, QStringLiteral("INSERT INTO mcod (id, RefereceNo, d03, x3, NumLocale, LastDate, sel) "
                                          "VALUES (20002, 'RUBY4001999998', 'x', 1, 1, 46001, 'TRUE')"));
        q.exec();
    }
    expected = reference(s.db(), QStringLiteral("LastDate"), true, std::nullopt);
    total = expected.size();
    EXPECT_EQ(idsOf(list.Page(2000, 10, total)), expected.mid(2000, 10));
}

TEST(RegisterList, CountsOnlyMarkedCertificatesOfTheAuthorBoundAsAValue)
{
    Lists s;
    TRegisterList list(s.store);
    struct Case
    {
        std::optional<QString> author;
        int expected;
        int admitted; // marks aside
    };
    const Case cases[] = {
        {std::nullopt, s.count(QStringLiteral("SELECT count(*) FROM mcod WHERE sel = 'TRUE'")), Lists::kRows},
        // Named like a column: as SQL text x2="x2" would list every certificate.
        {QStringLiteral("x2"), s.count(QStringLiteral("SELECT count(*) FROM mcod WHERE sel = 'TRUE' AND x2 = 'x2'")),
         s.count(QStringLiteral("SELECT count(*) FROM mcod WHERE x2 = 'x2'"))},
        {QStringLiteral("\" OR 1=1 --"), 0, 0},
        {QStringLiteral("Никто"), 0, 0},
    };
    for (const Case &c : cases) {
        list.SetAuthorFilter(c.author);
        EXPECT_EQ(list.Count(), c.expected) << c.author.value_or(QStringLiteral("<all>")).toStdString();
        EXPECT_EQ(list.AdmittedCount(), c.admitted) << c.author.value_or(QStringLiteral("<all>")).toStdString();
        EXPECT_LT(c.expected, Lists::kRows);
    }
    // Every mark set again: every certificate counts.
    list.SetAuthorFilter(std::nullopt);
    s.store.resetSearchMarks();
    EXPECT_FALSE(TRegisterList::AnySearchMarkCleared(s.store));
    EXPECT_EQ(list.Count(), Lists::kRows);
}

TEST(RegisterList, PositionOfACertificateNotListedIsNothing)
{
    Lists s;
    TRegisterList list(s.store);
    const qint64 cleared = 10000;   // i = 0: mark 'FALSE'
    EXPECT_EQ(list.PositionOf(cleared), std::nullopt);
    EXPECT_EQ(list.PositionOf(424242), std::nullopt);
    list.SetAuthorFilter(QStringLiteral("Петров"));
    EXPECT_EQ(list.PositionOf(10000 - 3 * 1), std::nullopt);   // i = 1: Иванов
    EXPECT_TRUE(list.PositionOf(10000 - 3 * 2).has_value());   // i = 2: Петров
}

TEST(RegisterList, RefusesAnOrderThatIsNoColumn)
{
    Store s;
    TRegisterList list(s.store);
    EXPECT_THROW(list.SetOrder(QStringLiteral("id; DROP TABLE mcod"), true), std::invalid_argument);
    EXPECT_TRUE(list.IsDefaultOrder());
}

// Every order walks its index in its own order (a column's index made on its first sort), with
// or without a search in effect: no sort of the table for a page.
TEST(RegisterList, EveryOrderWalksItsIndexWithoutSorting)
{
    Lists s;
    TRegisterList::EnsureIndexes(s.db());
    s.store.resetSearchMarks();
    TRegisterList list(s.store);
    struct Case
    {
        std::optional<QString> author;
        bool descending;
        const char *index;
        const char *field = "LastDate";
        bool searched = false;
    };
    const Case cases[] = {
        {std::nullopt, true, "MCodeDate"},
        {std::nullopt, false, "MCodeDate"},
        {QStringLiteral("x2"), true, "mcodAuthorDate"},
        {QStringLiteral("x2"), false, "mcodAuthorDate"},
        {std::nullopt, true, "mcodSortSender", "Sender"},
        {std::nullopt, false, "mcodSortSender", "Sender"},
        {std::nullopt, true, "mcodSortx2", "x2"},
        {std::nullopt, false, "mcodSortcomment", "comment", true},
        {std::nullopt, true, "MCodeDate", "LastDate", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        if (c.searched) {
            s.store.searchMarks().Prepare();
            s.store.searchMarks().Stage({1, 2, 3}, std::nullopt);
            s.store.searchMarks().Commit();
        } else {
            s.store.resetSearchMarks();
        }
        list.SetAuthorFilter(c.author);
        list.SetOrder(QString::fromLatin1(c.field), c.descending);
        const qint64 total = list.Count();
        for (const qint64 at : {qint64(0), total - 10, qint64(500), qint64(0)}) {
            list.Page(at, 10, total);
            Statement plan(s.db(), QStringLiteral("EXPLAIN QUERY PLAN ") + list.LastQuery());
            if (list.LastQuery().contains(QLatin1String(":kv")))
                plan.bindInt64(QStringLiteral("kv"), 45000).bindInt64(QStringLiteral("kr"), 1);
            if (c.searched) {
                EXPECT_TRUE(list.LastQuery().contains(QLatin1String("qz7_marks")));
            }
            if (c.author)
                plan.bindText(QStringLiteral("author"), *c.author);
            plan.bindInt64(QStringLiteral("limit"), 10).bindInt64(QStringLiteral("offset"), 0);
            QString details;
            while (plan.step())
                details += plan.columnText(3) + QLatin1Char('\n');
            SCOPED_TRACE(list.LastQuery().toStdString());
            EXPECT_TRUE(details.contains(QLatin1String(c.index))) << details.toStdString();
            EXPECT_FALSE(details.contains(QLatin1String("TEMP B-TREE"))) << details.toStdString();
        }
    }
}

// The register is counted over the status index whatever the clerk has sorted by: a sort index
// made now, one an earlier version made without its condition (done away with at the next start
// and made again at the next sort), several.
TEST(RegisterList, TheRegisterIsCountedOverTheStatusIndexAfterAnySort)
{
    const auto countPlan = [](Platform::Sql::Connection &db) {
        Statement plan(db, QStringLiteral("EXPLAIN QUERY PLAN SELECT count(*) FROM mcod"));
        QString details;
        while (plan.step())
            details += plan.columnText(3);
        return details;
    };
    const struct
    {
        const char *label;
        QStringList sorts;        // sorted by, in order
        const char *unconditioned; // an earlier version's index on this column, before the start
    } cases[] = {
        {"one sort", {QStringLiteral("Sender")}, nullptr},
        {"three sorts", {QStringLiteral("Sender"), QStringLiteral("x2"), QStringLiteral("comment")}, nullptr},
        {"an earlier version's index", {}, "Sender"},
        {"an earlier version's index, then a sort by it", {QStringLiteral("Sender")}, "Sender"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Lists s;
        if (c.unconditioned)
            s.db().exec(QStringLiteral("CREATE INDEX mcodSort%1 ON mcod(ifnull(\"%1\", -9223372036854775807) DESC)")
                            .arg(QLatin1String(c.unconditioned)));
        TRegisterList::EnsureIndexes(s.db());
        TRegisterList list(s.store);
        const qint64 all = list.Count();
        for (const QString &field : c.sorts) {
            list.SetOrder(field, true);
            EXPECT_EQ(list.Count(), all);
        }
        EXPECT_TRUE(countPlan(s.db()).contains(QLatin1String("mcodStatus"))) << countPlan(s.db()).toStdString();
    }
}

} // namespace

namespace {

// A page keeps every cell as SQLite gave it and turns it into the value a statement gives when
// asked: each storage class, the empty text and blob, Cyrillic text, the largest integer.
TEST(RegisterList, PageCellsGiveTheValuesAStatementGives)
{
    Store s;
    s.db().exec(QStringLiteral("DELETE FROM mcod"));
    const struct
    {
        const char *what;
        QVariant stored;
    } cases[] = {
        {"null", QVariant()},
        {"integer", QVariant(qlonglong(9223372036854775807LL))},
        {"negative", QVariant(qlonglong(-5))},
        {"float", QVariant(45123.75)},
        {"text", QVariant(QStringLiteral("Грузоотправитель «Ёлка»\r\nвторая строка"))},
        {"empty text", QVariant(QString(QLatin1String("")))},
        {"blob", QVariant(QByteArray("\x1f\x04\x40\x04\x00\x00", 6))},
        {"empty blob", QVariant(QByteArray(""))},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        Cert c;
        c.id = i + 1;
        c.lastDate = 45000 - i;
        c.goods = false;
        s.insert(c);
        Statement set(s.db(), QStringLiteral("UPDATE mcod SET comment = :v WHERE id = :id"));
        set.bindValue(QStringLiteral("v"), cases[i].stored).bindInt64(QStringLiteral("id"), c.id);
        set.exec();
    }
    TRegisterList list(s.store);
    list.SetColumns({QStringLiteral("comment"), QStringLiteral("id")});
    const TRegisterPage page = list.Page(0, 100, list.Count());
    ASSERT_EQ(page.rows.size(), qsizetype(std::size(cases)));
    Statement q(s.db(), QStringLiteral("SELECT comment FROM mcod ORDER BY LastDate DESC"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_TRUE(q.step());
        const QVariant got = page.rows.at(i).value(page.column(QStringLiteral("comment")));
        EXPECT_EQ(got, q.columnValue(0));
        EXPECT_EQ(got.typeId(), q.columnValue(0).typeId());
        EXPECT_EQ(page.rows.at(i).int64(page.column(QStringLiteral("id"))), i + 1);
        EXPECT_FALSE(page.rows.at(i).value(page.rows.at(i).size()).isValid());
    }
}

} // namespace
