// Backup copy into a dated folder: every file is tried; any failure is logged and shown. The
// register is copied as one committed state of it, never as bytes another run may be changing,
// and in short steps that give way to the writes of every run.
#include "BackupCopy.h"

#include "CommonQZ7.h"
#include "ProgramState.h"
#include "Globals/codfile/Dictionaries.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/FileSetReplacement.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Globals/diagnostics/yrDebug.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/StoreFileName.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <utility>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SharedMessages.h"
#include "Platform/Today.h"

namespace {
// The register is copied a few hundred pages at a time, each step under a read lock of its
// own, so that a commit of this run or another waits for one step (milliseconds), never for the
// copy. A commit between two steps starts the copy over; after this many new starts, the rest is
// taken as the file's bytes under one read lock (a plain read of the file, the quickest snapshot
// there is), so that a copy always ends even while another run commits without a pause.
constexpr int kPagesPerStep = 256;
constexpr int kNewStarts = 8;
// A step that finds the register held by a writer is tried again for about a minute: a writer
// holds the file for one transaction, and the copy gives way to it.
constexpr int kLockedTries = 1200;
constexpr int kLockedPauseMs = 50;
// The check of the copy reports and asks for a stop every so many of SQLite's steps.
constexpr int kCheckSteps = 100000;
// Shares of the register's progress: its pages copied, then their check.
constexpr int kCopiedShare = 800;

QString padded(int number, int width)
{
    return Platform::fromCp1251(PadLeft(QByteArray::number(number), '0', width));
}

// The copy was stopped by its user: nothing of it counts.
class ECopyStopped : public std::runtime_error
{
public:
    ECopyStopped() : std::runtime_error("копирование прервано") {}
};

bool stopAsked(const DayCopyControl &control)
{
    return control.stopped && control.stopped();
}

void report(const DayCopyControl &control, int permille)
{
    if (control.progress)
        control.progress(permille);
}

// The file's bytes copied into `into` while `from` holds a read transaction: no writer can
// change the file meanwhile (a rollback journal is only played into it under an exclusive lock).
void copyHeldFile(Platform::Sql::Connection &from, const QString &source, const QString &into,
                  const DayCopyControl &control)
{
    using namespace Platform::Sql;
    // The read lock, given way to a writer that holds the file now, as each step is.
    for (int tries = 0;; ++tries) {
        if (stopAsked(control))
            throw ECopyStopped();
        try {
            from.exec(QStringLiteral("BEGIN"));
            Statement held(from, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            held.step();
            break;
        } catch (const ESQLiteError &e) {
            if (from.inTransaction())
                from.exec(QStringLiteral("ROLLBACK"));
            if ((e.primaryCode() != SQLITE_BUSY && e.primaryCode() != SQLITE_LOCKED) || tries >= kLockedTries)
                throw;
            sqlite3_sleep(kLockedPauseMs);
        }
    }
    const auto ended = qScopeGuard([&from] {
        try {
            from.exec(QStringLiteral("COMMIT"));
        } catch (const std::exception &) {
            // The connection goes with the copy: its read lock goes with it.
        }
    });
    QFile in(source), out(into);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ESQLiteError(SQLITE_CANTOPEN, in.isOpen() ? out.errorString() : in.errorString());
    const qint64 size = in.size();
    QByteArray chunk;
    for (qint64 done = 0; done < size; done += chunk.size()) {
        if (stopAsked(control))
            throw ECopyStopped();
        chunk = in.read(qint64(kPagesPerStep) * 4096 * 4);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            throw ESQLiteError(SQLITE_IOERR, chunk.isEmpty() ? in.errorString() : out.errorString());
        report(control, int(done * kCopiedShare / qMax<qint64>(size, 1)));
    }
    if (!out.flush())
        throw ESQLiteError(SQLITE_IOERR, out.errorString());
}

// Copies the source database pages through SQLite's online backup into `into`, as one state
// that some transaction committed. Raises ESQLiteError, ECopyStopped.
void backUp(Platform::Sql::Connection &from, Platform::Sql::Connection &into, const DayCopyControl &control)
{
    sqlite3_backup *backup = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
    if (!backup)
        throw Platform::Sql::ESQLiteError::fromDb(into.handle(), sqlite3_errcode(into.handle()));
    int rc = SQLITE_OK;
    int newStarts = 0, locked = 0, remaining = -1;
    bool stopped = false;
    while (newStarts < kNewStarts) {
        if (stopAsked(control)) {
            stopped = true;
            break;
        }
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (++locked > kLockedTries)
                break;
            sqlite3_sleep(kLockedPauseMs);
            continue;
        }
        locked = 0;
        if (rc != SQLITE_OK)
            break;
        // A commit of another connection between two steps starts the copy over.
        const int left = sqlite3_backup_remaining(backup);
        if (remaining >= 0 && left >= remaining)
            ++newStarts;
        remaining = left;
        const int total = sqlite3_backup_pagecount(backup);
        report(control, total > 0 ? int(qint64(total - left) * kCopiedShare / total) : 0);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (stopped)
        throw ECopyStopped();
    if (rc == SQLITE_OK && newStarts >= kNewStarts) {
        // Restarted too often: the file's bytes, read whole under one lock.
        into.close();
        copyHeldFile(from, from.path(), into.path(), control);
        return;
    }
    if (rc != SQLITE_DONE)
        throw Platform::Sql::ESQLiteError::fromDb(into.handle(), rc);
    if (finished != SQLITE_OK)
        throw Platform::Sql::ESQLiteError::fromDb(into.handle(), finished);
}

// SQLite's quick check of the copy: every page of it read and every tree's structure walked,
// about what the copy itself costs. The copy holds the pages of one committed state of the
// register as SQLite wrote them, so a copy that reads whole here is the register it was taken
// from; the full check's extra work (each index held against its table row by row) finds faults
// a copy of pages cannot bring in, and the register itself is checked that way at every start.
void checkCopy(const QString &file, const DayCopyControl &control)
{
    using namespace Platform::Sql;
    OpenOptions reading;
    reading.flags = ReadOnly;
    Connection copy(file, reading);
    struct Asked
    {
        const DayCopyControl &control;
        int rounds = 0;
    } asked{control};
    sqlite3_progress_handler(
        copy.handle(), kCheckSteps,
        [](void *context) -> int {
            auto *a = static_cast<Asked *>(context);
            report(a->control, kCopiedShare + qMin(++a->rounds, 1000 - kCopiedShare - 1));
            return stopAsked(a->control) ? 1 : 0;
        },
        &asked);
    try {
        Statement check(copy, QStringLiteral("PRAGMA quick_check(1)"));
        const QString verdict = check.step() ? check.columnText(0) : QString();
        if (verdict != QLatin1String("ok"))
            throw ESQLiteError(SQLITE_CORRUPT, QStringLiteral("копия базы данных повреждена: ") + verdict);
    } catch (const ESQLiteError &e) {
        if (e.primaryCode() == SQLITE_INTERRUPT)
            throw ECopyStopped();
        throw;
    }
}

// The register as one committed state of it, written into `file`, an empty file this copy made
// for it; checked when asked, and on the disk when this returns. Empty text, or why it failed
// (the file is then the caller's to remove). Raises ECopyStopped.
QString snapshotInto(const QString &source, const QString &file, RegisterCopyCheck checked,
                     const DayCopyControl &control = {})
{
    using namespace Platform::Sql;
    try {
        OpenOptions reading;
        reading.flags = ReadWrite;   // never creates a missing register; settles a crashed writer's journal
        Connection from(source, reading);
        from.setBusyTimeout(0);   // a step that meets a writer gives way to it and is tried again
        // The copy is checked whole before it counts, or read afresh by its user: its writing
        // needs no journal.
        OpenOptions writing;
        writing.flags = ReadWrite;
        writing.journal = JournalMode::Off;
        writing.synchronous = Synchronous::Off;
        Connection into(file, writing);
        backUp(from, into, control);
        from.close();
        into.close();
        if (checked == RegisterCopyCheck::Whole)
            checkCopy(file, control);
    } catch (const ECopyStopped &) {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    int err = fd >= 0 && ::fsync(fd) == 0 ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
    return err ? SysErrorText(quint32(err)) : QString();
}

// The register's snapshot in a temporary file beside the target, renamed over it; the target
// stays until then, and stays whenever anything fails (the temporary file goes). Empty text, or
// why it failed.
QString copyDatabase(const QString &source, const QString &target, RegisterCopyCheck checked)
{
    const FileIO::TemporaryFile temp = FileIO::createTemporaryBeside(target, 0600);
    if (temp.fd < 0)
        return SysErrorText(quint32(errno));
    QString failure = ::close(temp.fd) == 0 ? snapshotInto(source, QFile::decodeName(temp.path), checked)
                                             : SysErrorText(quint32(errno));
    if (failure.isEmpty() && ::rename(temp.path.constData(), QFile::encodeName(target).constData()) != 0)
        failure = SysErrorText(quint32(errno));
    if (!failure.isEmpty()) {
        ::unlink(temp.path.constData());
        return failure;
    }
    FileIO::syncFolder(QFileInfo(target).absolutePath());
    return {};
}

// A register's copy in the event log, as CopyFileLogged writes the copy of every other file.
void logRegisterCopy(const QString &from, const QString &to, const QString &failure)
{
    if (failure.isEmpty())
        WriteEventLog(evSuccess, ecExchange, evTextEntry,
                      {QStringLiteral("копирование файла ") + from + QStringLiteral(" в ") + to + QStringLiteral(" завершено")});
    else
        WriteEventLog(evError, ecExchange, evFileCopyFailed, {from, to, failure});
}

// The day's copy is made in a staging folder inside the day's folder and put in place of the
// earlier one through a journalled replacement: a copy that fails, is stopped or is killed at any
// step leaves the day's folder holding the whole earlier copy or the whole new one (the next
// copy, or an import from the folder, settles what a killed one left). Where there is no
// earlier copy to keep, what was copied goes in all the same.
class DayCopy
{
public:
    explicit DayCopy(const QString &folder) : m_folder(folder), m_replacement(folder) {}

    // The copy cannot be made at all (the folder, its lock or its staging folder is missing).
    QString Unstaged() const { return m_replacement.Staging().isEmpty() ? m_replacement.Error() : QString(); }

    bool CopyFile(const QString &sourceFolder, const QString &name)
    {
        if (!Unstaged().isEmpty())
            return failedUnstaged(JoinPath(sourceFolder, name), name);
        if (CopyFileLogged(sourceFolder, name, m_replacement.Staging(), QStringLiteral("*")) != 0)
            return false;
        m_copied.append(name);
        return true;
    }

    // The register's snapshot, made straight into the staging folder and checked there. False
    // when it failed (logged). Raises ECopyStopped.
    bool CopyRegister(const QString &sourceFolder, const QString &name, const DayCopyControl &control)
    {
        const QString from = JoinPath(sourceFolder, name);
        if (!Unstaged().isEmpty())
            return failedUnstaged(from, name);
        const QString staged = JoinPath(m_replacement.Staging(), name);
        const int fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QString failure = fd < 0 ? SysErrorText(quint32(errno)) : QString();
        if (fd >= 0) {
            ::close(fd);
            failure = snapshotInto(from, staged, RegisterCopyCheck::Whole, control);
        }
        logRegisterCopy(from, JoinPath(m_folder, name), failure);
        if (!failure.isEmpty())
            return false;
        m_copied.append(name);
        return true;
    }

    // Puts the copied files in place of the earlier ones and sets the absent ones aside, unless
    // a file failed while the folder holds an earlier copy: that copy then stays as it was and
    // false is returned. A file that cannot be put in place is added to failed.
    bool PutInPlace(QStringList &failed, const QStringList &absent)
    {
        // A file's place taken by a folder cannot be renamed over: known now, before anything moves.
        for (const QString &name : std::as_const(m_copied)) {
            struct stat st {};
            const QString place = JoinPath(m_folder, name);
            if (::lstat(QFile::encodeName(place).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                WriteEventLog(evError, ecExchange, evFileCopyFailed,
                              {JoinPath(m_replacement.Staging(), name), place, SysErrorText(quint32(EISDIR))});
                failed.append(name);
            }
        }
        m_copied.removeIf([&failed](const QString &name) { return failed.contains(name); });
        bool earlier = false;
        for (const QString &name : BackupFileNames())
            earlier = earlier || QFileInfo::exists(JoinPath(m_folder, name));
        if ((!failed.isEmpty() && earlier) || m_copied.isEmpty())
            return !earlier;
        const QString error = m_replacement.Run(m_copied, absent);
        if (error.isEmpty())
            return true;
        LogError(QStringLiteral("CommonQZ7.SaveBaseToArj"), error);
        failed.append(m_copied);
        return false;
    }

private:
    bool failedUnstaged(const QString &from, const QString &name) const
    {
        WriteEventLog(evError, ecExchange, evFileCopyFailed, {from, JoinPath(m_folder, name), Unstaged()});
        return false;
    }

    QString m_folder;
    FileSetReplacement m_replacement;
    QStringList m_copied;
};

} // namespace

QString CopyRegisterLogged(const QString &sourceFolder, const QString &fileName, const QString &targetFolder,
                           const QString &targetName, RegisterCopyCheck checked)
{
    const QString from = JoinPath(sourceFolder, fileName);
    const QString to = JoinPath(targetFolder, targetName == QLatin1String("*") ? fileName : targetName);
    const QString failure = copyDatabase(from, to, checked);
    logRegisterCopy(from, to, failure);
    return failure;
}

// The dictionaries a backup copy takes: those it must hold, or those it holds when they are there.
static QStringList dictionaryFiles(bool whenThere)
{
    QStringList names;
    for (const Dictionary &d : Dictionaries())
        if (d.backupWhenThere == whenThere)
            names << d.file;
    return names;
}

QStringList BackupFileNames()
{
    return dictionaryFiles(false) + QStringList{Platform::kStoreFileName, QStringLiteral("k.cod")};
}

QStringList BackupOptionalFileNames()
{
    return dictionaryFiles(true);
}

QStringList BackupKeptFileNames()
{
    return {QStringLiteral("i.cod")};
}

QString BackupFolderName(int tppNumber, int workstationNumber, const QDate &day)
{
    return QStringLiteral("QZ7_") + padded(tppNumber, 3) + QLatin1Char('_') + padded(workstationNumber, 2) +
           QLatin1Char('_') + day.toString(QStringLiteral("yyyy.MM.dd"));
}

DayCopyResult MakeDayCopy(const QString &folder, int tppNumber, int workstationNumber, const DayCopyControl &control)
{
    DayCopyResult result;
    result.target = JoinPath(folder, BackupFolderName(tppNumber, workstationNumber, Platform::today()));
    const QString &target = result.target;
    QStringList &failed = result.failed;
    try {
        // One level only: a missing parent folder makes every copy fail, and each failure is logged.
        // The copy holds the store with the chamber's key: the folder is the owner's alone.
        ::mkdir(QFile::encodeName(target).constData(), 0700);
        // What a copy killed on its way left there: its replacement finished or undone, its
        // staging folder and temporaries removed (a copy running now holds the folder's lock,
        // and its temporaries are younger than that).
        const FileSetReplacement::Recovery recovered = FileSetReplacement::Recover(target);
        if (recovered.outcome == FileSetReplacement::Recovery::Failed)
            LogError(QStringLiteral("CommonQZ7.SaveBaseToArj"), recovered.error);
        FileIO::removeStaleTemporaries(target);
        const QString data = Platform::dataDir();
        DayCopy day(target);
        for (const QString &name : BackupFileNames() + BackupKeptFileNames()) {
            const bool copied = name == Platform::kStoreFileName ? day.CopyRegister(data, name, control)
                                                                 : day.CopyFile(data, name);
            if (!copied)
                failed.append(name);
        }
        QStringList absent;
        for (const QString &name : BackupOptionalFileNames()) {
            if (!QFileInfo::exists(JoinPath(data, name)))
                absent.append(name);   // an earlier copy of the day must not outlive it
            else if (!day.CopyFile(data, name))
                failed.append(name);
        }
        if (stopAsked(control))
            throw ECopyStopped();
        result.outcome = !day.PutInPlace(failed, absent) ? DayCopyResult::KeptEarlier
                         : failed.isEmpty()              ? DayCopyResult::Made
                                                         : DayCopyResult::Incomplete;
    } catch (const ECopyStopped &) {
        result.outcome = DayCopyResult::Stopped;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CommonQZ7.SaveBaseToArj"), QString::fromUtf8(e.what()));
        result.outcome = DayCopyResult::Incomplete;
    }
    return result;
}

bool TellDayCopy(const DayCopyResult &result)
{
    const QString failed = result.failed.join(QStringLiteral(", "));
    switch (result.outcome) {
    case DayCopyResult::Made:
        return true;
    case DayCopyResult::KeptEarlier:
        Platform::showMessage(GetCaptionFmt(msgBackupKeptEarlier, {result.target, failed}), ProgramName,
                              Platform::MsgIcon::Error);
        break;
    case DayCopyResult::Incomplete:
        Platform::showMessage(GetCaptionFmt(msgBackupIncomplete, {result.target, failed}), ProgramName,
                              Platform::MsgIcon::Error);
        break;
    case DayCopyResult::Stopped:
        break;
    }
    return false;
}

bool SaveBaseToArj(const QString &folder, int tppNumber, int workstationNumber, BackupSource *source)
{
    if (folder.isEmpty()) {
        Platform::showMessage(GetCaption(msgNoBackupFolder), ProgramName, Platform::MsgIcon::Warning);
        return false;
    }
    if (source)
        source->SaveAll();
    // Made on this thread, which has nothing else to serve now: the wait window paints itself
    // as the copy reports.
    TThreadWindow wait;
    wait.SetPosition(0);
    DayCopyControl control;
    control.progress = [&wait](int permille) { wait.SetPosition(TThreadWindow::ToPosition(permille)); };
    return TellDayCopy(MakeDayCopy(folder, tppNumber, workstationNumber, control));
}
