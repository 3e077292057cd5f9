// Connection, statement and transaction guard over the SQLite C API.
#include "Sqlite.h"

#include "Platform/BlobText.h"

#include <QDateTime>
#include <QFile>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace Platform::Sql {

// ---------------------------------------------------------------------------------------------
// ESQLiteError

ESQLiteError::ESQLiteError(int code, const QString &sqliteMessage, const QString &sql)
    : std::runtime_error((QStringLiteral("Ошибка SQL: ") + sqliteMessage).toStdString()),
      m_code(code),
      m_message(sqliteMessage),
      m_sql(sql)
{
}

// The primary code is compared because m_code may be an extended one: 517 (SQLITE_BUSY_SNAPSHOT) &
// 0xff is 5, SQLITE_BUSY, so every kind of busy answer counts.
bool ESQLiteError::busy() const
{
    return primaryCode() == SQLITE_BUSY;
}

// Call it straight after the failing call: SQLite keeps one message per connection, and the next
// call on db may replace it. The text is copied into the error, so the handle may be closed
// afterwards.
ESQLiteError ESQLiteError::fromDb(sqlite3 *db, int rc, const QString &sql)
{
    const char *text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return ESQLiteError(rc, QString::fromUtf8(text ? text : ""), sql);
}

// ---------------------------------------------------------------------------------------------
// Connection

// The statements a connection keeps for CachedStatement, by their SQL text, and what its
// callers learnt on it.
struct Connection::Kept
{
    // Only fixed texts of the code come here; the bound keeps a caller that varies its text
    // from holding ever more statements.
    static constexpr size_t kMost = 64;
    // The key is the exact text, so two texts that differ by a blank are two entries. A statement
    // that is lent out is not in the map.
    std::map<QString, Statement> statements;
    // One slot per type. The shared_ptr<void> remembers the deleter of the type it was made with,
    // so clearing the map destroys each object properly.
    std::map<std::type_index, std::shared_ptr<void>> learnt;
};

Connection::Connection() = default;

// If open() throws, no destructor runs for this object; open() closes the handle itself before it
// lets the error out.
Connection::Connection(const QString &path, const OpenOptions &options)
{
    open(path, options);
}

Connection::~Connection()
{
    close();
}

// The busy handler's state. SQLite holds a bare pointer to it, so it lives on the heap and keeps
// its address when the Connection that owns it is moved.
struct Connection::BusyWait
{
    std::function<void()> call;
    std::function<void()> step;
    int timeoutMs = 0;

    // Runs inside a callback from SQLite's C code, through which no exception may pass; hence
    // everything is caught here.
    static void tell(const std::function<void()> &f)
    {
        if (!f)
            return;
        try {
            f();
        } catch (...) {
            // Telling is a courtesy: the wait goes on as without it.
        }
    }

    // SQLite's busy handler: count is how often it was already called for the same wait; 1 means
    // try again, 0 gives up, and the statement then fails with SQLITE_BUSY. The wait is measured
    // in steps of 5 ms: with a time-out of 5000, counts 0 to 999 sleep and count 1000 ends it;
    // with 12, three sleeps are made and count 3 (15 >= 12) ends it.
    static int wait(void *self, int count)
    {
        constexpr int kStepMs = 5;
        auto *w = static_cast<BusyWait *>(self);
        // Only the first call of a wait tells the holder, and it does so before the time-out is
        // looked at, so even a time-out of 0 tells it once.
        if (count == 0)
            tell(w->call);
        if (count * kStepMs >= w->timeoutMs)
            return 0;
        tell(w->step);
        sqlite3_sleep(kStepMs);
        return 1;
    }
};

// The source is left closed, with a null handle. The savepoint count goes along, so that guards
// opened later on a transaction already under way still get new names.
Connection::Connection(Connection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)),
      m_path(std::move(other.m_path)),
      m_savepoints(other.m_savepoints),
      m_kept(std::move(other.m_kept)),
      m_busyTimeoutMs(other.m_busyTimeoutMs),
      m_busy(std::move(other.m_busy))
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        // The own file is closed first, while its kept statements and busy state still exist; the
        // assignments below then replace them.
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_savepoints = other.m_savepoints;
        m_kept = std::move(other.m_kept);
        m_busyTimeoutMs = other.m_busyTimeoutMs;
        m_busy = std::move(other.m_busy);
    }
    return *this;
}

// The reference stays good while other types are added, since a std::map does not move its
// entries. It ends with close(), which drops the whole of m_kept.
std::shared_ptr<void> &Connection::learntSlot(std::type_index type)
{
    if (!m_kept)
        m_kept = std::make_unique<Kept>();
    return m_kept->learnt[type];
}

// Lends a statement by taking it out of the map, not by sharing it. A second use of the same text
// during the loan therefore finds nothing and compiles its own, so the two never disturb each
// other's row or bindings.
Statement Connection::takeKept(const QString &sql)
{
    if (m_kept) {
        const auto found = m_kept->statements.find(sql);
        if (found != m_kept->statements.end()) {
            Statement statement = std::move(found->second);
            m_kept->statements.erase(found);
            return statement;
        }
    }
    return Statement(*this, sql);
}

// Takes a statement back after its use. When two of the same text were out, the first one returned
// is stored; try_emplace leaves the second with the caller, whose destructor finalizes it. The
// same happens once 64 are kept: nothing older is evicted to make room.
void Connection::keep(const QString &sql, Statement &&statement) noexcept
{
    // A statement of a connection since closed (or reopened) is not kept.
    if (!m_db || !statement.isValid() || sqlite3_db_handle(statement.handle()) != m_db)
        return;
    try {
        if (!m_kept)
            m_kept = std::make_unique<Kept>();
        if (m_kept->statements.size() < Kept::kMost)
            m_kept->statements.try_emplace(sql, std::move(statement));
    } catch (...) {
        // Not kept: it is finalized as any statement is.
    }
}

// Whatever was open is closed first, so a failed open leaves the connection closed, not on the old
// file. The busy state in m_busy outlives both.
void Connection::open(const QString &path, const OpenOptions &options)
{
    close();
    // A store holds the chamber's key: a new database file is the owner's alone, whatever the
    // umask. SQLite gives its journal the database file's mode.
    if ((options.flags & Create) && !path.isEmpty() && path != QLatin1String(":memory:")
        && !path.startsWith(QLatin1String("file:"))) {
        // O_EXCL makes this act only on a file that does not exist yet: an existing one keeps its
        // mode and its content. A failure is not reported here, as sqlite3_open_v2 meets the same
        // path next and raises its own error. SQLite takes the resulting empty file as a new,
        // empty database.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    sqlite3 *db = nullptr;
    // No lock per connection: see the header on connections and threads.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, options.flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a handle even when opening fails. The message is read from it
    // first, and then it must still be closed.
    if (rc != SQLITE_OK) {
        ESQLiteError error = ESQLiteError::fromDb(db, rc);
        sqlite3_close_v2(db);
        throw error;
    }
    // From here on result codes are extended ones, which is what ESQLiteError::code() promises.
    sqlite3_extended_result_codes(db, 1);
    // "TRUE" in a statement must name a column, never silently become a text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int *>(nullptr));
    m_db = db;
    m_path = path;
    try {
        // A holder told of a busy file stays told after the file is closed and opened again.
        if (m_busy) {
            const int busy = sqlite3_busy_handler(m_db, &BusyWait::wait, m_busy.get());
            if (busy != SQLITE_OK)
                throw ESQLiteError::fromDb(m_db, busy);
        }
        setBusyTimeout(options.busyTimeoutMs);
        if (!(options.flags & ReadOnly)) {
            setJournalMode(options.journal);
            setSynchronous(options.synchronous);
        }
    } catch (...) {
        // The handle is already in m_db, so a failed setting must close it; otherwise isOpen()
        // would be true for a connection set up only in part.
        close();
        throw;
    }
}

void Connection::close() noexcept
{
    // Kept statements are finalized before the handle is closed: sqlite3_close_v2 puts off the
    // real closing while any statement lives, and the file would stay open.
    m_kept.reset();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

static void requireOpen(sqlite3 *db)
{
    if (!db)
        throw ESQLiteError(SQLITE_MISUSE, QStringLiteral("база данных не открыта"));
}

// The value is remembered even when SQLite gets it directly, so that busyWait() can take it over
// later.
void Connection::setBusyTimeout(int milliseconds)
{
    requireOpen(m_db);
    m_busyTimeoutMs = milliseconds;
    // SQLite has a single busy handler per connection, and sqlite3_busy_timeout would put its own
    // in place of ours. With BusyWait installed only its limit changes.
    if (m_busy) {
        m_busy->timeoutMs = milliseconds;
        return;
    }
    const int rc = sqlite3_busy_timeout(m_db, milliseconds);
    if (rc != SQLITE_OK)
        throw ESQLiteError::fromDb(m_db, rc);
}

// Installing the handler displaces the one set by sqlite3_busy_timeout, so the time-out in force
// is copied into it first. Needs an open connection.
Connection::BusyWait &Connection::busyWait()
{
    requireOpen(m_db);
    if (!m_busy) {
        auto busy = std::make_unique<BusyWait>();
        busy->timeoutMs = m_busyTimeoutMs;
        const int rc = sqlite3_busy_handler(m_db, &BusyWait::wait, busy.get());
        if (rc != SQLITE_OK)
            throw ESQLiteError::fromDb(m_db, rc);
        // Taken over only once SQLite has accepted the pointer; on an error the object is freed
        // and the earlier time-out stays in force. Moving the unique_ptr does not change the
        // address SQLite was given.
        m_busy = std::move(busy);
    }
    return *m_busy;
}

void Connection::setOnBusy(std::function<void()> call)
{
    busyWait().call = std::move(call);
}

void Connection::setWhileBusy(std::function<void()> step)
{
    busyWait().step = std::move(step);
}

void Connection::setJournalMode(JournalMode mode)
{
    // Indexed by the enum's value: the order must be that of JournalMode.
    static const char *const names[] = {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"};
    // The pragma answers with a row, so it runs as a statement, not through exec.
    Statement pragma(*this, QStringLiteral("PRAGMA journal_mode=") + QLatin1String(names[int(mode)]));
    // SQLite may keep another mode without raising an error (a database in memory cannot use WAL).
    // The answering row is dropped here; journalMode() tells which mode holds.
    pragma.exec();
}

void Connection::setSynchronous(Synchronous mode)
{
    // Indexed by the enum's value, which is also the number that synchronous() reads back.
    static const char *const names[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
    exec(QStringLiteral("PRAGMA synchronous=") + QLatin1String(names[int(mode)]));
}

QString Connection::journalMode()
{
    Statement pragma(*this, QStringLiteral("PRAGMA journal_mode"));
    return pragma.step() ? pragma.columnText(0) : QString();
}

int Connection::synchronous()
{
    Statement pragma(*this, QStringLiteral("PRAGMA synchronous"));
    return pragma.step() ? pragma.columnInt(0) : -1;
}

// The statements run in order up to the first failure. Those before it stay in effect unless the
// caller has a transaction open and rolls it back.
void Connection::exec(const QString &sql)
{
    requireOpen(m_db);
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The text is copied before sqlite3_free releases SQLite's buffer.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        throw ESQLiteError(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : rc, text, sql);
    }
}

qint64 Connection::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Connection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

// Autocommit is also off after a plain SAVEPOINT, and after a BEGIN that has not yet taken any
// lock.
bool Connection::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

// Looks at the main database's schema only: views, indexes and temporary tables do not count.
// NOCASE ignores case for ASCII letters alone.
bool Connection::tableExists(const QString &name)
{
    Statement q(*this, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    q.bindText(0, name);
    return q.step();
}

QStringList Connection::columnNames(const QString &table)
{
    Statement q(*this, QStringLiteral("SELECT name FROM pragma_table_info(?1) ORDER BY cid"));
    q.bindText(0, table);
    QStringList names;
    while (q.step())
        names.append(q.columnText(0));
    return names;
}

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Connection &db, const QString &sql)
{
    requireOpen(db.handle());
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v3(db.handle(), utf8.constData(), int(utf8.size()), 0, &m_stmt, &tail);
    if (rc != SQLITE_OK)
        throw ESQLiteError::fromDb(db.handle(), rc, sql);
    // A text that is empty or holds only comments compiles without an error but yields no
    // statement.
    if (!m_stmt)
        throw ESQLiteError(SQLITE_MISUSE, QStringLiteral("в тексте SQL нет запроса"), sql);
    // Only the first statement of a text would run: refuse a text that holds a second one.
    if (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        // Compiling the rest tells a harmless tail from a second statement: after "SELECT 1; --
        // note" the result is null and the text is accepted, after "SELECT 1; SELECT 2" it is
        // refused. A tail that does not compile is refused too.
        rc = sqlite3_prepare_v3(db.handle(), tail, -1, 0, &next, nullptr);
        const bool another = rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (another) {
            // The destructor does not run when a constructor throws, so the first statement has to
            // be released by hand.
            finalize();
            throw ESQLiteError(SQLITE_MISUSE, QStringLiteral("в тексте SQL больше одного запроса"), sql);
        }
    }
}

Statement::~Statement()
{
    finalize();
}

// ---------------------------------------------------------------------------------------------
// CachedStatement

CachedStatement::CachedStatement(Connection &db, const QString &sql) : m_db(db), m_sql(sql), m_statement(db.takeKept(sql)) {}

// Resetting ends a read left half way and lets its locks go; clearing the bindings keeps this
// use's values from reaching the next one. Whatever keep() does not take is finalized with
// m_statement.
CachedStatement::~CachedStatement()
{
    m_statement.reset();
    m_statement.clearBindings();
    m_db.keep(m_sql, std::move(m_statement));
}

Statement::Statement(Statement &&other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        finalize();
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void Statement::finalize() noexcept
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

QString Statement::sql() const
{
    return m_stmt ? QString::fromUtf8(sqlite3_sql(m_stmt)) : QString();
}

// For the result of a bind call: the message comes from the connection that the statement belongs
// to, so it must be called before anything else uses that connection.
void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw ESQLiteError::fromDb(sqlite3_db_handle(m_stmt), rc, sql());
}

static void requireStatement(sqlite3_stmt *stmt)
{
    if (!stmt)
        throw ESQLiteError(SQLITE_MISUSE, QStringLiteral("запрос не подготовлен"));
}

int Statement::parameterCount() const
{
    return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0;
}

// SQLite counts from 1 and answers 0 for an unknown name, so subtracting 1 gives both our position
// and our -1. A bare name is tried as ":", "@" and "$" in that order: for "a = :x AND b = @id",
// "id" misses ":id", finds "@id" at 2 and returns 1.
int Statement::parameterIndex(const QString &name) const
{
    if (!m_stmt || name.isEmpty())
        return -1;
    const QChar first = name.at(0);
    if (first == QLatin1Char(':') || first == QLatin1Char('@') || first == QLatin1Char('$') || first == QLatin1Char('?'))
        return sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData()) - 1;
    for (const char *prefix : {":", "@", "$"}) {
        const int index = sqlite3_bind_parameter_index(m_stmt, (QByteArray(prefix) + name.toUtf8()).constData());
        if (index > 0)
            return index - 1;
    }
    return -1;
}

int Statement::paramOrThrow(const QString &name) const
{
    requireStatement(m_stmt);
    const int index = parameterIndex(name);
    if (index < 0)
        throw ESQLiteError(SQLITE_RANGE, QStringLiteral("нет параметра с именем %1").arg(name), sql());
    return index;
}

// As with all the bind methods, a statement that has been stepped must be reset first, or SQLite
// refuses the value with SQLITE_MISUSE.
Statement &Statement::bindNull(int index)
{
    requireStatement(m_stmt);
    check(sqlite3_bind_null(m_stmt, index + 1));
    return *this;
}

Statement &Statement::bindInt64(int index, qint64 value)
{
    requireStatement(m_stmt);
    check(sqlite3_bind_int64(m_stmt, index + 1, value));
    return *this;
}

Statement &Statement::bindDouble(int index, double value)
{
    requireStatement(m_stmt);
    check(sqlite3_bind_double(m_stmt, index + 1, value));
    return *this;
}

Statement &Statement::bindText(int index, const QString &value)
{
    return bindUtf8(index, value.toUtf8());
}

Statement &Statement::bindUtf8(int index, const QByteArray &utf8)
{
    requireStatement(m_stmt);
    // A null pointer would bind NULL; an empty text must stay a text.
    const char *data = utf8.isEmpty() ? "" : utf8.constData();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. That is required: bindText
    // passes a temporary that is gone before the statement steps.
    check(sqlite3_bind_text64(m_stmt, index + 1, data, sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bindBlob(int index, const QByteArray &bytes)
{
    requireStatement(m_stmt);
    // A zero-length blob is asked for explicitly, as a null data pointer would bind NULL instead.
    if (bytes.isEmpty())
        check(sqlite3_bind_zeroblob(m_stmt, index + 1, 0));
    else
        check(sqlite3_bind_blob64(m_stmt, index + 1, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bindWide(int index, const QString &value)
{
    return bindBlob(index, wideToBlob(value));
}

Statement &Statement::bindDate(int index, const QDate &value)
{
    return value.isValid() ? bindText(index, dateText(value)) : bindNull(index);
}

Statement &Statement::bindBool(int index, bool value)
{
    return bindInt64(index, value ? 1 : 0);
}

// Chooses the storage class by the variant's type, which matters because SQLite compares a number
// and a text as different values.
Statement &Statement::bindValue(int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return bindBool(index, value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return bindInt64(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return bindDouble(index, value.toDouble());
    case QMetaType::QByteArray:
        return bindBlob(index, value.toByteArray());
    case QMetaType::QDate:
        return bindDate(index, value.toDate());
    case QMetaType::QDateTime:
        // Only the day is stored; the time of day is dropped.
        return bindDate(index, value.toDateTime().date());
    default:
        // A type that QVariant cannot turn into a string gives an empty one, and so binds '' and
        // not NULL.
        return bindText(index, value.toString());
    }
}

Statement &Statement::bindNull(const QString &name) { return bindNull(paramOrThrow(name)); }
Statement &Statement::bindInt64(const QString &name, qint64 value) { return bindInt64(paramOrThrow(name), value); }
Statement &Statement::bindText(const QString &name, const QString &value) { return bindText(paramOrThrow(name), value); }
Statement &Statement::bindBlob(const QString &name, const QByteArray &bytes) { return bindBlob(paramOrThrow(name), bytes); }
Statement &Statement::bindWide(const QString &name, const QString &value) { return bindWide(paramOrThrow(name), value); }
Statement &Statement::bindDate(const QString &name, const QDate &value) { return bindDate(paramOrThrow(name), value); }
Statement &Statement::bindValue(const QString &name, const QVariant &value) { return bindValue(paramOrThrow(name), value); }

// Rows are read with the column methods between two calls. After false, a further call starts the
// statement again from the beginning, so a loop must stop at the first false.
bool Statement::step()
{
    requireStatement(m_stmt);
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is built before the reset, while the connection still holds the message of this
    // step.
    ESQLiteError error = ESQLiteError::fromDb(sqlite3_db_handle(m_stmt), rc, sql());
    sqlite3_reset(m_stmt);
    throw error;
}

// Any rows are passed over. The closing reset lets the statement's locks go and allows new values
// to be bound; when step() throws, it has already reset the statement.
void Statement::exec()
{
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);   // its code repeats the last step's error, already raised there
}

// Sets every parameter to NULL; reset() alone leaves the values in place for the next run.
void Statement::clearBindings()
{
    if (m_stmt)
        sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QString Statement::columnName(int index) const
{
    const char *name = m_stmt ? sqlite3_column_name(m_stmt, index) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

// The first match wins, so in a join that yields two columns "id" the second can be reached by
// position only. sqlite3_stricmp folds ASCII letters alone: names in other scripts must match in
// case.
int Statement::columnIndex(const QString &name) const
{
    const QByteArray wanted = name.toUtf8();
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        const char *column = sqlite3_column_name(m_stmt, i);
        if (column && sqlite3_stricmp(column, wanted.constData()) == 0)
            return i;
    }
    return -1;
}

int Statement::columnOrThrow(const QString &name) const
{
    requireStatement(m_stmt);
    const int index = columnIndex(name);
    if (index < 0)
        throw ESQLiteError(SQLITE_RANGE, QStringLiteral("нет столбца с именем %1").arg(name), sql());
    return index;
}

// Ask for the type before reading the value: a read that converts, such as a number taken as text,
// leaves SQLite's answer undefined. columnWide and columnValue keep this order.
ColumnType Statement::columnType(int index) const
{
    requireStatement(m_stmt);
    return ColumnType(sqlite3_column_type(m_stmt, index));
}

bool Statement::isNull(int index) const
{
    return columnType(index) == ColumnType::Null;
}

qint64 Statement::columnInt64(int index) const
{
    requireStatement(m_stmt);
    return sqlite3_column_int64(m_stmt, index);
}

// SQLite cuts a larger value to its low 32 bits: 4294967297 reads as 1. Use columnInt64 where
// values can be that large.
int Statement::columnInt(int index) const
{
    requireStatement(m_stmt);
    return sqlite3_column_int(m_stmt, index);
}

double Statement::columnDouble(int index) const
{
    requireStatement(m_stmt);
    return sqlite3_column_double(m_stmt, index);
}

QString Statement::columnText(int index) const
{
    return QString::fromUtf8(columnUtf8(index));
}

// The text is fetched before its size, since that call may convert the value: the integer 12
// becomes "12", and the size is then 2. The size also keeps any zero bytes inside the text.
QByteArray Statement::columnUtf8(int index) const
{
    requireStatement(m_stmt);
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index));
    const int size = sqlite3_column_bytes(m_stmt, index);
    return text ? QByteArray(text, size) : QByteArray();
}

// SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back empty;
// isNull() tells them apart.
QByteArray Statement::columnBlob(int index) const
{
    requireStatement(m_stmt);
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, index));
    const int size = sqlite3_column_bytes(m_stmt, index);
    return data ? QByteArray(data, size) : QByteArray();
}

QByteArrayView Statement::columnBlobView(int index) const
{
    requireStatement(m_stmt);
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, index));
    return QByteArrayView(data, data ? sqlite3_column_bytes(m_stmt, index) : 0);
}

// The storage class decides the decoding, so a column may hold wide blobs in some rows and plain
// text in others.
QString Statement::columnWide(int index) const
{
    switch (columnType(index)) {
    case ColumnType::Blob:
        return blobToWide(columnBlob(index));
    case ColumnType::Null:
        return QString();
    default:
        return columnText(index);
    }
}

// Goes through columnValue so that the storage class is still known: an integer 2 is taken as a
// day number, 1900-01-01, while a text is parsed.
QDate Statement::columnDate(int index) const
{
    return dateFromValue(columnValue(index));
}

bool Statement::columnBool(int index) const
{
    return boolFromValue(columnValue(index));
}

// The reverse of bindValue by storage class only: a date comes back as its text and a Boolean as 1
// or 0, which is why columnDate and columnBool exist.
QVariant Statement::columnValue(int index) const
{
    switch (columnType(index)) {
    case ColumnType::Integer:
        return QVariant(qlonglong(columnInt64(index)));
    case ColumnType::Float:
        return QVariant(columnDouble(index));
    case ColumnType::Text:
        return QVariant(columnText(index));
    case ColumnType::Blob:
        return QVariant(columnBlob(index));
    case ColumnType::Null:
        break;
    }
    return QVariant();
}

ColumnType Statement::columnType(const QString &name) const { return columnType(columnOrThrow(name)); }
bool Statement::isNull(const QString &name) const { return isNull(columnOrThrow(name)); }
qint64 Statement::columnInt64(const QString &name) const { return columnInt64(columnOrThrow(name)); }
int Statement::columnInt(const QString &name) const { return columnInt(columnOrThrow(name)); }
QString Statement::columnText(const QString &name) const { return columnText(columnOrThrow(name)); }
QString Statement::columnWide(const QString &name) const { return columnWide(columnOrThrow(name)); }
bool Statement::columnBool(const QString &name) const { return columnBool(columnOrThrow(name)); }
QVariant Statement::columnValue(const QString &name) const { return columnValue(columnOrThrow(name)); }

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection &db, Mode mode) : m_db(db)
{
    requireOpen(db.handle());
    // SQLite refuses a BEGIN inside a transaction, so a savepoint is used there. The connection
    // numbers the names: guards nested in turn get, for example, qz7_sp1 and qz7_sp2, and each
    // ends its own.
    if (db.inTransaction()) {
        m_savepoint = QStringLiteral("qz7_sp%1").arg(db.nextSavepointNumber());
        db.exec(QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        db.exec(mode == Mode::Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    }
    // Set only after SQLite has accepted the statement, so an active guard always has something to
    // end.
    m_active = true;
}

Transaction::~Transaction()
{
    try {
        rollback();
    } catch (...) {
        // Nothing sensible is left to do: SQLite has already ended the transaction.
    }
}

// For a nested guard RELEASE only hands the work to the enclosing transaction: it reaches the file
// with the outer COMMIT and is lost if the outer one rolls back.
void Transaction::commit()
{
    if (!m_active)
        throw ESQLiteError(SQLITE_MISUSE, QStringLiteral("транзакция уже завершена"));
    // A failed COMMIT leaves the transaction open (m_active stays set), so the guard rolls it back.
    m_db.exec(isNested() ? QStringLiteral("RELEASE ") + m_savepoint : QStringLiteral("COMMIT"));
    m_active = false;
}

// May be called again, or after commit(): it then does nothing, which is how the destructor passes
// over a finished guard.
void Transaction::rollback()
{
    if (!m_active)
        return;
    // Cleared before any SQL runs, so that if the rollback itself throws, the destructor does not
    // try a second time.
    m_active = false;
    // SQLite may already have rolled the whole transaction back (disk full, I/O error).
    if (!m_db.isOpen() || !m_db.inTransaction())
        return;
    // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it, so the
    // enclosing transaction goes on as it was before this guard.
    if (isNested())
        m_db.exec(QStringLiteral("ROLLBACK TO ") + m_savepoint + QStringLiteral("; RELEASE ") + m_savepoint);
    else
        m_db.exec(QStringLiteral("ROLLBACK"));
}

} // namespace Platform::Sql
