// TWideStringStream: growth, checks, read, write and seek of the UTF-16LE memory stream.
#include "Globals/dataset/WQNClasses.h"

#include "Platform/BlobText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Adding 3 and clearing the two low bits gives the next multiple of 4: 5 becomes 8, and 8 stays 8.
// The sum is 64-bit, so a value near the qint32 limit cannot wrap before the callers compare it
// with that limit.
qint64 roundUp4(qint64 n)
{
    return (n + 3) & ~qint64(3);
}

} // namespace

TWideStringStream::TWideStringStream(const QString &text)
{
    m_buffer = Platform::wideToBlob(text);
    m_size = m_capacity = qint32(m_buffer.size());
}

QString TWideStringStream::GetText() const
{
    // Only the first m_size bytes are wrapped, so the spare capacity behind them never becomes
    // text.
    return Platform::blobToWide(QByteArray::fromRawData(m_buffer.constData(), m_size));
}

void TWideStringStream::grow(qint64 needed)
{
    if (needed <= m_capacity)
        return;
    // A quarter of the need, at least 8 bytes, is added as reserve so that a run of small writes
    // does not reallocate each time: 10 gives 18, rounded to 20; 100 gives 125, rounded to 128.
    // The limit is checked before the resize, which leaves the stream unchanged on a throw.
    const qint64 capacity = roundUp4(needed + std::max<qint64>(needed / 4, 8));
    if (capacity > std::numeric_limits<qint32>::max())
        throw EStreamError("Недостаточно памяти для расширения потока в памяти");
    m_buffer.resize(qsizetype(capacity));
    m_capacity = qint32(capacity);
}

void TWideStringStream::SetCapacity(qint32 n)
{
    if (n < 0)
        throw EAssertionFailed("Negative stream capacity invalid");
    if (n < m_size)
        throw EStreamError("Capacity cannot be less than size");
    // No reserve is added here, unlike in grow(): a request for 10 gives 12.
    const qint64 capacity = roundUp4(n);
    if (capacity > std::numeric_limits<qint32>::max())
        throw EStreamError("Недостаточно памяти для расширения потока в памяти");
    m_buffer.resize(qsizetype(capacity));
    m_capacity = qint32(capacity);
}

void TWideStringStream::SetSize(qint32 n)
{
    if (n < 0)
        throw EAssertionFailed("Negative stream size invalid");
    if (n % 2 != 0)
        throw EStreamError("Odd size not valid for WideString");
    grow(n);
    m_size = n;
    m_position = std::min(m_position, m_size);
}

qint32 TWideStringStream::Read(void *buffer, qint32 count)
{
    // The position never exceeds the size, so the difference is not negative; a negative count
    // ends in the return of 0.
    const qint32 k = std::min(m_size - m_position, count);
    if (k <= 0)
        return 0;
    std::memcpy(buffer, m_buffer.constData() + m_position, size_t(k));
    m_position += k;
    return k;
}

qint32 TWideStringStream::Write(const void *buffer, qint32 count)
{
    if (count <= 0)
        return 0;
    const qint64 end = qint64(m_position) + count;
    if (end > m_size) {
        // Keeps the size even: a write ending at byte 5 gives size 6, while the position stops at
        // 5.
        const qint64 size = (end + 1) & ~qint64(1);
        if (size > std::numeric_limits<qint32>::max())
            throw EStreamError("Недостаточно памяти для расширения потока в памяти");
        grow(size);
        m_size = qint32(size);
    }
    std::memcpy(m_buffer.data() + m_position, buffer, size_t(count));
    m_position = qint32(end);
    return count;
}

qint32 TWideStringStream::Seek(qint32 offset, int origin)
{
    qint64 position = m_position;
    switch (origin) {
    case 0:
        position = offset;
        break;
    case 1:
        position += offset;
        break;
    case 2:
        position = qint64(m_size) - offset;
        break;
    default:
        break;
    }
    // The sum was made in 64 bits, so a large offset is clamped instead of wrapping round.
    m_position = qint32(std::clamp<qint64>(position, 0, m_size));
    return m_position;
}
