// The packet file for offline transfer: the register's exchange packet as the one entry
// "sync.xml" of a zip archive, the archive enciphered whole with the installation key.
#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>

// "QZ7_" + the chamber as three digits + "_" + the workstation as two digits (padded with "0",
// or their rightmost digits when longer) + "_" + the day as "YYYY.MM.DD" + "_x.zip.cod".
QString SyncFileDefaultName(int chamber, int workstation, const QDate &day);

// The packet file's bytes. The archive is made in memory: no plain copy of the packet or of
// the archive is ever written anywhere.
QByteArray SyncFilePackage(const QByteArray &packet, const QByteArray &keyText);

// The packet inside a packet file's bytes (deciphered with the key text, then unzipped).
// Raises EZipError when the bytes are no packet file of that key.
QByteArray SyncFilePacket(const QByteArray &file, const QByteArray &keyText);
