// Change lists applied to a real store: good, faulty and hostile changes row by row, the order of
// change numbers against lastChange, the clean with goods rows and projects, and a failing
// statement in the synchronisation's way (committed changes stay) and the package's (nothing stays).
#include "sync/ServerChanges.h"

#include "sync/tests/ChangeFixtures.h"

#include "store/LocalStore.h"

#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"
#include "Platform/Today.h"

using namespace Platform::Sql;
using namespace ChangeFixtures;

namespace {

// Runs change lists built by listOf and change through ParseChangeList and TServerChanges against
// a seeded Store, then compares rows, goods owners, lastChange and the report's counts. ApplyEach
// commits change by change and leaves the clean to a later CleanAfterUploads, while ApplyAll does
// changes and clean as one unit. ApplyChangeAnswer wraps parsing and applying into one step with
// lines for the page. Where a clean is expected to remove certificates, Store::hold must first
// record them as held by the central database. Every scenario gets a Store of its own, so no
// result leaks into the next.
struct Case
{
    const char *name;
    QByteArray list;
    QString firstRow;       // certificate 1 afterwards (2 and 3 never change)
    // Each change of the table lands in one of these three: carried out, well formed but fitting
    // no certificate, or refused for its content.
    int applied, unmatched, faults;
    QString lastChange;
};

TEST(ServerChanges, EachChangeOfTheTableLeavesTheRowsAsExpected)
{
    // The arguments of row are id, blank number, registration number and status. Those of change
    // are the change number, the three new values, then the three old ones.
    const QString unchanged = row(1, 100, QStringLiteral("RUBY4001000001"), 7);
    const QString renumbered = row(1, 200, QStringLiteral("RUBY4001000010"), 9);
    // A change finds its certificate by all three old values together: with old status 8 instead
    // of 7 nothing matches. Odd text in the old registration number therefore just matches
    // nothing, whereas in a new value, or in a blank number that must be an integer, it is a
    // fault. Unmatched and faulty changes still move lastChange, so they are not taken up again;
    // only a change number that is itself no integer leaves it at "-". The entity case is a fault
    // because "&n;" stays literal and is no integer.
    const QList<Case> cases{
        {"renumbering and status", listOf(change("5", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7")),
         renumbered, 1, 0, 0, QStringLiteral("5")},
        {"trailing blanks of both numbers", listOf(change("5", "200", "RUBY4001000010  ", "9", "100", "RUBY4001000001 ", "7")),
         renumbered, 1, 0, 0, QStringLiteral("5")},
        {"old values of no certificate", listOf(change("6", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "8")),
         unchanged, 0, 1, 0, QStringLiteral("6")},
        {"a column's name as the old number", listOf(change("7", "200", "RUBY4001000010", "9", "100", "RefereceNo", "7")),
         unchanged, 0, 1, 0, QStringLiteral("7")},
        {"a quote in the new number", listOf(change("8", "200", "RUBY4&quot;01000010", "9", "100", "RUBY4001000001", "7")),
         unchanged, 0, 0, 1, QStringLiteral("8")},
        {"statement text in the new number",
         listOf(change("9", "200", "RUBY4001000010&quot;, STATUS = 8 --", "9", "100", "RUBY4001000001", "7")),
         unchanged, 0, 0, 1, QStringLiteral("9")},
        {"statement text in the old number",
         listOf(change("9", "200", "RUBY4001000010", "9", "100", "x&quot; OR 1=1 --", "7")),
         unchanged, 0, 1, 0, QStringLiteral("9")},
        {"blank number that is no integer", listOf(change("10", "12a", "RUBY4001000010", "9", "100", "RUBY4001000001", "7")),
         unchanged, 0, 0, 1, QStringLiteral("10")},
        {"old blank naming a column", listOf(change("10", "200", "RUBY4001000010", "9", "d01", "RUBY4001000001", "7")),
         unchanged, 0, 0, 1, QStringLiteral("10")},
        {"short registration number", listOf(change("11", "200", "RUBY40010010", "9", "100", "RUBY4001000001", "7")),
         unchanged, 0, 0, 1, QStringLiteral("11")},
        {"unknown status", listOf(change("12", "200", "RUBY4001000010", "99", "100", "RUBY4001000001", "7")),
         unchanged, 0, 0, 1, QStringLiteral("12")},
        {"missing attribute", listOf("<certificate-change id=\"13\" newBlankNo=\"200\" newStatus=\"9\"/>"),
         unchanged, 0, 0, 1, QStringLiteral("13")},
        {"change number that is no integer", listOf(change("x", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7")),
         unchanged, 0, 0, 1, QStringLiteral("-")},
        {"an entity of a document type",
         "<!DOCTYPE a [<!ENTITY n \"200\">]><a><changes>" +
             change("14", "&n;", "RUBY4001000010", "9", "100", "RUBY4001000001", "7") + "</changes></a>",
         unchanged, 0, 0, 1, QStringLiteral("14")},
        {"a faulty change does not stop the next",
         listOf(change("15", "x", "RUBY4001000010", "9", "100", "RUBY4001000001", "7") +
                change("16", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7")),
         renumbered, 1, 0, 1, QStringLiteral("16")},
        {"other elements are passed over",
         listOf("<note id=\"20\"/>" + change("17", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7")),
         renumbered, 1, 0, 0, QStringLiteral("17")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        const TChangeReport r = TServerChanges(s.db(), QStringLiteral("test")).ApplyEach(ParseChangeList(c.list));
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.applied, c.applied);
        EXPECT_EQ(r.unmatched, c.unmatched);
        EXPECT_EQ(r.faults.size(), c.faults);
        // All three certificates are compared, so a change that reached a wrong row would show as
        // well.
        EXPECT_EQ(s.rows(), QStringList({c.firstRow, row(2, 101, QStringLiteral("RUBY4001000002"), 7),
                                         row(3, 102, QStringLiteral("RUBY4001000003"), 6)}));
        EXPECT_EQ(s.lastChange(), c.lastChange);
        // Every faulty change is logged.
        EXPECT_EQ(s.log.withId(evCaughtError).size(), c.faults);
    }
}

TEST(ServerChanges, OnlyChangesAboveLastChangeAreAppliedInTheirOrder)
{
    Store s;
    LocalStore::writeOptionOn(s.db(), LocalStore::CommonUser, QStringLiteral("lastChange"), QStringLiteral("17"));
    // Each number is compared with lastChange as it stands at that moment, in list order and
    // without sorting. Starting from 17, changes 16 and 17 are known, 18 is applied, 20 is applied
    // and raises the mark to 20, and 19 then counts as known. That gives two applied and three
    // known, and certificate 3 keeps its old values.
    const QByteArray list = listOf(change("16", "300", "RUBY4001000016", "9", "100", "RUBY4001000001", "7") +
                                   change("17", "300", "RUBY4001000017", "9", "100", "RUBY4001000001", "7") +
                                   change("18", "300", "RUBY4001000018", "8", "100", "RUBY4001000001", "7") +
                                   change("20", "301", "RUBY4001000020", "9", "101", "RUBY4001000002", "7") +
                                   change("19", "302", "RUBY4001000019", "9", "102", "RUBY4001000003", "6"));
    const TChangeReport r = TServerChanges(s.db(), QStringLiteral("test")).ApplyEach(ParseChangeList(list));
    EXPECT_EQ(r.applied, 2);
    EXPECT_EQ(r.known, 3);
    EXPECT_EQ(s.lastChange(), QStringLiteral("20"));
    EXPECT_EQ(s.rows(), QStringList({row(1, 300, QStringLiteral("RUBY4001000018"), 8),
                                     row(2, 301, QStringLiteral("RUBY4001000020"), 9),
                                     row(3, 102, QStringLiteral("RUBY4001000003"), 6)}));
}

TEST(ServerChanges, TheCleanRemovesOldCertificatesWithTheirGoodsAndKeepsProjects)
{
    // 01.01.2012 is day 40909.
    Store s({{1, 1, QStringLiteral("RUBY1001000001"), 7, 40000}, {2, 2, QStringLiteral("RUBY1001000002"), 9, 40908},
             {3, 3, QStringLiteral("RUBY1001000003"), 6, 40000}, {4, 4, QStringLiteral("RUBY1001000004"), 66, 40000},
             {5, 5, QStringLiteral("RUBY1001000005"), 12, 40000}, {6, 6, QStringLiteral("RUBY2001000006"), 7, 40909}});
    // The central database holds them all as they stand; projects still never go.
    s.hold({1, 2, 3, 4, 5, 6});
    // The day may be padded with a blank: "1. 1.2012" reads as 1 January 2012. The bound is
    // exclusive, so day 40908 goes and day 40909 stays. Certificates 1 and 2 are removed; 3, 4 and
    // 5 are just as old but have the project statuses 6, 66 and 12, and 6 is kept by its date.
    const TChangeReport r = TServerChanges(s.db(), QStringLiteral("test"))
                                .CleanAfterUploads(ParseChangeList(listOf({}, "<clean date=\"1. 1.2012\"/>")).clean);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_TRUE(r.cleaned);
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(r.draftsKept, 3);
    // The owners are read from the goods rows, so this shows that the goods of certificates 1 and
    // 2 went with them and the others kept theirs.
    EXPECT_EQ(s.goodsOwners(), (QList<qint64>{3, 4, 5, 6}));
    EXPECT_EQ(s.rows().size(), 4);
    EXPECT_TRUE(r.Lines().contains(QStringLiteral("Оставлено проектов старше даты зачистки: 3")));
    // The clean does not touch lastChange.
    EXPECT_EQ(s.lastChange(), QStringLiteral("-"));
}

TEST(ServerChanges, TheCleanRemovesOnlyWhatTheCentralDatabaseHoldsAsItStands)
{
    // Certificates last changed on days 44990, 45000 and 45010, and a project of day 44990.
    const QList<Cert> seed{{1, 1, QStringLiteral("RUBY1001000001"), 7, 44990},
                           {2, 2, QStringLiteral("RUBY1001000002"), 7, 45000},
                           {3, 3, QStringLiteral("RUBY1001000003"), 9, 45010},
                           {4, 4, QStringLiteral("RUBY1001000004"), 6, 44990}};
    // One history of a register: what was recorded as held, what altered it afterwards, the list
    // that arrives, and what must survive. Inside this test it hides the Case declared above.
    struct Case
    {
        const char *name;
        const char *cleanDate;
        QList<qint64> held;        // the certificates the server accepted (or a restore wrote) as they stood
        const char *afterwards;    // a statement run after that (none when null)
        QByteArray changes;        // the list's changes
        // Ids of the certificates that still own goods after the clean, in ascending order; the
        // project, 4, is among them in every case.
        QList<qint64> kept;
        // Counts the certificates that the date would have removed but that are not held in their
        // present form. Projects are left out: with 1, 2 and 3 held, project 4 stays and the count
        // is 0.
        int unsentKept;
    };
    // 31.12.9999 is later than every certificate; 15.03.2023 is day 45000.
    const QByteArray renumberFirst = change("5", "200", "RUBY1001000010", "9", "1", "RUBY1001000001", "7");
    // Being held is judged by content, not by id alone: an edit to the certificate, its goods or
    // its status after hold keeps it, and so does a new certificate under a reused id. A
    // renumbering from the central side is different, since the record follows it: certificate 1,
    // held and then renumbered, still goes, leaving 2 and 3 as the unsent ones. If it was never
    // held, the renumbering does not make it so, and all three stay.
    const QList<Case> cases{
        {"nothing sent yet (a register from before the record)", "31.12.9999", {}, nullptr, {}, {1, 2, 3, 4}, 3},
        {"accepted as they stand", "31.12.9999", {1, 2, 3, 4}, nullptr, {}, {4}, 0},
        {"the clean date bounds what goes", "15.03.2023", {1, 2, 3}, nullptr, {}, {2, 3, 4}, 0},
        {"edited after it was sent", "31.12.9999", {1, 2, 3}, "UPDATE mcod SET d03 = 'Беларуси' WHERE id = 2", {},
         {2, 4}, 1},
        {"its goods edited after it was sent", "31.12.9999", {1, 2, 3}, "UPDATE dcod SET d8 = x'4100' WHERE idM = 1", {},
         {1, 4}, 1},
        {"its status changed after it was sent", "31.12.9999", {1, 2, 3}, "UPDATE mcod SET STATUS = 10 WHERE id = 3", {},
         {3, 4}, 1},
        {"a new certificate under the id of one that was sent", "31.12.9999", {1, 2, 3},
         "DELETE FROM mcod WHERE id = 2; INSERT INTO mcod (id, STATUS, d01, RefereceNo, d03, x3, NumLocale, LastDate) "
         "VALUES (2, 7, 2, 'RUBY1001000002', 'Армении', 1, 1, 45000)",
         {}, {2, 4}, 1},
        {"renumbered by the central side after it was sent", "31.12.9999", {1}, nullptr, renumberFirst, {2, 3, 4}, 2},
        {"renumbered by the central side, never sent", "31.12.9999", {}, nullptr, renumberFirst, {1, 2, 3, 4}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray list = listOf(c.changes, QByteArray("<clean date=\"") + c.cleanDate + "\"/>");
        // The order matters: hold records the certificates first, so that the statement counts as
        // an edit made after sending. Both ways below start from the same prepared state.
        const auto prepare = [&c](Store &s) {
            s.hold(c.held);
            if (c.afterwards)
                s.db().exec(QString::fromUtf8(c.afterwards));
        };
        // The update package's way.
        {
            Store s(seed);
            prepare(s);
            // ApplyAll cleans within the same call, so a single report carries both the changes
            // and the clean.
            const TChangeReport all = TServerChanges(s.db(), QStringLiteral("test")).ApplyAll(ParseChangeList(list));
            EXPECT_TRUE(all.error.isEmpty()) << all.error.toStdString();
            EXPECT_EQ(s.goodsOwners(), c.kept);
            EXPECT_EQ(all.unsentKept, c.unsentKept);
            // The page line must appear with its exact count when something was kept for this
            // reason, and must be absent when the count is zero.
            EXPECT_EQ(all.Lines().contains(QStringLiteral(
                          "Оставлено сертификатов старше даты зачистки, которых нет в ЦБД в нынешнем виде: %1")
                                               .arg(c.unsentKept)),
                      c.unsentKept > 0);
        }
        // The synchronisation's way: the change step never cleans, the end of the uploads does.
        {
            Store s(seed);
            prepare(s);
            // The list carries a clean date, yet ApplyEach must leave every row in place. Only the
            // separate call below, given just the date, removes anything.
            const TChangeReport each = TServerChanges(s.db(), QStringLiteral("test")).ApplyEach(ParseChangeList(list));
            EXPECT_FALSE(each.cleaned);
            EXPECT_EQ(s.rows().size(), seed.size());
            const TChangeReport end =
                TServerChanges(s.db(), QStringLiteral("test")).CleanAfterUploads(ParseChangeList(list).clean);
            EXPECT_TRUE(end.error.isEmpty()) << end.error.toStdString();
            EXPECT_EQ(s.goodsOwners(), c.kept);
            // What went, went with its record.
            Statement records(s.db(), QStringLiteral("SELECT count(*) FROM CentralCopy WHERE idM NOT IN (SELECT id FROM mcod)"));
            // A count query yields one row even when nothing matches, so the step must succeed
            // before the column is read. A record left without its certificate could later be
            // taken for another one under the same id.
            ASSERT_TRUE(records.step());
            EXPECT_EQ(records.columnInt(0), 0);
        }
    }
    // A register made before the record has no table for it: nothing goes.
    Store s(seed);
    // With no record table nothing can be shown to be held, so even a date later than every
    // certificate removes none, and this is reported as a normal result rather than an error.
    s.db().exec(QStringLiteral("DROP TABLE CentralCopy"));
    const TChangeReport r = TServerChanges(s.db(), QStringLiteral("test")).CleanAfterUploads(QDate(9999, 12, 31));
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(s.goodsOwners(), (QList<qint64>{1, 2, 3, 4}));
}

TEST(ServerChanges, ListsThatCannotBeUsedAreRefusedWhole)
{
    // The dates fail in different ways: a day that does not exist, the wrong separators, and a
    // year of five digits. Each refuses the whole list.
    for (const QByteArray &bad : {QByteArray("not xml"), QByteArray(""), listOf({}, "<clean date=\"31.02.2010\"/>"),
                                  listOf({}, "<clean date=\"1-2-2010\"/>"), listOf({}, "<clean date=\"01.01.99999\"/>")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(ParseChangeList(bad), EServerAnswerError);
    }
    // A list without a clean is valid and gives an empty optional, so a wrong date can never pass
    // for "no clean asked for".
    EXPECT_FALSE(ParseChangeList(listOf({})).clean.has_value());
}

// Raises on any change of the second certificate.
void failOnSecond(Connection &db)
{
    // In SQLite, RAISE(ABORT) undoes the failing statement but leaves the surrounding transaction
    // open. Whether earlier changes survive is therefore decided by ApplyEach or ApplyAll, which
    // is what the two tests below compare. The condition lets updates of certificate 1 through.
    db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON mcod WHEN old.id = 2 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
}

// Change 5 fits certificate 1 and change 6 fits certificate 2, so with failOnSecond the first
// succeeds before the second fails.
const QByteArray kTwoChangesAndClean =
    listOf(change("5", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7") +
           change("6", "201", "RUBY4001000011", "9", "101", "RUBY4001000002", "7"),
           "<clean date=\"01.01.2030\"/>");

TEST(ServerChanges, AFailingStatementKeepsTheChangesCommittedBeforeIt)
{
    Store s;
    failOnSecond(s.db());
    const TChangeReport r = TServerChanges(s.db(), QStringLiteral("test")).ApplyEach(ParseChangeList(kTwoChangesAndClean));
    // A failing statement ends the run and is reported in error, unlike a faulty change, which is
    // counted in faults and passed over. lastChange stays at 5, so change 6 is still above it for
    // a later run.
    EXPECT_TRUE(r.error.contains(QStringLiteral("refused")));
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(s.lastChange(), QStringLiteral("5"));
    EXPECT_EQ(s.rows().first(), row(1, 200, QStringLiteral("RUBY4001000010"), 9));
    EXPECT_EQ(s.rows().size(), 3);   // no clean after the failure
}

TEST(ServerChanges, ThePackageWayAppliesAllOrNothing)
{
    {
        Store s;
        failOnSecond(s.db());
        const QStringList before = s.rows();
        const TChangeReport r = TServerChanges(s.db(), QStringLiteral("test")).ApplyAll(ParseChangeList(kTwoChangesAndClean));
        EXPECT_FALSE(r.error.isEmpty());
        // Change 5 had already gone through when change 6 failed, so zero here means that the
        // report is reset along with the rows, the goods and lastChange.
        EXPECT_EQ(r.applied, 0);
        EXPECT_EQ(s.rows(), before);
        EXPECT_EQ(s.goodsOwners(), (QList<qint64>{1, 2, 3}));
        EXPECT_EQ(s.lastChange(), QStringLiteral("-"));
    }
    {
        Store s;
        // Every change of the package counts, in its order; lastChange is never lowered.
        LocalStore::writeOptionOn(s.db(), LocalStore::CommonUser, QStringLiteral("lastChange"), QStringLiteral("3"));
        // The central database holds every certificate as it stands; its own renumberings keep that so.
        s.hold({1, 2, 3});
        // Starting from lastChange 3, change 5 is applied and so is change 2, which ApplyEach
        // would pass over as known. Change 9 is faulty because its blank number is "x"; it does
        // not undo the others and still raises lastChange to 9. The clean then removes the
        // renumbered certificates 1 and 2, while 3 stays as a project with status 6.
        const QByteArray list = listOf(change("5", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7") +
                                       change("2", "201", "RUBY4001000011", "9", "101", "RUBY4001000002", "7") +
                                       change("9", "x", "RUBY4001000012", "9", "102", "RUBY4001000003", "6"),
                                       "<clean date=\"01.01.2030\"/>");
        const TChangeReport r = TServerChanges(s.db(), QStringLiteral("test")).ApplyAll(ParseChangeList(list));
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_EQ(r.applied, 2);
        EXPECT_EQ(r.faults.size(), 1);
        EXPECT_EQ(r.removed, 2);
        EXPECT_EQ(r.draftsKept, 1);
        EXPECT_EQ(s.lastChange(), QStringLiteral("9"));
        EXPECT_EQ(s.goodsOwners(), (QList<qint64>{3}));
    }
}

} // namespace

namespace {

TEST(ServerChanges, TheChangeStepEndsTheChainOnAnswersItCannotUse)
{
    {
        Store s;
        // An empty answer gets a line of its own instead of the parsing failure used for the other
        // unusable answers.
        const TChangeStepOutcome empty = ApplyChangeAnswer(s.db(), {});
        EXPECT_FALSE(empty.ok);
        EXPECT_EQ(empty.lines, QStringList{QStringLiteral("Сервер вернул пустую строку на запрос изменений")});
    }
    const QByteArray goodChange = change("5", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7");
    // The second answer pairs a usable change with an impossible date. Parsing finishes before
    // anything is applied, so the good change must leave no trace in the rows.
    for (const QByteArray &bad : {QByteArray("<answer><changes>"), listOf(goodChange, "<clean date=\"31.02.2010\"/>")}) {
        Store s;
        const QStringList before = s.rows();
        const TChangeStepOutcome r = ApplyChangeAnswer(s.db(), bad);
        EXPECT_FALSE(r.ok);
        // This has to be an ASSERT, because first() on an empty list is not allowed.
        ASSERT_EQ(r.lines.size(), 1);
        EXPECT_TRUE(r.lines.first().startsWith(QStringLiteral("Сбой при разборе ответа на запрос изменений : ")));
        EXPECT_EQ(s.rows(), before);
        EXPECT_EQ(s.log.withId(evCaughtError).size(), 1);
    }
    // The same change without the bad date goes through, which shows that the date alone caused
    // the refusal above.
    Store s;
    const TChangeStepOutcome r = ApplyChangeAnswer(s.db(), listOf(goodChange));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines.first(), QStringLiteral("Применено изменений: 1"));
    EXPECT_EQ(s.lastChange(), QStringLiteral("5"));
}

} // namespace
