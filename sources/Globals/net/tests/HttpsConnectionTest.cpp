// Requests and answers of the HTTPS client against the stub: bodies on GET and POST, headers,
// HTTP statuses, the server's error packet, short answers, progress events, bad settings.
#include "NetTestSupport.h"

#include <QRandomGenerator>

#include <vector>

using namespace NetTest;
using TestStub::StubResponse;

namespace {
// The variable exists only to make the call run during static initialization, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so it must not be deleted
// here.
const auto *const kLoopbackOnly = ::testing::AddGlobalTestEnvironment(new LoopbackOnly);

// Holds a bare '+' next to '=' and '&', so encoding it a second time, either as a body or as a
// query, would change the bytes and show up in the comparison.
const QByteArray kIdentity = "tppn=7&plcn=2&tppk=K3y+x&pver=1.6.1.8";
// A complete error packet with Cyrillic text. The status tests set it against a packet of another
// name and against one that is cut off.
const QByteArray kAuthFailed =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><dataPacket name=\"authfailed\"><message>Нет доступа</message></dataPacket>";
} // namespace

// Gives the suite its name and adds nothing to HttpsFixture. The tests call startStub() first and
// use the stub pointer only after that.
class HttpsRequestTest : public HttpsFixture
{
};

TEST_F(HttpsRequestTest, GetCarriesTheBodyAndCollapsesDoubledSlashes)
{
    startStub().route("GET", "/base/sync/hello", StubResponse::xml("<hello>Здравствуйте</hello>"));
    THttpsConnection connection;
    // The connection keeps a body of its own: the caller's text may change or go meanwhile.
    {
        QByteArray callers = kIdentity;
        connection.SetRequestBody(callers);
        callers.fill('#');
    }
    QString answer;
    // The route is registered with single slashes and the request asks for "/base//sync/hello", so
    // the stub can answer only if the client has joined the slashes before sending.
    HttpsGetWith(connection, QStringLiteral("QZ7"), QStringLiteral("QZ7"), answer, stub->port(),
                 QStringLiteral("/base//sync/hello"), TestStub::HttpsStub::host());

    EXPECT_EQ(answer, QStringLiteral("<hello>Здравствуйте</hello>"));
    const auto requests = stub->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/base/sync/hello");
    EXPECT_EQ(requests[0].body, kIdentity);
    // A GET with a body has to announce its length like a POST, or the server could not tell where
    // the body ends.
    EXPECT_EQ(requests[0].header("Content-Length"), QByteArray::number(kIdentity.size()));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("User-Agent"), "QZ7");
    EXPECT_EQ(connection.ResponseStatus(), 200);
}

TEST_F(HttpsRequestTest, GetWithoutBodyAndQueryInTheObjectName)
{
    startStub().route("GET", "/cdb/version", StubResponse::xml("<v/>"));
    THttpsConnection connection;
    aim(connection, QStringLiteral("/cdb/version?") + QString::fromLatin1(kIdentity));
    ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("GET")));
    ASSERT_TRUE(connection.SendHttpsRequest()) << connection.LastErrorMessage().toStdString();
    EXPECT_EQ(connection.ReadResponseText(), QStringLiteral("<v/>"));

    // value(0) gives an empty request when none has arrived, so the checks below fail with a
    // message instead of reading outside the list.
    const auto r = stub->requests().value(0);
    EXPECT_EQ(r.query, kIdentity) << "the query passes without re-encoding";
    EXPECT_TRUE(r.body.isEmpty());
    // Without a body the header must be missing altogether; a "Content-Length: 0" would fail here
    // too.
    EXPECT_FALSE(r.hasHeader("Content-Length"));
    EXPECT_EQ(r.header("User-Agent"), "agent of the Halvern");
}

TEST_F(HttpsRequestTest, PostSendsExtraHeadersAndTheBodyByteForByte)
{
    QByteArray body;
    // 196625 bytes, a little over three blocks of 64 KiB, so the last piece is a short one. As 31
    // is odd, i * 31 % 256 (0, 31, 62, ...) goes through all 256 values before it repeats; zero
    // bytes and line ends are among them, and a body handled as a C string would be cut at the
    // first byte.
    for (int i = 0; i < 3 * 65536 + 17; ++i)
        body += static_cast<char>(i * 31 % 256);
    startStub().route("POST", "/qel/service", [](const TestStub::StubRequest &r) {
        return StubResponse::text(r.body.right(100)); // an echo proves what arrived
    });
    THttpsConnection connection;
    aim(connection, QStringLiteral("/qel/service"));
    // Several headers go in one string, separated by CRLF with none after the last. Each must
    // arrive as a header of its own, the quotes of SOAPAction included.
    connection.Headers = "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:ProjectGet\"";
    connection.SetRequestBody(body);
    ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("POST")));
    ASSERT_TRUE(connection.SendHttpsRequest()) << connection.LastErrorMessage().toStdString();
    EXPECT_EQ(connection.ReadResponseBytes(), body.right(100));

    const auto r = stub->requests().value(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("SOAPAction"), "\"urn:ProjectGet\"");
    EXPECT_FALSE(r.hasHeader("Expect")) << "no pause for 100-continue before a large body";
}

TEST_F(HttpsRequestTest, EmptyHeadersSendNoContentTypeOfLibcurlsOwn)
{
    startStub().route("POST", "/save", StubResponse::text("ok"));
    THttpsConnection connection;
    aim(connection, QStringLiteral("/save"));
    // For a POST without a Content-Type libcurl adds application/x-www-form-urlencoded by itself.
    // Empty Headers must therefore suppress that header actively, not just leave it unset.
    connection.Headers.clear();
    connection.SetRequestBody("a=1");
    ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("POST")));
    ASSERT_TRUE(connection.SendHttpsRequest());
    connection.ReadResponseText();
    EXPECT_FALSE(stub->requests().value(0).hasHeader("Content-Type"));
}

TEST_F(HttpsRequestTest, EmptyPathAsksForTheRoot)
{
    startStub().route("GET", "/", StubResponse::text("root"));
    QString answer;
    HttpsGet(QStringLiteral("QZ7"), QStringLiteral("QZ7"), TestStub::HttpsStub::host(), answer, stub->port(), QString());
    EXPECT_EQ(answer, QStringLiteral("root"));
    EXPECT_EQ(stub->requests().value(0).target, "/");
}

TEST_F(HttpsRequestTest, ServiceDescriptionFromTheHelloAnswer)
{
    struct Case { const char *path; const char *target; };
    // An empty path becomes the root, a missing leading slash is added, doubled slashes are
    // joined, and "?WSDL" is put on at the end: "qel//Service.svc" is asked for as
    // "/qel/Service.svc?WSDL".
    const Case cases[] = {
        {"", "/?WSDL"},
        {"qel//Service.svc", "/qel/Service.svc?WSDL"},
        {"/qel/Service.svc", "/qel/Service.svc?WSDL"},
    };
    startStub().route("GET", "/", StubResponse::xml("<definitions/>"));
    stub->route("GET", "/qel/Service.svc", StubResponse::xml("<definitions/>"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Clears what the previous case left, so that value(0) below is the request of this case.
        stub->clearRequests();
        // The cdb element names another host. The description is fetched only if host, path and
        // port are taken from the qel element.
        const QString hello = QStringLiteral("<hello><cdb host=\"x\"/><qel><host>127.0.0.1</host><path>%1</path><port>%2</port></qel></hello>")
                                  .arg(QString::fromLatin1(c.path))
                                  .arg(stub->port());
        QString answer;
        GetQelWSDLByHelo(QStringLiteral("QZ7"), QStringLiteral("QZ7"), hello, answer);
        EXPECT_EQ(answer, QStringLiteral("<definitions/>"));
        const auto r = stub->requests().value(0);
        EXPECT_EQ(r.target, c.target);
        EXPECT_FALSE(r.hasHeader("Content-Type"));
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(HttpsRequestTest, ServiceDescriptionRefusesABadPort)
{
    // An empty port, a number with a letter behind it and a negative one. "44x" must not pass as
    // 44. The test asks only that something is raised, not which code or text it has.
    for (const char *port : {"", "44x", "-1"}) {
        SCOPED_TRACE(port);
        QString answer;
        const auto e = Raised([&] {
            GetQelWSDLByHelo(QStringLiteral("QZ7"), QStringLiteral("QZ7"),
                             QStringLiteral("<qel><host>127.0.0.1</host><path>/p</path><port>%1</port></qel>").arg(QLatin1String(port)),
                             answer);
        });
        ASSERT_TRUE(e);
    }
}

// Every status outside 2xx fails with the status as the code and "HTTP " + status line as the
// text; the central server's error packet stays an answer whatever the status.
TEST_F(HttpsRequestTest, HttpStatusDecidesUnlessTheAnswerIsTheServersErrorPacket)
{
    struct Case {
        int status;
        QByteArray reason;
        QByteArray body;
        const char *message; // nullptr: the answer is handed over
    };
    // An empty reason leaves the standard phrase to the stub, hence "404 Not Found"; "Try Later"
    // shows that the server's own words are passed on. A packet named "mcod" under 500 is not the
    // error packet and fails. The authfailed packet is handed over under 403 as under 200, but cut
    // off in the middle it no longer counts, and the 401 decides.
    const std::vector<Case> cases = {
        {200, {}, "<ok/>", nullptr},
        {201, {}, "made", nullptr},
        {204, {}, {}, nullptr},
        {404, {}, "<html>missing</html>", "SendHttpsRequest: [ErrorCode 404]HTTP 404 Not Found"},
        {500, "Internal Server Error", "<dataPacket name=\"mcod\"/>", "SendHttpsRequest: [ErrorCode 500]HTTP 500 Internal Server Error"},
        {503, "Try Later", {}, "SendHttpsRequest: [ErrorCode 503]HTTP 503 Try Later"},
        {403, {}, kAuthFailed, nullptr},
        {200, {}, kAuthFailed, nullptr},
        {401, {}, "<dataPacket name=\"authfailed\"><message>cut", "SendHttpsRequest: [ErrorCode 401]HTTP 401 Unauthorized"},
    };
    startStub();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        StubResponse response = StubResponse::xml(c.body, c.status);
        response.reason = c.reason;
        // The same path is routed again in each pass, so the new answer has to take the place of
        // the last one.
        stub->route("GET", "/sync/hello", response);
        QString answer;
        if (c.message == nullptr) {
            HttpsGet(QStringLiteral("QZ7"), QStringLiteral("QZ7"), TestStub::HttpsStub::host(), answer, stub->port(),
                     QStringLiteral("/sync/hello"));
            EXPECT_EQ(answer, QString::fromUtf8(c.body));
            continue;
        }
        const auto e = Raised([&] {
            HttpsGet(QStringLiteral("QZ7"), QStringLiteral("QZ7"), TestStub::HttpsStub::host(), answer, stub->port(),
                     QStringLiteral("/sync/hello"));
        });
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), c.message);
        EXPECT_EQ(e->code(), c.status);
        // For a refused status the code and the HTTP status are the same number. When libcurl
        // itself fails, the time-out tests below expect 0 here.
        EXPECT_EQ(e->httpStatus(), c.status);
        // The body of a refused answer travels with the exception, so the caller can still look at
        // what the server said.
        EXPECT_EQ(e->body(), c.body);
    }
}

TEST_F(HttpsRequestTest, ErrorPacketCanBeTakenAsAFailureWithItsBody)
{
    startStub().route("GET", "/sync/version", StubResponse::xml(kAuthFailed, 403));
    THttpsConnection connection;
    // With the default setting this same 403 packet is handed over as an answer, as the test above
    // shows. Switched off, the status decides and the packet is to be had only through
    // ErrorBody().
    connection.ServerErrorPacketIsAnswer = false;
    aim(connection, QStringLiteral("/sync/version"));
    ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("GET")));
    EXPECT_FALSE(connection.SendHttpsRequest());
    EXPECT_EQ(connection.LastError(), 403);
    EXPECT_EQ(connection.LastErrorMessage(), QStringLiteral("[ErrorCode 403]HTTP 403 Forbidden"));
    EXPECT_EQ(connection.ErrorBody(), kAuthFailed);
    EXPECT_TRUE(IsServerErrorPacket(connection.ErrorBody()));
    EXPECT_TRUE(connection.ReadResponseText().isEmpty()) << "a refused answer is not handed over as one";
}

// A redirect would carry the identity or a packet to an address nobody chose (and a 302 turns a
// POST into a GET): every 3xx is a failure of its own, and nothing goes to the new address.
TEST_F(HttpsRequestTest, RedirectIsNeverFollowed)
{
    startStub();
    // The new address exists, takes any verb and answers with a success. Had the client followed
    // the redirect, the send would succeed and the checks below would notice.
    stub->route("*", "/new/place", StubResponse::xml("<saveResult><status>0</status></saveResult>"));
    const struct
    {
        const char *verb;
        int status;
    } cases[] = {{"GET", 301}, {"GET", 302}, {"POST", 302}, {"POST", 303}, {"GET", 307}, {"POST", 307}, {"POST", 308}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.status));
        stub->clearRequests();
        StubResponse moved = StubResponse::text("moved", c.status);
        // Appended, not assigned, so that the other headers of the answer stay as they are.
        moved.headers.append(qMakePair(QByteArray("Location"), stub->url(QStringLiteral("/new/place")).toUtf8()));
        stub->route("*", "/old", moved);
        THttpsConnection connection;
        aim(connection, QStringLiteral("/old"));
        connection.SetRequestBody("tppn=5&tppk=secret");
        ASSERT_TRUE(connection.ConnectToHttpsServer(QString::fromLatin1(c.verb)));
        EXPECT_FALSE(connection.SendHttpsRequest());
        EXPECT_EQ(connection.LastError(), c.status);
        EXPECT_TRUE(connection.LastErrorText().startsWith(QStringLiteral("HTTP %1").arg(c.status)));
        EXPECT_TRUE(connection.LastErrorText().contains(QStringLiteral("перенаправления не выполняются"))) << connection.LastErrorText().toStdString();
        EXPECT_TRUE(connection.ReadResponseBytes().isEmpty());
        // An ASSERT, because the next line reads element 0. Exactly one request means that nothing
        // went on to the new address.
        ASSERT_EQ(stub->requests().size(), 1);
        EXPECT_EQ(stub->requests()[0].path, "/old");
    }
}

// An answer that breaks off before its Content-Length is a failure, never a short answer.
TEST_F(HttpsRequestTest, ShortTransferIsAFailure)
{
    StubResponse cut = StubResponse::text(QByteArray(400, 'x'));
    // 400 bytes are sent where 100000 are promised. Code 18 is CURLE_PARTIAL_FILE.
    cut.declaredLength = 100000;
    startStub().route("GET", "/restore", cut);

    struct Case { const char *prefix; bool bytes; };
    // Both ways of reading must notice the cut, and the prefix of the exception names the one that
    // was called.
    for (const Case c : {Case{"ReadResponseText: [ErrorCode 18]", false}, Case{"ReadResponseBytes: [ErrorCode 18]", true}}) {
        SCOPED_TRACE(c.prefix);
        THttpsConnection connection;
        aim(connection, QStringLiteral("/restore"));
        ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("GET")));
        ASSERT_TRUE(connection.SendHttpsRequest()) << "the status is fine; the body is what fails";
        const auto e = Raised([&] {
            if (c.bytes)
                connection.ReadResponseBytes();
            else
                connection.ReadResponseText();
        });
        ASSERT_TRUE(e);
        EXPECT_TRUE(QByteArray(e->what()).startsWith(c.prefix)) << e->what();
        EXPECT_EQ(e->code(), 18);
        EXPECT_EQ(connection.LastError(), 18);
    }
    QString answer;
    // The same failure has to come through the one-call helper too, which sends and reads in one
    // go.
    EXPECT_TRUE(Raised([&] {
        HttpsGet(QString(), QString(), TestStub::HttpsStub::host(), answer, stub->port(), QStringLiteral("/restore"));
    }));
}

// Records the events in the order they come.
struct EventLog
{
    std::vector<std::pair<char, qint64>> events; // 'L' content length, 'P' portion

    // The handlers keep a pointer to this log, so it must stay in place for as long as the
    // connection reads.
    void attach(THttpsConnection &c)
    {
        c.OnContentLength = [this](THttpsConnection &, qint64 v) { events.emplace_back('L', v); };
        c.OnPortionRead = [this](THttpsConnection &, qint64 v) { events.emplace_back('P', v); };
    }
};

// A length beyond 32 bits is announced as it stands (a download of a large backup), and the
// answer that ends long before it still fails.
TEST_F(HttpsRequestTest, ContentLengthIsSixtyFourBit)
{
    // Above 2^32 = 4294967296. Cut to 32 bits it would be announced as 705032827, and the check on
    // the first event would fail.
    const qint64 announced = 5'000'000'123;
    StubResponse cut = StubResponse::text(QByteArray(1000, 'z'), 200, "application/octet-stream");
    cut.declaredLength = announced;
    startStub().route("GET", "/backup", cut);
    THttpsConnection connection;
    connection.MaxAnswerBytes = 2 * announced; // a size limit above the length, so the body decides
    EventLog log;
    log.attach(connection);
    aim(connection, QStringLiteral("/backup"));
    ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("GET")));
    ASSERT_TRUE(connection.SendHttpsRequest());
    // Only 1000 bytes come, so the reading ends with code 18, but the length has been announced
    // before that.
    const auto e = Raised([&] { connection.ReadResponseBytes(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), 18);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front(), std::make_pair('L', announced));
}

TEST_F(HttpsRequestTest, BytesComeWithTheLengthFirstAndThenEveryPortion)
{
    // Random bytes, zeros among them, and enough for at least ten portions of 32768 bytes. The
    // array starts uninitialized because the loop fills every byte.
    QByteArray big(300000, Qt::Uninitialized);
    for (char &c : big)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    StubResponse noLength = StubResponse::text("streamed to the end");
    // Without the header the length is not known beforehand, which the event reports as -1; an
    // empty answer with a length reports 0.
    noLength.omitContentLength = true;

    // The type is compared in small letters and without parameters: "Text/HTML ; charset=utf-8"
    // becomes "text/html", the space before the semicolon dropped as well.
    StubResponse page = StubResponse::text("<html/>", 200, "Text/HTML ; charset=utf-8");
    StubResponse untyped = StubResponse::text("x");
    untyped.headers.clear();

    struct Case { const char *name; StubResponse response; qint64 announced; QByteArray type; };
    const std::vector<Case> cases = {
        {"large", StubResponse::text(big, 200, "application/octet-stream"), big.size(), "application/octet-stream"},
        {"no Content-Length", noLength, -1, "text/plain"},
        {"empty", StubResponse::text({}), 0, "text/plain"},
        {"type in capitals with parameters", page, 7, "text/html"},
        {"no type", untyped, 1, ""},
    };
    startStub();
    // Read whole, and handed over portion by portion (nothing kept): the same bytes and events.
    for (const bool toSink : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (toSink ? ", to a sink" : ""));
            stub->route("GET", "/download", c.response);
            THttpsConnection connection;
            EventLog log;
            log.attach(connection);
            aim(connection, QStringLiteral("/download"));
            ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("GET")));
            ASSERT_TRUE(connection.SendHttpsRequest());
            EXPECT_EQ(connection.ResponseContentType(), c.type);
            EXPECT_TRUE(log.events.empty()) << "events belong to the reading";
            QByteArray bytes;
            if (toSink) {
                // The sink gets a pointer and a size of at most 32768 bytes. The bytes are copied
                // at once, so nothing here depends on how long the pointer stays valid.
                connection.ReadResponseTo([&bytes](const char *data, qint64 size) {
                    EXPECT_LE(size, 32768);
                    bytes.append(data, size);
                });
            } else {
                bytes = connection.ReadResponseBytes();
            }

            EXPECT_EQ(bytes, c.response.body);
            ASSERT_FALSE(log.events.empty());
            EXPECT_EQ(log.events.front(), std::make_pair('L', c.announced));
            qint64 total = 0;
            // Starts at 1, after the length event. For the empty answer there is no portion at
            // all, the loop does not run, and the total stays 0.
            for (size_t i = 1; i < log.events.size(); ++i) {
                EXPECT_EQ(log.events[i].first, 'P');
                EXPECT_GT(log.events[i].second, 0);
                EXPECT_LE(log.events[i].second, 32768);
                total += log.events[i].second;
            }
            EXPECT_EQ(total, c.response.body.size());
        }
    }
}

TEST_F(HttpsRequestTest, TextReadingFiresNoEvents)
{
    startStub().route("GET", "/t", StubResponse::text("plain"));
    THttpsConnection connection;
    EventLog log;
    log.attach(connection);
    aim(connection, QStringLiteral("/t"));
    ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("GET")));
    ASSERT_TRUE(connection.SendHttpsRequest());
    // Unlike ReadResponseBytes and ReadResponseTo, reading as text leaves both handlers alone,
    // although this answer has a length to announce.
    EXPECT_EQ(connection.ReadResponseText(), QStringLiteral("plain"));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(HttpsRequestTest, OneConnectionServesRequestsOneAfterAnother)
{
    // Answers with the verb and the body as they arrived, for example "GET:b-GET", so anything
    // left over from the request before would be seen.
    startStub().route("*", "/echo", [](const TestStub::StubRequest &r) { return StubResponse::text(r.method + ':' + r.body); });
    THttpsConnection connection;
    aim(connection, QStringLiteral("/echo"));
    // GET comes again after POST, because a handle that is used again could keep the verb or the
    // body of the POST.
    for (const char *verb : {"GET", "POST", "GET"}) {
        SCOPED_TRACE(verb);
        connection.SetRequestBody(QByteArray("b-") + verb);
        ASSERT_TRUE(connection.ConnectToHttpsServer(QString::fromLatin1(verb)));
        ASSERT_TRUE(connection.SendHttpsRequest());
        EXPECT_EQ(connection.ReadResponseText(), QString::fromLatin1(verb) + QStringLiteral(":b-") + QString::fromLatin1(verb));
    }
    EXPECT_EQ(stub->requests().size(), 3);
}

// A server that stops answering fails the request with libcurl's time-out (code 28) at the
// step that was waiting: the TLS handshake and the status line at the send, the body at the
// read. Short time-outs of the connection's own stand in for the 30 s and 120 s defaults.
TEST_F(HttpsRequestTest, SilentServerFailsByTimeOut)
{
    StubResponse noStatus = StubResponse::text("late");
    // headDelayMs holds back the status line, so the send is still waiting; delayMs lets the
    // status through and holds back the body, so the send succeeds and the read fails. A minute is
    // far beyond the one-second limits below.
    noStatus.headDelayMs = 60000;
    StubResponse noBody = StubResponse::text("late");
    noBody.delayMs = 60000;
    struct Case {
        const char *name;
        const char *path;
        bool silentListener; // the TCP connection is taken and the handshake never answered
        const char *prefix;
    };
    const Case cases[] = {
        {"handshake never answered", "/", true, "SendHttpsRequest: [ErrorCode 28]время ожидания истекло"},
        {"no status line", "/no-status", false, "SendHttpsRequest: [ErrorCode 28]время ожидания истекло"},
        {"body never comes", "/no-body", false, "ReadResponseText: [ErrorCode 28]время ожидания истекло"},
    };
    startStub().route("GET", "/no-status", noStatus);
    stub->route("GET", "/no-body", noBody);
    TestStub::SilentListener silent;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THttpsConnection connection;
        connection.ConnectTimeout = 1;
        // Fewer than 1 byte a second for 1 second ends the transfer. ConnectTimeout covers the
        // phase before that, the handshake included.
        connection.LowSpeedLimit = 1;
        connection.LowSpeedTime = 1;
        QString answer = QStringLiteral("untouched");
        const auto e = Raised([&] {
            HttpsGetWith(connection, QStringLiteral("QZ7"), QString(), answer, c.silentListener ? silent.port() : stub->port(),
                         QString::fromLatin1(c.path), TestStub::HttpsStub::host());
        });
        ASSERT_TRUE(e);
        EXPECT_TRUE(QByteArray(e->what()).startsWith(c.prefix)) << e->what();
        EXPECT_EQ(e->code(), 28);
        // Stays 0 even when the body never comes, although the status line had already been
        // received by then.
        EXPECT_EQ(e->httpStatus(), 0);
        EXPECT_EQ(connection.LastError(), 28);
        EXPECT_EQ(answer, QStringLiteral("untouched")) << "no partial answer is handed over";
    }
}

// Every answer is bounded: in time as a whole, in size, and by one agreed length. Each failure
// has its own code and text, at the step that meets it.
TEST_F(HttpsRequestTest, AnswersBeyondTheLimitsOrWithConflictingLengthsAreRefused)
{
    // 100 bytes at 300 ms each would take about 30 s, so the deadline of 2 s cuts the answer off
    // in the middle of the body.
    StubResponse slow = StubResponse::text(QByteArray(100, 's'));
    slow.trickleMs = 300; // 3 bytes/s: never slow enough for the low-speed time-out
    StubResponse endless = StubResponse::text(QByteArray(100, 'e'));
    endless.endless = true;
    // Its declared 2000 bytes are over the limit of 1000 as soon as the headers are in, so the
    // send refuses it. The endless answer is caught only while its body is being read.
    StubResponse oversized = StubResponse::text(QByteArray(2000, 'o'));
    StubResponse doubled = StubResponse::text(QByteArray(69, 'd'));
    doubled.omitContentLength = true;
    doubled.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("10")));
    doubled.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("20")));
    // The same conflict written in one header instead of two. The copy keeps omitContentLength,
    // and assigning the headers removes the two separate lengths.
    StubResponse listed = doubled;
    listed.headers = {qMakePair(QByteArray("Content-Length"), QByteArray("10, 20"))};
    StubResponse invalid = StubResponse::text("abc");
    invalid.omitContentLength = true;
    // The body is 3 bytes long, so a reader that stopped at the first character that is no digit
    // would take "3x" for a correct length.
    invalid.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("3x")));
    // The same length twice is no conflict: "same" is 4 bytes long, and this is the one case whose
    // answer is taken.
    StubResponse repeated = StubResponse::text("same");
    repeated.omitContentLength = true;
    repeated.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("4")));
    repeated.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("4")));
    struct Case
    {
        const char *path;
        StubResponse response;
        const char *prefix; // empty: the answer is taken
        const char *detail;
    };
    const Case cases[] = {
        {"/slow", slow, "ReadResponseText: [ErrorCode 28]", "запрос длился дольше предела в 2 с"},
        {"/endless", endless, "ReadResponseText: [ErrorCode 63]", "ответ больше допустимого размера: предел — 1000 байт"},
        {"/oversized", oversized, "SendHttpsRequest: [ErrorCode 63]", "ответ больше допустимого размера: предел — 1000 байт"},
        {"/doubled", doubled, "SendHttpsRequest: [ErrorCode 8]", "две разные длины Content-Length (10 и 20)"},
        {"/listed", listed, "SendHttpsRequest: [ErrorCode 8]", "две разные длины Content-Length (10 и 20)"},
        {"/invalid", invalid, "SendHttpsRequest: [ErrorCode 8]", "Content-Length «3x» — не число"},
        {"/repeated", repeated, "", ""},
    };
    startStub();
    for (const Case &c : cases)
        stub->route("GET", c.path, c.response);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        THttpsConnection connection;
        connection.DeadlineSeconds = 2;
        connection.MaxAnswerBytes = 1000;
        QString answer = QStringLiteral("untouched");
        // Kept as a lambda because the good case must run it without an exception and the others
        // must catch one. Each case calls it once.
        const auto get = [&] {
            HttpsGetWith(connection, QStringLiteral("QZ7"), QString(), answer, stub->port(), QString::fromLatin1(c.path),
                         TestStub::HttpsStub::host());
        };
        if (!*c.prefix) {
            EXPECT_NO_THROW(get());
            EXPECT_EQ(answer, QStringLiteral("same"));
            continue;
        }
        const auto e = Raised(get);
        ASSERT_TRUE(e);
        EXPECT_TRUE(QByteArray(e->what()).startsWith(c.prefix)) << e->what();
        EXPECT_TRUE(QByteArray(e->what()).contains(c.detail)) << e->what();
        EXPECT_EQ(answer, QStringLiteral("untouched")) << "no partial answer is handed over";
    }
}

TEST_F(HttpsRequestTest, LimitsAreNeverSwitchedOff)
{
    // A value below 1 is the message limit; the environment may only tighten it.
    THttpsConnection connection;
    connection.MaxAnswerBytes = 0;
    connection.DeadlineSeconds = -1;
    // The limits are read from the environment on each call, so a change takes effect at once.
    // 1000 tightens the size; the deadline of "0" is not accepted and leaves 120 s in force.
    qputenv("QZ7_NET_MAX_ANSWER", "1000");
    qputenv("QZ7_NET_DEADLINE", "0");
    const NetLimits::RequestLimits message = NetLimits::For(NetLimits::RequestKind::Message);
    EXPECT_EQ(message.maxAnswerBytes, 1000);
    EXPECT_EQ(message.deadlineSeconds, 120);
    StubResponse oversized = StubResponse::text(QByteArray(2000, 'o'));
    startStub().route("GET", "/big", oversized);
    aim(connection, QStringLiteral("/big"));
    ASSERT_TRUE(connection.ConnectToHttpsServer(QStringLiteral("GET")));
    // MaxAnswerBytes is 0 here, yet 2000 bytes are refused with code 63: zero means the message
    // limit, not "no limit".
    EXPECT_FALSE(connection.SendHttpsRequest());
    EXPECT_EQ(connection.LastError(), 63);
    // More than either built-in size limit, so both stay as they are: 16777216 bytes for a message
    // and 2147483648 for a transfer. The second needs qint64, since 2 << 30 does not fit into an
    // int.
    qputenv("QZ7_NET_MAX_ANSWER", "99999999999999");
    EXPECT_EQ(NetLimits::For(NetLimits::RequestKind::Message).maxAnswerBytes, 16 << 20);
    EXPECT_EQ(NetLimits::For(NetLimits::RequestKind::Transfer).maxAnswerBytes, qint64(2) << 30);
    EXPECT_EQ(NetLimits::For(NetLimits::RequestKind::Transfer).deadlineSeconds, 3600);
    // The environment belongs to the whole process, so the tests that run after this one would
    // otherwise inherit these values.
    qunsetenv("QZ7_NET_MAX_ANSWER");
    qunsetenv("QZ7_NET_DEADLINE");
}

TEST_F(HttpsRequestTest, UnreachableServerFailsTheSendWithLibcurlsCode)
{
    startStub();
    // Taken while the stub still runs; after stop() nobody listens on that port and the connection
    // is refused, which is code 7.
    const quint16 port = stub->port();
    stub->stop();
    QString answer;
    const auto e = Raised([&] {
        HttpsGet(QStringLiteral("QZ7"), QStringLiteral("QZ7"), TestStub::HttpsStub::host(), answer, port, QStringLiteral("/"));
    });
    ASSERT_TRUE(e);
    EXPECT_TRUE(QByteArray(e->what()).startsWith("SendHttpsRequest: [ErrorCode 7]не удалось соединиться с сервером")) << e->what();
    EXPECT_EQ(e->code(), 7);
    EXPECT_EQ(e->httpStatus(), 0);
}

TEST_F(HttpsRequestTest, SettingsThatCannotMakeARequestFailTheConnect)
{
    // The port is an int, so that 70000 and -5 reach the check as they are; in 16 bits 70000 would
    // turn into the valid port 4464.
    struct Case { const char *host; int port; const char *verb; long code; const char *message; };
    // '@' and '?' in a host would change the meaning of the address: what stands before '@' is
    // read as a user name, and '?' begins the query. The verb must be in capitals, and "get" is
    // refused with 43, CURLE_BAD_FUNCTION_ARGUMENT. Where the message is nullptr, only the code is
    // compared.
    const Case cases[] = {
        {"127.0.0.1", 70000, "GET", 3, "ConnectToHttpsServer: [ErrorCode 3]порт 70000 вне допустимых пределов (1–65535)"},
        {"127.0.0.1", 0, "GET", 3, "ConnectToHttpsServer: [ErrorCode 3]порт 0 вне допустимых пределов (1–65535)"},
        {"127.0.0.1", -5, "GET", 3, "ConnectToHttpsServer: [ErrorCode 3]порт -5 вне допустимых пределов (1–65535)"},
        {"", 443, "GET", 3, nullptr},
        {"user@127.0.0.1", 443, "GET", 3, nullptr},
        {"127.0.0.1?x", 443, "GET", 3, nullptr},
        {"127.0.0.1", 443, "get", 43, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.port) + " " + c.verb);
        THttpsConnection connection;
        connection.SetServerName(QString::fromLatin1(c.host));
        connection.Port = c.port;
        EXPECT_FALSE(connection.ConnectToHttpsServer(QString::fromLatin1(c.verb)));
        EXPECT_EQ(connection.LastError(), c.code);
        if (c.message) {
            // LastErrorMessage() does not name the step that failed, so the test puts the name in
            // front to compare the text in the form the exceptions have.
            EXPECT_EQ(QStringLiteral("ConnectToHttpsServer: ") + connection.LastErrorMessage(), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(connection.SendHttpsRequest()) << "nothing is open to send";
    }
}
