// The office reader of the tests: the system's python3 with python3-docx and python3-openpyxl.
#include "OfficeReader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <optional>
#include <stdexcept>

namespace TestSupport {

// Both checks hand a finished document to an outside program in a child process and judge it by
// what comes back: readOffice parses the JSON on its standard output, convertsToPdf looks for the
// PDF left in outDir.
QJsonObject readOffice(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral(QZ7_SYSTEM_PYTHON), {QStringLiteral(QZ7_OFFICE_READ_SCRIPT), path});
    // A program that could not be started ends here too, as waitForFinished then returns false.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("office reader failed: " + p.readAllStandardError().toStdString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("office reader printed no JSON");
    return doc.object();
}

std::optional<bool> convertsToPdf(const QString &path, const QString &outDir)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/lo-profile"),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                      QStringLiteral("--outdir"), outDir, path});
    if (!p.waitForFinished(300000))
        return false;
    // The file decides, not the exit code: a missing PDF has size 0. Only the last suffix is
    // dropped, so a.b.docx is looked for as a.b.pdf.
    return QFileInfo(outDir + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".pdf")).size() > 0;
}

} // namespace TestSupport
