// The data folder's files that ship with the program (office and report templates): written into a
// program folder's data/ by the demo maker and by tests.
#pragma once
#include <QString>
#include <QStringList>

// The file names of the shipped data files.
QStringList DataResourceNames();
// Writes every shipped data file into the folder (created when missing), replacing files of the
// same name atomically. Raises EFileError.
void InstallDataResources(const QString &dataDir);
