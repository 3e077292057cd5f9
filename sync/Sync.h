// The synchronisation page "Синхронизация": the chain of worker runs that sends the register to
// the central database (hello, protocol check, choice of the server, the central side's changes
// applied, the register day by day, the offered updates fetched and the updater started), the
// chain that downloads the restore packet of the register ("Данные из ЦБД": hello, server,
// download saved enciphered by the worker), its log, its stop flag, and the counts of
// certificates by status.
//
// Every server step is one run of the worker Quillon; the step posts its own message number to
// start itself and passes the same number to the worker, whose reply comes back to the same
// step. While a chain waits for its worker, the actions that would start another are disabled.
#pragma once
#include "Platform/PostedMessage.h"
#include "Platform/RunAside.h"
#include "sync/InProcessExchange.h"
#include "sync/UpdateList.h"

#include <QDate>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class LocalStore;
class QAction;
class TPacketFileWriter;
class QPlainTextEdit;
class QLabel;
class QToolBar;
class QToolButton;

// SyncStepMessage: the page's message numbers. A step's message comes from the step before it
// (the wParam in brackets below, lParam kReplyDone) or as the worker's reply to the step's own
// operation (WorkerOp, Globals/common/WorkerProtocol.h; wParam its result):
//
//   "Старт"
//      |(1)
//   msgWSync1         1: run Hello              0 (kHelloDone): hello.xml accepted
//      |(1)
//   msgWSync2         1: run HelloProtocol      0 (kHelloDone): hello.xml accepted, protocol checked
//      |(0)
//   msgWSyncVersion   n: run Version on server n + 1 (n > 0: server n failed, its note logged)
//      |(1)          -1 (kVersionDone): a server answered into version.xml
//   msgWSyncChange    1: run Change             0 (kChangeDone): change.xml applied
//      |(-2)
//   msgWSyncPostDay  -2: the start day read from version.xml, run PostDay from it
//      |              n: the day before n was sent (its remarks logged), run PostDay from n
//      |(-2)         -1 (kPostDayNoDay): every day sent, LastSync saved, the clean applied
//   msgWSyncUpdate   -2: the offered updates listed (none: end as gone through)
//      |              n: run Update of item n (the worker replies n + 1)
//      |(-2)         -1 (past the last item): the updater started, the main window closes
//   msgWSyncEnd      (-2, kReplyDone): the chain went through; anything else: stopped or failed
//
//   "Данные из ЦБД"
//      |(1)
//   msgWLF1           as msgWSync1
//      |(1)
//   msgWLF2           as msgWSync2
//      |(0)
//   msgWLFVersion     as msgWSyncVersion
//      |(1)
//   msgWRestore       1: run Restore            0 (kRestoreDone): the packet saved
//      |(0)          -2 (kRestoreCancelled): no file chosen, nothing written
//   msgWLFEnd        lParam kReplyDone: the chain went through; anything else: stopped or failed
//
// A failure goes to the chain's end message with (0, 0): a reply with lParam kReplyFailed (the
// worker's error, or a worker that ended without its reply), any other result of a step
// (kHelloFailed, kVersionNoServer, kChangeFailed, kPostDayError, kRestoreFailed), an empty or
// refused hello, an answer that cannot be read or applied, a worker that does not start; so does
// "Прервать" before the next worker, which the end tells as a stop. The end logs the worker's
// note and the cause, one end line, and says why in the status bar. msgWStart with lParam 1
// starts the synchronisation, with 2 writes the packet file.
enum SyncStepMessage : quint32 {
    msgWStart = 0x401,
    msgWSync1 = 0x402,
    msgWSync2 = 0x404,
    msgWSyncVersion = 0x405,
    msgWSyncChange = 0x406,
    msgWSyncPostDay = 0x407,
    msgWSyncUpdate = 0x408,
    msgWSyncEnd = 0x409,
    // The restore download chain.
    msgWLF1 = 0x40a,
    msgWLF2 = 0x40c,
    msgWLFVersion = 0x40d,
    msgWRestore = 0x40e,
    msgWLFEnd = 0x40f,
};

// What the page needs of the main program.
struct SyncHooks
{
    // Starts the worker for one operation; its reply (or the failure reply) is posted to the
    // receiver. False: nothing started, error says why.
    std::function<bool(QObject *receiver, int operation, quint32 message, const QStringList &fields, QString *error)>
        launch;
    // A text in the main window's status bar.
    std::function<void(const QString &)> status;
    // The installation's identity: its key enciphers the packet file; the whole of it makes
    // the requests of the exchange inside this program.
    std::function<ExchangeIdentity()> identity;
    // The central side's changes were applied: the register shows its rows anew.
    std::function<void()> registerChanged;
    // The versions of what the installation has, to compare the offered updates with.
    std::function<TInstalledVersions()> installedVersions;
    // The updater was started: the main window closes (the program's normal exit).
    std::function<void()> closeMain;
    // A chain began (true) or ended (false): the program's other actions that start a worker
    // wait for its end.
    std::function<void(bool running)> chainRunning;
    // What another of the program's worker chains is doing (the editor's project download, told
    // as "загрузка проекта из QEL"); empty while none runs. Nothing here starts until it ends.
    std::function<QString()> otherChain;
};

class TfSync : public QWidget
{
    Q_OBJECT
public:
    TfSync(LocalStore &store, SyncHooks hooks, QWidget *parent = nullptr);
    ~TfSync() override;

    // The program's version text, sent in every server operation.
    static const QString ProgramVersion;

    QToolBar *ToolBar;
    // Why the commands wait, or what may go on while the page works; hidden when nothing runs.
    QLabel *lBusy;
    QPlainTextEdit *mLog;
    QToolButton *bbiStart, *bbiStart2, *bbiAbort, *bbiSaveToFile, *bbiLoadFromFile, *bbiLoadFromFile2;
    QAction *aStart, *aStart2, *aStop, *aSaveToFile, *aLoadFromFile, *aLoadFromFile2, *aStatus;

    // "Старт" of the exchange made by this program itself, without the worker.
    void aStartExecute();
    void aStart2Execute();
    void aStopExecute();
    // "В файл": the packet file for offline transfer.
    void aSaveToFileExecute();
    // "Данные из ЦБД" fetched by this program itself, without the worker.
    void aLoadFromFileExecute();
    void LoadFromFile();
    void aLoadFromFile2Execute();
    void aStatusExecute();

    // The actions enabled anew: none that starts a worker while this page's chain or another runs.
    void SetEnableActions();
    // What "В файл" tells while its file is written aside: on the page and in the wait window.
    static QString WritingFileNotice();

    // A chain waits for its worker or is between its steps.
    bool ChainRunning() const { return m_running; }
    bool Stopped() const { return m_stopped; }
    QDate StartDay() const { return m_startDay; }

protected:
    bool event(QEvent *event) override;

private:
    void WStart(qint64 lParam);
    void WSync1(qint64 wParam);
    void WSync2(qint64 wParam);
    void WSyncVersion(qint64 wParam);
    void WSyncChange(qint64 wParam);
    void WSyncPostDay(qint64 wParam);
    void WSyncUpdate(qint64 wParam);
    // whole: the chain went through every step. Each chain ends with one line: finished,
    // stopped by the user, or stopped for an error (after the worker's note: which server, what
    // failed, and the cause); the status bar says how it ended and why.
    void WSyncEnd(bool whole);
    // The restore download chain: two hellos, the server, the download of the restore packet.
    void WLF1(qint64 wParam);
    void WLF2(qint64 wParam);
    void WLFVersion(qint64 wParam);
    void WRestore(qint64 wParam);
    // A chain that went through ends "ОПЕРАЦИЯ ЗАВЕРШЕНА", one stopped by the user "получение
    // прервано"; a failed one with the worker's note of the failed request and an end line that
    // says so.
    void WLFEnd(bool whole);

    // wParam of the messages a step posts to the next one (with lParam kReplyDone, as a reply).
    static constexpr qint64 kLaunchStep = 1;      // the step runs its worker
    static constexpr qint64 kFirstServer = 0;     // version: server 1 is asked first
    static constexpr qint64 kFirstDay = -2;       // post day: the start day comes from the version answer
    static constexpr qint64 kUpdateList = -2;     // updates: the offered updates are listed
    static constexpr qint64 kFirstItem = 0;       // updates: the first item is fetched
    static constexpr qint64 kUpdatesFetched = -1; // updates: every item fetched, the updater starts
    static constexpr qint64 kChainWhole = -2;     // end: the chain went through

    void post(quint32 msg, qint64 wParam, qint64 lParam);
    void log(const QString &line);
    void status(const QString &text);
    // The worker for a step: refused after "Прервать"; a launch that fails ends the chain.
    void launch(const QString &context, int operation, quint32 message, const QStringList &fields);
    // A hello step: kLaunchStep launches the operation; kHelloDone reads the answer (and checks
    // its protocol) and posts the next step; anything else is the step's failure.
    void helloStep(const char *step, qint64 wParam, int operation, quint32 message, bool checkProtocol, quint32 next,
                   qint64 nextWParam);
    // The choice of the server: kVersionDone posts the next step (kLaunchStep, kReplyDone);
    // kVersionNoServer ends the chain; n launches the version operation for server n + 1.
    void versionStep(const char *step, qint64 wParam, quint32 message, quint32 next);
    // Reads data/hello.xml: false (the chain ended) when it is empty or the server's refusal.
    bool helloAccepted(const QString &step, QString &answer);
    // The step's failure: error entry, log line, its cause (Russian words, for the status bar at
    // the end), end of the chain.
    void fail(const QString &context, const QString &logText, const QString &cause);
    // The stop test found "Прервать": the chain ends as stopped, launching nothing more.
    void interrupt();
    // A run of an action begins its lines: after one blank line when the log holds an earlier run.
    void beginRun();
    // The worker's note of its failed request (data/exchange.err), removed once read: the next
    // worker's note is its own.
    QString takeWorkerNote();
    // The end of a chain that did not go through: the log's end line (after the worker's note
    // and the cause when it failed) and the status bar: stopped by the user, or failed with its
    // cause.
    void tellUnfinishedEnd(const QString &stoppedStatus, const QString &failedStatus, const QString &stoppedLine,
                           const QString &failedLine);
    // After a day the worker sent: the server's remarks logged, what it accepted recorded (false:
    // the record failed, and was logged).
    bool takeAcceptedDay();
    // Whether the day to start from could be read from the version answer (the chain ended when not).
    bool computeStartDay();
    void setRunning(bool running);
    // Neither this page's chain nor another runs: an action that starts a worker may.
    bool idle() const;
    QString otherChain() const;
    void setBusyCursor(bool busy);
    // The end of "В файл"'s build aside: the file offered to the user and put in place, or why not.
    void packetFileBuilt(Platform::AsideResult<std::unique_ptr<TPacketFileWriter>> &result, const QDate &today,
                         const QString &defaultPath);
    // The end of the exchange made by this program: its log lines, the updater started.
    void synchronised(Platform::AsideResult<QStringList> &result);

    LocalStore &m_store;
    SyncHooks m_hooks;
    bool m_stopped = false;
    bool m_interrupted = false; // the chain under way ended at a stop test
    // "Прервать" for the exchange running aside (none while it does not run).
    std::shared_ptr<std::atomic_bool> m_exchangeStopped;
    bool m_running = false;
    bool m_writingFile = false; // the run under way is "В файл"'s
    bool m_restoreAsked = false; // the restore download's packet is asked for: no stop test is left
    bool m_busyCursor = false;
    // The end message of the chain under way (the synchronisation's or the restore download's).
    quint32 m_end = msgWSyncEnd;
    QDate m_startDay;
    // The update items of the running synchronisation, fetched by index.
    QStringList m_updateList;
    bool m_keepStatus = false;      // the end of the chain leaves the status bar's failure text
    QString m_failure;              // why the chain under way failed, for the status bar at its end
    std::optional<QDate> m_clean;   // the change list's clean, applied once every day is sent
};
