// The GET routines on THttpsConnection and the URL helpers (host, path, port of an address).
#include "Globals/net/bnMsInternet.h"

#include "Globals/text/TobrinWin.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Only on the application's own thread, and only where the GET routine has always done so.
void ProcessPendingEvents()
{
    // Without an application object, or on a worker thread, this does nothing, so the GET routines
    // can run there too.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
}

QString CollapseSlashes(const QString &path)
{
    return StrTran(path, QStringLiteral("//"), QStringLiteral("/"), 1, 0);
}

// The exception carries an HTTP status and the error body only when the status itself was the
// failure. With status 404 and last error 404 both are passed on; with status 200 and a different
// error code the status goes as 0 and the body empty.
[[noreturn]] void RaiseStep(const char *step, const THttpsConnection &connection)
{
    const int status = connection.ResponseStatus();
    const bool byStatus = (status < 200 || status > 299) && status != 0 && connection.LastError() == status;
    throw EbnHttpsException(std::string(step) + ": " + connection.LastErrorMessage().toStdString(),
                            connection.LastError(), byStatus ? status : 0, byStatus ? connection.ErrorBody() : QByteArray());
}

// Connect, send, read: the three blocking steps shared by the GET routines.
void PerformGet(THttpsConnection &connection, QString &response, bool processEvents)
{
    if (processEvents)
        ProcessPendingEvents();
    // The steps must run in this order, and each failure throws, so response is assigned only
    // after both the connection and the sending have succeeded.
    if (!connection.ConnectToHttpsServer(QStringLiteral("GET")))
        RaiseStep("ConnectToHttpsServer", connection);
    if (processEvents)
        ProcessPendingEvents();
    if (!connection.SendHttpsRequest())
        RaiseStep("SendHttpsRequest", connection);
    if (processEvents)
        ProcessPendingEvents();
    response = connection.ReadResponseText();
    if (processEvents)
        ProcessPendingEvents();
}

// Sets what every GET needs before the connection is opened. An empty path becomes "/", the
// counterpart of ParseUrl, which reports a bare "/" as empty.
void PrepareGet(THttpsConnection &connection, const QString &userAgent, const QString &certSubject,
                const QString &host, int port, const QString &path)
{
    connection.UserAgent = userAgent;
    connection.CertSubject = certSubject;
    connection.SetServerName(host);
    connection.ObjectName = CollapseSlashes(path.isEmpty() ? QStringLiteral("/") : path);
    connection.Port = port;
}

QString Between(const QString &text, const QString &open, const QString &close)
{
    // The inner call cuts away the text up to the opening mark first, so the closing mark is
    // looked for only after it.
    return TextBeforeW(close, TextAfterW(open, text, 1, 0, true), 1, 0, true);
}

// An empty text is no number either and throws, so a setting that is left out is reported and not
// read as 0. A minus sign passes; the caller has to check the range.
int ToInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw EbnHttpsException(QStringLiteral("«%1» — не целое число").arg(text).toStdString());
    return value;
}

// Taken whenever the address names no port, whatever its scheme, since ParseUrl does not keep the
// scheme.
constexpr quint32 kDefaultPort = 443;

// The parts of an address: [scheme "://"] [user "@"] host [":" port] [path] ["?" query]
// ["#" fragment]. Without a scheme the address starts with its host ("cbd.example.ru/base").
struct UrlParts
{
    QString host;
    QString port; // as written; empty when the address gives none
    QString path; // "/" + the rest with its query, no fragment; empty for none or "/" alone
};

UrlParts ParseUrl(const QString &input)
{
    const QString url = input.trimmed();
    qsizetype at = 0;
    // A scheme is letters, digits, "+", "-", "." after a letter, and must be followed by "//".
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Looking for "://" at the first colon keeps "host:8080/base" from being taken for a scheme:
    // the three characters there are ":80".
    if (colon > 0 && url.mid(colon, 3) == QLatin1String("://") && url.at(0).isLetter()) {
        bool scheme = true;
        for (qsizetype i = 0; i < colon; ++i) {
            const QChar c = url.at(i);
            // The limit of 128 is needed because isLetterOrNumber also accepts letters outside
            // ASCII.
            scheme = scheme && c.unicode() < 128
                && (c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'));
        }
        if (scheme)
            at = colon + 3;
    } else if (url.startsWith(QLatin1String("//"))) {
        at = 2;
    }

    // The authority ends at the first of these three marks, so an "@" or ":" in the path or query
    // cannot be mistaken for a user or port separator.
    qsizetype end = at;
    while (end < url.size() && url.at(end) != QLatin1Char('/') && url.at(end) != QLatin1Char('?')
           && url.at(end) != QLatin1Char('#'))
        ++end;
    QString authority = url.mid(at, end - at);
    // The last "@" counts, so a user part that itself contains one is dropped whole.
    const qsizetype user = authority.lastIndexOf(QLatin1Char('@'));
    if (user >= 0)
        authority.remove(0, user + 1);

    UrlParts parts;
    qsizetype portAt = -1;
    if (authority.startsWith(QLatin1Char('['))) {
        // An IPv6 address in brackets: its colons are no port separator.
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        // For "[::1]:8080" the bracket closes at 4, so three characters from 1 give "::1" and the
        // port starts at 6. Without a closing bracket everything after the opening one is the
        // host.
        parts.host = authority.mid(1, close < 0 ? -1 : close - 1);
        if (close >= 0 && close + 1 < authority.size() && authority.at(close + 1) == QLatin1Char(':'))
            portAt = close + 2;
    } else {
        const qsizetype c = authority.indexOf(QLatin1Char(':'));
        parts.host = c < 0 ? authority : authority.left(c);
        if (c >= 0)
            portAt = c + 1;
    }
    // An address ending in a bare colon, such as "host:", gives an empty port here and so the
    // default one later.
    if (portAt >= 0)
        parts.port = authority.mid(portAt);

    QString rest = url.mid(end);
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        rest.truncate(fragment);
    // A query straight after the host still needs a root path: "host?x=1" gives "/?x=1".
    if (rest.startsWith(QLatin1Char('?')))
        rest.prepend(QLatin1Char('/'));
    parts.path = rest == QLatin1String("/") ? QString() : rest;
    return parts;
}

} // namespace

void HttpsGet(const QString &userAgent, const QString &certSubject, const QString &host, QString &response,
              int port, const QString &path)
{
    // Uses a connection of its own and lets pending events run between the blocking steps;
    // HttpsGetWith works on the caller's connection and never runs them.
    THttpsConnection connection;
    PrepareGet(connection, userAgent, certSubject, host, port, path);
    PerformGet(connection, response, true);
}

void HttpsGetWith(THttpsConnection &connection, const QString &userAgent, const QString &certSubject,
                  QString &response, int port, const QString &path, const QString &host)
{
    PrepareGet(connection, userAgent, certSubject, host, port, path);
    PerformGet(connection, response, false);
}

void GetQelWSDLByHelo(const QString &userAgent, const QString &certSubject, const QString &settings,
                      QString &response)
{
    // Host, path and port are all looked up in the text after this mark, so tags of the same name
    // earlier in the settings are not picked up.
    const QString qel = TextAfterW(QStringLiteral("<qel>"), settings, 1, 0, true);
    THttpsConnection connection;
    connection.UserAgent = userAgent;
    connection.CertSubject = certSubject;
    connection.SetServerName(Between(qel, QStringLiteral("<host>"), QStringLiteral("</host>")));

    QString path = Between(qel, QStringLiteral("<path>"), QStringLiteral("</path>"));
    // A path "ws" becomes "/ws" and the object asked for "/ws?WSDL".
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    connection.ObjectName = CollapseSlashes(path + QStringLiteral("?WSDL"));

    const int port = ToInteger(Between(qel, QStringLiteral("<port>"), QStringLiteral("</port>")));
    if (port < 0)
        throw EbnHttpsException("номер порта не может быть отрицательным");
    connection.Port = port;
    connection.Headers.clear();
    connection.SetRequestBody({});
    PerformGet(connection, response, false);
}

QString GetHostFromUrl(const QString &url)
{
    return ParseUrl(url).host;
}

QString GetPathFromUrl(const QString &url)
{
    return ParseUrl(url).path;
}

quint32 GetPortFromUrl(const QString &url)
{
    const QString text = ParseUrl(url).port;
    if (text.isEmpty())
        return kDefaultPort;
    // Checked digit by digit because toUInt would also take a sign, as in "+443". A second colon
    // fails here too: "host:80:90" leaves the port text "80:90".
    bool digits = true;
    for (const QChar c : text)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        throw EbnHttpsException(QStringLiteral("«%1» — не целое число").arg(text).toStdString());
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // A number too large for toUInt clears ok and is refused with the same message as 0 or 65536.
    if (!ok || value < 1 || value > 65535)
        throw EbnHttpsException(QStringLiteral("порт %1 вне допустимых пределов (1–65535)").arg(text).toStdString());
    return value;
}
