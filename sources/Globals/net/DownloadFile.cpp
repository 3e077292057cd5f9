// The download into a temporary file beside its target; see DownloadFile.h.
#include "Globals/net/DownloadFile.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/net/bnMsInternet.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the error number as an argument, so the caller can pass a saved errno, a helper's result
// or a fixed code such as EIO.
[[noreturn]] void Raise(const QString &what, const QString &path, int err)
{
    throw EFileError(QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))).toStdString());
}

void WriteAll(int fd, const char *data, qint64 size, const QString &target)
{
    if (const int err = FileIO::writeAll(fd, data, size))
        Raise(QStringLiteral("Не удаётся записать файл"), target, err);
}

} // namespace

// The mask keeps the permission bits and drops the file type that a mode from stat() carries:
// 0100644 becomes 0644.
TDownloadFile::TDownloadFile(const QString &target, mode_t mode, const QByteArray &cipherKey)
    : m_target(QFileInfo(target).absoluteFilePath()), m_mode(mode & 07777)
{
    // Created with access for the owner alone; the requested mode is set only in CommitAs(), when
    // the contents are complete.
    const FileIO::TemporaryFile temp = FileIO::createTemporaryBeside(m_target, 0600);
    if (temp.fd < 0)
        Raise(QStringLiteral("Не удаётся создать файл"), m_target, errno);
    m_fd = temp.fd;
    m_tempPath = temp.path;
    if (!cipherKey.isEmpty())
        m_cipher = std::make_unique<TDataStreamCipher>(cipherKey, TDataStreamCipher::Encipher);
}

TDownloadFile::~TDownloadFile()
{
    Close();
    // A path still set here means that no commit succeeded, so the partial file is removed;
    // CommitAs() clears the path once the file has its final name.
    if (!m_tempPath.isEmpty())
        ::unlink(m_tempPath.constData());
}

void TDownloadFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void TDownloadFile::Receive(THttpsConnection &connection)
{
    connection.ReadResponseTo([this](const char *data, qint64 size) { Write(data, size); });
}

void TDownloadFile::Write(const char *data, qint64 size)
{
    if (m_fd < 0)
        throw EFileError("TDownloadFile: загрузка уже закрыта");
    // Collects the beginning of the data before enciphering, so the format can be recognized even
    // if the file on disk is enciphered. When 10 bytes are still wanted and 100 arrive, the first
    // 10 are added.
    if (m_head.size() < kEdgeBytes)
        m_head.append(data, static_cast<qsizetype>(std::min<qint64>(size, kEdgeBytes - m_head.size())));
    m_tail.append(data, static_cast<qsizetype>(std::min<qint64>(size, kEdgeBytes)));
    if (m_tail.size() > kEdgeBytes)
        m_tail.remove(0, m_tail.size() - kEdgeBytes);
    if (m_cipher) {
        m_cipher->Update(data, size, m_ciphered);
        WriteAll(m_fd, m_ciphered.constData(), m_ciphered.size(), m_target);
    } else {
        WriteAll(m_fd, data, size, m_target);
    }
    m_size += size;
}

void TDownloadFile::Commit()
{
    CommitAs(m_target);
}

void TDownloadFile::CommitAs(const QString &path)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // The descriptor is closed during a commit, so a second commit on the same object ends here.
    if (m_fd < 0 || m_tempPath.isEmpty())
        throw EFileError("TDownloadFile: нечего сохранять");
    // Both calls need the open descriptor, and the data must reach the disk before the rename;
    // otherwise a crash could leave the final name on incomplete contents.
    if (::fchmod(m_fd, m_mode) != 0 || ::fsync(m_fd) != 0)
        Raise(QStringLiteral("Не удаётся записать файл"), path, errno);
    Close();
    if (::rename(m_tempPath.constData(), target.constData()) != 0) {
        if (errno != EXDEV)
            Raise(QStringLiteral("Не удаётся заменить файл"), path, errno);
        // Another file system: a copy beside the chosen path, written and renamed the same way.
        QFile from(QFile::decodeName(m_tempPath));
        if (!from.open(QIODevice::ReadOnly))
            Raise(QStringLiteral("Не удаётся прочитать файл"), QFile::decodeName(m_tempPath), EIO);
        // No key is passed, because the bytes read back are already in their final, possibly
        // enciphered form.
        TDownloadFile copy(path, m_mode);
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        for (qint64 n; (n = from.read(buffer.data(), buffer.size())) > 0;)
            WriteAll(copy.m_fd, buffer.constData(), n, path);
        copy.CommitAs(path);
        ::unlink(m_tempPath.constData());
    }
    m_tempPath.clear();
    // Syncing the folder makes the new name itself durable, not only the contents.
    FileIO::syncFolder(QFileInfo(path).absolutePath());
}

bool LooksLikeZipArchive(const QByteArray &head, const QByteArray &tail)
{
    // An archive without entries ("PK\5\6" alone) holds no packet either.
    return head.startsWith(QByteArrayLiteral("PK\x03\x04")) && tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06")) >= 0;
}
