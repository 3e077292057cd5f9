// Registry access for window positions, grid layouts and print offsets, kept in ini files:
// HKEY_CURRENT_USER\SOFTWARE\<Org>\<App> is the file $XDG_CONFIG_HOME/<Org>/<App>.ini (so
// HKCU\SOFTWARE\Halvern\QZ7 is Halvern/QZ7.ini); a subkey X below it is the group X, X\Y the
// group X/Y. HKEY_LOCAL_MACHINE\SOFTWARE\<Org>\<App> is the same file in the first system-wide
// configuration folder that has it ($XDG_CONFIG_DIRS, /etc/xdg by default), read-only.
//
// Value kinds follow the text the file holds, so that a hand-edited file reads as it looks:
// a decimal number within 32 bits is an integer, @ByteArray(...) binary, a list of several
// texts a multi-string, anything else a string. Integers are written as plain numbers. A string
// written with the text of a number therefore reads back as an integer (ReadString still gives
// its text); an expandable string reads back as a plain string.
//
// Keys above <App> (the root, SOFTWARE, SOFTWARE\<Org>) always exist, hold no values and list
// no subkeys. A subkey exists while it holds a value or a subkey of its own: creating an empty
// one succeeds and makes it current, but it is kept only once something is written below it.
// Names are case-sensitive; value names must not contain "/" or "\" and must not be empty.
//
// Statuses are errno values: 0 success, ENOENT a missing key, EACCES a write the key or the
// access mask refuses (or a file that cannot be written), EINVAL a name the files cannot hold,
// EBADF no key open.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>

class QSettings;
class TyrWideStrings;

using HKEY = quintptr;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Access masks as callers pass them; only KEY_SET_VALUE is enforced (writes need it).
inline constexpr quint32 KEY_QUERY_VALUE = 0x0001;
inline constexpr quint32 KEY_SET_VALUE = 0x0002;
inline constexpr quint32 KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr quint32 KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr quint32 KEY_READ = 0x20019;
inline constexpr quint32 KEY_WRITE = 0x20006;
inline constexpr quint32 KEY_ALL_ACCESS = 0xF003F;

// A registry read or write failed; the message says which value and why.
class EbnRegistryException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum TbnRegDataType : int {
    rdUnknown = 0,
    rdString = 1,
    rdExpandString = 2,
    rdInteger = 3,
    rdBinary = 4,
    rdMultiString = 5,
};

struct TbnRegDataInfo
{
    TbnRegDataType RegData = rdUnknown;
    int DataSize = 0; // bytes as the registry counts them: 4 for an integer, UTF-16 with terminator for texts
};

struct TbnRegKeyInfo
{
    int NumSubKeys = 0;
    int MaxSubKeyLen = 0; // bytes (characters x 2)
    int NumValues = 0;
    int MaxValueLen = 0;  // bytes (characters x 2)
    int MaxDataLen = 0;
    QDateTime LastWriteTime;
};

class TbnRegistry
{
public:
    // Root HKEY_CURRENT_USER, access KEY_ALL_ACCESS, lazy write on, no key open.
    TbnRegistry();
    // The same with the given access mask (read-only callers pass KEY_READ).
    explicit TbnRegistry(quint32 access);
    ~TbnRegistry();
    TbnRegistry(const TbnRegistry &) = delete;
    TbnRegistry &operator=(const TbnRegistry &) = delete;

    HKEY RootKey() const { return m_root; }
    // When it differs from the current root: takes it and closes the current key.
    void SetRootKey(HKEY root);
    quint32 Access() const { return m_access; }
    void SetAccess(quint32 access) { m_access = access; }
    // Lazy write off makes closing a key flush its file first (every write is flushed anyway).
    bool LazyWrite() const { return m_lazyWrite; }
    void SetLazyWrite(bool lazy) { m_lazyWrite = lazy; }

    bool HasCurrentKey() const { return m_open; }
    // Path of the current key below the root, without a leading "\"; empty when none is open.
    QString CurrentPath() const { return m_currentPath; }

    void CloseKey();

    // A path beginning with "\" is absolute (from the root); any other is relative to the
    // current key, or to the root when none is open. With canCreate a missing key is created.
    // 0 when the key was opened and made current; otherwise the status, and the current key
    // stays as it was. Never raises.
    quint32 OpenKey(const QString &key, bool canCreate);

    // The value and its kind; raises "Failed to get data for '<name>'" when there is none.
    QVariant GetData(const QString &name, TbnRegDataType &kind) const;
    // Writes the value as the kind (integer: 32 bits; texts: QString; multi-string:
    // QStringList; binary: QByteArray). Raises "error code <n> TbnRegistry.PutData: <text>".
    void PutData(const QString &name, const QVariant &value, TbnRegDataType kind);

    // Whether the value exists, with its size and kind.
    bool GetDataInfo(const QString &name, TbnRegDataInfo &info) const;
    // Size in bytes; -1 when the value does not exist.
    int GetDataSize(const QString &name) const;
    bool ValueExists(const QString &name) const { return GetDataSize(name) >= 0; }

    // Raises "Failed to get data for '<name>'" when missing, "Invalid data type for '<name>'"
    // when the value is no integer.
    qint32 ReadInteger(const QString &name) const;
    // Empty when the value is missing; raises "Invalid data type for '<name>'" for a kind other
    // than a text (an integer gives its decimal text, see above).
    // Kept with the registry reader's key queries; no caller in this build.
    QString ReadString(const QString &name) const;
    void WriteInteger(const QString &name, qint32 value);

    // 0 and the current key's information, or EBADF without a key.
    // Kept with the registry reader's key queries; no caller in this build.
    quint32 GetKeyInfo(TbnRegKeyInfo &info) const;
    // Clears the list and adds the names of the current key's subkeys (in the file's order);
    // 0, or EBADF without a key.
    // Kept with the registry reader's key queries; no caller in this build.
    quint32 GetKeyNames(TyrWideStrings &names) const;

private:
    struct Location;
    quint32 locate(const QString &fullPath, Location &loc) const;
    quint32 openLocation(const Location &loc, bool canCreate) const;
    [[noreturn]] void raisePut(quint32 status) const;

    HKEY m_root = HKEY_CURRENT_USER;
    quint32 m_access = KEY_ALL_ACCESS;
    bool m_lazyWrite = true;
    bool m_open = false;
    bool m_writable = false;      // the current key lies in a file this user may write
    QString m_currentPath;
    std::unique_ptr<QSettings> m_settings; // null for keys above <App>
};
