// Measure of the register search: conditions on the status, the expert and the recipient over
// every certificate, the failures marked; beside one bare pass over the same columns and one
// bare marking statement. Every step starts from a register with every mark set (untimed).
#include "../BenchHarness.h"
#include "Bare.h"

#include "core/store/LocalStore.h"
#include "register/ReferenceQuerySearch.h"

#include <stdexcept>

namespace {

qint64 expectedFound = -1;

void resetMarks(const QString &path)
{
    Bare::Db db(path, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    db.exec("UPDATE mcod SET sel = 'TRUE' WHERE sel IS NOT 'TRUE'");
}

TSearchConditions conditions()
{
    TSearchConditions c;
    c.status = 7;                                 // "выдан"
    c.recipient = QStringLiteral("а");            // a letter nearly every recipient has
    c.expert = QStringLiteral("а");
    return c;
}

double search(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    resetMarks(path);
    Bench::settle();
    LocalStore store(path);
    store.connect();
    TSearchResult r;
    const double t = Bench::time([&] { r = TRegisterSearch(store).Run(conditions(), std::nullopt); });
    if (r.found <= 0 || r.found >= r.total)
        throw std::runtime_error("search: the conditions should keep some certificates and drop others");
    expectedFound = r.found;
    return t;
}

double bareSearch(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    resetMarks(path);
    Bench::settle();
    Bare::Db db(path, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    return Bench::time([&] {
        db.exec("BEGIN IMMEDIATE");
        {
            Bare::Stmt q(db, "SELECT id, STATUS, x2, AuthorBad, Recipient FROM mcod");
            qint64 bytes = 0;
            while (q.step()) {
                bytes += sqlite3_column_int64(q, 0) + sqlite3_column_int(q, 1);
                bytes += sqlite3_column_bytes(q, 2) + sqlite3_column_bytes(q, 3);
                if (sqlite3_column_blob(q, 4))
                    bytes += sqlite3_column_bytes(q, 4);
            }
            if (bytes == 0)
                throw std::runtime_error("bare search: nothing read");
        }
        db.exec("UPDATE mcod SET sel = 'FALSE' WHERE sel IS NOT 'FALSE' AND STATUS IS NOT 7");
        db.exec("COMMIT");
    });
}

const bool registered = Bench::addMeasure({
    QStringLiteral("search"),
    70,
    QStringLiteral("register search: status, expert and recipient conditions over every certificate, failures marked"),
    QStringLiteral("bare single SELECT of the same columns, one UPDATE marking the other statuses"),
    search,
    bareSearch,
});

} // namespace
