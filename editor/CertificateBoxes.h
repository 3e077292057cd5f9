// What every certificate editor's save shares (the form editor and the page-layout editor): the
// boxes as an editor shows them, their checks and conversions into the edit buffer, and the steps
// inside the save's transaction.
#pragma once
#include <QDate>
#include <array>
#include <QString>
#include <optional>
#include <stdexcept>

#include <QList>
#include <QVariant>

class ParamQuery;
class TCertificates;
namespace Platform::Sql { class Connection; }

// A save refused: the message was shown; the text goes to the log (and rolls a transaction back).
class ECertificateSave : public std::runtime_error
{
public:
    explicit ECertificateSave(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Shows the numbered error (button Yes) and raises ECertificateSave with the text.
[[noreturn]] void RefuseSave(quint32 messageId, const QString &message);

// The texts of the boxes as typed; memos with CR LF line breaks, dates "DD.MM.YYYY".
struct TCertificateBoxes
{
    QString blank;                                   // d01
    QString cc, yearDigit, region, sequence;         // the registration number after the home country
    QString sender, exporter, recipient, importer;   // boxes 1 and 2
    QString d3, d4, d111;                            // boxes 3, 5 and the chamber of box 12
    QString d112, d121, d122, d123;
    QString people, people13;

    // The registration number: home country code and the four parts, cleaned.
    QString Number() const;
};

// Box 14, the act of expertise, which the boxes leave to the buffer: no act, or its number and date.
struct TBox14
{
    bool noAct = false;
    QString number;
    QDate date;   // invalid: none
};

// Box 14 as the buffer holds it (no act: no number, no date).
TBox14 ReadBox14(const ParamQuery &buffer);
// Box 14 into the buffer: without an act a null number and day 0; with one its cleaned number
// and its day number (0 without a date).
void WriteBox14(ParamQuery &buffer, const TBox14 &box);
// The act's date from the calendar, opened on today and offering nothing before a year ago;
// nothing when it was dismissed.
std::optional<QDate> PickActDate(const QDate &today);

// The boxes into the buffer before the status check. False after a refusal message (blank number,
// year digit or sequence number not a number); a date of box 12 or 13 that is no date raises.
bool FillBoxesFirstPass(ParamQuery &buffer, const TCertificateBoxes &boxes);
// Inside the transaction: the boxes again (a status check may have changed the buffer) and the
// dates the row keys on; every failure raises.
void FillBoxesSecondPass(ParamQuery &buffer, const TCertificateBoxes &boxes);

// The length limit of each goods box, in the order of the goods row's values: its column, its
// control in the editor, the limit, the label of the editor's warning and the tail of the save's
// refusal. The editor warns and the save refuses by the same limits.
struct GoodsBoxLimit
{
    const char *column;
    const char *control;
    int limit;
    const char16_t *label;
    const char16_t *refusalTail;
};
extern const std::array<GoodsBoxLimit, 8> GoodsBoxLimits;

// Inside the save's transaction. The rows of the certificate being replaced go, after a check
// that what is stored under the id is a project (raises otherwise, as for an id of 0).
void DeleteOldRows(Platform::Sql::Connection &db, qint64 oldId);
// One goods row: the values of d6, d71, d72, d8, d9, d101, d102, d11 in that order (null stays
// null, text is cleaned and stored wide); a text over its box's limit raises.
void InsertGoodsRow(Platform::Sql::Connection &db, ParamQuery &insertD, qint64 id, const QList<QVariant> &values);
// A stored duplicate (status 10) marks the certificate it was made from (goTrue); raises when
// that certificate cannot be found, so that no duplicate is stored unmarked.
void MarkDuplicateSource(TCertificates &certificates, const ParamQuery &buffer);
