// The database-in-use marker of a run as the start claims it: the machine of the run is named
// beside the marker, so that a marker a crashed run of this machine left behind is told apart
// from one held by a run elsewhere.
#pragma once
#include <QString>

class LocalStore;

struct RunMarkerClaim
{
    QString foreign;          // another run's marker that stays (empty: this run holds the store)
    QString clearedStale;     // a crashed run's marker of this machine that was cleared
};

// This machine as the holder names it: its unique id (the host name where the system keeps
// none), then the host name for a reader of the log.
QString ThisMachine();

// Claims the marker for `sessionGuid` and names `machine` beside it, in one transaction. A marker
// whose holder names `machine` was left by a run of this machine that is gone, because the caller
// holds the machine-wide single-instance lock: it is replaced (and reported in clearedStale). A
// marker of another machine, or one without a holder (an older program's), is kept and returned.
// Raises when the store cannot be read or written.
RunMarkerClaim ClaimRunMarker(LocalStore &store, const QString &sessionGuid, const QString &machine);
// Releases this run's marker at exit (another run's is left as it is) and its holder with it, in
// one transaction. False when the marker was not this run's or could not be released (logged).
bool ReleaseRunMarker(LocalStore &store, const QString &sessionGuid);
