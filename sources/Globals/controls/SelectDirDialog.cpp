// TSelectDirDialog: the folder chooser the main window uses to pick backup folders.
#include "Globals/controls/SelectDirDialog.h"

#include "Platform/Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

// Runs Qt's directory chooser and stores the picked path only after the checks pass, so each early
// return leaves the directory empty. Of the flags, Execute reads only two.
TSelectDirDialog::TSelectDirDialog(QObject *owner) : QObject(owner)
{
}

bool TSelectDirDialog::Execute()
{
    m_directory.clear();
    // An owner that is no widget, or none at all, casts to null and the chooser opens without a
    // parent window.
    QWidget *window = qobject_cast<QWidget *>(parent());
    QFileDialog dialog(window ? window->window() : nullptr, m_caption);
    dialog.setObjectName(QStringLiteral("TSelectDirDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, !m_flags.testFlag(sBROWSEINCLUDEFILES));
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    const QString folder = chosen.first();
    // Typed names can reach this point, so the folder is looked up on disk.
    if (m_flags.testFlag(sRETURNONLYFSDIRS) && !QFileInfo(folder).isDir())
        return false;
    m_directory = folder;
    return true;
}
