// The register's number range check and certificate removal; see RegisterQueries.h.
#include "RegisterQueries.h"

#include "CertStatus.h"
#include "Platform/sqlite/Sqlite.h"

using Platform::Sql::CachedStatement;
using Platform::Sql::Statement;

// Runs fixed SQL on the caller's connection and keeps no state between calls: one function reads
// at most one row of mcod, the other deletes by a single id.
std::optional<QString> NumberUsedInRange(Platform::Sql::Connection &db, int g, qint64 min, qint64 max)
{
    // Both ends count, so min equal to max tests one number. A NULL STATUS never satisfies <>, so
    // such a row is not found.
    Statement q(db, QStringLiteral(
        "SELECT RefereceNo FROM mcod WHERE RefNumG = :g AND RefNumNum >= :min AND RefNumNum <= :max "
        "AND STATUS <> %1 LIMIT 1").arg(int(csSpoiled)));
    q.bindInt64(QStringLiteral("g"), g)
        .bindInt64(QStringLiteral("min"), min)
        .bindInt64(QStringLiteral("max"), max);
    if (!q.step())
        return std::nullopt;
    return q.columnText(0);
}

void DeleteCertificateWithGoods(Platform::Sql::Connection &db, qint64 id)
{
    // No transaction is opened here: if the second delete fails, only the caller's rollback brings
    // the goods back.
    for (const QString &sql : {QStringLiteral("DELETE FROM dcod WHERE idM = :id"), QStringLiteral("DELETE FROM mcod WHERE id = :id")}) {
        CachedStatement q(db, sql);
        q->bindInt64(QStringLiteral("id"), id).exec();
    }
}
