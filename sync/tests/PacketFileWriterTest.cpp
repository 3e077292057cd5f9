// The streamed packet file: whatever the pieces, the file read back (by the program's reader and
// by outside tools) holds the packet; it appears under its name only whole, on this file system
// or another, and a writer given up leaves nothing behind.
#include "sync/PacketFileWriter.h"
#include "sync/SyncToFile.h"
#include "sync/tests/SyncFileReading.h"

#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Feeds generated text to TPacketFileWriter in pieces and compares the result with the input
// twice: once through SyncFilePacket and once through separate openssl and python3 processes.
// packetText makes the input, while readFile and readOutside return either the content or a short
// error text, so a failed read surfaces as a failed comparison. The first test takes the writer
// through Write, Finish and CommitAs in that order; the second destroys it before CommitAs, with
// and without Finish. leftIn then shows which files remain.
const QByteArray kKey = "ключ-палаты-005";

// A packet-like text of the size: varied enough that deflation does not swallow it whole.
QByteArray packetText(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 64);
    // The unsigned product wraps modulo 2^32, which scatters the ids, while titles repeat after
    // 977 rows. The loop may overshoot by part of a row of about 40 bytes, which the 64 spare
    // bytes cover.
    for (quint32 i = 0; out.size() < size; ++i)
        out += "<row id=\"" + QByteArray::number(i * 2654435761u, 36) + "\" title=\"Товар " + QByteArray::number(i % 977)
               + "\"/>";
    out.truncate(size);
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// The packet as outside tools read it: openssl deciphers, python's zipfile checks the archive
// (its headers, the CRC) and takes the entry out.
QByteArray readOutside(const QString &file, const QString &work)
{
    // AES-256 needs exactly 32 key bytes: a longer text is cut and a shorter one filled with zero
    // bytes. The 25 UTF-8 bytes of kKey get seven.
    QByteArray key = kKey.left(32);
    key.append(32 - key.size(), '\0');
    const QString archive = work + QStringLiteral("/archive.zip");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cfb8"), QStringLiteral("-K"),
                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                   QString::fromLatin1(QByteArray(DataCipherIV).toHex()), QStringLiteral("-in"), file,
                   QStringLiteral("-out"), archive});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return "openssl failed: " + openssl.readAllStandardError();
    QProcess python;
    // A failed assert ends python with a nonzero exit code, which the caller sees as an error
    // text. Writing to stdout.buffer keeps the bytes free of any text conversion.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "assert z.namelist() == ['sync.xml'], z.namelist()\n"
                                 "sys.stdout.buffer.write(z.read('sync.xml'))\n"),
                  archive});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return "zipfile failed: " + python.readAllStandardError();
    return python.readAllStandardOutput();
}

QStringList leftIn(const QString &folder)
{
    // Hidden entries are listed too, otherwise a temporary whose name starts with a dot would go
    // unnoticed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(PacketFileWriter, AnyPiecesReadBackAsThePacketHereAndOnAnotherFileSystem)
{
    QTemporaryDir here;
    // On Linux /dev/shm is a memory file system, normally not the one holding the temporary
    // folder, and a plain rename cannot cross between the two.
    QTemporaryDir other(QStringLiteral("/dev/shm/qz7-packet-XXXXXX"));
    ASSERT_TRUE(here.isValid());
    ASSERT_TRUE(other.isValid());
    struct Case
    {
        const char *name;
        qsizetype size;
        QList<qsizetype> pieces; // piece sizes, repeated
        QString folder;
    };
    // Piece sizes are taken in rotation. In the second case a round is 1 + 7 + 4096 + 1048579 =
    // 1052683 bytes; after three rounds 341951 remain, written as 1, 7, 4096 and a last piece
    // clipped to 337847.
    const QList<Case> cases = {
        {"one small piece", 100, {100}, here.path()},
        {"odd pieces over several buffers", 3'500'000, {1, 7, 4096, (1 << 20) + 3}, here.path()},
        {"one piece larger than a buffer", 2'500'000, {2'500'000}, here.path()},
        {"another file system", 1'500'000, {65536}, other.path()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray packet = packetText(c.size);
        const QString target = c.folder + QStringLiteral("/packet.cod");
        {
            TPacketFileWriter writer(here.filePath(QStringLiteral("default.cod")), QStringLiteral("sync.xml"), kKey);
            for (qsizetype at = 0, i = 0; at < packet.size(); ++i) {
                const qsizetype n = qMin(c.pieces[i % c.pieces.size()], packet.size() - at);
                writer.Write(packet.mid(at, n));
                at += n;
            }
            EXPECT_EQ(writer.PacketSize(), packet.size());
            writer.Finish();
            // Finish completes the content but must not yet take the target name; that is left to
            // CommitAs.
            EXPECT_FALSE(QFile::exists(target));
            writer.CommitAs(target);
        }
        const QByteArray file = readFile(target);
        EXPECT_TRUE(SyncFilePacket(file, kKey) == packet);
        EXPECT_TRUE(readOutside(target, c.folder) == packet);
        // Owner only, and no temporary left in either folder.
        EXPECT_EQ(QFile(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions());
        EXPECT_EQ(leftIn(here.path()).filter(QStringLiteral("default")), QStringList());
        EXPECT_EQ(leftIn(c.folder).filter(QStringLiteral(".packet")), QStringList());
        // The first three cases share a folder, so a target left here would fail the next case's
        // check that none exists before CommitAs.
        QFile::remove(c.folder + QStringLiteral("/archive.zip"));
        QFile::remove(target);
    }
}

TEST(PacketFileWriter, AWriterGivenUpLeavesNothingAndAFileInPlaceUntouched)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("packet.cod"));
    {
        QFile older(target);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older file");
    }
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        TPacketFileWriter writer(target, QStringLiteral("sync.xml"), kKey);
        writer.Write(packetText(3'000'000));
        if (finished)
            writer.Finish();
        // The two files are the older one and the writer's own temporary. A leftover from the
        // first pass would make this three in the second.
        EXPECT_EQ(leftIn(dir.path()).size(), 2);
    }
    EXPECT_EQ(leftIn(dir.path()), QStringList{QStringLiteral("packet.cod")});
    EXPECT_EQ(readFile(target), QByteArray("older file"));
}
