// The baselines' side: bare SQLite C API calls with nothing of ours in between, and the bare
// reading of the store and the dictionaries that the program's start-up is measured against.
#pragma once
#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <stdexcept>
#include <vector>

namespace Bare {

[[noreturn]] inline void fail(sqlite3 *db, const char *what)
{
    throw std::runtime_error(std::string("bare SQLite, ") + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

class Db
{
public:
    // Without the lock per connection, as the program opens its own (one thread each).
    Db(const QString &path, int flags)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "cannot open";
            sqlite3_close(m_db);
            throw std::runtime_error("bare SQLite, open: " + message);
        }
    }
    ~Db() { sqlite3_close_v2(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    operator sqlite3 *() const { return m_db; }
    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(m_db, sql);
    }

private:
    sqlite3 *m_db = nullptr;
};

class Stmt
{
public:
    Stmt(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail(db, sql);
    }
    Stmt(sqlite3 *db, const QString &sql) : Stmt(db, sql.toUtf8().constData()) {}
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    operator sqlite3_stmt *() const { return m_stmt; }
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(sqlite3_db_handle(m_stmt), "step");
        return false;
    }
    void run()
    {
        while (step()) {
        }
        sqlite3_reset(m_stmt);
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// What the program's store connection is opened with: busy time-out, rollback journal,
// synchronous=FULL.
inline void storeSettings(Db &db)
{
    sqlite3_busy_timeout(db, 5000);
    db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
}

// The least the start-up needs of the store: open it, find whether marks need resetting (reset
// them when asked), read the owner, version and address, and have both inserts prepared.
// Returns the owner key read.
QByteArray openStore(const QString &path, bool resetMarks);

// The dictionaries and the identity as texts.
struct Dictionaries
{
    std::vector<QString> identity;
    std::vector<std::vector<QString>> countries;
    std::vector<std::pair<int, QString>> goods;
    std::vector<std::pair<QString, QString>> counterparties;
    std::vector<int> counterpartyParts;
    std::vector<QString> units;
    std::vector<QString> supplements;
};

// The data files' cipher done bare: AES-256 CFB-8, the first 32 bytes of the key text, the
// fixed IV.
QByteArray cfb8(const QByteArray &in, const QByteArray &keyText, bool encipher);
QByteArray readFile(const QString &path);
// The bare atomic write: temporary file, write, fsync, rename, fsync of the folder.
void writeFile(const QString &path, const QByteArray &bytes);

// The least a start needs to have the dictionaries: read each data file of the folder (the
// identity deciphered), parse it where it lies and take every row's texts (the goods names
// decoded from their base64 UTF-16). Without goods, b.cod is left to parseGoods.
Dictionaries parseDataFiles(const QString &dataDir, bool goods = true);
void parseGoods(const QString &dataDir, Dictionaries &d);

} // namespace Bare
