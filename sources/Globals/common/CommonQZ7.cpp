// Event-log conventions, numbered messages and the logged file copy of the main program.
#include "CommonQZ7.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/diagnostics/yrDebug.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include "Platform/messages/EventIds.h"

namespace {

// Logs events, looks up message texts and copies files with the result logged. CopyFileLogged
// builds both paths, leaves the copying to copyAtomically and turns its code into one event, a
// success or a failure with the system's error text. It and LogError both log through
// WriteEventLog, which supplies the event source name. The day's backup counts a file as copied
// only when CopyFileLogged returns 0.
const QString kCaptionsLibrary = QStringLiteral("QZ7_Captions.dll");
constexpr quint16 kLanguageRussian = 0x419;

// Copies source to target through a temporary file in the target's folder, so a failed
// copy never leaves a half-written target. Returns 0 or errno.
int copyAtomically(const QString &source, const QString &target)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);

    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const FileIO::TemporaryFile temp = FileIO::createTemporaryBeside(target, 0600);
    const QByteArray &tmp = temp.path;
    const int out = temp.fd;
    if (out < 0) {
        // Kept before close, which may overwrite errno.
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        // A write may take fewer bytes than asked: if 65536 were read and 40000 written, the next
        // round writes 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            done += w;
        }
        // The break after a failed write leaves only the inner loop; this one ends the reading.
        if (err)
            break;
    }
    ::close(in);
    // Flushed before the rename, so that the target's name is not given to data still waiting to
    // be written.
    if (!err && ::fsync(out) != 0)
        err = errno;
    // Closed even after a failure, but the first error is the one reported.
    if (::close(out) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), dst.constData()) != 0)
        err = errno;
    // Also reached when the rename fails; err already holds the reason, so unlink cannot change
    // the result.
    if (err)
        ::unlink(tmp.constData());
    return err;
}

} // namespace

void WriteEventLog(quint32 eventType, quint16 category, quint32 eventId, const QStringList &strings)
{
    LogEvent(EventSourceName, eventType, category, eventId, strings);
}

void LogError(const QString &context, const QString &message)
{
    WriteEventLog(evError, ecProgram, evCaughtError, {context, message});
}

QString GetCaption(quint32 messageId)
{
    return GetMessageText(kCaptionsLibrary, messageId, kLanguageRussian, QStringLiteral("xz"));
}

QString GetCaptionFmt(quint32 messageId, const QStringList &inserts)
{
    return FormatMessageText(kCaptionsLibrary, messageId, kLanguageRussian, inserts);
}

int CopyFileLogged(const QString &sourceFolder, const QString &fileName, const QString &targetFolder,
                   const QString &targetName)
{
    // "*" keeps the source's file name.
    const QString name = targetName == QLatin1String("*") ? fileName : targetName;
    const QString source = JoinPath(sourceFolder, fileName);
    const QString target = JoinPath(targetFolder, name);
    const int code = copyAtomically(source, target);
    if (code == 0)
        WriteEventLog(evSuccess, ecExchange, evTextEntry,
                      {QStringLiteral("копирование файла ") + source + QStringLiteral(" в ") + target +
                       QStringLiteral(" завершено")});
    else
        WriteEventLog(evError, ecExchange, evFileCopyFailed, {source, target, SysErrorText(static_cast<quint32>(code))});
    return code;
}
