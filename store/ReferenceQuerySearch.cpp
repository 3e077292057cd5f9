// The register search: the candidates read (the number's index names them, or one pass over every
// admitted certificate), the smaller side of the outcome marked.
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
#include <iterator>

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

// The rowids (ascending) of the certificates numberCondition names, from the index alone.
std::vector<qint64> numberCandidates(Platform::Sql::Connection &db, int year, const std::optional<std::pair<qint64, qint64>> &range)
{
    Statement q(db, QStringLiteral("SELECT rowid FROM mcod WHERE ") + numberCondition(year, range));
    bindNumberCondition(q, year, range);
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
    Platform::Sql::Connection &db = m_store.db();
    m_store.searchMarks().Prepare();
    if (c.IsEmpty())
        return Count(author);

    const bool rr = filled(c.rr), cc = filled(c.cc), x = filled(c.x), paper = filled(c.paper);
    int year = -1;
    if (c.g.size() == 1 && c.g.at(0).isDigit())
        year = c.g.at(0).digitValue();
    const QStringList countries = nonEmpty(c.countries);
    const QStringList titles = nonEmpty(c.goods);
    const bool goodsStep = !titles.isEmpty() || !c.critery.isEmpty();
    const qint64 beginDay = c.begin ? Platform::Sql::dayNumber(*c.begin) : 0;
    const qint64 endDay = c.end ? Platform::Sql::dayNumber(*c.end) : 0;

    struct Party
    {
        const char *column;
        TContains test;
    };
    QVector<Party> parties;
    for (const auto &[column, text] : {std::pair{"Recipient", c.recipient}, std::pair{"Importer", c.importer},
                                       std::pair{"Sender", c.sender}, std::pair{"Exporter", c.exporter},
                                       std::pair{"d4", c.marks}})
        if (!text.isEmpty())
            parties.append({column, TContains(text)});
    const std::optional<TContains> expertTest = c.expert.isEmpty() ? std::nullopt : std::optional<TContains>(TContains(c.expert));

    const void *const handle = db.handle();
    // The search's reads and its marks in one transaction, every failure leaving through the
    // guard's rollback. A search that reads many certificates commits it before the pass and
    // reads in transactions of its own between which the window's events are served; its marks
    // get a transaction of their own then.
    std::optional<Transaction> tr(std::in_place, db);
    // Read in the search's transaction: one lock of the file for it and the search.
    const bool marksBefore = TRegisterList::AnySearchMarkCleared(m_store);
    // A typed sequence number or year digit names its candidates in the number's index; only
    // they are read and tested, every condition on each. When they are a good part of the
    // register, one pass over it is cheaper.
    const std::optional<std::pair<qint64, qint64>> range = x ? numberRange(c.x) : std::nullopt;
    const bool byNumber = range || year >= 0;
    // Only the columns an active condition reads are fetched; their names are fixed text. So
    // the pass may read an index that holds them all rather than the table's long rows (the id
    // only serves the goods rows).
    QStringList columns{QStringLiteral("rowid")};
    auto want = [&columns](const char *name) {
        columns.append(QLatin1String(name));
        return int(columns.size()) - 1;
    };
    const int cId = goodsStep ? want("id") : -1;
    const int cX1 = c.begin ? want("x1") : -1;
    // Over the whole register an end on or after the latest change drops nothing: no row
    // needs its LastDate read then. The few a number names are tested as they are.
    const int cLast = c.end && (byNumber || !noChangeAfter(db, endDay)) ? want("LastDate") : -1;
    const int cD01 = paper ? want("d01") : -1;
    const int cNo = (rr || cc) ? want("RefereceNo") : -1;
    const int cG = year >= 0 ? want("RefNumG") : -1;
    const int cNum = x ? want("RefNumNum") : -1;
    const int cCountry = countries.isEmpty() ? -1 : want("d122");
    const int cStatus = c.status ? want("STATUS") : -1;
    QVector<int> cParty;
    for (const Party &p : parties)
        cParty.append(want(p.column));
    const int cX2 = expertTest ? want("x2") : -1;
    const int cBad = expertTest ? want("AuthorBad") : -1;

    const TNumberMask paperMask(c.paper, 7), numberMask(c.x, 6);
    auto passes = [&](const Statement &q) {
        if (cX1 >= 0) {
            const QDate d = q.columnDate(cX1);
            if (!d.isValid() || Platform::Sql::dayNumber(d) < beginDay)
                return false;
        }
        if (cLast >= 0 && (q.isNull(cLast) || q.columnInt64(cLast) > endDay))
            return false;
        // The blank number as the register shows it: seven digits, zeros in front. A
        // certificate without a blank number has none to match.
        if (cD01 >= 0 && (q.isNull(cD01) || !paperMask(q, cD01)))
            return false;
        if (cNo >= 0) {
            const QString no = q.columnText(cNo);
            if (rr && !MatchMaskW(c.rr, no.mid(0, 2), false))
                return false;
            if (cc && !MatchMaskW(c.cc, no.mid(2, 2), false))
                return false;
        }
        if (cG >= 0 && (q.isNull(cG) || q.columnInt(cG) != year))
            return false;
        if (cNum >= 0 && !numberMask(q, cNum))
            return false;
        if (cCountry >= 0 && !countries.contains(q.columnText(cCountry)))
            return false;
        if (cStatus >= 0 && (q.isNull(cStatus) || q.columnInt(cStatus) != c.status))
            return false;
        for (int i = 0; i < parties.size(); ++i)
            if (!parties[i].test(q.columnWide(cParty[i])))
                return false;
        if (cX2 >= 0 && !(*expertTest)(q.columnText(cX2)) && !(*expertTest)(q.columnText(cBad)))
            return false;
        return true;
    };

    // The certificates still in the running (id when the goods are read, rowid) and the rowids
    // of those that failed.
    struct Candidate
    {
        qint64 id;
        qint64 rowid;
    };
    std::vector<Candidate> matched;
    std::vector<qint64> failed;
    qint64 admitted = 0;
    const QString select = QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM mcod");
    const QString byAuthor = QStringLiteral("x2 = :author");

    std::optional<std::vector<qint64>> candidates;
    bool candidatesRead = false;
    // A number typed that only a few certificates a year can have: they are read and tested in
    // one statement over its index, in the search's transaction. Should they be more than a few
    // thousand after all, or be a year's share, they are named first (the index alone) and read
    // in chunks, or the register is read in one pass.
    if (range && (range->second - range->first + 1) * (year >= 0 ? 1 : 10) <= kRowsBetweenReports / 4) {
        Statement q(db, select + QStringLiteral(" WHERE (") + numberCondition(year, range) + QStringLiteral(")")
                            + (author ? QStringLiteral(" AND ") + byAuthor : QString()));
        bindNumberCondition(q, year, range);
        if (author)
            q.bindText(QStringLiteral("author"), *author);
        std::vector<qint64> rowids;
        while (qint64(rowids.size()) <= kRowsBetweenReports && q.step()) {
            rowids.push_back(q.columnInt64(0));
            if (passes(q))
                matched.push_back({cId >= 0 ? q.columnInt64(cId) : 0, rowids.back()});
        }
        candidatesRead = qint64(rowids.size()) <= kRowsBetweenReports;
        if (candidatesRead) {
            std::sort(rowids.begin(), rowids.end());
            candidates = std::move(rowids);
        } else {
            matched.clear();
        }
    }
    if (byNumber && !candidatesRead) {
        candidates = numberCandidates(db, year, range);
        if (qint64(candidates->size()) > kRowsBetweenReports && qint64(candidates->size()) > CertificateReads::LastRowid(db) / 4)
            candidates.reset();
    }
    // What the register was when the search read it, for a search that lets others change it.
    std::optional<std::pair<qint64, qint64>> stampBefore;
    if (!candidates || qint64(candidates->size()) > kRowsBetweenReports) {
        stampBefore = changeStamp(db);
        tr->commit();
        tr.reset();
    }

    // The share done told, a stop obeyed. working may serve the window's events: no
    // transaction of the search is open then, so what they write is theirs; a store closed
    // meanwhile ends the search.
    auto report = [&](qint64 done, qint64 of) {
        if (!working)
            return;
        if (!working(int(std::min<qint64>(1000, done * 1000 / std::max<qint64>(of, 1)))))
            throw ESearchStopped("поиск прерван");
        if (!db.isOpen() || db.handle() != handle)
            throw std::runtime_error("база данных закрыта во время поиска");
    };
    // Work on n certificates one by one, a few thousand in each read transaction (one lock of
    // the file for them all), reporting between two (so never for a few).
    auto inChunks = [&](qint64 n, const std::function<void(qint64)> &one) {
        if (tr) {
            for (qint64 i = 0; i < n; ++i)
                one(i);
            return;
        }
        for (qint64 i = 0; i < n;) {
            Transaction chunk(db);
            for (const qint64 end = std::min(n, i + kRowsBetweenReports); i < end; ++i)
                one(i);
            chunk.commit();
            if (i < n)
                report(i, n);
        }
    };
    if (candidates && !candidatesRead) {
        Statement q(db, select + QStringLiteral(" WHERE rowid = :rowid") + (author ? QStringLiteral(" AND ") + byAuthor : QString()));
        if (author)
            q.bindText(QStringLiteral("author"), *author);
        inChunks(qint64(candidates->size()), [&](qint64 i) {
            const qint64 rowid = (*candidates)[size_t(i)];
            q.bindInt64(QStringLiteral("rowid"), rowid);
            if (q.step() && passes(q))
                matched.push_back({cId >= 0 ? q.columnInt64(cId) : 0, rowid});
            q.reset();
        });
    } else if (!candidates) {
        // One statement: it holds its read of the register from the first row to the last.
        const qint64 estimate = author ? CertificateReads::CountCertificates(db, author->toUtf8(), CertificateReads::TDrafts::Counted)
                                       : CertificateReads::LastRowid(db);
        Statement q(db, select + (author ? QStringLiteral(" WHERE ") + byAuthor : QString()));
        if (author)
            q.bindText(QStringLiteral("author"), *author);
        while (q.step()) {
            ++admitted;
            if (passes(q))
                matched.push_back({cId >= 0 ? q.columnInt64(cId) : 0, q.columnInt64(0)});
            else
                failed.push_back(q.columnInt64(0));
            if (admitted % kRowsBetweenReports == 0)
                report(admitted, estimate);
        }
    }

    if (goodsStep && !matched.empty()) {
        // The goods rows of each remaining candidate, over the index diCode.
        Statement g(db, QStringLiteral("SELECT d8, d9 FROM dcod WHERE idM = ?"));
        const QString criteryMask = c.critery.isEmpty() ? QString() : contains(c.critery);
        QStringList titleMasks;
        for (const QString &t : titles)
            titleMasks.append(contains(t));
        std::vector<Candidate> kept;
        kept.reserve(matched.size());
        inChunks(qint64(matched.size()), [&](qint64 i) {
            const Candidate &m = matched[size_t(i)];
            g.bindInt64(0, m.id);
            bool criteryOk = criteryMask.isEmpty();
            bool goodsOk = titleMasks.isEmpty();
            QStringList unmatched = titleMasks;
            while ((!criteryOk || !goodsOk) && g.step()) {
                if (!criteryOk && MatchMaskW(criteryMask, g.columnWide(1), false))
                    criteryOk = true;
                if (!goodsOk) {
                    const QString d8 = g.columnWide(0);
                    for (qsizetype t = unmatched.size() - 1; t >= 0; --t) {
                        if (MatchMaskW(unmatched.at(t), d8, false)) {
                            if (c.goodsOr) {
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
            if (criteryOk && goodsOk)
                kept.push_back(m);
            else
                failed.push_back(m.rowid);
        });
        matched.swap(kept);
    }
    std::vector<qint64> found;
    found.reserve(matched.size());
    for (const Candidate &m : matched)
        found.push_back(m.rowid);
    std::sort(found.begin(), found.end());

    // No half-marked register: the marks are written in the transaction, the store file itself
    // is not. What a long search read may have changed since (the events working served,
    // another program): a deleted certificate gets no mark.
    if (!tr)
        tr.emplace(db);
    const bool changed = stampBefore && changeStamp(db) != *stampBefore;
    if (changed) {
        keepExisting(db, found);
        keepExisting(db, failed);
    }
    if (candidates)
        admitted = CertificateReads::CountCertificates(db, author ? author->toUtf8() : QByteArray(), CertificateReads::TDrafts::Counted);
    SearchMarks &marks = m_store.searchMarks();
    // The smaller side is written: the found among every certificate as the listed, otherwise
    // the failures as cleared marks (those of an author filter always, as the certificates
    // outside it keep their mark).
    if (!author && qint64(found.size()) * 2 < admitted) {
        marks.StageListed(found);
    } else {
        if (candidates) {
            // Every admitted certificate that is not found failed, candidate or not.
            const std::vector<qint64> all = admittedRowids(db, author);
            failed.clear();
            std::set_difference(all.begin(), all.end(), found.begin(), found.end(), std::back_inserter(failed));
        }
        marks.Stage(failed, author);
    }
    // Without marks before, the pass itself counted what the menu shows.
    const TSearchResult result = marksBefore || changed ? Count(author) : TSearchResult{admitted, qint64(found.size())};
    tr->commit();
    marks.Commit();
    return result;
}
