// Small file and folder helpers shared by both programs, and the atomic writer of data files.
#include "Globals/codfile/FileHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// Gives an index for callers to split at, or -1 when the path has no separator; "a/b\c" gives 3,
// the backslash.
qsizetype lastSeparator(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isSeparator(path.at(i)))
            return i;
    return -1;
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

[[noreturn]] void raiseFile(const QString &what, const QString &path, int err)
{
    // The error number comes in as an argument because callers clean up first, and close or unlink
    // may change errno.
    throw EFileError(QStringLiteral("%1 \"%2\". %3").arg(what, path, systemError(err)).toStdString());
}

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

// A part of a dotted version: a missing part is 0, a non-numeric one has no value.
std::optional<int> versionPart(const QByteArray &version, int index)
{
    const QList<QByteArray> parts = version.split('.');
    QList<QByteArray> fields;
    for (const QByteArray &p : parts)
        if (!p.isEmpty())
            fields.append(p); // runs of dots count as one separator
    // "1..2" has the fields 1 and 2, so part 1 is 2 and part 2 falls here as 0. An empty version
    // is all zeros.
    if (index >= fields.size())
        return 0;
    bool ok = false;
    const int value = fields.at(index).trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Packs a local time into one int: year since 1980 from bit 25, month from 21, day from 16, hour
// from 11, minute from 5, and seconds halved in the low bits, so an odd second is lost. 2024-03-15
// 10:30:20 has the fields 44, 3, 15, 10, 30 and 10.
int dosTime(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980)
        return (1 << 21) | (1 << 16); // 1980-01-01 00:00, the earliest DOS time
    return ((d.year() - 1980) << 25) | (d.month() << 21) | (d.day() << 16) | (t.hour() << 11) | (t.minute() << 5)
           | (t.second() / 2);
}

// Square brackets do not count, so a name holding only those is looked up as it is written.
bool hasWildcards(const QString &name) { return name.contains(u'*') || name.contains(u'?'); }

// Fills the record from one directory entry; false when the entry is gone or excluded.
bool takeEntry(TSearchRecW &f, const QString &name)
{
    const QByteArray full = nativePath(JoinPath(f.folder.isEmpty() ? QStringLiteral(".") : f.folder, name));
    struct stat st {};
    // A link is described by what it points to. When that target is gone, lstat describes the link
    // itself, which is neither a folder nor a regular file and so becomes a system entry below.
    if (::stat(full.constData(), &st) != 0 && ::lstat(full.constData(), &st) != 0)
        return false;
    int attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else if (!S_ISREG(st.st_mode))
        attr |= faSysFile;
    if (name.startsWith(u'.'))
        attr |= faHidden;
    // Judged by the owner's write bit alone, not by whether this process may write.
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    // Tested before the record is filled, so a rejected entry leaves the result fields as they
    // were.
    if (attr & f.ExcludeAttr)
        return false;
    f.Attr = attr;
    f.Name = name;
    // A file of 5 GiB shows here as 1 GiB; GetFileSize64 gives the full size.
    f.Size = static_cast<quint32>(static_cast<quint64>(st.st_size) & 0xFFFFFFFFu);
    f.Time = dosTime(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec));
    return true;
}

// Takes names off the front of the pending list until one is accepted, so each name is tried once.
// The caller chooses the code for an exhausted list, which is how a first search and a continued
// one differ.
int nextMatch(TSearchRecW &f, int emptyCode)
{
    while (!f.pending.isEmpty())
        if (takeEntry(f, f.pending.takeFirst()))
            return 0;
    return emptyCode;
}

} // namespace

QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    if (isSeparator(folder.back()))
        return folder + name;
    // A folder with both kinds of separator, or with none, gets "/": "C:\data" continues with "\",
    // "data" with "/".
    const bool backslashStyle = folder.contains(u'\\') && !folder.contains(u'/');
    return folder + (backslashStyle ? u'\\' : u'/') + name;
}

QString GetFileDir(const QString &path)
{
    const qsizetype i = lastSeparator(path);
    return i < 0 ? QString() : path.left(i);
}

QString GetTempDirW()
{
    const QString dir = QDir::tempPath();
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return {};
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

int CompareVersions(const QByteArray &a, const QByteArray &b)
{
    // Parts compare as numbers from the left, so 1.10 is above 1.9, and 1.2 equals 1.2.0.0. A
    // fifth part is not looked at.
    for (int i = 0; i < 4; ++i) {
        const std::optional<int> x = versionPart(a, i);
        const std::optional<int> y = versionPart(b, i);
        // A version with a part that is no number is never the newer one.
        if (!x || !y)
            return x ? 1 : (y ? -1 : 0);
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}

bool FileExistsW(const QString &path)
{
    if (path.isEmpty())
        return false;
    TSearchRecW f;
    // Mask 0 asks for no special entries, so only an ordinary visible file gives 0. Read-only is
    // not among the excluding attributes, so such a file still counts.
    const bool found = FindFirstW(path, 0, f) == 0;
    FindCloseW(f);
    return found;
}

bool DirExistsW(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirW(const QString &path)
{
    // The umask narrows 0777. A folder that is already there makes mkdir fail, so the result is
    // false.
    return !path.isEmpty() && ::mkdir(nativePath(path).constData(), 0777) == 0;
}

void SaveStrToFile(const QByteArray &text, const QString &path)
{
    FileIO::writeAtomically(path, text, FileIO::KeepMode);
}

QByteArray LoadFileToStr(const QString &path)
{
    QFile file(path);
    // A folder or a device is turned away here too, with the same system text as a missing file.
    if (!QFileInfo(path).isFile())
        raiseFile(QStringLiteral("Не удаётся открыть файл"), path, ENOENT);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Не удаётся открыть файл \"%1\". %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    // readAll returns what it got even after an error, so without this check a partly read file
    // would pass as whole.
    if (file.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Не удаётся прочитать файл \"%1\". %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

QString GetSpecialFolder(int csidl)
{
    auto first = [](QStandardPaths::StandardLocation loc) {
        const QStringList all = QStandardPaths::standardLocations(loc);
        return all.isEmpty() ? QString() : all.first();
    };
    // Only the low byte chooses the folder: 0x801A becomes 0x1A, CSIDL_APPDATA.
    switch (csidl & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return first(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL:
        return first(QStandardPaths::DocumentsLocation);
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        return first(QStandardPaths::GenericDataLocation);
    case CSIDL_INTERNET_CACHE:
        return first(QStandardPaths::GenericCacheLocation);
    case CSIDL_PROFILE:
        return first(QStandardPaths::HomeLocation);
    case CSIDL_COMMON_APPDATA: {
        // The system-wide data folders follow the user's own in the list.
        const QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        return all.size() > 1 ? all.at(1) : QString();
    }
    default:
        return {};
    }
}

qint64 GetFileSize64(const QString &path)
{
    if (path.isEmpty())
        return 0;
    // Opening proves that the file is readable, and fstat then measures that same open file even
    // if the path is replaced meanwhile. An empty file gives 0, just as a failure does.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok ? static_cast<qint64>(st.st_size) : 0;
}

int FindFirstW(const QString &path, int attr, TSearchRecW &f)
{
    f = TSearchRecW{};
    // Holds the attributes that rule an entry out. Mask 0 gives 0x1E, all four; faDirectory (0x10)
    // gives 0x0E, which lets folders through. The mask only adds kinds of entry: ordinary files
    // are found whatever it says.
    f.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    const qsizetype sep = lastSeparator(path);
    f.folder = sep < 0 ? QString() : path.left(sep + 1);
    QString pattern = sep < 0 ? path : path.mid(sep + 1);
    if (pattern.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    const QString folder = f.folder.isEmpty() ? QStringLiteral(".") : f.folder;
    if (!hasWildcards(pattern)) {
        // A plain name is checked directly, without listing the folder.
        f.pending = QStringList{pattern};
        if (!DirExistsW(folder))
            return ERROR_PATH_NOT_FOUND;
        return nextMatch(f, ERROR_FILE_NOT_FOUND);
    }
    // Taken literally, "*.*" would demand a dot and miss a name such as "README".
    if (pattern == QStringLiteral("*.*"))
        pattern = QStringLiteral("*");
    QDir dir(folder);
    if (!dir.exists())
        return ERROR_PATH_NOT_FOUND;
    // The expression covers the whole name and minds case: "*.cod" matches neither "a.cod.bak" nor
    // "A.COD".
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern));
    // Lists hidden and system entries as well, because takeEntry applies the mask later. The names
    // are fixed here; one deleted before its turn is skipped then.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        if (match.match(name).hasMatch())
            f.pending.append(name);
    return nextMatch(f, ERROR_FILE_NOT_FOUND);
}

int FindNextW(TSearchRecW &f) { return nextMatch(f, ERROR_NO_MORE_FILES); }

// Ends the search but keeps the entry last found; a later FindNextW reports no more files.
void FindCloseW(TSearchRecW &f)
{
    f.pending.clear();
    f.folder.clear();
}

namespace FileIO {

namespace {

TestStepHook g_stepHook;

void step(int number)
{
    g_stepHook.Step(number);
}

// isTemporaryName accepts 12 or 13 characters. Another length here needs its pattern changed too,
// or removeStaleTemporaries would overlook the leftovers.
constexpr int kRandomLength = 13;

QString randomSuffix()
{
    static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out;
    out.reserve(kRandomLength);
    for (int i = 0; i < kRandomLength; ++i)
        out += QLatin1Char(letters[QRandomGenerator::system()->bounded(36)]);
    return out;
}

} // namespace

TemporaryFile createTemporaryBeside(const QString &target, mode_t mode)
{
    const QFileInfo info(target);
    TemporaryFile temp;
    // Hidden, so that listings and FileExistsW never see it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // "/data/a.cod" gets a temporary such as "/data/.a.cod.0123456789abc". Being in the same
        // folder keeps it on the same file system, which rename requires.
        temp.path = nativePath(info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' + randomSuffix());
        temp.fd = ::open(temp.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name already taken is worth another try; any other error would come back with
        // every name.
        if (temp.fd >= 0 || errno != EEXIST)
            break;
    }
    return temp;
}

bool isTemporaryName(const QString &name)
{
    // Older writers used 12 letters when the random number was small; a new database made
    // under such a name may leave its journal.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-z]{12,13}(-journal)?$"));
    return pattern.match(name).hasMatch();
}

QStringList removeStaleTemporaries(const QString &folder, qint64 olderThanSeconds, const QStringList &targetSuffixes)
{
    QStringList removed;
    const qint64 limit = QDateTime::currentSecsSinceEpoch() - olderThanSeconds;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const auto wanted = [&targetSuffixes](const QString &name) {
        // Cuts the random part off: ".report.pdf.0123456789abc" leaves ".report.pdf", which is
        // compared with the suffixes. A "-journal" ending holds no dot and goes with it.
        const QString target = name.left(name.lastIndexOf(u'.'));
        return targetSuffixes.isEmpty() || std::any_of(targetSuffixes.cbegin(), targetSuffixes.cend(), [&](const QString &suffix) {
                   return target.endsWith(suffix, Qt::CaseInsensitive);
               });
    };
    for (const QString &name : names) {
        if (!isTemporaryName(name) || !wanted(name))
            continue;
        const QByteArray path = nativePath(folder + u'/' + name);
        struct stat st {};
        // lstat does not follow links, so a link fails the regular-file test. Files of other users
        // are left alone even where the folder would allow their removal.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtim.tv_sec > limit
            || st.st_uid != ::geteuid())
            continue;
        if (::unlink(path.constData()) == 0)
            removed << name;
    }
    return removed;
}

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // An existing folder keeps the mode it has; 0700 is given only to folders made here.
    if (DirExistsW(path))
        return true;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString parent = QFileInfo(absolute).absolutePath();
    // Parents are made first, from the top down. The root is its own parent, which ends the
    // recursion.
    if (parent != absolute && !makePrivateFolder(parent))
        return false;
    // The second check accepts a folder that another process made between the test above and
    // mkdir.
    return ::mkdir(nativePath(absolute).constData(), 0700) == 0 || DirExistsW(absolute);
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void writeAtomically(const QString &path, const QByteArray &bytes, mode_t mode)
{
    if (path.isEmpty())
        throw EFileError("Не удаётся создать файл без имени.");
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QByteArray targetName = nativePath(target.absoluteFilePath());

    // KeepMode has all bits set, so it must be recognised before the mask is applied. 0600 stands
    // when there is no regular file whose mode could be kept.
    mode_t finalMode = mode == KeepMode ? 0600 : (mode & 07777);
    struct stat old {};
    if (mode == KeepMode && ::stat(targetName.constData(), &old) == 0 && S_ISREG(old.st_mode))
        finalMode = old.st_mode & 07777;

    // Owner only until the final mode is set.
    step(1);
    // For a final mode of 0644 the file starts as 0600. For 0444 it starts as 0400, and the
    // descriptor can still write because it was opened when the file was created.
    TemporaryFile temp = createTemporaryBeside(path, finalMode & 0600);
    if (temp.fd < 0)
        raiseFile(QStringLiteral("Не удаётся создать файл"), path, errno);
    const int fd = temp.fd;
    const QByteArray &tempName = temp.path;

    // For failures while the descriptor is open: closes it, removes the temporary and throws, so
    // no step after a failed one runs.
    auto fail = [&](const QString &what, int err) {
        ::close(fd);
        ::unlink(tempName.constData());
        raiseFile(what, path, err);
    };
    // fchmod sets the exact mode, which the umask may have narrowed at creation.
    if (::fchmod(fd, finalMode) != 0)
        fail(QStringLiteral("Не удаётся задать права доступа к файлу"), errno);
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    step(2);
    if (const int err = writeAll(fd, p, left))
        fail(QStringLiteral("Не удаётся записать файл"), err);
    step(3);
    // The bytes must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete content.
    if (::fsync(fd) != 0)
        fail(QStringLiteral("Не удаётся записать файл"), errno);
    // close can still report a failed write. The descriptor must not be closed a second time, so
    // this branch cleans up without fail.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        raiseFile(QStringLiteral("Не удаётся записать файл"), path, err);
    }
    step(4);
    // rename swaps the name in one step, so a reader opening the target gets the old content or
    // the new, never a mixture.
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        const int err = errno;
        ::unlink(tempName.constData());
        raiseFile(QStringLiteral("Не удаётся заменить файл"), path, err);
    }
    // The rename itself must survive a crash too.
    step(5);
    // By now the target is already replaced, and a failed folder sync raises nothing.
    syncFolder(folder);
}

void SetStepHookForTests(std::function<void(int step)> hook)
{
    g_stepHook.Set(std::move(hook));
}

// write may take fewer bytes than offered: if 4 of 10 go out, the loop goes on at offset 4 with 6
// left. A size of 0 returns 0 without a call.
int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            // A signal came before anything was written, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

} // namespace FileIO
