// The rename dialog: a new name for a user account (the default administrator is sent here
// at the first show of the main window).
#pragma once
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfUserRename : public QDialog
{
    Q_OBJECT
public:
    enum Result { Ok = 1, Cancel = 2 };

    explicit TfUserRename(QWidget *parent = nullptr);

    QLabel *ImageRename;
    QLineEdit *EditNewLogin;
    QPushButton *bbOK;
    QPushButton *bbCancel;

    // Whether another account already bears the name (letter case aside); set by the caller
    // for each run of the dialog. Such a name is refused as adding a user refuses it.
    std::function<bool(const QString &name)> NameTaken;

private:
    void bbOKClick();
};
