// The changes the central side makes to the register (renumbering, status changes, the clean of
// old certificates): read from a change list and applied to the local store.
//
// A change is checked before it touches the store; one that does not hold what a change must hold
// (a number that is no integer, a registration number of the wrong form, an unknown status) is
// logged, reported and passed over, and lastChange still moves past it, so one bad change never
// blocks the changes after it. Every change runs one prepared UPDATE with typed bound values:
// nothing of the list ever becomes SQL text. The clean removes certificates with their goods rows
// and never removes projects (6, 12, 66), which are local work the server has never seen.
//
// The clean removes only what the central database holds as the register holds it: a certificate
// whose LastDate lies before the clean date goes only when the server accepted it from this
// workstation in its present state, or a restore from the central database wrote it and it has not
// changed since (CentralCopy.h). A certificate never sent, or changed since, stays whatever date the
// list names. The synchronisation applies its list's clean after its day uploads, so that what
// they delivered may go.
#pragma once
#include "Platform/sqlite/Sqlite.h"
#include "sync/ServerAnswer.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class CertificateRenumbering;

// One certificate-change element as checked. fault is empty for a change that may be applied;
// id is known whenever the element's id is an integer (also for a faulty change).
struct TCertificateChange
{
    std::optional<qint64> id;
    QString fault;

    qint64 newBlankNo = 0;
    QString newReferenceNo;   // trailing blanks removed
    int newStatus = 0;
    qint64 oldBlankNo = 0;
    QString oldReferenceNo;   // trailing blanks removed
    int oldStatus = 0;
};

struct TChangeList
{
    std::optional<QDate> clean;          // certificates whose LastDate lies before it go, if the server holds them
    QList<TCertificateChange> changes;   // in the list's order
};

// Reads a change list (UTF-8 XML). Raises EServerAnswerError for text that is not XML or a clean date that is no date.
TChangeList ParseChangeList(const QByteArray &xml);

// What an application did.
struct TChangeReport
{
    int applied = 0;          // changes that changed a certificate
    int unmatched = 0;        // changes whose old values matched no certificate
    int known = 0;            // changes not above lastChange, passed over
    QStringList faults;       // one line for each faulty change passed over
    bool cleaned = false;     // the list's clean was carried out
    int removed = 0;          // certificates the clean removed
    int draftsKept = 0;       // projects older than the clean date, kept
    int unsentKept = 0;       // certificates older than the clean date that the server does not hold as they stand
    qint64 lastChange = 0;    // lastChange after the application
    QString error;            // why the application stopped (empty when it went through)

    // The lines that tell the user what was done (also for an application that did nothing).
    QStringList Lines() const;
    // Those of them about the clean (none when the list had no clean).
    QStringList CleanLines() const;
};

class TServerChanges
{
public:
    // context: the name the faults and failures are logged under.
    TServerChanges(Platform::Sql::Connection &db, QString context);

    // The synchronisation's way: changes above lastChange only, each one with the new lastChange in
    // one transaction. The list's clean is not applied here: the chain applies it with
    // CleanAfterUploads once its days are sent. A failing statement stops the application
    // (report.error); the changes committed before it stay, and so does their lastChange.
    TChangeReport ApplyEach(const TChangeList &list);

    // The update package's way: every change of the list in its order, lastChange raised to the
    // highest id (never lowered) and the clean, all in one transaction: on a failure nothing of
    // the list stays (report.error set, counts zero).
    TChangeReport ApplyAll(const TChangeList &list);

    // The end of a synchronisation whose days were all sent: the list's clean (when it has one)
    // runs in a transaction of its own. A failed clean is undone and reported in report.error
    // ("зачистка по  файлу: " and why).
    TChangeReport CleanAfterUploads(const std::optional<QDate> &clean);

private:
    void applyOne(const TCertificateChange &change, CertificateRenumbering &renumbering, TChangeReport &report);
    void clean(const QDate &before, TChangeReport &report);
    qint64 storedLastChange();
    void saveLastChange(qint64 value);

    Platform::Sql::Connection &m_db;
    QString m_context;
};

// The log's line of a change list that could not be used, with why.
QString ChangeFailureLine(const QString &error);

// The synchronisation's change step on the bytes of the answer file "data/change.xml": the list
// applied the synchronisation's way. lines are for the synchronisation log (what was done, or
// why not); ok is false when the chain must end: an empty answer, a list that cannot be used or
// a failed statement (logged under the step's context).
struct TChangeStepOutcome
{
    bool ok = false;
    QStringList lines;
    std::optional<QDate> clean;   // the list's clean, for the chain to apply after its uploads
    QString status;          // for the status bar after a failure ("Сбой при разборе")
    TChangeReport report;
};
TChangeStepOutcome ApplyChangeAnswer(Platform::Sql::Connection &db, const QByteArray &answer);
