// Output of prepared report pages through QPrinter: printers, PDF files and the preview pane.
#include "ReportPrinter.h"
#include "Globals/codfile/FileHelpers.h"

#include <QFile>
#include <QGraphicsView>
#include <QScrollBar>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinterInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// Puts prepared pages on a QPrinter. The print run and the PDF export both expand the options into
// a sequence of 0-based page indexes, refuse an empty one and hand the rest to one painting loop.
// That loop sizes the paper from the first page of the sequence and draws each page in turn. The
// preview pane runs the same loop over its own copy of the pages whenever its widget asks for
// painting.
QPageLayout layoutOf(const TPreparedPage &page)
{
    // ExactMatch keeps the template's own dimensions instead of snapping to a standard size close
    // to them.
    const QPageSize size(QSizeF(page.PaperWidth, page.PaperHeight), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    // Portrait also serves paper wider than it is high, as Landscape would swap the two lengths.
    // The margins are zero because item positions already count from the paper's corner.
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Every page goes on paper of the first page's size (the templates have one page size).
void paintPages(const TPreparedPages &pages, QPrinter &printer, const QList<int> &sequence)
{
    printer.setFullPage(true);
    // The sequence must not be empty here; each caller checks that first. The layout has to be set
    // before begin() opens the first page.
    printer.setPageLayout(layoutOf(pages[size_t(sequence.first())]));
    QPainter painter;
    if (!painter.begin(&printer))
        throw EReportError(QStringLiteral("не удалось начать печать на принтер %1").arg(printer.printerName()));
    bool first = true;
    for (int index : sequence) {
        const TPreparedPage &page = pages[size_t(index)];
        // begin() has already opened a page, so newPage() is called only between pages; calling it
        // for the first would put out a blank sheet.
        if (!first && !printer.newPage())
            throw EReportError(QStringLiteral("принтер не принял страницу"));
        first = false;
        RenderPage(painter, page);
    }
    // Ended by hand because the painter's destructor could not report a failure.
    if (!painter.end())
        throw EReportError(QStringLiteral("не удалось завершить печать"));
}

} // namespace

std::unique_ptr<QPrinter> MakePrinter(const QString &printerName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (printerName.compare(QLatin1String("PDF"), Qt::CaseInsensitive) == 0) {
        printer->setOutputFormat(QPrinter::PdfFormat);
    } else if (!printerName.isEmpty() && printerName != QLatin1String("Default")) {
        printer->setPrinterName(printerName);
    }
    return printer;
}

void PrintPreparedPages(const TPreparedPages &pages, QPrinter &printer, const TPrintOptions &options)
{
    const QList<int> sequence = PrintSequence(options, int(pages.size()));
    if (sequence.isEmpty())
        throw EReportError(QStringLiteral("нет страниц для печати"));
    paintPages(pages, printer, sequence);
}

void ExportPdf(const TPreparedPages &pages, const QString &path, const TPrintOptions &options)
{
    const QList<int> sequence = PrintSequence(options, int(pages.size()));
    if (sequence.isEmpty())
        throw EReportError(QStringLiteral("нет страниц для печати"));
    // Made exclusively beside the target under the temporaries' own name, so that a start after
    // a kill finds and removes it, and no file of the user's is ever written over or removed.
    const FileIO::TemporaryFile created = FileIO::createTemporaryBeside(path, 0600);
    if (created.fd < 0)
        throw EReportError(QStringLiteral("не удалось записать файл %1").arg(path));
    ::close(created.fd);
    const QString temp = QFile::decodeName(created.path);
    try {
        // The printer lives only inside this block, so it is gone before the file is renamed.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(temp);
        paintPages(pages, printer, sequence);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    // rename() replaces an older file in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        throw EReportError(QStringLiteral("не удалось записать файл %1").arg(path));
    }
}

TReportPreview::TReportPreview(QWidget *parent)
    : QPrintPreviewWidget(parent), m_printer(nullptr)
{
    connect(this, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        // paintPages() reads the first index, so an empty list must stop here.
        if (m_pages.empty())
            return;
        QList<int> all;
        for (int i = 0; i < int(m_pages.size()); ++i)
            all += i;
        paintPages(m_pages, *printer, all);
    });
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::ShowPages(const TPreparedPages &pages)
{
    m_pages = pages;
    updatePreview();
}

QAbstractScrollArea *TReportPreview::PageView() const
{
    return findChild<QGraphicsView *>();
}

void TReportPreview::ShowFirstPageTop()
{
    QAbstractScrollArea *view = PageView();
    if (!view)
        return;
    // The minimum is used rather than 0, since a graphics view's scroll range may start elsewhere.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
}
