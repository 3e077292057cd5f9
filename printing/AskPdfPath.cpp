// The PDF file choice: the batch variable or a save dialog.
#include "AskPdfPath.h"

#include "Platform/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

QString AskPdfPath(QWidget *parent, const QString &title, const QString &suggested)
{
    if (Platform::batchMode())
        return qEnvironmentVariableIsSet("QZ7_SAVE_AS") ? qEnvironmentVariable("QZ7_SAVE_AS") : suggested;
    QFileDialog dialog(parent, title, suggested, QStringLiteral("Документ PDF (*.pdf)"));
    dialog.setObjectName(QStringLiteral("SavePdf"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString PdfSuggestion(const QString &fileName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    return QDir(folder).filePath(fileName);
}
