// The request on the one HTTPS client of both programs, made on the caller's thread.
#include "Globals/net/HttpsAside.h"

#include "Globals/net/bnMsInternet.h"

#include <QThread>

namespace HttpsAside {

// Carries one request from settings to answer on a connection that lives only for this call.
// Limits and callbacks are set first, then the connection is opened, the optional pause is held,
// the request is sent and the answer read. A failed open or send returns early with the step, code
// and text filled in.
Answer Fetch(const Request &r, int pauseMs)
{
    Answer answer;
    THttpsConnection connection;
    connection.ApplyLimits(r.kind);
    // A POST of a transfer kind sends much and hears little.
    if (r.kind == NetLimits::RequestKind::Transfer && r.verb == QLatin1String("POST"))
        connection.MaxAnswerBytes = NetLimits::For(NetLimits::RequestKind::Message).maxAnswerBytes;
    // Set after the limits of the kind, so a caller's own limit replaces both those and the POST
    // limit above.
    if (r.maxAnswerBytes > 0)
        connection.MaxAnswerBytes = r.maxAnswerBytes;
    connection.UserAgent = QStringLiteral("QZ7");
    connection.CertSubject = QStringLiteral("QZ7");
    if (!r.headers.isNull())
        connection.Headers = r.headers;
    connection.SetRequestBody(r.body);
    connection.SetServerName(r.host);
    connection.Port = r.port;
    connection.ObjectName = r.object;
    if (r.onLength)
        connection.OnContentLength = [&r](THttpsConnection &, qint64 length) { r.onLength(length); };
    if (r.onPortion)
        connection.OnPortionRead = [&r](THttpsConnection &, qint64 portion) { r.onPortion(portion); };
    // Reads the error from the connection at once, while it still describes the step that has just
    // failed.
    const auto failed = [&](const char *step) {
        answer.failedStep = step;
        answer.code = connection.LastError();
        answer.text = connection.LastErrorText();
        return answer;
    };
    if (!connection.ConnectToHttpsServer(r.verb))
        return failed("ConnectToHttpsServer");
    if (pauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    if (!connection.SendHttpsRequest())
        return failed("SendHttpsRequest");
    if (r.sink)
        connection.ReadResponseTo(r.sink);
    else
        answer.bytes = connection.ReadResponseBytes();
    return answer;
}

} // namespace HttpsAside
