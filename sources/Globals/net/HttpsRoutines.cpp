// The GET routines on THttpsConnection and the URL helpers (host, path, port of an address).
#include "Globals/net/bnMsInternet.h"

#include "Globals/text/TobrinWin.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Only on the application's own thread, and only where the GET routine has always done so.
void ProcessPendingEvents()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
}

QString CollapseSlashes(const QString &path)
{
    return StrTran(path, QStringLiteral("//"), QStringLiteral("/"), 1, 0);
}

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
    return TextBeforeW(close, TextAfterW(open, text, 1, 0, true), 1, 0, true);
}

int ToInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw EbnHttpsException(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return value;
}

} // namespace

void HttpsGet(const QString &userAgent, const QString &certSubject, const QString &host, QString &response,
              int port, const QString &path)
{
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
    const QString qel = TextAfterW(QStringLiteral("<qel>"), settings, 1, 0, true);
    THttpsConnection connection;
    connection.UserAgent = userAgent;
    connection.CertSubject = certSubject;
    connection.SetServerName(Between(qel, QStringLiteral("<host>"), QStringLiteral("</host>")));

    QString path = Between(qel, QStringLiteral("<path>"), QStringLiteral("</path>"));
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    connection.ObjectName = CollapseSlashes(path + QStringLiteral("?WSDL"));

    const int port = ToInteger(Between(qel, QStringLiteral("<port>"), QStringLiteral("</port>")));
    if (port < 0)
        throw EbnHttpsException("Range check error");
    connection.Port = port;
    connection.Headers.clear();
    connection.SetRequestBody({});
    PerformGet(connection, response, false);
}

QString GetHostFromUrl(const QString &url)
{
    QString host = url;
    if (host.contains(QStringLiteral("//")))
        host = TextAfterW(QStringLiteral("//"), host, 1, 0, true);
    if (host.contains(QLatin1Char(':')))
        host = TextBeforeW(QStringLiteral(":"), host, 1, 0, true);
    if (host.contains(QLatin1Char('/')))
        host = TextBeforeW(QStringLiteral("/"), host, 1, 0, true);
    return host;
}

QString GetPathFromUrl(const QString &url)
{
    const QString afterHost = TextAfterW(GetHostFromUrl(url), url, 1, 0, true);
    const QString path = TextAfterW(QStringLiteral("/"), afterHost, 1, 0, true);
    return path.isEmpty() ? QString() : QLatin1Char('/') + path;
}

quint32 GetPortFromUrl(const QString &url)
{
    const QString afterHost = TextAfterW(GetHostFromUrl(url), url, 1, 0, true);
    const QString port = TextBeforeW(QStringLiteral("/"), TextAfterW(QStringLiteral(":"), afterHost, 1, 0, true), 1, 0, true);
    const int value = ToInteger(port);
    if (value < 0)
        throw EbnHttpsException("Range check error");
    return static_cast<quint32>(value);
}
