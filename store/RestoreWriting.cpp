// Writing a restore into the register; see RestoreWriting.h.
#include "store/RestoreWriting.h"

#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/StoreSchema.h"

#include <QStringList>

#include <stdexcept>

using namespace Platform::Sql;

namespace {

// A certificate whose every column holds what the insert's values would store: the columns of
// the insert in their order (the constant `sel` aside), each compared with IS against the value
// of the same place, so that a value is converted exactly as the insert converts it. ?1, the
// id, is the packet's place and is not compared.
QString SameValuesSql()
{
    const QString &insert = StoreSchema::InsertMcod;
    const qsizetype open = insert.indexOf(QLatin1Char('('));
    // The names are taken as they stand between the first brackets, untrimmed: "(id,a,sel)" gives
    // id, a and sel, but a space after a comma would stay part of the name.
    QStringList columns = insert.mid(open + 1, insert.indexOf(QLatin1Char(')'), open) - open - 1).split(QLatin1Char(','));
    columns.removeAll(QStringLiteral("sel"));
    // Column and value are paired by place alone, so a differing count or first column would
    // compare values with the wrong columns.
    if (columns.size() != CertParam::Count || columns.at(CertParam::id) != QLatin1String("id"))
        throw std::logic_error("столбцы вставки не соответствуют полям сертификата");
    // Unlike IS below, = never matches NULL, so a row without these numbers finds no equal.
    QStringList same{QStringLiteral("RefNumG = ?%1").arg(CertParam::RefNumG + 1),
                     QStringLiteral("RefNumNum = ?%1").arg(CertParam::RefNumNum + 1)};
    // SQL parameters count from 1 and CertParam from 0: the column at place 3 is compared with ?4,
    // which bindValue(3, ...) fills.
    for (int i = CertParam::id + 1; i < CertParam::Count; ++i)
        same << QStringLiteral("%1 IS ?%2").arg(columns.at(i)).arg(i + 1);
    return QStringLiteral("SELECT id FROM mcod WHERE ") + same.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY id");
}

} // namespace

// Prepares each statement once for the whole restore; the methods reset a statement before binding
// it for the next row.
RestoreWriter::RestoreWriter(Connection &db)
    : m_db(db), m_restored(db),
      m_held(db, QStringLiteral("INSERT OR REPLACE INTO CentralCopy (idM, Stamp) VALUES (:id, :stamp)")),
      m_certificate(db, StoreSchema::InsertMcod), m_goods(db, StoreSchema::InsertDcod)
{
    // Nine are the certificate's id and the eight blobs of a goods row.
    if (m_certificate.parameterCount() != CertParam::Count || m_goods.parameterCount() != 9)
        throw std::logic_error("запросы вставки не соответствуют полям сертификата");
    // STATUS IS ? yields 1 or 0 even for a NULL STATUS, so comparing it with the last parameter
    // keeps spoiled and unspoiled apart.
    m_sameNumber = Statement(db, QStringLiteral("SELECT id FROM mcod WHERE RefNumG = ? AND RefNumNum = ? "
                                                "AND RefereceNo = ? AND d01 IS ? AND (STATUS IS ?) = ? ORDER BY id LIMIT 1"));
    m_sameValues = Statement(db, SameValuesSql());
    m_goodsOf = Statement(db, StoreSchema::SelectGoodsOf());
    m_undoCertificate = Statement(db, QStringLiteral("DELETE FROM mcod WHERE rowid = ?"));
    m_undoGoods = Statement(db, QStringLiteral("DELETE FROM dcod WHERE rowid = ?"));
}

// Works in two steps: a look-up by name, then, only if that finds something, a search for a
// certificate equal in all values whose goods are compared one by one.
std::optional<RestoreWriter::Earlier> RestoreWriter::WrittenBefore(const QList<QVariant> &values,
                                                                   const QList<std::array<QByteArray, 8>> &goods)
{
    // Nearly every row has a name of its own: one look-up over the index settles it.
    m_sameNumber.reset();
    m_sameNumber.bindValue(0, values.at(CertParam::RefNumG));
    m_sameNumber.bindValue(1, values.at(CertParam::RefNumNum));
    m_sameNumber.bindValue(2, values.at(CertParam::RefereceNo));
    m_sameNumber.bindValue(3, values.at(CertParam::d01));
    m_sameNumber.bindInt64(4, csSpoiled);
    const bool spoiled = values.at(CertParam::status).toLongLong() == csSpoiled;
    m_sameNumber.bindInt64(5, spoiled ? 1 : 0);
    std::optional<Earlier> earlier;
    if (m_sameNumber.step())
        earlier = Earlier{m_sameNumber.columnInt64(0), false};
    m_sameNumber.reset();
    // A row equal in every value would have had the same name too, so the wider comparison can be
    // skipped.
    if (!earlier)
        return earlier;

    m_sameValues.reset();
    for (int i = CertParam::id + 1; i < CertParam::Count; ++i)
        m_sameValues.bindValue(i, values.at(i));
    // Several certificates may share all values and differ only in their goods, so each is tried
    // until one matches in full.
    while (!earlier->rowForRow && m_sameValues.step()) {
        const qint64 id = m_sameValues.columnInt64(0);
        m_goodsOf.reset();
        m_goodsOf.bindInt64(0, id);
        qsizetype row = 0;
        bool same = true;
        while (same && m_goodsOf.step()) {
            // Tested before goods.at(row) is read: with two goods rows in the packet and three
            // stored, the third step ends the comparison.
            same = row < goods.size();
            for (int c = 0; same && c < 8; ++c)
                same = m_goodsOf.columnBlob(c) == goods.at(row)[size_t(c)];
            ++row;
        }
        m_goodsOf.reset();
        // The count catches the opposite case: two stored rows that match the first two of three
        // leave row at 2, not 3.
        if (same && row == goods.size())
            earlier = Earlier{id, true};
    }
    m_sameValues.reset();
    // An unspoiled row is still reported with rowForRow false when only its name matches; a
    // spoiled one counts as new.
    if (!earlier->rowForRow && spoiled)
        return std::nullopt;
    return earlier;
}

qint64 RestoreWriter::InsertCertificate(const QList<QVariant> &values)
{
    m_certificate.reset();
    for (int i = 0; i < CertParam::Count; ++i)
        m_certificate.bindValue(i, values.at(i));
    m_certificate.exec();
    // Must be read before the next insert on this connection, which would replace it.
    return m_db.lastInsertId();
}

qint64 RestoreWriter::InsertGoods(qint64 id, const std::array<QByteArray, 8> &goods)
{
    m_goods.reset();
    m_goods.bindInt64(0, id);
    // Parameter 0 is the certificate's id, so blob i goes to place i + 1.
    for (int i = 0; i < 8; ++i)
        m_goods.bindBlob(i + 1, goods[size_t(i)]);
    m_goods.exec();
    return m_db.lastInsertId();
}

void RestoreWriter::RecordHeld(qint64 id)
{
    // The stamp is asked for by id from the register, so the certificate and its goods must be
    // written first; without a stamp nothing is recorded.
    if (const std::optional<QByteArray> stamp = m_restored.StampOf(id)) {
        m_held.reset();
        m_held.bindInt64(QStringLiteral("id"), id).bindBlob(QStringLiteral("stamp"), *stamp).exec();
    }
}

// The statement names only mcod, so goods rows already inserted need their own UndoGoods calls
// with the rowids InsertGoods returned.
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
    // NULL NOT IN a non-empty list is NULL, not true, so goods without an id need their own test.
    // With mcod empty, every goods row goes.
    db.exec(QStringLiteral("DELETE FROM dcod WHERE idM IS NULL OR idM NOT IN (SELECT id FROM mcod)"));
    return db.changes();
}
