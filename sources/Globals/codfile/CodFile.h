// The cod data files (identity, configuration, dictionaries): a dataset packet, optionally
// enciphered (AES-256 CFB-8), optionally the one entry of a password zip when the file's
// extension is exactly "zip"; read into and written from in-memory datasets.
#pragma once
#include "Globals/dataset/Packet.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

// A data file could not be loaded. Callers match on the message texts:
// "Cannot find specified file:" + path, "Error raise while encrypting process." (the file was
// deciphered, so most likely a wrong key), "Error raise while loading process.".
class ECodFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file to load does not exist.
class ECodFileNotFound : public ECodFileError
{
public:
    using ECodFileError::ECodFileError;
};

// A path taken apart from its end: "/" and "\" both separate folders.
struct TDataFilePath
{
    QString folder;    // up to and including the last separator
    QString fileName;  // after the last separator
    QString baseName;  // the file name up to and including its last "."; empty without a dot
    QString extension; // after the last "."; the whole name without a dot
    bool isZip = false; // the extension is exactly "zip" (case-sensitive)
};

TDataFilePath SplitDataFilePath(const QString &path);

// The name of the one entry of a zip data file: base name + "cod" (k.zip holds k.cod).
QString DataFileZipEntry(const TDataFilePath &parts);

// Fills the stream with the file's unzipped and, when asked, deciphered content. A missing file
// leaves the stream as it is and returns false: the window that asked tells the user, since the
// window-less worker reads data files too. Archive and file errors raise (EZipError, EFileError).
bool LoadDataFileToStream(const QString &path, QByteArray &stream, bool decipher, const QByteArray &keyText = {});

// Writes the stream as a data file: enciphered when asked (a copy; the caller's bytes stay
// plain), zipped by the extension, atomically with mode 0600. An empty stream writes nothing.
void SaveStreamToDataFile(const QString &path, const QByteArray &stream, bool encipher,
                          const QByteArray &keyText = {});

// Loads the dataset from the file and opens it. The dataset is left exactly as it was when
// anything fails. cleanXml drops whatever precedes "<?xml" and escapes the non-ASCII text.
void LoadDataSetFromFile(const QString &path, DataSet &dataSet, bool decipher, const QByteArray &keyText = {},
                         bool cleanXml = false);

// LoadDataSetFromFile in its two halves, so that a large plain file may be read on a thread of
// its own: the rows of the file (no cipher, no clean-up) read apart from any dataset, raising as
// LoadDataSetFromFile does; then put into the dataset on its thread.
PacketRows ReadDataFileRows(const QString &path);
void LoadDataSetFromRows(DataSet &dataSet, PacketRows rows);

// As LoadDataSetFromFile, also giving the packet's version stamp (0 when absent). Messages:
// "Cannot find specified file." and "Error raise while encrypting process. " or "Error raise
// while loading process. " followed by the reason.
void LoadDataSetFromFileVer(const QString &path, DataSet &dataSet, int &version, bool decipher,
                            const QByteArray &keyText = {}, bool cleanXml = false);

// Saves an open dataset as a UTF-8 XML packet (stamped with the version when given); nothing
// for a closed dataset.
void SaveDataSetToFile(const QString &path, const DataSet &dataSet, bool encipher, const QByteArray &keyText = {},
                       std::optional<int> version = {});
