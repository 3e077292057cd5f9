// What both programs do with the data folder at start, before they open anything in it:
// finish or undo a file-set replacement a killed run left, put in place a killed write's whole
// copy of a dictionary whose file is gone, remove the temporary files of killed atomic writes,
// and narrow the rights of files that must be the owner's alone.
#pragma once
#include <QString>
#include <QStringList>

struct DataFolderCare
{
    QStringList notes;  // what was done (for an information entry each)
    QStringList errors; // what could not be done (for an error entry each)
    // A replacement cut short could be neither completed nor undone: the folder may hold a
    // mixed set, and nothing in it may be opened or created until it is settled.
    bool unsettled = false;
};

// The store's files in the data folder (the database and its journal): they hold the chamber's
// key and must be the owner's alone.
QStringList StoreFileNames();

// privateFiles: names in the folder whose wider mode is narrowed to 0600 (and noted).
DataFolderCare CareForDataFolder(const QString &folder, const QStringList &privateFiles = StoreFileNames());
