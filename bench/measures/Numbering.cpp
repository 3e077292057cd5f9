// Measures of the numbers of a new certificate: the next registration sequence number (the first
// proposal after start-up, and the next one after a certificate took the previous) and the
// proposed blank number, each beside the same answer from bare SQLite.
#include "../BenchHarness.h"
#include "Bare.h"

#include "store/CertNumbering.h"
#include "store/LocalStore.h"

#include <optional>
#include <stdexcept>

namespace {

// The register's last year: its numbers run from referMin without a gap, so the walk to the
// first free number passes every number the year has used (the most it can cost).
int yearDigit(Bench::Context &ctx)
{
    return ctx.registerSpec().lastDay.year() % 10;
}

int rangeStart(Bench::Context &ctx)
{
    return ctx.registerSpec().referMin;
}

constexpr int kRangeEnd = 999999;

// The store as the program opens it, with the numbering's indexes (a store made before them
// gets them on its first proposal; that one-time build is not part of any measure).
void ensureIndexes(Bench::Context &ctx)
{
    Platform::Sql::Connection db(ctx.program().storePath);
    CertNumbering::EnsureIndexes(db);
}

// The least bare SQLite needs: the same ordered walk over the same index, from the range start.
int bareLowestFree(sqlite3 *db, int digit, int lo, int hi)
{
    Bare::Stmt q(db, "SELECT RefNumNum FROM mcod WHERE RefNumG = ?1 AND RefNumNum >= ?2 AND RefNumNum <= ?3 "
                     "AND STATUS <> 8 ORDER BY RefNumNum");
    sqlite3_bind_int(q, 1, digit);
    sqlite3_bind_int(q, 2, lo);
    sqlite3_bind_int(q, 3, hi);
    sqlite3_int64 candidate = lo;
    while (candidate <= hi && q.step()) {
        const sqlite3_int64 used = sqlite3_column_int64(q, 0);
        if (used > candidate)
            break;
        if (used == candidate)
            ++candidate;
    }
    return candidate > hi ? 0 : int(candidate);
}

int expectedFree = 0;   // what the first proposal found, for both sides to agree on

double firstProposal(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    // A connection of its own, as after start-up: nothing is known of the range yet.
    LocalStore store(ctx.program().storePath);
    store.connect();
    std::optional<int> free;
    const double t = Bench::time([&] { free = CertNumbering::LowestFreeSequence(store.db(), yearDigit(ctx), rangeStart(ctx), kRangeEnd); });
    if (!free)
        throw std::runtime_error("no free sequence number");
    expectedFree = *free;
    return t;
}

double bareFirstProposal(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    int free = 0;
    const double t = Bench::time([&] { free = bareLowestFree(db, yearDigit(ctx), rangeStart(ctx), kRangeEnd); });
    if (free == 0 || (expectedFree && free != expectedFree))
        throw std::runtime_error("bare walk: a different free number");
    return t;
}

// After start-up the register has asked once; a new certificate was then saved under that number
// (a project row, removed again afterwards so the shared store stays as it was).
double nextProposal(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    LocalStore store(ctx.program().storePath);
    store.connect();
    const int digit = yearDigit(ctx);
    const std::optional<int> taken = CertNumbering::LowestFreeSequence(store.db(), digit, rangeStart(ctx), kRangeEnd);
    if (!taken)
        throw std::runtime_error("no free sequence number");
    Platform::Sql::Statement insert(store.db(), QStringLiteral(
        "INSERT INTO mcod (id, STATUS, RefereceNo, d03, x3, NumLocale, RefNumG, RefNumNum, LastDate) "
        "VALUES ((SELECT max(id) + 1 FROM mcod), 6, 'RUXX', 'Российской Федерации', 1, 1, :g, :n, 0)"));
    insert.bindInt64(QStringLiteral("g"), digit).bindInt64(QStringLiteral("n"), *taken).exec();
    const qint64 id = store.db().lastInsertId();
    std::optional<int> next;
    const double t = Bench::time([&] { next = CertNumbering::LowestFreeSequence(store.db(), digit, rangeStart(ctx), kRangeEnd); });
    Platform::Sql::Statement remove(store.db(), QStringLiteral("DELETE FROM mcod WHERE rowid = :id"));
    remove.bindInt64(QStringLiteral("id"), id).exec();
    if (!next || *next != *taken + 1)
        throw std::runtime_error("the next proposal is not the number after the one taken");
    return t;
}

double bareNextProposal(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    const int digit = yearDigit(ctx);
    const int taken = bareLowestFree(db, digit, rangeStart(ctx), kRangeEnd);
    Bare::Stmt insert(db, "INSERT INTO mcod (id, STATUS, RefereceNo, d03, x3, NumLocale, RefNumG, RefNumNum, LastDate) "
                          "VALUES ((SELECT max(id) + 1 FROM mcod), 6, 'RUXX', 'Российской Федерации', 1, 1, ?1, ?2, 0)");
    sqlite3_bind_int(insert, 1, digit);
    sqlite3_bind_int(insert, 2, taken);
    insert.run();
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    int next = 0;
    const double t = Bench::time([&] { next = bareLowestFree(db, digit, rangeStart(ctx), kRangeEnd); });
    Bare::Stmt remove(db, "DELETE FROM mcod WHERE rowid = ?1");
    sqlite3_bind_int64(remove, 1, id);
    remove.run();
    if (next != taken + 1)
        throw std::runtime_error("bare: the next proposal is not the number after the one taken");
    return t;
}

qint64 expectedBlank = -1;

double blankProposal(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    LocalStore store(ctx.program().storePath);
    store.connect();
    qint64 blank = 0;
    const double t = Bench::time([&] { blank = CertNumbering::ProposedBlankNumber(store.db()); });
    if (blank <= 0)
        throw std::runtime_error("no blank number proposed");
    expectedBlank = blank;
    return t;
}

// The proposal's steps as separate bare statements over the same indexes: the last added
// certificate's blank, whether the next one is taken, else the highest blank.
double bareBlankProposal(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    sqlite3_int64 blank = 0;
    const double t = Bench::time([&] {
        Bare::Stmt last(db, "SELECT d01 FROM mcod WHERE id = (SELECT max(id) FROM mcod)");
        if (last.step() && sqlite3_column_type(last, 0) != SQLITE_NULL)
            blank = sqlite3_column_int64(last, 0) + 1;
        if (blank != 0) {
            Bare::Stmt taken(db, "SELECT 1 FROM mcod WHERE d01 = ?1 LIMIT 1");
            sqlite3_bind_int64(taken, 1, blank);
            if (taken.step())
                blank = 0;
        }
        if (blank == 0) {
            Bare::Stmt highest(db, "SELECT max(d01) FROM mcod");
            highest.step();
            blank = sqlite3_column_type(highest, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(highest, 0) + 1;
        }
    });
    if (expectedBlank >= 0 && blank != expectedBlank)
        throw std::runtime_error("bare: a different blank number");
    return t;
}

const bool registered =
    Bench::addMeasure({
        QStringLiteral("next_sequence_first"),
        50,
        QStringLiteral("CertNumbering::LowestFreeSequence, first on a connection: walk of the last year's numbers"),
        QStringLiteral("bare ordered walk over the same index from the range start"),
        firstProposal,
        bareFirstProposal,
    })
    && Bench::addMeasure({
        QStringLiteral("next_sequence_again"),
        51,
        QStringLiteral("CertNumbering::LowestFreeSequence after a certificate took the previous proposal"),
        QStringLiteral("bare ordered walk from the range start (nothing remembered)"),
        nextProposal,
        bareNextProposal,
    })
    && Bench::addMeasure({
        QStringLiteral("blank_proposal"),
        52,
        QStringLiteral("CertNumbering::ProposedBlankNumber (one statement)"),
        QStringLiteral("bare: last added blank, is the next taken, highest blank (three statements)"),
        blankProposal,
        bareBlankProposal,
    });

} // namespace
