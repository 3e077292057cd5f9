// The search's marks of the run: which certificates the last search cleared. They are kept in a
// table of the connection's temporary schema and never in the store file, so neither the list
// action nor the next start writes a single certificate row to set them back. The column sel
// keeps its meaning for stores written by older programs (the start sets it again there).
//
// The marks are the rowids of the cleared certificates: the register's indexes hold the rowid,
// so the list tests a mark without reading the row. A certificate inserted after the search
// carries no mark and is listed, as one saved with sel 'TRUE' always was; a deleted one drops
// its mark (a temporary trigger), so the counts stay exact.
//
// When a search over every certificate lets fewer through than it drops, the marks are kept the
// other way round: the rowids of the listed certificates (a certificate inserted afterwards joins
// them by a temporary trigger), so that the search writes the smaller side and never most of the
// register. While the listed are a few, the list reads those rows and sorts them instead of
// walking the whole order; more are tested on each entry the order walks, as cleared marks are.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

class SearchMarks
{
public:
    explicit SearchMarks(Platform::Sql::Connection &db) : m_db(db) {}

    // A search has cleared at least one mark.
    bool Active() const { return m_active; }
    // The marks are the listed certificates, not the cleared ones.
    bool KeepsListed() const { return m_active && m_listed; }
    // Up to this many listed certificates drive the list's query; more are tested entry by entry.
    static constexpr std::size_t FewListed = 5000;
    // The author the search was restricted to (its cleared marks are all of this author's).
    const std::optional<QString> &Author() const { return m_author; }

    // Every certificate listed again.
    void Clear();
    // Lays the table out on the current connection; call it before a transaction that stages.
    void Prepare() { ensureTable(); }
    // The marks a search clears (rowids, any order), added to those already cleared, and the
    // author it admitted. Inside the caller's transaction: a rollback undoes them, and Commit()
    // (after the caller's commit) makes them the run's.
    void Stage(const std::vector<qint64> &rowids, const std::optional<QString> &author);
    // The outcome of a search that read every certificate, kept as the rowids (any order) it let
    // through, of which only those listed before stay listed. Staged and committed as Stage.
    void StageListed(const std::vector<qint64> &rowids);
    void Commit();

    // The number of certificates that are cleared and still in the register; only while the
    // marks are the cleared ones (not KeepsListed).
    qint64 ClearedCount();
    // The number of listed certificates (the table follows the register: a deleted certificate
    // leaves it, a new one joins it); only while KeepsListed.
    qint64 ListedCount();
    // SQL condition on mcod: the certificate carries no cleared mark (or is one of the listed).
    // Empty while no search is in effect. Fixed text: no value to bind.
    QString ListedCondition();

    // Before the connection closes: the marks are read back, so that they are laid out again
    // on the next connection.
    void Keep();
    // The run ends: the marks go with the connection, nothing is read or written for them.
    void Forget();

private:
    void ensureTable();
    std::vector<qint64> listedRowids();
    void writeListed(const std::vector<qint64> &sorted);
    qint64 rowsOf(const QString &table);

    Platform::Sql::Connection &m_db;
    bool m_active = false;
    bool m_staged = false;
    bool m_listed = false, m_stagedListed = false;   // the marks are the listed certificates
    std::size_t m_listedCount = 0, m_stagedListedCount = 0;   // how many were listed by the search
    std::optional<QString> m_author, m_stagedAuthor;
    std::vector<qint64> m_kept;   // the marks while no connection holds them
    const void *m_tableOn = nullptr;   // the connection handle the table was laid out on
};
