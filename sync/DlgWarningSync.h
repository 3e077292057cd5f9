// The start-up reminder to synchronise with the central database.
#pragma once
#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

class TfDlgWarningSync : public QDialog
{
    Q_OBJECT
public:
    enum AnswerCode : quint8 { NoAnswer = 0, Cancel = 1, StartSync = 2, SyncToFile = 3 };

    explicit TfDlgWarningSync(QWidget *parent = nullptr);

    int Days = 0;        // set by the caller before the dialog is shown
    int CurrentUserId = -1;   // the logged-in user, set by the caller (1: the administrator)
    quint8 Answer = NoAnswer;

    QLabel *TntStaticText1;
    QLabel *TntStaticText3;
    QLabel *LabelMail;
    QPushButton *BitBtnStartSync;
    QPushButton *BitBtnSyncFile;
    QPushButton *BitBtnCancel;

    // Address of the central database's support, to which packet files are sent.
    static QString SupportMail();
    // What the mail label opens: the user's mail program with that address.
    static QUrl SupportMailLink();

    // The reminder is shown when the oldest unsent change has waited more than a week.
    static bool Due(int daysWithoutSync) { return daysWithoutSync > 7; }
    // The start message the synchronisation page is sent for an answer: 1 synchronise, 2 write
    // the packet file; 0 nothing (cancelled, or closed without a button).
    static qint64 PageRequest(quint8 answer)
    {
        return answer == StartSync ? 1 : answer == SyncToFile ? 2 : 0;
    }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TntFormShow();
    void answer(quint8 code);
};
