// The search's marks in the connection's temporary schema.
#include "SearchMarks.h"

#include <algorithm>
#include <iterator>

using Platform::Sql::Statement;

namespace {

const QString kCreateTable = QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qz7_marks (rid INTEGER PRIMARY KEY)");
const QString kCreateListedTable = QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qz7_listed (rid INTEGER PRIMARY KEY)");
// A deleted certificate takes its mark along; a later certificate may get its rowid.
const QString kCreateTrigger = QStringLiteral(
    "CREATE TEMP TRIGGER IF NOT EXISTS qz7_marks_gone AFTER DELETE ON main.mcod "
    "BEGIN DELETE FROM qz7_marks WHERE rid = OLD.rowid; DELETE FROM qz7_listed WHERE rid = OLD.rowid; END");
// While the listed certificates are kept, a new one is listed (as it carries no cleared mark).
// Laid out with the tables, so that a search never changes the schema: while the marks are not
// the listed ones the table is not read, and a search that lists empties it first.
const QString kCreateListedTrigger = QStringLiteral(
    "CREATE TEMP TRIGGER IF NOT EXISTS qz7_listed_new AFTER INSERT ON main.mcod "
    "BEGIN INSERT OR IGNORE INTO qz7_listed (rid) VALUES (NEW.rowid); END");
const QString kEmpty = QStringLiteral("DELETE FROM temp.qz7_marks");
const QString kEmptyListed = QStringLiteral("DELETE FROM temp.qz7_listed");

void insertRowids(Platform::Sql::Connection &db, const QString &table, const std::vector<qint64> &rowids)
{
    Statement ins(db, QStringLiteral("INSERT OR IGNORE INTO temp.") + table + QStringLiteral(" (rid) VALUES (?)"));
    for (const qint64 rid : rowids) {
        ins.bindInt64(0, rid);
        ins.exec();
    }
}

std::vector<qint64> sortedCopy(const std::vector<qint64> &rowids)
{
    std::vector<qint64> sorted(rowids);
    // In key order every row lands at the end of the table's tree.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

void SearchMarks::ensureTable()
{
    if (m_tableOn == m_db.handle())
        return;
    m_db.exec(kCreateTable);
    m_db.exec(kCreateListedTable);
    m_db.exec(kCreateTrigger);
    m_db.exec(kCreateListedTrigger);
    m_db.exec(kEmpty);
    m_db.exec(kEmptyListed);
    if (!m_kept.empty())
        insertRowids(m_db, m_active && m_listed ? QStringLiteral("qz7_listed") : QStringLiteral("qz7_marks"), m_kept);
    m_kept.clear();
    m_tableOn = m_db.handle();
}

void SearchMarks::Clear()
{
    m_active = m_listed = false;
    m_listedCount = 0;
    m_author.reset();
    m_kept.clear();
    if (m_db.isOpen() && m_tableOn == m_db.handle()) {
        m_db.exec(kEmpty);
        m_db.exec(kEmptyListed);
    }
}

std::vector<qint64> SearchMarks::listedRowids()
{
    std::vector<qint64> rowids;
    Statement q(m_db, QStringLiteral("SELECT rid FROM temp.qz7_listed ORDER BY rid"));
    while (q.step())
        rowids.push_back(q.columnInt64(0));
    return rowids;
}

void SearchMarks::writeListed(const std::vector<qint64> &sorted)
{
    // Certificates inserted since the last search that listed are in it too.
    m_db.exec(kEmptyListed);
    insertRowids(m_db, QStringLiteral("qz7_listed"), sorted);
}

void SearchMarks::Stage(const std::vector<qint64> &rowids, const std::optional<QString> &author)
{
    ensureTable();
    const std::vector<qint64> sorted = sortedCopy(rowids);
    if (m_active && m_listed) {
        // The few listed lose those cleared now.
        const std::vector<qint64> listed = listedRowids();
        std::vector<qint64> still;
        std::set_difference(listed.begin(), listed.end(), sorted.begin(), sorted.end(), std::back_inserter(still));
        writeListed(still);
        m_stagedListed = true;
        m_stagedListedCount = still.size();
    } else {
        insertRowids(m_db, QStringLiteral("qz7_marks"), sorted);
        m_stagedListed = false;
    }
    m_staged = m_active || !sorted.empty();
    // Marks of searches over different authors together belong to no single author.
    m_stagedAuthor = !m_active || m_author == author ? author : std::nullopt;
}

void SearchMarks::StageListed(const std::vector<qint64> &rowids)
{
    ensureTable();
    std::vector<qint64> sorted = sortedCopy(rowids);
    if (m_active && m_listed) {
        const std::vector<qint64> listed = listedRowids();
        std::vector<qint64> both;
        std::set_intersection(listed.begin(), listed.end(), sorted.begin(), sorted.end(), std::back_inserter(both));
        sorted.swap(both);
    }
    writeListed(sorted);
    m_stagedListedCount = sorted.size();
    if (m_active && !m_listed) {
        m_db.exec(QStringLiteral("DELETE FROM temp.qz7_listed WHERE rid IN (SELECT rid FROM temp.qz7_marks)"));
        m_db.exec(kEmpty);
    }
    m_staged = m_stagedListed = true;
    m_stagedAuthor.reset();
}

void SearchMarks::Commit()
{
    m_active = m_staged;
    m_listed = m_active && m_stagedListed;
    m_listedCount = m_stagedListedCount;
    m_author = m_active ? m_stagedAuthor : std::nullopt;
}

qint64 SearchMarks::ClearedCount()
{
    return m_active ? rowsOf(QStringLiteral("qz7_marks")) : 0;
}

qint64 SearchMarks::ListedCount()
{
    return rowsOf(QStringLiteral("qz7_listed"));
}

qint64 SearchMarks::rowsOf(const QString &table)
{
    ensureTable();
    Statement q(m_db, QStringLiteral("SELECT count(*) FROM temp.") + table);
    q.step();
    return q.columnInt64(0);
}

QString SearchMarks::ListedCondition()
{
    if (!m_active)
        return QString();
    ensureTable();
    // The few listed drive the query (and their rows are sorted); many listed (the rowid kept
    // from the planner by the unary plus) and the cleared are tested on each index entry the
    // order walks, a lookup in the marks' own key.
    if (!m_listed)
        return QStringLiteral("mcod.rowid NOT IN (SELECT rid FROM temp.qz7_marks)");
    return m_listedCount <= FewListed ? QStringLiteral("mcod.rowid IN (SELECT rid FROM temp.qz7_listed)")
                                      : QStringLiteral("+mcod.rowid IN (SELECT rid FROM temp.qz7_listed)");
}

void SearchMarks::Keep()
{
    const bool laidOut = m_db.isOpen() && m_tableOn == m_db.handle();
    m_tableOn = nullptr;
    if (!m_active || !laidOut)
        return;
    m_kept.clear();
    Statement q(m_db, m_listed ? QStringLiteral("SELECT rid FROM temp.qz7_listed") : QStringLiteral("SELECT rid FROM temp.qz7_marks"));
    while (q.step())
        m_kept.push_back(q.columnInt64(0));
    if (m_listed)
        m_listedCount = m_kept.size();
}

void SearchMarks::Forget()
{
    m_active = m_staged = m_listed = m_stagedListed = false;
    m_listedCount = m_stagedListedCount = 0;
    m_author.reset();
    m_kept.clear();
    m_tableOn = nullptr;
}
