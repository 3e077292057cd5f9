// The register's file in the data folder and its rollback journal, named once for both programs
// and every layer that copies, restores or opens it.
#pragma once
#include <QString>

namespace Platform {

inline const QString kStoreFileName = QStringLiteral("QZ7.sqb");
// SQLite's rollback journal lies beside the database under its name and this suffix.
inline const QString kStoreJournalName = kStoreFileName + QStringLiteral("-journal");

} // namespace Platform
