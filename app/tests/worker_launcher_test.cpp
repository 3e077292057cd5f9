// The launcher of the exchange worker with the real Quillon (and, to see what a started program
// receives, a stand-in script): the reply delivered as a posted message, the failure reply when
// the worker ends without one, passwords on standard input only, and the commands it refuses.
#include "app/WorkerLauncher.h"

#include "store/DataDefs.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/FileLock.h"
#include "Platform/PostedMessage.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TrustedStub.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Both the ordinary and the delayed answer of the stub server carry this body, so they differ in
// time only.
const QByteArray kHello = "<hello><exchangeProtocol version=\"2\"/></hello>";

// A window that records the posted messages it receives.
class Receiver : public QObject
{
public:
    QList<WorkerReply> messages;

    bool event(QEvent *e) override
    {
        if (e->type() == Platform::PostedMessageEvent::eventType()) {
            const auto *m = static_cast<Platform::PostedMessageEvent *>(e);
            // The parameters are cast to signed 32-bit numbers, so a result of -1 is compared as
            // -1 and not as a large unsigned value.
            messages.append({m->msg(), static_cast<qint32>(m->wParam()), static_cast<qint32>(m->lParam())});
            return true;
        }
        return QObject::event(e);
    }
};

// Whether a child process of this test still exists (not yet reaped).
bool HasChildProcess()
{
    const QString self = QString::number(::getpid());
    // The listing also holds folders that are not processes. They have no such file to open, or
    // one that does not name this process as parent, and are passed over, as is a process that
    // ended after the listing.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks, so read after the last ")".
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toLatin1())
            return true;
    }
    return false;
}

// Runs the event loop until the receiver has its message and every worker has ended and been
// dealt with, so that a second message would be there too.
void WaitForReply(Receiver &r)
{
    // When the two minutes are over the wait simply returns. It is the caller's check of the
    // number of messages that then fails.
    const QDeadlineTimer deadline(120000);
    while ((r.messages.isEmpty() || HasChildProcess()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // A reply may have been posted in the last turn of the loop, so what is still queued is
    // delivered before the caller counts.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class WorkerLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHello));
        // The worker is a separate process and learns the server's address from the identity file,
        // so the file must name the port the stub really got.
        writeIdentity(stub->port());
    }

    void writeIdentity(int port) const
    {
        DataSet ds;
        // The fields must be defined before the data set is created, and the values below are
        // taken by position, so their order has to follow IdentityFields().
        ds.EditFieldDefs() = IdentityFields();
        ds.CreateDataSet();
        ds.AppendRecord({QStringLiteral("QZ7"), 5, 1, QStringLiteral("г. Москва"), QStringLiteral("ТПП"),
                         QStringLiteral("5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B"), QStringLiteral("127.0.0.1"), port, false,
                         QString(), 0, QString(), QString(), true});
        SaveDataSetToFile(program.data() + QStringLiteral("/i.cod"), ds, true);
    }

    // Looks for the text anywhere inside the strings of every captured entry, so a part of a
    // message is enough.
    bool logMentions(const QString &text) const
    {
        for (const QJsonObject &e : log.entries())
            for (const QJsonValue &s : e.value(QStringLiteral("strings")).toArray())
                if (s.toString().contains(text))
                    return true;
        return false;
    }

    // The order of the members matters. They are destroyed from the last to the first, so the
    // launcher goes before the server and the program folder, and "stub" refers into "server",
    // which must already exist.
    TestSupport::TempProgramFolder program;
    TestSupport::EventLogCapture log;
    TestStub::TrustedStub server;
    std::unique_ptr<TestStub::HttpsStub> &stub = server.stub;
    WorkerLauncher launcher;

private:
};

} // namespace

TEST_F(WorkerLauncherTest, WorkerIsTheProgramBesideTheRunningExecutable)
{
    EXPECT_EQ(launcher.ProgramPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Quillon"));
    // The build puts the worker beside the programs and tests that start it.
    EXPECT_EQ(QFileInfo(launcher.ProgramPath()).canonicalFilePath(),
              QFileInfo(QStringLiteral(QUILLON_BINARY)).canonicalFilePath());
    // Not the program folder, which may hold data only.
    EXPECT_FALSE(launcher.ProgramPath().startsWith(program.root()));
}

TEST_F(WorkerLauncherTest, ReplyOfTheWorkerIsPostedToItsWindow)
{
    struct Case
    {
        const char *name;
        int operation;
        quint32 message;
        bool deadServer;
        WorkerReply reply;
    } const cases[] = {
        {"hello done", 3, 0x40a, false, {0x40a, 0, 2}},
        {"hello failed: the worker's own result", 5, 0x40c, true, {0x40c, -1, 2}},
        {"version without a hello answer: no server to ask", 6, 0x404, false, {0x404, -2, 2}},
        {"unknown operation ends silently: the exit is the failure reply", 99, 0x402, false, {0x402, 0, 1}},
        {"operation 0", 0, 1025, false, {1025, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first row leaves this file behind, and the row for operation 6 needs it to be
        // absent. It also keeps the check at the end of the loop to what this row wrote.
        QFile::remove(program.data() + QStringLiteral("/hello.xml"));
        // Port 1 stands for a server that does not answer. The identity is written for every row,
        // so the row after it gets the working port back.
        writeIdentity(c.deadServer ? 1 : stub->port());
        QList<WorkerField> fields{QStringLiteral("1.6.1.8")};
        // Operation 6 takes one more field, in front of the version.
        if (c.operation == 6)
            fields.prepend(QStringLiteral("1"));
        Receiver window;
        QString error;
        ASSERT_TRUE(launcher.Start(&window, {c.operation, c.message, fields}, &error)) << error.toStdString();
        WaitForReply(window);
        // WaitForReply() returns after the worker has ended, so a failure reply sent in addition
        // to the worker's own would be counted here.
        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_EQ(window.messages[0].message, c.reply.message);
        EXPECT_EQ(window.messages[0].wParam, c.reply.wParam);
        EXPECT_EQ(window.messages[0].lParam, c.reply.lParam);
        // Only a hello that succeeded leaves the file: operation 3 with the server working.
        EXPECT_EQ(QFileInfo::exists(program.data() + QStringLiteral("/hello.xml")),
                  c.operation == 3 && !c.deadServer);
    }
}

TEST_F(WorkerLauncherTest, EachWindowGetsItsOwnReply)
{
    Receiver a, b;
    // Both workers are started before either is waited for. Their replies differ in message and
    // last number, so a mix-up of the windows would show.
    ASSERT_TRUE(launcher.Start(&a, {3, 0x402, {QStringLiteral("1.6.1.8")}}));
    ASSERT_TRUE(launcher.Start(&b, {99, 1026, {QStringLiteral("1.6.1.8")}}));
    // This waits for all child processes, so the reply for b may arrive meanwhile; the receiver
    // keeps it until it is looked at.
    WaitForReply(a);
    WaitForReply(b);
    ASSERT_EQ(a.messages.size(), 1);
    ASSERT_EQ(b.messages.size(), 1);
    EXPECT_EQ(a.messages[0].message, 0x402u);
    EXPECT_EQ(a.messages[0].lParam, 2);
    EXPECT_EQ(b.messages[0].message, 1026u);
    EXPECT_EQ(b.messages[0].lParam, 1);
}

TEST_F(WorkerLauncherTest, PasswordTravelsOnStandardInputOnly)
{
    // The comma is the separator of the command line and "$$" means something to a shell, so this
    // password would not survive being passed as an ordinary argument.
    const QString secret = QStringLiteral("Pa$$, word");
    const WorkerCommand command{12,
                                1027,
                                {QStringLiteral("1.6.1.8"), QStringLiteral("expert"), WorkerField::Secret(secret),
                                 QStringLiteral("user"), QStringLiteral("7"), QStringLiteral("Эксперт")}};
    // The line is the operation, the window's handle, the message and then the fields: 12, 42,
    // 1027 and so on. The secret's place is taken by "@stdin" and its text goes to the input,
    // closed by a line break.
    const WorkerInvocation prepared = WorkerLauncher::Prepare(command, 42);
    EXPECT_EQ(prepared.commandLine, QStringLiteral("12,42,1027,1.6.1.8,expert,@stdin,user,7,Эксперт"));
    EXPECT_EQ(prepared.input, secret.toUtf8() + '\n');

    // What a started program really receives: a stand-in records its arguments and input.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("worker.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes each argument on a line of its own, so one line in "args" means that
        // the whole command was one argument. "cat" ends only when its input is closed, so the
        // launcher has to close it. The "noise" line must be passed over and the reply after it
        // found.
        f.write("#!/bin/sh\n"
                "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                "cat > \"$(dirname \"$0\")/input\"\n"
                "echo 'noise'\n"
                "echo 'QZ7R 1027 5 2'\n");
        // Closed before the start, so that the text is in the file and Linux does not refuse to
        // execute a file still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    launcher.SetProgramForTests(script);
    Receiver window;
    ASSERT_TRUE(launcher.Start(&window, command));
    WaitForReply(window);
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_EQ(window.messages[0].wParam, 5);
    QFile args(dir.filePath(QStringLiteral("args"))), input(dir.filePath(QStringLiteral("input")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    const QString argText = QString::fromUtf8(args.readAll());
    // The handle is asked for after the run and must be the number the worker was given: a window
    // keeps its handle.
    EXPECT_EQ(argText, QStringLiteral("12,%1,1027,1.6.1.8,expert,@stdin,user,7,Эксперт\n")
                           .arg(launcher.WindowHandle(&window)));
    EXPECT_FALSE(argText.contains(QStringLiteral("Pa$$")));
    EXPECT_EQ(input.readAll(), secret.toUtf8() + '\n');

    // The real worker reads its input and replies (the project call fails: there is no service
    // description); the password reaches neither its command line nor the log.
    launcher.SetProgramForTests({});
    Receiver real;
    ASSERT_TRUE(launcher.Start(&real, command));
    WaitForReply(real);
    ASSERT_EQ(real.messages.size(), 1);
    EXPECT_EQ(real.messages[0].message, 1027u);
    EXPECT_EQ(real.messages[0].wParam, -1);
    EXPECT_EQ(real.messages[0].lParam, 2);
    EXPECT_FALSE(logMentions(QStringLiteral("Pa$$")));
}

TEST_F(WorkerLauncherTest, RefusedCommandsStartNothing)
{
    struct Case
    {
        const char *name;
        WorkerCommand command;
    } const cases[] = {
        {"empty field", {2, 1025, {QString()}}},
        {"field with a comma", {1, 1025, {QStringLiteral("0"), QStringLiteral("/tmp/a,b.xml")}}},
        {"plain field reading @stdin", {12, 1027, {QStringLiteral("v"), QStringLiteral("@stdin")}}},
        {"secret with a line break", {12, 1027, {QStringLiteral("v"), WorkerField::Secret(QStringLiteral("a\nb"))}}},
        {"operation above 255", {256, 1025, {}}},
        {"negative operation", {-1, 1025, {}}},
        {"message 0", {2, 0, {QStringLiteral("1.6.1.8")}}},
        {"message beyond 32 bits signed", {2, 0x80000000u, {QStringLiteral("1.6.1.8")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Receiver window;
        QString error;
        EXPECT_FALSE(launcher.Start(&window, c.command, &error));
        EXPECT_FALSE(error.isEmpty());
        // Prepare() throws for the same commands for which Start() returns false with a text, so
        // the rules can be checked without starting a process.
        EXPECT_THROW(WorkerLauncher::Prepare(c.command, 1), EWorkerCommand);
        EXPECT_FALSE(HasChildProcess());
        // A reply posted in spite of the refusal would still be in the queue; it is delivered
        // here, before the receiver is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.messages.isEmpty());
    }
}

TEST_F(WorkerLauncherTest, ProgramThatCannotStartReportsItsErrorAndPostsNothing)
{
    launcher.SetProgramForTests(program.root() + QStringLiteral("/no-such-worker"));
    Receiver window;
    QString error;
    // The caller learns of this failure from the return value alone. A posted failure reply on top
    // would make it deal with the same failure twice.
    EXPECT_FALSE(launcher.Start(&window, {3, 0x402, {QStringLiteral("1.6.1.8")}}, &error));
    EXPECT_FALSE(error.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.messages.isEmpty());
}

TEST_F(WorkerLauncherTest, WindowThatIsGoneGetsNothing)
{
    auto window = std::make_unique<Receiver>();
    ASSERT_TRUE(launcher.Start(window.get(), {3, 0x402, {QStringLiteral("1.6.1.8")}}));
    // Taken while the window exists, to compare with the handle of a later window.
    const quint32 handle = launcher.WindowHandle(window.get());
    window.reset();
    Receiver other;
    ASSERT_TRUE(launcher.Start(&other, {99, 1026, {QStringLiteral("1.6.1.8")}}));
    // The wait lasts until the first worker has ended too, so its reply had the time to reach the
    // wrong window. The single message below shows that it did not.
    WaitForReply(other);
    EXPECT_EQ(other.messages.size(), 1);
    // The handle of a window that is gone is not given to the next one, so a late reply cannot be
    // taken for that one's.
    EXPECT_NE(launcher.WindowHandle(&other), handle);
}

TEST_F(WorkerLauncherTest, WindowHandlesArePositiveAndStable)
{
    Receiver a, b;
    const quint32 ha = launcher.WindowHandle(&a);
    EXPECT_GT(ha, 0u);
    EXPECT_EQ(launcher.WindowHandle(&a), ha);
    EXPECT_NE(launcher.WindowHandle(&b), ha);
}

TEST(WorkerReplyLine, OnlyTheExactFormIsAReply)
{
    struct Case
    {
        const char *line;
        bool reply;
        quint32 message;
        qint32 wParam;
        qint32 lParam;
    } const cases[] = {
        {"QZ7R 1025 0 2", true, 1025, 0, 2},
        {"QZ7R 1025 -1 2", true, 1025, -1, 2},
        {"QZ7R 1034 0 1\r", true, 1034, 0, 1},
        {"QZ7R 4294967295 2147483647 2", true, 4294967295u, 2147483647, 2},
        {"QZ7R 1025 2147483648 2", false, 0, 0, 0},
        {"QZ7R 1025 0", false, 0, 0, 0},
        {"QZ7R 1025 0 2 x", false, 0, 0, 0},
        {"QZ7R  1025 0 2", false, 0, 0, 0},
        {"qz7r 1025 0 2", false, 0, 0, 0},
        {"QZ7R -1025 0 2", false, 0, 0, 0},
        {"QZ7R 1025 0x1 2", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto reply = WorkerLauncher::ParseReply(QByteArray(c.line));
        // Ends the test on a mismatch; after it the fields are read only when there is a reply.
        ASSERT_EQ(reply.has_value(), c.reply);
        if (reply) {
            EXPECT_EQ(reply->message, c.message);
            EXPECT_EQ(reply->wParam, c.wParam);
            EXPECT_EQ(reply->lParam, c.lParam);
        }
    }
}

TEST_F(WorkerLauncherTest, WorkerPastItsDeadlineIsEndedWithTheFailureReply)
{
    // A stand-in that hangs; the deadline tightened to 1 s gives the hello run 2 s.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("worker.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // With "exec" the shell becomes the sleeping program, so the process the launcher ends is
        // the one that hangs, and no child of the shell stays behind.
        f.write("#!/bin/sh\nexec sleep 600\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    launcher.SetProgramForTests(script);
    // Set before the start, because the limit applies to this run.
    qputenv("QZ7_NET_DEADLINE", "1");
    Receiver window;
    ASSERT_TRUE(launcher.Start(&window, {3, 0x40a, {QStringLiteral("1.6.1.8")}}));
    WaitForReply(window);
    // Removed before the checks, since a failed ASSERT would leave the test and the short deadline
    // would stay for the tests after it.
    qunsetenv("QZ7_NET_DEADLINE");
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_EQ(window.messages[0].message, 0x40au);
    // The same reply as for a worker that ends silently: result 0 and last number 1. The window
    // cannot tell the two apart; the log can.
    EXPECT_EQ(window.messages[0].wParam, 0);
    EXPECT_EQ(window.messages[0].lParam, 1);
    EXPECT_FALSE(HasChildProcess()) << "the stuck worker is gone";
    EXPECT_TRUE(logMentions(QStringLiteral("программа обмена Quillon (операция 3) не уложилась в отведённые 2 с")));
}

// The run's lock on its data folder lives on with a worker of the run that still writes the
// register: a run that ended or crashed meanwhile never lets another run take the folder as
// free under the worker. A launcher that was handed no lock hands none on.
TEST_F(WorkerLauncherTest, AWorkerHoldsItsRunsLockOnTheDataFolderUntilItEnds)
{
    // The server answers the worker's first question late, so that it runs for a while.
    stub->route("GET", "/sync/hello", [] {
        TestStub::StubResponse r = TestStub::StubResponse::xml(kHello);
        // Three seconds keep the worker waiting while the lines below drop the run's lock and try
        // to take it again.
        r.headDelayMs = 3000;
        return r;
    }());
    const QString lockFile = program.data() + QStringLiteral("/QZ7.sqb.run.lock");
    const struct
    {
        const char *label;
        bool handedDown;
    } cases[] = {{"the run's lock handed down", true}, {"no lock handed down", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto run = std::make_unique<Platform::ExclusiveFileLock>();
        ASSERT_EQ(run->tryLock(lockFile), Platform::LockResult::Taken);
        // The descriptor is handed over before the start, so that the worker can inherit it. With
        // -1 there is nothing to inherit.
        launcher.HandDownRunLock(c.handedDown ? run->descriptor() : -1);
        Receiver window;
        ASSERT_TRUE(launcher.Start(&window, {3, 0x40a, {QStringLiteral("1.6.1.8")}}));
        run.reset();   // the run ends, or is killed, while its worker waits for the server
        // If the worker had already ended, the next check would say nothing about who holds the
        // lock.
        ASSERT_TRUE(HasChildProcess());
        {
            // In the second row this object takes the lock itself. The inner block releases it
            // before the last check, which would otherwise find the folder held by the test.
            Platform::ExclusiveFileLock next;
            EXPECT_EQ(next.tryLock(lockFile), c.handedDown ? Platform::LockResult::HeldElsewhere : Platform::LockResult::Taken);
        }
        WaitForReply(window);
        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_EQ(window.messages[0].wParam, 0) << "the worker did its work";
        EXPECT_EQ(window.messages[0].lParam, 2);
        Platform::ExclusiveFileLock after;
        // Holds in both rows, but tells more in the first: there the lock was still held a moment
        // ago, and only the end of the worker has released it.
        EXPECT_EQ(after.tryLock(lockFile), Platform::LockResult::Taken) << "the worker's end lets the folder go";
    }
}
