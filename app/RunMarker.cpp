// Claiming the database-in-use marker with its holder beside it.
#include "RunMarker.h"

#include "Globals/common/CommonQZ7.h"
#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"

#include <QSysInfo>

#include <exception>

namespace {

// "<marker> <machine id> <host name> <process>": the marker is repeated, so that a holder left
// beside the marker of an older program (which writes no holder) never vouches for it. The
// process (Platform::ThisProcess) is missing where the system does not name it, and in holders
// an older program wrote.
const QString kHolder = QStringLiteral("NetHolder");

QString machineOf(const QString &holder, const QString &marker)
{
    const QStringList parts = holder.split(QLatin1Char(' '));
    return parts.size() >= 2 && parts.at(0) == marker ? parts.at(1) : QString();
}

QString processOf(const QString &holder)
{
    const QStringList parts = holder.split(QLatin1Char(' '));
    return parts.size() >= 4 ? parts.last() : QString();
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
    // run's temporary folder holds the single-instance lock of its own. The lock lives on the
    // file, though, and a file removed under a live run (a clean-up of lock files) leaves its
    // name free for anyone: a holder process that still runs is never taken for a crash.
    if (folderLock == Platform::LockResult::Taken && !found.isEmpty() && found != sessionGuid && !holderMachine.isEmpty()
        && holderMachine == machine.section(QLatin1Char(' '), 0, 0) && !Platform::ProcessLives(processOf(holder))) {
        // Read in this same transaction, the marker is still the one found.
        if (store.ReleaseNetGuid(found))
            claim.clearedStale = found;
    }
    claim.foreign = store.ClaimNetGuid(sessionGuid);   // a savepoint inside this transaction
    if (claim.foreign.isEmpty())
        LocalStore::writeOptionOn(db, LocalStore::CommonUser, kHolder,
                                  QStringList{sessionGuid, machine, Platform::ThisProcess()}.join(QLatin1Char(' ')).trimmed());
    tr.commit();
    return claim;
}

QString ReleaseRunMarker(LocalStore &store, const QString &sessionGuid)
{
    using namespace Platform::Sql;
    try {
        Transaction tr(store.db(), Transaction::Mode::Immediate);
        if (!store.ReleaseNetGuid(sessionGuid))
            return {};
        LocalStore::writeOptionOn(store.db(), LocalStore::CommonUser, kHolder, QString());
        tr.commit();
        return {};
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        LogError(QStringLiteral("QZ7"), failure);
        return failure;
    }
}
