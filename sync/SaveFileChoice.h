// The choice of the file the synchronisation page writes (the packet file, the data from the
// central database): a save dialog over the page, or in batch runs QZ7_SAVE_AS.
#pragma once
#include <QString>
#include <QStringList>

class QWidget;

struct SaveFileChoice
{
    QString objectName;
    QString title;
    QString suggested;      // folder and file name offered
    QString defaultSuffix;
    QStringList filters;    // the first one that names the suffix is selected
};

// The chosen path; empty when cancelled. Batch runs take QZ7_SAVE_AS (empty: cancelled) or
// the suggestion.
QString AskSaveFile(QWidget *parent, const SaveFileChoice &choice);
