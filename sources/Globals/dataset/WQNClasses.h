// TWideStringStream: a memory stream whose content is a UTF-16LE text (two bytes a character,
// no byte-order mark, no terminator), with the stream's own growth and checks.
//
// A small class of its own rather than a QIODevice: its size must stay even, a seek from the
// end counts back (size - offset), and the growth and error rules are part of its contract.
// Sizes, capacity and position are bytes; 0 <= position <= size holds after every call.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A stream operation refused by the stream's checks; the stream is left unchanged.
class EStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A call that breaks the stream's preconditions (a negative size or capacity).
class EAssertionFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Kept as the shared library's wide-text stream; no caller in this build.
class TWideStringStream
{
public:
    // Empty: no buffer, size, capacity and position 0.
    TWideStringStream() = default;
    // The text's code units; size = capacity = 2 x its length; position 0.
    explicit TWideStringStream(const QString &text);
    virtual ~TWideStringStream() = default;

    QString GetText() const;   // size div 2 characters from the buffer
    int CharCount() const { return m_size / 2; }

    // n < 0: EAssertionFailed "Negative stream capacity invalid"; n < size: EStreamError
    // "Capacity cannot be less than size"; else the buffer becomes n rounded up to 4 bytes.
    virtual void SetCapacity(qint32 n);
    // n < 0: EAssertionFailed "Negative stream size invalid"; odd n: EStreamError "Odd size not
    // valid for WideString"; grows the capacity when needed; a position beyond n comes back to n.
    void SetSize(qint32 n);
    qint32 Size() const { return m_size; }
    qint32 Capacity() const { return m_capacity; }
    qint32 Position() const { return m_position; }
    void SetPosition(qint32 position) { Seek(position, 0); }

    // Copies up to count bytes from the position on; returns the bytes copied.
    qint32 Read(void *buffer, qint32 count);
    // Writes count bytes at the position; the size grows to the written end rounded up to an
    // even number of bytes (the added byte is not cleared). Returns count.
    qint32 Write(const void *buffer, qint32 count);
    // origin 0: from the start, 1: from the position, 2: size - offset; other origins keep the
    // position. The result is clamped to 0..size and returned.
    qint32 Seek(qint32 offset, int origin);

    const char *Memory() const { return m_buffer.constData(); }
    QByteArray Bytes() const { return QByteArray(m_buffer.constData(), m_size); }

private:
    void grow(qint64 needed);
    QByteArray m_buffer; // capacity bytes
    qint32 m_size = 0;
    qint32 m_capacity = 0;
    qint32 m_position = 0;
};
