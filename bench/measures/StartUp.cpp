// Measures of the start and the exit: opening the store (as it is, after a search of the run
// before, and with the marks an older program left in it), the data module's whole load
// (identity, dictionaries, store) and the exit's save when nothing changed.
#include "../BenchHarness.h"
#include "Bare.h"

#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "store/DataDefs.h"
#include "Platform/Dialogs.h"
#include "store/LocalStore.h"
#include "Globals/codfile/CodFile.h"
#include "store/StoreSchema.h"
#include "store/ReferenceQuerySearch.h"
#include "store/RegisterList.h"
#include "Platform/StoreFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

StoreIdentity identity()
{
    return {QString::fromLatin1(BenchGen::InstallationKey), BenchGen::ProgramFolderSpec().addressTpp};
}

// Both sides must leave every certificate listed.
void checkAllListed(const QString &storePath)
{
    Bare::Db db(storePath, SQLITE_OPEN_READONLY);
    Bare::Stmt q(db, StoreSchema::AnySelPending);
    if (q.step())
        throw std::runtime_error("the start left search marks in the store");
}

// Both sides of every start measure begin with the disk settled, as a start after another run does.
double openStore(Bench::Context &ctx)
{
    Bench::settle();
    LocalStore store(ctx.program().storePath);
    StoreLoadResult result;
    const double t = Bench::time([&] { result = store.loadStore(identity(), InsertDefaults()); });
    if (result.workStopped || result.created || result.upgraded)
        throw std::runtime_error("the store did not open as an ordinary one");
    if (TRegisterList::AnySearchMarkCleared(store))
        throw std::runtime_error("the start left a search in effect");
    return t;
}

double bareOpenStore(Bench::Context &ctx)
{
    Bench::settle();
    QByteArray key;
    const double t = Bench::time([&] { key = Bare::openStore(ctx.program().storePath, true); });
    if (key.isEmpty())
        throw std::runtime_error("bare open: no owner key");
    checkAllListed(ctx.program().storePath);
    return t;
}

// A run that searched and found one certificate in a hundred, then ended (untimed); the next
// run's start is timed in a process of its own, as it happens.
double startAfterSearch(Bench::Context &ctx)
{
    const QFileInfo file(ctx.program().storePath);
    const auto stamp = [&file] {
        QFileInfo now(file.absoluteFilePath());
        return std::make_pair(now.lastModified(), now.size());
    };
    const auto untouched = stamp();
    {
        LocalStore before(ctx.program().storePath);
        before.connect();
        TSearchConditions c;
        c.status = 7;
        c.x = QStringLiteral("????00");   // sequence numbers ending in 00
        const TSearchResult r = TRegisterSearch(before).Run(c, std::nullopt);
        if (r.found <= 0 || r.found * 10 > r.total)
            throw std::runtime_error("start after search: the search should leave few certificates listed");
    }
    // The search wrote nothing into the store: the next start finds the file as it was.
    if (stamp() != untouched)
        throw std::runtime_error("start after search: the search wrote into the store file");
    Bench::settle();
    const double t = Bench::runChildProcess(QStringLiteral("open_store"), ctx.program().root).seconds;
    checkAllListed(ctx.program().storePath);
    return t;
}

// The start without a search before, in a process of its own as well.
double startWithoutSearch(Bench::Context &ctx)
{
    Bench::settle();
    return Bench::runChildProcess(QStringLiteral("open_store"), ctx.program().root).seconds;
}

double openStoreChild(const QString &root)
{
    LocalStore store(root + QStringLiteral("/data/") + Platform::kStoreFileName);
    StoreLoadResult result;
    const double t = Bench::time([&] { result = store.loadStore(identity(), InsertDefaults()); });
    if (result.workStopped || TRegisterList::AnySearchMarkCleared(store))
        throw std::runtime_error("the store did not open as an ordinary one");
    return t;
}

// Marks an older program wrote into the store itself (99 % cleared): the first start of ours
// sets them again, once. Preparing that is not timed.
void markAsOlderProgram(Bench::Context &ctx)
{
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    db.exec("PRAGMA synchronous=OFF; BEGIN; UPDATE mcod SET sel = 'FALSE' WHERE rowid % 100 <> 0; COMMIT;");
    Bench::settle();
}

double openOlderMarks(Bench::Context &ctx)
{
    markAsOlderProgram(ctx);
    const double t = openStore(ctx);
    checkAllListed(ctx.program().storePath);
    return t;
}

double bareOpenOlderMarks(Bench::Context &ctx)
{
    markAsOlderProgram(ctx);
    return bareOpenStore(ctx);
}

// What both sides loaded: rows of each dictionary and the characters of the goods names.
struct Loaded
{
    qint64 countries = 0, goods = 0, goodsChars = 0, parties = 0, units = 0, supplements = 0;
    bool operator==(const Loaded &) const = default;
};
// The dictionaries are the same at every register size: one key for all.
Bench::Agreement<int, Loaded> loadedBoth;

void agree(const Loaded &got, const char *side)
{
    if (loadedBoth.differs(0, got))
        throw std::runtime_error(std::string(side) + ": the two sides loaded different dictionaries");
}

// The data module of a start, with the program folder as AppRoot; left without the exit's save.
struct Module
{
    RunContext run;
    std::optional<TDM> dm;
    explicit Module(const QString &root) { qputenv("QZ7_ROOT", QFile::encodeName(root)); }
    ~Module()
    {
        run.WorkStopped = true;
        dm.reset();
    }
};

double loadAll(Bench::Context &ctx)
{
    Module m(ctx.program().root);
    const double t = Bench::time([&] {
        m.dm.emplace(m.run, Platform::showNotice);
        m.dm->LoadAll();
        // The goods, read on their first use, are part of the five dictionaries.
        m.dm->Goods();
    });
    if (m.run.WorkStopped)
        throw std::runtime_error("the data module did not load the program folder");
    TDM &dm = *m.dm;
    const DataSet &goods = dm.Goods();
    Loaded got{dm.cdsA.RecordCount(), goods.RecordCount(), 0, 0, 0, dm.cdsF.RecordCount()};
    const int ru = goods.FieldIndex(QStringLiteral("ru"));
    for (int row = 0; row < goods.RecordCount(); ++row)
        got.goodsChars += goods.RowValue(row, ru).toByteArray().size() / 2;
    // The counterparties and units are filtered by part: every row counts.
    dm.cdsC.SetFiltered(false);
    dm.cdsE.SetFiltered(false);
    got.parties = dm.cdsC.RecordCount();
    got.units = dm.cdsE.RecordCount();
    agree(got, "load_all");
    return t;
}

double bareLoadAll(Bench::Context &ctx)
{
    Bare::Dictionaries d;
    const double t = Bench::time([&] {
        d = Bare::parseDataFiles(ctx.program().dataDir);
        Bare::openStore(ctx.program().storePath, true);
    });
    Loaded got{qint64(d.countries.size()), qint64(d.goods.size()), 0, qint64(d.counterparties.size()),
               qint64(d.units.size()), qint64(d.supplements.size())};
    for (const auto &g : d.goods)
        got.goodsChars += g.second.size();
    if (d.identity.empty() || d.identity.front() != QLatin1String("QZ7"))
        throw std::runtime_error("bare load: no identity");
    agree(got, "bare load_all");
    return t;
}

// Every data file's identity on disk (a write renames a new file over it).
QStringList fileStamps(const QString &dataDir)
{
    QStringList stamps;
    for (const QFileInfo &f : QDir(dataDir).entryInfoList({QStringLiteral("*.cod")}, QDir::Files, QDir::Name))
        stamps << f.fileName() + QLatin1Char(' ') + QString::number(f.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ')
                      + QString::number(f.size());
    return stamps;
}

// The exit of a run that changed nothing: the data module saves what it holds and lets the store go.
double exitUnchanged(Bench::Context &ctx)
{
    Module m(ctx.program().root);
    m.dm.emplace(m.run, Platform::showNotice);
    m.dm->LoadAll();
    if (m.run.WorkStopped)
        throw std::runtime_error("the data module did not load the program folder");
    Bench::settle();
    const QStringList before = fileStamps(ctx.program().dataDir);
    m.run.NormalExit = true;
    const double t = Bench::time([&] {
        m.dm->SaveAll();
        m.dm->Store()->disconnect();
    });
    m.run.NormalExit = false;
    if (fileStamps(ctx.program().dataDir) != before)
        throw std::runtime_error("exit_unchanged: a data file was written");
    return t;
}

// The least an exit must do when the users page may have written the configuration itself:
// read and decipher k.cod to see that it holds what the run holds, and close the store.
double bareExitUnchanged(Bench::Context &ctx)
{
    std::optional<Bare::Db> db;
    db.emplace(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    const QString k = ctx.program().dataDir + QStringLiteral("/k.cod");
    return Bench::time([&] {
        if (Bare::cfb8(Bare::readFile(k), BenchGen::InstallationKey, false).isEmpty())
            throw std::runtime_error("bare exit: no configuration");
        db.reset();
    });
}

const bool registered = Bench::addMeasure({
                            QStringLiteral("open_store"),
                            20,
                            QStringLiteral("LocalStore::loadStore on the register (marks, version, owner, address, inserts)"),
                            QStringLiteral("bare open with the same settings, the same reads, both inserts prepared"),
                            openStore,
                            bareOpenStore,
                        })
                        && Bench::addChild(QStringLiteral("open_store"), openStoreChild)
                        && Bench::addMeasure({
                            QStringLiteral("start_after_search"),
                            21,
                            QStringLiteral("the next run's LocalStore::loadStore (own process) after a run whose search left 1 % listed"),
                            QStringLiteral("the same start (own process) with no search before"),
                            startAfterSearch,
                            startWithoutSearch,
                        })
                        && Bench::addMeasure({
                            QStringLiteral("open_store_older_marks"),
                            22,
                            QStringLiteral("LocalStore::loadStore when an older program left 99 % of sel 'FALSE'"),
                            QStringLiteral("bare open and the same reset in one transaction"),
                            openOlderMarks,
                            bareOpenOlderMarks,
                            3,
                        })
                        && Bench::addMeasure({
                            QStringLiteral("load_all"),
                            30,
                            QStringLiteral("TDM: identity, then LoadAll (five dictionaries from their .cod files, the store)"),
                            QStringLiteral("bare read and in-place parse of the same data files into texts, bare store open"),
                            loadAll,
                            bareLoadAll,
                        })
                        && Bench::addMeasure({
                            QStringLiteral("exit_unchanged"),
                            95,
                            QStringLiteral("TDM::SaveAll and the store closed, after a run that changed nothing"),
                            QStringLiteral("bare read and decipher of k.cod, store closed"),
                            exitUnchanged,
                            bareExitUnchanged,
                        });

} // namespace
