// Certificates read from the store for the reports: their mcod rows and goods rows as report
// data sets (wide blob columns as text), looked up by id so that nothing of the register moves.
#pragma once
#include <QList>
#include <QString>
#include <memory>

class TReportDataSet;
namespace Platform::Sql {
class Connection;
class ESQLiteError;
}

// The store was busy or locked by another connection: worth another attempt later.
bool StoreBusy(const Platform::Sql::ESQLiteError &e);

// The certificates of these ids, in this order (ids that are gone are left out).
std::shared_ptr<TReportDataSet> LoadCertificates(Platform::Sql::Connection &db, const QList<qint64> &ids,
                                                 const QString &name);
// The goods rows of one certificate in their stored order.
std::shared_ptr<TReportDataSet> LoadGoods(Platform::Sql::Connection &db, qint64 certificateId, const QString &name);
