// The login dialog of the start-up: the user picks a name and gives the password.
#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDM;

class TfLogin : public QDialog
{
    Q_OBJECT
public:
    // Modal results.
    enum Result { Ok = 1, Cancel = 2 };

    // Fills the name list from the data module's user list; an empty or closed list stops
    // the run (the run context's WorkStopped) and offers nobody.
    explicit TfLogin(TDM &dm, QWidget *parent = nullptr);

    QLabel *ImageLogin;
    QComboBox *cbLogin;
    QLineEdit *ePass;
    QPushButton *bbOk;
    QPushButton *bbCancel;

    // Wrong passwords given so far; the third ends the login with failure.
    int Failures() const { return m_failures; }

private:
    void cbLoginChange(int index);
    void bbOkClick();

    TDM &m_dm;
    int m_failures = 0;
};

// Start-up's login: shows the dialog modally (a batch run cannot answer it and is refused).
// True when a user is logged in: the run context's CurrentUserName and CurrentUserId set, the user list on that user.
bool LogIn(TDM &dm);
