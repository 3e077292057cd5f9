// Small file and folder helpers shared by both programs, and the one atomic writer every
// data file goes through (temporary file in the same folder, fsync, rename).
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <sys/types.h>

// A file could not be read, written or replaced; the message names the file and the reason.
class EFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Paths: both "/" and "\" count as separators when a path is taken apart, so that folders
// written either way split alike. JoinPath adds "\" to a folder written with backslashes
// only, "/" otherwise.

// folder + name, with one separator between them; the name alone for an empty folder.
QString JoinPath(const QString &folder, const QString &name);

// The text before the last separator (without it); empty when the path has none.
QString GetFileDir(const QString &path);

// The system's temporary folder with a trailing "/" (TMPDIR honoured); empty when it does not exist.
QString GetTempDirW();

// -1, 0 or 1 as the first differing of the four dotted parts of a is smaller or greater than
// that of b. A missing part counts 0; a version whose part is no number is never the newer one
// (an update with a damaged version is not taken). Never raises.
int CompareVersions(const QByteArray &a, const QByteArray &b);

// Whether a file of that name (or matching that pattern) exists that is neither a folder, nor
// hidden (a name beginning with "."), nor a system file (a device, pipe or socket).
bool FileExistsW(const QString &path);

// Whether the path names an existing folder.
bool DirExistsW(const QString &path);

// Creates one folder (its parent must exist); true on success.
bool CreateDirW(const QString &path);

// Creates or replaces the file with the bytes, atomically; a replaced file keeps its mode, a
// new one is the owner's alone (0600) whatever the umask.
// Raises EFileError.
void SaveStrToFile(const QByteArray &text, const QString &path);

// The whole file's bytes; raises EFileError when it is missing or cannot be read.
QByteArray LoadFileToStr(const QString &path);

// The CSIDL numbers of the folders this system asks for; others give an empty path.
enum : int {
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PERSONAL = 0x0005,
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_APPDATA = 0x001A,
    CSIDL_LOCAL_APPDATA = 0x001C,
    CSIDL_INTERNET_CACHE = 0x0020,
    CSIDL_COMMON_APPDATA = 0x0023,
    CSIDL_PROFILE = 0x0028,
};

// The desktop folder of a CSIDL number (flags in the high byte ignored), without a trailing
// separator; empty for a folder Linux has no counterpart of.
QString GetSpecialFolder(int csidl);

// The size of a regular file that can be opened for reading; 0 otherwise.
qint64 GetFileSize64(const QString &path);

// File search: attribute bits of the search record and of the mask.
enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

// Result codes of the search (0 = found).
enum : int {
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_NO_MORE_FILES = 18,
};

struct TSearchRecW
{
    int Time = 0;        // modification time, local, in DOS form
    quint32 Size = 0;    // low 32 bits of the size
    int Attr = 0;
    QString Name;
    int ExcludeAttr = 0;
    // The search in progress: folder and the names still to be looked at.
    QString folder;
    QStringList pending;
};

// The first entry matching the pattern ("*" and "?" in its last part; "*.*" matches every
// name); hidden, system, volume and folder entries are skipped unless the mask asks for them;
// "." and ".." are never listed. 0 when found, else an error code.
int FindFirstW(const QString &path, int attr, TSearchRecW &f);
int FindNextW(TSearchRecW &f);
void FindCloseW(TSearchRecW &f);

namespace FileIO {

// Mode for writeAtomically: keep the mode of the file being replaced (a new file is the
// owner's alone, 0600).
constexpr mode_t KeepMode = static_cast<mode_t>(-1);

// Writes the bytes to a hidden temporary file in the target's folder, syncs it, renames it over
// the target and syncs the folder. The old file stays untouched when any step fails; the
// temporary file is removed. Raises EFileError.
void writeAtomically(const QString &path, const QByteArray &bytes, mode_t mode);

// Tests only: a function called with the number of each step of a multi-step file operation
// as it is about to be taken, so that a test can end the process there.
class TestStepHook
{
public:
    void Set(std::function<void(int step)> hook) { m_hook = std::move(hook); }
    void Step(int number) const
    {
        if (m_hook)
            m_hook(number);
    }

private:
    std::function<void(int step)> m_hook;
};

// Tests only: the steps of writeAtomically (1 the temporary file is made, 2 its bytes are
// written, 3 it is synced and closed, 4 it is renamed over the target, 5 the folder is synced);
// nullptr removes the hook.
void SetStepHookForTests(std::function<void(int step)> hook);

// A temporary file beside target, created exclusively (never through a symbolic link or over
// an existing file) with the mode: "." + the target's name + "." + 13 random letters and
// digits. The descriptor is open for writing; -1 (errno set) when it cannot be made.
struct TemporaryFile
{
    int fd = -1;
    QByteArray path;
};
TemporaryFile createTemporaryBeside(const QString &target, mode_t mode);

// Whether a name is one createTemporaryBeside makes (or the journal of a database made so).
bool isTemporaryName(const QString &name);

// Removes what killed writes left in the folder: regular files (not links) with a temporary's
// name, last changed more than olderThanSeconds ago (so that a write of another running program
// is never disturbed); with targetSuffixes, only temporaries of targets ending in one of them
// (".pdf"), for a folder that is the user's rather than the programs'. Returns the names removed.
QStringList removeStaleTemporaries(const QString &folder, qint64 olderThanSeconds = 600,
                                   const QStringList &targetSuffixes = {});

// Creates the folder and its missing parents with mode 0700; true when it exists afterwards.
bool makePrivateFolder(const QString &path);

// Syncs a folder, so that renames in it survive a crash; failures are ignored.
void syncFolder(const QString &folder);

// Writes every byte to fd, going on after an interrupted write. 0, or the errno of the write that failed.
int writeAll(int fd, const char *data, qint64 size);

} // namespace FileIO
