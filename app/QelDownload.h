// The form editor's download of a project from the project service: the login dialog, then
// three runs of the exchange worker (hello, service description, project), each started when
// the reply of the one before arrives, then the project read into the form. The editor's
// action stays disabled while a download runs.
#pragma once
#include <QObject>
#include <QString>

#include <functional>

class TCertificates;
class TDM;
class TfEditSQLite;
class WorkerLauncher;

class TQelDownload : public QObject
{
    Q_OBJECT
public:
    // Reply messages of the three runs.
    static constexpr quint32 kHelloReply = 0x401;
    static constexpr quint32 kWsdlReply = 0x402;
    static constexpr quint32 kProjectReply = 0x403;

    TQelDownload(TfEditSQLite &editor, TCertificates &certificates, TDM &dm, WorkerLauncher &launcher,
                 std::function<void(const QString &)> statusText);

    // aDownLoadQelExecute: asks for the login and the project, saves the account, starts the chain.
    void Execute();
    bool Running() const { return m_running; }
    // Called when a download begins and when it ends (the main window's rule of one chain).
    std::function<void()> runningChanged;

protected:
    bool event(QEvent *event) override;

private:
    void startRun(int operation, quint32 reply, const QString &context);
    void helloDone(qint64 result);
    void projectDone();
    // Every end of a download, good or bad: the status text, and the action enabled again.
    void finish(const QString &status);
    // A failure told in a box over the certificate that asked; once the clerk has left it, in
    // the status bar, so that no other certificate's page seems to have failed.
    void failed(const QString &text);

    TfEditSQLite &m_editor;
    TCertificates &m_certificates;
    TDM &m_dm;
    WorkerLauncher &m_launcher;
    std::function<void(const QString &)> m_statusText;
    QString m_expertLogin, m_expertPassword, m_userName, m_projectNumber;
    quint64 m_session = 0; // the editor's, when the download began
    bool m_running = false;
};
