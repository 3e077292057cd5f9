// Measure of the statistics count: issued certificates of three years counted by destination
// country, beside one bare pass over the counted statuses that parses the creation day and
// counts the codes itself. The harness checks that both sides reach the same counts.
#include "../BenchHarness.h"
#include "Bare.h"

#include "store/LocalStore.h"
#include "printing/statistics/StatisticCount.h"

#include <QHash>
#include <QMap>

#include <stdexcept>

namespace {

const QDate kBegin(2021, 1, 1);
const QDate kEnd(2023, 12, 31);

// The titles and counts each side reached, with the register size they were reached at.
struct Counts
{
    qint64 size = -1;
    QMap<QString, qint64> byTitle;
};
Counts ours, bare;

// The countries dictionary of the program folder (alpha code -> name), read once a size.
const QHash<QString, QString> &countryNames(Bench::Context &ctx)
{
    static QString dataDir;
    static QHash<QString, QString> names;
    if (dataDir != ctx.program().dataDir) {
        names.clear();
        for (const std::vector<QString> &row : Bare::parseDataFiles(ctx.program().dataDir).countries)
            names.insert(row.at(0), row.at(1));
        dataDir = ctx.program().dataDir;
    }
    return names;
}

// Both sides must have counted the same certificates under the same titles.
void compare()
{
    if (ours.size != bare.size)
        return;
    if (ours.byTitle != bare.byTitle)
        throw std::runtime_error("statistics_count: the count and the baseline differ");
}

double count(Bench::Context &ctx)
{
    const QHash<QString, QString> &names = countryNames(ctx);
    LocalStore store(ctx.program().storePath);
    store.connect();
    TStatisticConditions c;
    c.begin = kBegin;
    c.end = kEnd;
    TStatisticCounter counter(store.db(), [&names](const QString &code) { return names.value(code); });
    TStatisticResult r;
    const double t = Bench::time([&] { r = counter.Count(c); });
    ours = {ctx.size(), {}};
    for (const TStatisticColumn &col : r.countries)
        ours.byTitle.insert(col.title, col.count);
    if (r.Total() <= 0)
        throw std::runtime_error("statistics_count: nothing counted");
    compare();
    return t;
}

// The creation day "DD.MM.YYYY" (or ISO) as a sortable number yyyymmdd; 0 when it is neither.
int dayKey(const unsigned char *s, int n)
{
    auto digits = [s](int at, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i)
            v = v * 10 + (s[at + i] - '0');
        return v;
    };
    if (n == 10 && s[2] == '.' && s[5] == '.')
        return digits(6, 4) * 10000 + digits(3, 2) * 100 + digits(0, 2);
    if (n == 10 && s[4] == '-' && s[7] == '-')
        return digits(0, 4) * 10000 + digits(5, 2) * 100 + digits(8, 2);
    return 0;
}

double bareCount(Bench::Context &ctx)
{
    const QHash<QString, QString> &names = countryNames(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READONLY);
    const int from = kBegin.year() * 10000 + kBegin.month() * 100 + kBegin.day();
    const int to = kEnd.year() * 10000 + kEnd.month() * 100 + kEnd.day();
    QHash<QByteArray, qint64> byCode;
    const double t = Bench::time([&] {
        Bare::Stmt q(db, "SELECT x1, RefNumCC FROM mcod WHERE STATUS IN (7, 11, 10)");
        while (q.step()) {
            const int day = dayKey(sqlite3_column_text(q, 0), sqlite3_column_bytes(q, 0));
            if (day < from || day > to)
                continue;
            ++byCode[QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(q, 1)), sqlite3_column_bytes(q, 1))];
        }
    });
    bare = {ctx.size(), {}};
    for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
        const QString code = QString::fromUtf8(it.key());
        bare.byTitle[names.value(code, code)] += it.value();
    }
    compare();
    return t;
}

const bool registered = Bench::addMeasure({
    QStringLiteral("statistics_count"),
    80,
    QStringLiteral("statistics: issued certificates of three years counted by destination country"),
    QStringLiteral("bare single SELECT of the counted statuses, creation day parsed and codes counted in a hash"),
    count,
    bareCount,
});

} // namespace
