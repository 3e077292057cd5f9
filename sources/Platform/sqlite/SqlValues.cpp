// Date and Boolean conversions of SQLite values.
#include "SqlValues.h"

#include <QDateTime>
#include <cmath>

namespace Platform::Sql {

// Converts between dates, Booleans and the mixed forms SQLite values arrive in. Dates as numbers
// count days from 30.12.1899, and both directions share that one epoch, so a day count written by
// one is read back by the other. The value readers dispatch on the QVariant's type and hand
// strings to the text readers; a date text that is a plain number goes on to the day-number
// reader. Unreadable input comes back as an invalid date or as false, with no error raised.
QDate dayNumberEpoch()
{
    return QDate(1899, 12, 30);
}

// An invalid date gives 0, the same number as the epoch day itself, so callers must check validity
// first.
qint64 dayNumber(const QDate &date)
{
    return dayNumberEpoch().daysTo(date);
}

QDate dateFromDayNumber(double days)
{
    // A number further out than any day count (a text like "453e25" reads as one) is no date.
    constexpr double kFurthestDays = 9.0e18;
    // The limit lies just below the largest qint64 (about 9.22e18), which keeps the cast below
    // defined.
    if (!std::isfinite(days) || std::fabs(days) > kFurthestDays)
        return {};
    // The fraction is the time of day and is dropped toward zero: 45000.75 gives day 45000,
    // 15.03.2023.
    return dayNumberEpoch().addDays(static_cast<qint64>(std::trunc(days)));
}

QString dateText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // Written by hand for the years of four digits: a restore writes millions of dates, and
    // the formatter parses its pattern on every call. Other years keep the formatter's form.
    if (y < 1000 || y > 9999)
        return date.toString(QStringLiteral("dd.MM.yyyy"));
    const char16_t text[10] = {char16_t(u'0' + d / 10), char16_t(u'0' + d % 10), u'.',
                               char16_t(u'0' + m / 10), char16_t(u'0' + m % 10), u'.',
                               char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10),
                               char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10)};
    // The array has no terminating zero, so the length is passed explicitly.
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

QDate dateFromText(QStringView text)
{
    QStringView t = text.trimmed();
    // A time part never changes the day.
    const qsizetype cut = t.indexOf(QLatin1Char(' '));
    if (cut > 0)
        t = t.left(cut);
    if (t.isEmpty())
        return {};

    // A dotted text that isn't day.month.year falls through: "45000.5" has two parts and is read
    // as a day number below.
    if (t.contains(QLatin1Char('.'))) {
        const auto parts = t.split(QLatin1Char('.'));
        if (parts.size() == 3 && parts[2].size() == 4) {
            bool okD = false, okM = false, okY = false;
            const int d = parts[0].toInt(&okD), m = parts[1].toInt(&okM), y = parts[2].toInt(&okY);
            if (okD && okM && okY && parts[0].size() <= 2 && parts[1].size() <= 2)
                return QDate(y, m, d);
        }
    }
    // The size test comes first because at() must not go past the end.
    if (t.size() >= 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-')
        && (t.size() == 10 || t.at(10) == QLatin1Char('T'))) {
        bool okY = false, okM = false, okD = false;
        const int y = t.mid(0, 4).toInt(&okY), m = t.mid(5, 2).toInt(&okM), d = t.mid(8, 2).toInt(&okD);
        if (okY && okM && okD)
            return QDate(y, m, d);
        return {};
    }
    bool isNumber = false;
    const double days = t.toDouble(&isNumber);
    if (isNumber)
        return dateFromDayNumber(days);
    return {};
}

QDate dateFromValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return dateFromDayNumber(value.toDouble());
    case QMetaType::QString:
        return dateFromText(value.toString());
    default:
        return {};
    }
}

bool boolFromText(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    const double n = t.toDouble(&isNumber);
    // "-1" and "0.5" are true; "0", "yes" and an empty text are false.
    return isNumber && n != 0.0;
}

bool boolFromValue(const QVariant &value)
{
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    case QMetaType::QString:
        return boolFromText(value.toString());
    default:
        return false;
    }
}

} // namespace Platform::Sql
