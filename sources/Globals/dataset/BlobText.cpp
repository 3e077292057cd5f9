// UTF-16LE blob text, written byte by byte so that the host's byte order never matters.
#include "Globals/dataset/BlobText.h"

// Converts a QString to UTF-16LE bytes, low byte first, and back, splitting and joining the code
// units with shifts and masks.
QByteArray WideStrToBlobBytes(const QString &text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char *out = bytes.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *out++ = char(u & 0xFF);
        *out++ = char(u >> 8);
    }
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

QString BlobBytesToWideStr(const QByteArray &bytes)
{
    // Integer division drops an odd last byte: 5 bytes give 2 characters.
    const qsizetype n = bytes.size() / 2;
    QString text(n, Qt::Uninitialized);
    // Read as unsigned, since a signed char from 0x80 up would sign-extend and spoil the other
    // half.
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    QChar *out = text.data();
    for (qsizetype i = 0; i < n; ++i)
        out[i] = QChar(char16_t(in[2 * i] | (in[2 * i + 1] << 8)));
    return text;
}
