// Wide text kept in BLOB values: the UTF-16LE code units of a QString, two bytes a character,
// without byte-order mark or terminator. The one place that fixes this encoding.
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Platform {

// "abc" -> 61 00 62 00 63 00. Never a null array, so an empty text binds as a zero-length
// blob, not as NULL.
QByteArray wideToBlob(const QString &text);

// The bytes read as UTF-16LE; an empty or null blob gives the empty text.
// A trailing odd byte (not a whole code unit) is ignored.
QString blobToWide(QByteArrayView bytes);

} // namespace Platform
