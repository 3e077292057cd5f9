// A second process that commits to a database as fast as it can, for tests of what copies the
// database while it is written: each commit rewrites every row of two tables with the next
// generation number, so that a copy torn between two commits mixes generations or does not open.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CommittingWriter {

// Adds the two tables, at generation 0, to the database (about 4.5 MB, so that a copy takes a while).
inline void Prepare(Platform::Sql::Connection &db)
{
    db.exec(QStringLiteral("CREATE TABLE a (gen INTEGER, v BLOB); CREATE TABLE b (gen INTEGER);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                           "INSERT INTO a SELECT 0, randomblob(3000) FROM n;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                           "INSERT INTO b SELECT 0 FROM n;"));
}

// The writer, forked: it commits until it is ended (End). -1 when it could not be started.
inline pid_t Start(const QString &path)
{
    std::fflush(nullptr);
    const pid_t writer = ::fork();
    if (writer != 0)
        return writer;
    try {
        Platform::Sql::OpenOptions fast;
        fast.synchronous = Platform::Sql::Synchronous::Off;
        fast.busyTimeoutMs = 60000;
        Platform::Sql::Connection db(path, fast);
        for (;;)
            db.exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE a SET gen = gen + 1, v = randomblob(3000); "
                                   "UPDATE b SET gen = gen + 1; COMMIT;"));
    } catch (...) {
    }
    ::_exit(1);
}

inline void End(pid_t writer)
{
    if (writer <= 0)
        return;
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// What a copy holds: SQLite's verdict on it as a whole, how many generations, the lowest, how many
// rows; an empty text or why the copy does not open.
struct Generations
{
    QString integrity;
    int distinct = 0;
    qint64 lowest = -1;
    int rows = 0;
    QString failure;
};

inline Generations Read(const QString &copy)
{
    Generations g;
    try {
        Platform::Sql::Connection db(copy);
        Platform::Sql::Statement check(db, QStringLiteral("PRAGMA integrity_check"));
        g.integrity = check.step() ? check.columnText(0) : QString();
        Platform::Sql::Statement q(db, QStringLiteral("SELECT count(DISTINCT gen), min(gen), count(*) FROM "
                                                      "(SELECT gen FROM a UNION ALL SELECT gen FROM b)"));
        if (q.step()) {
            g.distinct = q.columnInt(0);
            g.lowest = q.columnInt64(1);
            g.rows = q.columnInt(2);
        }
    } catch (const std::exception &e) {
        g.failure = QString::fromUtf8(e.what());
    }
    return g;
}

} // namespace CommittingWriter
