// The statistics workbook: a new .xlsx made from the statistics template of the data folder,
// its first sheet filled with the export time, the period, the conditions and the result, with
// cell formats taken from the template's second sheet.
#pragma once
#include "StatisticReport.h"

#include <QString>

// The template's file in the data folder; the written workbooks are named after it.
inline const QString StatisticWorkbookTemplate = QStringLiteral("количество сертификатов формы QZ7.xlsx");

// First sheet: G2 the export time; D4:E4 "с" and the begin date, F4:G4 "по" and the end date,
// each pair only when that bound was used; from row 9 "Товар" (B) with the goods patterns (C),
// then "Экспортёр" with the party rows; two rows further the result grid, one column each
// (format of A1:A2 of sheet 2; columns past Z lettered AA, AB, ...), then the signature lines
// (format of A3). Written atomically; raises EOfficeError.
void WriteStatisticWorkbook(const TStatisticReport &report, const QString &templatePath, const QString &path);
