// Cod data files at the dataset level: loading a dataset from a file and saving it to one,
// for the plain readers and for ThlTransformSource.
#include "Globals/codfile/CodFile.h"

#include "Globals/codfile/CodFileInternal.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/dataset/Packet.h"
#include "Globals/text/TobrinWin.h"

#include <openssl/crypto.h>

namespace {

const char EncryptingError[] = "Error raise while encrypting process.";
const char LoadingError[] = "Error raise while loading process.";

// Holds the dataset's controls off for the load and lets them go on every path, so that a
// failed load does not leave the bound grids frozen.
class ControlsOff
{
public:
    explicit ControlsOff(DataSet &ds) : m_ds(ds) { m_ds.DisableControls(); }
    ~ControlsOff() { m_ds.EnableControls(); }
    ControlsOff(const ControlsOff &) = delete;
    ControlsOff &operator=(const ControlsOff &) = delete;

private:
    DataSet &m_ds;
};

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

// A deciphered packet is wiped from memory once it has been loaded or refused.
class Wiped
{
public:
    Wiped(QByteArray &bytes, bool secret) : m_bytes(bytes), m_wipe(secret) {}
    ~Wiped()
    {
        if (m_wipe)
            wipe(m_bytes);
    }
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;

private:
    QByteArray &m_bytes;
    bool m_wipe;
};

// Content that may carry a byte-order mark or other bytes before its XML declaration, and text
// outside ASCII that an older writer did not encode: drop what precedes "<?xml" and write the
// rest with character references.
void cleanUpXml(QByteArray &content, bool secret)
{
    const qsizetype at = content.indexOf("<?xml");
    qsizetype from = at > 0 ? at : 0;
    if (at < 0 && content.startsWith("\xEF\xBB\xBF"))
        from = 3; // a byte-order mark would otherwise become text before the root
    QByteArray cleaned = XmlEscapeNonAscii(content.mid(from));
    if (secret)
        wipe(content);
    content = cleaned;
}

// The packet replaces the dataset's content only once it has been read whole, so the dataset
// is left as it was whatever fails. It is parsed where it lies: the file's bytes are not needed
// afterwards.
void loadPacket(DataSet &ds, QByteArray &packet)
{
    ControlsOff off(ds);
    DataSetFromPacketInPlace(ds, packet);
}

QString missingFileText(const QString &path) { return QStringLiteral("Cannot find specified file:") + path; }

// The file's rows, read whole before any dataset is touched.
PacketRows readRows(const QString &path, bool decipher, const QByteArray &keyText, bool cleanXml)
{
    if (!CodFileInternal::dataFileExists(path))
        throw ECodFileNotFound(missingFileText(path).toStdString());
    QByteArray packet;
    Wiped wiper(packet, decipher);
    LoadDataFileToStream(path, packet, decipher, keyText);
    if (cleanXml)
        cleanUpXml(packet, decipher);
    try {
        return ReadPacketInPlace(packet);
    } catch (const std::exception &) {
        throw ECodFileError(decipher ? EncryptingError : LoadingError);
    }
}

// Rows that do not fit the dataset (its index field missing, say) fail as a damaged file does.
void installRows(DataSet &ds, PacketRows rows, const char *failure)
{
    try {
        ControlsOff off(ds);
        DataSetFromRows(ds, std::move(rows));
    } catch (const std::exception &) {
        throw ECodFileError(failure);
    }
}

} // namespace

void LoadDataSetFromFile(const QString &path, DataSet &dataSet, bool decipher, const QByteArray &keyText,
                         bool cleanXml)
{
    installRows(dataSet, readRows(path, decipher, keyText, cleanXml), decipher ? EncryptingError : LoadingError);
}

PacketRows ReadDataFileRows(const QString &path)
{
    return readRows(path, false, {}, false);
}

void LoadDataSetFromRows(DataSet &dataSet, PacketRows rows)
{
    installRows(dataSet, std::move(rows), LoadingError);
}

void LoadDataSetFromFileVer(const QString &path, DataSet &dataSet, int &version, bool decipher,
                            const QByteArray &keyText, bool cleanXml)
{
    version = 0;
    if (!CodFileInternal::dataFileExists(path))
        throw ECodFileNotFound("Cannot find specified file.");
    QByteArray packet;
    Wiped wiper(packet, decipher);
    LoadDataFileToStream(path, packet, decipher, keyText);
    if (cleanXml)
        cleanUpXml(packet, decipher);
    // The stamp is read from the root element itself, so the packet's Version="2.0" is never
    // taken for it; an unreadable stamp is 0 and does not fail the load.
    try {
        version = PacketVersion(packet).value_or(0);
    } catch (...) {
        version = 0;
    }
    try {
        loadPacket(dataSet, packet);
    } catch (const std::exception &e) {
        throw ECodFileError(std::string(decipher ? EncryptingError : LoadingError) + " " + e.what());
    }
}

void SaveDataSetToFile(const QString &path, const DataSet &dataSet, bool encipher, const QByteArray &keyText,
                       std::optional<int> version)
{
    if (!dataSet.Active())
        return;
    QByteArray packet = DataSetToPacket(dataSet, version);
    Wiped wiper(packet, encipher);
    SaveStreamToDataFile(path, packet, encipher, keyText);
}

void ThlTransformSource::LoadDataSet(const QString &path, DataSet &dataSet, const QByteArray &keyText, bool cleanXml)
{
    if (!CodFileInternal::dataFileExists(path))
        throw ECodFileNotFound(missingFileText(path).toStdString());
    QByteArray packet;
    Wiped wiper(packet, m_isCrypto);
    LoadStream(path, packet, keyText);
    if (cleanXml)
        cleanUpXml(packet, m_isCrypto);
    try {
        loadPacket(dataSet, packet);
    } catch (const std::exception &) {
        throw ECodFileError(m_isCrypto ? EncryptingError : LoadingError);
    }
}

void ThlTransformSource::SaveDataSet(const QString &path, const DataSet &dataSet, const QByteArray &keyText,
                                     std::optional<int> version)
{
    if (!dataSet.Active())
        return;
    // Every packet format writes the one packet form the datasets have.
    QByteArray packet = DataSetToPacket(dataSet, version);
    Wiped wiper(packet, m_isCrypto);
    SaveStream(path, packet, keyText);
}
