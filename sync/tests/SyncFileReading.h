// Reads back what a packet file holds, the way the central side opens it: the tests' check of
// the files the synchronisation to a file writes.
#pragma once

#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"

#include <QByteArray>
#include <QStringLiteral>

// The packet inside a packet file's bytes (deciphered with the key text, then unzipped).
// Raises EZipError when the bytes are no packet file of that key.
inline QByteArray SyncFilePacket(const QByteArray &file, const QByteArray &keyText)
{
    return UnzipEntry(DecipherData(file, keyText), QStringLiteral("sync.xml"), QByteArray());
}
