// Fuzzes the exchange packet reader with whatever a server or a file may hand it: every input
// either reads or raises the reader's own error.
#include "Globals/certpacket/CertificatePacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        CertPacket::Reader reader(bytes);
        reader.HeaderAttributes();
        reader.WorkstationAttributes();
        CertPacket::PacketRow row;
        while (reader.NextRow(row)) {
            row.value(QStringLiteral("referenceNo"));
            for (const CertPacket::Attributes &goods : row.goods)
                (void)goods.size();
        }
    } catch (const CertPacket::EReadError &) {
    }
    return 0;
}
