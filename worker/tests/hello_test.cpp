// Hello with the built Quillon against the stub central server over TLS: the request it makes,
// the answer file it leaves byte for byte, and the failures that leave the old file alone.
#include "WorkerTestSupport.h"

#include "worker/Qel.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include "Platform/messages/EventIds.h"

using namespace WorkerTest;

namespace {

// Cyrillic text, a CR LF and a byte-order mark: the file must hold exactly what was sent.
const QByteArray kHelloAnswer = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<hello><exchangeProtocol version=\"2\"/>"
                                "<message>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</message>"
                                "<cdb host=\"127.0.0.1\" port=\"9443\" path=\"/cdb/\"/>"
                                "<qel host=\"127.0.0.1\" path=\"qel/service.asmx\" port=\"9444\"/></hello>";

// Differs from every answer the stub gives, so a file that still holds it was not replaced.
const QByteArray kOldAnswer = "<hello>old</hello>";

class Hello : public WorkerFixture
{
public:
    // Certificates of another CA, which the worker does not trust.
    QTemporaryDir foreignDir;
    // A second server a redirect points to; it must never be asked.
    std::unique_ptr<TestStub::HttpsStub> elsewhere;

    // The stub answers hello so.
    void answerWith(const TestStub::StubResponse &response)
    {
        // stubIdentity() names the port of the stub now running, so the identity is written anew
        // whenever startStub() has replaced the stub.
        stub->route("GET", "/sync/hello", response);
        writeIdentity(stubIdentity());
    }

    // The other server holds a perfectly good answer and asks for no client certificate. A worker
    // that followed the redirect would therefore succeed, and the case would fail visibly.
    void redirectTo(int status)
    {
        elsewhere = std::make_unique<TestStub::HttpsStub>(
            TestStub::StubOptions{pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, QString()});
        // Any method is answered, because a client that follows a 302 may change the method, while
        // a 307 keeps it.
        elsewhere->route("*", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
        TestStub::StubResponse moved = TestStub::StubResponse::text("moved", status);
        moved.headers.append(qMakePair(QByteArray("Location"), elsewhere->url(QStringLiteral("/sync/hello")).toUtf8()));
        answerWith(moved);
    }

    // The third field, 1026, returns as the first number of the reply, and the version ends up in
    // pver.
    Outcome hello() { return runQuillon(QStringLiteral("3,4242,1026,") + kVersion); }
};

} // namespace

TEST_F(Hello, AsksThePathOfTheAddressOnTheIdentityPortAndStoresTheAnswerAsSent)
{
    // The address's own port (8443) is ignored; "/base/" + "/sync/hello" becomes one path.
    writeIdentity(stubIdentity(QStringLiteral("/base/")));
    stub->route("GET", "/base/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
    // Left here on purpose: the checks at the end expect a successful run to neither remove nor
    // rewrite it.
    program.write(QStringLiteral("data/exchange.err"), "a note of an earlier run");

    const Outcome run = hello();
    EXPECT_EQ(run.out, QByteArray("QZ7R 1026 0 2\n"));
    EXPECT_EQ(readData(QStringLiteral("hello.xml")), kHelloAnswer);

    ASSERT_EQ(stub->requests().size(), 1);
    const TestStub::StubRequest r = stub->requests()[0];
    EXPECT_EQ(r.method, QByteArray("GET"));
    EXPECT_EQ(r.target, QByteArray("/base/sync/hello")); // the identity is not in the path
    // The identity travels in the body of a GET, in the same order and encoding as IdentityQuery
    // gives.
    EXPECT_EQ(r.body, QByteArray("tppn=5&plcn=1&tppk=" + kKey + "&pver=1.6.1.8"));
    EXPECT_EQ(r.header("User-Agent"), QByteArray("QZ7"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // No temporary file is left beside the answer; the note is its reader's to remove.
    EXPECT_EQ(QDir(program.data()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("exchange.err"), QStringLiteral("hello.xml"), QStringLiteral("i.cod")}));
    EXPECT_EQ(readData(QStringLiteral("exchange.err")), QByteArray("a note of an earlier run"));
}

TEST_F(Hello, AnswerBytesAreKeptExactly)
{
    writeIdentity(stubIdentity());
    // An answer need not be valid UTF-8 or even have content to be stored, although malformed XML
    // and HTML pages are refused further below.
    const QByteArray bodies[] = {
        "<hello>\xFF not UTF-8</hello>", // a stray byte is not replaced
        "\xEF\xBB\xBF<hello/>",          // the byte-order mark stays
        "",                               // an empty answer gives an empty file
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.toHex().constData());
        stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(body));
        // Old content is put back before each round; for the empty body it shows that the file was
        // really replaced and not just missing.
        program.write(QStringLiteral("data/hello.xml"), kOldAnswer);
        EXPECT_EQ(hello().out, QByteArray("QZ7R 1026 0 2\n"));
        EXPECT_EQ(readData(QStringLiteral("hello.xml")), body);
    }
}

TEST_F(Hello, AddressWithoutPathAsksTheRoot)
{
    Identity id;
    // Neither port nor path in the address: the port comes from sport, and the request path is the
    // operation's alone.
    id.sadr = QStringLiteral("127.0.0.1");
    id.sport = stub->port();
    writeIdentity(id);
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
    EXPECT_EQ(hello().out, QByteArray("QZ7R 1026 0 2\n"));
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_EQ(stub->requests()[0].target, QByteArray("/sync/hello"));
}

TEST_F(Hello, IdentityValuesArePercentEncoded)
{
    Identity id = stubIdentity();
    id.tppn = 123;
    id.numLocale = 45;
    // The reserved characters, the blank and the Cyrillic letter are encoded, and ~_.- stay as
    // they are. The letter gives the single byte %C6, where UTF-8 would give %D0%96.
    id.tppk = QStringLiteral("a+b&c=d e/Ж~_.-");
    writeIdentity(id);
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
    EXPECT_EQ(hello().out, QByteArray("QZ7R 1026 0 2\n"));
    ASSERT_EQ(stub->requests().size(), 1);
    // Ж is 0xC6 in the 8-bit code page.
    EXPECT_EQ(stub->requests()[0].body, QByteArray("tppn=123&plcn=45&tppk=a%2Bb%26c%3Dd%20e%2F%C6~_.-&pver=1.6.1.8"));
}

// The worker stores the packet and replies as for a success, even with status 403. Whoever reads
// hello.xml has to call GetErrorFromServer to learn of the refusal.
TEST_F(Hello, AuthorisationFailurePacketIsStoredWhateverItsStatusForTheCallersToRead)
{
    const QByteArray packet = "<dataPacket name=\"authfailed\"><message>Ключ палаты не опознан</message></dataPacket>";
    writeIdentity(stubIdentity());
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(packet, 403));
    program.write(QStringLiteral("data/hello.xml"), kOldAnswer);

    EXPECT_EQ(hello().out, QByteArray("QZ7R 1026 0 2\n"));
    const QByteArray stored = readData(QStringLiteral("hello.xml"));
    EXPECT_EQ(stored, packet);
    EXPECT_EQ(TQel::GetErrorFromServer(QString::fromUtf8(stored)), QStringLiteral("Ключ палаты не опознан"));
}

TEST_F(Hello, FailuresGiveMinusOneAndLeaveTheOldAnswer)
{
    struct Case
    {
        const char *name;
        // Runs after the loop has started a new stub, so a case may stop that stub, replace it or
        // change its identity without touching the next one.
        std::function<void(Hello &)> arrange;
        const char *detail; // how the logged error message begins after "ошибка = "
        const char *note;   // what the clerk's note says failed
    };
    const Case cases[] = {
        {"dead port",
         [](Hello &t) {
             // The port has to be read while the stub is alive, and it is then set by hand in the
             // identity.
             const quint16 port = t.stub->port();
             t.stub->stop();
             Identity id = t.stubIdentity();
             id.sport = port;
             t.writeIdentity(id);
         },
         "SendHttpsRequest: [ErrorCode 7]не удалось соединиться с сервером", "нет соединения с сервером"},
        {"untrusted server certificate",
         [](Hello &t) {
             // The new stub shows a certificate from a second CA, while the worker still checks
             // against the first, so the TLS handshake fails before any HTTP is exchanged.
             const TestStub::PkiFiles foreign = TestStub::CreateTestPki(t.foreignDir.path());
             t.startStub(&foreign);
             t.stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
             t.writeIdentity(t.stubIdentity());
         },
         "SendHttpsRequest: [ErrorCode 60]сертификат сервера не прошёл проверку", "защищённое соединение (TLS)"},
        // Our own CA file, missing or spoiled, is told as such: no certificate was refused.
        {"the CA file named for the run missing",
         [](Hello &t) {
             // A missing file is noticed while the connection is set up, whereas the spoiled file
             // of the next case fails only at sending. Both give code 77 and not the 60 of a
             // refused certificate.
             t.extraEnv.insert(QStringLiteral("QZ7_CA_FILE"), t.program.data() + QStringLiteral("/none.pem"));
             t.answerWith(TestStub::StubResponse::xml(kHelloAnswer));
         },
         "ConnectToHttpsServer: [ErrorCode 77]файл сертификатов CA не загружен", "none.pem, названного в QZ7_CA_FILE, нет"},
        {"the CA file named for the run no certificate",
         [](Hello &t) {
             t.program.write(QStringLiteral("data/spoiled.pem"), "-----BEGIN CERTIFICATE-----\nnot one\n");
             t.extraEnv.insert(QStringLiteral("QZ7_CA_FILE"), t.program.data() + QStringLiteral("/spoiled.pem"));
             t.answerWith(TestStub::StubResponse::xml(kHelloAnswer));
         },
         "SendHttpsRequest: [ErrorCode 77]файл сертификатов CA не загружен", "spoiled.pem не загружается"},
        {"HTTP authorisation failure without the server's packet",
         [](Hello &t) { t.answerWith(TestStub::StubResponse::text("denied", 401)); },
         "SendHttpsRequest: [ErrorCode 401]HTTP 401", "ошибкой HTTP 401"},
        {"server error",
         [](Hello &t) { t.answerWith(TestStub::StubResponse::xml("<hello/>", 500)); },
         "SendHttpsRequest: [ErrorCode 500]HTTP 500", "ошибкой HTTP 500"},
        {"answer cut short",
         [](Hello &t) {
             TestStub::StubResponse r = TestStub::StubResponse::xml(kHelloAnswer);
             // The header promises 100 bytes more than are sent, so the status arrives in order
             // and the failure shows only while the body is read.
             r.declaredLength = kHelloAnswer.size() + 100;
             t.answerWith(r);
         },
         "ReadResponseBytes: [ErrorCode 18]ответ сервера пришёл не целиком", "соединение прервалось"},
        {"port out of range",
         [](Hello &t) {
             Identity id = t.stubIdentity();
             // Above 65535, the highest port. Cut to 16 bits it would become 4464, a valid port,
             // so the number has to stay whole up to the check, and the message names 70000.
             id.sport = 70000;
             t.writeIdentity(id);
         },
         "ConnectToHttpsServer: [ErrorCode 3]порт 70000 вне допустимых пределов (1–65535)", "код 3"},
        {"temporary redirect to another server", [](Hello &t) { t.redirectTo(307); },
         "SendHttpsRequest: [ErrorCode 307]HTTP 307 Temporary Redirect: сервер перенаправляет запрос",
         "перенаправил запрос на другой адрес (HTTP 307)"},
        {"redirect that found the answer elsewhere", [](Hello &t) { t.redirectTo(302); },
         "SendHttpsRequest: [ErrorCode 302]HTTP 302 Found: сервер перенаправляет запрос",
         "перенаправил запрос на другой адрес (HTTP 302)"},
        {"a proxy's well-formed HTML page",
         [](Hello &t) { t.answerWith(TestStub::StubResponse::xml("<html><body>Вход</body></html>")); },
         "ReadResponseBytes: ответ — страница HTML, а не ответ сервера", "не тот ответ"},
        {"an XML answer sent as an HTML page",
         [](Hello &t) { t.answerWith(TestStub::StubResponse::text(kHelloAnswer, 200, "text/html")); },
         "ReadResponseBytes: ответ пришёл как «text/html», а не как XML", "не тот ответ"},
        {"malformed XML",
         [](Hello &t) { t.answerWith(TestStub::StubResponse::xml("<hello><cdb></hello>")); },
         "ReadResponseBytes: ответ — не документ XML", "не тот ответ"},
        {"a page declared HTML",
         [](Hello &t) { t.answerWith(TestStub::StubResponse::xml("<!DOCTYPE html><body>Вход</body>")); },
         "ReadResponseBytes: ответ — страница HTML, а не ответ сервера", "не тот ответ"},
        {"an XHTML page under a prefix",
         [](Hello &t) {
             // The root is h:html, so looking for the text "<html" would miss it; the prefix has
             // to be taken into account.
             t.answerWith(TestStub::StubResponse::xml(
                 "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body>Вход</h:body></h:html>"));
         },
         "ReadResponseBytes: ответ — страница HTML, а не ответ сервера", "не тот ответ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the two CA cases, whose setting would otherwise make every later case fail with
        // code 77.
        extraEnv.remove(QStringLiteral("QZ7_CA_FILE"));
        // A new stub for each case, since an earlier one may have been stopped or may show the
        // foreign certificate.
        startStub();
        c.arrange(*this);
        program.write(QStringLiteral("data/hello.xml"), kOldAnswer);
        const int before = log.entries().size();

        const Outcome run = hello();
        EXPECT_EQ(run.out, QByteArray("QZ7R 1026 -1 2\n"));
        // A failed request is told by the -1 in the reply, and the process still ends with 0. Exit
        // code 1 belongs to a run whose operation did not start, as in the damaged journal test.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readData(QStringLiteral("hello.xml")), kOldAnswer);

        const QList<QJsonObject> entries = log.entries().mid(before);
        // One failure, one entry: the steps below must not log it again on the way up.
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].value(QStringLiteral("id")).toString().toLower(), QStringLiteral("0x40000101"));
        EXPECT_EQ(entries[0].value(QStringLiteral("category")).toInt(), 4);
        EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 1);
        const QString text = Strings(entries[0]).value(0);
        EXPECT_TRUE(text.startsWith(QStringLiteral("ошибка = ") + QString::fromUtf8(c.detail))) << text.toStdString();
        // The chamber's key never reaches the log.
        EXPECT_FALSE(LogMentions(log, QString::fromLatin1(kKey)));
        // The clerk learns which server and what failed, never the query with the key.
        const QString note = QString::fromUtf8(readData(QStringLiteral("exchange.err")));
        EXPECT_TRUE(note.startsWith(QStringLiteral("Сервер 127.0.0.1:"))) << note.toStdString();
        EXPECT_TRUE(note.contains(QString::fromUtf8(c.note))) << note.toStdString();
        EXPECT_FALSE(note.contains(QString::fromLatin1(kKey)));
        // Set only by the redirect cases. The reset stops the second server and keeps later cases
        // from checking it again.
        if (elsewhere) {
            EXPECT_TRUE(elsewhere->requests().isEmpty()) << "the redirect was followed";
            elsewhere.reset();
        }
    }
}

TEST_F(Hello, AnswerFileThatCannotBeReplacedIsAFailure)
{
    writeIdentity(stubIdentity());
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
    // A folder where the file should be: the rename fails, the folder stays.
    ASSERT_TRUE(QDir(program.data()).mkdir(QStringLiteral("hello.xml")));
    // The file inside keeps the folder from being removed as empty, and it would be lost if the
    // worker cleared the folder to make room.
    program.write(QStringLiteral("data/hello.xml/keep"), "x");
    EXPECT_EQ(hello().out, QByteArray("QZ7R 1026 -1 2\n"));
    EXPECT_TRUE(QFileInfo(program.data() + QStringLiteral("/hello.xml/keep")).isFile());
    EXPECT_EQ(log.withId(evTextEntry).size(), 1);
}

// The stub's bad answers with the limits tightened for the run: each ends within its limit
// with its own text, and the old answer file stays.
TEST_F(Hello, AnswersBeyondTheLimitsEndTheRequestAndKeepTheOldAnswer)
{
    // At one byte every 300 ms, 200 bytes would take 60 seconds against a deadline of 2. They stay
    // below the cap of 1000, so only the deadline can end this case.
    TestStub::StubResponse slow = TestStub::StubResponse::xml(QByteArray(200, ' '));
    slow.trickleMs = 300;
    // No total is announced, so the cap is met while reading. The oversized answer below states
    // 5000 bytes and is turned down at sending, before its body is read.
    TestStub::StubResponse endless = TestStub::StubResponse::xml(QByteArray(100, ' '));
    endless.endless = true;
    TestStub::StubResponse oversized = TestStub::StubResponse::xml(QByteArray(5000, ' '));
    TestStub::StubResponse doubled = TestStub::StubResponse::xml(QByteArray(69, ' '));
    // The stub's own header is left out, so the two added by hand are the only lengths, and they
    // contradict each other.
    doubled.omitContentLength = true;
    doubled.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("10")));
    doubled.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("20")));
    struct Case
    {
        const char *name;
        TestStub::StubResponse response;
        const char *detail;
    };
    const Case cases[] = {
        {"slow", slow, "ReadResponseBytes: [ErrorCode 28]время ожидания истекло: запрос длился дольше предела в 2 с"},
        {"endless", endless, "ReadResponseBytes: [ErrorCode 63]ответ больше допустимого размера: предел — 1000 байт"},
        {"oversized", oversized, "SendHttpsRequest: [ErrorCode 63]ответ больше допустимого размера: предел — 1000 байт"},
        {"two lengths", doubled, "SendHttpsRequest: [ErrorCode 8]сервер ответил не по правилам HTTP: ответ называет две разные длины Content-Length (10 и 20)"},
    };
    // Set in the test process, from which each run inherits them. The loop uses EXPECT, which does
    // not leave the function, so the two lines that unset them are reached after a failed check
    // too.
    qputenv("QZ7_NET_DEADLINE", "2");
    qputenv("QZ7_NET_MAX_ANSWER", "1000");
    writeIdentity(stubIdentity());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stub->route("GET", "/sync/hello", c.response);
        program.write(QStringLiteral("data/hello.xml"), kOldAnswer);
        EXPECT_EQ(hello().out, QByteArray("QZ7R 1026 -1 2\n"));
        EXPECT_EQ(readData(QStringLiteral("hello.xml")), kOldAnswer);
        // This searches the whole log and not just this case's entry, which works because the four
        // texts differ.
        EXPECT_TRUE(LogMentions(log, QStringLiteral("ошибка = ") + QString::fromUtf8(c.detail)));
    }
    qunsetenv("QZ7_NET_DEADLINE");
    qunsetenv("QZ7_NET_MAX_ANSWER");
}

TEST_F(Hello, AnswerFileIsTheOwnersAloneWhateverTheUmask)
{
    writeIdentity(stubIdentity());
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
    // With this mask a file created with ordinary rights would be 0644 and readable by others. The
    // child process inherits the mask, and the old one is put back before the checks.
    const mode_t old = ::umask(022);
    const Outcome run = hello();
    ::umask(old);
    EXPECT_EQ(run.out, QByteArray("QZ7R 1026 0 2\n"));
    // Qt reports the rights of the owner and those of the current user separately. The run belongs
    // to the same user, so both pairs are set and nothing for group or others.
    EXPECT_EQ(QFileInfo(program.data() + QStringLiteral("/hello.xml")).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(Hello, DataLeftMixedByACutShortReplacementIsNotWorkedOn)
{
    writeIdentity(stubIdentity());
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
    program.write(QStringLiteral("data/hello.xml"), kOldAnswer);
    // A journal nobody can settle: the worker does not run its operation and says it failed.
    program.write(QStringLiteral("data/.replace-journal"), "damaged");
    const Outcome run = hello();
    // The reply ends in 1 and the exit code is 1, unlike a failed request with "-1 2" and 0. The
    // stub saw no request, so the journal is examined before the operation.
    EXPECT_EQ(run.out, QByteArray("QZ7R 1026 0 1\n"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(stub->requests().isEmpty());
    EXPECT_EQ(readData(QStringLiteral("hello.xml")), kOldAnswer);
    EXPECT_TRUE(LogMentions(log, QStringLiteral("не удаётся завершить или отменить прерванную замену")));
}

// The swap is undone, not completed, although the new k.cod lies ready. Both files must end up
// from the same set, and here that is the old one.
TEST_F(Hello, ReplacementCutShortIsSettledBeforeTheOperation)
{
    writeIdentity(stubIdentity());
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(kHelloAnswer));
    // A swap of c.cod and k.cod killed after the new c.cod went in: old k.cod still in place,
    // old c.cod aside, new k.cod still staged.
    program.write(QStringLiteral("data/c.cod"), "new c");
    program.write(QStringLiteral("data/k.cod"), "old k");
    program.write(QStringLiteral("data/.replace-abc123/k.cod"), "new k");
    // The previous folder holds what was already moved out of place, so it is the source for
    // putting c.cod back. No old k.cod lies there, as that file had not been touched.
    program.write(QStringLiteral("data/.replace-abc123/previous/c.cod"), "old c");
    // The journal names the staging folder and then the files of the set, one to a line, which is
    // what the worker needs to find both copies of each.
    program.write(QStringLiteral("data/.replace-journal"),
                  "file set replacement 1\nstaging .replace-abc123\nfile c.cod\nfile k.cod\n");

    // The operation itself then runs as usual, and its reply does not mention the repair.
    EXPECT_EQ(hello().out, QByteArray("QZ7R 1026 0 2\n"));
    EXPECT_EQ(readData(QStringLiteral("c.cod")), QByteArray("old c"));
    EXPECT_EQ(readData(QStringLiteral("k.cod")), QByteArray("old k"));
    // The journal has to go along with the staging folder, or the next run would find a
    // replacement to settle again.
    EXPECT_FALSE(QFileInfo::exists(program.data() + QStringLiteral("/.replace-journal")));
    EXPECT_FALSE(QFileInfo::exists(program.data() + QStringLiteral("/.replace-abc123")));
    EXPECT_TRUE(LogMentions(log, QStringLiteral("отменена: прежние файлы восстановлены")));
}
