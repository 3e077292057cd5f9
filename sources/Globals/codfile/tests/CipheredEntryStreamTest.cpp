// The first entry of an enciphered zip file read as a stream: the same bytes as reading it whole,
// whatever the read sizes, and a clear refusal of files that are not such an archive of this key.
#include "Globals/codfile/CipheredEntryStream.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"
#include "tests/support/RussianText.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kKey = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";

QByteArray mixedBytes(qsizetype n)
{
    // Half random (stored almost as is), half repeating (deflated well): both paths of the zip reader.
    QRandomGenerator gen(7);
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = (i / 4096) % 2 ? char(gen.bounded(256)) : char('a' + i % 7);
    return out;
}

QByteArray readAll(CipheredEntryStream &stream, qint64 chunk)
{
    QByteArray out;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = stream.read(buffer.data(), chunk);
        EXPECT_GE(n, 0) << stream.errorString().toStdString();
        if (n <= 0)
            return out;
        out.append(buffer.constData(), n);
    }
}

TEST(CipheredEntryStream, ReadsTheFirstEntryAsReadingTheFileWholeDoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.cod"));
    const struct
    {
        const char *name;
        QByteArray entry;
        qint64 chunk;
    } cases[] = {
        {"an empty entry", QByteArray(), 4096},
        {"a short entry read a byte at a time", QByteArray("<dataPacket/>"), 1},
        {"three megabytes in odd reads", mixedBytes(3 * 1024 * 1024 + 17), 1000},
        {"three megabytes in large reads", mixedBytes(3 * 1024 * 1024 + 17), 1 << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray archive = ZipEntries({{QStringLiteral("restore.xml"), c.entry}, {QStringLiteral("b"), "x"}},
                                              QStringLiteral("test"), 6, {});
        SaveStrToFile(EncipherData(archive, kKey), path);
        CipheredEntryStream stream(path, kKey);
        EXPECT_TRUE(readAll(stream, c.chunk) == c.entry);
    }
}

TEST(CipheredEntryStream, RefusesWhatIsNoArchiveOfThisKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.cod"));
    const QByteArray archive = ZipSingleEntry(QStringLiteral("restore.xml"), mixedBytes(100000), {});
    const QByteArray enciphered = EncipherData(archive, kKey);
    const struct
    {
        const char *name;
        QByteArray file;
    } cases[] = {
        {"another chamber's key", EncipherData(archive, "another key")},
        {"a plain archive", archive},
        {"cut short", enciphered.left(enciphered.size() - 30)},
        {"an empty file", QByteArray()},
        {"text", QByteArray("<html>not found</html>")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SaveStrToFile(c.file, path);
        try {
            CipheredEntryStream stream(path, kKey);
            ADD_FAILURE() << "accepted";
        } catch (const EZipError &e) {
            // The clerk reads which file and why, in Russian.
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(path)) << e.what();
            EXPECT_TRUE(RussianText::IsRussian(QString(text).remove(path))) << e.what();
        }
    }
    EXPECT_THROW(CipheredEntryStream(dir.filePath(QStringLiteral("missing")), kKey), EFileError);
}

TEST(CipheredEntryStream, ADamagedEntryIsAReadErrorNotShortData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.cod"));
    const QByteArray entry = mixedBytes(200000);
    QByteArray archive = ZipSingleEntry(QStringLiteral("restore.xml"), entry, {});
    // A byte in the middle of the deflated data: the directory still reads, the entry does not.
    archive[archive.size() / 2] = char(archive.at(archive.size() / 2) ^ 0x55);
    SaveStrToFile(EncipherData(archive, kKey), path);
    CipheredEntryStream stream(path, kKey);
    QByteArray buffer(65536, Qt::Uninitialized);
    qint64 n = 0;
    qint64 total = 0;
    while ((n = stream.read(buffer.data(), buffer.size())) > 0)
        total += n;
    EXPECT_EQ(n, -1);
    EXPECT_LT(total, entry.size());
    EXPECT_TRUE(RussianText::IsRussian(stream.errorString())) << stream.errorString().toStdString();
}

} // namespace
