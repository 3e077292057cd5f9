// Claiming the database-in-use marker with its holder beside it.
#include "RunMarker.h"

#include "core/store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"

#include <QSysInfo>

namespace {

const QString kMarker = QStringLiteral("NetGuid");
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

RunMarkerClaim ClaimRunMarker(LocalStore &store, const QString &sessionGuid, const QString &machine)
{
    using namespace Platform::Sql;
    Connection &db = store.db();
    Transaction tr(db, Transaction::Mode::Immediate);
    RunMarkerClaim claim;
    const QString found = LocalStore::readOptionOn(db, LocalStore::CommonUser, kMarker).value_or(QString());
    if (!found.isEmpty() && found != sessionGuid) {
        const QString holderMachine =
            machineOf(LocalStore::readOptionOn(db, LocalStore::CommonUser, kHolder).value_or(QString()), found);
        if (holderMachine.isEmpty() || holderMachine != machine.section(QLatin1Char(' '), 0, 0)) {
            tr.commit();
            claim.foreign = found;
            return claim;
        }
        claim.clearedStale = found;
    }
    LocalStore::writeOptionOn(db, LocalStore::CommonUser, kMarker, sessionGuid);
    LocalStore::writeOptionOn(db, LocalStore::CommonUser, kHolder, sessionGuid + QLatin1Char(' ') + machine);
    tr.commit();
    return claim;
}
