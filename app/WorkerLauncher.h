// Starts the exchange worker Quillon for one operation and delivers its reply to the window that
// asked, as a posted message (Platform::PostedMessageEvent with msg, wParam and lParam).
//
// The worker is the program "Quillon" in the folder of the running QZ7 executable (not the
// program folder AppRoot, which may hold data only). It gets one argument: the comma-separated
// command line "op,window,msg[,field...]", where window is the positive number that stands for
// the receiver (WindowHandle). Its one reply line "QZ7R <msg> <wParam> <lParam>" becomes the
// posted message; a worker that ends without that line is delivered the failure reply
// (msg, 0, 1), so no caller waits for ever. A worker still running past its operation's
// deadline (NetLimits::WorkerRunSeconds) is ended, and so delivered the failure reply. A password never travels on the command line: its
// field reads "@stdin" and the password is the first line of the worker's standard input.
//
// The caller never waits for the process: Start returns once the program runs, and the reply
// arrives through the event loop. Main thread only.
#pragma once
#include <QByteArray>
#include <QHash>

#include <functional>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include "Platform/messages/WorkerMessages.h"

// A field of a worker command line. A secret field is passed on standard input.
struct WorkerField
{
    WorkerField(const QString &value) : text(value) {} // NOLINT: plain fields are written as texts
    WorkerField(const char *value) : text(QString::fromUtf8(value)) {}
    static WorkerField Secret(const QString &value)
    {
        WorkerField f(value);
        f.secret = true;
        return f;
    }

    QString text;
    bool secret = false;
};

struct WorkerCommand
{
    int operation = 0;      // 0..255
    quint32 message = 0;    // the reply message the receiver expects (1025, 0x402, ...)
    QList<WorkerField> fields; // the operation's own fields, from field 4 on
};

// A command the launcher refuses to start; the message names the field and the reason.
class EWorkerCommand : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the worker process is given.
struct WorkerInvocation
{
    QString commandLine; // the one argument
    QByteArray input;    // standard input: one line per secret field, in order
};

struct WorkerReply
{
    quint32 message = 0;
    qint32 wParam = 0;
    qint32 lParam = 0;
};

// The window that runs workers owns its launcher: the program it starts and the numbers that
// stand for its receivers.
class WorkerLauncher
{
public:
    // Folder of the running executable + "/Quillon".
    QString ProgramPath() const;

    // The positive number that stands for the receiver on command lines, the same for the
    // receiver's whole life.
    quint32 WindowHandle(QObject *receiver);

    // The argument and input of one run. Raises EWorkerCommand for an operation outside 0..255,
    // a message number 0, a plain field that is empty, holds a comma or reads "@stdin", and a
    // secret that holds a line break.
    static WorkerInvocation Prepare(const WorkerCommand &command, quint32 windowHandle);

    // The reply a line of the worker's output carries: "QZ7R" and three decimal numbers
    // (message unsigned, the parameters signed 32-bit), separated by single blanks.
    static std::optional<WorkerReply> ParseReply(const QByteArray &line);

    // Starts one run for the receiver. True: the receiver will be posted exactly one message,
    // the worker's reply or the failure reply (nothing when the receiver is gone by then).
    // False: nothing was started and nothing will be posted; errorText says why (a refused
    // field, or the program could not be started: use message msgWorkerNotStarted to tell the user).
    bool Start(QObject *receiver, const WorkerCommand &command, QString *errorText = nullptr);

    // Tests only: the program to start in place of ProgramPath() (empty restores it).
    void SetProgramForTests(const QString &path);

    // This run's lock on its data folder (the descriptor of Platform::ExclusiveFileLock), held by
    // every worker it starts as well: a worker that still writes the register keeps the folder
    // from other runs also when this run has ended or crashed meanwhile. -1: no lock is handed down.
    void HandDownRunLock(int descriptor) { m_runLock = descriptor; }

    // Called before each worker starts: what of this run would hold the register's file against
    // the worker's writes gives way.
    std::function<void()> BeforeStart;

private:
    QString m_program;
    quint32 m_nextHandle = 1;
    int m_runLock = -1;
    QHash<quint32, QPointer<QObject>> m_handles;
};
