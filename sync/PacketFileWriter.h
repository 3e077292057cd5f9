// The packet file written while its packet is made: the bytes deflated into the archive's one
// entry and the archive enciphered as they come, into a hidden temporary file, put in place only
// once whole, so memory stays at a few buffers whatever the register's size.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

// The deflation level of packet files: the fastest, the format the same at every level.
inline constexpr int kPacketFileDeflateLevel = 1;

class TPacketFileWriter
{
public:
    // A temporary file (the owner's alone) beside target; the archive's entry is entryName,
    // stamped with the time given. Raises EFileError when the file cannot be made.
    TPacketFileWriter(const QString &target, const QString &entryName, const QByteArray &keyText,
                      const QDateTime &stamp = QDateTime::currentDateTime());
    // Removes the temporary file unless it was put in place.
    ~TPacketFileWriter();
    TPacketFileWriter(const TPacketFileWriter &) = delete;
    TPacketFileWriter &operator=(const TPacketFileWriter &) = delete;

    // The next bytes of the packet.
    void Write(const QByteArray &bytes);
    // The packet's bytes written so far.
    qint64 PacketSize() const;
    // Closes the entry and the archive and syncs the file; nothing may be written after.
    void Finish();
    // Puts the finished file in place of path (a file there stays whole until then); across file
    // systems it is copied beside path first. Raises EFileError.
    void CommitAs(const QString &path);

private:
    struct State;
    std::unique_ptr<State> m;
};
