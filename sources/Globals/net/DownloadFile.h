// A download written to a hidden temporary file beside its target as the portions arrive, so
// that no answer is ever held whole in memory; enciphered at once when the file is kept
// enciphered. Only Commit puts it under its name; a download that fails or is abandoned
// (the object destroyed without a Commit) leaves nothing behind.
#pragma once
#include "Globals/codfile/DataCipher.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/types.h>

class THttpsConnection;

class TDownloadFile
{
public:
    // The temporary file beside target, with the mode (the owner's alone until Commit). A
    // non-empty cipherKey enciphers every byte with the data cipher before it is written.
    // Raises EFileError when the file cannot be made.
    TDownloadFile(const QString &target, mode_t mode, const QByteArray &cipherKey = {});
    ~TDownloadFile();
    TDownloadFile(const TDownloadFile &) = delete;
    TDownloadFile &operator=(const TDownloadFile &) = delete;

    // Reads the connection's answer into the file (with the connection's progress events).
    // Raises what the connection or the write raises; the file is then worthless.
    void Receive(THttpsConnection &connection);
    void Write(const char *data, qint64 size);

    qint64 Size() const { return m_size; }
    // The first and the last bytes received (at most kEdgeBytes each), as they came: enough to
    // tell what kind of file it is without reading it back.
    static constexpr qsizetype kEdgeBytes = 65536 + 22;
    const QByteArray &Head() const { return m_head; }
    const QByteArray &Tail() const { return m_tail; }
    // The temporary file itself (for a reader that needs the bytes, such as an archive).
    const QByteArray &TemporaryPath() const { return m_tempPath; }

    // Syncs the file and renames it over target (or over another path the user chose; a path on
    // another file system gets a copy made beside it first). Raises EFileError; the old file
    // stays then.
    void Commit();
    void CommitAs(const QString &path);

private:
    void Close();

    QString m_target;
    mode_t m_mode;
    int m_fd = -1;
    QByteArray m_tempPath;
    std::unique_ptr<TDataStreamCipher> m_cipher;
    QByteArray m_ciphered;
    qint64 m_size = 0;
    QByteArray m_head;
    QByteArray m_tail;
};

// Whether the first and last bytes of a file are those of a zip archive with at least one
// entry: a local entry header at the start, and the end-of-directory record in the last bytes.
bool LooksLikeZipArchive(const QByteArray &head, const QByteArray &tail);
