// Certificates and goods rows read into report data sets.
#include "CertificateData.h"

#include "Globals/report/Report.h"
#include "Platform/BlobText.h"
#include "Platform/sqlite/Sqlite.h"
#include "store/CertificateReads.h"

#include <sqlite3.h>

namespace {

using Platform::Sql::Statement;

QStringList columnsOf(const Statement &q)
{
    QStringList names;
    for (int i = 0; i < q.columnCount(); ++i)
        names += q.columnName(i);
    return names;
}

QVariantList rowOf(const Statement &q)
{
    QVariantList row;
    for (int i = 0; i < q.columnCount(); ++i) {
        if (q.columnType(i) == Platform::Sql::ColumnType::Blob)
            row += Platform::blobToWide(q.columnBlob(i));
        else
            row += q.columnValue(i);
    }
    return row;
}

} // namespace

bool StoreBusy(const Platform::Sql::ESQLiteError &e)
{
    return e.primaryCode() == SQLITE_BUSY || e.primaryCode() == SQLITE_LOCKED;
}

std::shared_ptr<TReportDataSet> LoadCertificates(Platform::Sql::Connection &db, const QList<qint64> &ids,
                                                 const QString &name)
{
    Statement q = CertificateReads::WholeCertificate(db);
    auto ds = std::make_shared<TReportDataSet>(name, columnsOf(q));
    for (qint64 id : ids) {
        q.reset();
        q.bindInt64(0, id);
        if (q.step())
            ds->Append(rowOf(q));
    }
    return ds;
}

std::shared_ptr<TReportDataSet> LoadGoods(Platform::Sql::Connection &db, qint64 certificateId, const QString &name)
{
    Statement q = CertificateReads::WholeGoods(db, certificateId);
    auto ds = std::make_shared<TReportDataSet>(name, columnsOf(q));
    while (q.step())
        ds->Append(rowOf(q));
    return ds;
}
