// Fuzzes the layers under a .cod data file: the zip container, the older 3DES container and the
// stream cipher. Damaged input raises the layer's own error; what a layer writes it reads back.
#include "FuzzInput.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t layer = in.Byte() % 3;
    const QByteArray key = in.Bytes();
    const QByteArray body = in.Rest();
    switch (layer) {
    case 0:
        // An archive from outside, then one of ours.
        IsZipArchive(body);
        try {
            UnzipEntry(body, QStringLiteral("k.cod"), CodZipPassword(), 1 << 20);
        } catch (const EZipError &) {
        }
        FuzzExpect(UnzipEntry(ZipSingleEntry(QStringLiteral("k.cod"), body, key), QStringLiteral("k.cod"), key) == body,
               "zip");
        break;
    case 1:
        try {
            OpenTripleDesContainer(body, key);
        } catch (const ECipherError &) {
        }
        FuzzExpect(OpenTripleDesContainer(SealTripleDesContainer(body, key), key) == body, "3DES container");
        break;
    default: {
        const QByteArray sealed = EncipherData(body, key);
        FuzzExpect(sealed.size() == body.size(), "cipher length");
        FuzzExpect(DecipherData(sealed, key) == body, "cipher");
        DecipherData(body, key);
        break;
    }
    }
    return 0;
}
