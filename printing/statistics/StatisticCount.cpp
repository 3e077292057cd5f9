// The count: batches in storage order, conditions tested in memory, goods rows read per candidate.
#include "StatisticCount.h"

#include "store/CertificateReads.h"

#include "Globals/text/TobrinWin.h"
#include "Platform/sqlite/Sqlite.h"

#include <sqlite3.h>

using Platform::Sql::ESQLiteError;
using Platform::Sql::Statement;

namespace {

// The asterisks on both sides let the text stand anywhere in the field: "чай" becomes the mask
// "*чай*".
QString contains(const QString &text)
{
    return QLatin1Char('*') + text + QLatin1Char('*');
}

// An empty field is refused before the mask is tried, so a certificate with no sender or goods
// text does not meet a condition through its blank.
bool found(const QString &text, const QString &field)
{
    return !field.isEmpty() && MatchMaskW(contains(text), field, false);
}

// These two codes lead to another attempt in retrying(); other errors pass on to the caller at
// once.
bool transient(const ESQLiteError &e)
{
    return e.primaryCode() == SQLITE_BUSY || e.primaryCode() == SQLITE_LOCKED;
}

// Puts year, month and day into one number so that days compare as plain integers: 5 March 2024
// becomes 20240305, which is less than 20240401. An invalid date gives 0.
int dayKey(const QDate &d)
{
    return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : 0;
}

bool digits(const unsigned char *s, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Does no checking of its own: digits() must have accepted the same half-open range first. "2024"
// builds up as 2, 20, 202, 2024.
int number(const unsigned char *s, int from, int to)
{
    int v = 0;
    for (int i = from; i < to; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// The creation day as yyyymmdd (0 when it is no day). The form the program writes is read
// straight from the row's bytes; any other stored form goes through the common date reader.
int createdKey(const Statement &q, int column)
{
    // The length is tested before s[2] and s[5] are touched, because the test stops at the first
    // failure. "05.03.2024" gives 20240305. A well-formed but impossible day such as "31.02.2024"
    // makes an invalid QDate and returns 0 from here, without going to the common reader.
    if (q.columnType(column) == Platform::Sql::ColumnType::Text) {
        const unsigned char *s = sqlite3_column_text(q.handle(), column);
        if (sqlite3_column_bytes(q.handle(), column) == 10 && s[2] == '.' && s[5] == '.' && digits(s, 0, 2) &&
            digits(s, 3, 5) && digits(s, 6, 10))
            return dayKey(QDate(number(s, 6, 10), number(s, 3, 5), number(s, 0, 2)));
    }
    return dayKey(q.columnDate(column));
}

} // namespace

qint64 TStatisticResult::Total() const
{
    qint64 total = 0;
    for (const TStatisticColumn &c : countries)
        total += c.count;
    return total;
}

TStatisticCounter::TStatisticCounter(Platform::Sql::Connection &db, CountryNames countryNames)
    : m_db(db), m_countryNames(std::move(countryNames))
{
}

// A row without '#' may match either party. With '#', the first one splits the row and both halves
// must match, but an empty half sets no condition: "Альфа#" tests the sender alone. A bare "#"
// matches nothing. Further '#' characters stay in the exporter half.
bool TStatisticCounter::PartyRowMatches(const QString &row, const QString &sender, const QString &exporter)
{
    const qsizetype hash = row.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return found(row, sender) || found(row, exporter);
    const QString consignor = row.left(hash);
    const QString exporterPart = row.mid(hash + 1);
    if (consignor.isEmpty() && exporterPart.isEmpty())
        return false;
    return (consignor.isEmpty() || found(consignor, sender)) && (exporterPart.isEmpty() || found(exporterPart, exporter));
}

QString TStatisticCounter::CountryCode(const QString &refNumCC)
{
    // Some registers hold the code typed in Cyrillic letters.
    if (refNumCC == QStringLiteral("ТМ"))
        return QStringLiteral("TM");
    return refNumCC;
}

// The code is looked up as stored first and in capitals second, so "tm" can still find the entry
// for "TM". The title is also the key by which Count() merges columns.
QString TStatisticCounter::CountryTitle(const QString &code) const
{
    if (!code.isEmpty() && m_countryNames)
        for (const QString &key : {code, code.toUpper()})
            if (const QString name = m_countryNames(key); !name.isEmpty())
                return name;
    // A code the dictionary does not know still counts, under the code itself.
    return code.isEmpty() ? QStringLiteral("без кода страны") : code;
}

// Strikes masks off m_pending as goods rows match them; the certificate passes when the list is
// empty. With "*чай*" and "*кофе*" under "and", tea in one row and coffee in another is enough.
// Under "or", the first hit empties the list. Reading stops as soon as nothing is pending.
bool TStatisticCounter::goodsMatch(qint64 id)
{
    Statement &g = m_goodsQuery;
    // SQLite refuses new bindings on a statement that is still being stepped, and a read that
    // failed halfway may have left it so.
    g.reset();
    g.bindInt64(0, id);
    m_pending = m_goodsMasks;
    while (g.step()) {
        const QString d8 = g.columnWide(0);
        if (d8.isEmpty())
            continue;
        // Going from the back, removeAt() shifts only entries that were already tested.
        for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
            if (!MatchMaskW(m_pending.at(i), d8, false))
                continue;
            if (m_c.goodsOr) {
                m_pending.clear();
                break;
            }
            m_pending.removeAt(i);
        }
        if (m_pending.isEmpty())
            break;
    }
    g.reset();
    return m_pending.isEmpty();
}

// Works in two passes: the batch statement is run to its end with the period and party tests, and
// the goods of the remaining candidates are read after that.
qint64 TStatisticCounter::readBatch(qint64 after, QList<Row> &counted)
{
    if (!m_batchQuery.isValid())
        m_batchQuery = CertificateReads::IssuedAfter(m_db, kBatch);
    Statement &q = m_batchQuery;
    q.reset();
    q.bindInt64(0, after);
    const int beginDay = m_c.begin ? dayKey(*m_c.begin) : 0;
    const int endDay = m_c.end ? dayKey(*m_c.end) : 0;
    qint64 last = after;
    QList<Row> candidates;
    while (q.step()) {
        // Moved on before the tests, so a batch in which no row qualifies still advances.
        // Otherwise Count() would take it for the end of the register.
        last = q.columnInt64(0);
        if (m_c.begin || m_c.end) {
            const int day = createdKey(q, 2);
            // Both bounds are inclusive. A row without a readable creation day drops out as soon
            // as either bound is set, yet counts when neither is.
            if (day == 0 || (m_c.begin && day < beginDay) || (m_c.end && day > endDay))
                continue;
        }
        if (!m_c.parties.isEmpty()) {
            const QString sender = q.columnWide(3), exporter = q.columnWide(4);
            bool any = false;
            for (const QString &row : std::as_const(m_c.parties))
                if ((any = PartyRowMatches(row, sender, exporter)))
                    break;
            if (!any)
                continue;
        }
        candidates.append({q.columnInt64(1), q.columnUtf8(5)});
    }
    q.reset();
    for (const Row &r : std::as_const(candidates))
        if (m_goodsMasks.isEmpty() || goodsMatch(r.id))
            counted.append(r);
    return last;
}

// The read runs up to four times: once, then after attempts 0, 1 and 2 fail, with Retrying told 1,
// 2 and 3. The fourth busy failure raises EStatisticError. The callable must therefore be able to
// start over from scratch.
void TStatisticCounter::retrying(const std::function<void()> &read)
{
    for (int attempt = 0;; ++attempt) {
        try {
            read();
            return;
        } catch (const ESQLiteError &e) {
            if (!transient(e))
                throw;
            if (attempt >= kMaxRetries)
                throw EStatisticError(QStringLiteral("база данных занята, подсчёт прерван: ") + QString::fromUtf8(e.what()));
            if (Retrying)
                Retrying(attempt + 1, QString::fromUtf8(e.what()));
        }
    }
}

TStatisticResult TStatisticCounter::Count(const TStatisticConditions &conditions)
{
    m_c = conditions;
    m_c.goods.removeAll(QString());
    m_c.parties.removeAll(QString());
    m_goodsMasks.clear();
    for (const QString &g : std::as_const(m_c.goods))
        m_goodsMasks.append(contains(g));
    // The goods rows of each candidate, over the index on idM; released with the count.
    struct Release
    {
        TStatisticCounter &c;
        ~Release()
        {
            c.m_goodsQuery.finalize();
            c.m_batchQuery.finalize();
        }
    } release{*this};
    if (!m_goodsMasks.isEmpty())
        retrying([&] { m_goodsQuery = CertificateReads::GoodsTitles(m_db); });

    qint64 maxRowid = 0;
    // Serves the progress figure alone; the loop below ends on an empty batch, not on this rowid.
    retrying([&] { maxRowid = CertificateReads::LastRowid(m_db); });

    TStatisticResult result;
    QHash<QString, qsizetype> columnOfTitle;
    QHash<QByteArray, qsizetype> columnOfCode;   // stored code -> its column
    qint64 after = 0;
    for (;;) {
        QList<Row> counted;
        qint64 last = after;
        retrying([&] {
            // A failed attempt may already have appended rows; without clearing them they would be
            // counted twice. The tally below stays outside the retried part for the same reason.
            counted.clear();
            last = readBatch(after, counted);
        });
        if (last == after)
            break;
        for (const Row &r : std::as_const(counted)) {
            // Two maps lead to a column. The code map saves asking the dictionary again for a code
            // already met; the title map joins different codes with one title, so Cyrillic "ТМ"
            // and Latin "TM" add to the same count.
            auto code = columnOfCode.constFind(r.code);
            if (code == columnOfCode.constEnd()) {
                const QString title = CountryTitle(CountryCode(QString::fromUtf8(r.code)));
                auto column = columnOfTitle.constFind(title);
                if (column == columnOfTitle.constEnd()) {
                    column = columnOfTitle.insert(title, result.countries.size());
                    result.countries.append({title, 0});
                }
                code = columnOfCode.insert(r.code, *column);
            }
            ++result.countries[*code].count;
        }
        after = last;
        if (Progress)
            Progress(maxRowid > 0 ? int(qMin<qint64>(1000, after * 1000 / maxRowid)) : 1000);
    }
    return result;
}
