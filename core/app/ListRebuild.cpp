// Dictionary rebuilds that never leave a half-filled or empty list behind a failed read.
#include "ListRebuild.h"

#include "core/common/CommonQZ7.h"
#include "core/store/Data.h"
#include "core/store/LocalStore.h"
#include "Globals/dataset/Packet.h"
#include "Platform/sqlite/Sqlite.h"

#include <QSet>

#include <exception>
#include <vector>

namespace {

// Replaces every row of the dataset with the given ones; memory only. Should anything fail,
// the old rows come back from the packet taken first.
void swapRows(TDM &dm, DataSet &ds, const std::vector<QVariantList> &rows)
{
    // Taken before the first change, since it is the only copy of the old rows to return to.
    const QByteArray before = DataSetToPacket(ds);
    const bool filtered = ds.Filtered();
    ds.DisableControls();
    try {
        ds.CheckBrowseMode();
        // The filter is off while the rows are replaced, and both the normal and the failing path
        // put its former state back.
        ds.SetFiltered(false);
        ds.EmptyDataSet();
        for (const QVariantList &row : rows)
            ds.AppendRecord(row);
        ds.SetFiltered(filtered);
        ds.EnableControls();
    } catch (...) {
        DataSetFromPacket(ds, before);
        ds.SetFiltered(filtered);
        // Each DisableControls needs its EnableControls, on this path as well, or the views bound
        // to the list would stay frozen.
        ds.EnableControls();
        throw;
    }
    // Reached only after a complete swap, so a half-filled list is not saved.
    dm.Save(ds);
}

// Turns an absent or closed store into an exception, which the rebuild functions catch and report
// as their error.
LocalStore &store(TDM &dm)
{
    LocalStore *s = dm.Store();
    if (!s || !s->isConnected())
        throw std::runtime_error("the store is not connected");
    return *s;
}

} // namespace

// Gathers the rows of both passes in memory and touches cdsC only afterwards, so an exception
// while reading leaves the old list as it was.
ListRebuildResult RebuildContragents(TDM &dm)
{
    ListRebuildResult result;
    try {
        if (!dm.cdsC.Active())
            throw std::runtime_error("the counterparty list is not open");
        std::vector<QVariantList> rows;
        QSet<QString> seen;
        const struct { int part; const char *sql; } passes[] = {
            {1, "select distinct Sender,Exporter from mcod "},
            {2, "select distinct Recipient,Importer from mcod "},
        };
        for (const auto &pass : passes) {
            Platform::Sql::Statement q(store(dm).db(), QString::fromLatin1(pass.sql));
            while (q.step()) {
                const QString nf1 = q.columnWide(0);
                const QString nf2 = q.columnWide(1);
                // A pair with one empty half is kept: ("A", "") makes a row.
                if (nf1.isEmpty() && nf2.isEmpty())
                    continue;
                // The separator keeps ("ab", "c") apart from ("a", "bc"), and the part number lets
                // the same pair stand once in part 1 and once in part 2.
                const QString key = QString::number(pass.part) + QLatin1Char('\x1f') + nf1 + QLatin1Char('\x1f') + nf2;
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                rows.push_back({nf1, nf2, pass.part});
            }
        }
        swapRows(dm, dm.cdsC, rows);
        result.ok = true;
        result.rows = int(rows.size());
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
        LogError(QStringLiteral("Main.TfMain.aContentExecute"), result.error);
    }
    return result;
}

// Works like RebuildContragents with a single query; the names are compared as read, case
// included.
ListRebuildResult RebuildGoods(TDM &dm)
{
    ListRebuildResult result;
    try {
        if (!dm.cdsB.Active())
            throw std::runtime_error("the goods list is not open");
        std::vector<QVariantList> rows;
        QSet<QString> seen;
        Platform::Sql::Statement q(store(dm).db(), QStringLiteral("select distinct d8 from dcod"));
        while (q.step()) {
            const QString name = q.columnWide(0);
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            // The first field stays null; the name belongs in the second.
            rows.push_back({QVariant(), name});
        }
        swapRows(dm, dm.cdsB, rows);
        result.ok = true;
        result.rows = int(rows.size());
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
        LogError(QStringLiteral("Main.TfMain.aLoadGoodsExecute"), result.error);
    }
    return result;
}
