// Fuzzes the offline update package as the main window reads and applies it: the file is
// enciphered as the chamber sends it, deciphered, unzipped and its change list applied to a small
// register, which must come out a sound database that lost no certificate the server never took.
// The first byte chooses what the rest is: 0 the zip archive itself, anything else the change
// list, zipped as "changes.xml".
#include "sync/UpdatePackage.h"

#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"
#include "store/CentralCopy.h"

#include "FuzzInput.h"
#include "FuzzRegister.h"

namespace {

using Platform::Sql::Connection;
using Platform::Sql::Statement;

// Issued certificates of days 44990 and 45010; the central database holds the first as it stands
// and has never received the second.
void Reseed(Connection &db)
{
    db.exec(QStringLiteral("DELETE FROM dcod; DELETE FROM mcod; DELETE FROM Options2; DELETE FROM CentralCopy"));
    for (int id = 1; id <= 2; ++id) {
        Statement q(db, QStringLiteral("INSERT INTO mcod (id, STATUS, d01, RefereceNo, d03, x3, NumLocale, LastDate) "
                                       "VALUES (?, 7, ?, ?, 'Российской Федерации', 1, 1, ?)"));
        q.bindInt64(0, id).bindInt64(1, 99 + id).bindText(2, QStringLiteral("RUBY400100000%1").arg(id))
            .bindInt64(3, id == 1 ? 44990 : 45010);
        q.exec();
    }
    CentralCopy::RecordPresent(db, 1);
}

bool KeepsTheNeverSent(Connection &db)
{
    Statement q(db, QStringLiteral("SELECT count(*) FROM mcod WHERE id = 2"));
    return q.step() && q.columnInt64(0) == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = qputenv("QZ7_EVENT_LOG", "/dev/null");
    (void)quiet;
    static const QByteArray key = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";
    static FuzzRegister reg;
    static const QString path = reg.dir.filePath(QStringLiteral("QZ_7_update.zip.cod"));
    FuzzInput in(data, size);
    const bool archive = in.Byte() == 0;
    QByteArray file = in.Rest();
    if (!archive)
        file = ZipSingleEntry(QStringLiteral("changes.xml"), file, {});
    SaveStrToFile(EncipherData(file, key), path);
    Reseed(reg.store.db());
    ApplyUpdatePackage(path, key, reg.store.db());
    FuzzExpect(reg.Sound(), "the register is damaged");
    FuzzExpect(KeepsTheNeverSent(reg.store.db()), "a certificate the server never received was removed");
    return 0;
}
