// The database-in-use marker of a run as the start claims it: the machine of the run is named
// beside the marker, and every run holds a lock beside the register for its life, so that a
// marker a crashed run of this machine left behind is told apart from one held by a live run.
#pragma once
#include "Platform/FileLock.h"

#include <QString>

class LocalStore;

struct RunMarkerClaim
{
    QString foreign;          // another run's marker that stays (empty: this run holds the store)
    QString clearedStale;     // a crashed run's marker of this machine that was cleared
    bool folderBusy = false;  // another live run holds the data folder's lock: nothing was claimed
    bool stopped() const { return folderBusy || !foreign.isEmpty(); }
};

// The lock file beside the register that every run on its data folder holds while it lives,
// whatever temporary folder (and so single-instance lock) it has.
QString RunLockPath(const QString &registerPath);

// This machine as the holder names it: its unique id (the host name where the system keeps
// none), then the host name for a reader of the log.
QString ThisMachine();

// Claims the marker for `sessionGuid` and names `machine` beside it, in one transaction, after the
// caller tried the data folder's run lock (`folderLock`). Held elsewhere: another run on the folder
// lives, nothing is written (folderBusy). Taken: a marker whose holder names `machine` was left by
// a run of this machine that is gone, and is replaced (reported in clearedStale); one whose holder
// names a process that still runs is kept, whatever became of the lock's file. A marker of
// another machine, one without a holder (an older program's), or any marker while the lock could
// not be tried, is kept and returned. The holder written names this process. Raises when the
// store cannot be read or written.
RunMarkerClaim ClaimRunMarker(LocalStore &store, const QString &sessionGuid, const QString &machine,
                              Platform::LockResult folderLock);
// Releases this run's marker at exit (another run's is left as it is) and its holder with it, in
// one transaction. Why it could not be released (logged); empty when released or not this run's.
QString ReleaseRunMarker(LocalStore &store, const QString &sessionGuid);
