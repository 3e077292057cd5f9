// The zip layer, built and read wholly in memory so no plain copy touches the disk: data files'
// one password-protected entry (traditional PKWARE encryption, maximum deflation), office packages.
#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <vector>

// The archive could not be built or read (not a zip, entry missing, wrong password, damaged).
class EZipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The password of the data files' archives, put together at run time.
QByteArray CodZipPassword();

// One entry of an archive built in memory.
struct ZipEntry
{
    QString name;
    QByteArray data;
};

// An archive of the entries in their order, each deflated at deflateLevel (0: libzip's default
// method and level) and enciphered with the password (an empty password: not enciphered). Raises
// EZipError as "what: reason".
QByteArray ZipEntries(const std::vector<ZipEntry> &entries, const QString &what, int deflateLevel,
                      const QByteArray &password);

// An archive holding the data as its one entry of that name, at maximum deflation, enciphered
// with the password (an empty password: not enciphered).
QByteArray ZipSingleEntry(const QString &entryName, const QByteArray &data, const QByteArray &password);

// How an entry's name is found: exactly, else ignoring case (the data files); or exactly only
// (a program taken from a package, where "rebootqz7.exe" is not the updater).
enum class ZipNameMatch { ExactOrAnyCase, Exact };

// The content of the named entry; an entry larger than maxSize bytes (and than 1 GiB in any
// case) is refused before anything is read.
QByteArray UnzipEntry(const QByteArray &archive, const QString &entryName, const QByteArray &password,
                      quint64 maxSize = ~quint64(0), ZipNameMatch match = ZipNameMatch::ExactOrAnyCase);


// Whether the bytes are a zip archive libzip can open (its directory consistent) with at least
// one entry.
bool IsZipArchive(const QByteArray &bytes);

struct zip_error;
// What went wrong in libzip, in the words a clerk reads.
QString ZipReason(const zip_error *error);
