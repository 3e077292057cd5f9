// The worker's note of its failed request to a server (which server, which request, what
// failed, in the clerk's words), left in data/exchange.err for the page that started it.
#pragma once
#include <QString>

namespace ExchangeNote {

// data/exchange.err under the program folder.
QString Path();
// The note, removed once read (the next worker's note is its own); empty when there is none.
QString Take();

// The exchange's requests to the central server.
enum class Request { Hello, Version, Changes, Save, Restore, Update };

// The request in the clerk's words ("запрос версий"): every line a clerk reads names a request so.
QString RequestName(Request request);
// How the address of the request ends ("/version", after the server's path); empty for the
// update downloads, which go to the addresses the version answer gives. Both programs ask so.
QString RequestPath(Request request);

// A request as its failure is told: the path it asked, as the log names it, and the request in
// the clerk's words.
struct Endpoint
{
    QString path;
    QString name;
};
// The central server's request, at its own path or at the whole path it was asked at.
Endpoint EndpointOf(Request request);
Endpoint EndpointOf(Request request, const QString &path);
// A request of no such kind (a download, the project service), named by its path ("запрос
// /files/a.cod").
Endpoint EndpointAt(const QString &path);
// The log's line of a request that could not be made.
QString RequestFailedLine(Request request);
// The log's line of a request answered with nothing.
QString EmptyAnswerLine(Request request);

} // namespace ExchangeNote
