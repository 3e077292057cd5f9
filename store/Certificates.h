// The certificate operations the register and the editors share: filling the edit buffer
// (edit, new, template, duplicate, replacement), numbering, the check before a status change,
// the status changes themselves and the delete of a project. They belong to the data module:
// TDM forwards its methods of the same names here (GetNewId, SetMaxIdToTag, Template,
// SetEditFields, CheckSert, SetStatusCertificate, GetMaxLastDate, GetMinCreateDate).
//
// The register's current certificate is passed by id (empty while the list is closed): every
// operation reads the row afresh, so nothing depends on what the buffer held before. Every write
// is one transaction that first checks, inside it, that this run still holds the database-in-use
// marker (NetGuid) and that the certificate still has a status the change may start from; a
// failure anywhere leaves the database as it was. Certificates are located by id; a lookup or an
// update by registration number passes over spoiled blanks, whose number a re-made blank reuses.
#pragma once
#include "CertEditBuffer.h"
#include "StoreMessage.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/StatusMessages.h"

class DataSet;
class LocalStore;
class ParamQuery;
class RunContext;

// The result of CheckSert: Level 0 nothing found, 1 findings the user may accept, 2 findings
// that block the change; Text the findings, one a line.
struct TStatusCheckError
{
    quint8 Level = 0;
    QString Text;
};

// What a certificate operation came to: done (or accepted), or not, with the message the window
// is to show; no message when the user said no himself or the failure went to the event log.
struct TCertOutcome
{
    bool done = false;
    std::optional<StoreMessage> refusal;
};

// What a status change or a delete asks the person making it on its way; the window that starts
// it answers. A question left unset is answered no.
struct TStatusQuestions
{
    // The blank-paper confirmation before an issue, with the text of its second panel ("№0000123?").
    std::function<bool(const QString &blankText)> blankReady;
    // Findings the user may accept before a project is stored, one a line.
    std::function<bool(const QString &findings)> acceptFindings;
    // The last word before an issue, where the user may add to the certificate's comment.
    std::function<bool(QString &comment)> confirmIssue;
    // The delete of the project numbered refereceNo.
    std::function<bool(const QString &refereceNo)> confirmDelete;
};

class TCertificates
{
public:
    // countries: the countries dictionary (cdsA: alpha, PP); only looked up, never moved.
    // run: the run's context (the user, the installation, the number range, the edit mode), which
    // outlives this object.
    TCertificates(LocalStore &store, DataSet &countries, RunContext &run);

    RunContext &Run() const { return m_run; }
    // The store this object reads and writes: what writes beside it uses its connection.
    LocalStore &Store() const { return m_store; }

    // --- set by the program -----------------------------------------------------------------

    // This run's database-in-use marker (the text form of SessionGuid).
    QString SessionGuid;
    // Today's date (tests fix it).
    std::function<QDate()> Today;

    // The next registration sequence number (the list query's Tag); 0 when none is free.
    int Tag = 0;
    // The blank number proposed for the next new certificate.
    int NextBlankNumber = 0;

    // The edit buffer: the certificate insert's values (built when the store has none yet).
    ParamQuery &Buffer();

    // --- numbering and new certificates ------------------------------------------------------

    // One more than the highest id (1 for an empty register); -1 when the query fails.
    qint64 GetNewId();
    // Tag := the lowest free sequence number of the run's number range in the current year
    // (0 and message msgNoFreeSequenceNumber when none is free); NextBlankNumber := the proposed blank number.
    std::optional<StoreMessage> SetMaxIdToTag();
    // The buffer for a new project (the register's "new" action): new id, sequence number and
    // blank number, "XX" destination. Not done (buffer untouched) when no number or id can be had.
    TCertOutcome NewCertificate();
    // The buffer for a new certificate made from the current one: a duplicate (status 10,
    // goTrue = the source), a copy (6 from a project, 66 otherwise), a replacement of an annulled
    // certificate when the run's EditMode is 7 (status 12, goCancel = the source) or a re-made spoiled
    // blank (its own number, status 6). Not done (buffer untouched) when no number, id or row.
    TCertOutcome Template(std::optional<qint64> current, bool duplicate);

    // --- editing ---------------------------------------------------------------------------------

    // Loads the current certificate into the buffer, every value from the row itself (a box size
    // that cannot print, outside 6..12, becomes 10); the run's EditId := its id. A project's number gets this year's digit and keeps its sequence number when that
    // lies in the workstation's range (and is not taken this year by another certificate);
    // otherwise it gets the lowest free one. Other certificates keep their number as stored.
    // Not done (buffer untouched) when there is no row or no free number.
    TCertOutcome SetEditFields(std::optional<qint64> current);

    // --- checks and status changes ---------------------------------------------------------------

    // Checks the buffer before a status change or the save of a project (its blank number against
    // every other certificate); the sequence number must lie in referMin..referMax.
    TStatusCheckError CheckSert(int referMin, int referMax);
    // Applies Status to the current certificate: 7 issue, 8 spoil, 9 annul, 11 issue in place of
    // an annulled certificate (also links the annulled one to it); for 6, 12, 66 (projects) and
    // 10 (duplicate) only checks and prepares the buffer, which the editor's save stores. Done
    // when done or accepted (also when there is no current certificate or Status is none of
    // these); not done when the user refused, a check blocked it or the update failed (with the
    // message saying why). Comment: the comment of a spoil or annul; of a duplicate, the text as
    // the clerk left it in the duplicate's comment dialog (which opens holding the original's
    // comment), stored as it stands; none (the editor's save) keeps the buffer's comment.
    TCertOutcome SetStatusCertificate(std::optional<qint64> current, int status, const std::optional<QString> &comment,
                                      const TStatusQuestions &ask);

    // Deletes a project (6, 66 or 12) with its goods rows after the user confirmed.
    TCertOutcome DeleteCertificate(std::optional<qint64> current, const TStatusQuestions &ask);

    // For the save of a duplicate, inside its transaction: the certificate numbered
    // originalNumber (not a spoiled blank) gets goDuplicate := duplicateNumber, AuthorBad, DateBad
    // and "Выдан дубликат <number>" after its TextBad. Returns the rows changed; raises on failure.
    int MarkDuplicated(const QString &originalNumber, const QString &duplicateNumber);

    // The certificate a link column names: the one with that registration number that is not a
    // spoiled blank (a spoiled blank only when it is the only one); nothing when none.
    std::optional<qint64> LocateByNumber(const QString &refereceNo);

    // --- register summaries -------------------------------------------------------------------

    // max(LastDate); today's day number minus 3 when there is none or it cannot be read.
    qint64 GetMaxLastDate();
    // The earliest x1; today minus 3 days when there is none.
    QDate GetMinCreateDate();

private:
    QDate today() const;
    void assignBuffer(const QList<QVariant> &values);
    TCertOutcome checkDraft(int status, const TStatusQuestions &ask);
    TCertOutcome issue(qint64 id, int status, const TStatusQuestions &ask);
    TCertOutcome spoilOrAnnul(qint64 id, int status, const QString &comment);
    TCertOutcome prepareDuplicate(const std::optional<QString> &comment);
    void informationEntry(int status);
    // Runs `update` in one write transaction after the marker and the certificate's status were
    // checked inside it. Done when committed; every failure comes with its message.
    TCertOutcome storeStatusChange(qint64 id, int status, const std::function<void()> &update);
    QString expertName();
    std::optional<QString> countryNameOfCode(const QString &alpha) const;
    bool isCountryName(const QString &name) const;
    // Whether the countries dictionary holds any country to check against.
    bool countriesKnown() const;

    LocalStore &m_store;
    DataSet &m_countries;
    RunContext &m_run;
};

// Whether a stored change to `to` may start from `from`: an issue (7, 11) from any kind of
// project (6, 12, 66); spoiling and annulling (8, 9) from any status, again too.
bool StatusChangeAllowed(int from, int to);

// The points a box of the certificate is laid out and printed in, from its stored size
// (fSize1..fSize13): a size that is no number, lies below 6 or above 12 counts as 12, so that
// 11 and 12 print as stored although the font menus offer 6 to 10.
int PrintedBoxFontSize(const QVariant &stored);
