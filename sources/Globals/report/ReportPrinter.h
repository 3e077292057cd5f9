// Output of prepared report pages: to a printer, to a PDF file, and into a preview pane.
#pragma once
#include "Report.h"

#include <QAbstractScrollArea>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <memory>

// The printer of that name ("" or "Default": the system's default; "PDF": a PDF writer).
std::unique_ptr<QPrinter> MakePrinter(const QString &printerName);

// Sends the pages to the printer (its page size is set from each page's paper). Raises
// EReportError when there is nothing to print or the printer cannot be started.
void PrintPreparedPages(const TPreparedPages &pages, QPrinter &printer, const TPrintOptions &options);

// Writes the pages as a PDF file; the file appears whole or not at all.
void ExportPdf(const TPreparedPages &pages, const QString &path, const TPrintOptions &options = {});

// A preview pane over prepared pages (zoom and scrolling are QPrintPreviewWidget's).
class TReportPreview : public QPrintPreviewWidget
{
    Q_OBJECT
public:
    explicit TReportPreview(QWidget *parent = nullptr);
    ~TReportPreview() override;
    // Shows these pages (an empty list shows an empty pane).
    void ShowPages(const TPreparedPages &pages);
    const TPreparedPages &Pages() const { return m_pages; }
    // The view on the pages (its viewport takes the wheel, its scroll bars place the pages).
    QAbstractScrollArea *PageView() const;
    // Shows the top left corner of the first page; the pane itself would centre it.
    void ShowFirstPageTop();

private:
    std::unique_ptr<QPrinter> m_printer;
    TPreparedPages m_pages;
};
