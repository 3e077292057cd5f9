// Workstation facts from Linux sources: os-release, uname, sysconf, statvfs, /proc/cpuinfo,
// cpufreq, and the desktop's default-browser settings (see ComputerInfo.h).
#include "Globals/sysinfo/ComputerInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <optional>

namespace {

// The mimeapps and desktop files are a few kilobytes; dpkg's file lists and status may be
// megabytes. Larger files are read only up to these bounds.
constexpr qint64 kSmallFileBound = 1 << 20;
constexpr qint64 kDpkgFileBound = 64 << 20;
const QString kDpkgAdminDir = QStringLiteral("/var/lib/dpkg");

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kSmallFileBound);
}

// The value of a KEY=value line of os-release, without its quotes.
QString osReleaseValue(const QByteArray &content, const QByteArray &key)
{
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace("\\\"", "\"");
        return QString::fromUtf8(value);
    }
    return {};
}

// The file system of the program file: capacity and space available to this user, in bytes.
std::optional<std::pair<quint64, quint64>> programDisk()
{
    QString program;
    if (QCoreApplication::instance())
        program = QCoreApplication::applicationFilePath();
    if (program.isEmpty())
        program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (program.isEmpty())
        return std::nullopt;
    struct statvfs st{};
    const QByteArray folder = QFile::encodeName(QFileInfo(program).absolutePath());
    if (::statvfs(folder.constData(), &st) != 0)
        return std::nullopt;
    const quint64 unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    return std::make_pair(quint64(st.f_blocks) * unit, quint64(st.f_bavail) * unit);
}

QString megabytes(quint64 bytes) { return QString::number(bytes / 1024 / 1024); }

// The value of the first "key : value" line of /proc/cpuinfo with that key.
QString cpuinfoValue(const QByteArray &cpuinfo, const QByteArray &key)
{
    for (const QByteArray &line : cpuinfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        if (line.left(colon).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

QStringList xdgDirs(const char *homeVariable, const QString &homeDefault, const char *dirsVariable,
                    const QString &dirsDefault)
{
    QStringList result;
    QString home = qEnvironmentVariable(homeVariable);
    if (home.isEmpty())
        home = QDir::homePath() + homeDefault;
    result << home;
    QString dirs = qEnvironmentVariable(dirsVariable);
    if (dirs.isEmpty())
        dirs = dirsDefault;
    for (const QString &d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        result << d;
    return result;
}

QStringList configDirs()
{
    return xdgDirs("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS",
                   QStringLiteral("/etc/xdg"));
}

QStringList dataDirs()
{
    return xdgDirs("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                   QStringLiteral("/usr/local/share:/usr/share"));
}

QString desktopEntryPath(const QString &desktopId)
{
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/'))
        || !desktopId.endsWith(QLatin1String(".desktop")))
        return {};
    for (const QString &dir : dataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + desktopId;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// Key/value pairs of one group of a desktop-style ini file. Keys may hold "/" (MIME types),
// which QSettings would read as groups, hence this small reader.
QList<std::pair<QString, QString>> iniGroup(const QString &path, const QString &group)
{
    QList<std::pair<QString, QString>> result;
    const QString content = QString::fromUtf8(readSmallFile(path));
    bool inGroup = false;
    for (const QString &raw : content.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0)
            result.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return result;
}

// Whether a dpkg file list names the path on a line of its own.
bool listNames(const QString &listFile, const QByteArray &path)
{
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = '\n' + file.read(kDpkgFileBound);
    return content.contains('\n' + path + '\n') || content.endsWith('\n' + path);
}

// The package whose file list holds the path, as dpkg -S finds it: the list named after the
// desktop entry is tried first (the usual case), then every list.
QString packageOwning(const QString &adminDir, const QString &path)
{
    const QDir info(adminDir + QStringLiteral("/info"));
    const QByteArray wanted = QFile::encodeName(path);
    const QString stem = QFileInfo(path).completeBaseName();
    QStringList lists = info.entryList({stem + QStringLiteral(".list"), stem + QStringLiteral(":*.list")},
                                       QDir::Files, QDir::Name);
    lists += info.entryList({QStringLiteral("*.list")}, QDir::Files, QDir::Name);
    for (const QString &list : lists) {
        if (listNames(info.filePath(list), wanted))
            return list.left(list.size() - 5).section(QLatin1Char(':'), 0, 0);
    }
    return {};
}

// The Version of the installed package in dpkg's status file (stanzas parted by blank lines).
QString installedVersion(const QString &adminDir, const QString &package)
{
    QFile file(adminDir + QStringLiteral("/status"));
    if (package.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray name = package.toUtf8();
    bool ours = false;
    bool installed = false;
    QByteArray version;
    qint64 read = 0;
    while (read < kDpkgFileBound) {
        const QByteArray raw = file.readLine(64 << 10);
        read += raw.size();
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) {
            if (ours && installed && !version.isEmpty())
                return QString::fromUtf8(version);
            if (raw.isEmpty())
                break;
            ours = installed = false;
            version.clear();
        } else if (line.startsWith("Package:")) {
            ours = line.mid(8).trimmed() == name;
        } else if (line.startsWith("Status:")) {
            installed = line.endsWith(" installed");
        } else if (line.startsWith("Version:")) {
            version = line.mid(8).trimmed();
        }
    }
    return {};
}

} // namespace

QString ComputerInfo::PackageVersionOf(const QString &path, const QString &dpkgAdminDir)
{
    // Packages install their entries under /usr; an entry elsewhere (a user's own) has none.
    if (!path.startsWith(QLatin1String("/usr/")))
        return {};
    return installedVersion(dpkgAdminDir, packageOwning(dpkgAdminDir, path));
}

QByteArray GetDotNetVersion()
{
    return {};
}

QString GetOSVersion()
{
    struct utsname uts{};
    const bool haveUname = ::uname(&uts) == 0;
    QString product = osReleaseValue(readSmallFile(QStringLiteral("/etc/os-release")), "PRETTY_NAME");
    if (product.isEmpty())
        product = osReleaseValue(readSmallFile(QStringLiteral("/usr/lib/os-release")), "PRETTY_NAME");
    if (product.isEmpty() && haveUname)
        product = QString::fromUtf8(uts.sysname);
    QString build;
    if (haveUname)
        build = QString::fromUtf8(uts.release) + QLatin1Char(' ') + QString::fromUtf8(uts.machine);
    // No service packs on Linux: the middle part stays empty and keeps its blank.
    return product + QLatin1Char(' ') + QString() + QLatin1Char(' ') + build;
}

QByteArray GetMemorySize()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return {};
    return QByteArray::number(quint64(pages) * quint64(pageSize) / 1024 / 1024);
}

QString GetDiskSize()
{
    const auto disk = programDisk();
    return disk ? megabytes(disk->first) : QString();
}

QString GetDiskFree()
{
    const auto disk = programDisk();
    return disk ? megabytes(disk->second) : QString();
}

QString GetCPUInfo()
{
    struct utsname uts{};
    const QString machine = ::uname(&uts) == 0 ? QString::fromUtf8(uts.machine) : QString();
    return ComputerInfo::CpuInfoText(
        qEnvironmentVariable("PROCESSOR_IDENTIFIER"), readSmallFile(QStringLiteral("/proc/cpuinfo")),
        readSmallFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")),
        ::sysconf(_SC_NPROCESSORS_CONF), machine);
}

QString GetDefaultBrowser()
{
    try {
        return ComputerInfo::DefaultBrowserFromMimeApps();
    } catch (...) {
        return {};
    }
}

namespace ComputerInfo {

QString CpuInfoText(const QString &identifierVariable, const QByteArray &cpuinfo,
                    const QByteArray &maxFreqKHz, long processors, const QString &machine)
{
    QString identifier = identifierVariable;
    if (identifier.isEmpty())
        identifier = cpuinfoValue(cpuinfo, "model name");
    if (identifier.isEmpty())
        identifier = cpuinfoValue(cpuinfo, "Processor"); // older ARM kernels
    if (identifier.isEmpty())
        identifier = machine;

    const long count = processors < 1 ? 1 : processors;

    // A clock that is not published, or not a number, leaves the line empty: the packet that
    // carries it is written all the same.
    QString clock;
    bool ok = false;
    const qlonglong maxKHz = QString::fromLatin1(maxFreqKHz.trimmed()).toLongLong(&ok);
    if (ok && maxKHz > 0) {
        clock = QString::number(maxKHz / 1000);
    } else {
        const double mhz = cpuinfoValue(cpuinfo, "cpu MHz").toDouble(&ok);
        if (ok && mhz >= 1 && mhz < 1e9)
            clock = QString::number(qlonglong(mhz));
    }
    const QString line3 = clock.isEmpty() ? QString() : clock + QStringLiteral("~MHz");
    return identifier + QStringLiteral("\r\n") + QString::number(count) + QStringLiteral("\r\n")
        + line3;
}

QString DefaultBrowserFromMimeApps()
{
    QStringList files;
    QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                               .toLower()
                               .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : configDirs()) {
        for (const QString &desktop : desktops)
            files << dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << dir + QStringLiteral("/mimeapps.list");
    }
    for (const QString &dir : dataDirs()) {
        for (const QString &desktop : desktops)
            files << dir + QStringLiteral("/applications/") + desktop + QStringLiteral("-mimeapps.list");
        files << dir + QStringLiteral("/applications/mimeapps.list");
    }
    // The older name of the system's defaults, below every mimeapps.list.
    for (const QString &dir : dataDirs())
        files << dir + QStringLiteral("/applications/defaults.list");

    for (const QString &type : {QStringLiteral("x-scheme-handler/http"), QStringLiteral("text/html")}) {
        for (const QString &file : files) {
            for (const auto &[key, value] : iniGroup(file, QStringLiteral("Default Applications"))) {
                if (key != type)
                    continue;
                for (const QString &id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                    const QString product = DesktopEntryProduct(id.trimmed());
                    if (!product.isEmpty())
                        return product;
                }
            }
        }
    }
    return {};
}

QString DesktopEntryProduct(const QString &desktopId)
{
    const QString path = desktopEntryPath(desktopId);
    if (path.isEmpty())
        return {};
    QString name;
    for (const auto &[key, value] : iniGroup(path, QStringLiteral("Desktop Entry"))) {
        if (key == QLatin1String("Name")) {
            name = value;
            break;
        }
    }
    if (name.isEmpty())
        return {};
    const QString version = PackageVersionOf(QFileInfo(path).canonicalFilePath(), kDpkgAdminDir);
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

} // namespace ComputerInfo
