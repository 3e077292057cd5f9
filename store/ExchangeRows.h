// The main program's reads of the register for the exchange packet: the certificates that travel
// read on by id, one certificate by id, and the issued ones the server is sent once more.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QList>

#include <optional>
#include <utility>

namespace ExchangeRows {

// The lowest and highest id among the certificates that travel; nothing when there is none.
std::optional<std::pair<qint64, qint64>> TravellingIdRange(Platform::Sql::Connection &db);

// "select *" of the certificates that travel from the id on, in id order, for CertificateRows::Read.
Platform::Sql::Statement TravellingFrom(Platform::Sql::Connection &db, qint64 from);

// "select *" of the one certificate of that id, whatever its status.
Platform::Sql::Statement CertificateById(Platform::Sql::Connection &db, qint64 id);

// The issued certificates after the id whose creation date is before their last change, in id order.
QList<qint64> IssuedChangedAfterCreation(Platform::Sql::Connection &db, qint64 after);

} // namespace ExchangeRows
