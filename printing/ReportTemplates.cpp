// Copies the built-in report templates into a data folder.
#include "ReportTemplates.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

// Q_INIT_RESOURCE has to be expanded outside any namespace, hence this function at file level. It
// makes the resources available even when they are linked in from a static library.
static void initTemplates()
{
    Q_INIT_RESOURCE(templates);
}

QStringList ReportTemplateNames()
{
    return {QStringLiteral("QZ7.fr3"), QStringLiteral("ReportCertsQZ7.fr3"), QStringLiteral("ReportListQZ7.fr3")};
}

void InstallReportTemplates(const QString &dataFolder, bool replace)
{
    initTemplates();
    for (const QString &name : ReportTemplateNames()) {
        const QString target = dataFolder + QLatin1Char('/') + name;
        if (!replace && QFile::exists(target))
            continue;
        QFile source(QStringLiteral(":/report-templates/") + name);
        // QSaveFile writes beside the target and replaces it only in commit(), so a throw before
        // that leaves an existing template as it was.
        QSaveFile out(target);
        if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            throw std::runtime_error(("cannot write the report template " + target).toStdString());
        out.write(source.readAll());
        // The result of write() needs no test of its own, because commit() fails after a write
        // error.
        if (!out.commit())
            throw std::runtime_error(("cannot write the report template " + target).toStdString());
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}
