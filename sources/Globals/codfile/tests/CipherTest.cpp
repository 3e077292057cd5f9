// The stream cipher, the older 3DES container and the zip layer, each against answers computed
// outside this code (openssl enc, unzip) where one can be had.
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"
#include "TestSupport.h"
#include "tests/support/ZipProbe.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace {

// The fixed seed gives the same bytes on each run, so a failing case can be repeated.
QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = static_cast<char>(gen.bounded(256));
    return out;
}

// Vectors from `openssl enc -aes-256-cfb8 -K <key as hex> -iv 35313933373238343631393337323835`.
struct CfbVector
{
    const char *name;
    QByteArray key;        // key text handed to the routine
    QByteArray plain;
    const char *cipherHex;
};

// The first two rows share one cipher text, which pins the empty key text to the default key. The
// other two pin the key length rule: "short" is 5 bytes and gets 27 zero bytes, and the 36-byte
// key loses its last 4, "TAIL".
const CfbVector cfbVectors[] = {
    {"default key", QByteArray(), QByteArray("<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"/>"),
     "121ef5e9e3d28f68d6147bb0afe5b3babd20b97314c1f2e67e29a556f0f18a76318feacfd686f79f34b6c1537e6ac8e4"},
    {"default key spelled out", QByteArray("9F4E7A0B52C8D1E6F37B04A9C5E2D81B"),
     QByteArray("<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"/>"),
     "121ef5e9e3d28f68d6147bb0afe5b3babd20b97314c1f2e67e29a556f0f18a76318feacfd686f79f34b6c1537e6ac8e4"},
    {"short key padded with zero bytes", QByteArray("short"), QByteArray("ABC"), "8d6e35"},
    {"long key cut to 32 bytes", QByteArray("0123456789abcdef0123456789abcdefTAIL"), QByteArray("ABC"), "35f32d"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CfbVector; without it a failure would print the struct's raw bytes.
void PrintTo(const CfbVector &v, std::ostream *os) { *os << v.name; }

class CodCfbKnownAnswer : public ::testing::TestWithParam<CfbVector>
{};

TEST_P(CodCfbKnownAnswer, EnciphersAndDeciphersToTheVector)
{
    const CfbVector &v = GetParam();
    const QByteArray expected = QByteArray::fromHex(v.cipherHex);
    EXPECT_EQ(EncipherData(v.plain, v.key).toHex(), expected.toHex());
    EXPECT_EQ(DecipherData(expected, v.key), v.plain);

    // The in-place routines run on one buffer, so the second call has to undo exactly what the
    // first one left there.
    QByteArray stream = v.plain;
    EncryptDataStream(stream, v.key);
    EXPECT_EQ(stream, expected);
    DecryptDataStream(stream, v.key);
    EXPECT_EQ(stream, v.plain);
}

INSTANTIATE_TEST_SUITE_P(CodVectors, CodCfbKnownAnswer, ::testing::ValuesIn(cfbVectors),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, and no duplicates: "default key spelled out"
                             // becomes "default_key_spelled_out". Rows that differ only in
                             // punctuation would collide.
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(CodCfb8, MatchesTheOpensslCommandOnRandomData)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command";
    // Exactly 32 bytes, so neither padding nor cutting of the key takes part and the command gets
    // the same key as EncipherData.
    const QByteArray key = "k.cod installation key 12345678!"; // 32 bytes
    const QByteArray plain = randomBytes(5000, 7);
    QProcess p;
    p.start(openssl, {"enc", "-aes-256-cfb8", "-K", QString::fromLatin1(key.toHex()), "-iv",
                      QString::fromLatin1(QByteArray(DataCipherIV).toHex())});
    ASSERT_TRUE(p.waitForStarted());
    p.write(plain);
    // The command reads its input to the end, so without closing the channel it would keep waiting
    // and waitForFinished would time out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0);
    EXPECT_EQ(EncipherData(plain, key), p.readAllStandardOutput());
}

TEST(CodCfb8, IsLengthPreservingDeterministicAndInverse)
{
    // The lengths lie on and around the 16-byte AES block, where a cipher working in whole blocks
    // would pad or lose bytes.
    for (qsizetype n : {1, 15, 16, 17, 255, 4099}) {
        const QByteArray plain = randomBytes(n, static_cast<quint32>(n));
        const QByteArray once = EncipherData(plain, "some key");
        EXPECT_EQ(once.size(), n);
        EXPECT_EQ(EncipherData(plain, "some key"), once);
        // For n = 1 a cipher byte could equal the plain one by chance, about once in 256. Seed and
        // key are fixed, so the result doesn't vary between runs, but a new seed or key might hit
        // such a case.
        EXPECT_NE(once, plain);
        EXPECT_EQ(DecipherData(once, "some key"), plain);
        EXPECT_NE(DecipherData(once, "other key"), plain);
    }
}

// A download enciphered portion by portion as it arrives must be the file the whole-data
// cipher would have written, whatever the portions' sizes.
TEST(CodCfb8, PortionsGiveWhatTheWholeGives)
{
    // The length is no multiple of the larger portions, so the last one is short: with 32768 the
    // calls get 32768, 32768 and 4464 bytes.
    const QByteArray plain = randomBytes(70000, 7);
    for (const qsizetype portion : {1, 15, 16, 17, 32768}) {
        SCOPED_TRACE(portion);
        for (const auto direction : {TDataStreamCipher::Encipher, TDataStreamCipher::Decipher}) {
            // One object serves all portions of a pass, because each byte's keystream depends on
            // the cipher bytes before it; a new object per portion would start again from the IV.
            TDataStreamCipher cipher("some key", direction);
            QByteArray joined, out;
            for (qsizetype at = 0; at < plain.size(); at += portion) {
                // The test expects Update to replace the content of out: joined collects it after
                // each call, so output that accumulated in out would be counted repeatedly.
                cipher.Update(plain.constData() + at, std::min(portion, plain.size() - at), out);
                joined += out;
            }
            // Deciphering random bytes is a fair check too, since CFB8 has no padding or format
            // that could reject them.
            EXPECT_EQ(joined, direction == TDataStreamCipher::Encipher ? EncipherData(plain, "some key")
                                                                        : DecipherData(plain, "some key"));
        }
    }
}

TEST(CodCfb8, EmptyStreamIsLeftAlone)
{
    QByteArray empty;
    EncryptDataStream(empty);
    EXPECT_TRUE(empty.isEmpty());
    DecryptDataStream(empty, "k");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(EncipherData({}).isEmpty());
}

// "QZ3D" + IV 0102030405060708 + `openssl enc -des-ede3-cbc` with the first 24 bytes of
// SHA-256("legacy key") of "QZ7 legacy container: hello".
const QByteArray legacyVector = QByteArray("QZ3D") + QByteArray::fromHex("0102030405060708")
                                + QByteArray::fromHex("24f6ada27c14bd6d8d96133c15eb874e77bb5df05e5c9ad5532389da484e49b4");

TEST(CodTripleDes, OpensAContainerMadeByOpenssl)
{
    // Only opening is compared with the fixed bytes, since sealing picks a fresh IV each time. The
    // text is 27 bytes, which padding brings to the 32 bytes of cipher text in the vector.
    EXPECT_EQ(OpenTripleDesContainer(legacyVector, "legacy key"), QByteArray("QZ7 legacy container: hello"));
}

TEST(CodTripleDes, RoundTripsWithPaddingAndRandomIv)
{
    for (qsizetype n : {0, 1, 7, 8, 9, 1000}) {
        const QByteArray plain = randomBytes(n, 99);
        const QByteArray sealed = SealTripleDesContainer(plain, "key text");
        EXPECT_TRUE(sealed.startsWith("QZ3D"));
        // Magic and IV take 12 bytes, and padding always adds 1 to 8 bytes: n = 7 gives 12 + 8 =
        // 20, while n = 8 needs a whole extra block and gives 12 + 16 = 28. Even empty data has
        // one block.
        EXPECT_EQ(sealed.size(), 4 + 8 + (n / 8 + 1) * 8) << n;
        EXPECT_EQ(OpenTripleDesContainer(sealed, "key text"), plain);
        EXPECT_NE(SealTripleDesContainer(plain, "key text").mid(4, 8), sealed.mid(4, 8)) << "IV must be fresh";
    }
}

TEST(CodTripleDes, RefusesWrongKeyAndDamagedData)
{
    const QByteArray sealed = SealTripleDesContainer(QByteArray(100, 'x'), "right");
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QByteArray key;
    };
    // The wrong-key case uses the fixed vector on purpose. CBC padding accepts about one wrong key
    // in 256, so a freshly sealed container with its random IV would make this test fail now and
    // then. The sealed one is 116 bytes; cutting 3 leaves 101 bytes of cipher text, no multiple of
    // 8.
    const Case cases[] = {
        {"wrong key", legacyVector, "wrong key"},
        {"no magic", QByteArray("QZ3X") + sealed.mid(4), "right"},
        {"truncated to a partial block", sealed.left(sealed.size() - 3), "right"},
        {"header only", sealed.left(12), "right"},
        {"empty", QByteArray(), "right"},
        {"plain text", QByteArray("<?xml version=\"1.0\"?>"), "right"},
    };
    for (const Case &c : cases)
        EXPECT_THROW(OpenTripleDesContainer(c.bytes, c.key), ECipherError) << c.what;
}

TEST(CodZipLayer, PasswordIsBuiltFromUpperCaseHex)
{
    // Only the form is checked, not the value, so this test still passes when the password's
    // numbers change. The conversion to a 64-bit number also limits the text to 16 significant hex
    // digits.
    const QByteArray pass = CodZipPassword();
    EXPECT_GE(pass.size(), 4);
    EXPECT_EQ(pass, pass.toUpper());
    bool ok = false;
    pass.toULongLong(&ok, 16);
    EXPECT_TRUE(ok);
}

TEST(CodZipLayer, OneDeflatedEncryptedEntryThatRoundTrips)
{
    // The long run of one letter compresses to very little, so the size check below can hold
    // despite the zip headers and the encryption header.
    const QByteArray plain = QByteArray("<DATAPACKET>") + QByteArray(3000, 'a') + "</DATAPACKET>";
    const QByteArray zip = ZipSingleEntry("k.cod", plain, "pw12");
    ASSERT_TRUE(zip.startsWith("PK\x03\x04"));
    // Reads a little-endian 16-bit field of the entry's local header, which starts at byte 0:
    // flags at 6 (bit 0 means encrypted), method at 8 (8 means deflate), name length at 26, and
    // the name itself from 30.
    const auto u16 = [&](int at) { return static_cast<uchar>(zip[at]) | static_cast<uchar>(zip[at + 1]) << 8; };
    EXPECT_EQ(u16(6) & 1, 1) << "entry must be encrypted";
    EXPECT_EQ(u16(8), 8) << "entry must be deflated";
    EXPECT_EQ(zip.mid(30, u16(26)), QByteArray("k.cod"));
    EXPECT_FALSE(zip.contains("DATAPACKET"));
    EXPECT_LT(zip.size(), plain.size());

    EXPECT_EQ(UnzipEntry(zip, "k.cod", "pw12"), plain);
    EXPECT_EQ(UnzipEntry(zip, "K.COD", "pw12"), plain) << "a name differing in case is still found";
    EXPECT_THROW(UnzipEntry(zip, "K.COD", "pw12", ~quint64(0), ZipNameMatch::Exact), EZipError);
    EXPECT_EQ(UnzipEntry(zip, "k.cod", "pw12", ~quint64(0), ZipNameMatch::Exact), plain);
    EXPECT_THROW(UnzipEntry(zip, "k.cod", "wrong"), EZipError);
    EXPECT_THROW(UnzipEntry(zip, "other.cod", "pw12"), EZipError);
    // A zip's central directory stands at its end, so the first half alone can't be opened.
    EXPECT_THROW(UnzipEntry(zip.left(zip.size() / 2), "k.cod", "pw12"), EZipError);
    EXPECT_THROW(UnzipEntry("not a zip at all", "k.cod", "pw12"), EZipError);
    // An entry of size 0 takes UnzipEntry straight to its one-byte probe read, which must report
    // the end at once.
    EXPECT_EQ(UnzipEntry(ZipSingleEntry("e.cod", {}, "pw"), "e.cod", "pw"), QByteArray());
}

// A wrong update package or a damaged data file reaches a message box with this text.
TEST(CodZipLayer, AFailureSaysInRussianWhatWentWrong)
{
    // The archive's encryption header is random, so the wrong password gets past the one-byte
    // check in about one run in 256. The message is then the longer "wrong password or damaged"
    // text, which still contains the reason expected here, so the test holds either way.
    const QByteArray zip = ZipSingleEntry("k.cod", QByteArray(3000, 'a'), "pw12");
    const struct
    {
        const char *name;
        QByteArray archive;
        const char *entry;
        QByteArray password;
        QString reason;
    } cases[] = {
        {"wrong password", zip, "k.cod", "wrong", QStringLiteral("неверный пароль архива")},
        {"no such entry", zip, "other.cod", "pw12", QStringLiteral("в архиве нет такого файла")},
        {"cut short", zip.left(zip.size() / 2), "k.cod", "pw12", QStringLiteral("архив")},
        {"not an archive", "not a zip at all", "k.cod", "pw12", QStringLiteral("не является zip-архивом")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            UnzipEntry(c.archive, QString::fromLatin1(c.entry), c.password);
            // ADD_FAILURE records the failure and goes on, so one case that doesn't throw won't
            // hide the others.
            ADD_FAILURE() << "no error";
        } catch (const EZipError &e) {
            // The exception carries UTF-8 bytes; they must be decoded before being compared with
            // the Russian texts.
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось извлечь файл «%1» из архива: ").arg(c.entry)))
                << e.what();
            EXPECT_TRUE(text.contains(c.reason)) << e.what();
        }
    }
}

TEST(CodZipLayer, SeveralEntriesKeepTheirOrderAndEachReadsBack)
{
    // The names are deliberately out of alphabetical order, so sorting would show up in the check
    // of the first name. The Cyrillic name exercises the UTF-8 flag, and the last entry has no
    // data.
    const std::vector<ZipEntry> entries = {
        {QStringLiteral("b/second.xml"), QByteArray(2000, 'b')},
        {QStringLiteral("a/first.xml"), QByteArray("<a/>")},
        {QStringLiteral("пусто.txt"), QByteArray()},
    };
    for (const QByteArray &password : {QByteArray(), QByteArray("pw")}) {
        // Level 0 takes the path that leaves compression at libzip's default, unlike
        // ZipSingleEntry, which asks for level 9.
        const QByteArray zip = ZipEntries(entries, QStringLiteral("test"), 0, password);
        EXPECT_EQ(TestSupport::FirstZipEntryName(zip), entries.front().name);
        for (const ZipEntry &e : entries)
            EXPECT_EQ(UnzipEntry(zip, e.name, password), e.data) << e.name.toStdString();
    }
}

class CodZipWithUnzip : public CodTest::TempFolderTest
{};

TEST_F(CodZipWithUnzip, UnzipReadsOurEntryWithThePassword)
{
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (unzip.isEmpty())
        GTEST_SKIP() << "no unzip command";
    // Random bytes include zeros and line ends, so a text conversion or a cut at a zero byte on
    // the way would be noticed.
    const QByteArray plain = randomBytes(2000, 3);
    const QString path = data("k.zip");
    ASSERT_TRUE(CodTest::writeRaw(path, ZipSingleEntry("k.cod", plain, CodZipPassword())));
    QProcess p;
    // With -p unzip writes only the entry's content to standard output, so it can be compared byte
    // for byte; -P supplies the password, as a prompt would block the test.
    p.start(unzip, {"-p", "-P", QString::fromLatin1(CodZipPassword()), path, "k.cod"});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(p.readAllStandardOutput(), plain);
}

} // namespace
