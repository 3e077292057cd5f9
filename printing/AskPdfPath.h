// The choice of the PDF file a print run or a report writes.
#pragma once
#include <QString>

class QWidget;

// Batch runs take QZ7_SAVE_AS (empty: cancelled) or the suggestion; otherwise a save dialog
// over `parent`. An empty result means the user cancelled.
QString AskPdfPath(QWidget *parent, const QString &title, const QString &suggested);
// The file name in the user's documents folder (made when missing, so that the dialog opens
// there and not in the working folder).
QString PdfSuggestion(const QString &fileName);
