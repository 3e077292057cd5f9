// Benchmark: opening a store that holds a large register (default 1,000,000 certificates).
// Not a test: run it by hand, `store_bench [rows] [folder]`, and read the times it prints.
#include "core/store/LocalStore.h"
#include "core/store/StoreSchema.h"

#include "Platform/BlobText.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Platform::Sql;

namespace {

// Divides nanoseconds by 1e6 to keep the fraction: 1,500,000 ns gives 1.5, which matters for the
// first page, printed to a hundredth of a millisecond.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Writes the rows straight into mcod with one prepared statement in one transaction, bypassing
// LocalStore. The table must exist, so main creates the database first.
void fill(const QString &path, qint64 rows)
{
    Connection db(path);
    db.setSynchronous(Synchronous::Off);   // only the filling; the store itself opens with FULL
    Transaction tr(db);
    Statement ins(db, QStringLiteral("INSERT INTO mcod (id, comment, STATUS, RefereceNo, d03, x1, x2, x3, NumLocale, "
                                     "Sender, Exporter, Recipient, Importer, d3, LastDate, sel, RefNumG, RefNumNum) "
                                     "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // Encoded once outside the loop; the same blob is then bound to all four party columns of each
    // row.
    const QByteArray party = Platform::wideToBlob(QStringLiteral("ООО «Ромашка», Россия, г. Тверь, ул. Советская, д. 1, "
                                                                 "ИНН 6900000000, тел. +7 (4822) 00-00-00"));
    const QByteArray route = Platform::wideToBlob(QStringLiteral("Автомобильным транспортом, г. Тверь — г. Минск"));
    for (qint64 id = 1; id <= rows; ++id) {
        // Counts bind positions from 0. The 18 binds must follow the column list of the INSERT;
        // one added or dropped shifts every value after it.
        int i = 0;
        ins.bindInt64(i++, id);
        ins.bindWide(i++, QStringLiteral("Комментарий"));
        ins.bindInt64(i++, 10);
        // Six digits with leading zeros: id 42 gives RUBY4001000042. The remainder starts over at
        // each million, so id 1,000,000 ends in 000000.
        ins.bindText(i++, QStringLiteral("RUBY4001%1").arg(id % 1000000, 6, 10, QLatin1Char('0')));
        ins.bindText(i++, QStringLiteral("Россия"));
        ins.bindText(i++, QStringLiteral("01.03.2024"));
        ins.bindText(i++, QStringLiteral("Иванов"));
        ins.bindInt64(i++, 1);
        ins.bindInt64(i++, 1);
        for (int b = 0; b < 4; ++b)
            ins.bindBlob(i++, party);
        ins.bindBlob(i++, route);
        // Integer division moves the value on by one every 300 rows: id 299 gives 40000, id 300
        // gives 40001.
        ins.bindInt64(i++, 40000 + id / 300);
        // The last search left one certificate in a hundred unmarked.
        ins.bindText(i++, id % 100 == 0 ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
        ins.bindInt64(i++, 4);
        ins.bindInt64(i++, id);
        ins.exec();
    }
    tr.commit();
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX") : QString());
    // Set before the first LocalStore is built, so the variables are in place for all the store
    // work below.
    qputenv("QZ7_EVENT_LOG", temp.filePath(QStringLiteral("events.jsonl")).toUtf8());
    qputenv("QZ7_BATCH", "1");
    const QString path = temp.filePath(QStringLiteral("data/QZ7.sqb"));
    const StoreIdentity identity{QStringLiteral("bench-key"), QStringLiteral("Тверь")};

    QElapsedTimer t;
    t.start();
    {
        // The inner scope ends this store before fill opens its own connection to the same file.
        LocalStore store(path);
        store.createDatabase(identity.tppKey);
    }
    fill(path, rows);
    // The timer started before createDatabase, so the time printed covers creation as well as
    // filling.
    std::printf("filled %lld certificates in %.0f ms (%.0f MB)\n", static_cast<long long>(rows), ms(t),
                double(QFileInfo(path).size()) / (1024.0 * 1024.0));

    const char *labels[] = {"open after a search (1% of marks to set)", "open again (nothing to write)",
                            "open again (nothing to write)"};
    for (const char *label : labels) {
        // A new store object each round, on the same file: the second and third rounds open what
        // the first one left.
        LocalStore store(path);
        t.restart();
        const StoreLoadResult r = store.loadStore(identity, InsertDefaults());
        // Read before the restart, because the same timer then measures the first page.
        const double openMs = ms(t);
        t.restart();
        Statement page = store.listQuery(10, 0);
        int n = 0;
        while (page.step())
            ++n;
        std::printf("%-42s %8.1f ms%s; first page of %d: %.2f ms\n", label, openMs, r.workStopped ? " (STOPPED)" : "", n,
                    ms(t));
    }
    return 0;
}
