// The scripted HTTPS server: one listening socket, one thread, one connection at a time,
// HTTP/1.1 with "Connection: close".
#include "HttpsStub.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace TestStub {

namespace {

// Runs a small TLS server on a background thread inside the calling process. The constructor loads
// the certificates, opens the socket and starts the thread last; the thread then takes a
// connection through handshake, request and answer before it accepts the next. A request is
// recorded before its answer is chosen from the route table, so a client that has its answer can
// count on finding the request in the record. Callers and the thread share routes, record and
// handshake counters under one mutex, while a flag and a pipe tell the thread to stop.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A status outside the list still gets a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

// Takes the oldest queued reason and drops the rest, so that leftovers do not turn up in a later
// message. OpenSSL keeps this queue per thread, so call it on the thread where the failure
// happened.
QString OpenSslError()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QStringLiteral("(no OpenSSL reason)");
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return QString::fromUtf8(text);
}

// Returns false once a write fails, for example because the client hung up or the send time-out
// ran out; callers then give up on the answer. An empty array succeeds without touching the
// connection.
bool WriteAll(SSL *ssl, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl, bytes.constData() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QByteArray StubRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool StubRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

StubResponse StubResponse::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    StubResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

StubResponse StubResponse::xml(const QByteArray &body, int status)
{
    return text(body, status, "text/xml; charset=utf-8");
}

// Holds what the server thread works on. The context, the descriptors and the port are set before
// the thread starts and are read by it without a lock, so they must not change while it runs.
struct HttpsStub::Impl
{
    SSL_CTX *ctx = nullptr;
    int listenFd = -1;
    // The thread polls end 0; stop() writes to end 1.
    int wakePipe[2] = {-1, -1};
    quint16 port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // Guards the four fields below. It is mutable because findRoute() is const and still has to
    // lock it.
    mutable std::mutex mutex;
    std::map<QPair<QByteArray, QByteArray>, StubHandler> routes;
    QList<StubRequest> requests;
    int failedHandshakes = 0;
    QString lastHandshakeError;

    // Also cleans up when the HttpsStub constructor throws halfway: whatever was not opened yet is
    // still -1 or null and is skipped. The thread must be joined by now, since destroying a
    // joinable std::thread ends the process.
    ~Impl()
    {
        if (listenFd >= 0)
            ::close(listenFd);
        for (int fd : wakePipe)
            if (fd >= 0)
                ::close(fd);
        if (ctx)
            SSL_CTX_free(ctx);
    }

    // Tries the exact method first and the "*" entry second, so a "GET" route wins over a "*"
    // route on the same path. The handler is returned as a copy and runs after the lock is
    // released; it may therefore call route() or requests() itself without a deadlock. An empty
    // handler stands for no route.
    StubHandler findRoute(const QByteArray &method, const QByteArray &path) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = routes.find({method, path});
        if (it == routes.end())
            it = routes.find({QByteArray("*"), path});
        return it == routes.end() ? StubHandler() : it->second;
    }

    void run()
    {
        // A client that hangs up early must not kill the test process with SIGPIPE: blocked
        // here, the write fails with EPIPE instead.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        while (!stopping) {
            // The wait has no time limit, so the pipe is polled next to the socket to let stop()
            // end it.
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents || stopping)
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Ten seconds for a single receive or send. Without this limit a client that connects
            // and stays silent would hold the only thread, and with it stop(), for good.
            timeval timeout{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            serve(fd);
            ::close(fd);
        }
    }

    // Takes one connection from handshake to TLS shutdown. The descriptor stays with run(), which
    // closes it afterwards; SSL_free() does not close a descriptor given through SSL_set_fd().
    void serve(int fd)
    {
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // The counter and its reason change under one lock. The connection ends here, so a
            // failed handshake leaves no entry in the request record.
            std::lock_guard<std::mutex> lock(mutex);
            ++failedHandshakes;
            lastHandshakeError = OpenSslError();
            SSL_free(ssl);
            return;
        }
        StubRequest request;
        // The certificate comes with a reference of its own, hence the X509_free() below.
        if (X509 *peer = SSL_get1_peer_certificate(ssl)) {
            BIO *bio = BIO_new(BIO_s_mem());
            X509_NAME_print_ex(bio, X509_get_subject_name(peer), 0, XN_FLAG_RFC2253);
            char *data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            // The data pointer belongs to the BIO, so the bytes are copied before the BIO is
            // freed.
            request.clientCertSubject = QByteArray(data, n);
            BIO_free(bio);
            X509_free(peer);
        }
        if (readRequest(ssl, request))
            answer(ssl, request);
        // Sends the closing alert, by which a client can tell a finished answer from a cut
        // connection; this matters when the body has no announced length.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }

    // Reads one request and records it. On false nothing is recorded and the client gets no final
    // answer, just the end of the connection. This covers a malformed request line, a bad length,
    // oversized headers and a client that stops sending too early.
    bool readRequest(SSL *ssl, StubRequest &request)
    {
        QByteArray data;
        char buffer[16384];
        qsizetype headerEnd = -1;
        while ((headerEnd = data.indexOf("\r\n\r\n")) < 0) {
            // Checked before the next read, so the data may pass the limit by up to one buffer.
            if (data.size() > kMaxHeaderBytes)
                return false;
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            data.append(buffer, n);
        }
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // The line must split into exactly method, target and version.
        if (requestLine.size() != 3)
            return false;
        request.method = requestLine[0];
        request.target = requestLine[1];
        // Routes are looked up by the path alone: "/a?b=1" gives path "/a" and query "b=1".
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line without a colon, or with nothing before it, is skipped. Trimming removes the
            // carriage return left by the split at line feeds.
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Such a client holds its body back until it gets this interim answer, so it has to go out
        // before the body is read.
        if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            WriteAll(ssl, "HTTP/1.1 100 Continue\r\n\r\n");

        // The last read may have brought part of the body along; the 4 skips the blank line's
        // "\r\n\r\n".
        request.body = data.mid(headerEnd + 4);
        bool ok = true;
        // An absent header means no body, while one that is present but empty or not a number
        // fails the conversion and rejects the request.
        const qint64 length = request.hasHeader("Content-Length") ? request.header("Content-Length").toLongLong(&ok) : 0;
        if (!ok || length < 0)
            return false;
        while (request.body.size() < length) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            request.body.append(buffer, n);
        }
        // Drops bytes beyond the announced length. A chunked request without a Content-Length is
        // therefore recorded with an empty body before answer() turns it down.
        request.body.truncate(length);
        std::lock_guard<std::mutex> lock(mutex);
        requests.append(request);
        return true;
    }

    // Waits ms milliseconds; false when the client hung up (or sent anything) or the stub is
    // stopping before that, in which case the answer is abandoned.
    bool pause(int fd, int ms)
    {
        // The deadline is fixed once on the steady clock, so an interrupted poll does not lengthen
        // the pause and a change of the system time does not affect it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return true;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            const int n = ::poll(fds, 2, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n != 0 || stopping)
                return n == 0 && !stopping;
        }
    }

    // Chooses the response, then sends it in the order head pause, head, body pause, body. A
    // failed write or a pause cut short ends it at that point.
    void answer(SSL *ssl, const StubRequest &request)
    {
        StubResponse response;
        // Tested before the route lookup, so no handler sees a request whose body was not read.
        if (request.hasHeader("Transfer-Encoding")) {
            response = StubResponse::text("chunked request bodies are not served here\n", 411);
        } else if (const StubHandler handler = findRoute(request.method, request.path)) {
            response = handler(request);
        } else {
            response = StubResponse::text("no route for " + request.method + ' ' + request.path + '\n', 404);
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                          + (response.reason.isEmpty() ? ReasonOf(response.status) : response.reason) + "\r\n";
        for (const auto &h : response.headers)
            head += h.first + ": " + h.second + "\r\n";
        if (response.endless) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (!response.omitContentLength) {
            // An explicit declaredLength wins over repeatedLength, which wins over the real size.
            // A 5-byte body with declaredLength 10 announces 10, sends 5 and closes.
            const qint64 declared = response.declaredLength >= 0 ? response.declaredLength
                                    : response.repeatedLength >= 0 ? response.repeatedLength
                                                                   : response.body.size();
            head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        if (response.headDelayMs > 0 && !pause(SSL_get_fd(ssl), response.headDelayMs))
            return;
        if (!WriteAll(ssl, head))
            return;
        if (response.delayMs > 0 && !pause(SSL_get_fd(ssl), response.delayMs))
            return;
        // A HEAD request gets the same head, including the length of the body it does not receive.
        if (request.method == "HEAD")
            return;
        if (response.endless) {
            // The chunk size is written in hexadecimal: a 26-byte body starts with "1a".
            const QByteArray chunk = QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
            // The condition does the writing. An empty body is kept out because a chunk of size 0
            // would mark the end of the answer.
            while (!stopping && !response.body.isEmpty() && WriteAll(ssl, chunk)) {
            }
        } else if (response.repeatedLength >= 0) {
            // Written from the one body again and again: the stub's memory stays that body's.
            for (qint64 left = response.repeatedLength; left > 0 && !stopping && !response.body.isEmpty();) {
                // A 4-byte body with repeatedLength 10 goes out as 4, 4 and 2 bytes. The loop
                // condition excludes an empty body, for which n would be 0 and the loop would not
                // advance.
                const qsizetype n = static_cast<qsizetype>(std::min<qint64>(left, response.body.size()));
                if (!WriteAll(ssl, n == response.body.size() ? response.body : response.body.left(n)))
                    return;
                left -= n;
            }
        } else if (response.trickleMs > 0) {
            for (qsizetype i = 0; i < response.body.size(); ++i)
                if (!pause(SSL_get_fd(ssl), response.trickleMs) || !WriteAll(ssl, response.body.mid(i, 1)))
                    return;
        } else {
            WriteAll(ssl, response.body);
        }
    }
};

// The socket listens but is never accepted from. The address leaves the port at 0, so the system
// picks a free one, and getsockname() reads it back.
SilentListener::SilentListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_fd, 16) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here.
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("SilentListener: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    ::close(m_fd);
}

// Each failure throws and leaves the cleanup to Impl's destructor. The thread starts last because
// it uses the context, the pipe and the socket at once.
HttpsStub::HttpsStub(const StubOptions &options) : d(std::make_unique<Impl>())
{
    d->ctx = SSL_CTX_new(TLS_server_method());
    if (!d->ctx)
        throw std::runtime_error("HttpsStub: SSL_CTX_new failed");
    const QByteArray cert = QFile::encodeName(options.certFile);
    const QByteArray key = QFile::encodeName(options.keyFile);
    // The certificate goes in before the key, so that loading the key also checks that the two
    // belong together.
    if (SSL_CTX_use_certificate_chain_file(d->ctx, cert.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(d->ctx, key.constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("HttpsStub: server certificate: " + OpenSslError().toStdString());
    if (options.clientCert != ClientCertMode::None) {
        const QByteArray ca = QFile::encodeName(options.clientCaFile);
        if (SSL_CTX_load_verify_locations(d->ctx, ca.constData(), nullptr) != 1)
            throw std::runtime_error("HttpsStub: client CA: " + OpenSslError().toStdString());
        // The CA file is used twice: above to verify client certificates, here for the CA names
        // sent to the client so that it can choose a fitting one. The context takes over the list.
        SSL_CTX_set_client_CA_list(d->ctx, SSL_load_client_CA_file(ca.constData()));
        // This mode alone lets a client without a certificate through, but a certificate that is
        // sent and does not verify still fails the handshake.
        int mode = SSL_VERIFY_PEER;
        if (options.clientCert == ClientCertMode::Require)
            mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
        SSL_CTX_set_verify(d->ctx, mode, nullptr);
    }

    if (::pipe2(d->wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("HttpsStub: pipe failed");
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (d->listenFd < 0 || ::bind(d->listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(d->listenFd, 16) != 0
        || ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("HttpsStub: cannot listen on 127.0.0.1");
    d->port = ntohs(address.sin_port);
    d->thread = std::thread([impl = d.get()] { impl->run(); });
}

HttpsStub::~HttpsStub()
{
    stop();
}

// Safe to repeat: after the first call the thread is no longer joinable and the call returns at
// once. It must not be called from a handler, because the thread would then join itself.
void HttpsStub::stop()
{
    if (!d->thread.joinable())
        return;
    // The flag is set before the wake-up byte, so a woken thread finds it. The byte is never read,
    // which keeps the pipe readable and also ends a pause() that starts later.
    d->stopping = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->wakePipe[1], &wake, 1);
    // The thread polls the listening socket, so it has to be gone before that socket is closed.
    d->thread.join();
    // From now on a connection attempt is refused rather than left waiting in the backlog.
    ::close(d->listenFd);
    d->listenFd = -1;
}

quint16 HttpsStub::port() const
{
    return d->port;
}

QString HttpsStub::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(d->port) + path;
}

// The handler keeps its own copy of the response, so later changes to the caller's object have no
// effect.
void HttpsStub::route(const QByteArray &method, const QByteArray &path, const StubResponse &response)
{
    route(method, path, [response](const StubRequest &) { return response; });
}

// Routes may be added or replaced while the server runs; a request being answered keeps the
// handler it has already found.
void HttpsStub::route(const QByteArray &method, const QByteArray &path, StubHandler handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes[{method, path}] = std::move(handler);
}

// Returns a copy taken under the lock, which does not change while the thread records more
// requests.
QList<StubRequest> HttpsStub::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

// Leaves the routes and the handshake counter as they are.
void HttpsStub::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

int HttpsStub::failedHandshakes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failedHandshakes;
}

QString HttpsStub::lastHandshakeError() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->lastHandshakeError;
}

} // namespace TestStub
