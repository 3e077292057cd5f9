// Fuzzes the restore's streaming reader of a saved packet file: the file is enciphered as the
// download is saved, then deciphered, unzipped and parsed a buffer at a time, and every row is
// mapped. The first byte chooses what the rest is: 0 the zip archive itself (its directory and
// deflate data as the fuzzer makes them), anything else the packet, zipped as the server zips it.
#include "worker/RestoreRow.h"

#include "Globals/codfile/CipheredEntryStream.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"

#include "FuzzInput.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("packet.cod"));
    FuzzInput in(data, size);
    const bool archive = in.Byte() == 0;
    QByteArray file = in.Rest();
    if (!archive)
        file = ZipSingleEntry(QStringLiteral("restore.xml"), file, {});
    SaveStrToFile(EncipherData(file, key), path);

    const Quillon::RestoreLog log = [](quint32, const QString &) {};
    try {
        CipheredEntryStream stream(path, key);
        CertPacket::Reader reader(&stream);
        reader.HeaderAttributes();
        CertPacket::PacketRow row;
        qint64 rows = 0;
        while (reader.NextRow(row)) {
            const Quillon::RestoreRowValues v = Quillon::MapRestoreRow(row, ++rows, log);
            // A row the register takes has a number of the length it holds.
            FuzzExpect(!v.refusal.isEmpty() || v.referenceNo.size() == 14, "a refused number passed");
        }
    } catch (const std::exception &) {
        // Refusals (no archive of this key, a damaged entry, no packet) are the expected ends.
    }
    return 0;
}
