// The statistics printout: the report prepared into landscape pages by the report engine from
// a template of ours, and sent to a printer or a PDF file.
#pragma once
#include "StatisticReport.h"

#include "Globals/report/Report.h"

class QPrinter;

// Result columns per block of the printed table; further columns continue in further blocks.
constexpr int kStatisticPrintColumns = 10;

// Heading (chamber, date made, the period used), the result table in blocks of columns (a title
// row and a number row each, every title whole, so the numbers always keep a row of their own),
// the conditions used and the signature lines. Raises EReportError.
TPreparedPages PrepareStatisticPrintout(const TStatisticReport &report);

// Prepares and prints on the printer (or the PDF file it is set to). Raises EReportError.
void PrintStatistic(const TStatisticReport &report, QPrinter &printer);
