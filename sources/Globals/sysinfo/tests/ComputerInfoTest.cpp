// Tests of the workstation facts: the shapes the exchange packet needs, checked against the
// kernel's own files, and the default-browser lookup over private XDG folders.
#include "Globals/sysinfo/ComputerInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Checks the workstation facts in two ways: the live getters are compared with what the kernel
// publishes on the machine running the tests, and the functions that take their sources as
// arguments are fed fixed texts. The browser tests redirect the XDG variables to a temporary
// folder through a fixture, write desktop entries and association files there, and run the real
// lookup on them. Environment changes are held by objects that put the old values back when they
// go, so one test's settings do not reach the next. The program starts a Qt application object
// before the tests run.
bool isDecimal(const QString &text)
{
    return QRegularExpression(QStringLiteral("^[0-9]+$")).match(text).hasMatch();
}

QByteArray readFile(const QString &path)
{
    // Reads without a size bound; a file that cannot be opened gives the same empty result as an
    // empty one, so callers that need content must check for it.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    // The old state is taken in the initialiser list, before the body overwrites the variable.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that was unset is removed again rather than set to empty, as the two states
        // differ for code that asks whether it is set.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(ComputerInfo, DotNetDoesNotExistOnLinux)
{
    EXPECT_TRUE(GetDotNetVersion().isEmpty());
}

TEST(ComputerInfo, OsVersionIsProductEmptyServicePackAndBuild)
{
    struct utsname uts{};
    ASSERT_EQ(::uname(&uts), 0);
    const QString os = GetOSVersion();
    const QString build = QString::fromUtf8(uts.release) + QLatin1Char(' ') + QString::fromUtf8(uts.machine);
    // The service-pack part is empty but keeps its blank on either side, hence two blanks before
    // the build.
    EXPECT_TRUE(os.endsWith(QStringLiteral("  ") + build)) << os.toStdString();
    // The 2 takes off those two blanks, leaving the product alone.
    const QString product = os.left(os.size() - build.size() - 2);
    EXPECT_FALSE(product.isEmpty());
    const QByteArray release = readFile(QStringLiteral("/etc/os-release"));
    const qsizetype at = release.indexOf("PRETTY_NAME=");
    if (at >= 0) {
        // 12 is the length of "PRETTY_NAME=". The rest of the line may still carry its quotes, so
        // the product is looked for inside it instead of compared whole.
        const QByteArray line = release.mid(at + 12).split('\n').first();
        EXPECT_TRUE(line.contains(product.toUtf8())) << line.toStdString();
        EXPECT_FALSE(product.startsWith(QLatin1Char('"')));
    }
}

TEST(ComputerInfo, MemoryIsTheKernelsTotalInMegabytes)
{
    const QString memory = QString::fromLatin1(GetMemorySize());
    ASSERT_TRUE(isDecimal(memory)) << memory.toStdString();
    const QByteArray meminfo = readFile(QStringLiteral("/proc/meminfo"));
    // 9 is the length of "MemTotal:". What follows is padding, the number and its unit;
    // simplified() collapses the padding so that the first word is the number.
    const QByteArray total = meminfo.mid(meminfo.indexOf("MemTotal:") + 9).split('\n').first();
    const qulonglong kib = total.simplified().split(' ').first().toULongLong();
    ASSERT_GT(kib, 0u);
    // Both sides round down to whole megabytes: 8388608 kB gives 8192.
    EXPECT_EQ(memory.toULongLong(), kib / 1024);
}

TEST(ComputerInfo, DiskSizeAndFreeSpaceOfTheProgramsFileSystem)
{
    const QString size = GetDiskSize();
    const QString free = GetDiskFree();
    ASSERT_TRUE(isDecimal(size)) << size.toStdString();
    ASSERT_TRUE(isDecimal(free)) << free.toStdString();
    EXPECT_GT(size.toULongLong(), 0u);
    // The free figure counts the blocks available to this user, which leaves out any reserved
    // ones, so it cannot exceed the size.
    EXPECT_LE(free.toULongLong(), size.toULongLong());
}

TEST(ComputerInfo, CpuIsThreeLinesIdentifierCountAndClock)
{
    const QString cpu = GetCPUInfo();
    const QStringList lines = cpu.split(QStringLiteral("\r\n"));
    // The split keeps empty parts, so there are three lines even when the clock is missing.
    ASSERT_EQ(lines.size(), 3) << cpu.toStdString();
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_FALSE(lines[0].contains(QLatin1Char('%')));
    EXPECT_EQ(lines[1].toLong(), ::sysconf(_SC_NPROCESSORS_CONF));
    const QByteArray cpuinfo = readFile(QStringLiteral("/proc/cpuinfo"));
    // Either source is enough for a clock; a machine with neither, as some virtual and ARM ones,
    // must give an empty third line.
    const bool published = cpuinfo.contains("cpu MHz")
        || QFile::exists(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    if (published) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+~MHz$")).match(lines[2]).hasMatch())
            << lines[2].toStdString();
    } else {
        EXPECT_TRUE(lines[2].isEmpty());
    }
    if (cpuinfo.contains("model name")) {
        EXPECT_TRUE(cpuinfo.contains(lines[0].toUtf8()));
    }

    // Set after the checks above, since from here on the variable replaces the description read
    // from /proc/cpuinfo. It stays in force to the end of the test.
    ScopedEnv id("PROCESSOR_IDENTIFIER", "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel");
    EXPECT_EQ(GetCPUInfo().split(QStringLiteral("\r\n")).first(),
              QStringLiteral("Intel64 Family 6 Model 158 Stepping 10, GenuineIntel"));
}

// Every source of the processor's description may be missing or malformed; the text keeps its
// three lines and an unknown clock leaves the third empty.
TEST(ComputerInfo, CpuTextFromItsSourcesNeverFails)
{
    // The clock of 2807.999 is cut, not rounded, so the text shows 2807.
    const QByteArray x86 = "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\n"
                           "cpu MHz\t\t: 2807.999\n";
    const QByteArray noClock = "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\n";
    // The key has a capital P and is matched with its case, so the "processor : 0" lines of the
    // other samples are not taken for a description.
    const QByteArray arm = "Processor\t: ARMv7 Processor rev 4 (v7l)\n";
    // Each row leaves out or spoils some sources. 4000000 kHz becomes 4000 and wins over the 2807
    // of cpuinfo; "n/a" and "fast" both fail to parse and leave the third line empty; a processor
    // count of -1, which sysconf returns on failure, is shown as 1.
    const struct
    {
        const char *name;
        QString variable;
        QByteArray cpuinfo;
        QByteArray maxFreq;
        long processors;
        QString expected;
    } cases[] = {
        {"cpufreq first", {}, x86, "4000000\n", 6,
         QStringLiteral("Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\r\n6\r\n4000~MHz")},
        {"cpuinfo clock", {}, x86, {}, 2,
         QStringLiteral("Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\r\n2\r\n2807~MHz")},
        {"no clock anywhere", {}, noClock, {}, 2,
         QStringLiteral("Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\r\n2\r\n")},
        {"clocks that are no numbers", {}, noClock + "cpu MHz\t: fast\n", "n/a", 2,
         QStringLiteral("Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\r\n2\r\n")},
        {"the variable wins", QStringLiteral("Intel64 Family 6 Model 158"), x86, {}, 1,
         QStringLiteral("Intel64 Family 6 Model 158\r\n1\r\n2807~MHz")},
        {"older ARM kernels", {}, arm, {}, 4, QStringLiteral("ARMv7 Processor rev 4 (v7l)\r\n4\r\n")},
        {"nothing readable", {}, {}, {}, -1, QStringLiteral("riscv64\r\n1\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        // The machine type is the last choice for the description, so it appears only in the row
        // where nothing else is readable.
        EXPECT_NO_THROW(text = ComputerInfo::CpuInfoText(c.variable, c.cpuinfo, c.maxFreq, c.processors,
                                                         QStringLiteral("riscv64")));
        EXPECT_EQ(text, c.expected);
    }
}

// ---- Default browser ---------------------------------------------------------------------------

class DefaultBrowserTest : public testing::Test
{
protected:
    // Points all four XDG variables at the temporary folder. An empty or unset one would make the
    // lookup fall back to the home folder or the system's own folders, and the results would
    // depend on the machine.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *sub : {"config", "xdgconf", "data", "xdgdata"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub) + QStringLiteral("/applications"));
        env.emplace_back(new ScopedEnv("XDG_CONFIG_HOME", path("config").toUtf8()));
        env.emplace_back(new ScopedEnv("XDG_CONFIG_DIRS", path("xdgconf").toUtf8()));
        env.emplace_back(new ScopedEnv("XDG_DATA_HOME", path("data").toUtf8()));
        env.emplace_back(new ScopedEnv("XDG_DATA_DIRS", path("xdgdata").toUtf8()));
        // The lookup lowers the case of this name, so the desktop's own file is
        // qz7test-mimeapps.list.
        env.emplace_back(new ScopedEnv("XDG_CURRENT_DESKTOP", "QZ7Test"));
    }
    QString path(const char *sub) const { return dir.path() + QLatin1Char('/') + QString::fromLatin1(sub); }
    // A failed ASSERT leaves only this helper, not the calling test. The file is closed, and so
    // flushed, when the helper returns.
    void write(const QString &file, const QByteArray &content)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Installs the entry in the data dirs, the last application folder searched. The localised
    // Name[ru] is a different key from Name and must not be picked as the product.
    void entry(const char *id, const char *name)
    {
        write(path("xdgdata") + QStringLiteral("/applications/") + QString::fromLatin1(id),
              QByteArray("[Desktop Entry]\nType=Application\nName=") + name
                  + "\nName[ru]=Обозреватель\nExec=true %u\n");
    }
    // Declared before env and so destroyed after it: the variables are restored first, then the
    // folder is removed.
    QTemporaryDir dir;
    // Held by pointer because a copied or moved ScopedEnv would restore its variable as soon as
    // the temporary one is destroyed.
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(DefaultBrowserTest, ReadsTheDefaultHandlerFromMimeappsInXdgOrder)
{
    entry("qz7-alpha.desktop", "Alpha Browser");
    entry("qz7-beta.desktop", "Beta Browser");
    entry("qz7-html.desktop", "Html Viewer");
    const QByteArray alpha = "[Default Applications]\nx-scheme-handler/http=qz7-alpha.desktop\n";
    // The trailing semicolon gives an empty part, which the lookup must skip.
    const QByteArray beta = "[Default Applications]\nx-scheme-handler/http=qz7-beta.desktop;\n";

    struct Case
    {
        const char *name;
        // The files to write for the case, as path and content; their order in the list does not
        // matter, the lookup's order does.
        std::vector<std::pair<QString, QByteArray>> files;
        QString expected;
    };
    // In the last case 4 MiB of '#' push the handler line beyond the 1 MiB read bound, so alpha is
    // not seen and the search goes on to the config dirs, which name beta. The product names carry
    // no version, because these entries lie outside /usr.
    const std::vector<Case> cases = {
        {"nothing set", {}, QString()},
        {"user config", {{path("config") + "/mimeapps.list", alpha}}, "Alpha Browser"},
        {"user config before system data",
         {{path("xdgdata") + "/applications/mimeapps.list", beta}, {path("config") + "/mimeapps.list", alpha}},
         "Alpha Browser"},
        {"desktop-specific file first",
         {{path("config") + "/mimeapps.list", alpha}, {path("config") + "/qz7test-mimeapps.list", beta}},
         "Beta Browser"},
        {"an entry that is not installed is passed over",
         {{path("config") + "/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/http=gone.desktop;qz7-beta.desktop\n"}},
         "Beta Browser"},
        {"text/html when no http handler",
         {{path("config") + "/mimeapps.list",
           "[Added Associations]\nx-scheme-handler/http=qz7-alpha.desktop\n"
           "[Default Applications]\ntext/html=qz7-html.desktop\n"}},
         "Html Viewer"},
        {"other groups do not count",
         {{path("config") + "/mimeapps.list", "[Added Associations]\nx-scheme-handler/http=qz7-alpha.desktop\n"}},
         QString()},
        {"config dirs before data home",
         {{path("data") + "/applications/mimeapps.list", alpha}, {path("xdgconf") + "/mimeapps.list", beta}},
         "Beta Browser"},
        {"data home before data dirs",
         {{path("xdgdata") + "/applications/mimeapps.list", alpha}, {path("data") + "/applications/mimeapps.list", beta}},
         "Beta Browser"},
        {"defaults.list when no mimeapps.list names one",
         {{path("xdgdata") + "/applications/defaults.list", beta}},
         "Beta Browser"},
        {"any mimeapps.list before defaults.list",
         {{path("xdgdata") + "/applications/defaults.list", beta}, {path("xdgdata") + "/applications/mimeapps.list", alpha}},
         "Alpha Browser"},
        {"a huge file is read only to its bound",
         {{path("config") + "/mimeapps.list",
           "[Default Applications]\n" + QByteArray(4 << 20, '#') + "\nx-scheme-handler/http=qz7-alpha.desktop\n"},
          {path("xdgconf") + "/mimeapps.list", beta}},
         "Beta Browser"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes every association file a case may write, so nothing is left over from the case
        // before. A case that writes to a new place needs its path added here; the desktop entries
        // stay for all cases.
        for (const QString &f : {path("config") + "/mimeapps.list", path("config") + "/qz7test-mimeapps.list",
                                 path("xdgconf") + "/mimeapps.list", path("data") + "/applications/mimeapps.list",
                                 path("xdgdata") + "/applications/mimeapps.list",
                                 path("xdgdata") + "/applications/defaults.list"})
            QFile::remove(f);
        for (const auto &[file, content] : c.files)
            write(file, content);
        EXPECT_EQ(ComputerInfo::DefaultBrowserFromMimeApps(), c.expected);
        EXPECT_EQ(GetDefaultBrowser(), c.expected);
    }
}

// The worker asks for the browser on every run: the desktop's tools (shell scripts starting
// more processes) are not run; what they would answer is read from the same files.
TEST_F(DefaultBrowserTest, StartsNoProcess)
{
    entry("qz7-alpha.desktop", "Alpha Browser");
    entry("qz7-beta.desktop", "Beta Browser");
    write(path("config") + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=qz7-alpha.desktop\n");
    const QString bin = path("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString marker = path("ran");
    for (const char *tool : {"xdg-settings", "xdg-mime", "dpkg-query"}) {
        const QString script = bin + QLatin1Char('/') + QString::fromLatin1(tool);
        write(script, "#!/bin/sh\necho \"$0\" >> '" + marker.toUtf8() + "'\necho qz7-beta.desktop\n");
        QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The folder goes first in PATH so that the scripts are found before any real tools of the
    // same names.
    const ScopedEnv pathVariable("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));

    EXPECT_EQ(GetDefaultBrowser(), QStringLiteral("Alpha Browser"));
    EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).constData();
}

// The package's version comes from dpkg's own files, as dpkg-query -S and -W find it.
TEST(ComputerInfo, PackageVersionFromDpkgFiles)
{
    QTemporaryDir dpkg;
    ASSERT_TRUE(dpkg.isValid());
    ASSERT_TRUE(QDir(dpkg.path()).mkpath(QStringLiteral("info")));
    // The assertion returns from the lambda alone, which is why the lambda must return nothing.
    const auto put = [&](const QString &name, const QByteArray &content) {
        QFile f(dpkg.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    put(QStringLiteral("info/alpha.list"), "/.\n/usr\n/usr/share/applications/alpha.desktop\n/usr/bin/alpha\n");
    // The entry's stem "beta" matches neither beta.list nor beta:*.list, so this list is found
    // only by the pass over all lists. The package name is the part before the colon, without the
    // architecture. The path on the first line also checks that a match needs no line before it.
    put(QStringLiteral("info/beta-stable:amd64.list"), "/usr/share/applications/beta.desktop\n/usr/bin/beta");
    // The wanted path is only the beginning of this line; a match must cover the whole line.
    put(QStringLiteral("info/gamma.list"), "/usr/share/applications/gamma.desktop.old\n");
    // The list still names the path, but the status below says only configuration files are left,
    // so there is no version.
    put(QStringLiteral("info/removed.list"), "/usr/share/applications/removed.desktop\n");
    // alpha-doc comes first to show that names are compared whole. Version and Status come in
    // either order within a stanza, which is judged only at its end: at a blank line or at the end
    // of the file.
    put(QStringLiteral("status"),
        "Package: alpha-doc\nStatus: install ok installed\nVersion: 9.9\n\n"
        "Package: alpha\nStatus: install ok installed\nArchitecture: amd64\nVersion: 115.5.0esr-1~deb12u1\n"
        "Description: a browser\n continued\n\n"
        "Package: beta-stable\nVersion: 120.0.6099.71-1\nStatus: install ok installed\n\n"
        "Package: removed\nStatus: deinstall ok config-files\nVersion: 1.0\n");

    struct Case
    {
        const char *path;
        QString expected;
    };
    // The nobody entry is in no list, so there is no package to look up; the /opt path is turned
    // away before any file is read.
    const Case cases[] = {
        {"/usr/share/applications/alpha.desktop", QStringLiteral("115.5.0esr-1~deb12u1")},
        {"/usr/share/applications/beta.desktop", QStringLiteral("120.0.6099.71-1")},
        {"/usr/share/applications/gamma.desktop", QString()},
        {"/usr/share/applications/removed.desktop", QString()},
        {"/usr/share/applications/nobody.desktop", QString()},
        {"/opt/alpha/alpha.desktop", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ComputerInfo::PackageVersionOf(QString::fromLatin1(c.path), dpkg.path()), c.expected);
    }
    // A dpkg folder that does not exist gives the empty text, as on systems without dpkg.
    EXPECT_EQ(ComputerInfo::PackageVersionOf(QStringLiteral("/usr/share/applications/alpha.desktop"),
                                             dpkg.path() + QStringLiteral("/missing")),
              QString());
}

TEST_F(DefaultBrowserTest, DesktopEntryNeedsANameAndAPlainId)
{
    entry("qz7-alpha.desktop", "Alpha Browser");
    write(path("xdgdata") + "/applications/qz7-noname.desktop", "[Desktop Entry]\nType=Application\n");
    EXPECT_EQ(ComputerInfo::DesktopEntryProduct(QStringLiteral("qz7-alpha.desktop")), QStringLiteral("Alpha Browser"));
    EXPECT_EQ(ComputerInfo::DesktopEntryProduct(QStringLiteral("qz7-noname.desktop")), QString());
    EXPECT_EQ(ComputerInfo::DesktopEntryProduct(QStringLiteral("missing.desktop")), QString());
    // This path would lead to the installed entry, but an id holding a slash is refused before any
    // folder is searched.
    EXPECT_EQ(ComputerInfo::DesktopEntryProduct(QStringLiteral("../applications/qz7-alpha.desktop")), QString());
    EXPECT_EQ(ComputerInfo::DesktopEntryProduct(QString()), QString());
}

int main(int argc, char **argv)
{
    // Must exist before the tests run and outlive them: the disk functions ask it for the
    // program's path.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
