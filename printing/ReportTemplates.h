// The report templates the program ships ("QZ7.fr3", "ReportCertsQZ7.fr3", "ReportListQZ7.fr3"),
// built into the program and copied into a data folder by the demo maker and the installers.
#pragma once
#include <QString>
#include <QStringList>

// The file names of the shipped templates.
QStringList ReportTemplateNames();
// Writes every shipped template into the folder (atomically, mode 0600), replacing files of the
// same name when `replace`, otherwise keeping them. Raises std::runtime_error when one cannot be
// written.
void InstallReportTemplates(const QString &dataFolder, bool replace = false);
