// The synchronisation's change and update steps with the built Quillon against the stub central
// server: the version answer and the changes fetched, the changes applied to the store, the
// offered updates fetched into DownLoad one item after another, and a stand-in updater started
// with the list.
#include "sync/ServerChanges.h"
#include "sync/UpdateList.h"

#include "worker/tests/WorkerTestSupport.h"

#include "core/store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "tests/stub/CentralServerScenario.h"

#include <QDeadlineTimer>
#include <QThread>

using namespace WorkerTest;
using TestStub::StubResponse;

namespace {

// Takes one synchronisation through its stages in a single test, with the stub server answering
// the requests. The fixture supplies an identity and a store with one certificate; every worker
// run then leaves files that the next stage reads, so the order is fixed: version, changes,
// applying them, building the list, downloads, updater start. The test applies changes and builds
// the list in its own process, while the worker fetches in a process of its own, and both sides
// meet in the store and the data folder.
class SyncSteps : public WorkerFixture
{
public:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        writeIdentity(stubIdentity());
        store.createDatabase(QString::fromLatin1(kKey));
        store.connect();
        // The row's d01, RefereceNo and STATUS (100, RUBY4005000001, 7) equal the old values in
        // the change served later; that is how the change finds its certificate, so edit both
        // together.
        Platform::Sql::Statement q(store.db(), QStringLiteral(
            "INSERT INTO mcod (id, STATUS, d01, RefereceNo, d03, x3, NumLocale, RefNumCC, RefNumG, RefNumNum, LastDate) "
            "VALUES (1, 7, 100, 'RUBY4005000001', 'Российской Федерации', 5, 1, 'BY', 4, 1, 46000)"));
        q.exec();
        // One below the id of the served change, 42. The test passes the same 41 to the worker by
        // hand, so the two must agree.
        LocalStore::writeOptionOn(store.db(), LocalStore::CommonUser, QStringLiteral("lastChange"), QStringLiteral("41"));
    }

    // One worker run as the window launches it, with the window's reply message.
    QByteArray launch(int op, int message, const QStringList &fields)
    {
        // launch(7, 1030, {"41", v}) gives "7,4242,1030,41,v". Nothing is quoted here, so a comma
        // inside a field would read as one more separator.
        const Outcome run = runQuillon(QStringLiteral("%1,4242,%2,").arg(op).arg(message) + fields.join(QLatin1Char(',')));
        return run.out;
    }

    // The path is fixed when the fixture is built; the database itself appears there only in
    // SetUp.
    LocalStore store{program.data() + QStringLiteral("/QZ7.sqb")};
};

TEST_F(SyncSteps, ChangesAppliedThenUpdatesFetchedAndTheUpdaterStartedWithTheList)
{
    // Points the worker at the stub: with the path /cdb/ its requests land on the /cdb/version and
    // /cdb/changes routes below.
    program.write(QStringLiteral("data/hello.xml"), TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}}));
    stub->route("GET", "/cdb/version",
                StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate><lastdate>01.12.2026"
                                  "</lastdate></certificate><versions>"
                                  "<version name=\"a.cod\" url=\"/files/a.cod\" version=\"16\"/>"
                                  "<version name=\"e.cod\" url=\"/files/e.cod\" version=\"1\"/>"
                                  "<version name=\"support\" url=\"/files/support pack.zip\" version=\"3\"/>"
                                  "<version name=\"program\" url=\"/files/q,z.zip\" version=\"1.6.2.0\"/>"
                                  "</versions></version>"));
    stub->route("GET", "/cdb/changes",
                StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><changes-answer><changes>"
                                  "<certificate-change id=\"42\" newBlankNo=\"200\" newReferenceNo=\"RUBY4005000009\" "
                                  "newStatus=\"9\" oldBlankNo=\"100\" oldReferenceNo=\"RUBY4005000001\" oldStatus=\"7\"/>"
                                  "</changes></changes-answer>"));
    stub->route("GET", "/files/a.cod", StubResponse::text("countries"));
    // The route needs the blank as %20, though the version answer and the list item carry it
    // plain.
    stub->route("GET", "/files/" + QByteArray("support pack.zip").toPercentEncoding(), StubResponse::text("support"));

    // Version, then the changes after the stored lastChange.
    ASSERT_EQ(launch(6, 1029, {QStringLiteral("1"), kVersion}), QByteArray("QZ7R 1029 -1 2\n"));
    ASSERT_EQ(launch(7, 1030, {QStringLiteral("41"), kVersion}), QByteArray("QZ7R 1030 0 2\n"));
    EXPECT_TRUE(stub->requests().last().target.endsWith("&lastKnownChange=41"));
    const TChangeStepOutcome changes = ApplyChangeAnswer(store.db(), readData(QStringLiteral("change.xml")));
    ASSERT_TRUE(changes.ok) << changes.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(changes.report.applied, 1);
    Platform::Sql::Statement row(store.db(), QStringLiteral("SELECT d01, RefereceNo, STATUS FROM mcod WHERE id = 1"));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnInt64(0), 200);
    EXPECT_EQ(row.columnText(1), QStringLiteral("RUBY4005000009"));
    EXPECT_EQ(row.columnInt(2), 9);
    // An unfinished SELECT would hold its read lock on the database while the worker runs below
    // work with the same store.
    row.finalize();
    EXPECT_EQ(store.ReadOption(LocalStore::CommonUser, QStringLiteral("lastChange")), QStringLiteral("42"));

    // Every day sent: the list of what is newer than the installation has.
    TInstalledVersions have;
    // Against these, a.cod 16 is newer than 15 and is offered, while e.cod 1 equals the units' 1
    // and is passed over without a line.
    have.countries = 15;
    have.units = 1;
    const TUpdateStepList list = BuildSyncUpdateList(readData(QStringLiteral("version.xml")), have);
    ASSERT_TRUE(list.ok);
    const QStringList expected{QStringLiteral("a.cod%/files/a.cod*16"), QStringLiteral("support%/files/support pack.zip*3")};
    EXPECT_EQ(list.list.items, expected);
    EXPECT_EQ(list.list.skipped.size(), 1);   // the program's address holds a comma

    // The worker fetches item n and replies n + 1 until the list ends.
    for (int n = 0; n < list.list.items.size(); ++n)
        EXPECT_EQ(launch(9, 1032, {QString::number(n), kVersion, list.list.items[n]}),
                  QByteArray("QZ7R 1032 ") + QByteArray::number(n + 1) + " 2\n");
    EXPECT_EQ(readData(QStringLiteral("../DownLoad/a.cod")), QByteArray("countries"));
    EXPECT_EQ(readData(QStringLiteral("../DownLoad/support pack.zip")), QByteArray("support"));
    // The test never writes this option: the 3 comes from the download run, taken from the item's
    // part after the star.
    EXPECT_EQ(store.ReadOption(LocalStore::CommonUser, QStringLiteral("support.zip")), QStringLiteral("3"));

    // The stand-in updater records its arguments.
    const QString out = program.file(QStringLiteral("updater-args.txt"));
    // The script writes to a .part file and renames it, so the wait below can't see the file half
    // written.
    program.write(QStringLiteral("RebootQZ7.exe"), "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"" + out.toUtf8() +
                                                       ".part\" && mv \"" + out.toUtf8() + ".part\" \"" + out.toUtf8() + "\"\n");
    QFile::setPermissions(program.file(QStringLiteral("RebootQZ7.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Platform::ScriptedDialogs script;
    Platform::setDialogResponder(&script);
    const TUpdaterStart started = RestartThroughUpdater(list.list.items);
    // The responder is a local object, so it is unhooked before the ASSERT, which may leave the
    // test early.
    Platform::setDialogResponder(nullptr);
    ASSERT_TRUE(started.started) << started.error.toStdString();
    // The updater is a process of its own: a successful start doesn't mean its file exists yet.
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              QStringLiteral("1\na.cod%/files/a.cod*16,\"support%/files/support pack.zip*3\""));
}

} // namespace
