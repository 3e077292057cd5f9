// Millimetres of the print template's page, bands and goods memos turned into screen pixels.
#include "TemplateSheets.h"

#include "Globals/report/Report.h"
#include "Globals/textfit/YRText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kScreenDpi = 96;

// Tenths of a millimetre to pixels, as lengths on forms are turned into device pixels.
int pixels(double mm)
{
    return TruncMulDiv(int(std::lround(mm * 10)), kScreenDpi, 254);
}

} // namespace

std::optional<TemplateSheets> SheetsFromTemplate(const TReport &report)
{
    const TReportPage *page = report.FindPage(QStringLiteral("Page1"));
    const TReportBand *title = report.FindBand(QStringLiteral("ReportTitle1"));
    const TReportBand *header = report.FindBand(QStringLiteral("PageHeader1"));
    const TReportBand *footer = report.FindBand(QStringLiteral("PageFooter1"));
    if (!page || !title || !header || !footer)
        return std::nullopt;
    TemplateSheets sheets;
    sheets.PageWidth = pixels(page->PaperWidth - page->LeftMargin - page->RightMargin);
    sheets.PageHeight = pixels(page->PaperHeight - page->TopMargin - page->BottomMargin);
    sheets.FirstHeader = pixels(title->Height);
    sheets.NextHeader = pixels(header->Height);
    sheets.Footer = pixels(footer->Height);
    // A column runs from its line to the next one, less the grid line: the columns end on the
    // frame's right line, as on the blank, and not beyond the sheet's edge.
    for (int box = 6; box <= 11; ++box) {
        const TReportObject *memo = report.FindObject(QStringLiteral("M%1_1").arg(box));
        if (!memo)
            return std::nullopt;
        sheets.ColWidths.push_back(pixels(memo->Left + memo->Width) - pixels(memo->Left) - 1);
    }
    // Box 6's memo starts the goods row at the frame's left line (the band's left edge). The
    // right side keeps twice the margin, so that the cell never holds more of a line than the
    // printed memo does.
    const TReportObject &first = *report.FindObject(QStringLiteral("M6_1"));
    sheets.PaddingLeft = pixels(first.Left + kMemoGapX) + 1;
    sheets.PaddingRight = pixels(2 * kMemoGapX + first.Left) + 1;
    sheets.PaddingTop = pixels(first.Top + kMemoGapY);
    sheets.PaddingBottom = pixels(kMemoGapY);

    // The report fills a page between the title (or the header) and the footer.
    TPrintedSheet &printed = sheets.Printed;
    const double body = page->PaperHeight - page->TopMargin - page->BottomMargin - footer->Height;
    printed.Height = body - title->Height;
    printed.NextHeight = body - header->Height;
    printed.PadTop = first.Top + kMemoGapY;
    printed.PadBottom = kMemoGapY;
    const TReportBand *goods = report.FindBand(QStringLiteral("MasterData1"));
    printed.MinRowHeight = goods ? goods->Height : 0;
    for (int box = 6; box <= 11; ++box) {
        const TReportObject &memo = *report.FindObject(QStringLiteral("M%1_1").arg(box));
        printed.TextWidths.push_back(memo.Width - 2 * kMemoGapX);
        printed.MinRowHeight = std::max(printed.MinRowHeight, memo.Top + memo.Height);
    }
    return sheets;
}
