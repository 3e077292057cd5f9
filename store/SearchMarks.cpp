// The search's marks in the connection's temporary schema.
#include "SearchMarks.h"

#include <algorithm>

using Platform::Sql::Statement;

namespace {

const QString kCreateTable = QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qz7_marks (rid INTEGER PRIMARY KEY)");
// A deleted certificate takes its mark along; a later certificate may get its rowid.
const QString kCreateTrigger = QStringLiteral(
    "CREATE TEMP TRIGGER IF NOT EXISTS qz7_marks_gone AFTER DELETE ON main.mcod "
    "BEGIN DELETE FROM qz7_marks WHERE rid = OLD.rowid; END");
const QString kEmpty = QStringLiteral("DELETE FROM temp.qz7_marks");

} // namespace

void SearchMarks::ensureTable()
{
    if (m_tableOn == m_db.handle())
        return;
    m_db.exec(kCreateTable);
    m_db.exec(kCreateTrigger);
    m_db.exec(kEmpty);
    if (!m_kept.empty()) {
        Statement ins(m_db, QStringLiteral("INSERT OR IGNORE INTO temp.qz7_marks (rid) VALUES (?)"));
        for (const qint64 rid : m_kept) {
            ins.bindInt64(0, rid);
            ins.exec();
        }
    }
    m_kept.clear();
    m_tableOn = m_db.handle();
}

void SearchMarks::Clear()
{
    m_active = false;
    m_author.reset();
    m_kept.clear();
    if (m_db.isOpen() && m_tableOn == m_db.handle())
        m_db.exec(kEmpty);
}

void SearchMarks::Stage(const std::vector<qint64> &rowids, const std::optional<QString> &author)
{
    ensureTable();
    std::vector<qint64> sorted(rowids);
    // In key order every row lands at the end of the table's tree.
    std::sort(sorted.begin(), sorted.end());
    Statement ins(m_db, QStringLiteral("INSERT OR IGNORE INTO temp.qz7_marks (rid) VALUES (?)"));
    for (const qint64 rid : sorted) {
        ins.bindInt64(0, rid);
        ins.exec();
    }
    m_staged = m_active || !sorted.empty();
    // Marks of searches over different authors together belong to no single author.
    m_stagedAuthor = !m_active || m_author == author ? author : std::nullopt;
}

void SearchMarks::Commit()
{
    m_active = m_staged;
    m_author = m_active ? m_stagedAuthor : std::nullopt;
}

qint64 SearchMarks::ClearedCount()
{
    if (!m_active)
        return 0;
    ensureTable();
    Statement q(m_db, QStringLiteral("SELECT count(*) FROM temp.qz7_marks"));
    q.step();
    return q.columnInt64(0);
}

QString SearchMarks::ListedCondition()
{
    if (!m_active)
        return QString();
    ensureTable();
    return QStringLiteral("mcod.rowid NOT IN (SELECT rid FROM temp.qz7_marks)");
}

void SearchMarks::Keep()
{
    const bool laidOut = m_db.isOpen() && m_tableOn == m_db.handle();
    m_tableOn = nullptr;
    if (!m_active || !laidOut)
        return;
    m_kept.clear();
    Statement q(m_db, QStringLiteral("SELECT rid FROM temp.qz7_marks"));
    while (q.step())
        m_kept.push_back(q.columnInt64(0));
}

void SearchMarks::Forget()
{
    m_active = m_staged = false;
    m_author.reset();
    m_kept.clear();
    m_tableOn = nullptr;
}
