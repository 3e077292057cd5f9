// A scripted HTTPS server for tests: listens on 127.0.0.1 on a port of its own, answers each
// request from a table of routes, records every request it received, and can ask for (or
// require) a client certificate. It runs in a thread of the test process.
//
//   #include "tests/stub/HttpsStub.h", "tests/stub/TestPki.h"
//   TestStub::PkiFiles pki = TestStub::CreateTestPki(dir.path());
//   TestStub::HttpsStub stub({pki.serverCert, pki.serverKey});
//   stub.route("GET", "/sync/hello", TestStub::StubResponse::xml("<hello/>"));
//   stub.route("POST", "/save", [](const TestStub::StubRequest &r) { return ...; });
//   ... request https://127.0.0.1:<stub.port()>/sync/hello ...
//   stub.requests().at(0).body
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace TestStub {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct StubRequest
{
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QByteArray path;    // before "?"
    QByteArray query;   // after "?", without it
    HeaderList headers; // in the order sent, names as sent
    QByteArray body;
    QByteArray clientCertSubject; // RFC 2253 form; empty when the client sent no certificate

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct StubResponse
{
    int status = 200;
    QByteArray reason;       // empty: the usual phrase of the status
    HeaderList headers;      // besides Content-Length and Connection
    QByteArray body;
    qint64 declaredLength = -1; // >= 0: Content-Length announced; a value above the body's size
                                // makes a short answer (the connection closes after the body)
    bool omitContentLength = false; // the body ends with the connection
    int delayMs = 0;                // pause after the headers, before the body
    int headDelayMs = 0;            // pause before the status line (the client waits for it)
    int trickleMs = 0;              // > 0: the body goes one byte at a time, this pause before each
    bool endless = false;           // the body repeated in chunks (no Content-Length) until the
                                    // client hangs up: an answer that never ends
    qint64 repeatedLength = -1;     // >= 0: the body repeated (the last copy cut) to this many
                                    // bytes, announced as the Content-Length: a large answer
                                    // that the stub never holds whole
    // Pauses end early when the client hangs up or the stub stops, so that a client that gave
    // up (a time-out under test) does not hold the stub for the rest of the pause.

    static StubResponse text(const QByteArray &body, int status = 200,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    static StubResponse xml(const QByteArray &body, int status = 200);
};

using StubHandler = std::function<StubResponse(const StubRequest &)>;

enum class ClientCertMode {
    None,    // never asks
    Request, // asks; a client without a certificate is served all the same
    Require  // asks; the handshake fails without a certificate signed by clientCaFile
};

struct StubOptions
{
    QString certFile; // server certificate chain (PEM)
    QString keyFile;  // its key
    ClientCertMode clientCert = ClientCertMode::None;
    QString clientCaFile; // CA that signs acceptable client certificates (Request/Require)
};

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them) and never says a
// word: a TLS client waits for the server's hello until its connect time-out. For tests of
// that time-out only.
class SilentListener
{
public:
    SilentListener(); // raises std::runtime_error when it cannot listen
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class HttpsStub
{
public:
    // Listens at once; raises std::runtime_error when the certificates or the socket fail.
    explicit HttpsStub(const StubOptions &options);
    ~HttpsStub();
    HttpsStub(const HttpsStub &) = delete;
    HttpsStub &operator=(const HttpsStub &) = delete;

    static QString host() { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;
    // "https://127.0.0.1:<port>" + path.
    QString url(const QString &path = {}) const;

    // Method "*" matches every method. A later route for the same method and path replaces
    // the earlier one. A request without a route gets 404.
    void route(const QByteArray &method, const QByteArray &path, const StubResponse &response);
    void route(const QByteArray &method, const QByteArray &path, StubHandler handler);

    QList<StubRequest> requests() const;
    void clearRequests();
    // TLS handshakes that failed (for example a client that refused our certificate, or came
    // without the one we require), and the last reason OpenSSL gave.
    int failedHandshakes() const;
    QString lastHandshakeError() const;

    // Stops listening and ends the thread (also done by the destructor).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace TestStub
