// libcurl's failures in Russian: every code a request can end with has a text of its own, curl's
// detail follows it, and a code nobody expected still says which it is.
#include "Globals/net/CurlFailureText.h"
#include "NetTestSupport.h"
#include "tests/support/RussianText.h"

#include <curl/curl.h>

using namespace NetTest;
using TestStub::StubResponse;

namespace {
// Builds the message of a failed check: the whole text, then in brackets whatever
// RussianText::EnglishWords picks out of it, so the log points at the words to translate.
std::string Explain(const QString &text)
{
    return text.toStdString() + " [" + RussianText::EnglishWords(text).join(QLatin1Char(' ')).toStdString() + "]";
}
} // namespace

// A code left out of the table would show curl's English text to the clerk.
TEST(CurlFailureText, EveryCodeARequestCanMeetIsSaidInRussian)
{
    // The list is kept by hand, so a code that requests newly meet has to be added here as well as
    // to the texts. CURLE_TFTP_NOTFOUND must stay out: the next test uses it as the code that has
    // no text of its own.
    const CURLcode codes[] = {
        CURLE_UNSUPPORTED_PROTOCOL, CURLE_FAILED_INIT, CURLE_URL_MALFORMAT, CURLE_NOT_BUILT_IN,
        CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT, CURLE_WEIRD_SERVER_REPLY,
        CURLE_HTTP2, CURLE_PARTIAL_FILE, CURLE_HTTP_RETURNED_ERROR, CURLE_WRITE_ERROR, CURLE_READ_ERROR,
        CURLE_OUT_OF_MEMORY, CURLE_OPERATION_TIMEDOUT, CURLE_HTTP_POST_ERROR, CURLE_SSL_CONNECT_ERROR,
        CURLE_ABORTED_BY_CALLBACK, CURLE_BAD_FUNCTION_ARGUMENT, CURLE_INTERFACE_FAILED, CURLE_TOO_MANY_REDIRECTS,
        CURLE_GOT_NOTHING, CURLE_SSL_ENGINE_NOTFOUND, CURLE_SSL_ENGINE_SETFAILED, CURLE_SEND_ERROR, CURLE_RECV_ERROR,
        CURLE_SSL_CERTPROBLEM, CURLE_SSL_CIPHER, CURLE_PEER_FAILED_VERIFICATION, CURLE_BAD_CONTENT_ENCODING,
        CURLE_FILESIZE_EXCEEDED, CURLE_USE_SSL_FAILED, CURLE_SEND_FAIL_REWIND, CURLE_SSL_ENGINE_INITFAILED,
        CURLE_SSL_CACERT_BADFILE, CURLE_SSL_SHUTDOWN_FAILED, CURLE_SSL_CRL_BADFILE, CURLE_SSL_ISSUER_ERROR,
        CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS, CURLE_HTTP2_STREAM, CURLE_RECURSIVE_API_CALL,
        CURLE_PROXY, CURLE_SSL_CLIENTCERT, CURLE_UNRECOVERABLE_POLL,
    };
    for (const CURLcode code : codes) {
        SCOPED_TRACE(code);
        const QString text = CurlFailureText::Of(code);
        EXPECT_TRUE(RussianText::IsRussian(text)) << Explain(text);
        // The second check catches a text that has a Russian beginning but still carries curl's
        // own sentence somewhere inside it.
        EXPECT_FALSE(text.contains(QString::fromUtf8(curl_easy_strerror(code)))) << Explain(text);
    }
}

TEST(CurlFailureText, DetailFollowsAndAnUnknownCodeKeepsCurlsText)
{
    const QString refused = QStringLiteral("не удалось соединиться с сервером");
    // Built from curl_easy_strerror and not written out, because libcurl may word its texts
    // differently from one release to the next.
    const QString unknown = QStringLiteral("ошибка libcurl %1: %2")
                                .arg(int(CURLE_TFTP_NOTFOUND))
                                .arg(QString::fromUtf8(curl_easy_strerror(CURLE_TFTP_NOTFOUND)));
    struct Case
    {
        CURLcode code;
        const char *detail;
        QString text;
    };
    // The detail is trimmed before it is joined on: "port 1 " loses its last space, and a detail
    // of two spaces counts as none, so no ": " is left hanging after the Russian text. An unknown
    // code takes a detail in the same way as a known one.
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, nullptr, refused},
        {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 1 ",
         refused + QStringLiteral(": Failed to connect to 127.0.0.1 port 1")},
        {CURLE_COULDNT_CONNECT, "  ", refused},
        // libcurl fills its detail with its own text when it has nothing more to say.
        {CURLE_COULDNT_CONNECT, curl_easy_strerror(CURLE_COULDNT_CONNECT), refused},
        {CURLE_TFTP_NOTFOUND, nullptr, unknown},
        {CURLE_TFTP_NOTFOUND, "no such file", unknown + QStringLiteral(": no such file")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail ? c.detail : "no detail");
        EXPECT_EQ(CurlFailureText::Of(c.code, c.detail), c.text);
    }
}

// Adds nothing to HttpsFixture. The separate name is needed because GoogleTest does not allow TEST
// and TEST_F in one suite, and CurlFailureText already uses TEST.
class CurlFailureOfRequest : public HttpsFixture
{
};

// What a failed request says before curl's own detail is Russian, whichever step failed.
TEST_F(CurlFailureOfRequest, FailuresOfRequestsAreSaidInRussian)
{
    // The stub must not add a length of its own here, so that the single header "10, 20" is the
    // only one the client sees.
    StubResponse doubled = StubResponse::text(QByteArray(69, 'd'));
    doubled.omitContentLength = true;
    doubled.headers = {qMakePair(QByteArray("Content-Length"), QByteArray("10, 20"))};
    startStub().route("GET", "/big", StubResponse::text(QByteArray(2000, 'b')));
    stub->route("GET", "/doubled", doubled);
    TestStub::SilentListener silent;
    QTemporaryDir foreignDir;
    // A second set of keys with its own CA. The client is told to trust pki.caCert, so a server
    // showing this certificate fails the verification. The directory is declared before the stub
    // and therefore outlives it.
    const TestStub::PkiFiles foreign = TestStub::CreateTestPki(foreignDir.path());
    TestStub::HttpsStub untrusted({foreign.serverCert, foreign.serverKey, TestStub::ClientCertMode::None, foreign.caCert});
    untrusted.route("GET", "/", StubResponse::text("x"));
    // The stub lives only inside the inner block. Once it is destroyed nobody listens on its port,
    // which gives a number that was valid a moment ago and now refuses connections.
    quint16 deadPort = 0;
    {
        TestStub::HttpsStub gone({pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, pki.caCert});
        deadPort = gone.port();
    }
    struct Case
    {
        const char *name;
        quint16 port;
        const char *path;
        long code;
        std::optional<QString> caFile; // nullopt: the run's CA
    };
    const Case cases[] = {
        {"refused", deadPort, "/", CURLE_COULDNT_CONNECT, std::nullopt},
        {"handshake never answered", silent.port(), "/", CURLE_OPERATION_TIMEDOUT, std::nullopt},
        {"untrusted server", untrusted.port(), "/", CURLE_PEER_FAILED_VERIFICATION, std::nullopt},
        {"answer too large", stub->port(), "/big", CURLE_FILESIZE_EXCEEDED, std::nullopt},
        {"two lengths", stub->port(), "/doubled", CURLE_WEIRD_SERVER_REPLY, std::nullopt},
        {"CA file missing", stub->port(), "/", CURLE_SSL_CACERT_BADFILE, program.file(QStringLiteral("none.pem"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case and before the connection is made. Only the last case has a path
        // of its own, to a file that does not exist; the others fall back to the CA of the run.
        ScopedEnv ca("QZ7_CA_FILE", c.caFile.value_or(pki.caCert));
        THttpsConnection connection;
        connection.ConnectTimeout = 1;
        connection.LowSpeedTime = 1;
        // Below the 2000 bytes of /big, so that answer breaks the limit, while the one-second
        // time-outs above keep the silent listener from holding up the run.
        connection.MaxAnswerBytes = 1000;
        connection.SetServerName(TestStub::HttpsStub::host());
        connection.Port = c.port;
        connection.ObjectName = QString::fromLatin1(c.path);
        // Either step may be the one that fails: the send is tried only when the connect
        // succeeded, and LastError() is read the same way after both.
        EXPECT_FALSE(connection.ConnectToHttpsServer(QStringLiteral("GET")) && connection.SendHttpsRequest());
        EXPECT_EQ(connection.LastError(), c.code);
        // curl's detail (after the first ": ") is technical and may stay as libcurl gives it.
        const QString lead = connection.LastErrorText().section(QStringLiteral(": "), 0, 0);
        // Only the lead is judged, but the message prints the whole text, so the detail can be
        // read in the log too.
        EXPECT_TRUE(RussianText::IsRussian(lead)) << Explain(connection.LastErrorText());
    }
}
