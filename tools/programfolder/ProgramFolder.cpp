// Program folders: identity, configuration, dictionaries and the register, as the program keeps them.
#include "ProgramFolder.h"
#include "Globals/codfile/FileHelpers.h"

#include "store/DataDefs.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/StoreFileName.h"

#include <QDir>

#include <stdexcept>

namespace BenchGen {

namespace {

// Writes the data folder of a program installation from generated texts and one spec. For each
// .cod file writeDataFiles opens an in-memory data set with the fields of that file, appends the
// records and saves it. makeProgramFolder runs this first and then builds the register beside
// these files, with the same identity and key. The helper open sets the fields before it creates
// the data set, since the set is created from them.
void open(DataSet &ds, std::vector<FieldDef> fields)
{
    ds.EditFieldDefs() = std::move(fields);
    ds.CreateDataSet();
    ds.DisableControls();   // nothing watches: no per-row signals
}

} // namespace

// Records are given by position, so the values must follow the order of the field definitions; a
// field added in the middle there shifts the values here.
void writeDataFiles(const QString &dataDir, const TextPools &texts, const ProgramFolderSpec &spec)
{
    // Everything below is written into this folder, so a failure stops the work before the first
    // file.
    if (!FileIO::makePrivateFolder(dataDir))
        throw std::runtime_error("cannot create " + dataDir.toStdString());
    const QString at = dataDir + QLatin1Char('/');
    const QString key = QString::fromLatin1(spec.installationKey);
    // The first counterparty supplies the city for both city columns of the configuration. The
    // list must not be empty, as front() has nothing to return then.
    const QString city = TextPools::cityName(texts.counterparties().front());

    DataSet identity;
    open(identity, IdentityFields());
    identity.AppendRecord({QStringLiteral("QZ7"), spec.chamber, spec.workstation, spec.addressTpp, spec.chamberName,
                           key, QStringLiteral("127.0.0.1"), 8443, false, QString(), 0, QString(), QString(), spec.usersOld});
    SaveDataSetToFile(at + QStringLiteral("i.cod"), identity, true);

    DataSet configuration;
    open(configuration, ConfigurationFields());
    configuration.AppendRecord({spec.addressTpp, spec.referMin, spec.referMax, QString(), false, false,
                                QStringLiteral("RU"), city, city, QVariant()});
    // This file is saved with the installation key, while i.cod carries that key as a field and is
    // saved without one. Both must therefore come from the same spec.
    SaveDataSetToFile(at + QStringLiteral("k.cod"), configuration, true, spec.installationKey);

    DataSet countries;
    open(countries, CountryFields());
    for (const Country &c : TextPools::countries())
        countries.AppendRecord({c.alpha2, c.name, c.fullName, c.latinName});
    SaveDataSetToFile(at + QStringLiteral("a.cod"), countries, false, {}, 1);

    DataSet goods;
    open(goods, GoodsFields());
    // The numbers start at 1: the first text is stored as goods number 1.
    for (int i = 0; i < texts.goods().size(); ++i)
        goods.AppendRecord({i + 1, texts.goods().at(i)});
    SaveDataSetToFile(at + QStringLiteral("b.cod"), goods, false);

    DataSet parties;
    open(parties, CounterpartyFields());
    for (const Counterparty &p : texts.counterparties())
        parties.AppendRecord({p.name, p.address, p.part});
    SaveDataSetToFile(at + QStringLiteral("c.cod"), parties, false);

    // Units of measure (part 0) and the kinds of package that box 7 picks from (part 1).
    DataSet units;
    open(units, UnitFields());
    for (const QString &u : TextPools::units())
        units.AppendRecord({u, 0});
    for (const char16_t *kind : {u"ящики", u"коробки", u"мешки", u"паллеты", u"поддоны", u"бочки", u"рулоны",
                                 u"связки", u"контейнер", u"навалом", u"наливом", u"без упаковки"})
        units.AppendRecord({QString::fromUtf16(kind), 1});
    SaveDataSetToFile(at + QStringLiteral("e.cod"), units, false, {}, 1);

    // Phrases of box 3 (part 1) and box 5 (part 2), the origin criteria of box 9 (part 3).
    DataSet supplements;
    open(supplements, SupplementFields());
    // Codes repeat between the parts: 1 is a means of transport in part 1 and a remark in part 2.
    // A phrase is therefore known by part and code together.
    const struct
    {
        int part;
        const char16_t *code, *text;
    } phrases[] = {
        {1, u"1", u"Автомобильным транспортом"},
        {1, u"2", u"Железнодорожным транспортом"},
        {1, u"3", u"Морским транспортом"},
        {1, u"4", u"Воздушным транспортом"},
        {2, u"1", u"Выдан впоследствии"},
        {2, u"2", u"Дубликат"},
        {2, u"3", u"Выдан взамен сертификата №"},
        {3, u"П", u"Товар полностью получен или произведён в стране"},
        {3, u"Д", u"Товар подвергнут достаточной переработке: изменение товарной позиции"},
        {3, u"Д1", u"Достаточная переработка: доля стоимости иностранных материалов не более 50%"},
        {3, u"Т", u"Выполнены технологические операции, достаточные для происхождения"},
    };
    for (const auto &p : phrases)
        supplements.AppendRecord({p.part, QString::fromUtf16(p.code), QString::fromUtf16(p.text)});
    SaveDataSetToFile(at + QStringLiteral("f.cod"), supplements, false, {}, 1);
}

RegisterStats makeProgramFolder(const QString &root, const TextPools &texts, const RegisterSpec &registerSpec,
                                const ProgramFolderSpec &spec)
{
    const QString data = root + QStringLiteral("/data");
    // Comes first because it creates the data folder that the register file is written to.
    writeDataFiles(data, texts, spec);
    // The fields set below come from the folder's spec and replace what the caller put in
    // registerSpec, so the register cannot disagree with i.cod and k.cod. The rest, such as the
    // number of certificates and their dates, stays as the caller chose.
    RegisterSpec r = registerSpec;
    r.chamber = spec.chamber;
    r.workstation = spec.workstation;
    r.referMin = spec.referMin;
    r.addressTpp = spec.addressTpp;
    r.chamberName = spec.chamberName;
    // The register gets the same installation key that writeDataFiles stored in i.cod.
    return makeRegister(data + QLatin1Char('/') + Platform::kStoreFileName, r, texts, QString::fromLatin1(spec.installationKey));
}

} // namespace BenchGen
