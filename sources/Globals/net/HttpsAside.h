// One HTTPS request for the main program's own exchanges. It blocks for the length of the
// network wait, so the windows call it from work run aside (Platform::RunAside), never on
// their own thread. The client's time-outs and limits bound every request.
#pragma once
#include "Globals/net/NetLimits.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace HttpsAside {

struct Request
{
    QString verb = QStringLiteral("GET");
    QString host;
    int port = 443;
    QString object;
    QByteArray body;
    NetLimits::RequestKind kind = NetLimits::RequestKind::Message;
    // The largest answer taken, when the item asks for less than its kind allows (0: the kind's).
    qint64 maxAnswerBytes = 0;
    // Extra request headers, one per line; the client's form-data default when null.
    QByteArray headers;
    // The announced length (-1: none) and each portion as it arrives, called on the request's
    // thread; none when empty.
    std::function<void(qint64)> onLength;
    std::function<void(qint64)> onPortion;
    // When set, the answer goes to it portion by portion on the request's thread and the
    // answer's bytes stay empty: a download of any size holds no more than one portion.
    std::function<void(const char *, qint64)> sink;
};

struct Answer
{
    QByteArray bytes;
    const char *failedStep = nullptr; // "ConnectToHttpsServer" or "SendHttpsRequest"
    long code = 0;                    // libcurl's code or the HTTP status of the failure
    QString text;                     // its text, without the "[ErrorCode n]" part
};

// The request, with pauseMs between opening it and sending it. A transport failure or a
// status outside 2xx comes back in the answer; a broken-off answer raises EbnHttpsException.
Answer Fetch(const Request &request, int pauseMs);

} // namespace HttpsAside
