// Blob text conversions and the two locate routines over a dataset.
#include "Globals/dataset/DataSetText.h"

#include "Globals/dataset/DataSetInternal.h"

#include "Platform/Cp1251.h"

#include <vector>

namespace {

// Copies and converts blob contents, and searches a dataset record by record for matching texts or
// values. Both searches prepare their keys first, then hand a per-record test to scan(), which
// owns the cursor movement and the held controls. Text keys go through textMatches(), in UTF-16 or
// Windows-1251 form; a key and the field text must be upper-cased by the same function, because
// the final comparison is exact. Routines that take a blob field call this guard before they read
// or write its bytes.
void requireBlob(const Field &field)
{
    if (!field.IsBlob())
        throw EDataSetError(QStringLiteral("Поле '%1' не является двоичным полем").arg(field.FieldName()).toStdString());
}

// Per code unit, so that lengths and positions never change.
QString upperW(QString s)
{
    for (QChar &c : s)
        c = c.toUpper();
    return s;
}

QString lowerW(QString s)
{
    for (QChar &c : s)
        c = c.toLower();
    return s;
}

QByteArray upperA(QByteArray s)
{
    for (char &c : s)
        c = Platform::cp1251Upper(c);
    return s;
}

QByteArray lowerA(QByteArray s)
{
    for (char &c : s)
        c = Platform::cp1251Lower(c);
    return s;
}

// 1-based position of the first occurrence of pattern in text found without regard to case;
// 0 when there is none or the pattern is empty.
qsizetype occurrenceW(const QString &pattern, const QString &text)
{
    // An empty pattern is turned away here because indexOf() would find it at 0, which would be
    // reported as position 1.
    if (pattern.isEmpty() || text.size() < pattern.size())
        return 0;
    // No match is -1 and becomes 0; "na" in "BANANA" is found at index 2 and reported as 3.
    return lowerW(text).indexOf(lowerW(pattern)) + 1;
}

qsizetype occurrenceA(const QByteArray &pattern, const QByteArray &text)
{
    if (pattern.isEmpty() || text.size() < pattern.size())
        return 0;
    return lowerA(text).indexOf(lowerA(pattern)) + 1;
}

// key is already upper-cased when the options ask for it.
template <typename Text, typename Upper, typename Occurrence>
bool textMatches(Text s, const Text &key, TLocateTextOptions options, Upper upper, Occurrence occurrence)
{
    // An empty key matches nothing but an empty text: for any other text the occurrence is 0 and
    // the equality at the end fails.
    if (key.isEmpty() && s.isEmpty())
        return true;
    if (options & ltIgnoreCase)
        s = upper(s);
    // Tested first, so it prevails when ltStartsWith is set as well. Key "ell" in "Hello" is at
    // position 2, which matches here but not below, where position 1 is required.
    if (options & ltContains)
        return occurrence(key, s) > 0;
    if (options & ltStartsWith)
        return occurrence(key, s) == 1;
    return s == key;
}

// The scan shared by both routines: controls held, bookmark, first record, test each record
// until one matches; back to the bookmark when none does or the test raises.
template <typename Test>
bool scan(DataSet &ds, Test test)
{
    ds.DisableControls();
    // Taken before First() moves the cursor, as this is the place to return to.
    const Bookmark bookmark = ds.GetBookmark();
    auto goBack = [&] {
        if (ds.BookmarkValid(bookmark))
            ds.GotoBookmark(bookmark);
    };
    bool found = false;
    try {
        ds.First();
        while (!ds.Eof()) {
            if (test()) {
                found = true;
                // Leaving the loop without another Next() keeps the cursor on the matching record,
                // which is what the callers promise.
                break;
            }
            ds.Next();
        }
        if (!found)
            goBack();
    } catch (...) {
        // A failure while going back is swallowed, so the caller receives the exception that
        // stopped the scan.
        try {
            goBack();
        } catch (...) {
        }
        // Needed on this path too, since the rethrow skips the call below.
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
    return found;
}

std::vector<QString> keyFieldNames(const QString &list)
{
    std::vector<QString> names;
    QString current;
    for (QChar c : list) {
        if (c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char(' ')) {
            // Empty pieces are dropped: in "A; B" the blank after the semicolon finds nothing
            // collected, so the names are A and B.
            if (!current.isEmpty())
                names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last name has no separator after it to push it.
    if (!current.isEmpty())
        names.push_back(current);
    return names;
}

// A byte array is taken to be Windows-1251 already and passes unchanged; other values go through
// their text.
QByteArray ansiOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : Platform::toCp1251(v.toString());
}

// Bytes are decoded as Windows-1251 here, even when the key is meant for a blob field, whose own
// contents are read as UTF-16LE.
QString wideOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QByteArray ? Platform::fromCp1251(v.toByteArray()) : v.toString();
}

} // namespace

void CopyBlobField(const Field &source, Field destination)
{
    requireBlob(source);
    // The overload for bytes checks the destination, so both fields are verified before anything
    // is written.
    CopyBlobField(source.AsBytes(), destination);
}

void CopyBlobField(const QByteArray &sourceBytes, Field destination)
{
    requireBlob(destination);
    // QByteArray("") is empty but not null, so a null array is handed to the field as zero bytes.
    destination.SetAsBytes(sourceBytes.isNull() ? QByteArray("") : sourceBytes);
}

void WideStrToBlobField(const QString &text, Field field)
{
    requireBlob(field);
    field.SetAsBytes(Platform::wideToBlob(text));
}

QString BlobFieldToWideStr(const Field &field)
{
    requireBlob(field);
    return Platform::blobToWide(field.AsBytes());
}

QByteArray WideStrToParam(const QString &text)
{
    return Platform::wideToBlob(text);
}

QByteArray BlobFieldToParam(const Field &field)
{
    requireBlob(field);
    return field.AsBytes();
}

QString ParamToWideStr(const QByteArray &value)
{
    return Platform::blobToWide(value);
}

bool LocateText(DataSet &ds, const QString &fieldName, const QString &keyText, TLocateTextOptions options)
{
    // Upper-cased once for the whole scan; textMatches() folds the field text alone.
    const QString key = (options & ltIgnoreCase) ? upperW(keyText) : keyText;
    const Field field = ds.FieldByName(fieldName);
    // The field is looked up once and read anew at each record the scan stops on.
    return scan(ds, [&] {
        if (field.IsNull())
            return false;
        return textMatches(field.AsWideString(), key, options, upperW, occurrenceW);
    });
}

bool LocateFields(DataSet &ds, const QString &keyFields, const QVariant &keyValues, TLocateTextOptions options)
{
    const std::vector<QString> names = keyFieldNames(keyFields);
    if (names.empty())
        throw EDataSetError("invalid KeyFields");

    enum class Kind { Ansi, Wide, Value };
    struct Key
    {
        Field field;
        Kind kind;
        QVariant value;
        QByteArray ansi; // prepared key texts
        QString wide;
        QVariant converted; // the key in the field's type; invalid when the field cannot hold it
    };
    std::vector<Key> keys;
    const bool isList = keyValues.typeId() == QMetaType::QVariantList || keyValues.typeId() == QMetaType::QStringList;
    // A single value becomes a list of one, so two names with one value raise the error below;
    // surplus values are ignored.
    const QVariantList list = isList ? keyValues.toList() : QVariantList{keyValues};
    // The keys are all resolved and converted before the scan, so an unsupported field or a
    // missing value raises while the cursor is still in place.
    for (size_t i = 0; i < names.size(); ++i) {
        Key k{ds.FieldByName(names[i]), Kind::Value, {}, {}, {}, {}};
        switch (k.field.DataType()) {
        case FieldType::String:
            k.kind = Kind::Ansi;
            break;
        case FieldType::WideString:
        case FieldType::Blob:
            k.kind = Kind::Wide;
            break;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Boolean:
        case FieldType::Float:
        case FieldType::Date:
        case FieldType::DateTime:
            k.kind = Kind::Value;
            break;
        default:
            throw EDataSetError(("unsupported DataType for field " + k.field.FieldName()).toStdString());
        }
        if (qsizetype(i) >= list.size())
            throw EDataSetError("Значений ключа меньше, чем ключевых полей");
        k.value = list[qsizetype(i)];
        if (k.kind == Kind::Ansi)
            k.ansi = (options & ltIgnoreCase) ? upperA(ansiOf(k.value)) : ansiOf(k.value);
        if (k.kind == Kind::Wide)
            k.wide = (options & ltIgnoreCase) ? upperW(wideOf(k.value)) : wideOf(k.value);
        if (k.kind == Kind::Value) {
            // Equality of values: the key taken in the field's type; a key the field cannot
            // hold equals nothing.
            try {
                // For an integer field, key "12" is converted once to 12 here, while key "x"
                // raises and leaves converted invalid.
                k.converted = DataSetValues::coerce(k.field.Def(), k.value);
            } catch (const EDataSetError &) {
            }
        }
        keys.push_back(std::move(k));
    }

    return scan(ds, [&] {
        // Every key must match; the first that fails ends the test for this record.
        for (const Key &k : keys) {
            const bool fieldNull = k.field.IsNull();
            if (!k.value.isValid()) {
                if (!fieldNull)
                    return false;
                // Both sides are null, so this key is satisfied and the options play no part.
                continue;
            }
            bool ok = false;
            switch (k.kind) {
            case Kind::Ansi:
                // A null field is compared as an empty text, so an empty key that is not null
                // matches it, unlike in LocateText().
                ok = textMatches(fieldNull ? QByteArray() : k.field.AsAnsiString(), k.ansi, options, upperA, occurrenceA);
                break;
            case Kind::Wide: {
                const QString s = fieldNull ? QString()
                                            : (k.field.IsBlob() ? BlobFieldToWideStr(k.field) : k.field.AsWideString());
                ok = textMatches(s, k.wide, options, upperW, occurrenceW);
                break;
            }
            // The text options have no effect on this kind: a number or date either equals the key
            // or does not.
            case Kind::Value: {
                if (fieldNull || !k.converted.isValid())
                    return false;
                ok = DataSetValues::compare(k.field.Def(), k.field.Value(), k.converted, Qt::CaseSensitive) == 0;
                break;
            }
            }
            if (!ok)
                return false;
        }
        return true;
    });
}
