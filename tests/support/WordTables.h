// Word documents for tests: our own template emptied and filled with tables of given texts.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace TestSupport {

// Writes a .docx at path holding the tables (rows of cell texts) and nothing else; folder is
// a scratch folder for the template.
void WriteWordTables(const QString &path, const QList<QList<QStringList>> &tables, const QString &folder);

} // namespace TestSupport
