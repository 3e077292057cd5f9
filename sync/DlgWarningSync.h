// The start-up reminder to synchronise with the central database.
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

class TfDlgWarningSync : public QDialog
{
    Q_OBJECT
public:
    enum AnswerCode : quint8 { NoAnswer = 0, Cancel = 1, StartSync = 2, SyncToFile = 3 };

    explicit TfDlgWarningSync(QWidget *parent = nullptr);

    int Days = 0;        // set by the caller before the dialog is shown
    quint8 Answer = NoAnswer;

    QLabel *TntStaticText1;
    QLabel *TntStaticText3;
    QLabel *LabelMail;
    QPushButton *BitBtnStartSync;
    QPushButton *BitBtnSyncFile;
    QPushButton *BitBtnCancel;

    // Address of the central database's support, to which packet files are sent.
    static QString SupportMail();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TntFormShow();
    void answer(quint8 code);
};
