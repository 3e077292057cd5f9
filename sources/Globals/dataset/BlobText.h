// Wide text kept as blob bytes: the UTF-16LE code units of the text, two bytes a character,
// with no byte-order mark and no terminator (the encoding of every wide blob and parameter).
#pragma once

#include <QByteArray>
#include <QString>

// "abc" -> 61 00 62 00 63 00. The result is never a null QByteArray, so that an empty text
// binds as a zero-length blob, not as NULL.
QByteArray WideStrToBlobBytes(const QString &text);

// The bytes read as UTF-16LE; empty or null bytes give the empty text. A trailing odd byte
// (half a code unit, which the system's writers never produce) is dropped.
QString BlobBytesToWideStr(const QByteArray &bytes);
