// Reads of the register (mcod) and its goods rows (dcod) that the reports, the list workbook
// and the statistics page make: the statements stay here, beside the schema they read.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QByteArray>

namespace CertificateReads {

// Every column of one certificate, in the table's order; bind its id at 0.
Platform::Sql::Statement WholeCertificate(Platform::Sql::Connection &db);
// Every column of one certificate's goods rows, in their stored order.
Platform::Sql::Statement WholeGoods(Platform::Sql::Connection &db, qint64 certificateId);
// The goods titles (d8) of one certificate; bind its id at 0.
Platform::Sql::Statement GoodsTitles(Platform::Sql::Connection &db);

// Whether a count takes the projects (csDraft) in.
enum class TDrafts { Counted, LeftOut };
// The certificates of the register, or of the expert whose stored name this is (empty: all).
qint64 CountCertificates(Platform::Sql::Connection &db, const QByteArray &expertUtf8, TDrafts drafts);

// The issued, issued-instead and duplicate certificates after a rowid (bound at 0), `limit` of
// them in storage order, with the columns rowid, id, x1, Sender, Exporter, RefNumCC.
Platform::Sql::Statement IssuedAfter(Platform::Sql::Connection &db, int limit);
// The highest rowid of the register; 0 when it is empty.
qint64 LastRowid(Platform::Sql::Connection &db);

} // namespace CertificateReads
