// The backup copy of the register and the data files into a dated folder.
#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// What the backup copy and its import need of the data module.
class BackupSource
{
public:
    virtual ~BackupSource() = default;
    virtual void SaveAll() = 0;             // saves the datasets (nothing while the run is stopped)
    virtual void DisconnectDatabase() = 0;  // this run's connection lets QZ7.sqb go while it is replaced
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

// Files every backup copy keeps that an import never puts back: the identity of the workstation
// (chamber, number, keys) is this machine's own; a copy holds it so that a machine rebuilt after
// a lost disk can be given its identity back by hand, knowingly.
QStringList BackupKeptFileNames();

// What is read back of a register's copy before it is put in place: all of it (every page and
// every tree, SQLite's quick check), or nothing where the copy's user checks it or writes into it
// at once.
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

// How a day's copy reports and is stopped; either may be empty. Called on the copy's thread.
struct DayCopyControl
{
    std::function<bool()> stopped;             // asked between steps: true ends the copy
    std::function<void(int permille)> progress;
};

struct DayCopyResult
{
    enum Outcome {
        Made,         // every file came and is in place
        Incomplete,   // some files failed; there was no earlier copy, so what came is in place
        KeptEarlier,  // some files failed: the day's earlier copy stays as it was
        Stopped       // stopped by its user: the day's earlier copy stays as it was
    } outcome = Made;
    QString target;       // the day's folder
    QStringList failed;   // the files that did not come
};

// Copies BackupFileNames(), BackupKeptFileNames() and those of BackupOptionalFileNames() present
// into folder/BackupFolderName(tppNumber, workstationNumber, today), with no dialog, so that it
// may run on a thread of its own; every failure is logged. The register is copied as one state
// some transaction committed (another run may be writing it meanwhile), in steps that give way
// to every writer, and read back through SQLite's quick check. The files go in place of the
// day's earlier copy through a journalled replacement: a copy that fails, is stopped or killed
// leaves the whole earlier copy or the whole new one.
DayCopyResult MakeDayCopy(const QString &folder, int tppNumber, int workstationNumber,
                          const DayCopyControl &control = {});

// Shows a failed copy to the user (a stopped one is the caller's to tell). True when the copy
// was made whole.
bool TellDayCopy(const DayCopyResult &result);

// The day's copy made on the calling (GUI) thread with the wait window, for the start and the
// end of a run, when there is nothing else to serve: the datasets saved first, then
// MakeDayCopy, then TellDayCopy. An empty folder only brings a warning.
bool SaveBaseToArj(const QString &folder, int tppNumber, int workstationNumber, BackupSource *source);
