// Cod data files at the byte level: path split, reading and writing the (zipped, enciphered)
// content of a file.
#include "Globals/codfile/CodFile.h"

#include "Globals/codfile/CodFileInternal.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"
#include "Platform/Dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>

// Everything is cut at two positions, the last separator and the last dot of the file name.
// "/d/k.old.zip" gives folder "/d/", baseName "k.old." and extension "zip". A path without a
// separator keeps sep at -1, so left(0) leaves the folder empty and mid(0) takes the whole path as
// the name.
TDataFilePath SplitDataFilePath(const QString &path)
{
    TDataFilePath parts;
    qsizetype sep = -1;
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (path.at(i) == u'/' || path.at(i) == u'\\') {
            sep = i;
            break;
        }
    parts.folder = path.left(sep + 1);
    parts.fileName = path.mid(sep + 1);
    // Without a dot this is -1, and the same arithmetic gives an empty baseName and the whole name
    // as extension. So baseName + extension spells the file name again in both cases, which
    // writeContainer relies on.
    const qsizetype dot = parts.fileName.lastIndexOf(u'.');
    parts.baseName = parts.fileName.left(dot + 1);
    parts.extension = parts.fileName.mid(dot + 1);
    parts.isZip = parts.extension == QStringLiteral("zip");
    return parts;
}

// baseName already ends with its dot, so none is added here.
QString DataFileZipEntry(const TDataFilePath &parts) { return parts.baseName + QStringLiteral("cod"); }

namespace CodFileInternal {

bool dataFileExists(const QString &path)
{
    // A link to a regular file passes, because QFileInfo follows links; a folder does not.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QByteArray readContainer(const QString &path, const TDataFilePath &parts)
{
    const QByteArray file = LoadFileToStr(path);
    return parts.isZip ? UnzipEntry(file, DataFileZipEntry(parts), CodZipPassword()) : file;
}

void writeContainer(const TDataFilePath &parts, const QByteArray &content)
{
    // The archive is built in memory, so neither the packet nor the enciphered bytes are ever
    // written anywhere but inside the final file.
    if (parts.isZip)
        FileIO::writeAtomically(parts.folder + parts.baseName + QStringLiteral("zip"),
                                ZipSingleEntry(DataFileZipEntry(parts), content, CodZipPassword()), DataFileMode);
    else
        FileIO::writeAtomically(parts.folder + parts.baseName + parts.extension, content, DataFileMode);
}

} // namespace CodFileInternal

bool LoadDataFileToStream(const QString &path, QByteArray &stream, bool decipher, const QByteArray &keyText)
{
    if (!CodFileInternal::dataFileExists(path))
        return false;
    // Unzipping comes before deciphering, the reverse of SaveStreamToDataFile. The caller's stream
    // is assigned last, so an exception from either step leaves it unchanged.
    QByteArray content = CodFileInternal::readContainer(path, SplitDataFilePath(path));
    if (decipher)
        DecryptDataStream(content, keyText);
    stream = content;
    return true;
}

void SaveStreamToDataFile(const QString &path, const QByteArray &stream, bool encipher, const QByteArray &keyText)
{
    // Returning before writeContainer also means that a file already at the path stays as it is.
    if (stream.isEmpty())
        return;
    CodFileInternal::writeContainer(SplitDataFilePath(path), encipher ? EncipherData(stream, keyText) : stream);
}
