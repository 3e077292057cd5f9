// UTF-16LE blob text conversions, independent of the host's byte order.
#include "Platform/BlobText.h"

#include <QtEndian>

namespace Platform {

QByteArray wideToBlob(const QString &text)
{
    // Left uninitialized because the loop writes both bytes of every unit.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), out + 2 * i);
    // QByteArray("") is empty but not null, which keeps the promise for empty text.
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

QString blobToWide(QByteArrayView bytes)
{
    // Whole division drops an odd last byte: 5 bytes give 2 units. With 0 units the input pointer
    // is never read.
    const qsizetype units = bytes.size() / 2;
    QString text;
    text.resize(units);
    QChar *out = text.data();
    const char *in = bytes.data();
    for (qsizetype i = 0; i < units; ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(in + 2 * i));
    return text;
}

} // namespace Platform
