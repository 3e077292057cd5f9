// A certificate project an applicant laid out in Word like the printed form: table 1 holds
// boxes 1 to 5, table 2 one goods row per row after its heading, table 3 box 13. The whole
// project is read before anything is handed over, so that a damaged file changes nothing.
#pragma once
#include "Globals/office/OoxmlPackage.h"

#include <QList>
#include <QString>
#include <QStringList>

struct WordProject
{
    // Header boxes, cleaned (line breaks and tabs inside stay).
    QString exporter;     // table 1, cell 2,1
    QString importer;     // table 1, cell 4,1
    QString transport;    // table 1, cell 6,1 (box 3)
    QString marks;        // table 1, cell 6,2 (box 5)
    QString presentedIn;  // table 1, cell 4,2 (box 4)
    QString country;      // table 3, cell 2,2
    QString date;         // table 3, cell 4,2
    QString applicant;    // table 3, cell 3,2

    // Goods columns as table 2 gives them, in this order.
    static const QStringList GoodsColumns; // d6, d72, d8, d9, d102, d11
    QList<QStringList> goods;
};

// Reads a .docx, or a .doc/.rtf through LibreOffice when it is installed. Raises EOfficeError
// with a message for the user: a missing table, row or cell, a damaged file, no LibreOffice.
WordProject ReadWordProject(const QString &path);
WordProject ReadWordProject(OoxmlPackage &package);
// The parts of a .docx that reading a project needs (the only ones inflated).
QStringList ProjectParts();

// The program that turns .doc files into .docx; empty when none is installed.
QString OfficeConverter();
