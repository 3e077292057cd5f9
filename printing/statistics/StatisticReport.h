// What the statistics workbook and printout show: the conditions a count used and its result
// grid, every column of it.
#pragma once
#include "StatisticCount.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct TStatisticReport
{
    std::optional<QDate> begin;   // the period bounds the count used
    std::optional<QDate> end;
    QStringList goods;            // the goods patterns used
    QStringList parties;          // the consignor/exporter rows used
    QStringList titles;           // result grid row 0: "", the countries, "Всего"
    QStringList numbers;          // result grid row 1: "АРМ n", the counts, the total
    QString chamber;              // the chamber's name and address (printout heading)
    QDateTime made = QDateTime::currentDateTime();

    // The result grid of a count: the workstation column, one column per country, the total.
    void SetResult(const TStatisticResult &result, int workstation);
    // The period as the count used it: "с d по d", "с d", "по d", or no bound at all.
    QString PeriodText() const;
};
