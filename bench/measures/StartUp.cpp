// Measures of the start-up: opening the store (as it is, and after a search left marks to
// reset), and the data module's whole load (identity, dictionaries, store).
#include "../BenchHarness.h"
#include "Bare.h"

#include "core/common/ProgramState.h"
#include "core/store/Data.h"
#include "core/store/LocalStore.h"

#include <QFile>

#include <optional>

namespace {

StoreIdentity identity()
{
    return {QString::fromLatin1(BenchGen::InstallationKey), BenchGen::ProgramFolderSpec().addressTpp};
}

double openStore(Bench::Context &ctx)
{
    LocalStore store(ctx.program().storePath);
    StoreLoadResult result;
    const double t = Bench::time([&] { result = store.loadStore(identity(), InsertDefaults()); });
    if (result.workStopped || result.created || result.upgraded)
        throw std::runtime_error("the store did not open as an ordinary one");
    return t;
}

double bareOpenStore(Bench::Context &ctx)
{
    QByteArray key;
    const double t = Bench::time([&] { key = Bare::openStore(ctx.program().storePath, true); });
    if (key.isEmpty())
        throw std::runtime_error("bare open: no owner key");
    return t;
}

// A search that found one certificate in a hundred leaves 'FALSE' on all the others; the next
// start sets them back. Preparing that is not timed.
void markAfterSearch(Bench::Context &ctx)
{
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    db.exec("PRAGMA synchronous=OFF; BEGIN; UPDATE mcod SET sel = 'FALSE' WHERE rowid % 100 <> 0; COMMIT;");
    Bench::settle();
}

double openAfterSearch(Bench::Context &ctx)
{
    markAfterSearch(ctx);
    return openStore(ctx);
}

double bareOpenAfterSearch(Bench::Context &ctx)
{
    markAfterSearch(ctx);
    return bareOpenStore(ctx);
}

// The data module's load as the start-up runs it, with the program folder as AppRoot.
double loadAll(Bench::Context &ctx)
{
    qputenv("QZ7_ROOT", QFile::encodeName(ctx.program().root));
    WorkStopped = false;
    std::optional<TDM> dm;
    const double t = Bench::time([&] {
        dm.emplace();
        dm->LoadAll();
    });
    const bool stopped = WorkStopped;
    const int goods = dm->cdsB.RecordCount();
    // Leaving without the exit's save: it is not part of the load, and the shared files stay as they are.
    WorkStopped = true;
    dm.reset();
    WorkStopped = false;
    if (stopped || goods != ctx.texts().spec().goods)
        throw std::runtime_error("the data module did not load the program folder");
    return t;
}

double bareLoadAll(Bench::Context &ctx)
{
    const QString dictionaries = ctx.bareDictionaryPath();
    Bare::Dictionaries d;
    const double t = Bench::time([&] {
        d = Bare::readDictionaries(dictionaries);
        Bare::openStore(ctx.program().storePath, true);
    });
    if (qsizetype(d.goods.size()) != ctx.texts().spec().goods)
        throw std::runtime_error("bare load: the goods are missing");
    return t;
}

const bool registered = Bench::addMeasure({
                            QStringLiteral("open_store"),
                            20,
                            QStringLiteral("LocalStore::loadStore on the register (marks, version, owner, address, inserts)"),
                            QStringLiteral("bare open with the same settings, the same reads, both inserts prepared"),
                            openStore,
                            bareOpenStore,
                        })
                        && Bench::addMeasure({
                            QStringLiteral("open_store_after_search"),
                            21,
                            QStringLiteral("LocalStore::loadStore when a search left 99 % of the marks 'FALSE'"),
                            QStringLiteral("bare open and the same reset in one transaction"),
                            openAfterSearch,
                            bareOpenAfterSearch,
                            3,
                        })
                        && Bench::addMeasure({
                            QStringLiteral("load_all"),
                            30,
                            QStringLiteral("TDM: identity, then LoadAll (five dictionaries from their .cod files, the store)"),
                            QStringLiteral("bare read of the same dictionary rows from SQLite into texts, bare store open"),
                            loadAll,
                            bareLoadAll,
                        });

} // namespace
