// Version (the choice of the central database server from the hello answer) and changes with the
// built Quillon against the stub.
#include "WorkerTestSupport.h"

#include "tests/stub/CentralServerScenario.h"
#include "Platform/messages/EventIds.h"

using namespace WorkerTest;
using TestStub::StubResponse;

namespace {

// Fixture for the runs that pick a central server and fetch its version answer or its changes. A
// test writes the files a run reads, routes the stub, starts the built Quillon with one command
// line, then judges the reply line, the requests the stub saw and the files left behind. In a
// reply such as "QZ7R 1029 -1 2" the second field repeats the message number of the command line
// and the third is the result of the operation.
class Exchange : public WorkerFixture
{
public:
    void SetUp() override
    {
        // An override replaces the base SetUp, so it has to be called here, and before the
        // identity is written.
        WorkerFixture::SetUp();
        writeIdentity(stubIdentity());
    }

    // Both servers of a hello answer are the same stub on the same port, so the path alone tells
    // which of them was asked.
    TestStub::CdbServer server(const QByteArray &path) const { return {"127.0.0.1", stub->port(), path}; }

    Outcome version(int ordinal) { return runQuillon(QStringLiteral("6,4242,1029,%1,1.6.1.8").arg(ordinal)); }
};

} // namespace

TEST_F(Exchange, VersionServerChoice)
{
    // A page counts as HTML by its root element, its document type, the XHTML namespace or its
    // content type, even when it is well-formed. The document type is compared as a whole name, so
    // "htmlish" passes where "html" does not.
    const struct
    {
        const char *name;
        bool qelLast;   // a qel element follows the two cdb elements
        int ordinal;
        StubResponse first, second;
        // -1 means the answer of the asked server was kept, 1 that the first server failed while
        // another cdb follows, and -2 that no cdb is left to ask or the ordinal names none.
        int reply;
        // One run asks one server at most: a failing first server does not make the same run go on
        // to the second, which takes a new run with the next ordinal.
        int requests;
    } cases[] = {
        {"first serves", true, 1, StubResponse::xml(TestStub::VersionAnswer()), StubResponse::xml(""), -1, 1},
        {"first fails by status", true, 1, StubResponse::xml(TestStub::VersionAnswer(), 500), StubResponse::xml(""), 1, 1},
        {"first answers a page that is not XML", true, 1, StubResponse::text("<html><body>proxy"), StubResponse::xml(""), 1, 1},
        {"first answers a well-formed HTML page", true, 1, StubResponse::xml("<html><body>proxy</body></html>"),
         StubResponse::xml(""), 1, 1},
        // Neither certificate nor versions: the server holds nothing and offers nothing.
        {"first answers without certificate or versions", true, 1,
         StubResponse::xml("<saveResult><status>0</status></saveResult>"), StubResponse::xml(""), -1, 1},
        {"first answers a page declared HTML", true, 1, StubResponse::xml("<!DOCTYPE html><body>proxy</body>"),
         StubResponse::xml(""), 1, 1},
        {"first answers a page declared HTML by its public identifier", true, 1,
         StubResponse::xml("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><body>proxy</body>"), StubResponse::xml(""),
         1, 1},
        {"first answers a document type of its own", true, 1,
         StubResponse::xml("<!DOCTYPE htmlish><version><certificate/></version>"), StubResponse::xml(""), -1, 1},
        {"first answers a prefixed XHTML page", true, 1,
         StubResponse::xml("<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body>proxy</h:body></h:html>"),
         StubResponse::xml(""), 1, 1},
        {"first answers an XHTML body in the default namespace", true, 1,
         StubResponse::xml("<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>proxy</p></body>"), StubResponse::xml(""), 1, 1},
        {"first sends its answer as an HTML page", true, 1,
         StubResponse::text(TestStub::VersionAnswer(), 200, "text/html; charset=utf-8"), StubResponse::xml(""), 1, 1},
        {"first refuses", true, 1, StubResponse::xml(TestStub::RefusalAnswer("нет"), 403), StubResponse::xml(""), 1, 1},
        // What follows the last cdb is no server: the window is not told that another is asked.
        {"second fails, qel follows", true, 2, StubResponse::xml(""), StubResponse::text("busy", 503), -2, 1},
        {"second fails and is the last child", false, 2, StubResponse::xml(""), StubResponse::text("busy", 503), -2, 1},
        {"second serves", false, 2, StubResponse::xml(""), StubResponse::xml(TestStub::VersionAnswer()), -1, 1},
        {"no third server", true, 3, StubResponse::xml(""), StubResponse::xml(""), -2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stub->clearRequests();
        // Without this, the file kept by an earlier successful case would still be there when a
        // failing case expects nothing.
        QFile::remove(program.data() + QStringLiteral("/version.xml"));
        program.write(QStringLiteral("data/hello.xml"),
                      TestStub::HelloAnswer({server("/cdb1/"), server("cdb2")}, 2, c.qelLast));
        stub->route("GET", "/cdb1/version", c.first);
        stub->route("GET", "/cdb2/version", c.second); // a path without "/" gets one in front

        const Outcome run = version(c.ordinal);
        EXPECT_EQ(run.out, QByteArray("QZ7R 1029 ") + QByteArray::number(c.reply) + " 2\n") << run.err.toStdString();
        // ASSERT rather than EXPECT, because the first request is indexed below and must exist.
        ASSERT_EQ(stub->requests().size(), c.requests);
        if (c.requests) {
            const TestStub::StubRequest r = stub->requests()[0];
            EXPECT_TRUE(r.target.endsWith("/version?tppn=5&plcn=1&tppk=" + kKey + "&pver=1.6.1.8"));
            // The GET also carries its query as a body, with the same fields in the same order.
            EXPECT_EQ(r.body, "tppn=5&plcn=1&tppk=" + kKey + "&pver=1.6.1.8");
            // The chosen server is recorded even when its answer fails, and its path stays as the
            // hello answer spelled it: "cdb2" gains its slash only in the request.
            EXPECT_EQ(readData(QStringLiteral("params.txt")),
                      "127.0.0.1," + QByteArray::number(stub->port()) + (c.ordinal == 1 ? ",/cdb1/" : ",cdb2"));
        }
        // The kept file must equal the body of the asked server byte for byte; with any reply
        // other than -1 it must read empty.
        EXPECT_EQ(readData(QStringLiteral("version.xml")),
                  c.reply == -1 ? (c.ordinal == 1 ? c.first : c.second).body : QByteArray());
    }
}

TEST_F(Exchange, VersionWithAnUnusableHelloAnswer)
{
    const struct
    {
        const char *name;
        QByteArray hello;
        // Each defect has its own event, so the log tells apart four causes that give the same
        // reply, -2.
        quint32 entry;
        QString detail;
    } cases[] = {
        {"not XML", "<hello", evServerFailure, QStringLiteral("\"hello\". Невнятный ответ сервера: ")},
        {"no protocol", "<hello><cdb host=\"127.0.0.1\" port=\"1\" path=\"/\"/></hello>", evNoExchangeProtocol,
         QStringLiteral("\"hello\"exchangeProtocol")},
        {"no protocol version", "<hello><exchangeProtocol/></hello>", evNoProtocolVersion, QStringLiteral("\"hello\"")},
        {"protocol 3", TestStub::HelloAnswer({server("/cdb1/")}, 3), evWrongProtocolVersion, QStringLiteral("3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        program.write(QStringLiteral("data/hello.xml"), c.hello);
        // The log grows over the whole test, so only entries past this mark belong to the current
        // run.
        const int before = log.entries().size();
        EXPECT_EQ(version(1).out, QByteArray("QZ7R 1029 -2 2\n"));
        const QList<QJsonObject> entries = log.entries().mid(before);
        bool found = false;
        // The id is compared as lower-case hexadecimal without padding, and the detail must equal
        // one whole string of the entry, not just occur inside it.
        for (const QJsonObject &e : entries)
            if (e.value(QStringLiteral("id")).toString().toLower() == QStringLiteral("0x%1").arg(c.entry, 0, 16))
                found = Strings(e).contains(c.detail);
        EXPECT_TRUE(found);
    }
    // The requests are not cleared inside the loop, so this one check covers the runs of all the
    // cases.
    EXPECT_TRUE(stub->requests().isEmpty());
}

// The protocol version is read as the synchronisation page reads it: the page and the worker
// never disagree on whether the chain may go on.
TEST_F(Exchange, VersionReadsTheProtocolAsThePageDoes)
{
    stub->route("GET", "/cdb1/version", StubResponse::xml(TestStub::VersionAnswer()));
    // The number is read as an integer that may have blanks around it or a plus sign. "+2"
    // therefore counts as 2 and the server is asked, while "2.0" is no integer and ends with -2
    // before any request.
    const struct
    {
        const char *version;
        int reply;
    } cases[] = {{" 2", -1}, {"2 ", -1}, {"+2", -1}, {"2.0", -2}, {"3", -2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        stub->clearRequests();
        // The hello answer is spelled out here because the exact text of the version attribute is
        // what is being tested.
        program.write(QStringLiteral("data/hello.xml"),
                      "<hello><exchangeProtocol version=\"" + QByteArray(c.version) + "\"/><cdb host=\"127.0.0.1\" port=\""
                          + QByteArray::number(stub->port()) + "\" path=\"/cdb1/\"/></hello>");
        EXPECT_EQ(version(1).out, QByteArray("QZ7R 1029 ") + QByteArray::number(c.reply) + " 2\n");
        EXPECT_EQ(stub->requests().size(), c.reply == -1 ? 1 : 0);
    }
}

TEST_F(Exchange, Changes)
{
    // The changes operation takes its server from params.txt, the file a version run writes.
    // Writing it directly lets this test do without such a run.
    program.write(QStringLiteral("data/params.txt"), "127.0.0.1," + QByteArray::number(stub->port()) + ",/cdb/");
    const QByteArray changes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><changes><change id=\"18\"/></changes>";
    // It differs from every served answer, so a file left alone can be told from one written anew.
    const QByteArray old = "<changes><change id=\"3\"/></changes>";
    const struct
    {
        const char *name;
        StubResponse answer;
        // The codes differ from those of the version operation: here 0 means the answer was stored
        // and -1 means failure, whereas there -1 is the success.
        int reply;
        QByteArray stored; // change.xml afterwards
    } cases[] = {
        {"served", StubResponse::xml(changes), 0, changes},
        // Stored empty, so that the window says the server sent nothing.
        {"empty", StubResponse::xml(""), 0, ""},
        {"refused", StubResponse::xml(TestStub::RefusalAnswer("нет")), -1, old},
        {"not XML", StubResponse::text("<html>"), -1, old},
        {"a well-formed HTML page", StubResponse::xml("<HTML><body>Вход</body></HTML>"), -1, old},
        {"a page declared HTML", StubResponse::xml("<!DOCTYPE html><body>Вход</body>"), -1, old},
        {"a list with a document type of its own", StubResponse::xml("<!DOCTYPE changes><changes/>"), 0,
         "<!DOCTYPE changes><changes/>"},
        {"a prefixed XHTML page", StubResponse::xml("<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body/></h:html>"),
         -1, old},
        {"an XHTML body in the default namespace", StubResponse::xml("<body xmlns=\"http://www.w3.org/1999/xhtml\"/>"), -1,
         old},
        {"a list under a name and namespace of its own",
         StubResponse::xml("<c:list xmlns:c=\"urn:changes\"><c:changes/></c:list>"), 0,
         "<c:list xmlns:c=\"urn:changes\"><c:changes/></c:list>"},
        {"sent as an HTML page", StubResponse::text(changes, 200, "text/html"), -1, old},
        {"server error", StubResponse::xml(changes, 500), -1, old},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stub->clearRequests();
        // Restored for each case, since the successful ones overwrite it, the empty answer
        // included.
        program.write(QStringLiteral("data/change.xml"), old);
        stub->route("GET", "/cdb/changes", c.answer);
        EXPECT_EQ(runQuillon(QStringLiteral("7,4242,1030,17,1.6.1.8")).out,
                  QByteArray("QZ7R 1030 ") + QByteArray::number(c.reply) + " 2\n");
        ASSERT_EQ(stub->requests().size(), 1);
        // Field 4 of the command line, 17, travels as lastKnownChange after the fields that the
        // version request also sends.
        EXPECT_EQ(stub->requests()[0].target,
                  "/cdb/changes?tppn=5&plcn=1&tppk=" + kKey + "&pver=1.6.1.8&lastKnownChange=17");
        EXPECT_EQ(readData(QStringLiteral("change.xml")), c.stored);
    }
    // Without a chosen server nothing is asked.
    QFile::remove(program.data() + QStringLiteral("/params.txt"));
    // The last case left its request in the stub, which would spoil the check below.
    stub->clearRequests();
    EXPECT_EQ(runQuillon(QStringLiteral("7,4242,1030,17,1.6.1.8")).out, QByteArray("QZ7R 1030 -1 2\n"));
    EXPECT_TRUE(stub->requests().isEmpty());
}
