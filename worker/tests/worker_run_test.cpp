// The built Quillon run as the main program runs it: a table of command lines with the reply
// line (or none) each gives, then the identity it cannot read.
#include "WorkerTestSupport.h"

#include "worker/Qel.h"

using namespace WorkerTest;

namespace {

// Protocol version 2 and no servers: enough for a hello run, which must store these very bytes.
const QByteArray kHello = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><hello><exchangeProtocol version=\"2\"/></hello>";

// Fixture for whole runs of the program, with a readable identity and a stub that answers the
// hello request. Tests start from this working state and spoil one thing, either the command line
// or the identity, so a changed reply can be traced to it.
class WorkerRun : public WorkerFixture
{
public:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        writeIdentity(stubIdentity());
        stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHello));
    }
};

// The ways a run can end. Failure is an error that escaped the operation and gives "0 1" after the
// message number; OperationFailed is a result the operation itself returned, such as "-2 2". An
// unknown code ends silently, and an unusable command line ends with an error box; neither prints
// a reply.
enum class Expect { Hello, Failure, OperationFailed, NoReplyQuiet, NoReplyErrorBox };

struct Case
{
    const char *name;
    const char *commandLine;
    const char *reply; // the whole standard output
    // Selects the checks on the log, the requests, the exit code and hello.xml that go with the
    // reply.
    Expect expect;
};

const Case kCases[] = {
    {"hello 2", "2,1234,1025,1.6.1.8", "QZ7R 1025 0 2\n", Expect::Hello},
    {"hello 3", "3,1234,1026,1.6.1.8", "QZ7R 1026 0 2\n", Expect::Hello},
    {"hello 5", "5,77,1028,1.6.1.8", "QZ7R 1028 0 2\n", Expect::Hello},
    {"low byte of 258 is hello", "258,1234,1025,1.6.1.8", "QZ7R 1025 0 2\n", Expect::Hello},
    {"leading commas skipped", ",,2,1234,1025,1.6.1.8", "QZ7R 1025 0 2\n", Expect::Hello},
    {"a negative window is still a number", "2,-5,1025,1.6.1.8", "QZ7R 1025 0 2\n", Expect::Hello},
    {"message numbers of the restore chain", "3,9,1034,1.6.1.8", "QZ7R 1034 0 2\n", Expect::Hello},
    {"empty field shifts the version into the ordinal", "6,1234,1029,,1.6.1.8", "QZ7R 1029 0 1\n", Expect::Failure},
    {"restore rows without a start index", "1,1234,1025", "QZ7R 1025 0 1\n", Expect::Failure},
    {"low byte of 257 is the restore of rows", "257,1234,1025,x,/tmp/p.xml", "QZ7R 1025 0 1\n", Expect::Failure},
    {"project number not an integer", "12,1234,1027,1.6.1.8,expert,pw,user,abc,Name", "QZ7R 1027 0 1\n",
     Expect::Failure},
    // Codes of operations this build does not perform fail; they never pretend success.
    {"restore of rows from a packet that is not there", "1,1234,1025,0,/tmp/no-such-packet.xml", "QZ7R 1025 0 1\n", Expect::Failure},
    {"WSDL without a hello answer", "11,1234,1026", "QZ7R 1026 -2 2\n", Expect::OperationFailed},
    {"code 0", "0,1234,1025", "", Expect::NoReplyQuiet},
    {"code 4", "4,1234,1025,1.6.1.8", "", Expect::NoReplyQuiet},
    {"code 13", "13,1234,1025,1.6.1.8", "", Expect::NoReplyQuiet},
    {"code 99", "99,1234,1025,1.6.1.8", "", Expect::NoReplyQuiet},
    {"code 255", "255,1234,1025", "", Expect::NoReplyQuiet},
    {"first field not a number", "abc,1234,1025", "", Expect::NoReplyErrorBox},
    {"window not a number", "2,wnd,1025,1.6.1.8", "", Expect::NoReplyErrorBox},
    {"message missing", "2,1234", "", Expect::NoReplyErrorBox},
    {"message beyond 32 bits", "2,1234,4294967296,1.6.1.8", "", Expect::NoReplyErrorBox},
    {"empty command line", "", "", Expect::NoReplyErrorBox},
};

} // namespace

TEST_F(WorkerRun, CommandLineTable)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // The hello cases leave this file behind. It has to go so that the checks below judge the
        // current run, and so that the WSDL case really finds no hello answer.
        QFile::remove(program.data() + QStringLiteral("/hello.xml"));
        stub->clearRequests();
        // Entries of earlier cases stay in the log; this mark separates them from those of the
        // current run.
        const int entriesBefore = log.entries().size();

        const Outcome run = runQuillon(QString::fromUtf8(c.commandLine));
        // The other results mean nothing for a run that did not end, so the test stops here.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.out, QByteArray(c.reply));
        // The exit code is 1 only when the command line cannot be used. A failed operation still
        // exits with 0, because its reply line already reports the failure.
        EXPECT_EQ(run.exitCode, c.expect == Expect::NoReplyErrorBox ? 1 : 0) << run.err.toStdString();

        const QList<QJsonObject> entries = log.entries().mid(entriesBefore);
        switch (c.expect) {
        case Expect::Hello:
            EXPECT_EQ(readData(QStringLiteral("hello.xml")), kHello);
            EXPECT_EQ(stub->requests().size(), 1);
            EXPECT_TRUE(entries.isEmpty());
            break;
        case Expect::Failure:
            // The escaped error is logged; nothing reached the server.
            ASSERT_EQ(entries.size(), 1);
            // This prefix marks an error that was caught at the dispatch of operations rather than
            // handled inside one.
            EXPECT_TRUE(Strings(entries[0]).value(0).startsWith(QStringLiteral("Quillon.Dispatch = ")));
            EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 1);
            EXPECT_TRUE(stub->requests().isEmpty());
            break;
        case Expect::OperationFailed:
            // The operation ran, failed before any request and logged why.
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 1);
            EXPECT_TRUE(stub->requests().isEmpty());
            break;
        case Expect::NoReplyQuiet:
            EXPECT_TRUE(entries.isEmpty());
            EXPECT_TRUE(stub->requests().isEmpty());
            break;
        case Expect::NoReplyErrorBox:
            // Without a display the error box is answered by itself and lands in the log.
            ASSERT_EQ(entries.size(), 1);
            EXPECT_TRUE(Strings(entries[0]).value(0).startsWith(QStringLiteral("Quillon: Программа обмена запущена с неверной командной строкой")));
            // The text of the box also goes to the error output, so standard output stays empty
            // for whoever reads the reply.
            EXPECT_TRUE(run.err.contains(QStringLiteral("message: Quillon: ")));
            EXPECT_TRUE(stub->requests().isEmpty());
            break;
        }
        // Checked in both directions: the file has content after a hello run and after no other.
        EXPECT_EQ(readData(QStringLiteral("hello.xml")).isEmpty(), c.expect != Expect::Hello);
        // The source and the program of every entry.
        for (const QJsonObject &e : entries)
            EXPECT_EQ(e.value(QStringLiteral("source")).toString(), QStringLiteral("Сертификат QZ-7"));
    }
}

TEST_F(WorkerRun, ArgumentsSplitAtBlanksAreOneCommandLine)
{
    // The arguments are joined with one blank between them before the line is split at commas.
    const Outcome run = runQuillon(QStringList{"2,1234,", "1025,1.6.1.8"});
    // "2,1234, 1025,1.6.1.8": field 3 is " 1025", which is no decimal integer.
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(run.exitCode, 1);
    // Here the blank falls into the last field, where any text is accepted, so the run succeeds.
    const Outcome joined = runQuillon(QStringList{"2,1234,1025,1.6.1.8", "extra"});
    EXPECT_EQ(joined.out, QByteArray("QZ7R 1025 0 2\n"));
    // The version field is "1.6.1.8 extra": it travels encoded.
    ASSERT_FALSE(stub->requests().isEmpty());
    // The blank is sent as %20, and the version is the last field of the body.
    EXPECT_TRUE(stub->requests().last().body.endsWith("&pver=1.6.1.8%20extra"));
}

TEST_F(WorkerRun, MissingVersionSendsAnEmptyOne)
{
    // Three fields are enough for a hello. The version is then sent with an empty value instead of
    // being left out of the request.
    const Outcome run = runQuillon(QStringLiteral("2,1234,1025"));
    EXPECT_EQ(run.out, QByteArray("QZ7R 1025 0 2\n"));
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_TRUE(stub->requests()[0].body.endsWith("&pver="));
}

TEST_F(WorkerRun, PasswordFromStandardInputIsReadWithoutWaiting)
{
    // The project operation reads its fields (the password from the input) before it fails for
    // want of a service description.
    const Outcome run = runQuillon(QStringLiteral("12,1234,1027,1.6.1.8,expert,@stdin,user,7,Name"), "Secret-1\n");
    // "@stdin" in the password field makes the program take the password from its input, here the
    // second argument of runQuillon, so it need not appear on the command line.
    ASSERT_TRUE(run.finished);
    // -1 with a closing 2 shows that the fields were read and the operation itself failed; a
    // project number such as "abc" would give "0 1" instead.
    EXPECT_EQ(run.out, QByteArray("QZ7R 1027 -1 2\n"));
    // The password must not reach the log, even though the failed operation was working with it.
    EXPECT_FALSE(LogMentions(log, QStringLiteral("Secret-1")));
    // Without input the field reads empty; the run does not hang.
    const Outcome none = runQuillon(QStringLiteral("12,1234,1027,1.6.1.8,expert,@stdin,user,7,Name"));
    // This is the check that shows the run did not wait for input that never comes.
    ASSERT_TRUE(none.finished);
    EXPECT_EQ(none.out, QByteArray("QZ7R 1027 -1 2\n"));
}

TEST_F(WorkerRun, UnreadableIdentityGivesTheFailureReplyBeforeAnyRequest)
{
    struct IdentityCase
    {
        const char *name;
        // Spoils the sound identity that the loop has just written, by removing the file or
        // replacing it.
        std::function<void(WorkerRun &)> write;
    };
    // A complete record that points at the stub, so a run that can read it gets its hello answer.
    const QByteArray good = "<ROW tppn=\"5\" NumLocale=\"1\" tppk=\"K\" sadr=\"127.0.0.1\" sport=\"" +
                            QByteArray::number(stub->port()) + "\"/>";
    // The numbers must be whole integers: "5a" is refused although it starts with a digit, and so
    // is an empty port.
    const IdentityCase cases[] = {
        {"missing file", [](WorkerRun &t) { QFile::remove(t.program.data() + QStringLiteral("/i.cod")); }},
        {"not enciphered", [good](WorkerRun &t) { t.writeIdentityPacket(good, false); }},
        {"no record", [](WorkerRun &t) { t.writeIdentityPacket(""); }},
        {"no server address",
         [](WorkerRun &t) { t.writeIdentityPacket("<ROW tppn=\"5\" NumLocale=\"1\" tppk=\"K\" sport=\"443\"/>"); }},
        {"chamber number not an integer",
         [](WorkerRun &t) {
             t.writeIdentityPacket("<ROW tppn=\"5a\" NumLocale=\"1\" tppk=\"K\" sadr=\"127.0.0.1\" sport=\"443\"/>");
         }},
        {"port not an integer",
         [](WorkerRun &t) {
             t.writeIdentityPacket("<ROW tppn=\"5\" NumLocale=\"1\" tppk=\"K\" sadr=\"127.0.0.1\" sport=\"\"/>");
         }},
    };
    // The hand-made packet is read when it is sound.
    writeIdentityPacket(good);
    // This run proves that a hand-made packet can be read, so the failures below come from the
    // defect of each case and not from the way the packet is built.
    EXPECT_EQ(runQuillon(QStringLiteral("2,1,1025,1.6.1.8")).out, QByteArray("QZ7R 1025 0 2\n"));

    for (const IdentityCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a sound file again, whatever the one before it removed or
        // replaced.
        writeIdentity(stubIdentity());
        c.write(*this);
        // The successful run above has left a request in the stub, and the check below expects
        // none.
        stub->clearRequests();
        const Outcome run = runQuillon(QStringLiteral("2,1234,1025,1.6.1.8"));
        // The reply has the form of an escaped error, "0 1", because the identity is needed before
        // the hello operation can send anything.
        EXPECT_EQ(run.out, QByteArray("QZ7R 1025 0 1\n"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(stub->requests().isEmpty());
    }
}
