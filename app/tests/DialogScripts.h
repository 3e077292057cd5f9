// Scripts that answer the main window's dialogs the way a person would: fill the boxes, press
// the buttons, and give back the dialog's result (0 while the dialog is still open).
#pragma once
#include "app/Login.h"
#include "app/UserRename.h"
#include "app/Users.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace AppTest {

// Chooses the user of that combo index, then types each password and presses OK while the
// dialog stays open; presses Cancel when it is still open after the last one.
inline std::function<int(QDialog &)> LoginScript(int userIndex, QStringList passwords)
{
    return [userIndex, passwords](QDialog &dialog) {
        auto *login = qobject_cast<TfLogin *>(&dialog);
        if (!login)
            return -1;
        login->cbLogin->setCurrentIndex(userIndex);
        for (const QString &password : passwords) {
            if (login->result() != 0)
                break;
            login->ePass->setText(password);
            login->bbOk->click();
        }
        if (login->result() == 0)
            login->bbCancel->click();
        return login->result();
    };
}

// Fills the user dialog (the name only when the box takes input) and presses OK once per
// password pair while it stays open; then Cancel when it is still open.
inline std::function<int(QDialog &)> UserDialogScript(QString name, QList<QPair<QString, QString>> passwords)
{
    return [name, passwords](QDialog &dialog) {
        auto *user = qobject_cast<TfAddUser *>(&dialog);
        if (!user)
            return -1;
        user->setResult(0);
        if (user->edtLogin->isEnabled())
            user->edtLogin->setText(name);
        for (const auto &pair : passwords) {
            if (user->result() != 0)
                break;
            user->edtPassOld->setText(pair.first);
            user->edtPassNew->setText(pair.second);
            user->bbOk->click();
        }
        if (user->result() == 0)
            user->bbCancel->click();
        return user->result();
    };
}

// Types the new name into the rename dialog and presses OK; Cancel when it stays open.
inline std::function<int(QDialog &)> RenameScript(QString name, QString *shownName = nullptr)
{
    return [name, shownName](QDialog &dialog) {
        auto *rename = qobject_cast<TfUserRename *>(&dialog);
        if (!rename)
            return -1;
        rename->setResult(0);
        if (shownName)
            *shownName = rename->EditNewLogin->text();
        rename->EditNewLogin->setText(name);
        rename->bbOK->click();
        if (rename->result() == 0)
            rename->bbCancel->click();
        return rename->result();
    };
}

// Picks the folder in the folder chooser and accepts it.
inline std::function<int(QDialog &)> ChooseFolder(QString folder, QString *caption = nullptr)
{
    return [folder, caption](QDialog &dialog) {
        if (caption)
            *caption = dialog.windowTitle();
        auto *files = qobject_cast<QFileDialog *>(&dialog);
        if (!files)
            return int(QDialog::Rejected);
        files->setDirectory(folder);
        files->selectFile(folder);
        return int(QDialog::Accepted);
    };
}

} // namespace AppTest
