// Reading a change list and applying it to the register; see ServerChanges.h.
#include "sync/ServerChanges.h"

#include "Globals/common/CommonQZ7.h"
#include "store/CentralCopy.h"
#include "store/ChangeApplication.h"
#include "store/CertStatus.h"
#include "store/LocalStore.h"
#include "Globals/text/TobrinWin.h"
#include "Globals/net/ExchangeNote.h"

#include <QRegularExpression>

using namespace Platform::Sql;

namespace {

// Reads the central server's list of certificate changes and applies it to the register.
// ParseChangeList turns each element into a change that carries its own fault, so one bad element
// does not spoil the list. ApplyEach commits every change separately, while ApplyAll puts the
// whole list and the clean into one transaction. Both store the number of the last change under
// the option named here, in the same transaction as the changes it covers. ApplyChangeAnswer
// parses an answer, runs ApplyEach and hands the clean date back without acting on it.
const QString kLastChange = QStringLiteral("lastChange");

bool hasAttribute(const pugi::xml_node &node, const char *name)
{
    // Tells a missing attribute from an empty one: newBlankNo="" passes here and is faulted later
    // as not a number.
    return !node.attribute(name).empty();
}

QString trimRightBlanks(const QString &text)
{
    return TrimRightCharsW(text, QStringLiteral(" "));
}

// A registration number as the register writes it: country code and code characters (letters or
// digits), the year digit, the chamber's number and the six-digit sequence number: 14 characters.
bool wellFormedNumber(const QString &number)
{
    // For example "RUAB4123000045": four letters or digits, then ten digits.
    if (number.size() != 14)
        return false;
    // Letters of any alphabet pass here, Cyrillic ones too, while the ten places after them take
    // only the digits 0 to 9.
    for (qsizetype i = 0; i < 4; ++i)
        if (!number.at(i).isLetterOrNumber())
            return false;
    for (qsizetype i = 4; i < 14; ++i)
        if (number.at(i) < QLatin1Char('0') || number.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

bool hasControl(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Fills the change from the element; the first thing wrong becomes its fault.
TCertificateChange readChange(const pugi::xml_node &node)
{
    TCertificateChange change;
    const QString idText = AttributeText(node, "id");
    change.id = DecimalValue(idText);
    // Later faults are dropped, so the order of the checks decides which one is reported.
    auto fault = [&change](const QString &why) {
        if (change.fault.isEmpty())
            change.fault = why;
    };
    if (!change.id)
        fault(QStringLiteral("номер изменения «%1» не число").arg(idText));

    for (const char *name : {"newBlankNo", "newReferenceNo", "newStatus", "oldBlankNo", "oldReferenceNo", "oldStatus"})
        if (!hasAttribute(node, name))
            fault(QStringLiteral("нет атрибута %1").arg(QLatin1String(name)));
    // Stops here so that the fields are read only when all six attributes exist; until then they
    // keep their initial values.
    if (!change.fault.isEmpty())
        return change;

    auto number = [&fault](const QString &text, const QString &what) -> qint64 {
        const std::optional<qint64> v = DecimalValue(text);
        if (!v)
            fault(QStringLiteral("%1 «%2» не число").arg(what, text));
        // The 0 only fills the field. The fault is set by then, and a change with a fault is never
        // applied.
        return v.value_or(0);
    };
    change.newBlankNo = number(AttributeText(node, "newBlankNo"), QStringLiteral("новый номер бланка"));
    change.oldBlankNo = number(AttributeText(node, "oldBlankNo"), QStringLiteral("прежний номер бланка"));
    const qint64 newStatus = number(AttributeText(node, "newStatus"), QStringLiteral("новый статус"));
    const qint64 oldStatus = number(AttributeText(node, "oldStatus"), QStringLiteral("прежний статус"));
    // Tested only while there is no fault, as a status that could not be read arrives here as 0.
    if (change.fault.isEmpty() && !IsKnownStatus(newStatus))
        fault(QStringLiteral("неизвестный новый статус %1").arg(newStatus));
    if (change.fault.isEmpty() && !IsKnownStatus(oldStatus))
        fault(QStringLiteral("неизвестный прежний статус %1").arg(oldStatus));
    change.newStatus = static_cast<int>(newStatus);
    change.oldStatus = static_cast<int>(oldStatus);

    change.newReferenceNo = trimRightBlanks(AttributeText(node, "newReferenceNo"));
    if (!wellFormedNumber(change.newReferenceNo))
        fault(QStringLiteral("новый регистрационный номер «%1» неверного вида").arg(change.newReferenceNo));
    change.oldReferenceNo = trimRightBlanks(AttributeText(node, "oldReferenceNo"));
    // Checked more loosely than the new number: this one only serves to find the certificate,
    // while the new one is given to it.
    if (change.oldReferenceNo.isEmpty() || hasControl(change.oldReferenceNo))
        fault(QStringLiteral("прежний регистрационный номер «%1» неверного вида").arg(change.oldReferenceNo));
    return change;
}

// "DD.MM.YYYY"; day and month may have one digit, points or blanks (runs of them) separate the parts.
QDate cleanDate(const QString &text)
{
    // "5.3.2024" and "05 . 03 . 2024" both split into three parts and give 5 March 2024.
    static const QRegularExpression separators(QStringLiteral("[. ]+"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return {};
    std::optional<qint64> d = DecimalValue(parts[0]), m = DecimalValue(parts[1]), y = DecimalValue(parts[2]);
    // These limits keep long numbers from being cut by the casts to int. They do not prove the
    // date: 31.02.2024 passes and becomes an invalid QDate, which the caller must test for.
    if (!d || !m || !y || *y > 9999 || *m > 12 || *d > 31)
        return {};
    return QDate(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d));
}

QString faultLine(const TCertificateChange &change)
{
    const QString id = change.id ? QString::number(*change.id) : QStringLiteral("без номера");
    return QStringLiteral("Изменение %1 пропущено: %2").arg(id, change.fault);
}

} // namespace

TChangeList ParseChangeList(const QByteArray &xml)
{
    pugi::xml_document document;
    const pugi::xml_node root = LoadServerAnswer(xml, document, QStringLiteral("Список изменений"));
    TChangeList list;
    // No clean element means no clean, but one with a bad date fails the whole list, so none of
    // its changes is applied.
    if (const pugi::xml_node clean = root.child("clean")) {
        const QString text = AttributeText(clean, "date");
        const QDate date = cleanDate(text);
        if (!date.isValid())
            throw EServerAnswerError(QStringLiteral("Неверная дата зачистки «%1»").arg(text).toStdString());
        list.clean = date;
    }
    // A missing changes element gives an empty range. Faulty changes stay in the list so that they
    // are reported and their numbers still count towards the last change.
    for (const pugi::xml_node node : root.child("changes").children("certificate-change"))
        list.changes.append(readChange(node));
    return list;
}

QStringList TChangeReport::Lines() const
{
    QStringList lines{QStringLiteral("Применено изменений: %1").arg(applied)};
    if (unmatched)
        lines << QStringLiteral("Изменений без подходящего сертификата: %1").arg(unmatched);
    if (known)
        lines << QStringLiteral("Уже применённых изменений пропущено: %1").arg(known);
    if (!faults.isEmpty()) {
        lines << QStringLiteral("Неверных изменений пропущено: %1").arg(faults.size());
        lines << faults;
    }
    return lines << CleanLines();
}

QStringList TChangeReport::CleanLines() const
{
    QStringList lines;
    if (cleaned) {
        lines << QStringLiteral("Удалено сертификатов старше даты зачистки: %1").arg(removed);
        if (draftsKept)
            lines << QStringLiteral("Оставлено проектов старше даты зачистки: %1").arg(draftsKept);
        if (unsentKept)
            lines << QStringLiteral("Оставлено сертификатов старше даты зачистки, которых нет в ЦБД в нынешнем виде: %1")
                         .arg(unsentKept);
    }
    return lines;
}

TServerChanges::TServerChanges(Connection &db, QString context) : m_db(db), m_context(std::move(context)) {}

qint64 TServerChanges::storedLastChange()
{
    // Missing or not an integer counts as 0.
    const std::optional<QString> text = LocalStore::readOptionOn(m_db, LocalStore::CommonUser, kLastChange);
    return text ? DecimalValue(*text).value_or(0) : 0;
}

void TServerChanges::saveLastChange(qint64 value)
{
    LocalStore::writeOptionOn(m_db, LocalStore::CommonUser, kLastChange, QString::number(value));
}

// Works inside the caller's transaction and adds to the report given. The matching certificates
// must be collected before Apply, since they are looked up by the old numbering that Apply
// replaces.
void TServerChanges::applyOne(const TCertificateChange &change, CertificateRenumbering &renumbering,
                              TChangeReport &report)
{
    const CertificateNumbering from{change.oldBlankNo, change.oldReferenceNo, change.oldStatus};
    // A certificate the central database held as it stood, it holds after its own change too.
    QList<qint64> held = renumbering.Matching(from);
    held.removeIf([this](qint64 id) { return !CentralCopy::HoldsAsItStands(m_db, id); });
    if (renumbering.Apply(from, {change.newBlankNo, change.newReferenceNo, change.newStatus}))
        ++report.applied;
    else
        ++report.unmatched;
    for (const qint64 id : held)
        CentralCopy::RecordPresent(m_db, id);
}

void TServerChanges::clean(const QDate &before, TChangeReport &report)
{
    // Drafts are never removed by a clean.
    const qint64 day = dayNumber(before);
    // Both counts are taken before anything is removed, or they would miss the removed
    // certificates.
    report.draftsKept = ChangeApplication::DraftsBefore(m_db, day);
    const int candidates = ChangeApplication::OthersBefore(m_db, day);

    // Only what the central database holds as it stands goes; its record of it goes too.
    const QList<qint64> removed = ChangeApplication::RemoveUnlessDraft(m_db, CentralCopy::HeldBefore(m_db, day));
    CentralCopy::Forget(m_db, removed);
    report.removed = int(removed.size());
    // With 10 certificates other than drafts before the day and 7 of them removed, 3 are reported
    // as kept.
    report.unsentKept = candidates - report.removed;
    // Set only here, so CleanLines gives nothing for a report without a clean.
    report.cleaned = true;
}

TChangeReport TServerChanges::ApplyEach(const TChangeList &list)
{
    TChangeReport report;
    try {
        CertificateRenumbering update(m_db);
        report.lastChange = storedLastChange();
        for (const TCertificateChange &change : list.changes) {
            // Without a number there is nothing to store as the last change, so the element is
            // only reported, and is reported again whenever the list comes back.
            if (!change.id) {
                report.faults << faultLine(change);
                LogError(m_context, faultLine(change));
                continue;
            }
            // report.lastChange moves on with each commit, so the list must come in ascending
            // order. With 100 stored, the numbers 99, 101, 103 give one known and two handled; 103
            // before 101 would pass 101 over as known.
            if (*change.id <= report.lastChange) {
                ++report.known;
                continue;
            }
            // The change's counts go into a report of their own and are added after the commit, so
            // an exception before it leaves the totals with committed changes only.
            TChangeReport step;
            Transaction tr(m_db, Transaction::Mode::Immediate);
            if (change.fault.isEmpty())
                applyOne(change, update, step);
            // Stored for a faulty change too, so that it is reported once and does not hold up
            // those after it. Sharing the transaction with the change keeps a change from being
            // applied without its number.
            saveLastChange(*change.id);
            tr.commit();
            report.lastChange = *change.id;
            report.applied += step.applied;
            report.unmatched += step.unmatched;
            if (!change.fault.isEmpty()) {
                report.faults << faultLine(change);
                LogError(m_context, faultLine(change));
            }
        }
    } catch (const std::exception &e) {
        // Changes committed earlier stay in the register and in the counts; the rest of the list
        // is not tried.
        report.error = messageOf(e);
        LogError(m_context, report.error);
    }
    return report;
}

TChangeReport TServerChanges::CleanAfterUploads(const std::optional<QDate> &cleanDate)
{
    TChangeReport report;
    if (!cleanDate)
        return report;
    try {
        Transaction tr(m_db, Transaction::Mode::Immediate);
        clean(*cleanDate, report);
        tr.commit();
    } catch (const std::exception &e) {
        // A new report is returned because the first may already hold counts of a clean that was
        // not committed.
        TChangeReport failed;
        failed.error = QStringLiteral("зачистка по  файлу: ") + messageOf(e);
        LogError(m_context, failed.error);
        return failed;
    }
    return report;
}

TChangeReport TServerChanges::ApplyAll(const TChangeList &list)
{
    TChangeReport report;
    try {
        Transaction tr(m_db, Transaction::Mode::Immediate);
        CertificateRenumbering update(m_db);
        const qint64 stored = storedLastChange();
        report.lastChange = stored;
        // Unlike ApplyEach, this does not compare numbers with the stored one: every change
        // without a fault is applied, even from a list seen before.
        for (const TCertificateChange &change : list.changes) {
            if (change.fault.isEmpty())
                applyOne(change, update, report);
            else
                report.faults << faultLine(change);
            // Keeps the highest number whatever the order, faulty changes included: with 100
            // stored, 103 followed by 101 leaves 103.
            if (change.id && *change.id > report.lastChange)
                report.lastChange = *change.id;
        }
        if (report.lastChange != stored)
            saveLastChange(report.lastChange);
        // The clean comes after the changes because it removes by the central copy's records,
        // which applyOne has just renewed for the certificates it changed.
        if (list.clean)
            clean(*list.clean, report);
        tr.commit();
    } catch (const std::exception &e) {
        // Nothing was committed, so the counts gathered so far are dropped and only the error is
        // returned.
        TChangeReport failed;
        failed.error = messageOf(e);
        LogError(m_context, failed.error);
        return failed;
    }
    // Logged only after the commit, so a failed run logs its error alone.
    for (const QString &fault : report.faults)
        LogError(m_context, fault);
    return report;
}

QString ChangeFailureLine(const QString &error)
{
    return QStringLiteral("Сбой при разборе ответа на %1 : ").arg(ExchangeNote::RequestName(ExchangeNote::Request::Changes))
           + error;
}

TChangeStepOutcome ApplyChangeAnswer(Connection &db, const QByteArray &answer)
{
    static const QString context = QStringLiteral("Sync.TfSync.WSyncChange()");
    TChangeStepOutcome outcome;
    // The decoded text is tested, so an answer of nothing but a byte order mark counts as empty
    // too. Blanks alone go on to the parser and fail there.
    if (QString::fromUtf8(answer).isEmpty()) {
        outcome.lines << ExchangeNote::EmptyAnswerLine(ExchangeNote::Request::Changes);
        return outcome;
    }
    TChangeList list;
    try {
        list = ParseChangeList(answer);
    } catch (const EServerAnswerError &e) {
        LogError(context, messageOf(e));
        outcome.lines << ChangeFailureLine(messageOf(e));
        outcome.status = QStringLiteral("Сбой при разборе");
        return outcome;
    }
    // ApplyEach puts a failure into report.error instead of throwing, so the lines for changes
    // already committed are still given, ahead of the failure line.
    outcome.report = TServerChanges(db, context).ApplyEach(list);
    outcome.clean = list.clean;
    outcome.lines << outcome.report.Lines();
    outcome.ok = outcome.report.error.isEmpty();
    if (!outcome.ok) {
        outcome.lines << ChangeFailureLine(outcome.report.error);
        outcome.status = QStringLiteral("Сбой при разборе");
    }
    return outcome;
}
