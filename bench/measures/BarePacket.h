// The exchange packet measures' shared pieces: the header and workstation facts both sides
// write and the whole register's packet written by hand from bare SQLite.
#pragma once
#include "../BenchHarness.h"

#include "Globals/certpacket/CertificatePacket.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace BarePacket {

using Sink = std::function<void(const QByteArray &)>;

CertPacket::Header Header();
CertPacket::Workstation Workstation();

// Every certificate other than drafts, in id order, for Header() and Workstation().
void WriteFull(const QString &store, const Sink &sink);

} // namespace BarePacket
