// The one thin RAII layer over the SQLite C API that QZ7 and Quillon share: a connection,
// prepared statements with binding by position and by name, and a transaction guard.
//
// Namespace Platform::Sql. Conventions:
// - Every value is bound; SQL text is fixed in the code. Double-quoted string literals are
//   switched off for statements (SQLITE_DBCONFIG_DQS_DML), so "TRUE" can only name a column.
// - Positions count from 0 for parameters and for columns alike (SQLite's parameter 1 is 0 here).
// - Text is bound and read as UTF-8; QByteArray is bound as a BLOB of exactly its bytes;
//   wide text kept in blobs is UTF-16LE (BlobText.h). Dates are written as "DD.MM.YYYY",
//   Booleans as 1/0; readers accept the other forms (SqlValues.h).
// - Failures raise ESQLiteError, whose message is "Ошибка SQL: " and SQLite's own text.
// - Statements a connection runs again and again (a save's inserts, the option reads) are kept
//   prepared by it through CachedStatement instead of being compiled on every call.
// - A connection belongs to one thread at a time: work done aside opens a connection of its own
//   (the in-program exchange, the restore's writing) and nothing hands one to another thread
//   while it is in use. So connections are opened without SQLite's own lock per connection
//   (SQLITE_OPEN_NOMUTEX), which every call would otherwise take and release.
#pragma once
#include "Platform/sqlite/SqlValues.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>

struct sqlite3;
struct sqlite3_stmt;

namespace Platform::Sql {

class ESQLiteError : public std::runtime_error
{
public:
    ESQLiteError(int code, const QString &sqliteMessage, const QString &sql = QString());

    int code() const { return m_code; }                 // extended result code
    int primaryCode() const { return m_code & 0xff; }   // SQLITE_BUSY, SQLITE_CONSTRAINT, ...
    bool busy() const;   // the file stayed held by another connection past the busy time-out
    const QString &sqliteMessage() const { return m_message; }
    const QString &sql() const { return m_sql; }

    // The error of the last call on db (sqlite3_errmsg), or rc's generic text without one.
    static ESQLiteError fromDb(sqlite3 *db, int rc, const QString &sql = QString());

private:
    int m_code;
    QString m_message;
    QString m_sql;
};

class Statement;

// Open flags with SQLite's own values.
enum OpenFlag : int { ReadOnly = 0x1, ReadWrite = 0x2, Create = 0x4 };

enum class JournalMode { Delete, Truncate, Persist, Memory, Wal, Off };
enum class Synchronous { Off, Normal, Full, Extra };

// What a connection is opened with; the defaults are those of QZ7.sqb: a rollback journal,
// synchronous=FULL and a busy time-out of 5 s (the worker opens the same file meanwhile).
struct OpenOptions
{
    int flags = ReadWrite | Create;
    int busyTimeoutMs = 5000;
    JournalMode journal = JournalMode::Delete;   // not applied to a read-only connection
    Synchronous synchronous = Synchronous::Full;
};

class Connection
{
public:
    Connection();
    explicit Connection(const QString &path, const OpenOptions &options = OpenOptions());
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void open(const QString &path, const OpenOptions &options = OpenOptions());
    // Closes the file. Statements still alive keep the handle until they are destroyed
    // (sqlite3_close_v2), so destroy them first where the file must really be released.
    void close() noexcept;
    bool isOpen() const { return m_db != nullptr; }
    const QString &path() const { return m_path; }

    void setBusyTimeout(int milliseconds);
    // Called once each time a statement of this connection finds the file held by another
    // connection, before it waits out the busy time-out: a holder that can give way is told.
    // Kept through close() and open() of this connection (a copy or an import that lets the
    // file go for a moment), so the holder is told after the reopen as before.
    void setOnBusy(std::function<void()> call);
    // Called at every step of such a wait (every few milliseconds) until the file is had or the
    // time-out ends it: what the waiting thread shows meanwhile is kept up. Kept as setOnBusy is.
    void setWhileBusy(std::function<void()> step);
    void setJournalMode(JournalMode mode);
    void setSynchronous(Synchronous mode);
    QString journalMode();   // as SQLite reports it: "delete", "wal", ...
    int synchronous();       // 0 off, 1 normal, 2 full, 3 extra

    // Runs fixed SQL (one or more statements, no values); raises on failure.
    void exec(const QString &sql);

    qint64 lastInsertId() const;
    int changes() const;             // rows changed by the last INSERT, UPDATE or DELETE
    bool inTransaction() const;      // a transaction is open (autocommit is off)
    bool tableExists(const QString &name);
    QStringList columnNames(const QString &table);   // in table order; empty for no table

    sqlite3 *handle() const { return m_db; }
    int nextSavepointNumber() { return ++m_savepoints; }

    // What a caller has learnt on this connection and keeps with it (one object of each type,
    // made empty on first use); it goes when the connection closes, so that a later connection
    // never inherits it.
    template <class T>
    T &Learnt()
    {
        std::shared_ptr<void> &slot = learntSlot(std::type_index(typeid(T)));
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }

private:
    std::shared_ptr<void> &learntSlot(std::type_index type);

    friend class CachedStatement;
    struct Kept;
    Statement takeKept(const QString &sql);
    void keep(const QString &sql, Statement &&statement) noexcept;

    sqlite3 *m_db = nullptr;
    QString m_path;
    int m_savepoints = 0;
    std::unique_ptr<Kept> m_kept;   // statements of CachedStatement, finalized by close()
    struct BusyWait;
    BusyWait &busyWait();   // made and given to SQLite on first use
    int m_busyTimeoutMs = 0;
    std::unique_ptr<BusyWait> m_busy;   // its address is SQLite's: it stays put when moved
};

// SQLite's storage classes with SQLite's numbers.
enum class ColumnType { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

class Statement
{
public:
    Statement() = default;
    Statement(Connection &db, const QString &sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    QString sql() const;
    void finalize() noexcept;

    // Parameters. A name may be given with or without its prefix (":id", "id").
    int parameterCount() const;
    int parameterIndex(const QString &name) const;   // -1 when the statement has no such name

    Statement &bindNull(int index);
    Statement &bindInt64(int index, qint64 value);
    Statement &bindDouble(int index, double value);
    Statement &bindText(int index, const QString &value);       // UTF-8 TEXT; a null QString binds ''
    Statement &bindUtf8(int index, const QByteArray &utf8);     // TEXT of these UTF-8 bytes
    Statement &bindBlob(int index, const QByteArray &bytes);    // BLOB; empty gives a zero-length blob
    Statement &bindWide(int index, const QString &value);       // BLOB of UTF-16LE code units
    Statement &bindDate(int index, const QDate &value);         // "DD.MM.YYYY"; invalid binds NULL
    Statement &bindBool(int index, bool value);                 // 1 / 0
    // Null/invalid -> NULL, integers and bool -> integer, floating -> real, QString -> text,
    // QByteArray -> blob, QDate/QDateTime -> date text.
    Statement &bindValue(int index, const QVariant &value);

    Statement &bindNull(const QString &name);
    Statement &bindInt64(const QString &name, qint64 value);
    Statement &bindText(const QString &name, const QString &value);
    Statement &bindBlob(const QString &name, const QByteArray &bytes);
    Statement &bindWide(const QString &name, const QString &value);
    Statement &bindDate(const QString &name, const QDate &value);
    Statement &bindValue(const QString &name, const QVariant &value);

    // True when a row is ready; false when the statement is done. On an error the statement
    // is reset (its locks released) and ESQLiteError is raised.
    bool step();
    // Runs the statement to its end and resets it (bindings are kept).
    void exec();
    void reset();
    void clearBindings();

    // Columns of the current row.
    int columnCount() const;
    QString columnName(int index) const;
    int columnIndex(const QString &name) const;   // case-insensitive; -1 when absent

    ColumnType columnType(int index) const;
    bool isNull(int index) const;
    qint64 columnInt64(int index) const;
    int columnInt(int index) const;
    double columnDouble(int index) const;
    QString columnText(int index) const;          // UTF-8 decoded; NULL gives ""
    QByteArray columnUtf8(int index) const;
    QByteArray columnBlob(int index) const;       // the bytes; NULL gives an empty array
    // The same bytes without a copy: valid until the statement steps, resets or reads the value
    // as another type.
    QByteArrayView columnBlobView(int index) const;
    // Wide text: a BLOB read as UTF-16LE, a TEXT value as UTF-8, a number as its text, NULL as "".
    QString columnWide(int index) const;
    QDate columnDate(int index) const;            // see dateFromValue
    bool columnBool(int index) const;             // see boolFromValue
    QVariant columnValue(int index) const;        // qlonglong, double, QString, QByteArray or null

    ColumnType columnType(const QString &name) const;
    bool isNull(const QString &name) const;
    qint64 columnInt64(const QString &name) const;
    int columnInt(const QString &name) const;
    QString columnText(const QString &name) const;
    QString columnWide(const QString &name) const;
    bool columnBool(const QString &name) const;
    QVariant columnValue(const QString &name) const;

    sqlite3_stmt *handle() const { return m_stmt; }

private:
    int paramOrThrow(const QString &name) const;
    int columnOrThrow(const QString &name) const;
    void check(int rc) const;

    sqlite3_stmt *m_stmt = nullptr;
};

// A statement of fixed SQL that its connection keeps prepared between uses: lent out with no
// values bound, reset and given back when this guard ends. A text lent out already (a use inside
// a use) gets a statement of its own for the time. The guard must end before its connection
// closes; what the connection keeps is finalized by close(), so the file is really released.
class CachedStatement
{
public:
    CachedStatement(Connection &db, const QString &sql);
    ~CachedStatement();
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;

    Statement &operator*() { return m_statement; }
    Statement *operator->() { return &m_statement; }

private:
    Connection &m_db;
    QString m_sql;
    Statement m_statement;
};

// Transaction guard: rolls back unless committed. Opened while no transaction is open it runs
// BEGIN (or BEGIN IMMEDIATE) ... COMMIT / ROLLBACK; opened inside a transaction (one of ours or
// one begun with plain SQL) it becomes SAVEPOINT ... RELEASE / ROLLBACK TO + RELEASE, so the
// outer work survives an inner failure. A nested Immediate guard takes its write lock with its
// first write, as the outer transaction decides the locking.
class Transaction
{
public:
    enum class Mode { Deferred, Immediate };

    explicit Transaction(Connection &db, Mode mode = Mode::Deferred);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    bool isNested() const { return !m_savepoint.isEmpty(); }
    bool isActive() const { return m_active; }

private:
    Connection &m_db;
    QString m_savepoint;
    bool m_active = false;
};

} // namespace Platform::Sql
