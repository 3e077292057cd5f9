// Datasets to and from cod data files: every layer combination, the version stamp, the error
// texts callers match on, and that a failed load leaves the dataset exactly as it was.
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/codfile/ZipContainer.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/dataset/Packet.h"
#include "Platform/Dialogs.h"
#include "TestSupport.h"

namespace {

using CodTest::entries;
using CodTest::modeOf;
using CodTest::readAll;
using CodTest::writeRaw;

// The tests write a three-row dataset through the free functions and through ThlTransformSource,
// load it back and compare whole packets built by DataSetToPacket. The fixture holds two datasets
// with these same five fields: users is the source of the saves, and target is the one a failing
// load is aimed at. SetUp stores a packet of target, and expectTargetUntouched compares against it
// after a failure. One parameterized suite repeats two round trips over the layer combinations,
// while the other tests cover version stamps, error texts, missing and damaged files, and failed
// saves.
std::vector<FieldDef> userFields()
{
    return {FieldDef("id", FieldType::Integer), FieldDef("name", FieldType::WideString, 40),
            FieldDef("login", FieldType::String, 20), FieldDef("admin", FieldType::Boolean),
            FieldDef("since", FieldType::Date)};
}

// Values are given in the order of userFields, so a change to the fields needs a matching change
// here. The rows cover non-ASCII text, the characters {|}~, both boolean values and a null date,
// which must all survive the round trip.
void fillUsers(DataSet &ds)
{
    ds.CreateDataSet();
    ds.AppendRecord({1, QStringLiteral("Aдминистратор"), "admin", true, QDate(2024, 1, 31)});
    ds.AppendRecord({2, QStringLiteral("Пётр Иванов {x|y}~"), "petr", false, QVariant()});
    ds.AppendRecord({3, QStringLiteral("Mary"), "mary", false, QDate(1999, 12, 31)});
}

class CodDataSetFiles : public CodTest::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fillUsers(users);
        // The dataset a failed load must leave alone: other content, cursor on its second row.
        target.CreateDataSet();
        target.AppendRecord({10, QStringLiteral("before"), "b", true, QDate(2020, 2, 2)});
        target.AppendRecord({11, QStringLiteral("before 2"), "c", false, QVariant()});
        // The packet comparison says nothing about the cursor, so the row is set here and checked
        // separately through RecNo.
        target.SetRecNo(2);
        targetBefore = DataSetToPacket(target);
    }

    // Equal packets prove that the rows are the same, while RecNo 2 and id 11 prove that the
    // cursor did not move. The last check catches a load that disables the controls and then
    // throws before enabling them again.
    void expectTargetUntouched()
    {
        EXPECT_TRUE(target.Active());
        EXPECT_EQ(DataSetToPacket(target), targetBefore);
        EXPECT_EQ(target.RecNo(), 2);
        EXPECT_EQ(target.FieldByName("id").AsInteger(), 11);
        EXPECT_FALSE(target.ControlsDisabled());
    }

    // The message of the exception the call raises, or "" when it raises none.
    template<class F>
    static std::string messageOf(F &&call)
    {
        try {
            call();
        } catch (const std::exception &e) {
            // The text is copied into the returned string here, because the pointer from what()
            // dies with the exception.
            return e.what();
        }
        // A call that wrongly succeeds yields an empty string, so comparing with an expected error
        // text fails then too.
        return {};
    }

    // It records the messages shown, so a test can prove that a failed load raised an exception
    // without also opening a dialog.
    Platform::ScriptedDialogs dialogs;
    DataSet users{userFields()};
    DataSet target{userFields()};
    QByteArray targetBefore;
};

struct DataSetLayers
{
    // The name becomes part of the test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    const char *fileName;
    bool encipher;
    QByteArray key;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DataSetLayers. Without it a failure would print the raw bytes of the struct.
void PrintTo(const DataSetLayers &l, std::ostream *os) { *os << l.name; }

const DataSetLayers dataSetLayerCases[] = {
    {"plain", "a.cod", false, {}},
    {"aes_default_key", "i.cod", true, {}},
    {"aes_installation_key", "k.cod", true, "TPPK-4711-0000-0000-0000-0000-XY"},
    {"zip", "e.zip", false, {}},
    {"zip_aes", "k.zip", true, "TPPK-4711-0000-0000-0000-0000-XY"},
};

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CodDataSetLayers : public CodDataSetFiles, public ::testing::WithParamInterface<DataSetLayers>
{};

TEST_P(CodDataSetLayers, RoundTripsEveryRowAndField)
{
    const DataSetLayers &l = GetParam();
    const QString path = data(l.fileName);
    SaveDataSetToFile(path, users, l.encipher, l.key);
    EXPECT_EQ(modeOf(path), 0600);
    // The data file must be alone in the folder, which shows that no temporary file stays behind
    // after a save.
    EXPECT_EQ(entries(dataFolder()), QStringList({l.fileName}));
    // The word is both a field name and the first row's login, so an unprotected packet would
    // contain it.
    if (l.encipher || SplitDataFilePath(path).isZip) {
        EXPECT_FALSE(readAll(path).contains("admin")) << "no plain text in the file";
    }
    // Comparing whole files works only because EncipherData gives the same bytes for the same
    // packet and key.
    if (l.encipher && !SplitDataFilePath(path).isZip) {
        EXPECT_EQ(readAll(path), EncipherData(DataSetToPacket(users), l.key));
    }

    // No field definitions are given, so the structure has to come from the file as well as the
    // rows.
    DataSet loaded;
    LoadDataSetFromFile(path, loaded, l.encipher, l.key);
    EXPECT_TRUE(loaded.Active());
    EXPECT_EQ(loaded.RecordCount(), 3);
    EXPECT_EQ(DataSetToPacket(loaded), DataSetToPacket(users));
    loaded.First();
    EXPECT_EQ(loaded.FieldByName("name").AsString(), QStringLiteral("Aдминистратор"));
}

TEST_P(CodDataSetLayers, TransformSourceRoundTripsWithAndWithout3Des)
{
    const DataSetLayers &l = GetParam();
    const QString path = data(l.fileName);
    ThlTransformSource source;
    // A new source has enciphering switched on, so the plain cases depend on this call coming
    // before the save. The load uses the same object and therefore the same setting.
    source.setIsCrypto(l.encipher);
    source.SaveDataSet(path, users, l.key);
    EXPECT_EQ(modeOf(path), 0600);
    DataSet loaded;
    source.LoadDataSet(path, loaded, l.key);
    EXPECT_EQ(DataSetToPacket(loaded), DataSetToPacket(users));
}

// The five cases run through both tests, giving names such as
// CodLayers/CodDataSetLayers.RoundTripsEveryRowAndField/zip_aes.
INSTANTIATE_TEST_SUITE_P(CodLayers, CodDataSetLayers, ::testing::ValuesIn(dataSetLayerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CodDataSetFiles, VersionStampIsWrittenAndRead)
{
    struct Case
    {
        // A missing stamp and a stamp of 0 both read back as 0, so a reader cannot tell them
        // apart.
        std::optional<int> stamp;
        int expected;
    };
    for (const Case &c : {Case{7, 7}, Case{std::nullopt, 0}, Case{0, 0}, Case{20240131, 20240131}}) {
        // Every pass overwrites the same file. The second pass, without a stamp, therefore also
        // shows that the 7 from the first does not linger.
        SaveDataSetToFile(data("a.cod"), users, false, {}, c.stamp);
        int version = -1;
        DataSet loaded;
        LoadDataSetFromFileVer(data("a.cod"), loaded, version, false);
        EXPECT_EQ(version, c.expected);
        EXPECT_EQ(loaded.RecordCount(), 3);
    }
    SaveDataSetToFile(data("k.zip"), users, true, "key", 12);
    int version = 0;
    DataSet loaded;
    LoadDataSetFromFileVer(data("k.zip"), loaded, version, true, "key");
    EXPECT_EQ(version, 12);
}

TEST_F(CodDataSetFiles, PacketVersionAttributeIsNotTakenForTheStamp)
{
    ASSERT_TRUE(writeRaw(data("a.cod"),
                         "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                         "<FIELD attrname=\"id\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA>"
                         "<ROWDATA><ROW id=\"5\"/></ROWDATA></DATAPACKET>"));
    // Starting at -1 shows that the loader really assigns 0 when it finds no stamp, and does not
    // merely leave the variable alone.
    int version = -1;
    DataSet loaded;
    LoadDataSetFromFileVer(data("a.cod"), loaded, version, false);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(loaded.FieldByName("id").AsInteger(), 5);
}

TEST_F(CodDataSetFiles, WrongKeyGivesTheEncryptingErrorAndLeavesTheDataset)
{
    SaveDataSetToFile(data("k.cod"), users, true, "right key right key right key 32");
    EXPECT_EQ(messageOf([&] { LoadDataSetFromFile(data("k.cod"), target, true, "wrong key"); }),
              "Error raise while encrypting process.");
    expectTargetUntouched();

    int version = 99;
    const std::string withReason =
        messageOf([&] { LoadDataSetFromFileVer(data("k.cod"), target, version, true, "wrong key"); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The plain loader gives the bare sentence, while the Ver variant adds a space and the reason,
    // hence the length check that follows.
    EXPECT_EQ(withReason.rfind("Error raise while encrypting process. ", 0), 0u) << withReason;
    EXPECT_GT(withReason.size(), std::string("Error raise while encrypting process. ").size());
    // The version goes from 99 to 0 although the load failed, so a caller never keeps a stale
    // number.
    EXPECT_EQ(version, 0);
    expectTargetUntouched();

    ThlTransformSource source;
    source.SaveDataSet(data("old.cod"), users, "right key");
    EXPECT_EQ(messageOf([&] { source.LoadDataSet(data("old.cod"), target, "wrong key"); }),
              "Error raise while encrypting process.");
    expectTargetUntouched();
}

TEST_F(CodDataSetFiles, EncipheredFileReadPlainGivesTheLoadingError)
{
    SaveDataSetToFile(data("k.cod"), users, true);
    // Nothing is deciphered here, so the failure shows up as an unreadable packet and carries the
    // loading text, not the encrypting one.
    EXPECT_EQ(messageOf([&] { LoadDataSetFromFile(data("k.cod"), target, false); }),
              "Error raise while loading process.");
    expectTargetUntouched();
}

TEST_F(CodDataSetFiles, DamagedFilesFailCleanly)
{
    SaveDataSetToFile(data("good.cod"), users, false);
    const QByteArray good = readAll(data("good.cod"));
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"truncated packet", good.left(good.size() / 2)},
        {"garbage", QByteArray("\x01\x02garbage\xff\xfe not xml at all")},
        {"empty file", QByteArray()},
        {"other XML", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"packet without fields", "<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeRaw(data("a.cod"), c.bytes));
        EXPECT_EQ(messageOf([&] { LoadDataSetFromFile(data("a.cod"), target, false); }),
                  "Error raise while loading process.")
            << c.what;
        expectTargetUntouched();
        int version = 5;
        EXPECT_EQ(messageOf([&] { LoadDataSetFromFileVer(data("a.cod"), target, version, false); })
                      .rfind("Error raise while loading process. ", 0),
                  0u)
            << c.what;
        expectTargetUntouched();
    }
    // Damaged zip containers raise the archive's own error, still without touching the dataset.
    ASSERT_TRUE(writeRaw(data("k.zip"), good.left(40)));
    // The name ends in zip but the bytes are the start of a plain packet. EZipError passes through
    // as it is, without being turned into the loading text.
    EXPECT_THROW(LoadDataSetFromFile(data("k.zip"), target, false), EZipError);
    expectTargetUntouched();
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(CodDataSetFiles, MissingFileRaisesWithoutAMessage)
{
    const QString path = data("i.cod");
    EXPECT_EQ(messageOf([&] { LoadDataSetFromFile(path, target, true); }),
              ("Cannot find specified file:" + path).toStdString());
    EXPECT_THROW(LoadDataSetFromFile(path, target, true), ECodFileNotFound);
    int version = 3;
    // This variant leaves the path out of its text, unlike the other two loaders, so callers
    // matching on the message must treat them differently.
    EXPECT_EQ(messageOf([&] { LoadDataSetFromFileVer(path, target, version, true); }), "Cannot find specified file.");
    EXPECT_EQ(version, 0);
    ThlTransformSource source;
    EXPECT_EQ(messageOf([&] { source.LoadDataSet(path, target); }), ("Cannot find specified file:" + path).toStdString());
    expectTargetUntouched();
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(CodDataSetFiles, CleanUpDropsWhatPrecedesTheDeclaration)
{
    const QByteArray packet = DataSetToPacket(users);
    // The loaded packet is compared with this one whole, which is only fair if the packet itself
    // starts at the declaration.
    ASSERT_TRUE(packet.startsWith("<?xml"));
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool enciphered;
    };
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + packet, false},
        {"junk", "junk before the packet " + packet, false},
        {"junk, enciphered", EncipherData("\r\n\r\n" + packet), true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeRaw(data("b.cod"), c.bytes));
        DataSet loaded;
        // The last argument turns the clean-up on. In the enciphered case the junk lies inside the
        // plain text, so it can only be dropped after deciphering.
        LoadDataSetFromFile(data("b.cod"), loaded, c.enciphered, {}, true);
        EXPECT_EQ(DataSetToPacket(loaded), packet) << c.what;
    }
}

TEST_F(CodDataSetFiles, ClosedDatasetWritesNothing)
{
    // The dataset has fields but was never created, so it is not active. Saving it is silently
    // skipped: no file and no exception.
    DataSet closed{userFields()};
    SaveDataSetToFile(data("a.cod"), closed, false);
    ThlTransformSource().SaveDataSet(data("b.cod"), closed);
    EXPECT_TRUE(entries(dataFolder()).isEmpty());
}

TEST_F(CodDataSetFiles, FailedSaveKeepsTheOldFile)
{
    SaveDataSetToFile(data("k.cod"), users, true, "key");
    const QByteArray before = readAll(data("k.cod"));
    DataSet bigger{userFields()};
    bigger.CreateDataSet();
    for (int i = 0; i < 500; ++i)
        bigger.AppendRecord({i, QStringLiteral("user %1").arg(i), "u", false, QVariant()});
    {
        // The limit is 100 bytes above the old file's size, so the three-row file would fit but
        // the 500-row one breaks off during writing.
        CodTest::FileSizeLimit limit(static_cast<rlim_t>(before.size()) + 100);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(SaveDataSetToFile(data("k.cod"), bigger, true, "key"), EFileError);
        EXPECT_THROW(ThlTransformSource().SaveDataSet(data("k.cod"), bigger), EFileError);
    }
    EXPECT_EQ(readAll(data("k.cod")), before);
    EXPECT_EQ(entries(dataFolder()), QStringList({"k.cod"}));
    // The old file must still open with its old key, not merely have the same bytes.
    DataSet loaded;
    LoadDataSetFromFile(data("k.cod"), loaded, true, "key");
    EXPECT_EQ(loaded.RecordCount(), 3);
}

} // namespace
