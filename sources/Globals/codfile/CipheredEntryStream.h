// The first entry of a zip archive enciphered whole with the data cipher (the restore packet
// file), read as a stream: the file is deciphered as the zip reader asks for its bytes and the
// entry inflated a buffer at a time, so memory stays at a few buffers whatever the size of the
// file or of the entry, and no plain byte reaches the disk.
//
// The data cipher is CFB-8: each byte deciphers from the 16 enciphered bytes before it, so any
// place of the file can be read without reading what lies before it (the zip reader starts at
// the directory at the end).
#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class CipheredEntryStream : public QIODevice
{
public:
    // Opens the file for reading; raises EZipError when it is not a zip archive enciphered with
    // this key text (its directory is read and checked) or holds no entry, EFileError when it
    // cannot be opened.
    CipheredEntryStream(const QString &path, const QByteArray &keyText);
    ~CipheredEntryStream() override;

    bool isSequential() const override { return true; }

protected:
    // Raises nothing: a damaged entry (bad deflate data, a wrong checksum, an entry longer or
    // shorter than recorded) is -1 with errorString() set.
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
