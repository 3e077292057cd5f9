// The certificate row read by id, the registration number's parts and MaxDayOf.
#include "CertEditBuffer.h"

#include "LocalStore.h"
#include "StoreSchema.h"

#include "Platform/BlobText.h"
#include "Platform/sqlite/SqlValues.h"

#include <cmath>

using namespace Platform::Sql;

// All columns are copied out of the statement, so the row is a snapshot that later changes in the
// database do not reach.
std::optional<CertificateRow> CertificateRow::read(Connection &db, qint64 id)
{
    Statement q(db, QStringLiteral("SELECT * FROM mcod WHERE id = :id"));
    q.bindInt64(QStringLiteral("id"), id);
    if (!q.step())
        return std::nullopt;
    CertificateRow row;
    // Keys are lower-cased here and again in value(), which makes "STATUS" and "status" the same
    // column.
    for (int i = 0; i < q.columnCount(); ++i)
        row.m_values.insert(q.columnName(i).toLower(), q.columnValue(i));
    return row;
}

std::optional<int> StoredStatus(Connection &db, qint64 id)
{
    CachedStatement q(db, StoreSchema::StatusOfCertificate);
    q->bindInt64(QStringLiteral("id"), id);
    if (!q->step())
        return std::nullopt;
    return q->columnInt(0);
}

QVariant CertificateRow::value(const QString &column) const
{
    return m_values.value(column.toLower());
}

// An unknown column gives an invalid QVariant and so counts as null; a misspelt name is not
// reported.
bool CertificateRow::isNull(const QString &column) const
{
    const QVariant v = value(column);
    return !v.isValid() || v.isNull();
}

qint64 CertificateRow::integer(const QString &column) const
{
    return BufferInteger(value(column));
}

QString CertificateRow::text(const QString &column) const
{
    const QVariant v = value(column);
    if (v.typeId() == QMetaType::QByteArray)
        return Platform::blobToWide(v.toByteArray());
    return isNull(column) ? QString() : v.toString();
}

QString CertificateRow::wide(const QString &column) const
{
    return text(column);
}

QByteArray CertificateRow::blob(const QString &column) const
{
    const QVariant v = value(column);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return isNull(column) ? QByteArray() : Platform::wideToBlob(v.toString());
}

QDate CertificateRow::date(const QString &column) const
{
    return dateFromValue(value(column));
}

// There are three results: a QDate when the value can be read as one, null for nothing or only
// blanks, and otherwise the raw text, so that a wrong entry is not silently lost.
QVariant CertificateRow::dateParam(const QString &column) const
{
    if (isNull(column))
        return QVariant();
    const QDate d = date(column);
    if (d.isValid())
        return d;
    const QString raw = text(column);
    return raw.trimmed().isEmpty() ? QVariant() : QVariant(raw);
}

QList<QVariant> CertificateRow::bufferValues() const
{
    // The parameter list of the insert sets both the order and the types, so the positions in
    // CertParam must follow the same order.
    const QList<ParamDef> defs = LocalStore::insertMParams();
    QList<QVariant> values(defs.size());
    for (int i = 0; i < defs.size(); ++i) {
        const QString &column = defs.at(i).name;
        if (isNull(column))
            continue;   // stays null
        // The parameter's type decides, not the way the value was stored: an integer parameter
        // whose column holds the text "12" gets the number 12.
        switch (defs.at(i).type) {
        case ParamType::Integer:
            values[i] = integer(column);
            break;
        case ParamType::Text:
            values[i] = text(column);
            break;
        case ParamType::Blob:
            values[i] = blob(column);
            break;
        case ParamType::Date:
            values[i] = dateParam(column);
            break;
        case ParamType::Boolean:
            values[i] = boolFromValue(value(column));
            break;
        }
    }
    return values;
}

// "ABCD", 5, 7 and 123 give "ABCD5007000123". Padding only lengthens, so the parts stay where the
// RefNum readers look for them only with four prefix characters, a one-digit year, a chamber
// number up to 999 and a sequence up to 999999.
QString BuildRefereceNo(const QString &prefix, int yearDigit, int tppNumber, int sequence)
{
    return prefix.left(4) + QString::number(yearDigit) + QStringLiteral("%1").arg(tppNumber, 3, 10, QLatin1Char('0'))
           + QStringLiteral("%1").arg(sequence, 6, 10, QLatin1Char('0'));
}

// Positions count from 0, so "ABCD5007000123" gives "CD". A shorter text gives what is left of it,
// possibly nothing.
QString RefNumCCOf(const QString &refereceNo)
{
    return refereceNo.mid(2, 2);
}

static std::optional<int> numberOf(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && !text.isEmpty() ? std::optional<int>(n) : std::nullopt;
}

std::optional<int> RefNumGOf(const QString &refereceNo)
{
    return refereceNo.size() >= 5 ? numberOf(refereceNo.mid(4, 1)) : std::nullopt;
}

// Nine characters are enough for a first digit of the sequence. From "ABCD5007000123" the part
// "000123" is taken, which gives 123.
std::optional<int> RefNumNumOf(const QString &refereceNo)
{
    return refereceNo.size() >= 9 ? numberOf(refereceNo.mid(8, 6)) : std::nullopt;
}

// The two dates are not treated alike: A decides whether there is a result at all. With A on
// 01.01.1900 (day 2) and B on 03.01.1900 (day 4) the result is 4; without A it is 0, whatever B
// holds.
qint64 MaxDayOf(const QVariant &a, const QVariant &b)
{
    const QDate da = dateFromValue(a);
    if (!da.isValid())
        return 0;
    const QDate db = dateFromValue(b);
    const qint64 dayA = dayNumber(da);
    return db.isValid() ? qMax(dayA, dayNumber(db)) : dayA;
}

// Differs from BufferWide only in how bytes are decoded, UTF-8 here and UTF-16LE there. The caller
// must choose by the kind of column, for the value itself does not tell.
QString BufferText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

QString BufferWide(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QByteArray)
        return Platform::blobToWide(value.toByteArray());
    return value.toString();
}

QDate BufferDate(const QVariant &value)
{
    return dateFromValue(value);
}

qint64 BufferInteger(const QVariant &value, bool *ok)
{
    bool good = false;
    qint64 n = 0;
    if (value.isValid() && !value.isNull()) {
        switch (value.typeId()) {
        case QMetaType::Double:
            // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The default branch would round,
            // because QVariant converts a double to the nearest integer.
            n = qint64(std::trunc(value.toDouble()));
            good = true;
            break;
        case QMetaType::QByteArray:
            n = value.toByteArray().trimmed().toLongLong(&good);
            break;
        case QMetaType::QString:
            // The whole text must be an integer: " 12 " gives 12, while "12.5" counts as no
            // number.
            n = value.toString().trimmed().toLongLong(&good);
            break;
        default:
            n = value.toLongLong(&good);
        }
    }
    // A stored 0 and an unreadable value both return 0; only this flag tells them apart.
    if (ok)
        *ok = good;
    return good ? n : 0;
}
