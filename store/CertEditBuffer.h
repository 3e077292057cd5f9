// The certificate edit buffer (the 52 values of the certificate insert) and what fills it:
// positions, a certificate row read by id, the registration number's parts and MaxDayOf.
#pragma once
#include "Globals/text/TobrinWin.h"   // YearDigit: character 5 of a registration number
#include "Platform/sqlite/Sqlite.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// Positions of the edit buffer's values, in the order of the certificate insert.
struct CertParam
{
    enum : int {
        id = 0, comment, status, d01, RefereceNo, d03, x1, x2, x3, NumLocale,
        Sender, Exporter, Recipient, Importer, d3, d4, d111, d112, d121, d122,
        d123, DateBad, AuthorBad, TextBad, People, RefNumCC, RefNumG, RefNumNum, People13, Locale13,
        d114, goDuplicate, goInstead, goCancel, goTrue, LastDate,
        fSize1, fSize13 = fSize1 + 12,
        actNumber14, actDate14, actPresent14,
        Count
    };
};
static_assert(CertParam::Count == 52, "the certificate insert has 52 values");

// One row of mcod as stored: values by column name (any case), in SQLite's storage classes
// (qlonglong, double, QString, QByteArray, null).
class CertificateRow
{
public:
    // The certificate with this id; nothing when there is none. Raises ESQLiteError.
    static std::optional<CertificateRow> read(Platform::Sql::Connection &db, qint64 id);

    QVariant value(const QString &column) const;   // null for an unknown column
    bool isNull(const QString &column) const;
    qint64 integer(const QString &column) const;   // 0 for null or no number
    QString text(const QString &column) const;     // TEXT as it is; a blob read as UTF-16LE
    QString wide(const QString &column) const;     // wide text: a blob as UTF-16LE, a text as it is
    QByteArray blob(const QString &column) const;  // a blob's bytes; a text as its UTF-16LE bytes
    QDate date(const QString &column) const;       // any stored date form; invalid when none
    // The value a date parameter gets: the date when readable, null for an empty value,
    // otherwise the stored text (so that the editor's check reports it).
    QVariant dateParam(const QString &column) const;

    qint64 id() const { return integer(QStringLiteral("id")); }
    int status() const { return int(integer(QStringLiteral("STATUS"))); }
    QString refereceNo() const { return text(QStringLiteral("RefereceNo")); }

    // The 52 buffer values taken from this row's own columns, every one of them (links,
    // box 14, font sizes and LastDate included). Fills adjust a few of them afterwards.
    QList<QVariant> bufferValues() const;

private:
    QHash<QString, QVariant> m_values;   // keys lower-cased
};

// The stored status of the certificate with this id; nothing when there is none.
std::optional<int> StoredStatus(Platform::Sql::Connection &db, qint64 id);

// The registration number: the first four characters of `prefix` (country and destination
// codes), the year digit, the chamber number as three digits and the sequence number as six.
QString BuildRefereceNo(const QString &prefix, int yearDigit, int tppNumber, int sequence);

// Characters 3 and 4, character 5 as a number and characters 9 to 14 as a number of a
// registration number; nothing for a part that is missing or not a number.
QString RefNumCCOf(const QString &refereceNo);
std::optional<int> RefNumGOf(const QString &refereceNo);
std::optional<int> RefNumNumOf(const QString &refereceNo);

// The whole day number (days since 30.12.1899) of the later of two dates: 0 when A is null or
// no date, A's day when B is null or no date. Values may be dates, date texts or day numbers.
qint64 MaxDayOf(const QVariant &a, const QVariant &b);

// Readers of buffer values, whatever form a fill or an editor left them in.
QString BufferText(const QVariant &value);    // text (QByteArray taken as UTF-8)
QString BufferWide(const QVariant &value);    // wide text of a blob value (QByteArray as UTF-16LE)
QDate BufferDate(const QVariant &value);      // invalid for null or no date
qint64 BufferInteger(const QVariant &value, bool *ok = nullptr);   // 0 when no number
