// The packet file for offline transfer: the register's exchange packet as the one entry
// "sync.xml" of a zip archive, the archive enciphered whole with the installation key.
#pragma once
#include "sync/PacketFileWriter.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <memory>

class TPacketBuilder;

// "QZ7_" + the chamber as three digits + "_" + the workstation as two digits (padded with "0",
// or their rightmost digits when longer) + "_" + the day as "YYYY.MM.DD" + "_x.zip.cod".
QString SyncFileDefaultName(int chamber, int workstation, const QDate &day);

// The packet file of every certificate but the drafts, built as it is made into a temporary file
// beside target and finished there (a build that fails is begun again, nine times in all); null
// when there is no such certificate. No plain copy of the packet or of the archive is ever
// written anywhere.
std::unique_ptr<TPacketFileWriter> BuildSyncFile(TPacketBuilder &builder, const QString &target,
                                                 const QByteArray &keyText,
                                                 const QDateTime &stamp = QDateTime::currentDateTime());
