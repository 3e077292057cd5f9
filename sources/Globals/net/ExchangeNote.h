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
// The request that asked a path ("/cdb/version": "запрос версий"); a path of no such request is
// named as it stands ("запрос /files/a.cod").
QString RequestOfPath(const QString &path);
// The log's line of a request that could not be made.
QString RequestFailedLine(Request request);
// The log's line of a request answered with nothing.
QString EmptyAnswerLine(Request request);

} // namespace ExchangeNote
