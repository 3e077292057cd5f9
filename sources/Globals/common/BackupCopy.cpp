// Backup copy into a dated folder: every file is tried; any failure is logged and shown. The
// register is copied as one committed state of it, never as bytes another run may be changing.
#include "BackupCopy.h"

#include "CommonQZ7.h"
#include "ProgramState.h"
#include "Globals/codfile/Dictionaries.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/diagnostics/yrDebug.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/StoreFileName.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <exception>
#include <utility>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SharedMessages.h"
#include "Platform/Today.h"

namespace {
// The register is copied a few hundred pages at a time, so that a run committing meanwhile
// waits for one step, not for the whole copy. Each commit of another run makes the copy start
// over; after this many new starts the rest is copied in one step, the writers held off.
constexpr int kPagesPerStep = 256;
constexpr int kNewStarts = 3;
// A step that finds the register locked by a writer is tried again for about ten seconds.
constexpr int kLockedTries = 200;
constexpr int kLockedPauseMs = 50;

QString padded(int number, int width)
{
    return Platform::fromCp1251(PadLeft(QByteArray::number(number), '0', width));
}

// Copies the source database pages through SQLite's online backup into `into`, as one state
// that some transaction committed. Raises ESQLiteError.
void backUp(Platform::Sql::Connection &from, Platform::Sql::Connection &into)
{
    sqlite3_backup *backup = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
    if (!backup)
        throw Platform::Sql::ESQLiteError::fromDb(into.handle(), sqlite3_errcode(into.handle()));
    int rc = SQLITE_OK;
    int newStarts = 0, locked = 0, remaining = -1;
    for (;;) {
        rc = sqlite3_backup_step(backup, newStarts < kNewStarts ? kPagesPerStep : -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (++locked > kLockedTries)
                break;
            sqlite3_sleep(kLockedPauseMs);
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        // A commit of another connection between two steps starts the copy over.
        const int left = sqlite3_backup_remaining(backup);
        if (remaining >= 0 && left >= remaining)
            ++newStarts;
        remaining = left;
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw Platform::Sql::ESQLiteError::fromDb(into.handle(), rc);
    if (finished != SQLITE_OK)
        throw Platform::Sql::ESQLiteError::fromDb(into.handle(), finished);
}

// The register as one committed state of it, written into `file`, an empty file this copy made
// for it; checked when asked, and on the disk when this returns. Empty text, or why it failed
// (the file is then the caller's to remove).
QString snapshotInto(const QString &source, const QString &file, RegisterCopyCheck checked)
{
    using namespace Platform::Sql;
    try {
        OpenOptions reading;
        reading.flags = ReadWrite;   // never creates a missing register; settles a crashed writer's journal
        Connection from(source, reading);
        // The copy is checked whole before it counts, or read afresh by its user: its writing
        // needs no journal.
        OpenOptions writing;
        writing.flags = ReadWrite;
        writing.journal = JournalMode::Off;
        writing.synchronous = Synchronous::Off;
        Connection into(file, writing);
        backUp(from, into);
        from.close();
        if (checked == RegisterCopyCheck::Whole) {
            Statement check(into, QStringLiteral("PRAGMA integrity_check"));
            const QString verdict = check.step() ? check.columnText(0) : QString();
            if (verdict != QLatin1String("ok"))
                throw ESQLiteError(SQLITE_CORRUPT, QStringLiteral("копия базы данных повреждена: ") + verdict);
        }
        into.close();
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

// The day's copy is made beside the day's earlier one, each file under a temporary name, and
// put in its place only as a whole: a copy that fails or is killed half-way never leaves the
// day's folder holding files of two copies. Where there is no earlier copy to keep, what was
// copied goes in all the same.
class DayCopy
{
public:
    explicit DayCopy(const QString &folder) : m_folder(folder) {}
    DayCopy(const DayCopy &) = delete;
    DayCopy &operator=(const DayCopy &) = delete;
    // What did not go in place goes.
    ~DayCopy()
    {
        for (const auto &[temporary, name] : m_staged)
            ::unlink(QFile::encodeName(JoinPath(m_folder, temporary)).constData());
    }

    // The name the file is to be copied under now; the name itself where no temporary can be
    // made (the copy then fails and says why).
    QString Stage(const QString &name)
    {
        const FileIO::TemporaryFile temp = FileIO::createTemporaryBeside(JoinPath(m_folder, name), 0600);
        if (temp.fd < 0)
            return name;
        ::close(temp.fd);
        const QString temporary = QFileInfo(QFile::decodeName(temp.path)).fileName();
        m_staged.append({temporary, name});
        return temporary;
    }

    // The register's snapshot, made straight into its temporary file: a long folder's path has
    // room for one temporary name, not for a temporary's temporary. False when it failed (logged).
    bool CopyRegister(const QString &sourceFolder, const QString &name)
    {
        const QString from = JoinPath(sourceFolder, name);
        const QString staged = Stage(name);
        const QString failure = staged == name ? copyDatabase(from, JoinPath(m_folder, name), RegisterCopyCheck::Whole)
                                               : snapshotInto(from, JoinPath(m_folder, staged), RegisterCopyCheck::Whole);
        logRegisterCopy(from, JoinPath(m_folder, name), failure);
        return failure.isEmpty();
    }

    // Puts the copied files in place of the earlier ones and removes the absent ones, unless a
    // file failed while the folder holds an earlier copy: that copy then stays as it was and
    // false is returned. A file that cannot be put in place is added to failed.
    bool PutInPlace(QStringList &failed, const QStringList &absent)
    {
        // A file's place taken by a folder cannot be renamed over: known now, before anything moves.
        for (const auto &[temporary, name] : std::as_const(m_staged)) {
            struct stat st {};
            const QString place = JoinPath(m_folder, name);
            if (!failed.contains(name) && ::lstat(QFile::encodeName(place).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                WriteEventLog(evError, ecExchange, evFileCopyFailed,
                              {JoinPath(m_folder, temporary), place, SysErrorText(quint32(EISDIR))});
                failed.append(name);
            }
        }
        bool earlier = false;
        for (const QString &name : BackupFileNames())
            earlier = earlier || QFileInfo::exists(JoinPath(m_folder, name));
        if (!failed.isEmpty() && earlier)
            return false;
        for (const auto &[temporary, name] : std::as_const(m_staged)) {
            if (failed.contains(name))
                continue;
            if (::rename(QFile::encodeName(JoinPath(m_folder, temporary)).constData(),
                         QFile::encodeName(JoinPath(m_folder, name)).constData()) != 0) {
                WriteEventLog(evError, ecExchange, evFileCopyFailed,
                              {JoinPath(m_folder, temporary), JoinPath(m_folder, name), SysErrorText(quint32(errno))});
                failed.append(name);
            }
        }
        m_staged.removeIf([&failed](const std::pair<QString, QString> &staged) { return !failed.contains(staged.second); });
        for (const QString &name : absent)
            QFile::remove(JoinPath(m_folder, name));
        FileIO::syncFolder(m_folder);
        return true;
    }

private:
    QString m_folder;
    QList<std::pair<QString, QString>> m_staged;   // temporary name, file name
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

QString BackupFolderName(int tppNumber, int workstationNumber, const QDate &day)
{
    return QStringLiteral("QZ7_") + padded(tppNumber, 3) + QLatin1Char('_') + padded(workstationNumber, 2) +
           QLatin1Char('_') + day.toString(QStringLiteral("yyyy.MM.dd"));
}

bool SaveBaseToArj(const QString &folder, int tppNumber, int workstationNumber, BackupSource *source)
{
    if (folder.isEmpty()) {
        Platform::showMessage(GetCaption(msgNoBackupFolder), ProgramName, Platform::MsgIcon::Warning);
        return false;
    }
    QStringList failed;
    try {
        if (source)
            source->SaveAll();
        const QString target = JoinPath(folder, BackupFolderName(tppNumber, workstationNumber, Platform::today()));
        // One level only: a missing parent folder makes every copy fail, and each failure is logged.
        // The copy holds the store with the chamber's key: the folder is the owner's alone.
        ::mkdir(QFile::encodeName(target).constData(), 0700);
        // What a copy killed on its way left there (a copy running now is younger than that).
        FileIO::removeStaleTemporaries(target);
        const QString data = Platform::dataDir();
        DayCopy day(target);
        for (const QString &name : BackupFileNames()) {
            if (name != Platform::kStoreFileName) {
                if (CopyFileLogged(data, name, target, day.Stage(name)) != 0)
                    failed.append(name);
                continue;
            }
            if (source)
                source->DisconnectDatabase();
            try {
                if (!day.CopyRegister(data, name))
                    failed.append(name);
            } catch (...) {
                if (source)
                    source->ReconnectDatabase();
                throw;
            }
            if (source)
                source->ReconnectDatabase();
        }
        QStringList absent;
        for (const QString &name : BackupOptionalFileNames()) {
            if (!QFileInfo::exists(JoinPath(data, name)))
                absent.append(name);   // an earlier copy of the day must not outlive it
            else if (CopyFileLogged(data, name, target, day.Stage(name)) != 0)
                failed.append(name);
        }
        if (!day.PutInPlace(failed, absent))
            Platform::showMessage(GetCaptionFmt(msgBackupKeptEarlier, {target, failed.join(QStringLiteral(", "))}),
                                  ProgramName, Platform::MsgIcon::Error);
        else if (!failed.isEmpty())
            Platform::showMessage(GetCaptionFmt(msgBackupIncomplete, {target, failed.join(QStringLiteral(", "))}),
                                  ProgramName, Platform::MsgIcon::Error);
        return failed.isEmpty();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CommonQZ7.SaveBaseToArj"), QString::fromUtf8(e.what()));
    }
    Platform::showMessage(GetCaptionFmt(msgBackupIncomplete, {folder, failed.join(QStringLiteral(", "))}), ProgramName,
                          Platform::MsgIcon::Error);
    return false;
}
