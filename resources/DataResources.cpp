// The shipped data files and help pages, read from the compiled-in resources.
#include "resources/DataResources.h"

#include "Globals/codfile/FileHelpers.h"

#include <QDir>
#include <QFile>

QStringList DataResourceNames()
{
    return QDir(QStringLiteral(":/data")).entryList(QDir::Files, QDir::Name);
}

namespace {

void installResources(const QString &prefix, const QStringList &names, const QString &dir)
{
    // The templates lie among the data files: the folder and they are the owner's alone.
    if (!FileIO::makePrivateFolder(dir))
        throw EFileError(("cannot create the folder " + dir).toStdString());
    for (const QString &name : names) {
        QFile f(prefix + name);
        if (!f.open(QIODevice::ReadOnly))
            throw EFileError(("cannot read the resource " + name).toStdString());
        FileIO::writeAtomically(dir + QLatin1Char('/') + name, f.readAll(), 0600);
    }
}

} // namespace

void InstallDataResources(const QString &dataDir)
{
    installResources(QStringLiteral(":/data/"), DataResourceNames(), dataDir);
}

void InstallHelpPages(const QString &helpDir)
{
    installResources(QStringLiteral(":/help/"),
                     QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name),
                     helpDir);
}
