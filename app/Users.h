// The users page of the main window (add, delete, password, rename) and the dialog that
// takes a user's name and password.
#pragma once
#include "Globals/common/PageForm.h"

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class TbnDBGrid;
class TDM;
class TfUserRename;

class TfAddUser : public QDialog
{
    Q_OBJECT
public:
    enum Result { Ok = 1, Cancel = 2 };

    explicit TfAddUser(TDM &dm, QWidget *parent = nullptr);

    QLineEdit *edtLogin;
    QLineEdit *edtPassOld;
    QLineEdit *edtPassNew;
    QLabel *lPassOld;
    QLabel *lPassNew;
    QPushButton *bbOk;
    QPushButton *bbCancel;

    // Add mode: an empty, editable name. True when the dialog closed with OK.
    bool ExecuteNew();
    // Properties mode: the given name, not editable. True when the dialog closed with OK.
    bool ExecuteProp(const QString &name);
    // Mismatched password pairs since the dialog was opened; the third cancels it.
    int Failures() const { return m_failures; }

    // What the dialog accepted (read by the users page after the dialog): the name, and the
    // digest of the password; the digest is empty when the dialog accepted nothing.
    QString EnteredUserName;
    QByteArray EnteredPasswordDigest;

private:
    bool run(const QString &caption);
    void bbOkClick();

    TDM &m_dm;
    int m_failures = 0;
};

class TfUsers : public PageForm
{
    Q_OBJECT
public:
    explicit TfUsers(TDM &dm, QWidget *parent = nullptr);

    QAction *aNew;
    QAction *aDelete;
    QAction *aProp;
    QAction *aRename;
    TbnDBGrid *dbgIus;
    // The logged-in user's own account was renamed (the register's "only mine" filter follows).
    std::function<void()> CurrentUserRenamed;

    // The page's show handler: makes the user dialog on first use.
    void FormShow();
    // The user dialog (null before the page's first show) and the rename dialog (made by the
    // first rename); both belong to the page.
    TfAddUser *AddUserDialog() const { return m_addUser; }
    TfUserRename &RenameDialog();
    // Enabled states: only the administrator manages users; nobody deletes the administrator
    // or himself.
    void UpdateActions();

    void aNewExecute();
    void aDeleteExecute();
    void aPropExecute();
    void aRenameExecute();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int selectedId() const;
    // Another row than the current one bears the name (letter case and outer blanks aside).
    bool nameUsedByAnother(const QString &name) const;

    TDM &m_dm;
    QIcon m_currentUserIcon;
    TfAddUser *m_addUser = nullptr;
    TfUserRename *m_rename = nullptr;
};
