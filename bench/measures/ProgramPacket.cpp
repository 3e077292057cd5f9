// "В файл" as the program runs it, in a process of its own: the counts by status, the packet of
// every certificate but the drafts streamed through deflation and the cipher into a temporary
// file, renamed to the chosen name; beside a bare pass writing the same bytes (the same packet
// written by hand from bare SQLite, zlib, EVP, write and rename). Both files must be equal, and
// the peak resident memory of both runs is a measure of its own.
#include "../BenchHarness.h"
#include "BarePacket.h"

#include "Platform/sqlite/Sqlite.h"
#include "sync/PacketBuilder.h"
#include "sync/SyncToFile.h"
#include "Platform/StoreFileName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

namespace {

// Times and weighs the same enciphered one-entry ZIP written two ways, each in a child process,
// and demands that the two files be equal byte for byte. Each measure goes through side(), which
// makes the output folder, starts a child by its registered name, then hashes and removes the file
// in the parent, outside the child's own work. A child reads the store under the root it is given
// and writes to a path of its own there. Equality needs both sides to share the key and the
// entry's time stamp.
const QByteArray kKey = BenchGen::InstallationKey;
// Both sides stamp the archive's entry alike.
const QDateTime kStamp(QDate(2026, 12, 12), QTime(12, 0));
// DOS time keeps the hour from bit 11 up and the date keeps years since 1980 from bit 9, so these
// must change together with kStamp: 12:00 gives 0x6000, and 12 December 2026 gives 0x5D8C.
constexpr quint16 kDosTime = 12 << 11;
constexpr quint16 kDosDate = ((2026 - 1980) << 9) | (12 << 5) | 12;

QString outputPath(const QString &root, bool bare)
{
    return root + QStringLiteral("/send/") + (bare ? QStringLiteral("bare.cod") : QStringLiteral("program.cod"));
}

double programChild(const QString &root)
{
    const QString store = root + QStringLiteral("/data/") + Platform::kStoreFileName;
    const QString target = outputPath(root, false);
    return Bench::time([&] {
        // Counting the statuses is inside the timed part, and its connection is gone before the
        // builder is made.
        CertPacket::Workstation workstation = BarePacket::Workstation();
        {
            Platform::Sql::Connection db(store);
            CountStatuses(db).WriteTo(workstation);
        }
        TPacketBuilder builder(store, BarePacket::Header(), workstation);
        int lastProgress = -1;
        builder.progress = [&](int p) { lastProgress = p; };
        builder.pump = [] {};
        const std::unique_ptr<TPacketFileWriter> file = BuildSyncFile(builder, target, kKey, kStamp);
        // A null writer or a last progress other than 1000 fails the run before anything is
        // committed under the target name.
        if (!file || lastProgress != 1000)
            throw std::runtime_error("program_packet: the build did not reach its end");
        file->CommitAs(target);
    });
}

// ---- The bare side -------------------------------------------------------------------------

void le(QByteArray &out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// Deflate, frame, encipher and write by hand, into a temporary file renamed at the end.
class BareFile
{
public:
    explicit BareFile(const QString &path) : m_path(QFile::encodeName(path)), m_temp(m_path + ".tmp")
    {
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // AES-256 reads exactly 32 key bytes, so a longer key is cut and a shorter one filled with
        // zeros: 20 bytes would get 12 more.
        QByteArray key = kKey.left(32);
        key.append(32 - key.size(), '\0');
        if (m_fd < 0 || !m_cipher
            || EVP_EncryptInit_ex(m_cipher, EVP_aes_256_cfb8(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                  reinterpret_cast<const unsigned char *>("5193728461937285"))
                   != 1
            || deflateInit2(&m_z, kPacketFileDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("bare packet file: cannot begin");
        QByteArray head("PK\3\4", 4);
        le(head, 20, 2);
        // Bit 3 of the flags says that the checksum and sizes follow the data, since they are
        // unknown while streaming; the directory entry must repeat the same flags.
        le(head, 0x000C, 2);
        le(head, 8, 2);
        le(head, kDosTime, 2);
        le(head, kDosDate, 2);
        le(head, 0, 12);
        le(head, 8, 2);
        le(head, 0, 2);
        m_out = head + "sync.xml";
        // 30 fixed bytes and the 8 of the name make 38; finish() needs this for the directory's
        // offset, because m_out is emptied along the way.
        m_dataStart = m_out.size();
    }
    ~BareFile()
    {
        EVP_CIPHER_CTX_free(m_cipher);
        deflateEnd(&m_z);
    }

    void write(const QByteArray &bytes)
    {
        // The checksum and the plain size are taken before compression, as the ZIP fields require.
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef *>(bytes.constData()), size_t(bytes.size()));
        m_plain += quint64(bytes.size());
        deflate(bytes, Z_NO_FLUSH);
    }

    void finish()
    {
        // Must come before total_out is read, as zlib may still hold back compressed data until
        // the stream is finished.
        deflate(QByteArray(), Z_FINISH);
        const quint64 packed = m_z.total_out;
        // The 32-bit size and offset fields cannot hold more; 16 is the length of the data
        // descriptor built next.
        if (m_plain >= 0xFFFFFFFFu || m_dataStart + packed + 16 >= 0xFFFFFFFFu)
            throw std::runtime_error("bare packet file: past 4 GiB");
        QByteArray tail("PK\7\x08", 4);
        le(tail, m_crc, 4);
        le(tail, packed, 4);
        le(tail, m_plain, 4);
        QByteArray dir("PK\1\2", 4);
        le(dir, 0x033F, 2);
        le(dir, 20, 2);
        le(dir, 0x000C, 2);
        le(dir, 8, 2);
        le(dir, kDosTime, 2);
        le(dir, kDosDate, 2);
        le(dir, m_crc, 4);
        le(dir, packed, 4);
        le(dir, m_plain, 4);
        le(dir, 8, 2);
        le(dir, 0, 8);
        // The high half holds a Unix file mode, octal 100666 for a regular file, matching the 03
        // in the high byte of 0x033F.
        le(dir, 0100666u << 16, 4);
        le(dir, 0, 4);
        dir += "sync.xml";
        QByteArray end("PK\5\6", 4);
        le(end, 0, 4);
        le(end, 1, 2);
        le(end, 1, 2);
        le(end, quint64(dir.size()), 4);
        // The directory starts after header, data and descriptor: 1000 packed bytes put it at 38 +
        // 1000 + 16 = 1054.
        le(end, m_dataStart + packed + quint64(tail.size()), 4);
        le(end, 0, 2);
        m_out += tail + dir + end;
        flush();
        // The order matters: the data reaches the disk and the descriptor is closed before the
        // final name appears, and a failed step stops those after it.
        if (::fsync(m_fd) != 0 || ::close(m_fd) != 0 || ::rename(m_temp.constData(), m_path.constData()) != 0)
            throw std::runtime_error("bare packet file: cannot write");
    }

private:
    void deflate(const QByteArray &in, int mode)
    {
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        m_z.avail_in = uInt(in.size());
        int rc = Z_OK;
        // Each turn lends zlib 256 KiB at the end of m_out and trims what it left unused. Without
        // finishing, spare room means the input is used up; when finishing, only the end of the
        // stream counts.
        do {
            const qsizetype at = m_out.size();
            m_out.resize(at + 262144);
            m_z.next_out = reinterpret_cast<Bytef *>(m_out.data() + at);
            m_z.avail_out = 262144;
            rc = ::deflate(&m_z, mode);
            m_out.resize(m_out.size() - qsizetype(m_z.avail_out));
            // Flushing from 1 MiB on keeps the buffer under about 1.25 MiB whatever the packet's
            // size.
            if (m_out.size() >= (1 << 20))
                flush();
        } while (mode == Z_FINISH ? rc != Z_STREAM_END : m_z.avail_out == 0);
    }

    void flush()
    {
        auto *p = reinterpret_cast<unsigned char *>(m_out.data());
        int n = 0;
        // CFB8 gives one byte out for each byte in, so the buffer is enciphered in place and needs
        // no final block. The cipher's state runs on between calls, so where the flushes fall does
        // not change the file. A short write counts as a failure.
        if (EVP_EncryptUpdate(m_cipher, p, &n, p, int(m_out.size())) != 1
            || ::write(m_fd, m_out.constData(), size_t(m_out.size())) != m_out.size())
            throw std::runtime_error("bare packet file: cannot write");
        m_out.clear();
    }

    // m_path must stay declared before m_temp, whose initializer reads it.
    QByteArray m_path, m_temp, m_out;
    int m_fd = -1;
    EVP_CIPHER_CTX *m_cipher = EVP_CIPHER_CTX_new();
    z_stream m_z{};
    uLong m_crc = 0;
    quint64 m_plain = 0;
    quint64 m_dataStart = 0;
};

double bareChild(const QString &root)
{
    const QString store = root + QStringLiteral("/data/") + Platform::kStoreFileName;
    return Bench::time([&] {
        BareFile file(outputPath(root, true));
        BarePacket::WriteFull(store, [&](const QByteArray &bytes) { file.write(bytes); });
        file.finish();
    });
}

// ---- The measures ------------------------------------------------------------------------

// One side in its child; the file it wrote is compared with the other side's and removed, so
// the program folder stays as it was.
Bench::ChildResult side(Bench::Context &ctx, bool bare)
{
    // Static, so that a hash from one call can be held against those of later calls, for the
    // timing and the memory measure alike.
    static Bench::Agreement<qint64, QByteArray> files;
    const QString root = ctx.program().root;
    QDir().mkpath(root + QStringLiteral("/send"));
    Bench::settle();
    const Bench::ChildResult r =
        Bench::runChildProcess(bare ? QStringLiteral("bare_packet_file") : QStringLiteral("program_packet_file"), root);
    QFile file(outputPath(root, bare));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw std::runtime_error("program_packet: no file was written");
    // Removed before the comparison, so a mismatch leaves no file behind; rmdir then takes the
    // folder only if it is empty.
    file.remove();
    QDir(root).rmdir(QStringLiteral("send"));
    if (files.differs(ctx.size(), hash.result()))
        throw std::runtime_error("program_packet: the bare side wrote other bytes than the program");
    return r;
}

Bench::Measure peakMeasure()
{
    Bench::Measure m;
    m.name = QStringLiteral("program_packet_peak_memory");
    m.order = 93;
    m.what = QStringLiteral("peak resident memory of \"В файл\" in a process of its own");
    m.baselineWhat = QStringLiteral("the same of the bare pass");
    // Runs the child afresh instead of reusing the timing measure's run.
    m.run = [](Bench::Context &ctx) { return side(ctx, false).peakMiB; };
    m.baseline = [](Bench::Context &ctx) { return side(ctx, true).peakMiB; };
    m.maxRepetitions = 1;
    m.unit = QStringLiteral("MiB");
    return m;
}

// Registration happens during static initialization, and the chain stops at the first call that
// returns false. The child names must match those side() passes.
const bool registered =
    Bench::addMeasure({QStringLiteral("program_packet"), 92,
                       QStringLiteral("\"В файл\": counted, the packet streamed, deflated, enciphered into its file"),
                       QStringLiteral("bare SELECT of the same rows and goods by hand, zlib, EVP, write and rename"),
                       [](Bench::Context &ctx) { return side(ctx, false).seconds; },
                       [](Bench::Context &ctx) { return side(ctx, true).seconds; }})
    && Bench::addMeasure(peakMeasure()) && Bench::addChild(QStringLiteral("program_packet_file"), programChild)
    && Bench::addChild(QStringLiteral("bare_packet_file"), bareChild);

} // namespace
