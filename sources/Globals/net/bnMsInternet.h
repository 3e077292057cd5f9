// The one HTTPS client of both programs (libcurl underneath): one request per connection, its
// answer as UTF-8 text or as bytes with progress events, and the GET and URL routines on top.
//
// Security is not configurable: the peer certificate and the host name are always verified,
// against the system's CA store plus data/ca.pem (or the file QZ7_CA_FILE names). When the
// server asks for a client certificate, data/client.pem + data/client.key (or QZ7_CLIENT_CERT
// and QZ7_CLIENT_KEY) are sent; a key file that group or others may read is refused.
// Proxies come from the usual environment variables (https_proxy, no_proxy, ...).
//
// Failures keep the shape "[ErrorCode n]text": n is libcurl's code and the text its Russian
// text (CurlFailureText.h) with the details of the transfer's error buffer after ": ". An answer
// whose HTTP status is outside 2xx fails with n = the status and the text "HTTP " + status +
// " " + reason phrase (the phrase is absent on HTTP/2). An answer that is the central server's
// own error packet (document element dataPacket, name="authfailed") is still handed over as the
// answer, whatever its status, so that its readers keep working; see ServerErrorPacketIsAnswer.
#pragma once

#include "Globals/net/NetLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class TMultiPartFormDataStream;

// Every failure of this unit. code() is libcurl's error code or the HTTP status (httpStatus()
// tells which: it is non-zero only for a status outside 2xx, and body() then holds that answer).
class EbnHttpsException : public std::runtime_error
{
public:
    explicit EbnHttpsException(const std::string &message, long code = 0, int httpStatus = 0,
                               QByteArray body = {})
        : std::runtime_error(message), m_code(code), m_httpStatus(httpStatus), m_body(std::move(body))
    {
    }
    long code() const { return m_code; }
    int httpStatus() const { return m_httpStatus; }
    const QByteArray &body() const { return m_body; }

private:
    long m_code;
    int m_httpStatus;
    QByteArray m_body;
};

// True when the answer is a well-formed XML document whose element is dataPacket with the
// attribute name="authfailed" (the central server's refusal).
bool IsServerErrorPacket(const QByteArray &answer);

// A server answer that is not well-formed XML.
class EServerAnswerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The error text of a central-server answer (its text taken as UTF-8, whatever its declaration
// says): the whole text of the refusal packet's "message", or a single blank when that is
// missing or empty; empty for any other answer. Raises EServerAnswerError on text that is not XML.
QString ServerErrorText(const QString &answer);

// The central server's own word in an answer: the whole text of the "message" of a dataPacket
// document, the refusal (name="authfailed") or any other of its packets. Nothing for any other
// answer, for a packet without a message and for text that is not XML.
struct ServerPacketMessage
{
    bool refusal = false; // the authorisation refusal
    QString text;

    // "сервер отказал: <text>" or "сервер сообщил: <text>": the clerk's words for it.
    QString ForClerk() const;
};
std::optional<ServerPacketMessage> ServerMessageIn(const QByteArray &answer);

// The status of the central server's save answer, read only when the answer says one thing: a
// document <saveResult> with exactly one child status holding nothing but text, that text (blanks
// around it ignored) an optional sign and decimal digits that fit 32 bits. Otherwise no status,
// and why (Russian, for the log): a day is never taken as accepted from an answer that could be
// read two ways. Both programs read it so.
struct SaveAnswerReading
{
    std::optional<int> status;
    QString problem; // empty when there is a status
};
SaveAnswerReading ReadSaveAnswer(const QByteArray &answer);
std::optional<int> SaveAnswerStatus(const QByteArray &answer);

// The remarks of a save answer (status 1: accepted, with errors): its status-text, then for each
// certificate it names (certificates/certificate, whose id, a child or an attribute, is the blank
// number) a line with the certificate as nameOf gives it (the blank alone when nameOf gives
// nothing) and its status-text (or, without one, the rest of its text), its error texts below;
// then the text of any other element, so that no remark goes unseen. Without a status-text the
// first line says "принято с замечаниями" (status 1) or "сертификаты не приняты (статус n)".
// Nothing for text that is not XML.
QStringList SaveAnswerRemarks(const QByteArray &answer, const std::function<QString(const QString &blank)> &nameOf);

class THttpsConnection
{
public:
    // (sender, value): the announced length (-1 when the answer gives none), or a portion's size.
    using ValueEvent = std::function<void(THttpsConnection &sender, qint64 value)>;

    THttpsConnection();
    virtual ~THttpsConnection();
    THttpsConnection(const THttpsConnection &) = delete;
    THttpsConnection &operator=(const THttpsConnection &) = delete;

    // Request settings, read when the request is opened (ConnectToHttpsServer).
    QString UserAgent = QStringLiteral("agent of the Halvern");
    // Kept for the callers' sake; the client certificate is the installed one (see above).
    QString CertSubject;
    // Path and query of the request; a missing leading "/" is supplied.
    QString ObjectName;
    int Port = 443;
    // Credentials for a server that asks for HTTP authentication; none when empty.
    QString UserName;
    QString Password;
    // Extra request headers, one per line (CR LF or LF between them).
    QByteArray Headers = QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded");
    // Time-outs of every request made after they are set (ConnectToHttpsServer reads them):
    // ConnectTimeout seconds to reach the server and finish the TLS handshake; a transfer that
    // moves fewer than LowSpeedLimit bytes/s for LowSpeedTime seconds (waiting for the answer
    // included) fails with libcurl's code 28. A value below 1 means the default, so that no
    // request ever goes without its time-outs.
    static constexpr long kDefaultConnectTimeout = 30;
    static constexpr long kDefaultLowSpeedLimit = 1;
    static constexpr long kDefaultLowSpeedTime = 120;
    long ConnectTimeout = kDefaultConnectTimeout;
    long LowSpeedLimit = kDefaultLowSpeedLimit;
    long LowSpeedTime = kDefaultLowSpeedTime;
    // Limits of every request besides the time-outs: the whole request, from the send to the
    // answer's last byte, ends after DeadlineSeconds (code 28, "…: запрос длился дольше
    // предела в n с"); an answer larger than MaxAnswerBytes is refused (code 63, "ответ больше
    // допустимого размера: предел — n байт"), at the send when its Content-Length says so, else as it arrives. A
    // value below 1 means the limit of a message (NetLimits), so no request goes unbounded.
    // Downloads of packets and updates take ApplyLimits(NetLimits::RequestKind::Transfer).
    // An answer whose Content-Length values conflict or are no number is refused at the send
    // (code 8).
    long DeadlineSeconds = 0;
    qint64 MaxAnswerBytes = 0;
    void ApplyLimits(NetLimits::RequestKind kind)
    {
        const NetLimits::RequestLimits limits = NetLimits::For(kind);
        DeadlineSeconds = static_cast<long>(limits.deadlineSeconds);
        MaxAnswerBytes = limits.maxAnswerBytes;
    }
    // The central server's error packet counts as the answer whatever its HTTP status.
    bool ServerErrorPacketIsAnswer = true;

    ValueEvent OnContentLength;
    ValueEvent OnPortionRead;

    const QString &ServerName() const { return m_serverName; }
    // Refuses a name holding "/" or ":" (EbnHttpsException "[Set ServerName]: found symbol "/"");
    // the stored name is then unchanged.
    void SetServerName(const QString &host);

    // The body of every following request (a copy is kept). A GET carries it too.
    void SetRequestBody(const QByteArray &body);
    const QByteArray &RequestBody() const { return m_body; }

    // Prepares a request with the verb ("GET", "POST", ...) on ServerName, Port and ObjectName,
    // releasing whatever an earlier request left open. False (see LastError) when the settings
    // cannot make a request: a bad port, host or path, a missing CA file.
    bool ConnectToHttpsServer(const QString &verb);
    // Sends the request with Headers and the body and waits for the answer's status. False on a
    // transport or TLS failure and on a status outside 2xx (see LastError, ResponseStatus,
    // ErrorBody). A redirect (3xx) is never followed: it fails like any other such status, its
    // text saying that the server redirected the request. The answer's body is read by one of
    // the read operations.
    bool SendHttpsRequest();
    // The whole answer decoded from UTF-8.
    QString ReadResponseText();
    // The whole answer as bytes; OnContentLength first, then OnPortionRead after each portion
    // (at most 32768 bytes) as it arrives.
    QByteArray ReadResponseBytes();
    // The answer handed to sink portion by portion as it arrives, with the events of
    // ReadResponseBytes; nothing of it is kept here, so a download of any size needs no more
    // memory than one round of the transfer. An exception of the sink ends the transfer.
    using BodySink = std::function<void(const char *data, qint64 size)>;
    void ReadResponseTo(const BodySink &sink);
    // The read operations raise EbnHttpsException ("ReadResponseText: [ErrorCode n]...",
    // "ReadResponseBytes: ..." or "ReadResponseTo: ...") when the answer breaks off: shorter than
    // its Content-Length, too slow, or the connection failed. After a failed or no send they
    // give nothing.

    // Releases the request and everything it holds; the settings stay.
    void CloseHandles();

    // libcurl's code or the HTTP status of the last failure; 0 after a success.
    long LastError() const { return m_lastError; }
    // The text of the last failure (without the "[ErrorCode n]" part).
    const QString &LastErrorText() const { return m_lastErrorText; }
    // "[ErrorCode n]" + LastErrorText(): the form the event-log entries use.
    QString LastErrorMessage() const;
    // The final HTTP status of the last answer; 0 when none arrived.
    int ResponseStatus() const { return m_status; }
    // The media type of the last answer's Content-Type, lower case, without its parameters
    // ("text/xml"); empty when the answer gave none.
    QByteArray ResponseContentType() const;
    // The body of an answer that failed by its HTTP status (at most 4 MiB of it).
    const QByteArray &ErrorBody() const { return m_errorBody; }

    TMultiPartFormDataStream &FormData() { return *m_formData; }

protected:
    virtual void DoContentLength(qint64 value);
    virtual void DoPortionRead(qint64 count);

private:
    struct Transfer;
    void SetFailure(long code, const QString &text);
    void Drain(const char *operation, bool withEvents, const BodySink &sink);
    QByteArray ReadAll(const char *operation, bool withEvents);

    QString m_serverName;
    QByteArray m_body;
    long m_lastError = 0;
    QString m_lastErrorText;
    int m_status = 0;
    QByteArray m_errorBody;
    std::unique_ptr<TMultiPartFormDataStream> m_formData;
    std::unique_ptr<Transfer> m_transfer;
};

// What went wrong with the connection's last request, in the clerk's words (Russian, no
// technical text): no connection, no answer in time, the protected connection (TLS), a
// redirect, an HTTP status, an answer too large or cut short. Empty when nothing failed.
QString FailureForClerk(const THttpsConnection &connection);

// ---- GET routines (failures raise EbnHttpsException) --------------------------------------------

// An HTTPS GET with a connection of its own; the answer decoded from UTF-8 goes to response.
// An empty path asks for "/"; every "//" in it becomes "/". Pending Qt events are processed
// between the blocking steps so that a window showing progress stays alive. Messages:
// "ConnectToHttpsServer: [ErrorCode n]text" or "SendHttpsRequest: [ErrorCode n]text".
// Kept with the HTTPS client's plain downloads; no caller in this build.
void HttpsGet(const QString &userAgent, const QString &certSubject, const QString &host,
              QString &response, int port, const QString &path);

// The same GET on the caller's connection, which keeps its Headers, body and events and is left
// holding the finished request. No events are processed.
// Kept with the HTTPS client's plain downloads; no caller in this build.
void HttpsGetWith(THttpsConnection &connection, const QString &userAgent, const QString &certSubject,
                  QString &response, int port, const QString &path, const QString &host);

// The project service's description: host, path and port are the texts of the <host>, <path>
// and <port> elements after the first "<qel>" of settings; the request is path + "?WSDL",
// without extra headers or body.
void GetQelWSDLByHelo(const QString &userAgent, const QString &certSubject, const QString &settings,
                      QString &response);

// ---- URL routines ----------------------------------------------------------------------------
// An address is [scheme "://"] [user "@"] host [":" port] [path] ["?" query] ["#" fragment];
// without a scheme it begins with its host ("cbd.example.ru:8443/base"). The parts are taken
// from their own places: a host name that also occurs in the scheme or the path is no trap.

// The host as written (an IPv6 address without its brackets); empty when there is none.
QString GetHostFromUrl(const QString &url);
// The path with its query, beginning with "/" ("/base/?a=1"); the fragment is dropped; empty
// when the address has no path or only "/".
QString GetPathFromUrl(const QString &url);
// The port; 443 when the address gives none (or an empty one after ":"). A port that is not a
// number ("«x» — не целое число") or lies outside 1..65535 ("порт n вне допустимых пределов
// (1–65535)") raises EbnHttpsException.
quint32 GetPortFromUrl(const QString &url);
