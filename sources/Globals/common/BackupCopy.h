// The backup copy of the register and the data files into a dated folder.
#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

// What the backup copy needs of the data module.
class BackupSource
{
public:
    virtual ~BackupSource() = default;
    virtual void SaveAll() = 0;             // saves the datasets (nothing while the run is stopped)
    virtual void DisconnectDatabase() = 0;  // this run's connection lets QZ7.sqb go while it is copied
    virtual void ReconnectDatabase() = 0;   // reconnects and reopens the register on its first row
};

// "QZ7_" + chamber (3 digits) + "_" + workstation (2 digits) + "_" + "YYYY.MM.DD".
QString BackupFolderName(int tppNumber, int workstationNumber, const QDate &day);

// The data files every backup copy holds, in the order they are copied.
QStringList BackupFileNames();
// The data files a backup copy holds when the data folder has them: the countries and goods
// dictionaries (a dictionary never changed has no file yet; older copies lack them). An import
// puts back those the backup holds.
QStringList BackupOptionalFileNames();

// What is read back of a register's copy before it is put in place: all of it, or nothing where
// the copy's user checks it or writes into it at once.
enum class RegisterCopyCheck { Whole, None };

// Copies the register fileName of sourceFolder to targetFolder/targetName ("*": the same name) as
// one state some transaction committed, never as its bytes: a run writing it meanwhile, a
// journal a crashed writer left beside it and a write-ahead log are all taken as SQLite reads
// them, so that no journal is ever copied apart from its register nor left beside the copy. The
// copy is written beside the target and renamed over it; the target stays as it was whenever the
// copy fails or is killed, and a failed copy leaves no temporary. Logged as CopyFileLogged logs.
// Empty text, or why it failed.
QString CopyRegisterLogged(const QString &sourceFolder, const QString &fileName, const QString &targetFolder,
                           const QString &targetName, RegisterCopyCheck checked);

// Copies BackupFileNames() and those of BackupOptionalFileNames() present into
// folder/BackupFolderName(tppNumber, workstationNumber, today). An empty folder only brings a
// warning. Returns true when every file was copied; a partial copy is logged and shown to the
// user, never reported as success. The register is copied as one state some transaction
// committed (another run may be writing it meanwhile), checked whole, and only then put in place
// of the day's earlier copy, which stays whenever the copy fails.
bool SaveBaseToArj(const QString &folder, int tppNumber, int workstationNumber, BackupSource *source);
