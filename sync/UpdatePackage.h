// The offline update package "QZ_*_update.zip.cod": a zip archive enciphered with the installation
// key whose entry "changes.xml" is a change list. It is deciphered and opened in memory (no plain
// copy touches the disk) and applied as one transaction: every change, lastChange and the clean,
// or nothing.
#pragma once
#include "sync/ServerChanges.h"

#include <QByteArray>
#include <QString>

class QWidget;

struct TUpdatePackageResult
{
    QString error;           // why nothing was applied; empty when the package went through
    bool emptyList = false;  // the package's change list is empty: nothing to do
    TChangeReport report;
};

// Reads, deciphers, opens and applies the package at path.
TUpdatePackageResult ApplyUpdatePackage(const QString &path, const QByteArray &keyText, Platform::Sql::Connection &db);

// The main window's command: asks for a package (parent: the window that asks), applies it and
// tells the user what was applied and removed, or why nothing was. True when the register may
// have changed (the caller shows it anew).
bool ImportUpdatePackage(QWidget *parent, Platform::Sql::Connection &db, const QByteArray &keyText);
