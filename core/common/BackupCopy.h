// The backup copy of the register and the data files into a dated folder.
#pragma once
#include <QDate>
#include <QString>

// What the backup copy needs of the data module.
class BackupSource
{
public:
    virtual ~BackupSource() = default;
    virtual void SaveAll() = 0;             // saves the datasets (nothing while the run is stopped)
    virtual void DisconnectDatabase() = 0;  // no connection may stay open on QZ7.sqb while it is copied
    virtual void ReconnectDatabase() = 0;   // reconnects and reopens the register on its first row
};

// "QZ7_" + chamber (3 digits) + "_" + workstation (2 digits) + "_" + "YYYY.MM.DD".
QString BackupFolderName(int tppNumber, int workstationNumber, const QDate &day);

// Copies e.cod, c.cod, QZ7.sqb, f.cod and k.cod into folder/BackupFolderName(...).
// An empty folder only brings a warning. Returns true when every file was copied;
// a partial copy is logged and shown to the user, never reported as success.
bool SaveBaseToArj(const QString &folder, BackupSource *source);
