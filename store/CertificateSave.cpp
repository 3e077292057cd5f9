// The certificate save's transaction: old rows replaced, goods rows within their limits, the
// certificate row and the duplicate's source mark, all or nothing.
#include "CertificateSave.h"
#include "CertEditBuffer.h"
#include "CertStatus.h"
#include "Certificates.h"
#include "LocalStore.h"
#include "ParamQuery.h"
#include "RegisterQueries.h"
#include "StoreSchema.h"

#include "Globals/common/ProgramState.h"
#include "Platform/BlobText.h"
#include "Platform/sqlite/Sqlite.h"

using Platform::Sql::CachedStatement;
using Platform::Sql::Transaction;

namespace {

// A stored duplicate marks the certificate it was made from (kept in goTrue since the duplicate
// was made); a duplicate whose source cannot be marked is not stored.
void markDuplicateSource(TCertificates &certificates, const ParamQuery &buffer)
{
    if (BufferInteger(buffer.value(CertParam::status)) != csDuplicate)
        return;
    const QString source = CleanForStore(BufferText(buffer.value(CertParam::goTrue))).trimmed();
    if (source.isEmpty() || certificates.MarkDuplicated(source, BufferText(buffer.value(CertParam::RefereceNo))) == 0)
        throw ECertificateSave(QStringLiteral("Не найден сертификат, дубликат которого выдаётся: ") + source);
}

} // namespace

bool IsStrippedControl(QChar c)
{
    const ushort u = c.unicode();
    return u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F);
}

QString CleanForStore(const QString &text)
{
    QString r;
    r.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (IsStrippedControl(c) || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            continue;
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                r.append(c);
                r.append(text.at(++i));
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        r.append(c);
    }
    return r;
}

TCertSave StoreCertificate(LocalStore &store, TCertificates &certificates, const QList<TGoodsRow> &goods)
{
    Platform::Sql::Connection &db = store.db();
    // The write lock first, then the marker: no other run can take the database between the
    // check and the writes.
    Transaction tr(db, Transaction::Mode::Immediate);
    if (!store.HoldsNetGuid(certificates.SessionGuid))
        return TCertSave::ForeignMarker;
    const ParamQuery &buffer = certificates.Buffer();
    const qint64 id = BufferInteger(buffer.value(CertParam::id));
    const RunContext &run = certificates.Run();
    if (run.EditMode != emNew)
        DeleteOldRows(db, run.EditMode == emEdit ? run.EditId : id);
    for (const TGoodsRow &row : goods)
        InsertGoodsRow(db, store.QueryInsertD(), id, row);
    buffer.execute(db);
    markDuplicateSource(certificates, buffer);
    tr.commit();
    return TCertSave::Saved;
}

void DeleteOldRows(Platform::Sql::Connection &db, qint64 oldId)
{
    if (oldId == 0)
        throw ECertificateSave(QStringLiteral("id = 0"));
    {
        // Only a project is replaced: any other stored certificate under this id is a fault of
        // the caller. One row at most, as id is unique; a null status is replaced as nothing
        // stored is. Read with the statement the save has just read the stored status with.
        CachedStatement q(db, StoreSchema::StatusOfCertificate);
        q->bindInt64(QStringLiteral("id"), oldId);
        if (q->step() && !q->isNull(0) && !IsDraftStatus(q->columnInt(0)))
            throw ECertificateSave(QStringLiteral("Ошибка программиста. Попытка удалить лишний документ."));
    }
    DeleteCertificateWithGoods(db, oldId);
}

void InsertGoodsRow(Platform::Sql::Connection &db, ParamQuery &insertD, qint64 id, const TGoodsRow &values)
{
    insertD.clearValues();
    insertD.setValue(0, id);
    for (int i = 0; i < int(StoreSchema::GoodsColumns.size()); ++i) {
        const StoreSchema::GoodsColumn &l = StoreSchema::GoodsColumns[std::size_t(i)];
        const QVariant &v = values.value(i);
        if (v.isNull()) {
            insertD.setValue(QString::fromLatin1(l.name), QVariant());
            continue;
        }
        const QString text = CleanForStore(v.toString());
        insertD.setValue(QString::fromLatin1(l.name), Platform::wideToBlob(text));
        if (text.size() > l.limit)
            throw ECertificateSave(QStringLiteral("Превышена максимальная длинна (%1").arg(l.limit) + QString::fromUtf16(l.refusalTail));
    }
    insertD.execute(db);
}
