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

QString GetFieldWide(const Field &field)
{
    if (field.DataType() == FieldType::WideString)
        return field.IsNull() ? QString() : field.AsWideString();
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
    if (field.DataType() != FieldType::Blob) {
        SetFieldWide(field, text);
        return;
    }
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
    SetFieldWide(field, text);
}

bool IsLongTextField(const Field &field)
{
    return field.IsValid() && field.IsBlob();
}
