// The register's reports of a search: the list of the listed certificates ("ReportListQZ7.fr3")
// and one certificate blank per listed certificate after a header ("ReportCertsQZ7.fr3", then
// "QZ7.fr3" for each), both headed by the counts and the search conditions. Certificates are
// read by id, so the register's current row never moves.
#pragma once
#include "ListConditions.h"
#include "Globals/report/Report.h"

#include <QList>
#include <QPair>
#include <QString>

class LocalStore;
class QWidget;

using TConditionRows = QList<QPair<QString, QString>>;

// The header rows: "Всего сертификатов: " (every certificate but plain projects, only the search
// expert's when the last search had one), "Выбрано сертификатов: " (the listed ones), the
// heading, then the search form's conditions, each under its label; the countries and the goods
// under one label each, a row per entry. Nothing but the counts and heading without a search form.
TConditionRows ConditionRows(LocalStore &store, int listed, const std::optional<TListConditions> &conditions);

// The prepared pages of each report; raises on a missing template or a failing expression.
TPreparedPages BuildListReport(LocalStore &store, const QList<qint64> &ids, const TConditionRows &conditions);
TPreparedPages BuildCertsReport(LocalStore &store, const QList<qint64> &ids, const TConditionRows &conditions);

// Shows prepared pages in a modal preview window over `parent`, with printing and PDF saving;
// printerName: the printer chosen last ("PDF" or empty: the default one).
void ShowReportPreview(const TPreparedPages &pages, const QString &title, const QString &printerName, QWidget *parent);
