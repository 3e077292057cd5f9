// Tests of the register generator: what later tests and the benchmark rely on when they take a
// generated register for a real one.
#include "ProgramFolder.h"
#include "tools/registergen/RegisterGenerator.h"

#include "store/LocalStore.h"
#include "Platform/BlobText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Platform::Sql;

namespace {

// 2000 goods and 300 counterparties stand in for the defaults of 100000 and 10000. The seed keeps
// its default, so every run draws the same texts.
BenchGen::DictionarySpec smallDictionaries()
{
    BenchGen::DictionarySpec spec;
    spec.goods = 2000;
    spec.counterparties = 300;
    return spec;
}

// The pools are built on the first call and shared by all tests of the process. They are handed
// out const, so one test cannot change the texts another compares against.
const BenchGen::TextPools &pools()
{
    static const BenchGen::TextPools texts(smallDictionaries());
    return texts;
}

class RegisterGeneratorTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running without a folder. The two environment
    // variables belong to the whole process, so each SetUp points the event log at the folder of
    // the test about to run.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("QZ7_EVENT_LOG", QFile::encodeName(dir.filePath(QStringLiteral("events.jsonl"))));
        qputenv("QZ7_BATCH", "1");
    }
    // Only builds a path and creates nothing. Tests may reuse a name such as QZ7.sqb because each
    // has a fixture, and so a folder, of its own.
    QString store(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Only the number of certificates varies. The tests below count on the defaults of the rest:
    // chamber 5 (the digits 005), the days from 2019 to 2024 and seed 1.
    BenchGen::RegisterSpec spec(qint64 n) const
    {
        BenchGen::RegisterSpec s;
        s.certificates = n;
        return s;
    }

    // Deleted with its contents when the fixture goes. Connections are locals of the test bodies,
    // so they are closed before that.
    QTemporaryDir dir;
};

// Gives the first column of the first row, or -1 when there is no row, a value no count can have.
qint64 count(Connection &db, const char *sql)
{
    Statement q(db, QString::fromLatin1(sql));
    return q.step() ? q.columnInt64(0) : -1;
}

TEST_F(RegisterGeneratorTest, RegisterOpensAsTheProgramsOwnAndHoldsWhatItReports)
{
    const QString path = store("QZ7.sqb");
    const BenchGen::RegisterStats stats = BenchGen::makeRegister(path, spec(3000), pools());

    LocalStore local(path);
    // The key is the one makeRegister writes by default. A store made with another tppKey would
    // have to be opened with that key.
    const StoreLoadResult r = local.loadStore({QString::fromLatin1(BenchGen::InstallationKey), QString()}, InsertDefaults());
    ASSERT_FALSE(r.workStopped);
    EXPECT_FALSE(r.created);
    EXPECT_FALSE(r.upgraded);
    EXPECT_EQ(r.addressTpp, BenchGen::RegisterSpec().addressTpp);

    Connection &db = local.db();
    EXPECT_EQ(stats.certificates, 3000);
    EXPECT_EQ(count(db, "SELECT count(*) FROM mcod"), 3000);
    EXPECT_EQ(count(db, "SELECT count(*) FROM dcod"), stats.goodsRows);
    EXPECT_EQ(count(db, "SELECT min(id) FROM mcod"), 1);
    EXPECT_EQ(count(db, "SELECT max(id) FROM mcod"), 3000);
    // IS NOT also counts rows where sel is NULL; with <> the comparison would yield NULL and such
    // rows would slip through.
    EXPECT_EQ(count(db, "SELECT count(*) FROM mcod WHERE sel IS NOT 'TRUE'"), 0);
    // Every certificate has 1 to 10 goods rows numbered from 1.
    EXPECT_EQ(count(db, "SELECT count(*) FROM mcod WHERE (SELECT count(*) FROM dcod WHERE idM = mcod.id) NOT BETWEEN 1 AND 10"), 0);
    // The average must lie strictly between 2 and 5 rows a certificate: more than 6000 and fewer
    // than 15000 for 3000 certificates.
    EXPECT_GT(stats.goodsRows, 3000 * 2);
    EXPECT_LT(stats.goodsRows, 3000 * 5);

    // The statuses of a working register, each present.
    for (int status : {6, 7, 8, 9, 10, 11})
        EXPECT_GT(stats.byStatus.count(status) ? stats.byStatus.at(status) : 0, 0) << "status " << status;
    // More than 2100 of the 3000 must be issued.
    EXPECT_GT(stats.byStatus.at(7), 3000 * 7 / 10);
    Statement statuses(db, QStringLiteral("SELECT STATUS, count(*) FROM mcod GROUP BY STATUS"));
    // A status in the table that the statistics lack makes at() throw, which fails the test as
    // well.
    while (statuses.step())
        EXPECT_EQ(statuses.columnInt64(1), stats.byStatus.at(statuses.columnInt(0)));
}

TEST_F(RegisterGeneratorTest, NumbersFollowTheSystemsRules)
{
    const QString path = store("QZ7.sqb");
    BenchGen::makeRegister(path, spec(4000), pools());
    Connection db(path);

    Statement rows(db, QStringLiteral("SELECT id, STATUS, d01, RefereceNo, RefNumCC, RefNumG, RefNumNum, x1, DateBad, LastDate, "
                                      "goDuplicate, goInstead, goCancel, goTrue, x3 FROM mcod ORDER BY id"));
    // Ten digits: one of the year, three of the chamber, six of the sequence. In RUDE9005000001
    // the mid() calls below cut out DE, 9, 005 and 000001, the last compared as the number 1.
    const QRegularExpression shape(QStringLiteral("^RU[A-Z]{2}[0-9]{10}$"));
    // Day 0 of the stored day numbers; 09.01.2019, for instance, is day 43474.
    const QDate zero(1899, 12, 30);
    QSet<QString> issuedNumbers;
    qint64 lastBlank = 0;
    qint64 lastDay = 0;
    int years = 0;
    int lastYear = 0;
    while (rows.step()) {
        const QString number = rows.columnText(3);
        SCOPED_TRACE(number.toStdString());
        ASSERT_TRUE(shape.match(number).hasMatch());
        EXPECT_EQ(number.mid(2, 2), rows.columnText(4));
        EXPECT_EQ(number.mid(4, 1).toInt(), rows.columnInt(5));
        EXPECT_EQ(number.mid(5, 3), QStringLiteral("005"));
        EXPECT_EQ(number.mid(8, 6).toInt(), rows.columnInt(6));
        EXPECT_EQ(rows.columnInt(14), 5);

        // Blanks of 7 digits in issue order; creation days never go back.
        const qint64 blank = rows.columnInt64(2);
        // Strictly greater, so no two certificates share a blank, not even a spoiled one and its
        // replacement.
        EXPECT_GT(blank, lastBlank);
        EXPECT_LT(blank, 10000000);
        lastBlank = blank;
        const QDate x1 = QDate::fromString(rows.columnText(7), QStringLiteral("dd.MM.yyyy"));
        ASSERT_TRUE(x1.isValid());
        // Equal days are allowed, since many certificates can be created on one day.
        EXPECT_GE(zero.daysTo(x1), lastDay);
        lastDay = zero.daysTo(x1);
        EXPECT_EQ(number.mid(4, 1).toInt(), x1.year() % 10);
        // Counting changes of year counts each year once only because the days never go back. The
        // starting 0 makes the first row count too.
        if (x1.year() != lastYear) {
            ++years;
            lastYear = x1.year();
        }
        // LastDate = MaxDayOf(x1, DateBad).
        const QString bad = rows.columnText(8);
        // An empty DateBad counts as 0, so the maximum falls back to x1. With x1 on day 43474 and
        // DateBad two days later, LastDate must be 43476.
        const qint64 badDay = bad.isEmpty() ? 0 : zero.daysTo(QDate::fromString(bad, QStringLiteral("dd.MM.yyyy")));
        EXPECT_EQ(rows.columnInt64(9), qMax(zero.daysTo(x1), badDay));

        const int status = rows.columnInt(1);
        // Comparing the two conditions checks both directions: these three statuses must have a
        // DateBad, and the others must not.
        EXPECT_EQ(!bad.isEmpty(), status == 8 || status == 9 || status == 10);
        // A number is issued once; only a spoiled blank's number comes back, on the re-made one.
        if (status != 8) {
            // The spoiled row is passed over, so the re-made certificate is the first to enter the
            // number; a further use outside status 8 fails here.
            EXPECT_FALSE(issuedNumbers.contains(number));
            issuedNumbers.insert(number);
        }
    }
    EXPECT_GE(years, 5);

    // Links point both ways between existing certificates.
    EXPECT_EQ(count(db, "SELECT count(*) FROM mcod a WHERE a.goDuplicate IS NOT NULL AND NOT EXISTS "
                        "(SELECT 1 FROM mcod b WHERE b.RefereceNo = a.goDuplicate AND b.goTrue = a.RefereceNo AND b.STATUS = 10)"),
              0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM mcod a WHERE a.goInstead IS NOT NULL AND NOT EXISTS "
                        "(SELECT 1 FROM mcod b WHERE b.RefereceNo = a.goInstead AND b.goCancel = a.RefereceNo)"),
              0);
    // The link checks count violations and would also pass on a register without links, so this
    // one demands that linked duplicates exist.
    EXPECT_GT(count(db, "SELECT count(*) FROM mcod WHERE STATUS = 10 AND goTrue IS NOT NULL"), 0);
    // A spoiled blank's number is used again by the next certificate.
    EXPECT_EQ(count(db, "SELECT count(*) FROM mcod a WHERE a.STATUS = 8 AND NOT EXISTS "
                        "(SELECT 1 FROM mcod b WHERE b.id = a.id + 1 AND b.RefereceNo = a.RefereceNo)"),
              0);
}

TEST_F(RegisterGeneratorTest, TextsAreCyrillicBlobsOfTheDictionaries)
{
    const QString path = store("QZ7.sqb");
    BenchGen::makeRegister(path, spec(500), pools());
    Connection db(path);

    QSet<QString> goods(pools().goods().begin(), pools().goods().end());
    Statement g(db, QStringLiteral("SELECT d8, d6, d101 FROM dcod"));
    int rows = 0;
    while (g.step()) {
        ++rows;
        // The type is checked apart from the value, because SQLite would store the same words as
        // text just as readily.
        EXPECT_EQ(g.columnType(0), ColumnType::Blob);
        EXPECT_TRUE(goods.contains(g.columnWide(0)));
        EXPECT_TRUE(g.columnWide(2).endsWith(QStringLiteral(" кг")));
    }
    // Without a row the loop above would check nothing and still pass.
    EXPECT_GT(rows, 0);

    QSet<QString> names, addresses;
    for (const BenchGen::Counterparty &p : pools().counterparties()) {
        names.insert(p.name);
        addresses.insert(p.address);
    }
    // A duplicate's box 4 names its original, as the duplicate template writes it.
    Statement dup(db, QStringLiteral("SELECT d.d4, o.RefereceNo, o.d112 FROM mcod d JOIN mcod o ON o.RefereceNo = d.goTrue "
                                     "WHERE d.STATUS = 10"));
    int duplicates = 0;
    while (dup.step()) {
        ++duplicates;
        const QString original = dup.columnText(1);
        EXPECT_TRUE(dup.columnWide(0).startsWith(QStringLiteral("Дубликат сертификата № ") + original.left(4) + u' '
                                                 + original.mid(4) + QStringLiteral(" от ") + dup.columnText(2)
                                                 + QStringLiteral("\r\n")));
    }
    EXPECT_GT(duplicates, 0);

    Statement m(db, QStringLiteral("SELECT Sender, Exporter, Recipient, Importer, d3 FROM mcod"));
    while (m.step()) {
        // The consignor as the form editor leaves it (a blank after the name), the exporter's
        // address after it: the printed box names the party once.
        EXPECT_TRUE(m.columnWide(0).endsWith(u' ') && names.contains(m.columnWide(0).chopped(1)));
        EXPECT_TRUE(addresses.contains(m.columnWide(1)));
        const QString recipient = m.columnWide(2).trimmed();
        // Name and address are joined as the box prints them. A count of 2 would mean the address
        // repeats the name.
        EXPECT_EQ((m.columnWide(2) + m.columnWide(3)).count(recipient), 1) << recipient.toStdString();
        EXPECT_TRUE(m.columnWide(4).contains(QStringLiteral(" — г. ")));
    }
}

TEST_F(RegisterGeneratorTest, SameSpecsGiveTheSameRegister)
{
    BenchGen::makeRegister(store("a.sqb"), spec(800), pools());
    BenchGen::makeRegister(store("b.sqb"), spec(800), pools());
    BenchGen::RegisterSpec other = spec(800);
    // Only the seed differs, so a different dump can come from nothing else.
    other.seed = 2;
    BenchGen::makeRegister(store("c.sqb"), other, pools());

    // Equal specs, equal rows, value for value; another seed, another register.
    auto dump = [&](const char *name) {
        Connection db(store(name));
        // The hash depends on the order of rows, so the order is fixed by id.
        Statement q(db, QStringLiteral("SELECT * FROM mcod ORDER BY id"));
        QCryptographicHash h(QCryptographicHash::Sha256);
        while (q.step())
            for (int c = 0; c < q.columnCount(); ++c)
                h.addData(q.columnValue(c).toByteArray() + '\x1f');
        return h.result();
    };
    EXPECT_EQ(dump("a.sqb"), dump("b.sqb"));
    EXPECT_NE(dump("a.sqb"), dump("c.sqb"));
}

TEST_F(RegisterGeneratorTest, DictionariesUnique)
{
    const BenchGen::TextPools &texts = pools();
    EXPECT_EQ(QSet<QString>(texts.goods().begin(), texts.goods().end()).size(), texts.goods().size());
    QSet<QString> names;
    // The part is appended because an exporter and a recipient may share a name; a repeat within
    // one part makes the set smaller than the list.
    for (const BenchGen::Counterparty &p : texts.counterparties())
        names.insert(p.name + QString::number(p.part));
    EXPECT_EQ(names.size(), qsizetype(texts.counterparties().size()));
    EXPECT_FALSE(texts.exporters().empty());
    EXPECT_FALSE(texts.recipients().empty());
}

TEST_F(RegisterGeneratorTest, FailedGenerationLeavesNoFile)
{
    const QString path = store("QZ7.sqb");
    BenchGen::RegisterSpec bad = spec(10);
    // The last day, 08.01.2019, falls before the first, 09.01.2019, so the period holds no day to
    // place a certificate on.
    bad.lastDay = bad.firstDay.addDays(-1);
    EXPECT_THROW(BenchGen::makeRegister(path, bad, pools()), std::invalid_argument);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
