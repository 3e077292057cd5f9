// Tests of the registry accessor: key paths onto ini files and groups, value round trips by kind,
// failures and their texts, subkey listing, the read-only system-wide files.
#include "Globals/collections/YRCollect.h"
#include "Globals/diagnostics/yrDebug.h"
#include "Globals/registry/bnRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Exercises the registry accessor against real ini files in a temporary folder. The fixture points
// the XDG variables there, so the accessor, plain QSettings and the hand-written files all meet in
// the same place, and RegistryRoundTrip adds a table of values on top. Several tests write inside
// an inner block, which closes that registry before a second reader looks at the result. The key
// starts with a backslash, so opening it works from the root whatever key is current.
const QString kKey = QStringLiteral("\\SOFTWARE\\Halvern\\QZ7");

// A private user and system-wide configuration folder for each test.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The old values must be read before the variables are overwritten, since TearDown puts
        // them back for the tests that follow in the same process.
        m_savedHome = qgetenv("XDG_CONFIG_HOME");
        m_savedDirs = qgetenv("XDG_CONFIG_DIRS");
        QDir().mkpath(userFolder());
        QDir().mkpath(systemFolder());
        // OpenKey asks QStandardPaths for its folders each time, so setting the variables here is
        // enough to redirect every registry made in the test body.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userFolder()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemFolder()));
    }
    void TearDown() override
    {
        // A variable that was not set before comes back as an empty one, since qgetenv gives an
        // empty result in both cases.
        qputenv("XDG_CONFIG_HOME", m_savedHome);
        qputenv("XDG_CONFIG_DIRS", m_savedDirs);
    }

    QString userFolder() const { return m_dir.path() + QStringLiteral("/user"); }
    QString systemFolder() const { return m_dir.path() + QStringLiteral("/etc"); }
    QString userIni() const { return userFolder() + QStringLiteral("/Halvern/QZ7.ini"); }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed assertion leaves only this helper, not the test that called it; the test still
        // ends up marked as failed. Such assertions also need the void return type.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static std::string messageOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const EbnRegistryException &e) {
            return e.what();
        }
        // A text that no registry error uses, so a call that wrongly succeeds shows up clearly in
        // the comparison.
        return "(no exception)";
    }

    // Removes the folder and its files when the fixture object goes away, so each test starts
    // without any ini file.
    QTemporaryDir m_dir;
    QByteArray m_savedHome;
    QByteArray m_savedDirs;
};

TEST_F(RegistryTest, ProgramKeyIsTheIniFileAndSubkeysAreGroups)
{
    {
        TbnRegistry reg;
        ASSERT_EQ(reg.OpenKey(kKey, true), 0u);
        reg.WriteInteger(QStringLiteral("udLeft"), 12);
        // A relative path, so it opens Print below the program key that is current at this point.
        ASSERT_EQ(reg.OpenKey(QStringLiteral("Print"), true), 0u);
        reg.WriteInteger(QStringLiteral("udTop"), -3);
    }
    QSettings ini(userIni(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("udLeft")).toString(), QStringLiteral("12"));
    EXPECT_EQ(ini.value(QStringLiteral("Print/udTop")).toString(), QStringLiteral("-3"));

    // Integers stay plain numbers in the file.
    QFile raw(userIni());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    // The raw bytes are checked because QSettings would also give "12" for a quoted value. The
    // next line shows in the same way that a subkey becomes a section of its own.
    EXPECT_TRUE(text.contains("udLeft=12\n")) << text.constData();
    EXPECT_TRUE(text.contains("[Print]\nudTop=-3\n")) << text.constData();
}

struct RoundTrip
{
    const char *name;
    QVariant value;
    TbnRegDataType kind;
    int size;
};

// GoogleTest finds this by overload and prints the case name in failure messages instead of the
// bytes of the struct.
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

class RegistryRoundTrip : public RegistryTest, public ::testing::WithParamInterface<RoundTrip>
{
};

TEST_P(RegistryRoundTrip, ValueComesBackWithItsKind)
{
    const RoundTrip &c = GetParam();
    const QString name = QStringLiteral("value");
    {
        TbnRegistry reg;
        ASSERT_EQ(reg.OpenKey(kKey + QStringLiteral("\\Types"), true), 0u);
        reg.PutData(name, c.value, c.kind);
    }
    TbnRegistry reg(KEY_READ);
    // Opening without creation also proves that the write made the subkey exist.
    ASSERT_EQ(reg.OpenKey(kKey + QStringLiteral("\\Types"), false), 0u);
    TbnRegDataInfo info;
    ASSERT_TRUE(reg.GetDataInfo(name, info));
    EXPECT_EQ(info.RegData, c.kind);
    EXPECT_EQ(info.DataSize, c.size);
    TbnRegDataType kind = rdUnknown;
    // Compares the variants themselves, so the value must match in content after going through the
    // ini text and classify.
    EXPECT_EQ(reg.GetData(name, kind), c.value);
    if (c.kind == rdInteger) {
        EXPECT_EQ(reg.ReadInteger(name), c.value.toInt());
    }
    if (c.kind == rdString) {
        EXPECT_EQ(reg.ReadString(name), c.value.toString());
    }
}

// The sizes count two bytes per character plus a terminator: the Cyrillic text has 15 characters,
// so (15 + 1) * 2 = 32. The string cases hold characters that ini files or QSettings treat
// specially: commas, quotes, semicolons, a leading "@" and line breaks. The binary case passes its
// length because its first byte is zero. The last argument names each test after its case, so the
// names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistryRoundTrip,
    ::testing::Values(
        RoundTrip{"Zero", QVariant(qint32(0)), rdInteger, 4},
        RoundTrip{"Negative", QVariant(qint32(-1)), rdInteger, 4},
        RoundTrip{"Smallest", QVariant(qint32(INT_MIN)), rdInteger, 4},
        RoundTrip{"Largest", QVariant(qint32(INT_MAX)), rdInteger, 4},
        RoundTrip{"Cyrillic", QVariant(QStringLiteral("Сертификат QZ-7")), rdString, 32},
        RoundTrip{"Empty", QVariant(QString()), rdString, 2},
        RoundTrip{"CommaAndQuotes", QVariant(QStringLiteral("a, \"b\"; c=d")), rdString, 24},
        RoundTrip{"LeadingAt", QVariant(QStringLiteral("@ByteArray(x)")), rdString, 28},
        RoundTrip{"LineBreak", QVariant(QStringLiteral("one\r\ntwo")), rdString, 18},
        RoundTrip{"Binary", QVariant(QByteArray("\x00\x01\xFF", 3)), rdBinary, 3},
        RoundTrip{"MultiString", QVariant(QStringList{QStringLiteral("a"), QStringLiteral("bc")}), rdMultiString, 12}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegistryTest, AbsoluteAndRelativePaths)
{
    TbnRegistry reg;
    ASSERT_EQ(reg.OpenKey(kKey, true), 0u);
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Halvern\\QZ7"));
    ASSERT_EQ(reg.OpenKey(QStringLiteral("Dict"), true), 0u);
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Halvern\\QZ7\\Dict"));
    // Without a value somewhere below it, Dict would not be found again by an open that does not
    // create.
    reg.WriteInteger(QStringLiteral("x"), 1);
    ASSERT_EQ(reg.OpenKey(QStringLiteral("Sub"), true), 0u);
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Halvern\\QZ7\\Dict\\Sub"));
    reg.WriteInteger(QStringLiteral("y"), 2);

    // An absolute path starts again from the root while a key is open.
    ASSERT_EQ(reg.OpenKey(kKey, false), 0u);
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Halvern\\QZ7"));
    // x was written in Dict, so it must not show from the parent key.
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("x")));
    // Two levels in one relative path must reach the same group as the two separate steps above.
    ASSERT_EQ(reg.OpenKey(QStringLiteral("Dict\\Sub"), false), 0u);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("y")), 2);

    QSettings ini(userIni(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Dict/Sub/y")).toInt(), 2);
}

TEST_F(RegistryTest, MissingKeyIsCreatedOnlyWhenAskedAndFailureKeepsTheCurrentKey)
{
    TbnRegistry reg;
    EXPECT_EQ(reg.OpenKey(kKey, false), quint32(ENOENT));
    EXPECT_FALSE(reg.HasCurrentKey());
    // A refused open must leave nothing behind, not even an empty file.
    EXPECT_FALSE(QFile::exists(userIni()));

    ASSERT_EQ(reg.OpenKey(kKey, true), 0u);
    EXPECT_TRUE(QFile::exists(userIni()));
    EXPECT_EQ(reg.OpenKey(QStringLiteral("NoSuch"), false), quint32(ENOENT));
    EXPECT_EQ(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Halvern\\Other"), false), quint32(ENOENT));
    // Both a relative and an absolute open have failed by now, and the program key must still be
    // current.
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Halvern\\QZ7"));
    // The first part must be SOFTWARE; asking for creation does not help.
    EXPECT_EQ(reg.OpenKey(QStringLiteral("\\Other\\Halvern\\QZ7"), true), quint32(ENOENT));
}

TEST_F(RegistryTest, EmptyPathWithCreateOpensTheBaseKeyAndCreatesNothing)
{
    TbnRegistry reg;
    ASSERT_EQ(reg.OpenKey(QString(), true), 0u);
    EXPECT_TRUE(reg.CurrentPath().isEmpty());
    EXPECT_TRUE(reg.HasCurrentKey());
    // With no key open the empty path means the root, so not even the organisation's folder may
    // appear.
    EXPECT_FALSE(QDir(userFolder() + QStringLiteral("/Halvern")).exists());

    ASSERT_EQ(reg.OpenKey(kKey, true), 0u);
    ASSERT_EQ(reg.OpenKey(QStringLiteral("Empty"), true), 0u);
    // Empty holds nothing, so a lookup by name would miss it. The empty path skips that lookup and
    // keeps the current key.
    ASSERT_EQ(reg.OpenKey(QString(), true), 0u);
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Halvern\\QZ7\\Empty"));
}

TEST_F(RegistryTest, ReadFailuresNameTheValue)
{
    TbnRegistry reg;
    ASSERT_EQ(reg.OpenKey(kKey, true), 0u);
    reg.PutData(QStringLiteral("text"), QStringLiteral("abc"), rdString);

    EXPECT_EQ(messageOf([&] { reg.ReadInteger(QStringLiteral("text")); }), "Invalid data type for 'text'");
    EXPECT_EQ(messageOf([&] { reg.ReadInteger(QStringLiteral("missing")); }), "Failed to get data for 'missing'");
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("missing")), -1);
    // ReadString answers a missing value with an empty text, where ReadInteger above raises.
    EXPECT_EQ(reg.ReadString(QStringLiteral("missing")), QString());
    reg.PutData(QStringLiteral("bytes"), QByteArray("ab"), rdBinary);
    EXPECT_EQ(messageOf([&] { reg.ReadString(QStringLiteral("bytes")); }), "Invalid data type for 'bytes'");
}

TEST_F(RegistryTest, HandWrittenFileReadsAsItLooks)
{
    // QSettings treats [General] as the top level, so these values belong to the program key
    // itself and only Paper lies in a subkey.
    writeFile(userIni(), "[General]\nudLeft=10\nudTop=-7\nname=Иванов\ncode=12ab\nbig=4294967295\n"
                         "huge=4294967296\n[Print]\nPaper=A4\n");
    TbnRegistry reg(KEY_READ);
    ASSERT_EQ(reg.OpenKey(kKey, false), 0u);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("udLeft")), 10);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("udTop")), -7);
    // 4294967295 is the largest number taken as an integer and wraps to -1 in 32 bits.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("big")), -1);
    EXPECT_EQ(reg.ReadString(QStringLiteral("name")), QStringLiteral("Иванов"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("code")), QStringLiteral("12ab"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("udLeft")), QStringLiteral("10"));
    // One more than big no longer fits 32 bits, so the value is a string and reading it as an
    // integer is refused.
    EXPECT_EQ(messageOf([&] { reg.ReadInteger(QStringLiteral("huge")); }), "Invalid data type for 'huge'");
    ASSERT_EQ(reg.OpenKey(QStringLiteral("Print"), false), 0u);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Paper")), QStringLiteral("A4"));
}

TEST_F(RegistryTest, RefusedWriteRaisesWithStatusAndSystemText)
{
    {
        TbnRegistry reg;
        ASSERT_EQ(reg.OpenKey(kKey, true), 0u);
        reg.WriteInteger(QStringLiteral("udLeft"), 5);
    }
    TbnRegistry reg(KEY_READ);
    ASSERT_EQ(reg.OpenKey(kKey, false), 0u);
    // Built from the constant and SysErrorText, so the test does not depend on how the system
    // words the error.
    const std::string expected =
        ("error code " + QString::number(EACCES) + " TbnRegistry.PutData: " + SysErrorText(EACCES)).toStdString();
    EXPECT_EQ(messageOf([&] { reg.WriteInteger(QStringLiteral("udLeft"), 9); }), expected);
    // The refused write must leave the stored value alone.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("udLeft")), 5);

    TbnRegistry closed;
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(messageOf([&] { closed.WriteInteger(QStringLiteral("a"), 1); }).rfind("error code ", 0), 0u);
    TbnRegistry full;
    ASSERT_EQ(full.OpenKey(kKey, false), 0u);
    // This registry has full access, so the refusal comes from the slash in the name.
    EXPECT_EQ(messageOf([&] { full.WriteInteger(QStringLiteral("a/b"), 1); }).rfind("error code ", 0), 0u);
}

TEST_F(RegistryTest, SubkeyNamesAreListedWhateverTheirLength)
{
    const QString longName(255, u'k');
    {
        TbnRegistry reg;
        for (const QString &sub : {QStringLiteral("Beta"), QStringLiteral("Alpha"), longName}) {
            ASSERT_EQ(reg.OpenKey(kKey + u'\\' + sub, true), 0u);
            // The value is needed: a subkey with nothing in it would not be listed below.
            reg.WriteInteger(QStringLiteral("v"), 1);
        }
    }
    TbnRegistry reg;
    ASSERT_EQ(reg.OpenKey(kKey, false), 0u);
    TyrWideStrings names;
    // Must be gone after the call, which shows that the list is replaced and not added to.
    names.Add(QStringLiteral("stale"));
    EXPECT_EQ(reg.GetKeyNames(names), 0u);
    ASSERT_EQ(names.Count(), 3);
    EXPECT_TRUE(names.Strings().contains(QStringLiteral("Alpha")));
    EXPECT_TRUE(names.Strings().contains(QStringLiteral("Beta")));
    EXPECT_TRUE(names.Strings().contains(longName));

    TbnRegKeyInfo info;
    EXPECT_EQ(reg.GetKeyInfo(info), 0u);
    EXPECT_EQ(info.NumSubKeys, 3);
    // The longest name has 255 characters of two bytes each, 510 in all.
    EXPECT_EQ(info.MaxSubKeyLen, 510);
    // The values were written in the subkeys, so the program key has none of its own.
    EXPECT_EQ(info.NumValues, 0);

    TbnRegistry none;
    EXPECT_EQ(none.GetKeyNames(names), quint32(EBADF));
    // The list is emptied even though the call failed.
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(RegistryTest, SystemWideKeyIsReadOnlyAndSeparateFromTheUsers)
{
    // Written directly, because the accessor refuses to write machine-wide files.
    writeFile(systemFolder() + QStringLiteral("/Halvern/QZ7.ini"), "[General]\nudLeft=40\n");
    TbnRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(reg.OpenKey(kKey, false), 0u);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("udLeft")), 40);
    // The registry has the full access mask, so it is the read-only key that refuses. 13 is the
    // Linux number of EACCES.
    EXPECT_EQ(messageOf([&] { reg.WriteInteger(QStringLiteral("udLeft"), 1); }).rfind("error code 13 ", 0), 0u);
    // The file is there but the subkey is not, and it may not be added, hence EACCES. In the next
    // line no file is found at all, which gives ENOENT.
    EXPECT_EQ(reg.OpenKey(QStringLiteral("New"), true), quint32(EACCES));
    EXPECT_EQ(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Halvern\\Quillon"), true), quint32(ENOENT));

    // Changing the root closes the current key; the user's key is a different file.
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.HasCurrentKey());
    // The user has no such file, and the machine-wide one must not stand in for it.
    EXPECT_EQ(reg.OpenKey(kKey, false), quint32(ENOENT));
}

} // namespace
