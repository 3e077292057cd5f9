// Field helpers of the data-aware text controls.
#include "bnTntDB.h"

#include "Platform/BlobText.h"
#include "Platform/Cp1251.h"

namespace {

bool isWideBlob(const Field &f)
{
    return f.DataType() == FieldType::Blob && f.Def().blobSubtype == BlobSubtype::WideText;
}

} // namespace

QString Cp1251Misfits(const QString &text)
{
    QString misfits;
    // Goes by code points, not UTF-16 units, so a surrogate pair is tested and listed as one
    // character. A character fits if it survives the round trip: a typed "?" does and is not
    // listed, while "aλλΩ" gives "λΩ".
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (Platform::fromCp1251(Platform::toCp1251(one)) != one && !misfits.contains(one))
            misfits += one;
    }
    return misfits;
}

QString EightBitRefusal(const Field &field, const QString &misfits)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the field's label
    // stays as it is.
    return QStringLiteral("В поле «%1» нельзя сохранить символы «%2»: замените их.").arg(field.DisplayLabel(), misfits);
}

bool HoldsEightBitText(const Field &field, TbnTntTypeBlob type)
{
    return field.DataType() == FieldType::String
           || (field.DataType() == FieldType::Blob && !isWideBlob(field) && type == edsString);
}

namespace {

// What a field of a kind that converts its text needs, for a refusal's message.
QString neededValue(const Field &f)
{
    // An empty result marks a kind with no such hint; SetFieldWideEdit then lets the setter's own
    // errors through unchanged.
    switch (f.DataType()) {
    case FieldType::SmallInt:
        return QStringLiteral("нужно целое число от -32768 до 32767");
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QStringLiteral("нужно целое число от -2147483648 до 2147483647");
    case FieldType::LargeInt:
        return QStringLiteral("нужно целое число");
    case FieldType::Float:
        return QStringLiteral("нужно число");
    case FieldType::Boolean:
        return QStringLiteral("нужно «True» или «False» (1 или 0)");
    case FieldType::Date:
        return QStringLiteral("нужна дата вида ДД.ММ.ГГГГ");
    case FieldType::DateTime:
        return QStringLiteral("нужны дата и время вида ДД.ММ.ГГГГ чч:мм:сс");
    default:
        return {};
    }
}

} // namespace

QString GetFieldWide(const Field &field)
{
    if (field.DataType() == FieldType::WideString)
        return field.IsNull() ? QString() : field.AsWideString();
    // Must come before the AsString fallback, since these bytes are UTF-16LE rather than 8-bit
    // text.
    if (isWideBlob(field))
        return Platform::blobToWide(field.AsBytes());
    return field.AsString();
}

QString GetFieldWideTyped(const Field &field, TbnTntTypeBlob type)
{
    if (field.DataType() != FieldType::Blob || isWideBlob(field))
        return GetFieldWide(field);
    return BlobValueWideTyped(field.Def(), field.Value(), type);
}

QString BlobValueWideTyped(const FieldDef &def, const QVariant &value, TbnTntTypeBlob type)
{
    const QByteArray bytes = value.toByteArray();
    // The WideText subtype outranks the type argument, so edsString cannot make such a blob read
    // as Windows-1251. A null value gives an empty array here.
    if (type == edsWideString || def.blobSubtype == BlobSubtype::WideText)
        return Platform::blobToWide(bytes);
    return Platform::fromCp1251(bytes);
}

void SetFieldWide(Field field, const QString &text)
{
    if (field.DataType() == FieldType::WideString)
        field.SetAsWideString(text);
    else if (isWideBlob(field))
        field.SetAsBytes(Platform::wideToBlob(text));
    else
        field.SetAsString(text);
}

void SetFieldWideTyped(Field field, const QString &text, TbnTntTypeBlob type)
{
    // The type argument matters only for blobs; other kinds are written as SetFieldWide does.
    if (field.DataType() != FieldType::Blob) {
        SetFieldWide(field, text);
        return;
    }
    // Tested before the blob's subtype, so an empty text clears a WideText blob too. With
    // edsString the same blob goes through SetFieldWide instead and gets the converted empty text,
    // not Clear().
    if (type == edsWideString) {
        if (text.isEmpty())
            field.Clear();
        else
            field.SetAsBytes(Platform::wideToBlob(text));
        return;
    }
    if (isWideBlob(field))
        SetFieldWide(field, text);
    else
        field.SetAsBytes(Platform::toCp1251(text));
}

QString GetFieldWideDisplay(const Field &field)
{
    // A field with an onGetText handler must go through DisplayText, or the handler's text would
    // be lost.
    if (field.DataType() == FieldType::WideString && !field.Def().onGetText)
        return GetFieldWide(field);
    return field.DisplayText();
}

QString GetFieldWideEdit(const Field &field)
{
    return GetFieldWide(field);
}

void SetFieldWideEdit(Field field, const QString &text)
{
    // An 8-bit field keeps its stored form (the data files and the server read it as such), so
    // what it cannot hold is refused rather than turned into "?".
    if (field.DataType() == FieldType::String) {
        // Checked before anything is written, so a refusal leaves the field's value as it was.
        // Only string fields are checked here; blobs are not.
        const QString misfits = Cp1251Misfits(text);
        if (!misfits.isEmpty())
            throw EDataSetError(EightBitRefusal(field, misfits).toStdString());
    }
    const QString needed = neededValue(field);
    if (needed.isEmpty()) {
        SetFieldWide(field, text);
        return;
    }
    // The setter does the conversion and judges the text; this only rewords its refusal. If it
    // rejects "abc" for an Integer field, the user sees the text, the field's label and the
    // allowed range. Exceptions of other types pass through.
    try {
        SetFieldWide(field, text);
    } catch (const EDataSetError &) {
        // All three values are filled in one pass, so a "%2" typed by the user is shown literally.
        throw EDataSetError(QStringLiteral("Значение «%1» не подходит для поля «%2»: %3.")
                                .arg(text, field.DisplayLabel(), needed)
                                .toStdString());
    }
}

bool IsLongTextField(const Field &field)
{
    // IsValid() goes first so that an unbound field, such as an empty Field(), gives false without
    // being asked for its kind.
    return field.IsValid() && field.IsBlob();
}
