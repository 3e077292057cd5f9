// ThlTransformSource: the second reader and writer of data files, for the older container
// (3DES) that the fallback readers of k.cod and i.cod accept and can still write.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class DataSet;

// Packet formats a component may be asked for. The in-memory datasets have one packet form,
// UTF-8 XML, so every format writes it; the choice is kept for the callers that set it.
enum class TDataPacketFormat { dfBinary, dfXML, dfXMLUTF8 };

class ThlTransformSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCrypto READ isCrypto WRITE setIsCrypto)
    Q_PROPERTY(bool isZip READ isZip WRITE setIsZip)
    Q_PROPERTY(QByteArray ZipPass READ ZipPass)

public:
    explicit ThlTransformSource(QObject *owner = nullptr);
    ~ThlTransformSource() override;

    // The stream is enciphered with 3DES (default true).
    bool isCrypto() const { return m_isCrypto; }
    void setIsCrypto(bool on) { m_isCrypto = on; }
    TDataPacketFormat FileFormat() const { return m_fileFormat; }
    void setFileFormat(TDataPacketFormat format) { m_fileFormat = format; }
    // Set again from the file name's extension by every load and save.
    bool isZip() const { return m_isZip; }
    void setIsZip(bool on) { m_isZip = on; }
    QByteArray ZipPass() const { return m_zipPass; }

    // The last path taken apart: folder with its trailing separator, file name, base name with
    // its trailing dot, extension.
    QString FilePath() const { return m_folder; }
    QString FileName() const { return m_fileName; }
    QString BaseName() const { return m_baseName; }
    QString FileExt() const { return m_extension; }

    // The file's (unzipped, deciphered) content. A missing file leaves the stream as it is (false),
    // without a message. An empty key text means the built key. A container that
    // cannot be deciphered raises ECodFileError "Error raise while encrypting process.".
    bool LoadStream(const QString &path, QByteArray &stream, const QByteArray &keyText = {});
    // Loads and opens the dataset; the dataset is left as it was on every failure.
    void LoadDataSet(const QString &path, DataSet &dataSet, const QByteArray &keyText = {}, bool cleanXml = false);
    // Writes the stream (enciphered when isCrypto, a copy; zipped by the extension), atomically
    // with mode 0600; nothing for an empty stream.
    void SaveStream(const QString &path, const QByteArray &stream, const QByteArray &keyText = {});
    // Saves an open dataset's packet (stamped with the version when given).
    void SaveDataSet(const QString &path, const DataSet &dataSet, const QByteArray &keyText = {},
                     std::optional<int> version = {});

private:
    void split(const QString &path);
    QByteArray keyOrDefault(const QByteArray &keyText) const;

    bool m_isCrypto = true;
    TDataPacketFormat m_fileFormat = TDataPacketFormat::dfBinary;
    bool m_isZip = false;
    QByteArray m_key;
    QByteArray m_zipPass;
    QString m_folder;
    QString m_fileName;
    QString m_baseName;
    QString m_extension;
};
