// The exchange packet measures' shared pieces: the header and workstation facts both sides
// write, the whole register's packet written by hand from bare SQLite, and the timed side that
// writes a packet into a file of its own and checks that both sides wrote the same bytes (and
// that a streamed side never handed the file more than a bounded piece).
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

// One timed side of a measure: body writes its packet to the sink.
double TimedSide(Bench::Context &ctx, const char *measure, bool bare, const std::function<void(const Sink &)> &body);

} // namespace BarePacket
