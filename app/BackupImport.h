// Import of a backup copy into an empty store: the files of a backup folder are checked in a
// staging folder beside the data and only then put in place, all of them or none.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class BackupSource;

struct BackupImportResult
{
    bool ok = false;
    QString reason;   // why nothing was imported (shown to the user)
};

// Settles first what a day's copy killed while it was put in place left in the backup folder
// (the whole earlier copy back, or the new one finished), and refuses a folder it cannot settle.
// Copies the backup folder's files (every one of BackupFileNames(), and those of
// BackupOptionalFileNames() it holds; never the identity the copy keeps, BackupKeptFileNames(),
// which stays this machine's own) into a staging folder under the data folder, checks that
// all are there and readable, that the configuration deciphers with the installation key and
// holds users, and that the database is sound and belongs to the installation; clears the
// database-in-use marker in the staged database (a backup made while a run held the store
// carries that run's marker). Then the run's connection is closed (source), the current files
// are set aside, the staged ones moved in, and the set-aside ones removed; any failure puts the
// old files back. The connection is opened again on every path (on the imported store after
// success). Nothing in the data folder changes unless the result is ok. The swap is journalled
// (FileSetReplacement): a run killed during it leaves the whole old or the whole new set after
// the next start of either program. replacementSteps: see FileSetReplacement (tests end the
// process at a step).
BackupImportResult ImportBackupFiles(const QString &backupFolder, const QByteArray &installationKey,
                                     BackupSource *source, std::function<void(int step)> replacementSteps = {});
