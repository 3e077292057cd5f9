// The numbered messages of the search and the statistics.
#pragma once
#include <QtGlobal>

// search conditions could not be taken
inline constexpr quint32 msgSearchConditionsRefused = 0x40001501;
// statistics could not be counted or exported
inline constexpr quint32 msgStatisticsFailed = 0x40001502;
// the statistics workbook could not be made
inline constexpr quint32 msgWorkbookNotMade = 0x40001503;
// the spreadsheet program could not be reached
inline constexpr quint32 msgSpreadsheetUnreachable = 0x40001504;
// statistics could not be printed
inline constexpr quint32 msgStatisticsNotPrinted = 0x40001505;
