// Fuzzes the .cod packet reader: every input loads or raises the packet error, and a packet
// that loads is written again and reads back to the same packet.
#include "FuzzInput.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/dataset/Packet.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    PacketVersion(bytes);
    DataSet ds;
    try {
        DataSetFromPacket(ds, bytes);
    } catch (const EPacketError &) {
        return 0;
    }
    const QByteArray written = DataSetToPacket(ds);
    DataSet again;
    try {
        DataSetFromPacket(again, written);
    } catch (const EPacketError &e) {
        std::fprintf(stderr, "a written packet does not read back: %s\n", e.what());
        std::abort();
    }
    FuzzExpect(DataSetToPacket(again) == written, "a written packet reads back to another one");
    // The in-place reader must agree with the copying one.
    QByteArray scratch = bytes;
    DataSet inPlace;
    DataSetFromPacketInPlace(inPlace, scratch);
    FuzzExpect(DataSetToPacket(inPlace) == written, "the in-place reader reads another packet");
    return 0;
}
