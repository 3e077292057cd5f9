// Reads a written office document back through Debian's own OOXML readers (tests only), so a
// test sees the document as another program does, not as our writer believes it wrote it.
#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

namespace TestSupport {

// The JSON office_read.py prints for the document; raises std::runtime_error when the reader
// fails (its error output in the message).
QJsonObject readOffice(const QString &path);
// Whether LibreOffice converts the document to PDF (headless) in the folder; nothing when no
// LibreOffice is installed.
std::optional<bool> convertsToPdf(const QString &path, const QString &outDir);

} // namespace TestSupport
