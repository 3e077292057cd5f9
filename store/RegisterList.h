// The register's list as pages of certificates read straight from mcod: the listed certificates
// (search mark set, optionally only one author's), their order, their count and any window of
// them, without ever reading more of the table than the window asks for.
//
// Every read runs its statement to its end or resets it: no read lock outlives a call, and a
// store disconnected for a backup copy is simply found again (the few small statements asked
// on every page are kept prepared by the connection, which finalizes them when it closes). Order and filter are fixed SQL text: the order column is one of mcod's
// own column names (refused otherwise), the author is a bound value.
//
// Every order has its index: the default one (LastDate) MCodeDate, with an author
// mcodAuthorDate, any other column one made on the first sort by it (mcodSort + the column).
// Pages are read by key where a neighbouring page's first or last row is known, and otherwise
// by offset from whichever end of the list is nearer, over the index alone; rows are only
// fetched from the table for the page itself. The search's marks are tested by rowid, which
// every index holds.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LocalStore;

// The cells of a page's rows as SQLite gave them, one after another: values and the bytes of
// texts and blobs in one buffer each, turned into a value only when asked (a page reads a
// thousand rows; the grid shows a few dozen of them).
class TRegisterCells
{
public:
    // The rows a page expects: room for them is made after the first.
    explicit TRegisterCells(qsizetype expectedRows = 0) : m_expectedRows(expectedRows) {}

    // Appends the current row of a statement, every column; the index of its first cell.
    qsizetype Append(const Platform::Sql::Statement &q);
    // qlonglong, double, QString (UTF-8 decoded), QByteArray or null, as Statement::columnValue
    // gives them.
    QVariant Value(qsizetype cell) const;
    qint64 Int64(qsizetype cell) const;
    // A text or blob cell as text (blobs hold wide text), straight from its bytes; nothing for
    // any other cell.
    std::optional<QString> Text(qsizetype cell) const;

private:
    struct Cell
    {
        Platform::Sql::ColumnType type = Platform::Sql::ColumnType::Null;
        int bytes = 0;
        qint64 number = 0;   // an integer, the bits of a double, or the offset of the bytes
    };
    qsizetype m_expectedRows;
    std::vector<Cell> m_cells;
    // A plain vector: QByteArray checks for sharing and aliasing on every append, which cost a
    // quarter of a page's read.
    std::vector<char> m_bytes;
};

// One certificate row of a page: its values by column position (see TRegisterPage::columns).
class TRegisterRow
{
public:
    TRegisterRow() = default;
    TRegisterRow(std::shared_ptr<const TRegisterCells> cells, qsizetype first, int columns)
        : m_cells(std::move(cells)), m_first(first), m_columns(columns) {}

    int size() const { return m_columns; }
    // Null beyond the row.
    QVariant value(int column) const;
    QVariant at(int column) const { return value(column); }
    // The cell as an integer (ids, rowids), without a QVariant when it is one.
    qint64 int64(int column) const;
    // See TRegisterCells::Text.
    std::optional<QString> text(int column) const;

private:
    std::shared_ptr<const TRegisterCells> m_cells;
    qsizetype m_first = 0;
    int m_columns = 0;
};

struct TRegisterPage
{
    QStringList columns;          // "rowid" first, then the columns read (TRegisterList::SetColumns)
    QList<TRegisterRow> rows;

    int column(const QString &name) const;   // case-insensitive; -1 when absent
};

class TRegisterList
{
public:
    static const QString DefaultOrderField;   // "LastDate"
    static const QString AuthorIndexName;     // "mcodAuthorDate"

    explicit TRegisterList(LocalStore &store);

    // Creates the indexes the list reads (mcodAuthorDate, mcodSelPending) and the one the day
    // packet's counts read (mcodStatus) when they are missing;
    // working (may be empty) is called every so often while they are made. Never raises:
    // without them the list gives the same rows, only slower (a warning entry).
    static void EnsureIndexes(Platform::Sql::Connection &db, const std::function<void()> &working = {});
    // Whether EnsureIndexes has indexes to make: seconds of work on a register of years made by
    // an older program.
    static bool IndexesMissing(Platform::Sql::Connection &db);

    // The columns a page reads (names of mcod's columns; refused otherwise): the page reads only
    // what it shows and decides on. Empty: every column.
    void SetColumns(const QStringList &columns);

    // Only the certificates whose author (x2) is this text; nothing: every author.
    void SetAuthorFilter(const std::optional<QString> &author);
    const std::optional<QString> &AuthorFilter() const { return m_author; }

    // The order: one of mcod's columns, descending or not; certificates that tie keep one fixed
    // order among themselves (by rowid), so consecutive pages neither repeat nor skip any.
    // Raises std::invalid_argument for a name that is not a column of mcod.
    // The first order by a column makes its index, which reads the whole register: working (may
    // be empty) is called every so often while it is made. Returns why that index could not be
    // made (the pages are then sorted each time without it); empty when it stands.
    QString SetOrder(const QString &field, bool descending, const std::function<void()> &working = {});
    // Whether the order by this column still has its index to make (see SetOrder): seconds of
    // work on a register of years.
    bool SortIndexMissing(const QString &field);
    void SetDefaultOrder() { SetOrder(DefaultOrderField, true); }
    const QString &OrderField() const { return m_field; }
    bool OrderDescending() const { return m_descending; }
    bool IsDefaultOrder() const;

    // The number of listed certificates (search mark 'TRUE', author filter).
    qint64 Count();
    // The number of certificates the author filter admits, search marks aside.
    qint64 AdmittedCount();
    // Rows offset..offset+limit-1 of the listed certificates in the list's order; total is
    // what Count() gave (it tells which end of the list is nearer).
    TRegisterPage Page(qint64 offset, int limit, qint64 total);
    // The 0-based position of the certificate with this id in the list; nothing when the
    // certificate does not exist or is not listed.
    std::optional<qint64> PositionOf(qint64 id);

    // Forgets the page boundaries learnt so far (also done by Count and whenever the store
    // was written since).
    void Invalidate();

    // The SQL of the last page read (for diagnostics: which index a page walks).
    const QString &LastQuery() const { return m_lastSql; }

    // Whether a search is in effect: marks of the run's search, or sel not 'TRUE' somewhere.
    static bool AnySearchMarkCleared(LocalStore &store);

private:
    struct Key
    {
        QVariant value;   // the order column's value
        qint64 rowid = 0;
    };

    // What keeps a certificate off the list besides the author: sel of an older program, the
    // condition of the run's search marks.
    struct Listed
    {
        bool legacy = false;
        QString marks;
    };

    Platform::Sql::Connection &db();
    QString ensureSortIndex(const std::function<void()> &working);
    Listed listed();
    QString filterSql(const Listed &listed) const;
    void bindFilter(Platform::Sql::Statement &q) const;
    TRegisterPage fetch(bool forward, const std::optional<Key> &after, qint64 offset, int limit, const Listed &listed);
    void checkStamp();

    LocalStore &m_store;
    std::optional<QString> m_author;
    QString m_field;
    QString m_select = QStringLiteral("rowid, *");
    bool m_descending = true;
    // Keys of rows at known positions, valid while the store is unchanged (m_stamp).
    QMap<qint64, Key> m_keys;
    QString m_stamp;
    QString m_lastSql;
    QSet<QString> m_sortIndexes;   // the orders whose index is known to exist
};

// The columns of mcod, in table order (the names SetOrder accepts).
const QStringList &RegisterColumnNames();
