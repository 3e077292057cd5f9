// The save dialog of the synchronisation page.
#include "sync/SaveFileChoice.h"

#include "Platform/Dialogs.h"

#include <QFileDialog>

// Returns the path to save to, or an empty string when the user cancels. Batch runs show no
// dialog: a set QZ7_SAVE_AS wins even when empty, otherwise the suggestion is taken.
QString AskSaveFile(QWidget *parent, const SaveFileChoice &choice)
{
    if (Platform::batchMode())
        return qEnvironmentVariableIsSet("QZ7_SAVE_AS") ? qEnvironmentVariable("QZ7_SAVE_AS") : choice.suggested;
    QFileDialog dialog(parent, choice.title, choice.suggested);
    dialog.setObjectName(choice.objectName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(choice.defaultSuffix);
    if (!choice.filters.isEmpty()) {
        dialog.setNameFilters(choice.filters);
        // Without a match the dialog keeps its own default filter; an empty filter list skips this
        // step.
        for (const QString &filter : choice.filters)
            if (filter.contains(QStringLiteral("*.") + choice.defaultSuffix)) {
                dialog.selectNameFilter(filter);
                break;
            }
    }
    dialog.selectFile(choice.suggested);
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}
