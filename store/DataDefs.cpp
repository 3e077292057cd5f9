// Field lists of the data module's datasets, as the data files carry them.
#include "DataDefs.h"

namespace {

using T = FieldType;

FieldDef hidden(FieldDef d)
{
    d.visible = false;
    return d;
}

FieldDef labelled(FieldDef def, const QString &label)
{
    def.displayLabel = label;
    return def;
}

} // namespace

std::vector<FieldDef> IdentityFields()
{
    return {
        {QStringLiteral("PK_Code"), T::String, 20},
        {QStringLiteral("tppn"), T::SmallInt},
        {QStringLiteral("NumLocale"), T::SmallInt},
        {QStringLiteral("tppa"), T::String, 1024},
        {QStringLiteral("tppc"), T::String, 128},
        {QStringLiteral("tppk"), T::String, 32},
        {QStringLiteral("sadr"), T::String, 1024},
        {QStringLiteral("sport"), T::Integer},
        {QStringLiteral("isp"), T::Boolean},
        {QStringLiteral("padr"), T::String, 1024},
        {QStringLiteral("pport"), T::Integer},
        {QStringLiteral("puser"), T::String, 128},
        {QStringLiteral("ppass"), T::String, 32},
        {QStringLiteral("usersOld"), T::Boolean},
    };
}

std::vector<FieldDef> UserFields()
{
    FieldDef id(QStringLiteral("id"), T::AutoInc);
    id.readOnly = true;
    return {
        id,
        {QStringLiteral("n"), T::String, 64},
        hidden(FieldDef::blob(QStringLiteral("p"), BlobSubtype::Binary, 1024)),
        hidden({QStringLiteral("r"), T::SmallInt}),
    };
}

std::vector<FieldDef> ConfigurationFields()
{
    return {
        {QStringLiteral("tppa"), T::String, 512},
        {QStringLiteral("ReferMin"), T::Integer},
        {QStringLiteral("ReferMax"), T::Integer},
        {QStringLiteral("ApchPatch"), T::String, 256},
        {QStringLiteral("beginSave"), T::Boolean},
        {QStringLiteral("endSave"), T::Boolean},
        {QStringLiteral("Country"), T::String, 512},
        {QStringLiteral("Sity12"), T::String, 32},
        {QStringLiteral("Sity13"), T::String, 32},
        FieldDef::nested(QStringLiteral("u"), UserFields()),
    };
}

std::vector<FieldDef> CountryFields()
{
    return {
        labelled({QStringLiteral("alpha"), T::String, 2}, QStringLiteral("Код")),
        labelled({QStringLiteral("PP"), T::String, 32}, QStringLiteral("Страна")),
        hidden({QStringLiteral("VP"), T::String, 32}),
        hidden({QStringLiteral("IP"), T::String, 32}),
    };
}

std::vector<FieldDef> GoodsFields()
{
    FieldDef ru = FieldDef::blob(QStringLiteral("ru"), BlobSubtype::WideText);
    ru.displayLabel = QStringLiteral("Русское наименование товара");
    return {hidden({QStringLiteral("id"), T::Integer}), ru};
}

std::vector<FieldDef> CounterpartyFields()
{
    FieldDef part(QStringLiteral("part"), T::SmallInt);
    part.defaultExpression = QStringLiteral("1");
    return {
        labelled({QStringLiteral("Nf1"), T::WideString, 4096}, QStringLiteral("Грузоотправитель")),
        labelled({QStringLiteral("Nf2"), T::WideString, 4096}, QStringLiteral("Экспортёр")),
        hidden(part),
    };
}

std::vector<FieldDef> UnitFields()
{
    FieldDef ru(QStringLiteral("ru"), T::String, 64);
    ru.displayLabel = QStringLiteral("Русское наименование");
    ru.displayWidth = 32;
    FieldDef part(QStringLiteral("part"), T::SmallInt);
    part.defaultExpression = QStringLiteral("1");
    part.displayWidth = 3;
    return {ru, hidden(part)};
}

std::vector<FieldDef> SupplementFields()
{
    return {
        labelled({QStringLiteral("part"), T::SmallInt}, QStringLiteral("Раздел")),
        labelled({QStringLiteral("code"), T::String, 64}, QStringLiteral("Код")),
        labelled({QStringLiteral("en"), T::String, 256}, QStringLiteral("Название")),
    };
}

std::vector<FieldDef> SearchOptionFields()
{
    return {
        {QStringLiteral("OptionName"), T::WideString, 256},
        {QStringLiteral("Value"), T::WideString, 4096},
    };
}
