// Applying the central changes to the register; see ChangeApplication.h.
#include "store/ChangeApplication.h"

#include "store/CertStatus.h"

using namespace Platform::Sql;

namespace {

// Matching the three old values, setting the three new ones and the number's parts.
const QString kUpdate = QStringLiteral(
    "UPDATE mcod SET d01 = :newBlank, RefereceNo = :newRef, STATUS = :newStatus, RefNumG = :refG, "
    "RefNumNum = :refNum, RefNumCC = :refCC WHERE d01 = :oldBlank AND RefereceNo = :oldRef AND STATUS = :oldStatus");

// Counts the certificates with LastDate strictly below day that also meet condition. The condition
// is appended as raw SQL after AND, so it must hold together as one term; the day itself is bound.
// A row whose LastDate is null is never counted.
int countBefore(Connection &db, const QString &condition, qint64 day)
{
    Statement q(db, QStringLiteral("SELECT count(*) FROM mcod WHERE LastDate < :day AND ") + condition);
    q.bindInt64(QStringLiteral("day"), day);
    q.step();
    return q.columnInt(0);
}

} // namespace

// The UPDATE is prepared once here, so repeated Apply calls only rebind its values.
CertificateRenumbering::CertificateRenumbering(Connection &db) : m_db(db), m_update(db, kUpdate)
{
}

// Ids of the rows that carry all three values, empty when none does. Ask before Apply, since
// afterwards those rows hold the new values.
QList<qint64> CertificateRenumbering::Matching(const CertificateNumbering &values)
{
    QList<qint64> ids;
    Statement matching(m_db, QStringLiteral("SELECT id FROM mcod WHERE d01 = :oldBlank AND RefereceNo = :oldRef "
                                            "AND STATUS = :oldStatus"));
    matching.bindInt64(QStringLiteral("oldBlank"), values.blankNo)
        .bindText(QStringLiteral("oldRef"), values.referenceNo)
        .bindInt64(QStringLiteral("oldStatus"), values.status);
    while (matching.step())
        ids << matching.columnInt64(0);
    return ids;
}

// Changes every row that matches all three old values, not just one; false means none matched.
bool CertificateRenumbering::Apply(const CertificateNumbering &from, const CertificateNumbering &to)
{
    m_update.reset();
    // The number's parts are cut by position: "RUGB5001000123" gives RefNumCC "GB", RefNumG 5 and
    // RefNumNum 123. A part that is missing or not numeric is stored as 0.
    m_update.bindInt64(QStringLiteral("newBlank"), to.blankNo)
        .bindText(QStringLiteral("newRef"), to.referenceNo)
        .bindInt64(QStringLiteral("newStatus"), to.status)
        .bindInt64(QStringLiteral("refG"), to.referenceNo.mid(4, 1).toInt())
        .bindInt64(QStringLiteral("refNum"), to.referenceNo.mid(8, 6).toInt())
        .bindText(QStringLiteral("refCC"), to.referenceNo.mid(2, 2))
        .bindInt64(QStringLiteral("oldBlank"), from.blankNo)
        .bindText(QStringLiteral("oldRef"), from.referenceNo)
        .bindInt64(QStringLiteral("oldStatus"), from.status);
    m_update.exec();
    return m_db.changes() > 0;
}

namespace ChangeApplication {

int DraftsBefore(Connection &db, qint64 day)
{
    return countBefore(db, QLatin1String(kDraftStatusSql), day);
}

int OthersBefore(Connection &db, qint64 day)
{
    return countBefore(db, QStringLiteral("NOT ") + QLatin1String(kDraftStatusSql), day);
}

// Returns the ids really deleted. Drafts and unknown ids are skipped, and an id listed twice is
// reported once, as its row is gone by then. No transaction is opened here, so keeping the deletes
// together is up to the caller.
QList<qint64> RemoveUnlessDraft(Connection &db, const QList<qint64> &ids)
{
    Statement status(db, QStringLiteral("SELECT 1 FROM mcod WHERE id = :id AND NOT ") + QLatin1String(kDraftStatusSql));
    Statement goods(db, QStringLiteral("DELETE FROM dcod WHERE idM = :id"));
    Statement certificate(db, QStringLiteral("DELETE FROM mcod WHERE id = :id"));
    QList<qint64> removed;
    for (const qint64 id : ids) {
        status.reset();
        status.bindInt64(QStringLiteral("id"), id);
        if (!status.step())
            continue;
        // Ends the read of this row before it is deleted.
        status.reset();
        // Goods go first, so that none is left pointing at a deleted certificate.
        goods.reset();
        goods.bindInt64(QStringLiteral("id"), id).exec();
        certificate.reset();
        certificate.bindInt64(QStringLiteral("id"), id).exec();
        removed << id;
    }
    return removed;
}

} // namespace ChangeApplication
