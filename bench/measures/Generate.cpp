// Measure "generate": the register generator against a bare bulk insert of the same volume.
// The first register made becomes the size's shared register, so it is never made twice.
#include "../BenchHarness.h"
#include "Bare.h"

#include "store/LocalStore.h"
#include "store/StoreSchema.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/StoreFileName.h"

#include <QFile>

#include <stdexcept>
#include <utility>

namespace {

// Byte counts of the last generated register, for the bare insert of the same volume.
BenchGen::RegisterStats lastStats;

// Both sides must leave a store of as many certificates and goods rows, per register size.
Bench::Agreement<qint64, std::pair<qint64, qint64>> rowsMade;

// Counts the finished store over a new connection, after the clock has stopped. A count query that
// yields no row becomes -1, which cannot match a real size, so it ends in the exception below.
void checkRows(Bench::Context &ctx, const QString &path, const char *side)
{
    Platform::Sql::Connection db(path);
    const auto count = [&db](const char *sql) {
        Platform::Sql::Statement q(db, QString::fromLatin1(sql));
        return q.step() ? q.columnInt64(0) : qint64(-1);
    };
    const std::pair<qint64, qint64> got{count("SELECT count(*) FROM mcod"), count("SELECT count(*) FROM dcod")};
    // The certificate count is held against the size itself, so two sides that are wrong by the
    // same amount still fail. The goods count has no such fixed target and is compared only
    // between the sides.
    if (got.first != ctx.size() || rowsMade.differs(ctx.size(), got))
        throw std::runtime_error(std::string("generate: the ") + side + " store holds other rows than the other side's");
}

// Makes a store with its schema but without the register's rows. Both sides call it before their
// clock starts, so creating the tables is in neither time.
QString freshStore(Bench::Context &ctx, const char *name)
{
    const QString path = ctx.scratchDir(QString::fromLatin1(name)) + QLatin1Char('/') + Platform::kStoreFileName;
    BenchGen::createStore(path, ctx.registerSpec());
    return path;
}

// Times the filling alone, then keeps the byte counts for bareInsert, which sizes its values from
// them.
double generate(Bench::Context &ctx)
{
    const QString path = freshStore(ctx, "generate");
    BenchGen::RegisterStats stats;
    Bench::settle();
    const double t = Bench::time([&] { stats = BenchGen::fillStore(path, ctx.registerSpec(), ctx.texts()); });
    lastStats = stats;
    checkRows(ctx, path, "generated");
    // Without a shared register the file just made is handed over and must stay on disk. Once
    // there is one, the new file is only a timing product and is deleted.
    if (!ctx.hasProgram())
        ctx.adoptRegister(path, stats);
    else
        QFile::remove(path);
    return t;
}

// Kinds of the insert parameters, from the program's own parameter list.
enum class Kind { Int, Text, Blob };

// Keeps the order of the list: entry i describes SQL parameter i + 1. Dates count as text, and
// whatever is neither blob, text nor date is bound as an integer.
std::vector<Kind> kindsOf(const QList<ParamDef> &params)
{
    std::vector<Kind> kinds;
    for (const ParamDef &p : params)
        kinds.push_back(p.type == ParamType::Blob     ? Kind::Blob
                        : p.type == ParamType::Text || p.type == ParamType::Date ? Kind::Text
                                                                                 : Kind::Int);
    return kinds;
}

// Constant values as long as the generator's averages.
std::vector<QByteArray> fillers(const qint64 *bytes, size_t count, qint64 rows)
{
    // Adding half the rows before dividing rounds to the nearest length: 1,100 bytes over 200 rows
    // give (1100 + 100) / 200 = 6, where plain division gives 5. With no rows the values are
    // empty.
    std::vector<QByteArray> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(QByteArray(int(rows ? (bytes[i] + rows / 2) / rows : 0), 'x'));
    return out;
}

// Repeats the generator's inserts with constant fillers in place of made texts; only the key
// columns take real planned values. It reads lastStats, which is not kept per size, so the
// generator must have run for the same size just before.
double bareInsert(Bench::Context &ctx)
{
    const QString path = freshStore(ctx, "bare-insert");
    if (lastStats.certificates == 0)
        throw std::logic_error("the bare insert follows the generator's volume: run the generator first");
    const QList<ParamDef> mParams = LocalStore::insertMParams();
    const std::vector<Kind> mKinds = kindsOf(mParams);
    const std::vector<QByteArray> mValues =
        fillers(lastStats.certificateBytes.data(), lastStats.certificateBytes.size(), lastStats.certificates);
    const std::vector<QByteArray> dValues =
        fillers(lastStats.goodsBytes.data(), lastStats.goodsBytes.size(), qMax<qint64>(1, lastStats.goodsRows));
    // Finds a parameter's zero-based place by name, so a reordered list still binds the right
    // values and a renamed parameter throws instead of filling the wrong column.
    auto position = [&](const char *name) {
        for (int i = 0; i < mParams.size(); ++i)
            if (mParams[i].name == QLatin1String(name))
                return i;
        throw std::logic_error("no such parameter");
    };
    const int pId = position("id"), pStatus = position("status"), pD01 = position("d01"),
              pRefNumG = position("RefNumG"), pRefNumNum = position("RefNumNum"), pLastDate = position("LastDate");
    const QByteArray insertM = StoreSchema::InsertMcod.toUtf8();
    const QByteArray insertD = StoreSchema::InsertDcod.toUtf8();
    const BenchGen::RegisterSpec spec = ctx.registerSpec();

    Bench::settle();
    // Opening the database, preparing the statements and the commit all count in the time, as does
    // walking the plan.
    const double t = Bench::time([&] {
        Bare::Db db(path, SQLITE_OPEN_READWRITE);
        // Comes before BEGIN because SQLite does not let settings such as the journal mode change
        // inside a transaction.
        db.exec(BenchGen::BulkFillPragmas);
        db.exec("BEGIN");
        Bare::Stmt m(db, insertM.constData());
        Bare::Stmt d(db, insertD.constData());
        // The same plan as the generator's: the same keys, so the same index work.
        BenchGen::RegisterPlan plan(spec, ctx.texts());
        BenchGen::PlannedCertificate c;
        while (plan.next(c)) {
            for (int i = 0; i < int(mKinds.size()); ++i) {
                const QByteArray &v = mValues[size_t(i)];
                if (mKinds[size_t(i)] == Kind::Int) {
                    // The six looked-up parameters get the plan's values. Other integer parameters
                    // all get the constant 10.
                    const qint64 value = i == pId          ? c.id
                                         : i == pStatus    ? c.status
                                         : i == pD01       ? c.blank
                                         : i == pRefNumG   ? c.number.yearDigit
                                         : i == pRefNumNum ? c.number.sequence
                                         : i == pLastDate  ? c.lastDate()
                                                           : 10;
                    sqlite3_bind_int64(m, i + 1, value);
                } else if (mKinds[size_t(i)] == Kind::Text) {
                    // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds
                    // because mValues is declared outside the timed block and is not changed while
                    // the statement lives.
                    sqlite3_bind_text(m, i + 1, v.constData(), int(v.size()), SQLITE_STATIC);
                } else {
                    sqlite3_bind_blob(m, i + 1, v.constData(), int(v.size()), SQLITE_STATIC);
                }
            }
            m.run();
            for (int row = 0; row < c.goodsRows; ++row) {
                // Parameter 1 ties the goods row to its certificate. Parameters 2 to 9 take
                // dValues[1] to dValues[8], so entry 0 is skipped and goodsBytes must have at
                // least nine entries.
                sqlite3_bind_int64(d, 1, c.id);
                for (int i = 1; i < 9; ++i)
                    sqlite3_bind_blob(d, i + 1, dValues[size_t(i)].constData(), int(dValues[size_t(i)].size()),
                                      SQLITE_STATIC);
                d.run();
            }
        }
        db.exec("COMMIT");
    });
    checkRows(ctx, path, "bare");
    QFile::remove(path);
    return t;
}

// Initialising this constant is what registers the measure, before main runs.
const bool registered = Bench::addMeasure({
    QStringLiteral("generate"),
    10,
    QStringLiteral("the generator fills a new store with the register (texts made, program's inserts)"),
    QStringLiteral("bare prepared inserts of the same keys and byte volume, one transaction"),
    generate,
    bareInsert,
    3,
    2,
});

} // namespace
