// The register's list in a workbook made from the list template "список сертификатов QZ7.xlsx":
// one row per certificate from row 7 (one more row for each further goods row), the chamber,
// workstation and date in the header cells, the register's and the list's counts under the list
// and the conditions of the last search below them.
#pragma once
#include "printing/ListConditions.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class LocalStore;
class RunContext;
class TRegisterList;

// A label (column D) and its values (column F, one row each) of the conditions block.
struct TConditionRow
{
    QString label;
    QStringList values;
    std::optional<QDate> date;   // a period's date: written as a date in the format of I4
};

// The condition rows the conditions block holds, in their order.
QList<TConditionRow> ListConditionRows(const TListConditions &conditions);

// The status word of the list's column J; nothing where the template's cell stays.
std::optional<QString> ListStatusWord(qint64 status);

class TListToExcel
{
public:
    // run: the run's context (the chamber's address and the workstation's number head the sheet).
    TListToExcel(LocalStore &store, const TRegisterList &shown, const RunContext &run);

    // Writes the workbook to `target` (atomically) and returns the number of listed
    // certificates. Raises on any failure (the target is then not written).
    int Write(const QString &templatePath, const QString &target, const std::optional<TListConditions> &conditions);

private:
    qint64 registerCount(const QByteArray &expertUtf8);

    LocalStore &m_store;
    const RunContext &m_run;
    const TRegisterList &m_shown;
};
