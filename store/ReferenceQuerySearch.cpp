// The register search: one read of the admitted certificates, one marking statement.
#include "ReferenceQuerySearch.h"

#include "LocalStore.h"
#include "RegisterList.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/sqlite/SqlValues.h"
#include "Platform/sqlite/Sqlite.h"

#include <QHash>
#include <QVector>

using Platform::Sql::Statement;
using Platform::Sql::Transaction;

namespace {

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

TSearchResult TRegisterSearch::Run(const TSearchConditions &c, const std::optional<QString> &author)
{
    Platform::Sql::Connection &db = m_store.db();
    // One read of the register and the new marks in one transaction: every failure below
    // leaves through the guard's rollback, with no half-marked register and no transaction
    // left open for the next "begin". The store file itself is not written.
    const bool marksBefore = TRegisterList::AnySearchMarkCleared(m_store);
    m_store.searchMarks().Prepare();
    Transaction tr(db);

    if (c.IsEmpty()) {
        tr.commit();
        return Count(author);
    }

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
    const int cLast = c.end ? want("LastDate") : -1;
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
    {
        Statement q(db, QStringLiteral("SELECT ") + columns.join(QLatin1Char(','))
                            + QStringLiteral(" FROM mcod") + (author ? QStringLiteral(" WHERE x2 = :author") : QString()));
        if (author)
            q.bindText(QStringLiteral("author"), *author);
        while (q.step()) {
            ++admitted;
            if (passes(q))
                matched.push_back({cId >= 0 ? q.columnInt64(cId) : 0, q.columnInt64(0)});
            else
                failed.push_back(q.columnInt64(0));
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
        for (const Candidate &m : matched) {
            g.reset();
            g.bindInt64(0, m.id);
            bool criteryOk = criteryMask.isEmpty();
            bool goodsOk = titleMasks.isEmpty();
            QStringList unmatched = titleMasks;
            while ((!criteryOk || !goodsOk) && g.step()) {
                if (!criteryOk && MatchMaskW(criteryMask, g.columnWide(1), false))
                    criteryOk = true;
                if (!goodsOk) {
                    const QString d8 = g.columnWide(0);
                    for (qsizetype i = unmatched.size() - 1; i >= 0; --i) {
                        if (MatchMaskW(unmatched.at(i), d8, false)) {
                            if (c.goodsOr) {
                                unmatched.clear();
                                break;
                            }
                            unmatched.removeAt(i);
                        }
                    }
                    goodsOk = unmatched.isEmpty();
                }
            }
            if (criteryOk && goodsOk)
                kept.push_back(m);
            else
                failed.push_back(m.rowid);
        }
        matched.swap(kept);
    }

    SearchMarks &marks = m_store.searchMarks();
    // Whichever side is smaller is kept: a few found among every certificate as the listed,
    // otherwise the failures as cleared marks.
    if (!author && matched.size() <= SearchMarks::FewListed && matched.size() < failed.size()) {
        std::vector<qint64> listed;
        listed.reserve(matched.size());
        for (const Candidate &m : matched)
            listed.push_back(m.rowid);
        marks.StageListed(listed);
    } else {
        marks.Stage(failed, author);
    }
    // Without marks before, the pass itself counted what the menu shows.
    const TSearchResult result = marksBefore ? Count(author) : TSearchResult{admitted, qint64(matched.size())};
    tr.commit();
    marks.Commit();
    return result;
}
