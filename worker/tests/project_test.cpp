// The project service with the built Quillon against the stub over TLS: the description from the
// addresses of the hello answer, the get envelope, the answer file, and the failures that keep
// the old files and reach the user as log entries in a batch run.
#include "WorkerTestSupport.h"

#include "tests/stub/ProjectServiceScenario.h"
#include "tests/stub/StrictXml.h"

#include <pugixml.hpp>

using namespace WorkerTest;

namespace {

// Drives the two project commands of the built program against a TLS stub. wsdl() takes service
// addresses from hello.xml and stores the first usable description as wsdl.xml; project() takes
// the service address from that description, posts the request and stores the answer as serv.xml.
// A test must therefore run wsdl() or write wsdl.xml itself before project() can succeed. The
// old-file markers are put in place beforehand to show whether a run replaced a file or left it
// alone.
const QByteArray kOldWsdl = "<old-description/>";
const QByteArray kOldProject = "<old-project/>";

// Both commands work through files in the program's data directory, so a test can prepare or
// remove any stage by hand.
class Project : public WorkerFixture
{
public:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        writeIdentity(stubIdentity());
        TestStub::RouteProjectService(*stub);
    }

    // The reply numbers differ between the two commands: for 1026, -1 is success and -2 failure,
    // while for 1027, 0 is success and -1 failure.
    Outcome wsdl() { return runQuillon(QStringLiteral("11,4242,1026")); }
    // @stdin stands where the password would be, and the password itself is passed as standard
    // input, which keeps it off the command line. The arguments are separated by commas. They
    // reach the envelope as expertLogin, expertPaswd, userLogin, certNumber and expertName.
    Outcome project(int number, const QString &login = QStringLiteral("expert"))
    {
        return runQuillon(QStringLiteral("12,4242,1027,1.6.1.8,%1,@stdin,user,%2,Иванов И.И.").arg(login).arg(number),
                          "Pa55-secret\n");
    }
    // Writes the stored hello answer directly, so no hello exchange is needed. The order of the
    // list is the order in which the addresses are tried.
    void helloNaming(const QList<TestStub::QelAddress> &services)
    {
        program.write(QStringLiteral("data/hello.xml"), TestStub::QelHelloAnswer(services));
    }
    TestStub::QelAddress here() const { return TestStub::QelAddress{"127.0.0.1", stub->port(), "qel/service.asmx"}; }
    // The message boxes of the run, as batch mode logs them.
    bool boxSaid(const QString &text) const { return LogMentions(log, QStringLiteral("Quillon: ") + text); }
};

} // namespace

TEST_F(Project, DescriptionComesFromTheFirstAddressThatAnswers)
{
    // A port nobody listens on comes first.
    TestStub::HttpsStub dead({pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, QString()});
    // The port is taken while the stub still runs; stopping it then leaves an address that refuses
    // connections.
    const quint16 deadPort = dead.port();
    dead.stop();
    helloNaming({{"127.0.0.1", deadPort, "qel/service.asmx"}, here()});
    program.write(QStringLiteral("data/wsdl.xml"), kOldWsdl);

    EXPECT_EQ(wsdl().out, QByteArray("QZ7R 1026 -1 2\n"));
    // One request only: the dead address cost no second try at the working one.
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_EQ(stub->requests()[0].method, QByteArray("GET"));
    EXPECT_EQ(stub->requests()[0].target, QByteArray("/qel/service.asmx?WSDL"));
    EXPECT_EQ(stub->requests()[0].header("User-Agent"), QByteArray("QZ7"));
    EXPECT_TRUE(stub->requests()[0].body.isEmpty());
    // The old description was in place before the run, so equality here also proves that it was
    // replaced.
    EXPECT_EQ(readData(QStringLiteral("wsdl.xml")),
              TestStub::QelDescription(stub->url(QStringLiteral("/qel/service.asmx")).toLatin1()));
    EXPECT_TRUE(LogMentions(log, QStringLiteral("GetQelWSDLByHelo:ObjectName /qel/service.asmx?WSDL")));
}

TEST_F(Project, DescriptionFailsWhenNoAddressAnswersAndKeepsTheOldOne)
{
    // Two groups: hello answers that yield no address at all, and addresses that are reached but
    // give no usable description.
    const struct
    {
        const char *name;
        QByteArray hello;
    } cases[] = {
        {"no hello answer", {}},
        {"hello without a qel element", "<hello><cdb host=\"x\"/></hello>"},
        {"every address refuses", TestStub::QelHelloAnswer({{"127.0.0.1", stub->port(), "nothing/here"}})},
        {"hello not XML", "<hello"},
        {"every address answers a page or broken text",
         TestStub::QelHelloAnswer({{"127.0.0.1", stub->port(), "page/x.asmx"},
                                   {"127.0.0.1", stub->port(), "broken/x.asmx"},
                                   {"127.0.0.1", stub->port(), "other/x.asmx"}})},
    };
    // These three answer with HTTP 200, so the status alone cannot reject them: an HTML page, XML
    // cut off before its end tags, and well-formed XML that is not a service description.
    stub->route("GET", "/page/x.asmx", TestStub::StubResponse::text("<html><body>Вход</body></html>", 200, "text/html"));
    stub->route("GET", "/broken/x.asmx", TestStub::StubResponse::xml("<wsdl:definitions><wsdl:service>"));
    stub->route("GET", "/other/x.asmx", TestStub::StubResponse::xml("<saveResult><status>0</status></saveResult>"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each time, or the case without a hello answer would find the file of an earlier
        // case.
        QFile::remove(program.data() + QStringLiteral("/hello.xml"));
        if (!c.hello.isEmpty())
            program.write(QStringLiteral("data/hello.xml"), c.hello);
        program.write(QStringLiteral("data/wsdl.xml"), kOldWsdl);
        // Marks where this case's log entries begin, since an earlier case has already logged the
        // same error prefix.
        const int before = log.entries().size();
        EXPECT_EQ(wsdl().out, QByteArray("QZ7R 1026 -2 2\n"));
        EXPECT_EQ(readData(QStringLiteral("wsdl.xml")), kOldWsdl);
        bool logged = false;
        for (const QJsonObject &e : log.entries().mid(before))
            logged = logged || Strings(e).value(0).startsWith(QStringLiteral("ошибка TQel.ExecuteWSDL = "));
        EXPECT_TRUE(logged);
    }
}

TEST_F(Project, ProjectIsAskedWithTheEnvelopeAndStored)
{
    helloNaming({here()});
    // Stores the description that project() needs for its address; an ASSERT, because nothing
    // below is meaningful without it.
    ASSERT_EQ(wsdl().out, QByteArray("QZ7R 1026 -1 2\n"));
    // Drops the GET for the description, so that the count below covers the project request alone.
    stub->clearRequests();

    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the "e" of "ert" would become part of the character code.
    EXPECT_EQ(project(77, QStringLiteral("exp\x01" "ert")).out, QByteArray("QZ7R 1027 0 2\n"));
    EXPECT_EQ(readData(QStringLiteral("serv.xml")), TestStub::QelReply(TestStub::QelProjectRow()));

    ASSERT_EQ(stub->requests().size(), 1);
    const TestStub::StubRequest r = stub->requests()[0];
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.target, QByteArray("/qel/service.asmx"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    EXPECT_EQ(r.header("User-Agent"), QByteArray("QZ7"));
    // pugixml accepts some input that is not well-formed, so the strict check has to come before
    // it.
    EXPECT_EQ(TestStub::StrictXmlProblem(r.body), QString()) << r.body.constData();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(r.body.constData(), r.body.size())) << r.body.constData();
    // pugixml does not resolve namespaces; the prefix is matched as plain text. A missing element
    // gives a null node with empty values, so a wrong envelope fails the comparisons below instead
    // of crashing.
    const pugi::xml_node get = doc.document_element().child("soap:Body").child("get");
    EXPECT_STREQ(get.attribute("xmlns").value(), TestStub::kQelNamespace.constData());
    EXPECT_STREQ(get.child_value("tppNumb"), "5");
    EXPECT_STREQ(get.child_value("armNumb"), "1");
    EXPECT_EQ(QByteArray(get.child_value("tppKey")), kKey);
    EXPECT_STREQ(get.child_value("expertLogin"), "expert"); // the control character is gone
    EXPECT_STREQ(get.child_value("expertPaswd"), "Pa55-secret");
    EXPECT_EQ(QString::fromUtf8(get.child_value("expertName")), QStringLiteral("Иванов И.И."));
    EXPECT_STREQ(get.child_value("userLogin"), "user");
    EXPECT_STREQ(get.child_value("certNumber"), "77");

    // The request is logged with its secrets masked; the answer is logged.
    EXPECT_TRUE(LogMentions(log, QStringLiteral("<expertPaswd>***</expertPaswd>")));
    // The password and the key are searched for in the whole log, so they may not turn up in an
    // entry other than the masked request either.
    EXPECT_FALSE(LogMentions(log, QStringLiteral("Pa55-secret")));
    EXPECT_FALSE(LogMentions(log, QString::fromLatin1(kKey)));
    EXPECT_TRUE(LogMentions(log, QStringLiteral("проект с сервера: ")));
}

TEST_F(Project, ServiceErrorsAreShownAndKeepTheOldProject)
{
    helloNaming({here()});
    ASSERT_EQ(wsdl().out, QByteArray("QZ7R 1026 -1 2\n"));
    // The project number selects the stub's answer. 501 brings an error reported by the service
    // inside its reply, whereas 500 fails at the HTTP level, and each must show its own message.
    const struct
    {
        int number;
        const char *box;
    } cases[] = {
        {403, "Ошибка авторизации."},
        {404, "Такого проекта на сервере нет. Возможно его уже забрали."},
        {501, "Сервер вернул ошибку: 500:Internal"},
        {500, "SendHttpsRequest: HTTP 500"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        // Written anew for each case, so the check that it survived does not depend on the case
        // before.
        program.write(QStringLiteral("data/serv.xml"), kOldProject);
        const Outcome run = project(c.number);
        EXPECT_EQ(run.out, QByteArray("QZ7R 1027 -1 2\n"));
        // A refused project is still an orderly run: the failure is told by the -1 in the reply
        // line, not by the exit code.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readData(QStringLiteral("serv.xml")), kOldProject);
        EXPECT_TRUE(boxSaid(QString::fromUtf8(c.box))) << run.err.toStdString();
        // The message must reach standard error as well as the log.
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.box)));
    }
}

TEST_F(Project, CredentialsGoOnlyToAVerifiedHttpsAddress)
{
    // A separate set of certificates, signed by an authority the program was not given. The
    // directory is declared before the stub that uses its files, so it is removed only after the
    // stub is gone.
    QTemporaryDir foreignDir;
    const TestStub::PkiFiles foreignPki = TestStub::CreateTestPki(foreignDir.path());
    TestStub::HttpsStub foreign({foreignPki.serverCert, foreignPki.serverKey, TestStub::ClientCertMode::None, QString()});
    // The foreign stub would answer a project request properly; if the program talked to it, the
    // request would be recorded and serv.xml replaced.
    TestStub::RouteProjectService(foreign);
    const struct
    {
        const char *name;
        QByteArray description;
        // Null where no particular log text is expected; that case is judged by the reply, the
        // kept file and the absence of requests.
        const char *logged;
    } cases[] = {
        {"plain http", TestStub::QelDescription("http://127.0.0.1:" + QByteArray::number(stub->port()) + "/qel/service.asmx"),
         "адрес службы проектов — не адрес https: "},
        {"no address", "<empty/>", "адрес службы проектов — не адрес https: "},
        {"missing description", {}, "ошибка TQel.GetProject = "},
        // A service whose certificate no trusted authority signed.
        {"untrusted certificate", TestStub::QelDescription(foreign.url(QStringLiteral("/qel/service.asmx")).toLatin1()),
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stub->clearRequests();
        // Needed for the case of the missing description, which must not find the one written by
        // the case before.
        QFile::remove(program.data() + QStringLiteral("/wsdl.xml"));
        if (!c.description.isEmpty())
            program.write(QStringLiteral("data/wsdl.xml"), c.description);
        program.write(QStringLiteral("data/serv.xml"), kOldProject);
        EXPECT_EQ(project(7).out, QByteArray("QZ7R 1027 -1 2\n"));
        EXPECT_EQ(readData(QStringLiteral("serv.xml")), kOldProject);
        // Neither stub may see a request, since the request itself would carry the login, the
        // password and the key.
        EXPECT_TRUE(stub->requests().isEmpty());
        EXPECT_TRUE(foreign.requests().isEmpty());
        if (c.logged) {
            EXPECT_TRUE(LogMentions(log, QString::fromUtf8(c.logged)));
        }
    }
}

TEST_F(Project, AddressWithoutPortMeans443)
{
    // Nothing listens on 443 here: the attempt fails there, so the port was taken as 443.
    program.write(QStringLiteral("data/wsdl.xml"), TestStub::QelDescription("https://127.0.0.1/qel/service.asmx"));
    // The stub listens on its own port and has the same host and path, so a program that fell back
    // to another known port would show up in its requests.
    const Outcome run = project(7);
    EXPECT_EQ(run.out, QByteArray("QZ7R 1027 -1 2\n"));
    // The prefix shows that the run got as far as sending, so the address without a port was
    // accepted and not rejected as malformed.
    EXPECT_TRUE(run.err.contains(QStringLiteral("SendHttpsRequest: "))) << run.err.toStdString();
    EXPECT_TRUE(stub->requests().isEmpty());
}
