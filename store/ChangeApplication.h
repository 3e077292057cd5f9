// The register's side of the central changes: renumbering a certificate (blank, registration
// number, status) and the clean that removes old certificates with their goods rows.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QList>
#include <QString>

// The three values a change matches a certificate by, or sets on it.
struct CertificateNumbering
{
    qint64 blankNo = 0;
    QString referenceNo;
    qint64 status = 0;
};

// Sets new numbering values on the certificates that have the old ones; one statement for a
// whole list of changes.
class CertificateRenumbering
{
public:
    explicit CertificateRenumbering(Platform::Sql::Connection &db);

    // The ids of the certificates that have those values.
    QList<qint64> Matching(const CertificateNumbering &values);
    // Sets the new values, and the registration number's parts, on every certificate that has
    // the old ones; whether any had them.
    bool Apply(const CertificateNumbering &from, const CertificateNumbering &to);

private:
    Platform::Sql::Connection &m_db;
    Platform::Sql::Statement m_update;
};

namespace ChangeApplication {

// The drafts, and the other certificates, whose LastDate lies before the day.
int DraftsBefore(Platform::Sql::Connection &db, qint64 day);
int OthersBefore(Platform::Sql::Connection &db, qint64 day);

// Removes those of the certificates that are no drafts, each with its goods rows; their ids.
QList<qint64> RemoveUnlessDraft(Platform::Sql::Connection &db, const QList<qint64> &ids);

} // namespace ChangeApplication
