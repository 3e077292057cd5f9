// Writing a restore into the register; see RestoreWriting.h.
#include "store/RestoreWriting.h"

#include "store/CertEditBuffer.h"
#include "store/StoreSchema.h"

#include <stdexcept>

using namespace Platform::Sql;

RestoreWriter::RestoreWriter(Connection &db)
    : m_db(db), m_restored(db),
      m_held(db, QStringLiteral("INSERT OR REPLACE INTO CentralCopy (idM, Stamp) VALUES (:id, :stamp)")),
      m_certificate(db, StoreSchema::InsertMcod), m_goods(db, StoreSchema::InsertDcod)
{
    if (m_certificate.parameterCount() != CertParam::Count || m_goods.parameterCount() != 9)
        throw std::logic_error("запросы вставки не соответствуют полям сертификата");
    m_sameCertificate = Statement(db, QStringLiteral("SELECT id FROM mcod WHERE RefNumG = ? AND RefNumNum = ? "
                                                     "AND RefereceNo = ? AND d01 IS ? LIMIT 1"));
    m_undoCertificate = Statement(db, QStringLiteral("DELETE FROM mcod WHERE rowid = ?"));
    m_undoGoods = Statement(db, QStringLiteral("DELETE FROM dcod WHERE rowid = ?"));
}

std::optional<qint64> RestoreWriter::WrittenBefore(const QVariant &refNumG, const QVariant &refNumNum,
                                                   const QVariant &referenceNo, const QVariant &blank)
{
    m_sameCertificate.reset();
    m_sameCertificate.bindValue(0, refNumG);
    m_sameCertificate.bindValue(1, refNumNum);
    m_sameCertificate.bindValue(2, referenceNo);
    m_sameCertificate.bindValue(3, blank);
    std::optional<qint64> id;
    if (m_sameCertificate.step())
        id = m_sameCertificate.columnInt64(0);
    m_sameCertificate.reset();
    return id;
}

qint64 RestoreWriter::InsertCertificate(const QList<QVariant> &values)
{
    m_certificate.reset();
    for (int i = 0; i < CertParam::Count; ++i)
        m_certificate.bindValue(i, values.at(i));
    m_certificate.exec();
    return m_db.lastInsertId();
}

qint64 RestoreWriter::InsertGoods(qint64 id, const std::array<QByteArray, 8> &goods)
{
    m_goods.reset();
    m_goods.bindInt64(0, id);
    for (int i = 0; i < 8; ++i)
        m_goods.bindBlob(i + 1, goods[size_t(i)]);
    m_goods.exec();
    return m_db.lastInsertId();
}

void RestoreWriter::RecordHeld(qint64 id)
{
    if (const std::optional<QByteArray> stamp = m_restored.StampOf(id)) {
        m_held.reset();
        m_held.bindInt64(QStringLiteral("id"), id).bindBlob(QStringLiteral("stamp"), *stamp).exec();
    }
}

void RestoreWriter::UndoCertificate(qint64 rowid)
{
    m_undoCertificate.reset();
    m_undoCertificate.bindInt64(0, rowid);
    m_undoCertificate.exec();
}

void RestoreWriter::UndoGoods(qint64 rowid)
{
    m_undoGoods.reset();
    m_undoGoods.bindInt64(0, rowid);
    m_undoGoods.exec();
}

int RestoreWriter::RemoveOrphanGoods(Connection &db)
{
    db.exec(QStringLiteral("DELETE FROM dcod WHERE idM IS NULL OR idM NOT IN (SELECT id FROM mcod)"));
    return db.changes();
}
