// The register search: the candidates read (the number's index names them, or a pass over every
// admitted certificate, in short read transactions), the smaller side of the outcome marked.
#include "ReferenceQuerySearch.h"

#include "CertificateReads.h"
#include "LocalStore.h"
#include "RegisterList.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/sqlite/SqlValues.h"
#include "Platform/sqlite/Sqlite.h"

#include <QHash>
#include <QVector>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>

using Platform::Sql::Statement;
using Platform::Sql::Transaction;

namespace {

// Rows the pass reads between two reports to its caller (a few milliseconds' work).
constexpr qint64 kRowsBetweenReports = 4096;

bool filled(const QString &mask)
{
    for (QChar c : mask)
        if (c != QLatin1Char('?'))
            return true;
    return false;
}

QStringList nonEmpty(const QStringList &list)
{
    QStringList out;
    for (const QString &s : list)
        if (!s.isEmpty())
            out.append(s);
    return out;
}

QString contains(const QString &text)
{
    return QLatin1Char('*') + text + QLatin1Char('*');
}

// A "contains" condition ("*" + text + "*", any case). A text without wildcards of its own is
// tested as an occurrence, code unit by code unit upper-cased as MatchMaskW compares, without
// copying the row's text; any other goes through MatchMaskW.
class TContains
{
public:
    explicit TContains(const QString &text) : m_mask(contains(text))
    {
        m_plain = !text.contains(QLatin1Char('*')) && !text.contains(QLatin1Char('?'));
        for (const QChar c : text)
            m_upper.append(c.toUpper());
    }
    bool operator()(const QString &t) const
    {
        if (!m_plain)
            return MatchMaskW(m_mask, t, false);
        if (t.isEmpty())
            return false;
        const qsizetype n = m_upper.size();
        for (qsizetype i = 0; i + n <= t.size(); ++i) {
            qsizetype j = 0;
            while (j < n && t.at(i + j).toUpper() == m_upper.at(j))
                ++j;
            if (j == n)
                return true;
        }
        return false;
    }

private:
    QString m_mask;
    QString m_upper;
    bool m_plain = true;
};

QString padLeft(const QString &text, QChar fill, int width)
{
    return text.size() >= width ? text.right(width) : QString(width - text.size(), fill) + text;
}

// A number mask (digits and "?") tested against a number as the register shows it: its last
// `width` digits, zeros in front. A stored whole number is tested digit by digit, without making
// its text; anything else is left to MatchMaskW on the text.
class TNumberMask
{
public:
    TNumberMask(const QString &mask, int width) : m_mask(mask), m_width(width)
    {
        m_digits = mask.size() == width;
        for (const QChar c : mask)
            m_digits = m_digits && (c.isDigit() || c == QLatin1Char('?'));
    }
    bool operator()(const Statement &q, int column) const
    {
        if (m_digits && q.columnType(column) == Platform::Sql::ColumnType::Integer) {
            if (qint64 value = q.columnInt64(column); value >= 0) {
                for (qsizetype i = m_width - 1; i >= 0; --i, value /= 10) {
                    const QChar c = m_mask.at(i);
                    if (c != QLatin1Char('?') && c.unicode() != u'0' + char16_t(value % 10))
                        return false;
                }
                return true;
            }
        }
        return MatchMaskW(m_mask, padLeft(q.columnText(column), QLatin1Char('0'), m_width), true);
    }

private:
    QString m_mask;
    int m_width;
    bool m_digits = false;
};

// The sequence numbers a mask admits when its typed digits come first and only "?" follow:
// [lo, hi]. Any other mask (or none typed) gives none.
std::optional<std::pair<qint64, qint64>> numberRange(const QString &mask)
{
    if (mask.size() != 6)
        return std::nullopt;
    qsizetype typed = 0;
    while (typed < mask.size() && mask.at(typed) >= QLatin1Char('0') && mask.at(typed) <= QLatin1Char('9'))
        ++typed;
    if (typed == 0)
        return std::nullopt;
    for (qsizetype i = typed; i < mask.size(); ++i)
        if (mask.at(i) != QLatin1Char('?'))
            return std::nullopt;
    qint64 scale = 1;
    for (qsizetype i = typed; i < mask.size(); ++i)
        scale *= 10;
    const qint64 lo = mask.left(typed).toLongLong() * scale;
    return std::pair{lo, lo + scale - 1};
}

// The certificates of a year digit and/or whose sequence number may match a mask admitting
// [lo, hi], as a condition on mcod that the number's index (RefNumG, RefNumNum) answers: the
// number's range within the year, or within each of the ten year digits, and the certificates
// without a number when the mask's digits are zeros (a number none is shows as zeros). Without a
// year typed, a certificate whose year is no digit (none) is taken whatever its number. Numbers
// are whole numbers of six digits at most, as the numbering writes them. Each candidate is
// tested in full afterwards. Fixed text; bind the values with bindNumberCondition.
QString numberCondition(int year, const std::optional<std::pair<qint64, qint64>> &range)
{
    const QString years = year >= 0 ? QStringLiteral("RefNumG = :g") : QStringLiteral("RefNumG IN (0, 1, 2, 3, 4, 5, 6, 7, 8, 9)");
    if (!range)
        return years;
    QString condition = QStringLiteral("(") + years + QStringLiteral(" AND RefNumNum BETWEEN :lo AND :hi)");
    if (range->first == 0)
        condition += QStringLiteral(" OR (") + years + QStringLiteral(" AND RefNumNum IS NULL)");
    if (year < 0)
        condition += QStringLiteral(" OR RefNumG IS NULL");
    return condition;
}

void bindNumberCondition(Statement &q, int year, const std::optional<std::pair<qint64, qint64>> &range)
{
    if (year >= 0)
        q.bindInt64(QStringLiteral("g"), year);
    if (range)
        q.bindInt64(QStringLiteral("lo"), range->first).bindInt64(QStringLiteral("hi"), range->second);
}

// The rowids (ascending) of the certificates numberCondition names, from the index alone; no
// more than limit of them (-1: every one).
std::vector<qint64> numberCandidates(Platform::Sql::Connection &db, int year, const std::optional<std::pair<qint64, qint64>> &range,
                                     qint64 limit = -1)
{
    Statement q(db, QStringLiteral("SELECT rowid FROM mcod WHERE ") + numberCondition(year, range) + QStringLiteral(" LIMIT :limit"));
    bindNumberCondition(q, year, range);
    q.bindInt64(QStringLiteral("limit"), limit);
    std::vector<qint64> rowids;
    while (q.step())
        rowids.push_back(q.columnInt64(0));
    std::sort(rowids.begin(), rowids.end());
    return rowids;
}

// No certificate changed after the day: LastDate's index answers with one seek.
bool noChangeAfter(Platform::Sql::Connection &db, qint64 day)
{
    Statement q(db, QStringLiteral("SELECT max(LastDate) FROM mcod"));
    if (!q.step() || q.isNull(0))
        return true;
    const auto type = q.columnType(0);
    return (type == Platform::Sql::ColumnType::Integer || type == Platform::Sql::ColumnType::Float) && q.columnInt64(0) <= day;
}

// The rowids (ascending) of the certificates the author filter admits (every one without it).
std::vector<qint64> admittedRowids(Platform::Sql::Connection &db, const std::optional<QString> &author)
{
    // In any order: an index holds them all, the table's long rows are not read.
    Statement q(db, author ? QStringLiteral("SELECT rowid FROM mcod WHERE x2 = :author") : QStringLiteral("SELECT rowid FROM mcod"));
    if (author)
        q.bindText(QStringLiteral("author"), *author);
    std::vector<qint64> rowids;
    while (q.step())
        rowids.push_back(q.columnInt64(0));
    std::sort(rowids.begin(), rowids.end());
    return rowids;
}

// Drops the rowids of certificates no longer in the register.
void keepExisting(Platform::Sql::Connection &db, std::vector<qint64> &rowids)
{
    Statement q(db, QStringLiteral("SELECT 1 FROM mcod WHERE rowid = :rowid"));
    std::erase_if(rowids, [&q](qint64 rowid) {
        q.bindInt64(QStringLiteral("rowid"), rowid);
        const bool there = q.step();
        q.reset();
        return !there;
    });
}

// Commits of other connections and changes of this one since the connection opened.
std::pair<qint64, qint64> changeStamp(Platform::Sql::Connection &db)
{
    Statement q(db, QStringLiteral("PRAGMA data_version"));
    q.step();
    return {q.columnInt64(0), sqlite3_total_changes64(db.handle())};
}


// The rowids after the last one a pass could see: certificates saved since, listed as any
// certificate saved after a search is.
void appendNewer(Platform::Sql::Connection &db, qint64 readUpTo, std::vector<qint64> &rowids)
{
    Statement q(db, QStringLiteral("SELECT rowid FROM mcod WHERE rowid > :after ORDER BY rowid"));
    q.bindInt64(QStringLiteral("after"), readUpTo);
    while (q.step())
        rowids.push_back(q.columnInt64(0));
}

// What the conditions ask of a certificate: the columns fetched (only those an active condition
// reads, so that a read may take them from an index rather than the table's long rows; their
// names are fixed text) and the tests of a row and of a certificate's goods rows.
class TSearchPlan
{
public:
    TSearchPlan(Platform::Sql::Connection &db, const TSearchConditions &conditions, const std::optional<QString> &author);

    bool passes(const Statement &q) const;
    // g: the goods rows (d8, d9) of one certificate, by its id.
    bool goodsPass(Statement &g, qint64 id) const;
    qint64 idOf(const Statement &q) const { return m_cId >= 0 ? q.columnInt64(m_cId) : 0; }

    const std::optional<QString> author;
    int year = -1;
    std::optional<std::pair<qint64, qint64>> range;
    bool byNumber = false;
    bool goodsStep = false;
    QString select;   // SELECT of the columns FROM mcod
    // The author's condition on mcod, bound by bindAuthor; empty without one.
    QString byAuthor;
    void bindAuthor(Statement &q) const;

private:
    struct Party
    {
        const char *column;
        TContains test;
    };

    const TSearchConditions m_c;
    bool m_rr, m_cc;
    QStringList m_countries;
    QVector<Party> m_parties;
    std::optional<TContains> m_expertTest;
    qint64 m_beginDay = 0, m_endDay = 0;
    TNumberMask m_paperMask, m_numberMask;
    QString m_criteryMask;
    QStringList m_titleMasks;
    int m_cId = -1, m_cX1 = -1, m_cLast = -1, m_cD01 = -1, m_cNo = -1, m_cG = -1, m_cNum = -1, m_cCountry = -1,
        m_cStatus = -1, m_cX2 = -1, m_cBad = -1;
    QVector<int> m_cParty;
};

TSearchPlan::TSearchPlan(Platform::Sql::Connection &db, const TSearchConditions &c, const std::optional<QString> &a)
    : author(a), m_c(c), m_rr(filled(c.rr)), m_cc(filled(c.cc)), m_countries(nonEmpty(c.countries)),
      m_paperMask(c.paper, 7), m_numberMask(c.x, 6)
{
    const bool x = filled(c.x), paper = filled(c.paper);
    if (c.g.size() == 1 && c.g.at(0).isDigit())
        year = c.g.at(0).digitValue();
    const QStringList titles = nonEmpty(c.goods);
    goodsStep = !titles.isEmpty() || !c.critery.isEmpty();
    m_criteryMask = c.critery.isEmpty() ? QString() : contains(c.critery);
    for (const QString &t : titles)
        m_titleMasks.append(contains(t));
    m_beginDay = c.begin ? Platform::Sql::dayNumber(*c.begin) : 0;
    m_endDay = c.end ? Platform::Sql::dayNumber(*c.end) : 0;
    for (const auto &[column, text] : {std::pair{"Recipient", c.recipient}, std::pair{"Importer", c.importer},
                                       std::pair{"Sender", c.sender}, std::pair{"Exporter", c.exporter},
                                       std::pair{"d4", c.marks}})
        if (!text.isEmpty())
            m_parties.append({column, TContains(text)});
    if (!c.expert.isEmpty())
        m_expertTest.emplace(c.expert);
    // A typed sequence number or year digit names its candidates in the number's index; only
    // they are read and tested, every condition on each. When they are a good part of the
    // register, one pass over it is cheaper.
    range = x ? numberRange(c.x) : std::nullopt;
    byNumber = range || year >= 0;

    QStringList columns{QStringLiteral("rowid")};
    auto want = [&columns](const char *name) {
        columns.append(QLatin1String(name));
        return int(columns.size()) - 1;
    };
    // The id only serves the goods rows.
    m_cId = goodsStep ? want("id") : -1;
    m_cX1 = c.begin ? want("x1") : -1;
    // Over the whole register an end on or after the latest change drops nothing: no row
    // needs its LastDate read then. The few a number names are tested as they are.
    m_cLast = c.end && (byNumber || !noChangeAfter(db, m_endDay)) ? want("LastDate") : -1;
    m_cD01 = paper ? want("d01") : -1;
    m_cNo = (m_rr || m_cc) ? want("RefereceNo") : -1;
    m_cG = year >= 0 ? want("RefNumG") : -1;
    m_cNum = x ? want("RefNumNum") : -1;
    m_cCountry = m_countries.isEmpty() ? -1 : want("d122");
    m_cStatus = c.status ? want("STATUS") : -1;
    for (const Party &p : m_parties)
        m_cParty.append(want(p.column));
    m_cX2 = m_expertTest ? want("x2") : -1;
    m_cBad = m_expertTest ? want("AuthorBad") : -1;
    select = QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM mcod");
    if (author)
        byAuthor = QStringLiteral("x2 = :author");
}

void TSearchPlan::bindAuthor(Statement &q) const
{
    if (author)
        q.bindText(QStringLiteral("author"), *author);
}

bool TSearchPlan::passes(const Statement &q) const
{
    if (m_cX1 >= 0) {
        const QDate d = q.columnDate(m_cX1);
        if (!d.isValid() || Platform::Sql::dayNumber(d) < m_beginDay)
            return false;
    }
    if (m_cLast >= 0 && (q.isNull(m_cLast) || q.columnInt64(m_cLast) > m_endDay))
        return false;
    // The blank number as the register shows it: seven digits, zeros in front. A certificate
    // without a blank number has none to match.
    if (m_cD01 >= 0 && (q.isNull(m_cD01) || !m_paperMask(q, m_cD01)))
        return false;
    if (m_cNo >= 0) {
        const QString no = q.columnText(m_cNo);
        if (m_rr && !MatchMaskW(m_c.rr, no.mid(0, 2), false))
            return false;
        if (m_cc && !MatchMaskW(m_c.cc, no.mid(2, 2), false))
            return false;
    }
    if (m_cG >= 0 && (q.isNull(m_cG) || q.columnInt(m_cG) != year))
        return false;
    if (m_cNum >= 0 && !m_numberMask(q, m_cNum))
        return false;
    if (m_cCountry >= 0 && !m_countries.contains(q.columnText(m_cCountry)))
        return false;
    if (m_cStatus >= 0 && (q.isNull(m_cStatus) || q.columnInt(m_cStatus) != m_c.status))
        return false;
    for (int i = 0; i < m_parties.size(); ++i)
        if (!m_parties[i].test(q.columnWide(m_cParty[i])))
            return false;
    if (m_cX2 >= 0 && !(*m_expertTest)(q.columnText(m_cX2)) && !(*m_expertTest)(q.columnText(m_cBad)))
        return false;
    return true;
}

bool TSearchPlan::goodsPass(Statement &g, qint64 id) const
{
    g.bindInt64(0, id);
    bool criteryOk = m_criteryMask.isEmpty();
    bool goodsOk = m_titleMasks.isEmpty();
    QStringList unmatched = m_titleMasks;
    while ((!criteryOk || !goodsOk) && g.step()) {
        if (!criteryOk && MatchMaskW(m_criteryMask, g.columnWide(1), false))
            criteryOk = true;
        if (!goodsOk) {
            const QString d8 = g.columnWide(0);
            for (qsizetype t = unmatched.size() - 1; t >= 0; --t) {
                if (MatchMaskW(unmatched.at(t), d8, false)) {
                    if (m_c.goodsOr) {
                        unmatched.clear();
                        break;
                    }
                    unmatched.removeAt(t);
                }
            }
            goodsOk = unmatched.isEmpty();
        }
    }
    g.reset();
    return criteryOk && goodsOk;
}

// The passes of one search over a connection: the candidates (the few a typed number names, the
// number's index's share, the author's, or every certificate), then the goods rows of those
// still in the running. Between two reports no read transaction is open.
class TSearchPasses
{
public:
    TSearchPasses(Platform::Sql::Connection &db, const TSearchPlan &plan, const TSearchWorking &working)
        : m_db(db), m_plan(plan), m_working(working)
    {
    }

    // The few certificates a typed number names, read and tested in the caller's transaction
    // (in one statement over the number's index when only a few numbers a year are typed);
    // false (nothing kept) when they are more than a few.
    bool ReadFew();
    // Every other search, in short read transactions.
    void ReadInChunks();
    TSearchRead Take();

private:
    struct Candidate
    {
        qint64 id;   // when the goods are read
        qint64 rowid;
    };

    void report(qint64 done, qint64 of);
    // Works on n certificates one by one, a few thousand in each read transaction (one lock of
    // the file for them all), reporting between two (so never for a few).
    void inChunks(qint64 n, const std::function<void(qint64)> &one);
    void keep(const Statement &q, qint64 rowid);
    // The number's index names a few thousand at most: they are read one by one.
    bool readFewNamed();
    void readRowids(const std::vector<qint64> &rowids);
    void readEvery();
    void readGoods();

    Platform::Sql::Connection &m_db;
    const TSearchPlan &m_plan;
    const TSearchWorking m_working;
    std::vector<Candidate> m_matched;
    TSearchRead m_read;
};

void TSearchPasses::report(qint64 done, qint64 of)
{
    if (m_working && !m_working(int(std::min<qint64>(1000, done * 1000 / std::max<qint64>(of, 1)))))
        throw ESearchStopped("поиск прерван");
}

void TSearchPasses::inChunks(qint64 n, const std::function<void(qint64)> &one)
{
    for (qint64 i = 0; i < n;) {
        Transaction chunk(m_db);
        for (const qint64 end = std::min(n, i + kRowsBetweenReports); i < end; ++i)
            one(i);
        chunk.commit();
        if (i < n)
            report(i, n);
    }
}

void TSearchPasses::keep(const Statement &q, qint64 rowid)
{
    if (m_plan.passes(q))
        m_matched.push_back({m_plan.idOf(q), rowid});
    else
        m_read.failed.push_back(rowid);
}

bool TSearchPasses::ReadFew()
{
    const auto &range = m_plan.range;
    if (!range || (range->second - range->first + 1) * (m_plan.year >= 0 ? 1 : 10) > kRowsBetweenReports / 4)
        return m_plan.byNumber && readFewNamed();
    Statement q(m_db, m_plan.select + QStringLiteral(" WHERE (") + numberCondition(m_plan.year, range) + QStringLiteral(")")
                          + (m_plan.author ? QStringLiteral(" AND ") + m_plan.byAuthor : QString()));
    bindNumberCondition(q, m_plan.year, range);
    m_plan.bindAuthor(q);
    // Should they be more than a few thousand after all, they are left to the chunks.
    for (qint64 rows = 0; q.step();) {
        if (++rows > kRowsBetweenReports) {
            m_matched.clear();
            m_read.failed.clear();
            return false;
        }
        keep(q, q.columnInt64(0));
    }
    m_read.candidatesOnly = true;
    readGoods();
    return true;
}

bool TSearchPasses::readFewNamed()
{
    const std::vector<qint64> candidates = numberCandidates(m_db, m_plan.year, m_plan.range, kRowsBetweenReports + 1);
    if (qint64(candidates.size()) > kRowsBetweenReports)
        return false;
    m_read.candidatesOnly = true;
    readRowids(candidates);
    readGoods();
    return true;
}

void TSearchPasses::ReadInChunks()
{
    std::optional<std::vector<qint64>> candidates;
    if (m_plan.byNumber) {
        // From the index alone; a year's share is read in one pass over the register instead.
        candidates = numberCandidates(m_db, m_plan.year, m_plan.range);
        if (qint64(candidates->size()) > kRowsBetweenReports && qint64(candidates->size()) > CertificateReads::LastRowid(m_db) / 4)
            candidates.reset();
    }
    if (candidates) {
        m_read.candidatesOnly = true;
        readRowids(*candidates);
    } else if (m_plan.author) {
        readRowids(admittedRowids(m_db, m_plan.author));
    } else {
        readEvery();
    }
    readGoods();
    m_read.readUpTo = CertificateReads::LastRowid(m_db);
}

void TSearchPasses::readRowids(const std::vector<qint64> &rowids)
{
    Statement q(m_db, m_plan.select + QStringLiteral(" WHERE rowid = :rowid")
                          + (m_plan.author ? QStringLiteral(" AND ") + m_plan.byAuthor : QString()));
    m_plan.bindAuthor(q);
    inChunks(qint64(rowids.size()), [&](qint64 i) {
        const qint64 rowid = rowids[size_t(i)];
        q.bindInt64(QStringLiteral("rowid"), rowid);
        if (q.step()) {
            ++m_read.admitted;
            keep(q, rowid);
        }
        q.reset();
    });
}

void TSearchPasses::readEvery()
{
    // In rowid order, a few thousand a statement, each resumed after the last rowid read.
    const qint64 last = CertificateReads::LastRowid(m_db);
    Statement q(m_db, m_plan.select + QStringLiteral(" WHERE rowid > :after ORDER BY rowid LIMIT :n"));
    q.bindInt64(QStringLiteral("n"), kRowsBetweenReports);
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        q.bindInt64(QStringLiteral("after"), after);
        qint64 rows = 0;
        while (q.step()) {
            ++rows;
            after = q.columnInt64(0);
            ++m_read.admitted;
            keep(q, after);
        }
        q.reset();
        if (rows < kRowsBetweenReports)
            return;
        report(after, last);
    }
}

void TSearchPasses::readGoods()
{
    if (!m_plan.goodsStep || m_matched.empty())
        return;
    // The goods rows of each remaining candidate, over the index diCode.
    Statement g(m_db, QStringLiteral("SELECT d8, d9 FROM dcod WHERE idM = ?"));
    std::vector<Candidate> kept;
    kept.reserve(m_matched.size());
    inChunks(qint64(m_matched.size()), [&](qint64 i) {
        const Candidate &m = m_matched[size_t(i)];
        if (m_plan.goodsPass(g, m.id))
            kept.push_back(m);
        else
            m_read.failed.push_back(m.rowid);
    });
    m_matched.swap(kept);
}

TSearchRead TSearchPasses::Take()
{
    m_read.found.reserve(m_matched.size());
    for (const Candidate &m : m_matched)
        m_read.found.push_back(m.rowid);
    std::sort(m_read.found.begin(), m_read.found.end());
    return std::move(m_read);
}

TSearchRead readInChunks(Platform::Sql::Connection &db, const TSearchConditions &c, const std::optional<QString> &author,
                         const TSearchWorking &working)
{
    const TSearchPlan plan(db, c, author);
    TSearchPasses passes(db, plan, working);
    passes.ReadInChunks();
    return passes.Take();
}

} // namespace

int SearchStatusCode(int item)
{
    // "нет данных", "выдан", "испорчен", "аннулирован", "дубликат", "выдан взамен", "проект"
    static const int codes[] = {0, 7, 8, 9, 10, 11, 6};
    return item >= 0 && item < int(std::size(codes)) ? codes[item] : 0;
}

bool TSearchConditions::IsEmpty() const
{
    return !filled(rr) && !filled(cc) && !filled(g) && !filled(x) && !filled(paper) && !begin && !end
        && sender.isEmpty() && exporter.isEmpty() && recipient.isEmpty() && importer.isEmpty() && marks.isEmpty()
        && expert.isEmpty() && status == 0 && critery.isEmpty() && nonEmpty(goods).isEmpty()
        && nonEmpty(countries).isEmpty();
}

TSearchResult TRegisterSearch::Count(const std::optional<QString> &author)
{
    TRegisterList list(m_store);
    list.SetAuthorFilter(author);
    TSearchResult r;
    r.total = list.AdmittedCount();
    r.found = list.Count();
    return r;
}

TSearchResult TRegisterSearch::Run(const TSearchConditions &c, const std::optional<QString> &author, const TSearchWorking &working)
{
    if (std::optional<TSearchResult> r = RunAtOnce(c, author))
        return *r;
    const TSearchStart start = Begin();
    return Mark(readInChunks(m_store.db(), c, author, working), author, start);
}

std::optional<TSearchResult> TRegisterSearch::RunAtOnce(const TSearchConditions &c, const std::optional<QString> &author)
{
    Platform::Sql::Connection &db = m_store.db();
    m_store.searchMarks().Prepare();
    if (c.IsEmpty())
        return Count(author);
    // The reading and the marks in one transaction, every failure leaving through the guard's
    // rollback.
    Transaction tr(db);
    const TSearchPlan plan(db, c, author);
    TSearchPasses passes(db, plan, {});
    if (!passes.ReadFew())
        return std::nullopt;
    const std::optional<TSearchResult> counted = mark(passes.Take(), author, false);
    tr.commit();
    m_store.searchMarks().Commit();
    return counted ? *counted : Count(author);
}

TSearchStart TRegisterSearch::Begin()
{
    Platform::Sql::Connection &db = m_store.db();
    // Laid out first: its writes are no change of the register's.
    m_store.searchMarks().Prepare();
    return {db.handle(), changeStamp(db)};
}

TSearchRead TRegisterSearch::Read(const QString &storePath, const TSearchConditions &c, const std::optional<QString> &author,
                                  const TSearchWorking &working)
{
    Platform::Sql::Connection db = LocalStore::openReadOnly(storePath);
    return readInChunks(db, c, author, working);
}

TSearchResult TRegisterSearch::Mark(const TSearchRead &read, const std::optional<QString> &author, const TSearchStart &start)
{
    Platform::Sql::Connection &db = m_store.db();
    if (!db.isOpen() || db.handle() != start.connection)
        throw std::runtime_error("база данных закрыта во время поиска");
    m_store.searchMarks().Prepare();
    // No half-marked register: the marks are written in the transaction, the store file itself
    // is not.
    Transaction tr(db);
    const std::optional<TSearchResult> counted = mark(read, author, changeStamp(db) != start.stamp);
    tr.commit();
    m_store.searchMarks().Commit();
    return counted ? *counted : Count(author);
}

std::optional<TSearchResult> TRegisterSearch::mark(TSearchRead read, const std::optional<QString> &author, bool changed)
{
    Platform::Sql::Connection &db = m_store.db();
    const bool marksBefore = TRegisterList::AnySearchMarkCleared(m_store);
    // What was read may have changed since (the clerk's work, another program): a deleted
    // certificate gets no mark.
    if (changed) {
        keepExisting(db, read.found);
        keepExisting(db, read.failed);
    }
    qint64 admitted = read.admitted;
    if (read.candidatesOnly)
        admitted = CertificateReads::CountCertificates(db, author ? author->toUtf8() : QByteArray(), CertificateReads::TDrafts::Counted);
    SearchMarks &marks = m_store.searchMarks();
    // The smaller side is written: the found among every certificate as the listed, otherwise
    // the failures as cleared marks (those of an author filter always, as the certificates
    // outside it keep their mark).
    if (!author && qint64(read.found.size()) * 2 < admitted) {
        if (changed)
            appendNewer(db, read.readUpTo, read.found);
        marks.StageListed(read.found);
    } else {
        if (read.candidatesOnly) {
            // Every admitted certificate that is not found failed, candidate or not.
            const std::vector<qint64> all = admittedRowids(db, author);
            read.failed.clear();
            std::set_difference(all.begin(), all.end(), read.found.begin(), read.found.end(), std::back_inserter(read.failed));
        }
        marks.Stage(read.failed, author);
    }
    // Without marks before, the passes themselves counted what the menu shows; otherwise the
    // register is counted with the marks made the run's.
    if (marksBefore || changed)
        return std::nullopt;
    return TSearchResult{admitted, qint64(read.found.size())};
}
