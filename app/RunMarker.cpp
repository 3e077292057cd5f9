// Claiming the database-in-use marker with its holder beside it.
#include "RunMarker.h"

#include "Globals/common/CommonQZ7.h"
#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"

#include <QSysInfo>

#include <exception>

namespace {

// "<marker> <machine id> <host name>": the marker is repeated, so that a holder left beside the
// marker of an older program (which writes no holder) never vouches for it.
const QString kHolder = QStringLiteral("NetHolder");

QString machineOf(const QString &holder, const QString &marker)
{
    const QStringList parts = holder.split(QLatin1Char(' '));
    return parts.size() >= 2 && parts.at(0) == marker ? parts.at(1) : QString();
}

} // namespace

QString ThisMachine()
{
    QString id = QString::fromLatin1(QSysInfo::machineUniqueId());
    const QString host = QSysInfo::machineHostName();
    if (id.isEmpty())
        id = host;
    id.remove(QLatin1Char(' '));
    return id + QLatin1Char(' ') + host;
}

QString RunLockPath(const QString &registerPath)
{
    return registerPath + QStringLiteral(".run.lock");
}

RunMarkerClaim ClaimRunMarker(LocalStore &store, const QString &sessionGuid, const QString &machine,
                              Platform::LockResult folderLock)
{
    using namespace Platform::Sql;
    Connection &db = store.db();
    Transaction tr(db, Transaction::Mode::Immediate);
    RunMarkerClaim claim;
    const QString found = store.NetGuid();
    if (folderLock == Platform::LockResult::HeldElsewhere) {
        claim.foreign = found;
        claim.folderBusy = true;
        return claim;
    }
    const QString holder = LocalStore::readOptionOn(db, LocalStore::CommonUser, kHolder).value_or(QString());
    const QString holderMachine = machineOf(holder, found);
    // Only the free lock proves the holder gone: a run of this machine that does not share this
    // run's temporary folder holds the single-instance lock of its own.
    if (folderLock == Platform::LockResult::Taken && !found.isEmpty() && found != sessionGuid && !holderMachine.isEmpty()
        && holderMachine == machine.section(QLatin1Char(' '), 0, 0)) {
        // Read in this same transaction, the marker is still the one found.
        if (store.ReleaseNetGuid(found))
            claim.clearedStale = found;
    }
    claim.foreign = store.ClaimNetGuid(sessionGuid);   // a savepoint inside this transaction
    if (claim.foreign.isEmpty())
        LocalStore::writeOptionOn(db, LocalStore::CommonUser, kHolder, sessionGuid + QLatin1Char(' ') + machine);
    tr.commit();
    return claim;
}

bool ReleaseRunMarker(LocalStore &store, const QString &sessionGuid)
{
    using namespace Platform::Sql;
    try {
        Transaction tr(store.db(), Transaction::Mode::Immediate);
        if (!store.ReleaseNetGuid(sessionGuid))
            return false;
        LocalStore::writeOptionOn(store.db(), LocalStore::CommonUser, kHolder, QString());
        tr.commit();
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("QZ7"), QString::fromUtf8(e.what()));
        return false;
    }
}
