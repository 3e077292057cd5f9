// Whether a number range of the register is taken, and the removal of one certificate with its
// goods rows.
#pragma once
#include <QString>

#include <optional>

namespace Platform::Sql {
class Connection;
}


// The registration number of a certificate, spoiled blanks aside, numbered in the year group `g`
// from `min` to `max`; nothing when no such certificate exists.
std::optional<QString> NumberUsedInRange(Platform::Sql::Connection &db, int g, qint64 min, qint64 max);

// Deletes the goods rows of the certificate `id`, then the certificate, in the caller's
// transaction.
void DeleteCertificateWithGoods(Platform::Sql::Connection &db, qint64 id);
