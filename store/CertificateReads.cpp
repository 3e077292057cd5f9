// Reads of the register and its goods rows for the reports and the statistics.
#include "CertificateReads.h"
#include "CertStatus.h"

#include <QStringList>

using namespace Platform::Sql;

namespace CertificateReads {

// Builds queries over mcod and dcod. Row readers go back unstepped for the caller to step, with
// WholeGoods already bound; the count and the highest rowid are run here and returned as numbers.
Statement WholeCertificate(Connection &db)
{
    return Statement(db, QStringLiteral("SELECT * FROM mcod WHERE id = ?"));
}

Statement WholeGoods(Connection &db, qint64 certificateId)
{
    Statement q(db, QStringLiteral("SELECT * FROM dcod WHERE idM = ? ORDER BY rowid"));
    q.bindInt64(0, certificateId);
    return q;
}

Statement GoodsTitles(Connection &db)
{
    return Statement(db, QStringLiteral("SELECT d8 FROM dcod WHERE idM = ?"));
}

qint64 CountCertificates(Connection &db, const QByteArray &expertUtf8, TDrafts drafts)
{
    QStringList where;
    // Only 6 is left out: 12 and 66 still count, while a null STATUS fails the comparison and
    // drops the row.
    if (drafts == TDrafts::LeftOut)
        where += QStringLiteral("STATUS <> %1").arg(int(csDraft));
    if (!expertUtf8.isEmpty())
        where += QStringLiteral("x2 = ?");   // the name is a bound value
    QString sql = QStringLiteral("SELECT count(*) AS CertCount FROM mcod");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    Statement q(db, sql);
    // Must repeat the condition that added the placeholder; the status stands in the text, so the
    // name is always parameter 0.
    if (!expertUtf8.isEmpty())
        q.bindUtf8(0, expertUtf8);
    return q.step() ? q.columnInt64(0) : 0;
}

Statement IssuedAfter(Connection &db, int limit)
{
    // The strict comparison lets a caller page by binding the last rowid it received, without
    // meeting that row again.
    return Statement(db, QStringLiteral("SELECT rowid, id, x1, Sender, Exporter, RefNumCC FROM mcod "
                                        "WHERE rowid > ? AND STATUS IN (%1, %2, %3) ORDER BY rowid LIMIT %4")
                             .arg(int(csIssued)).arg(int(csIssuedInstead)).arg(int(csDuplicate)).arg(limit));
}

qint64 LastRowid(Connection &db)
{
    Statement q(db, QStringLiteral("SELECT max(rowid) FROM mcod"));
    // An aggregate yields one row even over an empty table, holding null, which reads as 0.
    return q.step() ? q.columnInt64(0) : 0;
}

} // namespace CertificateReads
