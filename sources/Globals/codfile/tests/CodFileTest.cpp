// Cod data files at the byte level: the path split and every layer combination on disk.
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/codfile/ZipContainer.h"
#include "Platform/Dialogs.h"
#include "TestSupport.h"
#include "tests/support/KillPoints.h"

namespace {

using CodTest::entries;
using CodTest::modeOf;
using CodTest::readAll;
using CodTest::writeRaw;

// These tests follow bytes from the caller to the disk and back. The file name decides whether
// there is a zip layer and a flag decides whether there is a cipher layer, with the cipher applied
// first and the archive wrapped around it. The free functions come first and ThlTransformSource,
// with its own container format, after them. Expected disk content is built separately with
// EncipherData or taken out with UnzipEntry, so a matching mistake in save and load would still
// show. Failed loads must leave the caller's buffer alone, and the last test covers archives
// directly.
TEST(CodSplitPath, TakesThePathApartFromItsEnd)
{
    struct Case
    {
        QString path, folder, fileName, baseName, extension;
        bool isZip;
    };
    // In each row folder plus fileName gives the path back, and baseName plus extension gives
    // fileName. The base name keeps its dot: a.b.zip splits into "a.b." and "zip". Without a dot
    // the whole name counts as the extension, and a dot in a folder name, as in /q/da.ta/noext, is
    // not considered.
    const Case cases[] = {
        {"/q/data/k.cod", "/q/data/", "k.cod", "k.", "cod", false},
        {"/q/data/k.zip", "/q/data/", "k.zip", "k.", "zip", true},
        {"/q/data/K.ZIP", "/q/data/", "K.ZIP", "K.", "ZIP", false}, // only lower-case "zip"
        {"/q/data/noext", "/q/data/", "noext", "", "noext", false},
        {"/q/da.ta/noext", "/q/da.ta/", "noext", "", "noext", false},
        {"C:\\QZ7\\data\\a.b.zip", "C:\\QZ7\\data\\", "a.b.zip", "a.b.", "zip", true},
        {"k.cod", "", "k.cod", "k.", "cod", false},
        {"/q/data/k.", "/q/data/", "k.", "k.", "", false},
    };
    for (const Case &c : cases) {
        const TDataFilePath p = SplitDataFilePath(c.path);
        EXPECT_EQ(p.folder, c.folder) << c.path.toStdString();
        EXPECT_EQ(p.fileName, c.fileName) << c.path.toStdString();
        EXPECT_EQ(p.baseName, c.baseName) << c.path.toStdString();
        EXPECT_EQ(p.extension, c.extension) << c.path.toStdString();
        EXPECT_EQ(p.isZip, c.isZip) << c.path.toStdString();
    }
    // The entry keeps the base name and takes the cod extension, so "k." plus "cod" gives k.cod.
    EXPECT_EQ(DataFileZipEntry(SplitDataFilePath("/q/data/k.zip")), "k.cod");
}

// One combination of the layers a data file may have.
struct Layers
{
    const char *name;
    // The extension alone selects the zip layer, so changing a name here can change what the case
    // tests.
    const char *fileName;
    bool encipher;
    QByteArray key;
};

// The names become test name suffixes and must stay unique. The last case has no dot, so its
// extension is "plainfile", which is not zip, and the bytes go to disk without an archive.
const Layers layerCases[] = {
    {"plain", "a.cod", false, {}},
    {"aes_default_key", "i.cod", true, {}},
    {"aes_installation_key", "k.cod", true, "0123456789ABCDEF0123456789ABCDEF"},
    {"zip", "a.zip", false, {}},
    {"zip_aes", "k.zip", true, "0123456789ABCDEF0123456789ABCDEF"},
    {"no_dot_in_name", "plainfile", false, {}},
};

void PrintTo(const Layers &l, std::ostream *os) { *os << l.name; }

class CodStreamLayers : public CodTest::TempFolderTest, public ::testing::WithParamInterface<Layers>
{};

TEST_P(CodStreamLayers, RoundTripWithTheRightBytesOnDisk)
{
    const Layers &l = GetParam();
    const QString path = data(l.fileName);
    const QByteArray packet = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>";
    const QByteArray callers = packet;
    SaveStreamToDataFile(path, callers, l.encipher, l.key);
    EXPECT_EQ(callers, packet) << "the caller's bytes must stay plain";

    const QByteArray onDisk = readAll(path);
    // This is the content inside the archive, if there is one: the cipher works on the packet and
    // the zip then holds the enciphered bytes.
    const QByteArray expectedContent = l.encipher ? EncipherData(packet, l.key) : packet;
    if (SplitDataFilePath(path).isZip) {
        // These four bytes are the signature of a zip local file header, which opens an archive
        // that has entries.
        EXPECT_TRUE(onDisk.startsWith("PK\x03\x04"));
        EXPECT_FALSE(onDisk.contains("DATAPACKET"));
        // Opening the entry by its derived name and the shared password checks both, as the loader
        // needs them to match.
        EXPECT_EQ(UnzipEntry(onDisk, DataFileZipEntry(SplitDataFilePath(path)), CodZipPassword()), expectedContent);
    } else {
        EXPECT_EQ(onDisk, expectedContent);
    }
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(entries(dataFolder()), QStringList({l.fileName}));

    QByteArray back;
    // The return value only tells whether the file was found; other failures arrive as exceptions.
    ASSERT_TRUE(LoadDataFileToStream(path, back, l.encipher, l.key));
    EXPECT_EQ(back, packet);
}

INSTANTIATE_TEST_SUITE_P(CodLayers, CodStreamLayers, ::testing::ValuesIn(layerCases),
                         [](const auto &info) { return std::string(info.param.name); });

class CodStreamFiles : public CodTest::TempFolderTest
{
protected:
    Platform::ScriptedDialogs dialogs;
};

TEST_F(CodStreamFiles, EmptyStreamWritesNoFile)
{
    // An empty stream is skipped without an error, so a file saved earlier under that name would
    // not be emptied by such a call.
    SaveStreamToDataFile(data("e.cod"), {}, false);
    SaveStreamToDataFile(data("k.zip"), {}, true);
    EXPECT_TRUE(entries(dataFolder()).isEmpty());
}

TEST_F(CodStreamFiles, MissingFileIsReportedToTheCallerAloneAndLeavesTheStream)
{
    QByteArray stream = "untouched";
    // A missing file gives false here, while the dataset loaders throw ECodFileNotFound for the
    // same situation.
    EXPECT_FALSE(LoadDataFileToStream(data("none.cod"), stream, true));
    EXPECT_EQ(stream, QByteArray("untouched"));
    EXPECT_TRUE(dialogs.messages().isEmpty());   // nothing was created, and the worker has no screen
    EXPECT_FALSE(QFile::exists(data("none.cod")));
}

TEST_F(CodStreamFiles, ZipWithoutItsEntryOrDamagedRaisesTheArchiveError)
{
    // The archive is valid and has the right password, but k.zip must hold k.cod, so the lookup by
    // name is what fails.
    ASSERT_TRUE(writeRaw(data("k.zip"), ZipSingleEntry("other.cod", "x", CodZipPassword())));
    QByteArray stream = "untouched";
    EXPECT_THROW(LoadDataFileToStream(data("k.zip"), stream, false), EZipError);
    ASSERT_TRUE(writeRaw(data("k.zip"), "garbage, not an archive"));
    EXPECT_THROW(LoadDataFileToStream(data("k.zip"), stream, false), EZipError);
    EXPECT_EQ(stream, QByteArray("untouched"));
}

TEST_F(CodStreamFiles, ReplacingAFileKeepsMode0600)
{
    ASSERT_TRUE(writeRaw(data("k.cod"), "old"));
    // The mode is set explicitly so that the test does not depend on the umask. Data files are
    // forced back to 0600, whereas SaveStrToFile keeps the mode it finds.
    ASSERT_EQ(::chmod(QFile::encodeName(data("k.cod")).constData(), 0644), 0);
    SaveStreamToDataFile(data("k.cod"), "new", true, "key");
    EXPECT_EQ(modeOf(data("k.cod")), 0600);
}

TEST_F(CodStreamFiles, WriteKilledAtEveryStepLeavesTheOldOrTheNewFileReadable)
{
    for (const char *name : {"k.cod", "k.zip"}) {
        SCOPED_TRACE(name);
        const QString path = data(name);
        // The contents differ in length as well as text, 850 bytes against 1360, so a mixture of
        // the two cannot equal either.
        const QByteArray oldContent = QByteArray("<DATAPACKET old/>").repeated(50);
        const QByteArray newContent = QByteArray("<DATAPACKET new/>").repeated(80);
        SaveStreamToDataFile(path, oldContent, true, "key");
        bool replaced = false;
        const int steps = KillPoints::KillAtEveryStep(
            [&] { SaveStreamToDataFile(path, newContent, true, "key"); },
            [&](KillPoints::Outcome outcome) {
                // A later start removes the temporary file the killed write left; the file reads whole.
                FileIO::removeStaleTemporaries(dataFolder(), 0);
                EXPECT_EQ(entries(dataFolder()), QStringList{QString::fromLatin1(name)});
                QByteArray stream;
                // After a kill at any step the file must exist and decipher. A failed ASSERT
                // inside this lambda leaves only the lambda, not the whole test.
                ASSERT_TRUE(LoadDataFileToStream(path, stream, true, "key"));
                if (stream == newContent)
                    replaced = true;
                else
                    EXPECT_EQ(stream, oldContent);
                if (outcome == KillPoints::Outcome::Finished) {
                    EXPECT_TRUE(replaced);
                }
            });
        // A minimum number of steps guards against the test passing because the write was hardly
        // interrupted at all.
        EXPECT_GE(steps, 4);
        // The next name needs an empty folder, since the check after each kill expects exactly one
        // entry.
        QFile::remove(path);
    }
}

class CodTransformStreams : public CodTest::TempFolderTest
{
protected:
    Platform::ScriptedDialogs dialogs;
};

TEST_F(CodTransformStreams, DefaultsAndSplitFields)
{
    ThlTransformSource source;
    EXPECT_TRUE(source.isCrypto());
    EXPECT_FALSE(source.isZip());
    EXPECT_EQ(source.FileFormat(), TDataPacketFormat::dfBinary);
    EXPECT_EQ(source.ZipPass(), CodZipPassword());

    source.SaveStream(data("k.zip"), "content");
    // SaveStream splits the path and the object remembers the parts, so isZip describes the last
    // path used. It turns true for k.zip and false again for k.cod below.
    EXPECT_TRUE(source.isZip());
    EXPECT_EQ(source.FilePath(), dataFolder() + "/");
    EXPECT_EQ(source.FileName(), "k.zip");
    EXPECT_EQ(source.BaseName(), "k.");
    EXPECT_EQ(source.FileExt(), "zip");
    source.SaveStream(data("k.cod"), "content");
    EXPECT_FALSE(source.isZip());
}

TEST_F(CodTransformStreams, LayerCombinationsRoundTrip)
{
    struct Case
    {
        const char *fileName;
        bool crypto;
        QByteArray key;
    };
    const Case cases[] = {
        {"k.cod", true, {}}, {"k.cod", true, "installation key"}, {"k.zip", true, {}},
        {"a.cod", false, {}}, {"a.zip", false, {}},
    };
    const QByteArray packet = "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"/>";
    for (const Case &c : cases) {
        ThlTransformSource source;
        source.setIsCrypto(c.crypto);
        const QString path = data(c.fileName);
        const QByteArray callers = packet;
        source.SaveStream(path, callers, c.key);
        EXPECT_EQ(callers, packet);
        EXPECT_EQ(modeOf(path), 0600);
        QByteArray content = readAll(path);
        // The zip flag is valid only after SaveStream has seen the path, so the archive is opened
        // here and not earlier.
        if (source.isZip())
            content = UnzipEntry(content, DataFileZipEntry(SplitDataFilePath(path)), CodZipPassword());
        // Enciphered content starts with this tag and plain content does not, so one comparison
        // with the flag covers both kinds of case.
        EXPECT_EQ(content.startsWith("QZ3D"), c.crypto) << c.fileName;
        EXPECT_EQ(content.contains("DATAPACKET"), !c.crypto) << c.fileName;

        QByteArray back;
        ASSERT_TRUE(source.LoadStream(path, back, c.key));
        EXPECT_EQ(back, packet) << c.fileName;
        // Two cases share k.cod, and removing the file ensures that the second cannot read what
        // the first one left.
        QFile::remove(path);
    }
}

TEST_F(CodTransformStreams, WrongKeyGivesTheEncryptingError)
{
    ThlTransformSource source;
    source.SaveStream(data("k.cod"), "<?xml version=\"1.0\"?><DATAPACKET/>", "right key");
    QByteArray stream = "untouched";
    try {
        source.LoadStream(data("k.cod"), stream, "wrong key");
        ADD_FAILURE() << "no exception";
    } catch (const ECodFileError &e) {
        EXPECT_STREQ(e.what(), "Error raise while encrypting process.");
    }
    EXPECT_EQ(stream, QByteArray("untouched"));
}

// The padding check passes for about one wrong key in 256; such a key must still be refused
// rather than hand over garbage as the file's content.
TEST_F(CodTransformStreams, WrongKeyThatPassesThePaddingIsRefusedToo)
{
    ThlTransformSource source;
    source.SaveStream(data("k.cod"), "<?xml version=\"1.0\"?><DATAPACKET/>", "right key");
    QFile file(data("k.cod"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray container = file.readAll();
    QByteArray slipsThrough;
    // The keys are tried in a fixed order. With about one hit in 256, a search of 100000 keys is
    // practically certain to find one.
    for (int i = 0; i < 100000 && slipsThrough.isEmpty(); ++i) {
        const QByteArray key = "wrong key " + QByteArray::number(i);
        try {
            // A key qualifies when the container opens without ECipherError but the result does
            // not start with '<', as the saved content does.
            if (!OpenTripleDesContainer(container, key).startsWith('<'))
                slipsThrough = key;
        } catch (const ECipherError &) {
        }
    }
    // Without such a key the check below would prove nothing, so the test stops here.
    ASSERT_FALSE(slipsThrough.isEmpty());
    QByteArray stream = "untouched";
    EXPECT_THROW(source.LoadStream(data("k.cod"), stream, slipsThrough), ECodFileError);
    EXPECT_EQ(stream, QByteArray("untouched"));
}

TEST_F(CodTransformStreams, MissingFileIsReportedToTheCallerAlone)
{
    ThlTransformSource source;
    QByteArray stream = "untouched";
    EXPECT_FALSE(source.LoadStream(data("k.cod"), stream));
    EXPECT_EQ(stream, QByteArray("untouched"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace

TEST(ZipArchives, PlainArchivesTheirCheckAndTheEntryCap)
{
    const QByteArray plain = ZipSingleEntry(QStringLiteral("RebootQZ7.exe"), "0123456789", QByteArray());
    EXPECT_TRUE(IsZipArchive(plain));
    EXPECT_EQ(UnzipEntry(plain, QStringLiteral("RebootQZ7.exe"), QByteArray()), QByteArray("0123456789"));
    // The cap is inclusive: the entry has ten bytes, so a cap of 10 passes and 9 is refused.
    EXPECT_EQ(UnzipEntry(plain, QStringLiteral("RebootQZ7.exe"), QByteArray(), 10), QByteArray("0123456789"));
    // Refused before anything is read.
    EXPECT_THROW(UnzipEntry(plain, QStringLiteral("RebootQZ7.exe"), QByteArray(), 9), EZipError);
    // A zip keeps its directory at the end, so the first half of an archive has lost it and no
    // longer counts as one.
    for (const QByteArray &bad : {QByteArray(), QByteArray("<html>error</html>"), plain.left(plain.size() / 2)})
        EXPECT_FALSE(IsZipArchive(bad));
}
