// The report functions of the certificate templates: the status word of a status code and the
// finished text of a box of a certificate or of one of its goods rows. A report's scripts call
// them by name once they are entered into it (RegisterReportFunctions); the exports call them
// directly.
#pragma once
#include <QString>

class TReport;
class TReportDataSet;

// The data set names the templates read: the certificate(s) and the goods rows of one.
inline const QString CertificateDataSetName = QStringLiteral("frxDBDataset1");
inline const QString GoodsDataSetName = QStringLiteral("frxDBDataset2");

// "проект", "выдан", ... for a status code (only its low 8 bits count); "неизвестен" otherwise.
QString GetTextStatus(int status);

// The text of box number n of the current row of `record` (1..14) or of the current row of
// `goods` (1006..1011); an empty text for any other number. A missing field or data set raises
// EReportError "{GetTextOfObj(n)<cause>}".
QString GetTextOfObj(const TReportDataSet *record, const TReportDataSet *goods, int n);

// Enters GetTextStatus and GetTextOfObj into a report's functions (again: nothing changes).
void RegisterReportFunctions(TReport &report);
