// qz7-make-demo <folder>: writes a demo program folder: identity, configuration with an empty
// user list (the first start creates the administrator) and small realistic dictionaries.
#include "core/store/DataDefs.h"
#include "Globals/codfile/CodFile.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <exception>

namespace {

const QByteArray kInstallationKey = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";

void fill(DataSet &ds, std::vector<FieldDef> fields, const QList<QVariantList> &rows)
{
    ds.EditFieldDefs() = std::move(fields);
    ds.CreateDataSet();
    for (const QVariantList &row : rows)
        ds.AppendRecord(row);
}

void writeIdentity(const QString &data)
{
    DataSet ds;
    fill(ds, IdentityFields(),
         {{QStringLiteral("QZ7"), 5, 1, QStringLiteral("г. Москва, ул. Ильинка, д. 6"), QStringLiteral("ТПП демо"),
           QString::fromLatin1(kInstallationKey), QStringLiteral("127.0.0.1"), 8443, false, QString(), 0, QString(),
           QString(), false}});
    SaveDataSetToFile(data + QStringLiteral("/i.cod"), ds, true);
}

void writeConfiguration(const QString &data)
{
    DataSet ds;
    fill(ds, ConfigurationFields(),
         {{QStringLiteral("г. Москва"), 1, 999999, QString(), false, false, QStringLiteral("RU"), QStringLiteral("Москва"),
           QStringLiteral("Москва"), QVariant()}});
    SaveDataSetToFile(data + QStringLiteral("/k.cod"), ds, true, kInstallationKey);
}

void writeDictionaries(const QString &data)
{
    DataSet countries;
    fill(countries, CountryFields(),
         {{"RU", "РОССИЯ", "Российская Федерация", "RUSSIA"},
          {"BY", "БЕЛАРУСЬ", "Республика Беларусь", "BELARUS"},
          {"KZ", "КАЗАХСТАН", "Республика Казахстан", "KAZAKHSTAN"},
          {"AM", "АРМЕНИЯ", "Республика Армения", "ARMENIA"},
          {"KG", "КИРГИЗИЯ", "Кыргызская Республика", "KYRGYZSTAN"},
          {"UZ", "УЗБЕКИСТАН", "Республика Узбекистан", "UZBEKISTAN"},
          {"TJ", "ТАДЖИКИСТАН", "Республика Таджикистан", "TAJIKISTAN"},
          {"AZ", "АЗЕРБАЙДЖАН", "Азербайджанская Республика", "AZERBAIJAN"},
          {"MD", "МОЛДОВА", "Республика Молдова", "MOLDOVA"}});
    SaveDataSetToFile(data + QStringLiteral("/a.cod"), countries, false, {}, 1);

    DataSet goods;
    fill(goods, GoodsFields(),
         {{1, QStringLiteral("Пиломатериалы хвойных пород, обрезные")},
          {2, QStringLiteral("Масло подсолнечное рафинированное дезодорированное")},
          {3, QStringLiteral("Трубы стальные бесшовные горячедеформированные")},
          {4, QStringLiteral("Конфеты шоколадные в коробках")},
          {5, QStringLiteral("Удобрения минеральные азотные")}});
    SaveDataSetToFile(data + QStringLiteral("/b.cod"), goods, false);

    DataSet parties;
    fill(parties, CounterpartyFields(),
         {{QStringLiteral("ООО \"Северный лес\""), QStringLiteral("ООО \"Северный лес\", г. Архангельск"), 1},
          {QStringLiteral("АО \"Кондитер\""), QStringLiteral("АО \"Кондитер\", г. Москва"), 1},
          {QStringLiteral("ТОО \"Астана Трейд\""), QStringLiteral("ТОО \"Астана Трейд\", г. Астана"), 2},
          {QStringLiteral("ОАО \"Минскторг\""), QStringLiteral("ОАО \"Минскторг\", г. Минск"), 2}});
    SaveDataSetToFile(data + QStringLiteral("/c.cod"), parties, false);

    DataSet units;
    fill(units, UnitFields(),
         {{"кг", 0}, {"т", 0}, {"шт", 0}, {"м3", 0}, {"л", 0}, {"пар", 0}});
    SaveDataSetToFile(data + QStringLiteral("/e.cod"), units, false, {}, 1);

    DataSet supplements;
    fill(supplements, SupplementFields(),
         {{1, "1", "Certificate issued retrospectively"}, {1, "2", "Duplicate"}, {2, "3", "Replacement certificate"}});
    SaveDataSetToFile(data + QStringLiteral("/f.cod"), supplements, false, {}, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qz7-make-demo <program folder>\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString data = root + QStringLiteral("/data");
    if (!QDir().mkpath(data)) {
        std::fprintf(stderr, "qz7-make-demo: cannot create %s\n", qPrintable(data));
        return 1;
    }
    try {
        writeIdentity(data);
        writeConfiguration(data);
        writeDictionaries(data);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qz7-make-demo: %s\n", e.what());
        return 1;
    }
    std::printf("demo program folder written: %s\n", qPrintable(root));
    return 0;
}
