// The files that ship with the program: the data folder's office and report templates and the help
// pages, written into a program folder by the demo maker and by tests.
#pragma once
#include <QString>
#include <QStringList>

// The file names of the shipped data files.
QStringList DataResourceNames();
// Writes every shipped data file into the folder (created when missing), replacing files of the
// same name atomically. Raises EFileError.
void InstallDataResources(const QString &dataDir);

// Writes every help page into the folder (created when missing), as InstallDataResources does.
void InstallHelpPages(const QString &helpDir);
