// What every certificate editor shares (the form editor and the page-layout editor): the boxes'
// text as typed and as stored, and their checks and conversions into the edit buffer.
#pragma once
#include "store/CertificateSave.h"
#include "Globals/text/LineText.h"

#include <QDate>
#include <QString>
#include <optional>

class ParamQuery;
class QPlainTextEdit;

// Text cleaning of the boxes (control characters as IsStrippedControl; CleanForStore is what is
// stored). Memo boxes: every line-break convention becomes CR LF, control characters go, tabs
// become blanks.
QString CleanMemoText(const QString &text);
// Single-line boxes: Globals/text/LineText.h.

// A memo box's text as stored: CR LF line breaks.
QString MemoText(const QPlainTextEdit *memo);
// Replaces a memo box's text keeping the caret where it was relative to the end of the text.
void SetMemoText(QPlainTextEdit *memo, const QString &text);

// Shows the numbered error; a refusal asks nothing: its one button is ОК.
void ShowRefusal(quint32 messageId);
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
// After the status check, just before the store's save: the boxes again (the check may have
// changed the buffer) and the dates the row keys on; every failure raises.
void FillBoxesSecondPass(ParamQuery &buffer, const TCertificateBoxes &boxes);
