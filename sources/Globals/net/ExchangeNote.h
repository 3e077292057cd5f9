// The worker's note of its failed request to a server (which server, which request, what
// failed, in the clerk's words), left in data/exchange.err for the page that started it.
#pragma once
#include <QString>

namespace ExchangeNote {

// data/exchange.err under the program folder.
QString Path();
// The note, removed once read (the next worker's note is its own); empty when there is none.
QString Take();

} // namespace ExchangeNote
