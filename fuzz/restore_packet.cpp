// Fuzzes the restore road's reading of a server packet: every row the reader gives is mapped
// onto the certificate's values, whatever its attributes hold.
#include "worker/RestoreRow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const Quillon::RestoreLog log = [](quint32, const QString &) {};
    try {
        CertPacket::Reader reader(bytes);
        CertPacket::PacketRow row;
        for (qint64 id = 1; reader.NextRow(row); ++id)
            Quillon::MapRestoreRow(row, id, log);
    } catch (const CertPacket::EReadError &) {
    }
    return 0;
}
