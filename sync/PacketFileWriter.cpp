// The packet file streamed: raw deflate into a zip archive of one entry (sizes in a data
// descriptor, as the archive cannot be gone back over once enciphered), AES-256 CFB-8 over the
// archive, written to a temporary file that is renamed into place.
#include "sync/PacketFileWriter.h"

#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns a stream of packet bytes into an enciphered one-entry zip file. Write deflates each piece
// into the state's out buffer, and whenever that reaches a megabyte flush enciphers it and writes
// it to the temporary file. Nothing already flushed is ever changed, so the sizes and CRC, known
// only at the end, follow the data. The calls go in one order: the constructor writes the local
// header, Write runs any number of times, Finish closes the archive, and CommitAs moves it to its
// final name. A writer dropped before CommitAs leaves no file behind.
constexpr qsizetype kBuffer = 1 << 20;
// Both the limit and the marker: a 32-bit field holding this value tells a reader to look in the
// zip64 fields, so a size equal to it must already go there, hence the >= tests.
constexpr quint64 kNoZip64 = 0xFFFFFFFFu;
// Made by: Unix, version 6.3; the entry's attributes: a regular file rw-rw-rw-.
constexpr quint16 kMadeBy = 0x033F;
constexpr quint32 kExternalAttributes = 0100666u << 16;
// Bit 3: sizes and CRC follow the data; bits 1-2: the deflation's speed.
constexpr quint16 kDataDescriptor = 0x0008;

// For level 1 this gives 0x0004, which with the descriptor bit makes flags of 0x000C in both
// headers.
quint16 levelFlags(int level)
{
    return level < 3 ? 0x0004 : level > 7 ? 0x0002 : 0;
}

[[noreturn]] void raise(const QString &what, const QString &path, int err)
{
    throw EFileError((what + QStringLiteral(" ") + path + QStringLiteral(": ")
                      + QString::fromLocal8Bit(std::strerror(err)))
                         .toStdString());
}

void writeAll(int fd, const char *p, qsizetype size, const QString &path)
{
    if (const int err = FileIO::writeAll(fd, p, size))
        raise(QStringLiteral("не удалось записать файл"), path, err);
}

// Low byte first, as zip requires: through put32 the signature 0x04034b50 comes out as the bytes
// 50 4B 03 04.
void put16(QByteArray &out, quint64 v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(QByteArray &out, quint64 v)
{
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
void put64(QByteArray &out, quint64 v)
{
    put32(out, v & 0xFFFFFFFFu);
    put32(out, v >> 32);
}

// The DOS time and date of the stamp, as archives keep them.
std::pair<quint16, quint16> dosStamp(const QDateTime &stamp)
{
    const QDate d = stamp.date();
    const QTime t = stamp.time();
    // The year has seven bits counted from 1980, so it is held to 1980..2107. Seconds are kept in
    // steps of two: 14:30:45 on 15.03.2024 gives 0x73D6 for the time (22 double seconds) and
    // 0x586F for the date (year 44).
    const int year = qBound(1980, d.year(), 2107);
    return {quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2)),
            quint16(((year - 1980) << 9) | (d.month() << 5) | d.day())};
}

} // namespace

struct TPacketFileWriter::State
{
    QString target;
    QByteArray name;
    TDataStreamCipher cipher;
    std::pair<quint16, quint16> stamp;
    FileIO::TemporaryFile temp;
    // Zeroed so that deflateInit2 finds null allocators and uses zlib's own.
    z_stream zip{};
    bool zipOpen = false;
    quint32 crc = 0;
    quint64 packetSize = 0;
    quint64 archiveSize = 0; // bytes of the archive written so far
    quint64 dataStart = 0;
    QByteArray out;          // archive bytes not yet enciphered and written
    QByteArray enciphered;
    bool finished = false;

    State(const QString &target, const QString &entryName, const QByteArray &key, const QDateTime &time)
        : target(target), name(entryName.toUtf8()), cipher(key, TDataStreamCipher::Encipher), stamp(dosStamp(time))
    {
    }

    // Cleans up after success and failure alike, going by what is still set: zipOpen, a descriptor
    // of 0 or more, a path that is not empty. Whoever releases one of these earlier must reset its
    // mark, or it is released twice.
    ~State()
    {
        if (zipOpen)
            deflateEnd(&zip);
        if (temp.fd >= 0)
            ::close(temp.fd);
        if (!temp.path.isEmpty())
            ::unlink(temp.path.constData());
    }

    void flush()
    {
        // The cipher carries its state from one call to the next, so pieces must pass through here
        // once each and in archive order.
        cipher.Update(out.constData(), out.size(), enciphered);
        writeAll(temp.fd, enciphered.constData(), enciphered.size(), target);
        archiveSize += quint64(out.size());
        out.clear();
    }

    void add(const QByteArray &bytes)
    {
        out += bytes;
        if (out.size() >= kBuffer)
            flush();
    }

    // Deflates the input (none with Z_FINISH), the output appended to out.
    void deflateInto(const char *data, qsizetype size, int flush)
    {
        zip.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        zip.avail_in = uInt(size);
        for (;;) {
            const qsizetype at = out.size();
            // Room for 256 KiB is added at the end of out, and whatever deflate leaves unused is
            // cut off again below.
            out.resize(at + kBuffer / 4);
            zip.next_out = reinterpret_cast<Bytef *>(out.data() + at);
            zip.avail_out = uInt(kBuffer / 4);
            const int rc = deflate(&zip, flush);
            out.resize(out.size() - qsizetype(zip.avail_out));
            // Z_BUF_ERROR is let through: it only means that no progress was possible, as when the
            // previous round used up the input and filled the output exactly.
            if (rc == Z_STREAM_ERROR)
                throw EFileError("не удалось сжать пакет");
            if (out.size() >= kBuffer)
                this->flush();
            // A full output buffer may mean that zlib holds more, so without Z_FINISH the loop
            // ends only when the input is used up and room is left over. With Z_FINISH only
            // Z_STREAM_END ends it.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : zip.avail_in == 0 && zip.avail_out != 0)
                return;
        }
    }

    // The fields every header of the entry shares, from "version needed" to the name's length.
    QByteArray entryFields(quint16 needed, quint32 crcValue, quint64 packed, quint64 plain, quint16 extra) const
    {
        QByteArray h;
        put16(h, needed);
        put16(h, kDataDescriptor | levelFlags(kPacketFileDeflateLevel));
        put16(h, Z_DEFLATED);
        put16(h, stamp.first);
        put16(h, stamp.second);
        put32(h, crcValue);
        put32(h, packed);
        put32(h, plain);
        put16(h, quint16(name.size()));
        put16(h, extra);
        return h;
    }
};

TPacketFileWriter::TPacketFileWriter(const QString &target, const QString &entryName, const QByteArray &keyText,
                                     const QDateTime &stamp)
    : m(std::make_unique<State>(target, entryName, keyText, stamp))
{
    // If anything below throws, this object's destructor does not run, but the already built State
    // is destroyed and removes the temporary file.
    m->temp = FileIO::createTemporaryBeside(target, 0600);
    if (m->temp.fd < 0)
        raise(QStringLiteral("не удалось создать файл"), target, errno);
    // Negative window bits give raw deflate without zlib's header and checksum, as a zip entry
    // needs.
    if (deflateInit2(&m->zip, kPacketFileDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EFileError("не удалось начать сжатие пакета");
    m->zipOpen = true;
    QByteArray head;
    put32(head, 0x04034b50);
    // CRC and sizes stay zero here, as the descriptor bit announces them after the data. The
    // header is 30 bytes plus the name, so a 10-byte name makes dataStart 40.
    head += m->entryFields(20, 0, 0, 0, 0);
    head += m->name;
    m->dataStart = quint64(head.size());
    m->add(head);
}

TPacketFileWriter::~TPacketFileWriter() = default;

void TPacketFileWriter::Write(const QByteArray &bytes)
{
    if (m->finished)
        throw EFileError("пакет уже закрыт");
    // zlib counts in unsigned ints: very long pieces go in parts.
    for (qsizetype at = 0; at < bytes.size(); at += kBuffer) {
        const qsizetype size = qMin(kBuffer, bytes.size() - at);
        // The CRC is taken over the plain bytes, before deflation, and carried on from piece to
        // piece.
        m->crc = quint32(crc32_z(m->crc, reinterpret_cast<const Bytef *>(bytes.constData() + at), size_t(size)));
        m->deflateInto(bytes.constData() + at, size, Z_NO_FLUSH);
    }
    m->packetSize += quint64(bytes.size());
}

qint64 TPacketFileWriter::PacketSize() const
{
    return qint64(m->packetSize);
}

void TPacketFileWriter::Finish()
{
    m->deflateInto(nullptr, 0, Z_FINISH);
    const quint64 packed = m->zip.total_out;
    const quint64 plain = m->packetSize;
    // The descriptor takes 16 bytes with 32-bit sizes and 24 with 64-bit ones. With dataStart 40
    // and 1000 packed bytes the directory begins at 1056. The packed size needs no test of its own
    // below, as this sum includes it.
    const quint64 directoryAt = m->dataStart + packed + (plain >= kNoZip64 || packed >= kNoZip64 ? 24 : 16);
    // Past 4 GiB the sizes and the directory's place go into the zip64 fields.
    const bool zip64 = plain >= kNoZip64 || directoryAt >= kNoZip64;

    QByteArray tail;
    put32(tail, 0x08074b50);
    put32(tail, m->crc);
    if (zip64) {
        put64(tail, packed);
        put64(tail, plain);
    } else {
        put32(tail, packed);
        put32(tail, plain);
    }
    // Measured from the real descriptor: when only the directory's place crosses the limit, the
    // sum above counted 16 bytes but 24 were written.
    const quint64 directoryStart = m->dataStart + packed + quint64(tail.size());

    QByteArray directory;
    put32(directory, 0x02014b50);
    put16(directory, kMadeBy);
    directory += m->entryFields(zip64 ? 45 : 20, m->crc, zip64 ? kNoZip64 : packed, zip64 ? kNoZip64 : plain,
                                zip64 ? 20 : 0);
    put16(directory, 0); // comment
    put16(directory, 0); // disk
    put16(directory, 0); // internal attributes
    put32(directory, kExternalAttributes);
    put32(directory, 0); // the local header's offset
    directory += m->name;
    if (zip64) {
        // The zip64 extra field: 4 bytes of tag and length, then 16 of data, the 20 announced
        // above. The plain size comes first here, while the headers and the descriptor put the
        // packed size first.
        put16(directory, 0x0001);
        put16(directory, 16);
        put64(directory, plain);
        put64(directory, packed);
    }
    // Taken before the zip64 records are appended to the same buffer, since they do not belong to
    // the directory.
    const quint64 directorySize = quint64(directory.size());
    if (zip64) {
        const quint64 recordAt = directoryStart + directorySize;
        put32(directory, 0x06064b50);
        // The record's length without its first 12 bytes (signature and this field): 56 - 12 = 44.
        put64(directory, 44);
        put16(directory, 45);
        put16(directory, 45);
        put32(directory, 0);
        put32(directory, 0);
        put64(directory, 1);
        put64(directory, 1);
        put64(directory, directorySize);
        put64(directory, directoryStart);
        put32(directory, 0x07064b50);
        put32(directory, 0);
        put64(directory, recordAt);
        put32(directory, 1);
    }
    put32(directory, 0x06054b50);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 1);
    put16(directory, 1);
    put32(directory, directorySize);
    put32(directory, zip64 ? kNoZip64 : directoryStart);
    put16(directory, 0);

    m->add(tail + directory);
    m->flush();
    m->finished = true;
    deflateEnd(&m->zip);
    m->zipOpen = false;
    // The descriptor is set to -1 before close reports its result, so the destructor cannot close
    // it a second time. If fsync fails, it stays set and the destructor closes it.
    if (::fsync(m->temp.fd) != 0 || ::close(std::exchange(m->temp.fd, -1)) != 0)
        raise(QStringLiteral("не удалось записать файл"), m->target, errno);
}

void TPacketFileWriter::CommitAs(const QString &path)
{
    if (!m->finished || m->temp.path.isEmpty())
        throw EFileError("пакет не закончен");
    const QByteArray finalName = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (::rename(m->temp.path.constData(), finalName.constData()) == 0) {
        // The name now belongs to no temporary file: clearing it keeps the destructor from
        // unlinking it and makes a second CommitAs fail.
        m->temp.path.clear();
    } else if (errno == EXDEV) {
        // Another file system: copied beside the chosen file, which stays whole until the rename.
        FileIO::TemporaryFile copy = FileIO::createTemporaryBeside(path, 0600);
        if (copy.fd < 0)
            raise(QStringLiteral("не удалось создать файл"), path, errno);
        const int from = ::open(m->temp.path.constData(), O_RDONLY | O_CLOEXEC);
        bool done = from >= 0;
        int err = errno;
        QByteArray buffer(kBuffer, Qt::Uninitialized);
        try {
            while (done) {
                const ssize_t n = ::read(from, buffer.data(), size_t(buffer.size()));
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero is the end of the file and the only good way out of the loop; a negative
                // count leaves done false.
                if (n <= 0) {
                    done = n == 0;
                    err = errno;
                    break;
                }
                writeAll(copy.fd, buffer.constData(), n, path);
            }
        } catch (const EFileError &) {
            done = false;
            err = errno;
        }
        if (from >= 0)
            ::close(from);
        if (done && (::fsync(copy.fd) != 0 || ::close(std::exchange(copy.fd, -1)) != 0))
            done = false, err = errno;
        if (done && ::rename(copy.path.constData(), finalName.constData()) != 0)
            done = false, err = errno;
        if (copy.fd >= 0)
            ::close(copy.fd);
        // On failure only the copy is removed. The finished temporary file keeps its path, and the
        // destructor deletes it, as it does after a successful copy.
        if (!done) {
            ::unlink(copy.path.constData());
            raise(QStringLiteral("не удалось записать файл"), path, err);
        }
    } else {
        raise(QStringLiteral("не удалось записать файл"), path, errno);
    }
    // The rename is an entry in the folder, so the folder is synced too for it to survive a power
    // cut.
    FileIO::syncFolder(QFileInfo(path).absolutePath());
}
