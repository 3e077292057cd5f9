// The request frame of the central server in process: path rule, request object, identity query,
// the chosen server file, the authorisation-failure answer, and a request to the stub with the
// failure entries it logs.
#include "WorkerTestSupport.h"

#include "worker/Qel.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/net/bnMsInternet.h"

using namespace WorkerTest;

// The rule in three steps: text before the first slash is dropped, a path without a slash gets one
// in front, and one closing slash is removed. So "a/b/" becomes "/b", "cdb" becomes "/cdb", and
// "/" becomes empty, ready for an operation such as "/version" to be added.
TEST(RequestFrame, ServerPathAlwaysStartsWithASlash)
{
    struct Case
    {
        const char *path;
        const char *server;
    } const cases[] = {
        {"/a/b", "/a/b"}, {"a/b", "/b"}, {"/cdb/", "/cdb"}, {"/cdb", "/cdb"},
        {"cdb", "/cdb"}, // was "cdb/version?..." without a leading slash
        {"", ""},      {"/", ""}, {"a/", ""}, {"a/b/", "/b"}, {"//x", "//x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TQel::ServerPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.server)) << c.path;
}

// RequestObject is not told the verb. It joins the server path and the operation and adds a
// question mark only when the query is not empty, so a caller that posts passes an empty one, as
// for /save.
TEST(RequestFrame, RequestObjectCarriesTheQueryOnlyForGet)
{
    const QByteArray q = "tppn=1&plcn=2&tppk=K&pver=1.6.1.8";
    EXPECT_EQ(TQel::RequestObject({"h", 1, "cdb"}, "/version", q), QStringLiteral("/cdb/version?") + QString::fromLatin1(q));
    EXPECT_EQ(TQel::RequestObject({"h", 1, "/cdb/"}, "/version", q), QStringLiteral("/cdb/version?") + QString::fromLatin1(q));
    // An empty server path adds nothing, so the operation's own slash starts the path.
    EXPECT_EQ(TQel::RequestObject({"h", 1, ""}, "/changes", q + "&lastKnownChange=7"),
              QStringLiteral("/changes?") + QString::fromLatin1(q) + QStringLiteral("&lastKnownChange=7"));
    EXPECT_EQ(TQel::RequestObject({"h", 1, "/cdb"}, "/save", {}), QStringLiteral("/cdb/save"));
}

TEST(RequestFrame, PercentEncodingKeepsOnlyUnreservedBytes)
{
    struct Case
    {
        // Byte arrays and not char pointers, because one row holds a zero byte: with the length 4
        // given, all of 00 7F 80 FF is encoded, while a pointer would end at the first byte.
        QByteArray in;
        QByteArray out;
    } const cases[] = {
        {"1.6.1.8", "1.6.1.8"},
        {"5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B", "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B"},
        {"a-b_c.d~e", "a-b_c.d~e"},
        {"a b+c&d=e%f/g?h#", "a%20b%2Bc%26d%3De%25f%2Fg%3Fh%23"},
        {QByteArray("\x00\x7F\x80\xFF", 4), "%00%7F%80%FF"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PercentEncodeUnreserved(c.in), c.out) << c.in.toHex().constData();
}

// There are three outcomes. An authfailed packet gives its message, or a single blank if it has
// none, so that the result differs from the empty string, which means no such failure. Text that
// is not well-formed XML throws EQelError. Element names are compared with case, so <datapacket>
// is no failure packet.
TEST(RequestFrame, ErrorFromServerIsTheReasonOfAnAuthorisationFailureOnly)
{
    struct Case
    {
        const char *answer;
        // nullptr marks the answers that must throw, as opposed to "", which is an ordinary
        // result.
        const char *error;
    } const cases[] = {
        {"<dataPacket name=\"authfailed\"><message>Нет доступа</message></dataPacket>", "Нет доступа"},
        {"<dataPacket name=\"authfailed\"/>", " "},
        {"<dataPacket name=\"authfailed\"><message></message></dataPacket>", " "},
        {"<dataPacket name=\"mcod\"><message>x</message></dataPacket>", ""},
        {"<dataPacket><message>x</message></datapacket>", nullptr}, // not well-formed
        {"<datapacket name=\"authfailed\"><message>x</message></datapacket>", ""},
        {"<hello><exchangeProtocol version=\"2\"/></hello>", ""},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><dataPacket name=\"authfailed\"><message>Ключ</message></dataPacket>",
         "Ключ"},
        {"not xml", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        if (c.error)
            EXPECT_EQ(TQel::GetErrorFromServer(QString::fromUtf8(c.answer)), QString::fromUtf8(c.error));
        else
            EXPECT_THROW(TQel::GetErrorFromServer(QString::fromUtf8(c.answer)), EQelError);
    }
}

// The first entity would put its text into the message and the second would read a local file. The
// answer is still parsed without an exception, and the checks look for what either expansion would
// have brought in.
TEST(RequestFrame, AnswersAreReadWithoutTheirDocumentTypeOrEntities)
{
    const QString answer = QStringLiteral(
        "<!DOCTYPE dataPacket [<!ENTITY e \"expanded\"><!ENTITY big SYSTEM \"file:///etc/passwd\">]>"
        "<dataPacket name=\"authfailed\"><message>&e;&big;</message></dataPacket>");
    const QString error = TQel::GetErrorFromServer(answer);
    EXPECT_FALSE(error.contains(QStringLiteral("expanded")));
    EXPECT_FALSE(error.contains(QStringLiteral("root:")));
}

// These tests open connections in the test process itself, so the settings go into its own
// environment and not into extraEnv, which serves the runs of the built program.
class FrameWithIdentity : public WorkerFixture
{
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        // Kept before it is overwritten on the next line. The base set-up has already run, as pki
        // comes from it.
        m_previousCa = qgetenv("QZ7_CA_FILE");
        qputenv("QZ7_CA_FILE", QFile::encodeName(pki.caCert));
        // A proxy named in either spelling would come between the test and the stub on 127.0.0.1.
        // The no_proxy setting that follows excludes every host from proxying.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        qputenv("no_proxy", "*");
    }
    void TearDown() override
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, and either
        // way it is removed. Without this step later tests of the process would keep a CA file of
        // this fixture.
        if (m_previousCa.isEmpty())
            qunsetenv("QZ7_CA_FILE");
        else
            qputenv("QZ7_CA_FILE", m_previousCa);
    }

private:
    QByteArray m_previousCa;
};

// The order tppn, plcn, tppk, pver is fixed, and both the key and the version are percent-encoded:
// "K&1" becomes K%261, since a bare ampersand would begin a new field.
TEST_F(FrameWithIdentity, IdentityQueryInOrderWithDecimalNumbers)
{
    Identity id;
    id.tppn = 7;
    id.numLocale = 12;
    id.tppk = QStringLiteral("K&1");
    // Written before the TQel is made, because its getters answer from this file and no separate
    // load call follows.
    writeIdentity(id);
    const TQel qel;
    EXPECT_EQ(qel.ChamberNumber(), 7);
    EXPECT_EQ(qel.WorkstationNumber(), 12);
    EXPECT_EQ(qel.ServerAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(qel.ServerPort(), 8443);
    EXPECT_EQ(qel.IdentityQuery(kVersion), QByteArray("tppn=7&plcn=12&tppk=K%261&pver=1.6.1.8"));
    EXPECT_EQ(qel.IdentityQuery(QStringLiteral("2.0 beta")), QByteArray("tppn=7&plcn=12&tppk=K%261&pver=2.0%20beta"));
}

TEST_F(FrameWithIdentity, ChosenServerFileRoundTripsAndRefusesABadPort)
{
    // A missing file throws EFileError, while a file with an unusable port, further down, throws
    // EQelError, so a caller can tell "nothing chosen" from "damaged".
    EXPECT_THROW(TQel::ReadServerParams(), EFileError);
    TQel::WriteServerParams({QStringLiteral("cdb.example"), 9443, QStringLiteral("cdb/")});
    EXPECT_EQ(readData(QStringLiteral("params.txt")), QByteArray("cdb.example,9443,cdb/"));
    const TServerEntry back = TQel::ReadServerParams();
    EXPECT_EQ(back.host, QStringLiteral("cdb.example"));
    EXPECT_EQ(back.port, 9443);
    // The path comes back as it was written, without a leading slash; ServerPath puts it in order
    // only when a request is built.
    EXPECT_EQ(back.path, QStringLiteral("cdb/"));

    program.write(QStringLiteral("data/params.txt"), "cdb.example,94x3,/cdb");
    EXPECT_THROW(TQel::ReadServerParams(), EQelError);
    // Fields are split as tokens: a run of commas is one separator.
    program.write(QStringLiteral("data/params.txt"), "cdb.example,,9443,,/cdb");
    EXPECT_EQ(TQel::ReadServerParams().path, QStringLiteral("/cdb"));
}

// The steps of one request: build the query, prepare the connection with it as the body, set the
// object name with the same query in the path, then send. The stub checks both copies.
TEST_F(FrameWithIdentity, GetRequestCarriesTheQueryInPathAndBody)
{
    writeIdentity(stubIdentity());
    const TQel qel;
    stub->route("GET", "/cdb/version", TestStub::StubResponse::xml("<version/>"));
    const QByteArray query = qel.IdentityQuery(kVersion);

    THttpsConnection connection;
    // The path has no slashes here, yet the request must arrive at /cdb/version.
    const TServerEntry server{TestStub::HttpsStub::host(), stub->port(), QStringLiteral("cdb")};
    TQel::PrepareRequest(connection, server, query);
    connection.ObjectName = TQel::RequestObject(server, QStringLiteral("/version"), query);
    // A second object sends the request, since the query and the address already lie in the
    // connection.
    const TQel quick;
    ASSERT_TRUE(quick.OpenAndSend(connection, QStringLiteral("GET"), QStringLiteral("TQel.ExecuteVersion"),
                                  ExchangeNote::EndpointOf(ExchangeNote::Request::Version)));
    EXPECT_EQ(connection.ReadResponseText(), QStringLiteral("<version/>"));

    ASSERT_EQ(stub->requests().size(), 1);
    const TestStub::StubRequest r = stub->requests()[0];
    EXPECT_EQ(r.path, QByteArray("/cdb/version"));
    EXPECT_EQ(r.query, query);
    EXPECT_EQ(r.body, query);
    EXPECT_EQ(r.header("User-Agent"), QByteArray("agent of the Halvern"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(connection.CertSubject, QStringLiteral("QZ7"));
    // A request that succeeds leaves no entry in the log.
    EXPECT_TRUE(log.entries().isEmpty());
}

// With the packet in the body, status 401 still counts as an answer, and OpenAndSend returns true.
// The same status with plain text is a failure, as the hello tests show.
TEST_F(FrameWithIdentity, AuthorisationFailurePacketIsAnAnswerWhateverItsStatus)
{
    writeIdentity(stubIdentity());
    const TQel qel;
    stub->route("GET", "/changes",
                TestStub::StubResponse::xml("<dataPacket name=\"authfailed\"><message>Ключ</message></dataPacket>", 401));
    THttpsConnection connection;
    const TServerEntry server{TestStub::HttpsStub::host(), stub->port(), QString()};
    TQel::PrepareRequest(connection, server, qel.IdentityQuery(kVersion));
    connection.ObjectName = TQel::RequestObject(server, QStringLiteral("/changes"), qel.IdentityQuery(kVersion));
    ASSERT_TRUE(qel.OpenAndSend(connection, QStringLiteral("GET"), QStringLiteral("TQel.ExecuteChange"),
                                ExchangeNote::EndpointOf(ExchangeNote::Request::Changes)));
    EXPECT_EQ(TQel::GetErrorFromServer(connection.ReadResponseText()), QStringLiteral("Ключ"));
}

TEST_F(FrameWithIdentity, FailedStepsAreLoggedWithTheirLabelAndNeverTheQuery)
{
    writeIdentity(stubIdentity());
    const TQel qel;
    // Read before the stub stops; afterwards nothing listens there and a connection is refused.
    const quint16 deadPort = stub->port();
    stub->stop();

    struct Case
    {
        const char *name;
        int port;
        const char *verb;
        // The operation's path without the query, then the step that failed. Port 0 is turned down
        // while connecting, whereas a refused connection shows only at sending.
        const char *label;
        const char *detail;
    } const cases[] = {
        {"refused", deadPort, "GET", "/version (Syn.SendHttpsRequest)", "[ErrorCode 7]"},
        {"bad port", 0, "GET", "/version (Syn.ConnectToHttpsServer)", "[ErrorCode 3]"},
        {"refused post", deadPort, "POST", "/version (Syn.SendHttpsRequest)", "[ErrorCode 7]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over the cases, so mid(before) picks out what this one added.
        const int before = log.entries().size();
        THttpsConnection connection;
        const TServerEntry server{TestStub::HttpsStub::host(), c.port, QStringLiteral("/cdb/")};
        const QByteArray query = qel.IdentityQuery(kVersion);
        TQel::PrepareRequest(connection, server, query);
        connection.ObjectName = TQel::RequestObject(server, QStringLiteral("/version"), query);
        EXPECT_FALSE(qel.OpenAndSend(connection, QString::fromLatin1(c.verb), QStringLiteral("TQel.ExecuteVersion"),
                                     ExchangeNote::EndpointOf(ExchangeNote::Request::Version)));
        const QList<QJsonObject> entries = log.entries().mid(before);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].value(QStringLiteral("id")).toString().toLower(), QStringLiteral("0x40007500"));
        EXPECT_EQ(entries[0].value(QStringLiteral("category")).toInt(), 2);
        EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 1);
        const QStringList strings = Strings(entries[0]);
        ASSERT_EQ(strings.size(), 3);
        EXPECT_EQ(strings[0], QStringLiteral("TQel.ExecuteVersion"));
        EXPECT_EQ(strings[1], QString::fromLatin1(c.label));
        // Only the start is compared, because the text after the code may differ between systems.
        EXPECT_TRUE(strings[2].startsWith(QString::fromLatin1(c.detail))) << strings[2].toStdString();
    }
    // Looked up once after the loop, over the entries of every case, since the query with the key
    // was handed to each of these requests.
    EXPECT_FALSE(LogMentions(log, QString::fromLatin1(kKey)));
    EXPECT_FALSE(LogMentions(log, QStringLiteral("tppk=")));
}
