// Registry access over QSettings ini files: key paths to files and groups, value kinds, statuses.
#include "Globals/registry/bnRegistry.h"

#include "Globals/collections/YRCollect.h"
#include "Globals/diagnostics/yrDebug.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>

// Maps registry-style key paths onto ini files and reads and writes their values through
// QSettings. OpenKey builds the full path, locate turns it into a file, a group and a writable
// flag, and openLocation checks that the key exists or may be created; only then does the new key
// replace the current one. Reads pass through classify, which derives the kind from what QSettings
// returns, and writes pass through PutData. An open key above the application level has no
// QSettings object, so methods test m_settings as well as m_open.
struct TbnRegistry::Location
{
    QString file;         // the ini file; empty for a key above <App>
    QString group;        // QSettings group of the key within the file
    bool writable = false;
};

namespace {

const QString kBackslash = QStringLiteral("\\");

// A name QSettings would take apart or mangle.
bool isUsableName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\');
}

bool isUsableFileName(const QString &name)
{
    // Path parts become folder and file names, so "." and ".." would lead to a different folder
    // than the key names. For value names they are harmless, hence the separate check.
    return isUsableName(name) && name != QStringLiteral(".") && name != QStringLiteral("..");
}

QString userConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The system-wide configuration folders, the user's own left out.
QStringList systemConfigFolders()
{
    QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = userConfigFolder();
    // The standard locations include the user's own folder. Left in, a user's file could be found
    // as a machine-wide key.
    all.removeAll(user);
    return all;
}

// A plain decimal number within 32 bits (negative or up to 0xFFFFFFFF); that is how integers
// are written, and how a person would type one into the file.
bool parseInteger(const QString &text, qint32 &out)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,10}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    // The pattern allows ten digits, which always fit 64 bits but not 32: 4294967296 matches it
    // and is refused here, so it stays a string.
    if (!ok || v < -2147483648LL || v > 4294967295LL)
        return false;
    // The upper half of the unsigned range wraps to negative numbers: 4294967295 becomes -1 and
    // 2147483648 becomes -2147483648.
    out = static_cast<qint32>(static_cast<quint32>(v));
    return true;
}

// Kind and canonical value of what QSettings read.
TbnRegDataType classify(const QVariant &raw, QVariant &value)
{
    switch (raw.metaType().id()) {
    case QMetaType::QByteArray:
        value = raw;
        return rdBinary;
    case QMetaType::QStringList:
        value = raw;
        return rdMultiString;
    // Text read from an ini file arrives as a QString, but a value set through the same QSettings
    // object can come back with the numeric type it was stored with. Both must give the same kind.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        value = static_cast<qint32>(static_cast<quint32>(raw.toLongLong()));
        return rdInteger;
    case QMetaType::QString: {
        const QString text = raw.toString();
        qint32 number = 0;
        if (parseInteger(text, number)) {
            value = number;
            return rdInteger;
        }
        value = text;
        return rdString;
    }
    default:
        value = raw;
        return rdUnknown;
    }
}

int dataSize(TbnRegDataType kind, const QVariant &value)
{
    switch (kind) {
    case rdInteger:
        return 4;
    case rdString:
    case rdExpandString:
        // Two bytes for each UTF-16 unit plus a terminator: "abc" takes (3 + 1) * 2 = 8 bytes and
        // an empty text 2.
        return static_cast<int>((value.toString().size() + 1) * 2);
    case rdBinary:
        return static_cast<int>(value.toByteArray().size());
    case rdMultiString: {
        // Starts at 2 for the terminator that closes the list; each text then adds its own. "a"
        // and "bc" give 2 + 4 + 6 = 12.
        qsizetype bytes = 2;
        for (const QString &s : value.toStringList())
            bytes += (s.size() + 1) * 2;
        return static_cast<int>(bytes);
    }
    default:
        return static_cast<int>(value.toByteArray().size());
    }
}

QString quoted(const char *format, const QString &name)
{
    return QString::fromLatin1(format).arg(name);
}

} // namespace

TbnRegistry::TbnRegistry() = default;

TbnRegistry::TbnRegistry(quint32 access) : m_access(access) {}

TbnRegistry::~TbnRegistry() { CloseKey(); }

void TbnRegistry::SetRootKey(HKEY root)
{
    if (root == m_root)
        return;
    m_root = root;
    CloseKey();
}

void TbnRegistry::CloseKey()
{
    // SetRootKey, OpenKey and the destructor call this without asking whether a key is open, so a
    // call without one must do nothing.
    if (!m_open)
        return;
    if (m_settings && !m_lazyWrite)
        m_settings->sync();
    m_settings.reset();
    m_open = false;
    m_writable = false;
    m_currentPath.clear();
}

quint32 TbnRegistry::locate(const QString &fullPath, Location &loc) const
{
    loc = Location{};
    // Skipping empty parts means doubled or trailing backslashes do not change which file and
    // group are found.
    const QStringList parts = fullPath.split(u'\\', Qt::SkipEmptyParts);
    if (m_root != HKEY_CURRENT_USER && m_root != HKEY_LOCAL_MACHINE)
        return ENOENT;
    if (parts.isEmpty())
        return 0;
    // Only this first part ignores case. The others become file and group names as they are
    // written.
    if (parts.first().compare(QStringLiteral("SOFTWARE"), Qt::CaseInsensitive) != 0)
        return ENOENT;
    // A file needs SOFTWARE, <Org> and <App>. A shorter path such as SOFTWARE\Halvern succeeds
    // with loc.file empty, which tells the callers that there is no file behind the key.
    if (parts.size() < 3)
        return 0;
    for (const QString &p : parts)
        if (!isUsableFileName(p))
            return EINVAL;
    const QString relative = parts.at(1) + u'/' + parts.at(2) + QStringLiteral(".ini");
    if (m_root == HKEY_CURRENT_USER) {
        const QString folder = userConfigFolder();
        if (folder.isEmpty())
            return ENOENT;
        loc.file = folder + u'/' + relative;
        loc.writable = true;
    } else {
        // Only a file that already exists is taken, and writable stays false. A missing
        // machine-wide file therefore gives ENOENT even when the caller asked for creation.
        for (const QString &folder : systemConfigFolders()) {
            const QString candidate = folder + u'/' + relative;
            if (QFileInfo(candidate).isFile()) {
                loc.file = candidate;
                break;
            }
        }
        if (loc.file.isEmpty())
            return ENOENT;
    }
    // With exactly three parts the group is empty, meaning the top level of the file.
    // SOFTWARE\Halvern\QZ7\Dict\Sub gives the file Halvern/QZ7.ini and the group Dict/Sub.
    loc.group = parts.mid(3).join(u'/');
    return 0;
}

quint32 TbnRegistry::openLocation(const Location &loc, bool canCreate) const
{
    if (loc.file.isEmpty())
        return 0;
    const QFileInfo info(loc.file);
    if (!info.exists()) {
        if (!canCreate)
            return ENOENT;
        if (!loc.writable)
            return EACCES;
        // The file stands for the key itself, so creating the key creates the (empty) file.
        if (!QDir().mkpath(info.absolutePath()))
            return EACCES;
        QFile file(loc.file);
        // NewOnly refuses a file that already exists, so one that another process made since the
        // check above is not emptied.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !info.exists())
            return EACCES;
        return 0;
    }
    if (!info.isFile())
        return EACCES;
    if (loc.group.isEmpty())
        return 0;
    QSettings settings(loc.file, QSettings::IniFormat);
    settings.beginGroup(loc.group);
    // An ini file has no entry for an empty group, so a group counts as existing only when it
    // holds a value or a subgroup.
    if (!settings.allKeys().isEmpty() || !settings.childGroups().isEmpty())
        return 0;
    if (!canCreate)
        return ENOENT;
    // Nothing is written for a new subkey; success only says that a later write may bring it into
    // being. In a read-only file that cannot happen, hence EACCES.
    return loc.writable ? 0 : EACCES;
}

quint32 TbnRegistry::OpenKey(const QString &key, bool canCreate)
{
    try {
        // An empty path counts as relative, so it names the current key, or the root when no key
        // is open.
        const bool relative = key.isEmpty() || !key.startsWith(kBackslash);
        const QString path = relative ? key : key.mid(1);
        const bool fromCurrent = relative && m_open;
        QString full = path;
        // With SOFTWARE\Halvern\QZ7 current, "Print" becomes SOFTWARE\Halvern\QZ7\Print.
        if (fromCurrent && !m_currentPath.isEmpty())
            full = path.isEmpty() ? m_currentPath : m_currentPath + kBackslash + path;

        Location loc;
        if (const quint32 status = locate(full, loc))
            return status;
        // An empty path names the base key itself, which is there by definition; nothing is created.
        if (!path.isEmpty())
            if (const quint32 status = openLocation(loc, canCreate))
                return status;

        auto settings = loc.file.isEmpty() ? nullptr : std::make_unique<QSettings>(loc.file, QSettings::IniFormat);
        if (settings && !loc.group.isEmpty())
            settings->beginGroup(loc.group);
        // The old key is given up only after the lookup, the check and the new QSettings have all
        // succeeded. Closing it earlier would lose the current key on a failed open.
        CloseKey();
        m_settings = std::move(settings);
        m_writable = loc.writable;
        m_currentPath = full;
        m_open = true;
        return 0;
    } catch (...) {
        return EIO;
    }
}

QVariant TbnRegistry::GetData(const QString &name, TbnRegDataType &kind) const
{
    // A null m_settings covers both no open key and a key above <App>, which holds no values.
    if (!m_settings || !isUsableName(name) || !m_settings->contains(name))
        throw EbnRegistryException(quoted("Failed to get data for '%1'", name).toStdString());
    QVariant value;
    kind = classify(m_settings->value(name), value);
    return value;
}

void TbnRegistry::raisePut(quint32 status) const
{
    throw EbnRegistryException(
        (QStringLiteral("error code %1 TbnRegistry.PutData: ").arg(status) + SysErrorText(status)).toStdString());
}

void TbnRegistry::PutData(const QString &name, const QVariant &value, TbnRegDataType kind)
{
    if (!m_open)
        raisePut(EBADF);
    // The mask, a key without a file and a read-only file all give the same status. KEY_READ lacks
    // the KEY_SET_VALUE bit, so a registry opened with it is stopped here.
    if (!(m_access & KEY_SET_VALUE) || !m_settings || !m_writable)
        raisePut(EACCES);
    if (!isUsableName(name))
        raisePut(EINVAL);
    QVariant stored;
    switch (kind) {
    case rdInteger:
        stored = static_cast<qint32>(static_cast<quint32>(value.toLongLong()));
        break;
    case rdString:
    case rdExpandString:
        stored = value.toString();
        break;
    case rdMultiString:
        stored = value.toStringList();
        break;
    case rdBinary:
    case rdUnknown:
        // Data of unknown kind is stored as bytes and so reads back as rdBinary.
        stored = value.toByteArray();
        break;
    }
    m_settings->setValue(name, stored);
    // Flushed at once, so that other readers see the value and a failure is reported here.
    m_settings->sync();
    // The error cases need no break because raisePut never returns; a change that let it return
    // would make them fall through.
    switch (m_settings->status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        raisePut(EACCES);
    case QSettings::FormatError:
        raisePut(EINVAL);
    }
    raisePut(EIO);
}

bool TbnRegistry::GetDataInfo(const QString &name, TbnRegDataInfo &info) const
{
    info = TbnRegDataInfo{};
    if (!m_settings || !isUsableName(name) || !m_settings->contains(name))
        return false;
    QVariant value;
    info.RegData = classify(m_settings->value(name), value);
    info.DataSize = dataSize(info.RegData, value);
    return true;
}

int TbnRegistry::GetDataSize(const QString &name) const
{
    TbnRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

qint32 TbnRegistry::ReadInteger(const QString &name) const
{
    TbnRegDataType kind = rdUnknown;
    const QVariant value = GetData(name, kind);
    if (kind != rdInteger)
        throw EbnRegistryException(quoted("Invalid data type for '%1'", name).toStdString());
    return value.toInt();
}

QString TbnRegistry::ReadString(const QString &name) const
{
    // A missing value has size -1 and an empty binary value size 0, so both give an empty text. An
    // empty string has size 2 and goes on.
    if (GetDataSize(name) <= 0)
        return {};
    TbnRegDataType kind = rdUnknown;
    const QVariant value = GetData(name, kind);
    if (kind == rdString || kind == rdExpandString)
        return value.toString();
    // Reads the stored value again instead of using the converted number, so "007" in the file
    // comes back as "007" and not "7".
    if (kind == rdInteger)
        return m_settings->value(name).toString();
    throw EbnRegistryException(quoted("Invalid data type for '%1'", name).toStdString());
}

void TbnRegistry::WriteInteger(const QString &name, qint32 value) { PutData(name, value, rdInteger); }

quint32 TbnRegistry::GetKeyInfo(TbnRegKeyInfo &info) const
{
    info = TbnRegKeyInfo{};
    if (!m_open)
        return EBADF;
    // A key above <App> is open but has no file: the call succeeds and leaves the counts at zero.
    if (!m_settings)
        return 0;
    const QStringList groups = m_settings->childGroups();
    const QStringList keys = m_settings->childKeys();
    info.NumSubKeys = static_cast<int>(groups.size());
    info.NumValues = static_cast<int>(keys.size());
    for (const QString &g : groups)
        info.MaxSubKeyLen = std::max(info.MaxSubKeyLen, static_cast<int>(g.size()) * 2);
    for (const QString &k : keys) {
        info.MaxValueLen = std::max(info.MaxValueLen, static_cast<int>(k.size()) * 2);
        TbnRegDataInfo data;
        if (GetDataInfo(k, data))
            info.MaxDataLen = std::max(info.MaxDataLen, data.DataSize);
    }
    // This is the time of the whole file, so a write to any key in it changes the time reported
    // for all of them.
    info.LastWriteTime = QFileInfo(m_settings->fileName()).lastModified();
    return 0;
}

quint32 TbnRegistry::GetKeyNames(TyrWideStrings &names) const
{
    // Cleared before the check for an open key, so a caller that ignores EBADF does not see names
    // from an earlier call.
    names.Clear();
    if (!m_open)
        return EBADF;
    if (!m_settings)
        return 0;
    // Every name is listed, whatever its length.
    for (const QString &g : m_settings->childGroups())
        names.Add(g);
    return 0;
}
