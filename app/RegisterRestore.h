// The main window's restore of an empty register from a restore packet of the central
// database ("Импорт данных ЦБД"): the chosen packet, checked, is copied into the data folder
// still enciphered (the worker deciphers and unpacks it in memory, so the register never lies
// on the disk in plain), the store is copied to the work copy "data/temp.sqb", and the worker
// writes the packet's rows into that copy run after run (operation 1, reply message 0x401 of
// the main window), each run going on from the place the one before it reached. A run that
// comes back from the same place for the third time ends the restore. When the rows are in, the
// counts are shown and, when some rows could not be written, the user is asked before anything
// changes; then the work copy replaces the store by rename through the journalled file-set
// replacement, with no connection open on it, and the register is opened again.
//
// While the restore runs a modal wait window keeps the user out of the main window, and the
// store stays closed. A failure leaves the store as it was; a failed replacement keeps the work
// copy and says so.
#pragma once
#include "store/RestoreReport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QLabel;
class TDM;
class TfMain;

class TRegisterRestore : public QObject
{
    Q_OBJECT
public:
    // The worker's reply message (WM_USER + 1).
    static constexpr quint32 kReplyMessage = 0x401;
    // Launches from one start place before the restore gives up.
    static constexpr int kLaunchesFromOnePlace = 3;

    TRegisterRestore(TfMain &main, TDM &dm);
    ~TRegisterRestore() override;

    // aRollbackExecute.
    void Execute();
    // The worker's reply (message 0x401).
    void Reply(qint64 wParam, qint64 lParam);

    bool Running() const { return m_running; }
    // The runs added up (what the question and the status bar show).
    const RestoreReport &Total() const { return m_total; }
    // The enciphered packet the worker reads.
    static QString PacketPath();
    // What a restore cut short (the program killed or ended meanwhile) left in the data folder:
    // the packet copy and the report always, the work copy only beside the packet copy (alone,
    // it holds the restored rows a failed replacement kept and named to the user). For the start,
    // once it holds the store's marker, so that no running restore is disturbed. The paths removed.
    static QStringList RemoveLeftovers();

    // Tests only: called with the number of each step of the store's replacement (see
    // FileSetReplacement) as it is about to be taken.
    void SetReplacementStepsForTests(std::function<void(int step)> steps) { m_replacementSteps = std::move(steps); }

private:
    void TakePacket(const QString &file);
    void Launch(qint32 place);
    void Done();
    void Replace();
    void Fail(const QString &reason, bool keepWorkCopy = false);
    void Reopen();
    void RemoveFiles(bool workCopy);
    bool TakeReport();
    void ShowWait(const QString &text);

    TfMain &m_main;
    TDM &m_dm;
    bool m_running = false;
    qint32 m_place = -1;               // start place of the run under way (-1: none yet)
    QHash<qint32, int> m_launches;     // launches by start place
    RestoreReport m_total;
    QPointer<QDialog> m_wait;
    QLabel *m_waitText = nullptr;
    std::function<void(int step)> m_replacementSteps;
};

// Wires aRollback and the main window's message 0x401 to the run's restore.
void WireRestore(TfMain &main, TDM &dm);
