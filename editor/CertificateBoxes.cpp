// What the certificate editors share: the boxes' text cleaned and read, and the boxes into the edit
// buffer with their checks.
#include "CertificateBoxes.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/ParamQuery.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/SqlValues.h"
#include "Globals/controls/SelectDateDlg.h"

#include <QDate>
#include <QPair>
#include <QPlainTextEdit>
#include <QTextCursor>
#include "Platform/messages/EditorMessages.h"

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Accepts only dd.MM.yyyy once the text is cleaned and trimmed. Empty text, another format or an
// impossible day such as 31.02.2024 gives an invalid date, so callers test isValid.
QDate readDate(const QString &text)
{
    return QDate::fromString(CleanForStore(text).trimmed(), kDateFormat);
}

QString withoutControls(const QString &text)
{
    QString r;
    r.reserve(text.size());
    for (const QChar c : text)
        if (!IsStrippedControl(c))
            r.append(c);
    return r;
}

// What both passes write the same way: the number, d03, the memos of boxes 1 to 5 and the
// countries; returns the number.
QString writeTexts(ParamQuery &buffer, const TCertificateBoxes &boxes)
{
    // Returned so that the callers derive RefNumCC, RefNumG and RefNumNum from the very text
    // stored as RefereceNo.
    const QString number = boxes.Number();
    buffer.setValue(CertParam::RefereceNo, number);
    buffer.setValue(CertParam::d03, QStringLiteral("Российской Федерации"));
    const QList<QPair<const QString *, int>> memos = {
        {&boxes.sender, CertParam::Sender}, {&boxes.exporter, CertParam::Exporter}, {&boxes.recipient, CertParam::Recipient},
        {&boxes.importer, CertParam::Importer}, {&boxes.d3, CertParam::d3}, {&boxes.d4, CertParam::d4}};
    // The six memos go into the buffer as wide-text blobs, while d121 and d122 below stay plain
    // strings.
    for (const auto &[text, p] : memos)
        buffer.setValue(p, Platform::wideToBlob(CleanForStore(*text)));
    buffer.setValue(CertParam::d121, CleanForStore(boxes.d121));
    buffer.setValue(CertParam::d122, CleanForStore(boxes.d122));
    return number;
}

} // namespace

// The order of the replacements makes the three line-break forms meet: CR, LF and CR LF each come
// out as one CR LF. Text that already has CR LF breaks, blank lines included, keeps them, so
// cleaning it a second time changes nothing.
QString CleanMemoText(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r"), QLatin1String("\r\n"));
    // The step before turned CR LF into CR LF LF; this takes the extra LF away.
    s.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    s.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    // Putting CR before each LF doubled the CR where there was one already: CR CR LF becomes CR LF
    // here.
    s.replace(QLatin1String("\r\r"), QLatin1String("\r"));
    s = withoutControls(s);
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return s;
}

QString MemoText(const QPlainTextEdit *memo)
{
    // toPlainText separates lines with a bare LF, so the replacement below cannot double a CR.
    QString text = memo->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void SetMemoText(QPlainTextEdit *memo, const QString &text)
{
    // Measured before setPlainText, which puts the caret back at the start. With 10 characters and
    // the caret at 7 the distance is 3; a new text of 12 puts it at 9, and a text shorter than the
    // distance puts it at 0.
    const int fromEnd = int(memo->toPlainText().size()) - memo->textCursor().position();
    memo->setPlainText(text);
    QTextCursor c = memo->textCursor();
    c.setPosition(qBound(0, int(memo->toPlainText().size()) - fromEnd, int(memo->toPlainText().size())));
    memo->setTextCursor(c);
}

void ShowRefusal(quint32 messageId)
{
    Platform::showMessage(GetCaption(messageId), ProgramName, Platform::MsgIcon::Error, {Platform::MsgButton::Ok},
                          Platform::MsgButton::Ok);
}

void RefuseSave(quint32 messageId, const QString &message)
{
    ShowRefusal(messageId);
    throw ECertificateSave(message);
}

// The parts are joined as they stand, without padding, so a sequence typed with fewer digits gives
// a shorter number.
QString TCertificateBoxes::Number() const
{
    return CleanForStore(HomeCountryCode + cc + yearDigit + region + sequence);
}

TBox14 ReadBox14(const ParamQuery &buffer)
{
    TBox14 box;
    box.noAct = Platform::Sql::boolFromValue(buffer.value(CertParam::actPresent14));
    // Leaves the number empty and the date invalid, whatever the buffer still holds in those two
    // fields.
    if (box.noAct)
        return box;
    box.number = BufferWide(buffer.value(CertParam::actNumber14));
    const qint64 day = BufferInteger(buffer.value(CertParam::actDate14));
    // Day 0 stands for no date, as WriteBox14 writes it, and leaves box.date invalid.
    if (day > 0)
        box.date = Platform::Sql::dateFromDayNumber(double(day));
    return box;
}

void WriteBox14(ParamQuery &buffer, const TBox14 &box)
{
    buffer.setValue(CertParam::actPresent14, box.noAct);
    // Both fields are overwritten here too, so that the number and date of an earlier act do not
    // stay in the buffer.
    if (box.noAct) {
        buffer.setValue(CertParam::actNumber14, QVariant());
        buffer.setValue(CertParam::actDate14, 0);
    } else {
        buffer.setValue(CertParam::actNumber14, Platform::wideToBlob(CleanForStore(box.number)));
        buffer.setValue(CertParam::actDate14, box.date.isValid() ? Platform::Sql::dayNumber(box.date) : 0);
    }
}

std::optional<QDate> PickActDate(const QDate &today)
{
    QDate chosen = today;
    // Any result but 1 counts as dismissed, and the caller keeps the date it has.
    if (SelectDateDlg(chosen, today.addDays(-365)) != 1)
        return std::nullopt;
    return chosen;
}

// Fails in two ways: false once a message was shown, or ECertificateSave for a date. Values
// written before the failure stay in the buffer, so it is complete only after true.
bool FillBoxesFirstPass(ParamQuery &buffer, const TCertificateBoxes &boxes)
{
    bool ok = false;
    // ok is false for empty text, for anything but a whole number and for a value beyond int. The
    // buffer is still untouched at this point.
    const int blank = boxes.blank.toInt(&ok);
    if (!ok) {
        ShowRefusal(msgBlankNotDigits);
        return false;
    }
    buffer.setValue(CertParam::d01, blank);
    const QString number = writeTexts(buffer, boxes);
    buffer.setValue(CertParam::d111, Platform::wideToBlob(CleanForStore(boxes.d111)));
    const QDate d112 = readDate(boxes.d112);
    if (!d112.isValid())
        RefuseSave(msgBox12DateUnreadable, QStringLiteral("Дата поля 12 имеет неправильный формат"));
    buffer.setValue(CertParam::d112, d112);
    const QDate d123 = readDate(boxes.d123);
    if (!d123.isValid())
        RefuseSave(msgBox13DateUnreadable, QStringLiteral("Дата поля 13 имеет неправильный формат"));
    buffer.setValue(CertParam::d123, d123);
    buffer.setValue(CertParam::People, CleanForStore(boxes.people));
    buffer.setValue(CertParam::RefNumCC, CleanForStore(RefNumCCOf(number)));
    const std::optional<int> year = RefNumGOf(number);
    if (!year) {
        ShowRefusal(msgNumberYearUnreadable);
        return false;
    }
    buffer.setValue(CertParam::RefNumG, *year);
    const std::optional<int> sequence = RefNumNumOf(number);
    if (!sequence) {
        ShowRefusal(msgNumberSequenceUnreadable);
        return false;
    }
    buffer.setValue(CertParam::RefNumNum, *sequence);
    buffer.setValue(CertParam::People13, CleanForStore(boxes.people13));
    buffer.setValue(CertParam::Locale13, QStringLiteral(""));
    buffer.setValue(CertParam::d114, QStringLiteral(""));
    return true;
}

// Just before the store's save: the values again (a status check may have changed the buffer),
// and the dates the row keys on; any failure raises and the save stores nothing.
void FillBoxesSecondPass(ParamQuery &buffer, const TCertificateBoxes &boxes)
{
    bool ok = false;
    const int blank = boxes.blank.toInt(&ok);
    // Here the same fault raises instead of returning false: SaveCertificate calls this pass
    // inside the try block that reports the rollback.
    if (!ok)
        RefuseSave(msgBlankNotWhole, QStringLiteral("Номер бланка должен быть целым числом"));
    buffer.setValue(CertParam::d01, blank);
    const QString number = writeTexts(buffer, boxes);
    const QDate d123 = readDate(boxes.d123);
    if (!d123.isValid())
        RefuseSave(msgBox13DateUnreadable, QStringLiteral("Дата поля 13 имеет неправильный формат"));
    buffer.setValue(CertParam::d123, d123);
    buffer.setValue(CertParam::RefNumCC, CleanForStore(RefNumCCOf(number)));
    const std::optional<int> year = RefNumGOf(number);
    if (!year)
        RefuseSave(msgNumberYearUnreadable, QStringLiteral("Не удаётся выделить год из RefereceNo"));
    buffer.setValue(CertParam::RefNumG, *year);
    const std::optional<int> sequence = RefNumNumOf(number);
    if (!sequence)
        RefuseSave(msgNumberSequenceUnreadable, QStringLiteral("Не удаётся определить номер RefereceNo внутри года"));
    buffer.setValue(CertParam::RefNumNum, *sequence);

    const QVariant x1 = buffer.value(CertParam::x1);
    // A null x1 passes this check; only a value that is present but cannot be read as a date is
    // refused.
    if (!x1.isNull() && !BufferDate(x1).isValid())
        RefuseSave(msgCreationDateUnusable, QStringLiteral("Дата создания документа (x1) имеет неправильный формат"));
    const QVariant dateBad = buffer.value(CertParam::DateBad);
    // An empty string counts as no status date, just as null does.
    if (!dateBad.isNull() && !dateBad.toString().isEmpty() && !BufferDate(dateBad).isValid())
        RefuseSave(msgStatusDateUnusable, QStringLiteral("Дата изменения статуса (DateBad) имеет неправильный формат"));
    // The later of the two dates becomes LastDate. Zero or less is refused, so a row is not stored
    // without a usable day.
    const qint64 last = MaxDayOf(x1, dateBad);
    if (last <= 0)
        RefuseSave(msgDatesNotComparable, QStringLiteral("Не удаётся сравнить даты."));
    buffer.setValue(CertParam::LastDate, last);
}

