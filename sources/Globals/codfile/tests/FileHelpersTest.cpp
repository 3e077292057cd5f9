// File and folder helpers: path joining and splitting, version order, existence checks, the
// wide-name search, and the atomic writer's guarantees.
#include "Globals/codfile/FileHelpers.h"
#include "TestSupport.h"
#include "tests/support/RussianText.h"

#include <QDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using CodTest::entries;
using CodTest::modeOf;
using CodTest::readAll;
using CodTest::writeRaw;

// Path and version helpers are checked from tables, since they depend only on their arguments. The
// helpers that touch the disk run in a temporary folder and cover existence checks, folder
// creation, string files, sizes and the wildcard search. The atomic writer comes last: its
// failures are provoked with a file size limit, a read-only folder and a folder standing at the
// target path. After such a failure the old content and the folder listing show that nothing was
// lost and no temporary file was left.
TEST(CodPathHelpers, JoinPath)
{
    struct Case
    {
        QString folder, name, expected;
    };
    // The separator follows the folder's own style, so C:\a gets a backslash and /a/b a slash, and
    // one already present is not doubled. An empty folder adds no separator, which keeps a bare
    // name relative instead of moving it to the root.
    const Case cases[] = {
        {"/a/b", "c.cod", "/a/b/c.cod"},
        {"/a/b/", "c.cod", "/a/b/c.cod"},
        {"C:\\a", "b.txt", "C:\\a\\b.txt"},
        {"C:\\a\\", "b.txt", "C:\\a\\b.txt"}, // no second backslash
        {"", "c.cod", "c.cod"},
        {"/", "tmp", "/tmp"},
        {"/a", "", "/a/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << c.folder.toStdString() << " + " << c.name.toStdString();
}

TEST(CodPathHelpers, GetFileDir)
{
    struct Case
    {
        QString path, expected;
    };
    // The path is cut at its last separator, which is dropped too. Both "/file" and "b.txt"
    // therefore give an empty folder, and a caller cannot tell the root from no folder at all.
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a"},
        {"/opt/qz7/QZ7", "/opt/qz7"},
        {"b.txt", ""},
        {"/a/b/", "/a/b"},
        {"/file", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetFileDir(c.path), c.expected) << c.path.toStdString();
}

TEST(CodVersions, ComparesPartsAsNumbers)
{
    struct Case
    {
        const char *a, *b;
        int expected;
    };
    // Parts are compared as numbers from the left, and the first difference decides. In the first
    // row 8 is less than 10, giving -1, although as text "8" would sort after "10".
    const Case cases[] = {
        {"1.6.1.8", "1.6.1.10", -1}, // numeric, not textual
        {"1.6.1.10", "1.6.1.8", 1},
        {"1.6.1.8", "1.6.1.8", 0},
        {"2.0.0.0", "1.9.9.9", 1},
        {"1.6.1.8.99", "1.6.1.8.1", 0}, // only four parts count
        {"01.6.1.8", "1.6.1.8", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(CodVersions, MissingPartsCountZeroAndNonNumericIsNeverNewer)
{
    struct Case { const char *a; const char *b; int expected; };
    const Case cases[] = {
        {"1.6.1", "1.6.1.0", 0},
        {"1.6.1", "1.6.1.8", -1},
        {"1.6.1.8", "1.6.1", 1},
        {"", "0.0.0.0", 0},
        {"1.6.x.8", "1.6.1.8", -1},
        {"1.6.1.8", "1.6.x.8", 1},
        {"a.b.c.d", "1.6.1.8", -1},
        {"a.b.c.d", "x.y", 0},
        {"1.5.x", "1.6.1.8", -1},   // a difference before the bad part decides
        {"1.7.x", "1.6.1.8", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

class CodFileHelpers : public CodTest::TempFolderTest
{};

TEST_F(CodFileHelpers, FileExistsOnlyForVisibleRegularFiles)
{
    ASSERT_TRUE(writeRaw(data("k.cod"), "x"));
    ASSERT_TRUE(writeRaw(data(".hidden"), "x"));
    // Opening a pipe for reading blocks until a writer appears, so a check that opened the file
    // instead of looking at its type would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(data("pipe")).constData(), 0600), 0);
    struct Case
    {
        QString path;
        bool expected;
    };
    // Wildcards are accepted, so "*.cod" is true because k.cod matches. A caller passing a name
    // with an asterisk gets an answer about any matching file.
    const Case cases[] = {
        {data("k.cod"), true},    {data("missing.cod"), false}, {dataFolder(), false},
        {data(".hidden"), false}, {data("pipe"), false},        {data("*.cod"), true},
        {QString(), false},       {data("nofolder/k.cod"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileExistsW(c.path), c.expected) << c.path.toStdString();
}

TEST_F(CodFileHelpers, DirectoriesExistAndAreCreatedOneLevelDeep)
{
    EXPECT_TRUE(DirExistsW(dataFolder()));
    EXPECT_FALSE(DirExistsW(data("none")));
    ASSERT_TRUE(writeRaw(data("k.cod"), "x"));
    EXPECT_FALSE(DirExistsW(data("k.cod")));

    EXPECT_TRUE(CreateDirW(data("backup")));
    EXPECT_TRUE(DirExistsW(data("backup")));
    // False also means that the folder was already there, so callers who only need it to exist
    // must ask DirExistsW.
    EXPECT_FALSE(CreateDirW(data("backup"))) << "already there";
    EXPECT_FALSE(CreateDirW(data("a/b"))) << "only one level";
    EXPECT_FALSE(DirExistsW(data("a")));
}

TEST_F(CodFileHelpers, StringsRoundTripThroughFilesByteForByte)
{
    // All 256 byte values are written, including zero and the line-end characters, which shows
    // that nothing is converted or cut at a zero byte.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    SaveStrToFile(bytes, data("hello.xml"));
    EXPECT_EQ(LoadFileToStr(data("hello.xml")), bytes);
    // An empty string replaces the 256 bytes with an empty file, unlike SaveStreamToDataFile,
    // which skips empty content.
    SaveStrToFile("", data("hello.xml"));
    EXPECT_EQ(LoadFileToStr(data("hello.xml")), QByteArray());
    // A missing file throws rather than reading as empty, so the two cases stay distinct for the
    // caller.
    EXPECT_THROW(LoadFileToStr(data("missing.xml")), EFileError);
    EXPECT_THROW(LoadFileToStr(dataFolder()), EFileError);
    EXPECT_THROW(SaveStrToFile("x", data("nofolder/hello.xml")), EFileError);
}

TEST_F(CodFileHelpers, SaveStrToFileKeepsTheModeOfAReplacedFile)
{
    ASSERT_TRUE(writeRaw(data("sync.xml"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(data("sync.xml")).constData(), 0640), 0);
    SaveStrToFile("new", data("sync.xml"));
    EXPECT_EQ(modeOf(data("sync.xml")), 0640);

    // A new file is the owner's alone whatever the umask.
    for (const mode_t mask : {mode_t(0), mode_t(022)}) {
        // Removing the file makes each pass create it anew; otherwise the second would just keep
        // the mode left by the first.
        QFile::remove(data("fresh.xml"));
        // The umask belongs to the whole process, so it is put back right after the save. With a
        // mask of 0, a file created with the usual 0666 would stay open to everyone, which the
        // 0600 check would reveal.
        const mode_t old = ::umask(mask);
        SaveStrToFile("fresh", data("fresh.xml"));
        ::umask(old);
        EXPECT_EQ(modeOf(data("fresh.xml")), 0600);
    }
}

TEST_F(CodFileHelpers, FileSize)
{
    ASSERT_TRUE(writeRaw(data("f.cod"), QByteArray(12345, 'z')));
    EXPECT_EQ(GetFileSize64(data("f.cod")), 12345);
    // Missing files, folders and empty paths all give 0, so the size alone does not show whether a
    // file exists.
    EXPECT_EQ(GetFileSize64(data("none")), 0);
    EXPECT_EQ(GetFileSize64(dataFolder()), 0);
    EXPECT_EQ(GetFileSize64(QString()), 0);
}

TEST_F(CodFileHelpers, TempDirHasATrailingSeparatorAndIsEmptyWhenMissing)
{
    EXPECT_EQ(GetTempDirW(), dir.path() + "/tmp/");
    // A temporary folder that does not exist gives an empty string. JoinPath would then return the
    // bare name, so callers have to check for it.
    qputenv("TMPDIR", (dir.path() + "/gone").toUtf8());
    EXPECT_EQ(GetTempDirW(), QString());
}

TEST_F(CodFileHelpers, SpecialFolders)
{
    EXPECT_FALSE(GetSpecialFolder(CSIDL_APPDATA).isEmpty());
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA | 0x8000), GetSpecialFolder(CSIDL_APPDATA)) << "flags are ignored";
    // There is no trailing slash here, unlike the result of GetTempDirW, so names are best added
    // through JoinPath.
    EXPECT_FALSE(GetSpecialFolder(CSIDL_APPDATA).endsWith('/'));
    EXPECT_EQ(GetSpecialFolder(0x24 /* the Windows folder */), QString());
}

TEST_F(CodFileHelpers, SearchListsMatchesAndSkipsExcludedEntries)
{
    for (const char *name : {"a.cod", "b.cod", "c.txt", ".h.cod"})
        ASSERT_TRUE(writeRaw(data(name), QByteArray(5, 'x')));
    ASSERT_TRUE(QDir(dataFolder()).mkdir("d.cod"));

    // This is the full search protocol: FindFirstW fills the record, FindNextW continues while the
    // result is 0, and FindCloseW ends the search even when nothing matched.
    const auto list = [&](const QString &pattern, int attr) {
        QStringList names;
        TSearchRecW f;
        for (int rc = FindFirstW(pattern, attr, f); rc == 0; rc = FindNextW(f))
            names << f.Name;
        FindCloseW(f);
        return names;
    };
    EXPECT_EQ(list(data("*.cod"), 0), QStringList({"a.cod", "b.cod"}));
    // The attributes add to the result instead of filtering it: ordinary files are still listed,
    // and the folder and the hidden file join them. The comparison also relies on the names coming
    // back sorted.
    EXPECT_EQ(list(data("*.cod"), faDirectory | faHidden), QStringList({".h.cod", "a.cod", "b.cod", "d.cod"}));
    EXPECT_EQ(list(data("?.txt"), 0), QStringList({"c.txt"}));
    EXPECT_EQ(list(data("*.*"), 0), QStringList({"a.cod", "b.cod", "c.txt"}));

    TSearchRecW f;
    EXPECT_EQ(FindFirstW(data("a.cod"), 0, f), 0);
    EXPECT_EQ(f.Name, "a.cod");
    EXPECT_EQ(f.Size, 5u);
    EXPECT_EQ(f.Attr & faDirectory, 0);
    EXPECT_GT(f.Time, 0);
    EXPECT_EQ(FindNextW(f), ERROR_NO_MORE_FILES);
    EXPECT_EQ(FindFirstW(data("d.cod"), faDirectory, f), 0);
    EXPECT_EQ(f.Attr & faDirectory, faDirectory);
    // The two error codes separate a folder without matches from a folder that does not exist.
    EXPECT_EQ(FindFirstW(data("*.xml"), 0, f), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstW(data("none/*.cod"), 0, f), ERROR_PATH_NOT_FOUND);
    FindCloseW(f);
}

class CodAtomicWrite : public CodTest::TempFolderTest
{};

TEST_F(CodAtomicWrite, ReplacesWithTheGivenModeAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(writeRaw(data("k.cod"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(data("k.cod")).constData(), 0644), 0);
    // The mode argument wins over the mode of the replaced file, so 0644 becomes 0600.
    FileIO::writeAtomically(data("k.cod"), "new content", 0600);
    EXPECT_EQ(readAll(data("k.cod")), QByteArray("new content"));
    EXPECT_EQ(modeOf(data("k.cod")), 0600);
    EXPECT_EQ(entries(dataFolder()), QStringList({"k.cod"}));
}

TEST_F(CodAtomicWrite, FailedWriteLeavesTheOldFileIntact)
{
    ASSERT_TRUE(writeRaw(data("k.cod"), "old content"));
    {
        // The limit lets the write begin and stops it at 1024 of 100000 bytes, so the failure
        // comes after data has already gone out.
        CodTest::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(FileIO::writeAtomically(data("k.cod"), QByteArray(100000, 'n'), 0600), EFileError);
    }
    EXPECT_EQ(readAll(data("k.cod")), QByteArray("old content"));
    EXPECT_EQ(entries(dataFolder()), QStringList({"k.cod"})) << "the temporary file is removed";
}

TEST_F(CodAtomicWrite, UnwritableFolderLeavesTheOldFileIntact)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind root";
    ASSERT_TRUE(writeRaw(data("k.cod"), "old content"));
    // Mode 0500 forbids creating files in the folder, while k.cod itself could still be written in
    // place. The expected error therefore shows that the writer needs a new file beside the
    // target.
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder()).constData(), 0500), 0);
    EXPECT_THROW(FileIO::writeAtomically(data("k.cod"), "new", 0600), EFileError);
    ::chmod(QFile::encodeName(dataFolder()).constData(), 0700);
    EXPECT_EQ(readAll(data("k.cod")), QByteArray("old content"));
}

TEST_F(CodAtomicWrite, TargetThatCannotBeReplacedLeavesNoTemporaryFile)
{
    // A file cannot be renamed over a folder, so the write gets as far as the replacement and then
    // has to remove its own temporary file.
    ASSERT_TRUE(QDir(dataFolder()).mkpath("k.cod/inner"));
    EXPECT_THROW(FileIO::writeAtomically(data("k.cod"), "new", 0600), EFileError);
    EXPECT_TRUE(DirExistsW(data("k.cod/inner")));
    EXPECT_EQ(entries(dataFolder()), QStringList({"k.cod"}));
}

TEST_F(CodAtomicWrite, FailuresNameTheFileInRussian)
{
    ASSERT_TRUE(writeRaw(data("k.cod"), "old content"));
    ASSERT_TRUE(QDir(dataFolder()).mkpath("folder.cod/inner"));
    struct Case
    {
        const char *name;
        QString path;           // the file the text must name
        const char *expected;   // the text before the path
        std::function<void()> act;
    };
    // Each case reaches a different stage, namely opening, creating, replacing or writing, and
    // every stage has its own wording. The lambdas capture by reference and run only inside the
    // loop below, while the fixture is alive.
    const Case cases[] = {
        {"missing file", data("missing.xml"), "Не удаётся открыть файл \"", [&] { LoadFileToStr(data("missing.xml")); }},
        {"a folder read", data("folder.cod"), "Не удаётся открыть файл \"", [&] { LoadFileToStr(data("folder.cod")); }},
        {"no folder to write in", data("nofolder/hello.xml"), "Не удаётся создать файл \"",
         [&] { SaveStrToFile("x", data("nofolder/hello.xml")); }},
        {"a folder replaced", data("folder.cod"), "Не удаётся заменить файл \"",
         [&] { FileIO::writeAtomically(data("folder.cod"), "new", 0600); }},
        {"the disk refuses the bytes", data("k.cod"), "Не удаётся записать файл \"",
         [&] {
             CodTest::FileSizeLimit limit(1024);
             ASSERT_TRUE(limit.ok());
             FileIO::writeAtomically(data("k.cod"), QByteArray(100000, 'n'), 0600);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.act();
            ADD_FAILURE() << "no error";
        } catch (const EFileError &e) {
            const QString text = QString::fromUtf8(e.what());
            const qsizetype at = text.indexOf(c.path);
            // The path must be found and must have text before it. This has to stop the test body,
            // because left(-1) would return the whole message and confuse the checks that follow.
            ASSERT_GT(at, 0) << e.what();
            EXPECT_EQ(text.left(at), QString::fromUtf8(c.expected)) << e.what();
            // Only the part before the path is checked for language, since the path itself
            // contains Latin letters.
            EXPECT_TRUE(RussianText::IsRussian(text.left(at))) << e.what();
            EXPECT_TRUE(text.mid(at + c.path.size()).startsWith(QStringLiteral("\". "))) << "the system's reason follows";
        }
    }
    // The case with the size limit aimed at this file, so its old content must have survived the
    // failed write.
    EXPECT_EQ(readAll(data("k.cod")), QByteArray("old content"));
}

} // namespace
