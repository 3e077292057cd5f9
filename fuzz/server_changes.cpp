// Fuzzes the central server's change list as the synchronisation applies it: read, checked and
// applied change by change to a small register, which must come out a sound database.
#include "sync/ServerChanges.h"
#include "FuzzRegister.h"

#include <cstdlib>

namespace {

using Platform::Sql::Connection;
using Platform::Sql::Statement;

// Two issued certificates and a project, each with a goods row, and no change seen yet.
void Reseed(Connection &db)
{
    db.exec(QStringLiteral("DELETE FROM dcod; DELETE FROM mcod; DELETE FROM Options2"));
    for (int id = 1; id <= 3; ++id) {
        Statement q(db, QStringLiteral(
            "INSERT INTO mcod (id, STATUS, d01, RefereceNo, d03, x3, NumLocale, RefNumCC, RefNumG, RefNumNum, LastDate) "
            "VALUES (?, ?, ?, ?, 'Российской Федерации', 1, 1, 'BY', 4, ?, 45000)"));
        q.bindInt64(0, id).bindInt64(1, id == 3 ? 6 : 7).bindInt64(2, 99 + id)
            .bindText(3, QStringLiteral("RUBY400100000%1").arg(id)).bindInt64(4, id);
        q.exec();
        Statement g(db, QStringLiteral("INSERT INTO dcod (idM, d8) VALUES (?, x'00')"));
        g.bindInt64(0, id).exec();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = qputenv("QZ7_EVENT_LOG", "/dev/null");
    (void)quiet;
    static FuzzRegister reg;
    Reseed(reg.store.db());
    ApplyChangeAnswer(reg.store.db(), QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!reg.Sound())
        std::abort();
    return 0;
}
