// Sheet measures of the page-layout editor taken from the certificate print template, so that
// the sheets on screen break where the printed blank does: the printable page, the first sheet's
// header (the title band), the continuation sheets' header, the footer and the goods columns.
#pragma once
#include "Pagination.h"

#include <optional>
#include <vector>

class TReport;

struct TemplateSheets
{
    // Screen pixels at 96 dpi, as the sheets' unzoomed measures.
    int PageWidth = 0;
    int PageHeight = 0;
    int FirstHeader = 0;
    int NextHeader = 0;
    int Footer = 0;
    std::vector<int> ColWidths; // goods boxes 6 to 11
    // Between a goods cell's lines and its text, from where the template puts box 6's memo in
    // its band and the memo's inner margin.
    int PaddingLeft = 0;
    int PaddingRight = 0;
    int PaddingTop = 0;
    int PaddingBottom = 0;
    // The goods area of the printed pages, where the sheets break.
    TPrintedSheet Printed;
};

// Nothing when the template lacks its page, a band or a goods memo.
std::optional<TemplateSheets> SheetsFromTemplate(const TReport &report);
