// Program folders: identity, configuration, dictionaries and the register, as the program keeps them.
#include "ProgramFolder.h"

#include "core/store/DataDefs.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"

#include <QDir>

#include <stdexcept>

namespace BenchGen {

namespace {

// Builds a program folder on disk from generated texts. Each settings or dictionary table is
// filled in memory as a DataSet and saved to its own .cod file, and the register database is then
// made beside them. makeProgramFolder calls writeDataFiles first because that step creates the
// data directory the database goes into. One ProgramFolderSpec feeds both steps, so the chamber,
// workstation, address and key in the files match those of the register. Rows are appended by
// position, so their values must follow the order of the field list given to open.
void open(DataSet &ds, std::vector<FieldDef> fields)
{
    ds.EditFieldDefs() = std::move(fields);
    ds.CreateDataSet();
    ds.DisableControls();   // nothing watches: no per-row signals
}

} // namespace

void writeDataFiles(const QString &dataDir, const TextPools &texts, const ProgramFolderSpec &spec)
{
    // mkpath also succeeds when the directory is already there, so a folder can be written again
    // in place. A failure stops the work before any file is written.
    if (!QDir().mkpath(dataDir))
        throw std::runtime_error("cannot create " + dataDir.toStdString());
    const QString at = dataDir + QLatin1Char('/');
    const QString key = QString::fromLatin1(spec.installationKey);
    // The pool needs at least one counterparty: the city of the first one fills two fields of the
    // configuration below.
    const QString city = TextPools::cityName(texts.counterparties().front());

    DataSet identity;
    open(identity, IdentityFields());
    identity.AppendRecord({QStringLiteral("QZ7"), spec.chamber, spec.workstation, spec.addressTpp, spec.chamberName,
                           key, QStringLiteral("127.0.0.1"), 8443, false, QString(), 0, QString(), QString(), spec.usersOld});
    // No key is passed here, unlike for k.cod: this record itself carries the installation key,
    // and Bare::parseDataFiles deciphers the file with DefaultDataKey.
    SaveDataSetToFile(at + QStringLiteral("i.cod"), identity, true);

    DataSet configuration;
    open(configuration, ConfigurationFields());
    configuration.AppendRecord({spec.addressTpp, spec.referMin, spec.referMax, QString(), false, false,
                                QStringLiteral("RU"), city, city, QVariant()});
    SaveDataSetToFile(at + QStringLiteral("k.cod"), configuration, true, spec.installationKey);

    DataSet countries;
    open(countries, CountryFields());
    for (const Country &c : TextPools::countries())
        countries.AppendRecord({c.alpha2, c.name, c.fullName, c.latinName});
    SaveDataSetToFile(at + QStringLiteral("a.cod"), countries, false, {}, 1);

    DataSet goods;
    open(goods, GoodsFields());
    // Ids count from 1, so the name at index 0 gets id 1.
    for (int i = 0; i < texts.goods().size(); ++i)
        goods.AppendRecord({i + 1, texts.goods().at(i)});
    SaveDataSetToFile(at + QStringLiteral("b.cod"), goods, false);

    DataSet parties;
    open(parties, CounterpartyFields());
    for (const Counterparty &p : texts.counterparties())
        parties.AppendRecord({p.name, p.full, p.part});
    SaveDataSetToFile(at + QStringLiteral("c.cod"), parties, false);

    DataSet units;
    open(units, UnitFields());
    for (const QString &u : TextPools::units())
        units.AppendRecord({u, 0});
    SaveDataSetToFile(at + QStringLiteral("e.cod"), units, false, {}, 1);

    DataSet supplements;
    open(supplements, SupplementFields());
    supplements.AppendRecord({1, QStringLiteral("1"), QStringLiteral("Certificate issued retrospectively")});
    supplements.AppendRecord({1, QStringLiteral("2"), QStringLiteral("Duplicate")});
    supplements.AppendRecord({2, QStringLiteral("3"), QStringLiteral("Replacement certificate")});
    SaveDataSetToFile(at + QStringLiteral("f.cod"), supplements, false, {}, 1);
}

RegisterStats makeProgramFolder(const QString &root, const TextPools &texts, const RegisterSpec &registerSpec,
                                const ProgramFolderSpec &spec)
{
    const QString data = root + QStringLiteral("/data");
    writeDataFiles(data, texts, spec);
    // The copy lets the folder's values replace whatever the caller put into these five fields;
    // the other fields pass through unchanged.
    RegisterSpec r = registerSpec;
    r.chamber = spec.chamber;
    r.workstation = spec.workstation;
    r.referMin = spec.referMin;
    r.addressTpp = spec.addressTpp;
    r.chamberName = spec.chamberName;
    return makeRegister(data + QStringLiteral("/QZ7.sqb"), r, texts, QString::fromLatin1(spec.installationKey));
}

} // namespace BenchGen
