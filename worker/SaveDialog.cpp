// The worker's save dialog.
#include "worker/SaveDialog.h"

#include "Platform/Dialogs.h"

#include <QDir>
#include <QFileDialog>

// Builds the default path from folder and file name, then lets either the environment (batch mode)
// or a modal dialog settle the final one. The default suffix acts only in the dialog; a path from
// the environment is returned exactly as given.
std::optional<QString> AskSavePath(const QString &folder, const QString &fileName, const QString &defaultSuffix)
{
    const QString defaultPath = QDir(folder).filePath(fileName);
    if (Platform::batchMode()) {
        // Set and empty are told apart here, because qEnvironmentVariable alone gives an empty
        // string in both cases.
        if (!qEnvironmentVariableIsSet("QZ7_SAVE_AS"))
            return defaultPath;
        const QString chosen = qEnvironmentVariable("QZ7_SAVE_AS");
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }
    QFileDialog dialog(nullptr, QString(), defaultPath);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(fileName);
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted
        || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
