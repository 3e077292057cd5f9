// The shipped data files, read from the compiled-in resources.
#include "resources/DataResources.h"

#include "Globals/codfile/FileHelpers.h"

#include <QDir>
#include <QFile>

QStringList DataResourceNames()
{
    return QDir(QStringLiteral(":/data")).entryList(QDir::Files, QDir::Name);
}

void InstallDataResources(const QString &dataDir)
{
    // The templates lie among the data files: the folder and they are the owner's alone.
    if (!FileIO::makePrivateFolder(dataDir))
        throw EFileError(("cannot create the folder " + dataDir).toStdString());
    for (const QString &name : DataResourceNames()) {
        QFile f(QStringLiteral(":/data/") + name);
        if (!f.open(QIODevice::ReadOnly))
            throw EFileError(("cannot read the resource " + name).toStdString());
        FileIO::writeAtomically(dataDir + QLatin1Char('/') + name, f.readAll(), 0600);
    }
}
