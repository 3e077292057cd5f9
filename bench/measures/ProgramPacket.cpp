// The main program's packet of the whole register (as the packet file takes it): the counts by
// status, then every certificate but the drafts streamed to a file with the builder's per-row
// guard, progress and pauses for the window; beside the same bytes written by hand from bare SQLite.
#include "../BenchHarness.h"
#include "BarePacket.h"

#include "Platform/sqlite/Sqlite.h"
#include "sync/PacketBuilder.h"

#include <stdexcept>

namespace {

double ProgramPacket(Bench::Context &ctx)
{
    const QString store = ctx.program().storePath;
    return BarePacket::TimedSide(ctx, "program_packet", false, [&](const BarePacket::Sink &sink) {
        {
            Platform::Sql::Connection db(store);
            CountStatuses(db);
        }
        TPacketBuilder builder(store, BarePacket::Header(), BarePacket::Workstation());
        int lastProgress = -1;
        builder.progress = [&](int p) { lastProgress = p; };
        builder.pump = [] {};
        if (builder.WriteAll(sink) < 1 || lastProgress != 1000)
            throw std::runtime_error("program_packet: the build did not reach its end");
    });
}

double BareProgramPacket(Bench::Context &ctx)
{
    const QString store = ctx.program().storePath;
    return BarePacket::TimedSide(ctx, "program_packet", true,
                                 [&](const BarePacket::Sink &sink) { BarePacket::WriteFull(store, sink); });
}

const bool registered = Bench::addMeasure(
    {QStringLiteral("program_packet"), 92,
     QStringLiteral("the main program's packet of the whole register, counted and streamed to a file"),
     QStringLiteral("bare SELECT of the same rows and goods, the same bytes streamed by hand"), ProgramPacket,
     BareProgramPacket});

} // namespace
