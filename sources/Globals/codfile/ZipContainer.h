// The zip layer of data files: one password-protected entry (traditional PKWARE encryption,
// maximum deflation), built and read wholly in memory so no plain copy touches the disk.
#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>

// The archive could not be built or read (not a zip, entry missing, wrong password, damaged).
class EZipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The password of the data files' archives, put together at run time.
QByteArray CodZipPassword();

// An archive holding the data as its one entry of that name, enciphered with the password
// (an empty password: not enciphered).
QByteArray ZipSingleEntry(const QString &entryName, const QByteArray &data, const QByteArray &password);

// The content of the named entry (matched exactly, else ignoring case); an entry larger than
// maxSize bytes (and than 1 GiB in any case) is refused before anything is read.
QByteArray UnzipEntry(const QByteArray &archive, const QString &entryName, const QByteArray &password,
                      quint64 maxSize = ~quint64(0));

// The name of the archive's first entry; raises EZipError when it is no archive or empty.
QString FirstEntryName(const QByteArray &archive);

// Whether the bytes are a zip archive libzip can open (its directory consistent) with at least
// one entry.
bool IsZipArchive(const QByteArray &bytes);
