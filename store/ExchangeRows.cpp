// Reading the register for the main program's exchange packet; see ExchangeRows.h.
#include "store/ExchangeRows.h"

#include "store/CertStatus.h"
#include "Platform/sqlite/SqlValues.h"

using namespace Platform::Sql;

namespace ExchangeRows {

std::optional<std::pair<qint64, qint64>> TravellingIdRange(Connection &db)
{
    Statement bounds(db, QStringLiteral("select min(id), max(id) from mcod where ") + TravelsStatusSql());
    if (!bounds.step() || bounds.isNull(0))
        return std::nullopt;
    return std::pair(bounds.columnInt64(0), bounds.columnInt64(1));
}

Statement TravellingFrom(Connection &db, qint64 from)
{
    Statement q(db, QStringLiteral("select * from mcod where ") + TravelsStatusSql()
                        + QStringLiteral(" and (id >= :from) order by id"));
    q.bindInt64(QStringLiteral("from"), from);
    return q;
}

Statement CertificateById(Connection &db, qint64 id)
{
    Statement q(db, QStringLiteral("select * from mcod where id = :id"));
    q.bindInt64(QStringLiteral("id"), id);
    return q;
}

QList<qint64> IssuedChangedAfterCreation(Connection &db, qint64 after)
{
    QList<qint64> ids;
    Statement q(db, QStringLiteral("select id, x1, LastDate from mcod where STATUS = :issued and id > :from "
                                   "order by id"));
    q.bindInt64(QStringLiteral("issued"), csIssued);
    q.bindInt64(QStringLiteral("from"), after);
    while (q.step()) {
        const QDate created = dateFromValue(q.columnValue(1));
        const QDate changed = dateFromValue(q.columnValue(2));
        if (created.isValid() && changed.isValid() && created < changed)
            ids << q.columnInt64(0);
    }
    return ids;
}

} // namespace ExchangeRows
