// Journalled replacement of a set of files: staging folder, journal, moves, recovery at start.
#include "Globals/codfile/FileSetReplacement.h"

#include "Globals/codfile/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kJournal = QStringLiteral(".replace-journal");
const QString kLock = QStringLiteral(".replace-lock");
const QString kStagingPrefix = QStringLiteral(".replace-");
const QString kAside = QStringLiteral("previous");
const QByteArray kJournalHeader = "file set replacement 1";

QByteArray native(const QString &path) { return QFile::encodeName(path); }

QString in(const QString &folder, const QString &name) { return folder + QLatin1Char('/') + name; }

// Present as a directory entry of its own (a link is not followed).
bool present(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

bool move(const QString &from, const QString &to, QString &error)
{
    if (::rename(native(from).constData(), native(to).constData()) == 0)
        return true;
    error = from + QStringLiteral(" -> ") + to + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Blocks until the folder's lock is ours; -1 when the lock file cannot be opened.
int takeLock(const QString &folder)
{
    const int fd = ::open(native(in(folder, kLock)).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void releaseLock(int fd)
{
    if (fd >= 0)
        ::close(fd); // closing releases the lock
}

struct Journal
{
    QString staging; // name of the staging folder inside the folder
    QStringList files;
    QStringList aside;
};

bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\n'));
}

QByteArray journalText(const Journal &j)
{
    QByteArray text = kJournalHeader + '\n' + "staging " + j.staging.toUtf8() + '\n';
    for (const QString &f : j.files)
        text += "file " + f.toUtf8() + '\n';
    for (const QString &a : j.aside)
        text += "aside " + a.toUtf8() + '\n';
    return text;
}

// False for a journal that is not one of ours or names anything outside the folder.
bool parseJournal(const QByteArray &text, Journal &j)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.value(0) != kJournalHeader)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0)
            return false;
        const QByteArray key = line.left(blank);
        const QString value = QString::fromUtf8(line.mid(blank + 1));
        if (!plainName(value))
            return false;
        if (key == "staging")
            j.staging = value;
        else if (key == "file")
            j.files << value;
        else if (key == "aside")
            j.aside << value;
        else
            return false;
    }
    return j.staging.startsWith(kStagingPrefix) && !j.files.isEmpty();
}

// The new set is whole in the folder: every new file has left the staging folder for it.
bool newSetInPlace(const QString &folder, const QString &staging, const QStringList &files)
{
    for (const QString &f : files)
        if (present(in(staging, f)) || !present(in(folder, f)))
            return false;
    return true;
}

// Puts the old set back: the new files that went in return to the staging folder first, then
// the old ones come back from aside. Each move is decided by what is where, so running it again
// after a kill half-way does the rest and nothing twice.
QString rollBack(const QString &folder, const QString &staging, const Journal &j)
{
    QString error;
    const QString aside = in(staging, kAside);
    for (const QString &f : j.files)
        if (!present(in(staging, f)) && present(in(folder, f)) && !move(in(folder, f), in(staging, f), error))
            return error;
    for (const QString &name : j.files + j.aside)
        if (present(in(aside, name)) && !present(in(folder, name)) && !move(in(aside, name), in(folder, name), error))
            return error;
    FileIO::syncFolder(folder);
    return {};
}

void dropJournal(const QString &folder)
{
    ::unlink(native(in(folder, kJournal)).constData());
    FileIO::syncFolder(folder);
}

} // namespace

FileSetReplacement::FileSetReplacement(const QString &folder, std::function<void(int step)> steps)
    : m_folder(QDir(folder).absolutePath()), m_steps(std::move(steps))
{
    m_lock = takeLock(m_folder);
    if (m_lock < 0) {
        m_error = QStringLiteral("не удаётся заблокировать ") + in(m_folder, kLock) + QStringLiteral(": ")
                  + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    QTemporaryDir staging(in(m_folder, kStagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid()) {
        m_error = QStringLiteral("не удаётся создать папку в ") + m_folder + QStringLiteral(": ") + staging.errorString();
        return;
    }
    staging.setAutoRemove(false);
    m_staging = staging.path();
    ::chmod(native(m_staging).constData(), 0700);
}

FileSetReplacement::~FileSetReplacement()
{
    if (!m_staging.isEmpty())
        QDir(m_staging).removeRecursively();
    releaseLock(m_lock);
}

QString FileSetReplacement::Run(const QStringList &files, const QStringList &alsoAside)
{
    if (m_staging.isEmpty())
        return m_error;
    Journal journal{QDir(m_staging).dirName(), files, alsoAside};
    for (const QString &name : files + alsoAside)
        if (!plainName(name))
            return QStringLiteral("\"%1\" не является именем файла").arg(name);
    for (const QString &f : files) {
        if (!present(in(m_staging, f)))
            return QStringLiteral("нет файла %1").arg(in(m_staging, f));
    }
    const QString aside = in(m_staging, kAside);
    if (::mkdir(native(aside).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("не удаётся создать папку ") + aside;
    FileIO::syncFolder(aside);
    FileIO::syncFolder(m_staging);

    int number = 0;
    Step(++number);
    try {
        FileIO::writeAtomically(in(m_folder, kJournal), journalText(journal), 0600);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }

    QString error;
    const auto fail = [&] {
        const QString undone = rollBack(m_folder, m_staging, journal);
        // A roll-back that could not finish leaves the journal and the staging folder with the
        // old files: the next start completes it.
        if (undone.isEmpty())
            dropJournal(m_folder);
        else
            m_staging.clear();
        return undone.isEmpty() ? error : error + QStringLiteral("; ") + undone;
    };
    for (const QString &name : files + alsoAside) {
        if (!present(in(m_folder, name)))
            continue;
        Step(++number);
        if (!move(in(m_folder, name), in(aside, name), error))
            return fail();
    }
    FileIO::syncFolder(aside);
    for (const QString &f : files) {
        Step(++number);
        if (!move(in(m_staging, f), in(m_folder, f), error))
            return fail();
    }
    FileIO::syncFolder(m_folder);
    Step(++number);
    dropJournal(m_folder);
    Step(++number);
    QDir(m_staging).removeRecursively();
    m_staging.clear();
    return {};
}

FileSetReplacement::Recovery FileSetReplacement::Recover(const QString &folderPath)
{
    Recovery result;
    const QString folder = QDir(folderPath).absolutePath();
    const auto stagingFolders = [&] {
        return QDir(folder).entryList({kStagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    };
    // Nothing left by a replacement: no lock is taken (and no lock file made).
    if (!QFileInfo(folder).isDir() || (!present(in(folder, kJournal)) && stagingFolders().isEmpty()))
        return result;
    const int lock = takeLock(folder);
    if (lock < 0) {
        result.outcome = Recovery::Failed;
        result.error = QStringLiteral("не удаётся заблокировать ") + in(folder, kLock);
        return result;
    }
    QString keep; // the staging folder of a journal that could not be settled
    QFile file(in(folder, kJournal));
    if (file.exists()) {
        Journal journal;
        if (!file.open(QIODevice::ReadOnly) || !parseJournal(file.readAll(), journal)) {
            result.outcome = Recovery::Failed;
            result.error = QStringLiteral("не удаётся прочитать журнал %1").arg(file.fileName());
            releaseLock(lock);
            return result; // nothing is touched that the journal might have named
        }
        file.close();
        result.files = journal.files;
        const QString staging = in(folder, journal.staging);
        if (newSetInPlace(folder, staging, journal.files)) {
            result.outcome = Recovery::Completed;
            dropJournal(folder);
        } else {
            result.error = rollBack(folder, staging, journal);
            if (result.error.isEmpty()) {
                result.outcome = Recovery::RolledBack;
                dropJournal(folder);
            } else {
                result.outcome = Recovery::Failed;
                keep = journal.staging;
            }
        }
    }
    for (const QString &name : stagingFolders())
        if (name != keep)
            QDir(in(folder, name)).removeRecursively();
    releaseLock(lock);
    return result;
}

void FileSetReplacement::Step(int number) const
{
    if (m_steps)
        m_steps(number);
}
