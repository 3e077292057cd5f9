// The register's pages over mcod: count, windows by key or offset, the position of a certificate.
#include "RegisterList.h"

#include "CertificateReads.h"
#include "Globals/common/CommonQZ7.h"
#include "LocalStore.h"
#include "StoreSchema.h"
#include "Platform/BlobText.h"

#include <QHash>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include "Platform/messages/EventIds.h"

using namespace Platform::Sql;

namespace {

// The author's certificates in the list's order: the own-certificates filter (every user but
// the administrator works with it) counts and pages over this index alone. Its rows end in the
// rowid, ascending, which is the order of certificates of the same day.
const QString kCreateAuthorIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS mcodAuthorDate ON mcod(x2, LastDate DESC);");

const QString kMarkSet = QStringLiteral("sel = 'TRUE'");

QString quoted(const QString &column)
{
    return QLatin1Char('"') + column + QLatin1Char('"');
}

// A mark an older program left in the store itself (the start sets them again).
bool legacyMarkCleared(Connection &db)
{
    CachedStatement q(db, StoreSchema::AnySelPending);
    return q->step();
}

bool indexExists(Connection &db, const QString &name)
{
    Statement q(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = :name"));
    q.bindText(QStringLiteral("name"), name);
    return q.step();
}

// The sort key of an order. LastDate holds no NULL and is its own key; any other column is read
// with NULL as a number below every value the register holds, which sorts exactly where SQLite
// puts NULL, so the order is the column's own. The key is never NULL and pages continue after
// a key by plain comparisons; the index of the order is made on this very expression.
QString sortKey(const QString &column)
{
    if (column == TRegisterList::DefaultOrderField)
        return quoted(column);
    return QStringLiteral("ifnull(") + quoted(column) + QStringLiteral(", -9223372036854775807)");
}

// The index of an order other than the default one: the key in the list's order, the rowid
// (ascending within a key) ending every entry as in every index.
QString sortIndexName(const QString &column)
{
    return QStringLiteral("mcodSort") + column;
}

// The condition a sort index is made under and every read in its order states. The key is never
// NULL, so it admits every certificate; what it buys is that SQLite counts the register over
// mcodStatus: a count of every row takes the narrowest index without a condition, and an
// expression key would count as the narrowest, however long the texts it holds.
QString sortIndexTerm(const QString &column)
{
    return sortKey(column) + QStringLiteral(" IS NOT NULL");
}

// A sort index is one of this program's when it is made under sortIndexTerm.
bool madeUnderItsTerm(const QString &indexSql, const QString &column)
{
    return indexSql.endsWith(QStringLiteral(" WHERE ") + sortIndexTerm(column));
}

bool sortIndexExists(Connection &db, const QString &column)
{
    Statement q(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = :name"));
    q.bindText(QStringLiteral("name"), sortIndexName(column));
    return q.step() && madeUnderItsTerm(q.columnText(0), column);
}

// Rows after (key, rowid) in an order whose key runs `descending` and whose ties run the other way.
QString afterKey(const QString &f, bool descending)
{
    return descending ? f + QStringLiteral(" <= :kv AND (") + f + QStringLiteral(" < :kv OR rowid > :kr)")
                      : f + QStringLiteral(" >= :kv AND (") + f + QStringLiteral(" > :kv OR rowid < :kr)");
}

// Rows before (key, rowid) in the list's order.
QString beforeKey(const QString &f, bool descending)
{
    return descending ? f + QStringLiteral(" >= :kv AND (") + f + QStringLiteral(" > :kv OR rowid < :kr)")
                      : f + QStringLiteral(" <= :kv AND (") + f + QStringLiteral(" < :kv OR rowid > :kr)");
}

QString orderBy(const QString &f, bool descending)
{
    return QStringLiteral(" ORDER BY ") + f + (descending ? QStringLiteral(" DESC, rowid ASC") : QStringLiteral(" ASC, rowid DESC"));
}

const QString kKeyColumn = QStringLiteral("qz7_key");

} // namespace

const QString TRegisterList::DefaultOrderField = QStringLiteral("LastDate");
const QString TRegisterList::AuthorIndexName = QStringLiteral("mcodAuthorDate");

const QStringList &RegisterColumnNames()
{
    return StoreSchema::mcodColumns();
}

qsizetype TRegisterCells::Append(const Statement &q)
{
    sqlite3_stmt *stmt = q.handle();
    const int columns = sqlite3_column_count(stmt);
    const qsizetype first = qsizetype(m_cells.size());
    // The connection's lock is taken once for the row and held while its values are read: the
    // values a column gives are safe to read under it, without a lock of their own each.
    sqlite3_mutex *mutex = sqlite3_db_mutex(sqlite3_db_handle(stmt));
    sqlite3_mutex_enter(mutex);
    for (int i = 0; i < columns; ++i) {
        sqlite3_value *v = sqlite3_column_value(stmt, i);
        Cell cell;
        const int type = sqlite3_value_type(v);
        switch (type) {
        case SQLITE_INTEGER:
            cell.type = ColumnType::Integer;
            cell.number = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            cell.type = ColumnType::Float;
            cell.number = std::bit_cast<qint64>(sqlite3_value_double(v));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The pointer first, then the size, as SQLite asks: nothing is converted between.
            const char *bytes = type == SQLITE_TEXT ? reinterpret_cast<const char *>(sqlite3_value_text(v))
                                                    : static_cast<const char *>(sqlite3_value_blob(v));
            cell.type = type == SQLITE_TEXT ? ColumnType::Text : ColumnType::Blob;
            cell.number = m_bytes.size();
            cell.bytes = bytes ? sqlite3_value_bytes(v) : 0;
            m_bytes.insert(m_bytes.end(), bytes, bytes + cell.bytes);
            break;
        }
        default:
            break;
        }
        m_cells.push_back(cell);
    }
    sqlite3_mutex_leave(mutex);
    if (first == 0 && m_expectedRows > 1) {
        // Rows of a page are of much the same length: room for all of them, made once.
        m_cells.reserve(size_t(m_expectedRows) * size_t(columns));
        m_bytes.reserve(m_bytes.size() * m_expectedRows * 5 / 4);
    }
    return first;
}

QVariant TRegisterCells::Value(qsizetype index) const
{
    const Cell &cell = m_cells[size_t(index)];
    switch (cell.type) {
    case ColumnType::Integer:
        return QVariant(qlonglong(cell.number));
    case ColumnType::Float:
        return QVariant(std::bit_cast<double>(cell.number));
    case ColumnType::Text:
        return QVariant(QString::fromUtf8(m_bytes.data() + cell.number, cell.bytes));
    case ColumnType::Blob:
        return QVariant(QByteArray(m_bytes.data() + cell.number, cell.bytes));
    case ColumnType::Null:
        break;
    }
    return QVariant();
}

std::optional<QString> TRegisterCells::Text(qsizetype index) const
{
    const Cell &cell = m_cells[size_t(index)];
    if (cell.type == ColumnType::Text)
        return QString::fromUtf8(m_bytes.data() + cell.number, cell.bytes);
    if (cell.type == ColumnType::Blob)
        return Platform::blobToWide(QByteArrayView(m_bytes.data() + cell.number, cell.bytes));
    return std::nullopt;
}

qint64 TRegisterCells::Int64(qsizetype index) const
{
    const Cell &cell = m_cells[size_t(index)];
    return cell.type == ColumnType::Integer ? cell.number : Value(index).toLongLong();
}

QVariant TRegisterRow::value(int column) const
{
    return column >= 0 && column < m_columns ? m_cells->Value(m_first + column) : QVariant();
}

std::optional<QString> TRegisterRow::text(int column) const
{
    return column >= 0 && column < m_columns ? m_cells->Text(m_first + column) : std::nullopt;
}

qint64 TRegisterRow::int64(int column) const
{
    return column >= 0 && column < m_columns ? m_cells->Int64(m_first + column) : 0;
}

int TRegisterPage::column(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TRegisterList::TRegisterList(LocalStore &store) : m_store(store), m_field(DefaultOrderField)
{
}

Connection &TRegisterList::db()
{
    return m_store.db();
}

namespace {

// Calls the caller's callback while a long statement runs, and stops calling it afterwards.
class WorkingCalls
{
public:
    WorkingCalls(Connection &db, const std::function<void()> &working) : m_db(db), m_working(working)
    {
        if (m_working)
            sqlite3_progress_handler(m_db.handle(), kSteps, &WorkingCalls::call, this);
    }
    ~WorkingCalls()
    {
        if (m_working)
            sqlite3_progress_handler(m_db.handle(), 0, nullptr, nullptr);
    }
    WorkingCalls(const WorkingCalls &) = delete;
    WorkingCalls &operator=(const WorkingCalls &) = delete;

private:
    // Virtual machine steps between calls: a few milliseconds of work.
    static constexpr int kSteps = 200000;

    static int call(void *self)
    {
        try {
            static_cast<WorkingCalls *>(self)->m_working();
        } catch (...) {
            // A failing callback must not stop the work it only reports on.
        }
        return 0;
    }

    Connection &m_db;
    const std::function<void()> &m_working;
};

} // namespace

namespace {

// Sort indexes an earlier version made without their condition: the count of the register would
// go over them.
QStringList unconditionedSortIndexes(Connection &db)
{
    // The register's indexes read once (the start asks): only names this program makes are kept,
    // so no name read from the file goes into a statement.
    QHash<QString, QString> made;
    Statement q(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'mcod'"));
    while (q.step())
        made.insert(q.columnText(0), q.columnText(1));
    QStringList found;
    for (const QString &column : RegisterColumnNames()) {
        const auto it = made.constFind(sortIndexName(column));
        if (it != made.cend() && !madeUnderItsTerm(*it, column))
            found << sortIndexName(column);
    }
    return found;
}

} // namespace

bool TRegisterList::IndexesMissing(Connection &db)
{
    try {
        return !indexExists(db, AuthorIndexName) || !indexExists(db, StoreSchema::SelPendingIndexName)
               || !indexExists(db, StoreSchema::StatusIndexName) || !unconditionedSortIndexes(db).isEmpty();
    } catch (const std::exception &) {
        // No store to look in: EnsureIndexes finds out and says so.
        return false;
    }
}

void TRegisterList::EnsureIndexes(Connection &db, const std::function<void()> &working)
{
    try {
        if (!IndexesMissing(db))
            return;
        const WorkingCalls calls(db, working);
        Transaction tr(db, Transaction::Mode::Immediate);
        db.exec(kCreateAuthorIndex);
        db.exec(StoreSchema::CreateSelPendingIndex);
        db.exec(StoreSchema::CreateStatusIndex);
        // Made again under their condition at the next sort by their column.
        for (const QString &index : unconditionedSortIndexes(db))
            db.exec(QStringLiteral("DROP INDEX ") + index);
        tr.commit();
    } catch (const std::exception &e) {
        WriteEventLog(evWarning, ecLocalStore, evLocalDatabase,
                      {QStringLiteral("function ListSQLite.TfListSQLite.EnsureIndexes"), QString::fromUtf8(e.what())});
    }
}

bool TRegisterList::AnySearchMarkCleared(LocalStore &store)
{
    return store.searchMarks().Active() || legacyMarkCleared(store.db());
}

namespace {

QString columnName(const QString &field)
{
    for (const QString &column : RegisterColumnNames())
        if (column.compare(field, Qt::CaseInsensitive) == 0)
            return column;
    throw std::invalid_argument("not a column of mcod: " + field.toStdString());
}

} // namespace

void TRegisterList::SetColumns(const QStringList &columns)
{
    if (columns.isEmpty()) {
        m_select = QStringLiteral("rowid, *");
        return;
    }
    QStringList names{QStringLiteral("rowid")};
    for (const QString &c : columns) {
        const QString name = quoted(columnName(c));
        if (!names.contains(name))
            names.append(name);
    }
    m_select = names.join(QStringLiteral(", "));
}

void TRegisterList::SetAuthorFilter(const std::optional<QString> &author)
{
    if (author != m_author) {
        m_author = author;
        Invalidate();
    }
}

QString TRegisterList::SetOrder(const QString &field, bool descending, const std::function<void()> &working)
{
    const QString name = columnName(field);
    if (name != m_field || descending != m_descending) {
        m_field = name;
        m_descending = descending;
        Invalidate();
    }
    return ensureSortIndex(working);
}

bool TRegisterList::SortIndexMissing(const QString &field)
{
    const QString name = columnName(field);
    if (name == DefaultOrderField || m_sortIndexes.contains(name))
        return false;
    try {
        if (!sortIndexExists(db(), name))
            return true;
    } catch (const std::exception &) {
        // No store to look in: the sort itself finds out (and sorts without the index).
        return false;
    }
    m_sortIndexes.insert(name);
    return false;
}

QString TRegisterList::ensureSortIndex(const std::function<void()> &working)
{
    if (m_field == DefaultOrderField || m_sortIndexes.contains(m_field))
        return {};
    try {
        // Made once, on the first sort by the column, as the own-certificates index is: every
        // later page of that order is read over it.
        const QString index = sortIndexName(m_field);
        if (!sortIndexExists(db(), m_field)) {
            const WorkingCalls calls(db(), working);
            Transaction tr(db(), Transaction::Mode::Immediate);
            // One made by an earlier version without the condition is made again.
            db().exec(QStringLiteral("DROP INDEX IF EXISTS ") + index);
            db().exec(QStringLiteral("CREATE INDEX ") + index + QStringLiteral(" ON mcod(") + sortKey(m_field)
                      + QStringLiteral(" DESC) WHERE ") + sortIndexTerm(m_field));
            tr.commit();
        }
        m_sortIndexes.insert(m_field);
        return {};
    } catch (const std::exception &e) {
        // Without it the pages are the same, only sorted each time.
        WriteEventLog(evWarning, ecLocalStore, evLocalDatabase,
                      {QStringLiteral("function ListSQLite.TfListSQLite.dbgMTitleClick"), QString::fromUtf8(e.what())});
        return QString::fromUtf8(e.what());
    }
}

bool TRegisterList::IsDefaultOrder() const
{
    return m_field == DefaultOrderField && m_descending;
}


void TRegisterList::Invalidate()
{
    m_keys.clear();
    m_stamp.clear();
}

void TRegisterList::checkStamp()
{
    // Own writes move total_changes(), other connections' commits move data_version; a new
    // connection (after a backup copy) is another handle. Any of them: the keys may be stale.
    QString stamp = QString::number(quintptr(db().handle())) + QLatin1Char('/')
                    + QString::number(sqlite3_total_changes64(db().handle()));
    {
        // The pragma, not the pager's counter: it looks at the file, so it sees a commit made
        // since this connection last read.
        CachedStatement q(db(), QStringLiteral("PRAGMA data_version"));
        q->step();
        stamp += QLatin1Char('/') + QString::number(q->columnInt64(0));
    }
    if (stamp != m_stamp) {
        m_keys.clear();
        m_stamp = stamp;
    }
}

TRegisterList::Listed TRegisterList::listed()
{
    return Listed{legacyMarkCleared(db()), m_store.searchMarks().ListedCondition()};
}

QString TRegisterList::filterSql(const Listed &listed) const
{
    QStringList conditions;
    if (m_author)
        conditions.append(QStringLiteral("x2 = :author"));
    // Without a cleared mark every certificate is listed, and the condition would only make
    // each skipped row be read from the table.
    if (listed.legacy)
        conditions.append(kMarkSet);
    // The search's marks are tested by rowid, which every index holds: no row is read for it.
    if (!listed.marks.isEmpty())
        conditions.append(listed.marks);
    return conditions.join(QStringLiteral(" AND "));
}

void TRegisterList::bindFilter(Statement &q) const
{
    if (m_author)
        q.bindText(QStringLiteral("author"), *m_author);
}

qint64 TRegisterList::Count()
{
    Invalidate();
    const Listed now = listed();
    SearchMarks &marks = m_store.searchMarks();
    if (now.legacy || marks.KeepsListed()) {
        // The listed of a search over every certificate: as many as its table holds.
        if (!now.legacy && !m_author)
            return marks.ListedCount();
        // Marks written into the store by an older program: rare, counted row by row. The
        // listed of an author: counted over the author's rows alone.
        Statement q(db(), QStringLiteral("SELECT count(*) FROM mcod WHERE ") + filterSql(now));
        bindFilter(q);
        q.step();
        return q.columnInt64(0);
    }
    const qint64 count = AdmittedCount();
    if (now.marks.isEmpty())
        return count;
    if (!m_author || m_author == marks.Author())
        // Every cleared certificate is one this list admits: listed = admitted - cleared.
        return count - marks.ClearedCount();
    Statement q(db(), QStringLiteral("SELECT count(*) FROM mcod WHERE x2 = :author AND mcod.rowid IN (SELECT rid FROM temp.qz7_marks)"));
    bindFilter(q);
    q.step();
    return count - q.columnInt64(0);
}

qint64 TRegisterList::AdmittedCount()
{
    return CertificateReads::CountCertificates(db(), m_author ? m_author->toUtf8() : QByteArray(),
                                               CertificateReads::TDrafts::Counted);
}

TRegisterPage TRegisterList::fetch(bool forward, const std::optional<Key> &after, qint64 offset, int limit,
                                   const Listed &listed)
{
    // The query runs in the list's order, or in the reverse order (then the rows are turned).
    const bool descending = forward ? m_descending : !m_descending;
    QStringList conditions;
    const QString filter = filterSql(listed);
    if (!filter.isEmpty())
        conditions.append(filter);
    const QString key = sortKey(m_field);
    if (m_field != DefaultOrderField)
        conditions.append(sortIndexTerm(m_field));
    if (after)
        conditions.append(afterKey(key, descending));
    QString sql = QStringLiteral("SELECT ") + m_select + QStringLiteral(", ") + key + QStringLiteral(" AS ") + kKeyColumn
                  + QStringLiteral(" FROM mcod");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += orderBy(key, descending) + QStringLiteral(" LIMIT :limit OFFSET :offset");

    m_lastSql = sql;
    Statement q(db(), sql);
    bindFilter(q);
    if (after)
        q.bindValue(QStringLiteral("kv"), after->value).bindInt64(QStringLiteral("kr"), after->rowid);
    q.bindInt64(QStringLiteral("limit"), limit).bindInt64(QStringLiteral("offset"), offset);

    TRegisterPage page;
    const int columns = q.columnCount();
    for (int i = 0; i < columns; ++i)
        page.columns.append(i == 0 ? QStringLiteral("rowid") : q.columnName(i));
    page.rows.reserve(limit);
    auto cells = std::make_shared<TRegisterCells>(limit);
    while (q.step())
        page.rows.append(TRegisterRow(cells, cells->Append(q), columns));
    if (!forward)
        std::reverse(page.rows.begin(), page.rows.end());
    return page;
}

TRegisterPage TRegisterList::Page(qint64 offset, int limit, qint64 total)
{
    if (offset < 0)
        offset = 0;
    const Listed cleared = listed();
    if (limit <= 0) {
        TRegisterPage empty = fetch(true, std::nullopt, 0, 0, cleared);
        return empty;
    }
    TRegisterPage page;
    {
        checkStamp();
        if (offset > 0 && m_keys.contains(offset - 1)) {
            // The page right after one already read: from the last row of that one on.
            page = fetch(true, m_keys.value(offset - 1), 0, limit, cleared);
        } else if (m_keys.contains(offset + limit)) {
            // The page right before one already read: back from the first row of that one.
            page = fetch(false, m_keys.value(offset + limit), 0, limit, cleared);
        }
    }
    if (page.columns.isEmpty()) {
        const qint64 fromEnd = total - offset - limit;
        if (fromEnd >= 0 && fromEnd < offset)
            page = fetch(false, std::nullopt, fromEnd, limit, cleared);
        else
            page = fetch(true, std::nullopt, offset, limit, cleared);
    }
    if (!page.rows.isEmpty()) {
        const int f = page.column(kKeyColumn);
        m_keys.insert(offset, Key{page.rows.first().value(f), page.rows.first().int64(0)});
        const qint64 last = offset + page.rows.size() - 1;
        m_keys.insert(last, Key{page.rows.last().value(f), page.rows.last().int64(0)});
    }
    return page;
}

std::optional<qint64> TRegisterList::PositionOf(qint64 id)
{
    const QString filter = filterSql(listed());
    Key key;
    {
        Statement q(db(), QStringLiteral("SELECT ") + sortKey(m_field) + QStringLiteral(", rowid FROM mcod WHERE id = :id")
                              + (filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter) + QStringLiteral(" LIMIT 1"));
        q.bindInt64(QStringLiteral("id"), id);
        bindFilter(q);
        if (!q.step())
            return std::nullopt;
        key.value = q.columnValue(0);
        key.rowid = q.columnInt64(1);
    }
    QStringList conditions;
    if (!filter.isEmpty())
        conditions.append(filter);
    if (m_field != DefaultOrderField)
        conditions.append(sortIndexTerm(m_field));
    conditions.append(beforeKey(sortKey(m_field), m_descending));
    Statement q(db(), QStringLiteral("SELECT count(*) FROM mcod WHERE ") + conditions.join(QStringLiteral(" AND ")));
    bindFilter(q);
    q.bindValue(QStringLiteral("kv"), key.value);
    q.bindInt64(QStringLiteral("kr"), key.rowid);
    q.step();
    return q.columnInt64(0);
}
