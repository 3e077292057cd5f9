// Cuts a fuzzer's bytes into the pieces a target needs: small numbers, byte strings and texts
// (UTF-16 taken as it comes, so lone surrogates and every control character reach the code);
// and the check that turns a broken promise into a crash the fuzzer keeps.
#pragma once
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void FuzzExpect(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos >= m_size; }

    uint8_t Byte()
    {
        return m_pos < m_size ? m_data[m_pos++] : 0;
    }

    // The bytes up to the next zero byte (which is skipped), or to the end.
    QByteArray Bytes()
    {
        const size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != 0)
            ++m_pos;
        QByteArray out(reinterpret_cast<const char *>(m_data + start), static_cast<qsizetype>(m_pos - start));
        if (m_pos < m_size)
            ++m_pos;
        return out;
    }

    // Bytes() read as UTF-16LE code units; an odd last byte is dropped.
    QString Text()
    {
        const QByteArray bytes = Bytes();
        QString out;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            out.append(QChar(static_cast<char16_t>(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8))));
        return out;
    }

    // Everything not read yet.
    QByteArray Rest()
    {
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), static_cast<qsizetype>(m_size - m_pos));
        m_pos = m_size;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
