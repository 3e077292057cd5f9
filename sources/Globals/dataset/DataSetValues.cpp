// Value conversions of the dataset's fields: coercion into the field's type, field text,
// comparison, and copying of rows and tables.
#include "Platform/BlobText.h"
#include "Globals/dataset/DataSetInternal.h"

#include "Platform/Cp1251.h"

#include <QTime>

#include <atomic>
#include <cmath>
#include <limits>

namespace DataSetValues {

namespace {

// Converts loosely typed QVariant values into the types of dataset fields and back to text, and
// puts them in order. coerce sends a value to the converter its field type calls for, and toText,
// compare and compareForOrder work on the converted result. An invalid QVariant stands for null
// throughout, while text that cannot be converted raises EDataSetError. Numbers taken as dates
// count days from kDayZero. makeRow and cloneTable build rows whose slots run parallel to the
// field list.
const QDate kDayZero(1899, 12, 30);

// Marked noreturn because toBool ends on this call with no return after it. The two-argument arg()
// fills both markers in one pass, so a "%2" inside the offending text is left as it is.
[[noreturn]] void invalidValue(const QString &text, const char *what)
{
    throw EDataSetError(QStringLiteral("'%1' не является допустимым значением: ожидается %2").arg(text, QString::fromUtf8(what)).toStdString());
}

bool isIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

QString floatText(double d)
{
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3", not
    // "0.30000000000000004".
    return QString::number(d, 'g', 15);
}

// A plain text of any value, before it is converted to the field's type.
QString plainText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return Platform::fromCp1251(v.toByteArray());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return floatText(v.toDouble());
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
    default:
        return v.toString();
    }
}

qint64 toInt64(const QVariant &v)
{
    if (isIntegral(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isFloating(v)) {
        const double d = v.toDouble();
        // The limit sits just under 2^63 (about 9.223e18), so the llround below cannot overflow.
        // NaN and the infinities are turned away by the same test.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            invalidValue(floatText(d), "целое число");
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return std::llround(d);
    }
    const QString text = plainText(v).trimmed();
    bool ok = false;
    // The whole text must be a decimal integer, so "12.0" is refused although the number 12.0 is
    // accepted above.
    const qint64 n = text.toLongLong(&ok, 10);
    if (!ok)
        invalidValue(text, "целое число");
    return n;
}

double toDouble(const QVariant &v)
{
    if (isIntegral(v) || isFloating(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    QString text = plainText(v).trimmed();
    // Accepts a decimal comma: "3,14" reads as 3.14. Group separators do not survive this, since
    // "1,234.5" becomes "1.234.5" and fails to parse.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = text.toDouble(&ok); // QString::toDouble is locale-independent
    if (!ok)
        invalidValue(text, "число с плавающей точкой");
    return d;
}

bool toBool(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // A number is true when it is not zero, so 2 is true, while the text "2" falls through to the
    // error at the end.
    if (isIntegral(v) || isFloating(v))
        return v.toDouble() != 0.0;
    const QString text = plainText(v).trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
        return false;
    invalidValue(text, "логическое значение");
}

QDateTime fromDayNumber(double days)
{
    // floor keeps the fraction non-negative for days before day zero: -1.25 splits into -2 whole
    // days and 0.75 of a day, which is 64800000 ms added to 28.12.1899.
    const double whole = std::floor(days);
    // Rounding to the nearest millisecond absorbs floating-point error. A fraction that rounds up
    // to 86400000 is carried into the next day by addMSecs.
    const qint64 ms = qRound64((days - whole) * 86400000.0);
    return QDateTime(kDayZero.addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

QDateTime parseDateTime(const QString &text)
{
    // fromString accepts a text only when all of it fits the format, so "dd.MM.yyyy" cannot match
    // "01.02.2024 10:00" and drop the time. The single-letter forms admit "1.2.2024". A date
    // without a time gives midnight.
    static const char *const formats[] = {
        "dd.MM.yyyy hh:mm:ss.zzz", "dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy",
        "d.M.yyyy H:mm:ss", "d.M.yyyy H:mm", "d.M.yyyy",
        "yyyy-MM-ddThh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd",
    };
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return {};
}

QDateTime toDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (isIntegral(v) || isFloating(v))
        return fromDayNumber(v.toDouble());
    const QString text = plainText(v).trimmed();
    const QDateTime dt = parseDateTime(text);
    if (!dt.isValid())
        invalidValue(text, "дата и время");
    return dt;
}

QDate toDate(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    // Uses floor, as fromDayNumber does, so both give the same day for a negative number: -0.25
    // falls on 29.12.1899.
    if (isIntegral(v) || isFloating(v))
        return kDayZero.addDays(qint64(std::floor(v.toDouble())));
    const QString text = plainText(v).trimmed();
    const QDateTime dt = parseDateTime(text);
    if (!dt.isValid())
        invalidValue(text, "дата");
    return dt.date();
}

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::WideString;
}

// The text of a value for a text comparison (a WideText blob is compared as its text).
bool comparesAsText(const FieldDef &def)
{
    return isTextType(def.type) || (def.type == FieldType::Blob && def.blobSubtype == BlobSubtype::WideText);
}

QString textForCompare(const FieldDef &def, const QVariant &v)
{
    // Callers check comparesAsText first, so a blob arriving here is WideText. Its stored bytes
    // must be decoded before they can be compared as text.
    if (def.type == FieldType::Blob)
        return v.typeId() == QMetaType::QByteArray ? Platform::blobToWide(v.toByteArray()) : v.toString();
    return v.typeId() == QMetaType::QString ? v.toString() : plainText(v);
}

template <typename T>
int three(const T &a, const T &b)
{
    // Needs nothing but operator<, which lets one template serve numbers, dates and date-times.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

Bookmark nextRowId()
{
    // One counter serves the rows of all tables, and being atomic it gives distinct ids to threads
    // creating rows at once. The first id handed out is 1.
    static std::atomic<Bookmark> counter{0};
    return ++counter;
}

bool hasNested(const std::vector<FieldDef> &defs)
{
    for (const FieldDef &d : defs)
        if (d.type == FieldType::Nested)
            return true;
    return false;
}

std::unique_ptr<DataSetRow> makeRow(const std::vector<FieldDef> &defs)
{
    auto row = std::make_unique<DataSetRow>();
    row->id = nextRowId();
    row->values.resize(qsizetype(defs.size()));
    // nested stays empty when the list has no nested field, so code that indexes it must check its
    // size, as writeRows does. Otherwise it has one slot per field, null except at the nested
    // ones.
    if (hasNested(defs)) {
        row->nested.resize(defs.size());
        for (size_t i = 0; i < defs.size(); ++i)
            if (defs[i].type == FieldType::Nested)
                row->nested[i] = std::make_shared<DataSetTable>();
    }
    return row;
}

std::shared_ptr<DataSetTable> cloneTable(const DataSetTable &table)
{
    auto copy = std::make_shared<DataSetTable>();
    copy->rows.reserve(table.rows.size());
    for (const auto &row : table.rows) {
        auto r = std::make_unique<DataSetRow>();
        // The id is carried over instead of being taken from nextRowId, so a bookmark value means
        // the same row in the original and the copy.
        r->id = row->id;
        r->values = row->values;
        r->nested.reserve(row->nested.size());
        // Nested tables are copied in depth, so the two tables share none of them. Null slots are
        // kept to hold the indexes in line with the fields.
        for (const auto &n : row->nested)
            r->nested.push_back(n ? cloneTable(*n) : nullptr);
        copy->rows.push_back(std::move(r));
    }
    return copy;
}

QString restrictToCp1251(const QString &text)
{
    for (QChar c : text) {
        // One character outside ASCII sends the whole text through CP1251 and back. Pure ASCII
        // text skips the conversion.
        if (c.unicode() >= 0x80)
            return Platform::fromCp1251(Platform::toCp1251(text));
    }
    return text;
}

QVariant coerce(const FieldDef &def, const QVariant &value)
{
    if (!value.isValid())
        return {};
    // Blank text clears a numeric, boolean or date field to null. Text and blob fields ignore this
    // flag and keep the blank as a value.
    const bool emptyText = (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
                           || (value.typeId() == QMetaType::QByteArray && value.toByteArray().trimmed().isEmpty());
    switch (def.type) {
    case FieldType::String:
    case FieldType::WideString: {
        QString s = plainText(value);
        if (def.type == FieldType::String)
            s = restrictToCp1251(s);
        // The cut comes after the CP1251 step, so it measures the text that will be stored.
        // Overlong text is shortened without an error, and a size of 0 means no limit.
        if (def.size > 0 && s.size() > def.size)
            s.truncate(def.size);
        return s;
    }
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (emptyText)
            return {};
        const qint64 n = toInt64(value);
        const qint64 lo = def.type == FieldType::SmallInt ? std::numeric_limits<qint16>::min()
                                                          : std::numeric_limits<qint32>::min();
        const qint64 hi = def.type == FieldType::SmallInt ? std::numeric_limits<qint16>::max()
                                                          : std::numeric_limits<qint32>::max();
        // Checked on 64 bits before narrowing: 3000000000 would otherwise change value in the cast
        // to int, and 40000 would pass as a SmallInt.
        if (n < lo || n > hi)
            throw EDataSetError(QStringLiteral("%1 — недопустимое значение поля '%2'. Допустимы значения от %3 до %4")
                                    .arg(n).arg(def.name).arg(lo).arg(hi).toStdString());
        return int(n);
    }
    case FieldType::LargeInt:
        if (emptyText)
            return {};
        return qlonglong(toInt64(value));
    case FieldType::Boolean:
        if (emptyText)
            return {};
        return toBool(value);
    case FieldType::Float:
        if (emptyText)
            return {};
        return toDouble(value);
    case FieldType::Date:
        if (emptyText)
            return {};
        return toDate(value);
    case FieldType::DateTime:
        if (emptyText)
            return {};
        return toDateTime(value);
    case FieldType::Blob:
        if (value.typeId() == QMetaType::QByteArray) {
            QByteArray b = value.toByteArray();
            return b.isNull() ? QByteArray("") : b;
        }
        // Text is encoded in the form that toText and textForCompare decode with blobToWide. Other
        // blobs take CP1251 bytes, the counterpart of fromCp1251 in toText.
        if (def.blobSubtype == BlobSubtype::WideText)
            return Platform::wideToBlob(plainText(value));
        {
            QByteArray b = Platform::toCp1251(plainText(value));
            return b.isNull() ? QByteArray("") : b;
        }
    case FieldType::Nested:
        break;
    }
    throw EDataSetError(QStringLiteral("Полю '%1' нельзя присвоить значение").arg(def.name).toStdString());
}

QString toText(const FieldDef &def, const QVariant &v)
{
    // Null and empty text look the same in the result, so a caller that must tell them apart has
    // to test the value first, as Evaluator does.
    if (!v.isValid())
        return {};
    switch (def.type) {
    case FieldType::String:
    case FieldType::WideString:
        return v.toString();
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Float:
        return floatText(v.toDouble());
    case FieldType::Date:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case FieldType::DateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
    case FieldType::Blob:
        return def.blobSubtype == BlobSubtype::WideText ? Platform::blobToWide(v.toByteArray())
                                                        : Platform::fromCp1251(v.toByteArray());
    case FieldType::Nested:
        return QStringLiteral("(DATASET)");
    default:
        return v.toString();
    }
}

int compare(const FieldDef &def, const QVariant &a, const QVariant &b, Qt::CaseSensitivity cs)
{
    const bool an = !a.isValid();
    const bool bn = !b.isValid();
    // Two nulls are equal, and a null sorts before a value.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (comparesAsText(def)) {
        const int c = QString::compare(textForCompare(def, a), textForCompare(def, b), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    switch (def.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
        // A floating operand that was not coerced keeps its fraction here. Two integers are
        // compared on 64 bits, because a double cannot tell 9007199254740993 from
        // 9007199254740992.
        if (isFloating(a) || isFloating(b))
            return three(a.toDouble(), b.toDouble());
        return three(a.toLongLong(), b.toLongLong());
    case FieldType::Boolean:
        return three(int(a.toBool()), int(b.toBool()));
    case FieldType::Float:
        return three(a.toDouble(), b.toDouble());
    case FieldType::Date:
        return three(toDate(a), toDate(b));
    case FieldType::DateTime:
        return three(toDateTime(a), toDateTime(b));
    case FieldType::Blob: {
        const int c = a.toByteArray().compare(b.toByteArray());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default:
        return 0;
    }
}

bool ordersAsText(const FieldDef &def)
{
    return comparesAsText(def);
}

QString orderText(const FieldDef &def, const QVariant &v)
{
    return v.isValid() ? textForCompare(def, v) : QString();
}

QString foldText(QString text)
{
    // Folds character by character, which keeps the length and agrees with the folding in
    // compareForOrder. QString::toLower can lengthen a text.
    for (QChar &c : text)
        c = c.toLower();
    return text;
}

int compareForOrder(const FieldDef &def, const QVariant &a, const QVariant &b)
{
    // Nulls and non-text fields need no folding, so compare settles them.
    if (!comparesAsText(def) || !a.isValid() || !b.isValid())
        return compare(def, a, b, Qt::CaseSensitive);
    const QString x = textForCompare(def, a);
    const QString y = textForCompare(def, b);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t p = x[i].toLower().unicode();
        const char16_t q = y[i].toLower().unicode();
        if (p != q)
            return p < q ? -1 : 1;
    }
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    // Reached when the texts differ at most in case. Breaking the tie by case leaves 0 for
    // identical texts: "abc" comes before "ABD" by its third letter, but after "ABC" here because
    // 'a' is 97 and 'A' is 65.
    const int c = QString::compare(x, y, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace DataSetValues
