// Certificate operations of the data module: edit-buffer fills, numbering, checks and status changes.
#include "Certificates.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "CertNumbering.h"
#include "CertStatus.h"
#include "LocalStore.h"
#include "ParamQuery.h"

#include "Globals/dataset/DataSet.h"
#include "Platform/Cp1251.h"
#include "Platform/BlobText.h"
#include "Platform/sqlite/SqlValues.h"

#include <stdexcept>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EventIds.h"
#include "Platform/Today.h"

using namespace Platform::Sql;
using Platform::MsgIcon;

namespace {

// Box texts are compared and stored in Russian exactly as written here. This name goes into d03 of
// a new certificate as it stands, and into d121 when the countries dictionary has no name for the
// home code.
const QString kHomeCountryName = QStringLiteral("Российской Федерации");
const QString kExpertOption = QStringLiteral("Expert f12");
const QString kAutoCertNumber = QStringLiteral("AutoCertNumber");
const QString kDlgPaper = QStringLiteral("DlgPaper");
const QString kCrLf = QStringLiteral("\r\n");

// A status change that cannot be stored; the message goes into msgStatusNotChanged.
class EStatusChange : public std::runtime_error
{
public:
    // toStdString keeps the Russian text as UTF-8 bytes, so what() must be read back as UTF-8
    // before it is shown.
    explicit EStatusChange(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Tells a value never set (an invalid QVariant) and a typed null alike from a real one. A Lookup
// that found nothing is recognised through this.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Every character below 32 becomes a blank, after the text went through its 8-bit form
// (the form in which the comments have always been kept).
QString removeChrs8(const QString &text)
{
    // A character the 8-bit code page cannot hold does not survive this round trip. The loop then
    // blanks tabs and line breaks too, one blank for each character: "A\r\nB" becomes "A" and "B"
    // with two blanks between them.
    QString out = Platform::fromCp1251(Platform::toCp1251(text));
    for (QChar &c : out)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    return out;
}

// The origin criterion holds something besides blanks and control characters.
bool hasOriginCriterion(const QString &d9)
{
    // One character above 0x20 in any position is enough: "\t \r" counts as empty, " P" does not.
    // A no-break space (U+00A0) lies above 0x20 and counts as content.
    for (const QChar c : d9)
        if (c.unicode() > 0x20)
            return true;
    return false;
}

// Pads with zeros to seven places, so 1234 reads "0001234". The width is a minimum: a longer
// number is shown in full, not cut.
QString blankNumberText(qint64 d01)
{
    return QStringLiteral("%1").arg(d01, 7, 10, QLatin1Char('0'));
}

// The texts a duplicate or a replacement begins its box 5 with: "<title>RUXX 4001000015 от <date>".
QString sourceLine(const QString &title, const CertificateRow &row)
{
    // The number is split after its fourth character, so "RUXX4001000015" is written "RUXX
    // 4001000015". A stored date that cannot be parsed is quoted as the text it is, so the line
    // still carries what the source had.
    const QString number = row.refereceNo();
    const QDate d112 = row.date(QStringLiteral("d112"));
    const QString date = d112.isValid() ? dateText(d112) : row.text(QStringLiteral("d112"));
    return title + number.left(4) + QLatin1Char(' ') + number.mid(4) + QStringLiteral(" от ") + date + kCrLf
           + row.wide(QStringLiteral("d4"));
}

// One length check of CheckSert. The limit counts UTF-16 units, as QString::size does, and a text
// exactly as long as the limit passes.
struct LengthLimit
{
    // Index into the edit buffer (a CertParam value). The type of that buffer parameter decides
    // whether CheckSert reads it as a blob or as plain text.
    int param;
    int limit;
    const char16_t *label;
    // False: the check is skipped when the buffer's status is csDuplicate. True: it runs for every
    // certificate, in a second loop of its own.
    bool duplicateToo;
};

// The order of the rows is the order in which the findings are listed within each of CheckSert's
// two loops. The label is the name of the box the clerk sees in the message.
const LengthLimit kLengthLimits[] = {
    {CertParam::comment, 1000, u"Комментарий к выданному сертификату", false},
    {CertParam::d03, 70, u"Выдан в стране", false},
    {CertParam::x2, 100, u"Эксперт, выдавший сертификат", false},
    {CertParam::Sender, 720, u"Грузоотправитель", false},
    {CertParam::Exporter, 720, u"Экспортёр", false},
    {CertParam::Recipient, 720, u"Грузополучатель", false},
    {CertParam::Importer, 720, u"Импортёр", false},
    {CertParam::d3, 720, u"транспорт", false},
    {CertParam::d4, 1200, u"поле 4. Для служебных отметок", false},
    {CertParam::d111, 840, u"Часть поля 12. Наименование УТПП", false},
    {CertParam::d121, 70, u"13. Заявлено производство в стране", false},
    {CertParam::d122, 70, u"Для представления в..", false},
    {CertParam::AuthorBad, 70, u"эксперт, изменивший статус документа", true},
    {CertParam::TextBad, 1000, u"Комментарий к изменению статуса", true},
    {CertParam::People, 100, u"Поле12. Ф.И.О.", true},
    {CertParam::People13, 140, u"13. Ф.И.О.", true},
};

// The ids of the certificates numbered `number` that satisfy `statusCondition` (fixed SQL).
// Looked up through MCode by the number's year digit and sequence number first; the full
// comparison by text only when the number cannot be split or that finds nothing.
QList<qint64> idsByNumber(Connection &db, const QString &number, const QString &statusCondition)
{
    QList<qint64> ids;
    // Reads a statement to its end into `ids`. The callers change rows of the same table while
    // walking the result, so the ids are gathered in full first.
    const auto collect = [&](Statement &q) {
        while (q.step())
            ids.append(q.columnInt64(0));
    };
    // Both parts must be present for the fast path. A number from which either cannot be read goes
    // straight to the comparison by text.
    const std::optional<int> g = RefNumGOf(number);
    const std::optional<int> n = RefNumNumOf(number);
    if (g && n) {
        // Year digit and sequence number alone are not the whole number: the text is compared as
        // well, so that a number with other letters but the same digits is not taken for this one.
        Statement q(db, QStringLiteral("SELECT id FROM mcod WHERE RefNumG = :g AND RefNumNum = :n AND RefereceNo = :no AND ")
                            + statusCondition + QStringLiteral(" ORDER BY id"));
        q.bindInt64(QStringLiteral("g"), *g).bindInt64(QStringLiteral("n"), *n).bindText(QStringLiteral("no"), number);
        collect(q);
        if (!ids.isEmpty())
            return ids;
    }
    // Finds rows whose RefNumG or RefNumNum does not agree with their number text. It also runs
    // whenever the number is simply not there, so a miss costs both queries.
    Statement q(db, QStringLiteral("SELECT id FROM mcod WHERE RefereceNo = :no AND ") + statusCondition
                        + QStringLiteral(" ORDER BY id"));
    q.bindText(QStringLiteral("no"), number);
    collect(q);
    return ids;
}

// A spoiled certificate gives up its registration number, so it is left out where a number has to
// point to the certificate in force.
QString notSpoiled()
{
    return QStringLiteral("STATUS <> %1").arg(int(csSpoiled));
}

// The wording shared by the early checks and by the one repeated inside the transaction, so the
// clerk reads the same refusal wherever it is caught.
QString refusedChange(int from, int to)
{
    return QStringLiteral("сертификат со статусом %1 не может получить статус %2").arg(from).arg(to);
}

// Pairs the failure flag with a message, for refusals the clerk must be told about. A bare {} is
// returned instead where there is nothing to say or the cause went only to the log.
TCertOutcome refused(const StoreMessage &message)
{
    return {false, message};
}

// msgStatusNotChanged: the status change cannot be made, and why.
TCertOutcome statusNotChanged(const QString &why)
{
    return refused(ProgramMessage(msgStatusNotChanged, {why}, MsgIcon::Error));
}

QString notFound(qint64 id)
{
    return QStringLiteral("сертификат не найден (id = %1)").arg(id);
}


} // namespace

// The single rule for stored status changes. It is asked before the user is questioned and again
// inside storeStatusChange, so a new transition needs to be allowed only here.
bool StatusChangeAllowed(int from, int to)
{
    switch (to) {
    case csIssued:
    case csIssuedInstead:
        // Only a project can be issued. A certificate already issued, spoiled or annulled cannot
        // be issued over again, which would replace its date and expert.
        return IsDraftStatus(from);
    case csSpoiled:
    case csAnnulled:
        // The server's word on a blank or a certificate applies whatever the local row says;
        // which of these the register offers is its own choice.
        return true;
    // Draft and duplicate statuses are not reached by a stored status change: SetStatusCertificate
    // prepares them in the buffer alone.
    default:
        return false;
    }
}

// Sizes 6 to 12 are returned unchanged. Anything else gives 12, be it unreadable or out of range:
// 5 and 13 both become 12.
int PrintedBoxFontSize(const QVariant &stored)
{
    bool ok = false;
    const qint64 size = BufferInteger(stored, &ok);
    return ok && size >= 6 && size <= 12 ? int(size) : 12;
}

// The clock is a replaceable function, and the dates worked out in this class go through today().
// Setting Today to another function moves numbering, checks and status dates together.
TCertificates::TCertificates(LocalStore &store, DataSet &countries, RunContext &run)
    : Today([] { return Platform::today(); }), m_store(store), m_countries(countries), m_run(run)
{
}

QDate TCertificates::today() const
{
    // An emptied Today falls back to the platform's date, since calling an empty std::function
    // would throw.
    return Today ? Today() : Platform::today();
}

// Gives the edit buffer, building it on first use. Go through here rather than to the store
// directly: before SupportInsert has run, the parameters the CertParam indexes point to do not
// exist.
ParamQuery &TCertificates::Buffer()
{
    // The parameter count serves as the sign that the buffer is ready. Once it equals
    // CertParam::Count the defaults are not applied again, so later calls keep what the editor has
    // entered.
    if (m_store.QueryInsertM().count() != CertParam::Count) {
        InsertDefaults defaults;
        defaults.currentUserName = m_run.CurrentUserName;
        defaults.tppNumber = m_run.TppNumber;
        defaults.workstationNumber = m_run.WorkstationNumber;
        defaults.today = today();
        m_store.SupportInsert(defaults);
    }
    return m_store.QueryInsertM();
}

// Overwrites every parameter of the buffer. A list shorter than CertParam::Count yields invalid
// values for the rest, so nothing of the previous certificate stays behind.
void TCertificates::assignBuffer(const QList<QVariant> &values)
{
    ParamQuery &buffer = Buffer();
    for (int i = 0; i < CertParam::Count; ++i)
        buffer.setValue(i, values.value(i));
}

// The expert set in the common options comes before the logged-in user, who is used only when that
// option is empty. The result fills the People box.
QString TCertificates::expertName()
{
    const QString expert = m_store.ReadOption(LocalStore::CommonUser, kExpertOption);
    return expert.isEmpty() ? m_run.CurrentUserName : expert;
}

// Turns a two-letter country code into the dictionary's name. None is returned for a closed
// dictionary, an empty code and an unknown code alike; CheckSert asks countriesKnown first to tell
// the cases apart.
std::optional<QString> TCertificates::countryNameOfCode(const QString &alpha) const
{
    if (!m_countries.Active() || alpha.isEmpty())
        return std::nullopt;
    // Lookup leaves the dictionary's cursor (and a pick list's pending edit) alone; the codes
    // are compared without regard to case.
    for (const QString &key : {alpha, alpha.toUpper(), alpha.toLower()}) {
        // The spellings are tried in turn and the first hit wins: "ru" misses as typed and is
        // found as "RU".
        const QVariant pp = m_countries.Lookup(QStringLiteral("alpha"), key, QStringLiteral("PP"));
        if (!isNull(pp))
            return pp.toString();
    }
    return std::nullopt;
}

// An open but empty dictionary counts as unknown too; otherwise every country on every certificate
// would be reported as wrong.
bool TCertificates::countriesKnown() const
{
    return m_countries.Active() && !m_countries.IsEmpty();
}

// Looks the name up under itself: a non-null answer means the dictionary holds it. An empty name
// is rejected first, so a blank box 13 never matches a record without a name.
bool TCertificates::isCountryName(const QString &name) const
{
    if (!m_countries.Active() || name.isEmpty())
        return false;
    return !isNull(m_countries.Lookup(QStringLiteral("PP"), name, QStringLiteral("PP")));
}

// ---------------------------------------------------------------------------------------------
// Numbering and new certificates

qint64 TCertificates::GetNewId()
{
    // Failures become -1, which the callers test before they use the id. The cause is only in the
    // log, so they end without a message of their own.
    try {
        return CertNumbering::NextId(m_store.db());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.GetNewId"), messageOf(e));
        return -1;
    }
}

// Finds the next free registration sequence number and a proposed blank number, leaving them in
// Tag and NextBlankNumber. A message comes back only when the range is full. A failing store gives
// no message either, so callers must judge success by Tag and not by the return value.
std::optional<StoreMessage> TCertificates::SetMaxIdToTag()
{
    // Cleared before anything can throw: 0 means no number was found, and a number left from an
    // earlier call must not pass for a new one.
    Tag = 0;
    std::optional<StoreMessage> noneFree;
    try {
        CertNumbering::EnsureIndexes(m_store.db());
        // The search covers this year's digit and the workstation's own range. The same sequence
        // number under another year digit is a different registration number.
        const std::optional<int> free =
            CertNumbering::LowestFreeSequence(m_store.db(), YearDigit(today()), m_run.ReferMinValue, m_run.ReferMaxValue);
        if (free)
            Tag = *free;
        else
            noneFree = ProgramMessage(msgNoFreeSequenceNumber, {}, MsgIcon::Error);
        NextBlankNumber = int(CertNumbering::ProposedBlankNumber(m_store.db()));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.SetMaxIdToTag"), messageOf(e));
    }
    return noneFree;
}

// Fills the edit buffer with an empty project; no row of the register is written here. Numbers
// come first, because without a free sequence number or an id there is nothing to fill, and the
// buffer then keeps its former content.
TCertOutcome TCertificates::NewCertificate()
{
    try {
        // Tag decides, while noneFree only carries the reason. With a full range the clerk gets
        // the message; after a failure the outcome is negative without one.
        if (std::optional<StoreMessage> noneFree = SetMaxIdToTag(); Tag == 0)
            return {false, noneFree};
        const qint64 id = GetNewId();
        if (id == -1)
            return {};
        // Automatic blank numbers are on unless the option says otherwise: an unset option keeps
        // the proposal, and only a text that reads as false clears it. CheckSert reports the
        // resulting 0 until the clerk enters a number.
        const QString autoNumber = m_store.ReadOption(LocalStore::CommonUser, kAutoCertNumber);
        if (!autoNumber.isEmpty() && !boolFromText(autoNumber))
            NextBlankNumber = 0;

        const QDate now = today();
        // The destination is not known yet, so its two letters are XX. CheckSert blocks a
        // certificate as long as they stand there, which forces a choice of country.
        const QString number = BuildRefereceNo(HomeCountryCode + QStringLiteral("XX"), YearDigit(now), m_run.TppNumber, Tag);
        QList<QVariant> v(CertParam::Count);
        v[CertParam::id] = id;
        v[CertParam::status] = int(csDraft);
        v[CertParam::d01] = NextBlankNumber;
        v[CertParam::RefereceNo] = number;
        v[CertParam::d03] = kHomeCountryName;
        v[CertParam::x1] = now;
        v[CertParam::x2] = m_run.CurrentUserName;
        v[CertParam::x3] = m_run.TppNumber;
        v[CertParam::NumLocale] = m_run.WorkstationNumber;
        v[CertParam::d111] = Platform::wideToBlob(m_run.AddressTPP);
        v[CertParam::d112] = now;
        // The dictionary's own spelling is preferred, because CheckSert looks this box up there by
        // name. The constant is used only when no name was found.
        v[CertParam::d121] = countryNameOfCode(HomeCountryCode).value_or(kHomeCountryName);
        v[CertParam::d123] = now;
        v[CertParam::People] = expertName();
        v[CertParam::RefNumCC] = RefNumCCOf(number);
        v[CertParam::RefNumG] = RefNumGOf(number).value_or(YearDigit(now));
        v[CertParam::RefNumNum] = Tag;
        v[CertParam::Locale13] = QString(QLatin1String(""));
        v[CertParam::d114] = QString(QLatin1String(""));
        // LastDate is derived from the creation day and the day of the status change. The second
        // is empty here, so only today counts.
        v[CertParam::LastDate] = MaxDayOf(now, QVariant());
        // Relies on fSize1 to fSize13 being consecutive indexes. 10 is inside the 6 to 12 that
        // issue() demands.
        for (int i = CertParam::fSize1; i <= CertParam::fSize13; ++i)
            v[i] = 10;
        v[CertParam::actDate14] = dayNumber(now);
        v[CertParam::actPresent14] = false;
        assignBuffer(v);
        return {true, std::nullopt};
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ListSQLite.TfListSQLite.aNewExecute"), messageOf(e));
        return {};
    }
}

// Fills the edit buffer with a new certificate made from a stored one: a duplicate, a copy, the
// replacement of an annulled certificate or a spoiled blank made again. The source row is only
// read. Which of the last three applies depends on the source's status and on the run's edit mode.
TCertOutcome TCertificates::Template(std::optional<qint64> current, bool duplicate)
{
    try {
        if (!current)
            return {};
        // Needed even when the source's own registration number is kept further down, because the
        // call also proposes the blank number.
        if (std::optional<StoreMessage> noneFree = SetMaxIdToTag(); Tag == 0)
            return {false, noneFree};
        const qint64 id = GetNewId();
        if (id == -1)
            return {};
        const std::optional<CertificateRow> found = CertificateRow::read(m_store.db(), *current);
        if (!found)
            return {};
        const CertificateRow &row = *found;

        const QString autoNumber = m_store.ReadOption(LocalStore::CommonUser, kAutoCertNumber);
        if (!autoNumber.isEmpty() && !boolFromText(autoNumber))
            NextBlankNumber = 0;

        const QDate now = today();
        // Box 12 takes the later of the source's date and today. A source dated 5 March copied on
        // 10 March gets 10 March; one dated 20 March keeps it. A missing or unreadable date
        // becomes today.
        QDate box12 = row.date(QStringLiteral("d112"));
        if (!box12.isValid() || box12 < now)
            box12 = now;
        const QString source = row.refereceNo();
        // The source number supplies what the new one keeps of it, while year digit, chamber
        // number and sequence number are those of this run. The duplicate and copy branches use
        // it; a spoiled blank does not.
        const QString newNumber = BuildRefereceNo(source, YearDigit(now), m_run.TppNumber, Tag);

        // Every value is set here: a new certificate takes nothing from an earlier fill.
        QList<QVariant> v(CertParam::Count);
        v[CertParam::id] = id;
        v[CertParam::d01] = NextBlankNumber;
        v[CertParam::d03] = row.text(QStringLiteral("d03"));
        v[CertParam::x1] = now;
        v[CertParam::x2] = m_run.CurrentUserName;
        v[CertParam::x3] = m_run.TppNumber;
        v[CertParam::NumLocale] = m_run.WorkstationNumber;
        const QList<QVariant> own = row.bufferValues();
        // Copies a run of neighbouring parameters, so the order of CertParam matters: an index
        // inserted between Sender and d3 would be copied as well.
        for (int i = CertParam::Sender; i <= CertParam::d3; ++i)
            v[i] = own.value(i);
        v[CertParam::d111] = Platform::wideToBlob(m_run.AddressTPP);
        v[CertParam::d112] = box12;
        // Null is carried over as null rather than as an empty text. The same care is taken for
        // the other optional columns below.
        v[CertParam::d121] = row.value(QStringLiteral("d121")).isNull() ? QVariant() : QVariant(row.text(QStringLiteral("d121")));
        v[CertParam::d122] = row.value(QStringLiteral("d122")).isNull() ? QVariant() : QVariant(row.text(QStringLiteral("d122")));
        v[CertParam::People] = expertName();
        v[CertParam::People13] = row.isNull(QStringLiteral("People13")) ? QVariant() : QVariant(row.text(QStringLiteral("People13")));
        v[CertParam::Locale13] = QString(QLatin1String(""));
        v[CertParam::d114] = QString(QLatin1String(""));
        for (int i = 0; i < 13; ++i) {
            // Columns are numbered from 1 and the offsets from 0: i = 0 reads fSize1 and i = 12
            // reads fSize13. Sizes are copied unchecked here; issue() refuses those outside 6 to
            // 12.
            const QString column = QStringLiteral("fSize%1").arg(i + 1);
            v[CertParam::fSize1 + i] = row.isNull(column) ? QVariant() : QVariant(row.integer(column));
        }

        if (duplicate) {
            v[CertParam::comment] = row.isNull(QStringLiteral("comment")) ? QVariant() : QVariant(row.blob(QStringLiteral("comment")));
            v[CertParam::status] = int(csDuplicate);
            v[CertParam::RefereceNo] = newNumber;
            v[CertParam::d4] = Platform::wideToBlob(sourceLine(QStringLiteral("Дубликат сертификата № "), row));
            // A duplicate repeats a document already issued, so it keeps the original's box 13
            // date and act data. The other branch dates both today.
            v[CertParam::d123] = row.dateParam(QStringLiteral("d123"));
            v[CertParam::DateBad] = now;
            v[CertParam::AuthorBad] = m_run.CurrentUserName;
            // The link back to the original's registration number. The opposite link, from the
            // original to its duplicate, is written by MarkDuplicated.
            v[CertParam::goTrue] = source;
            v[CertParam::actNumber14] = row.isNull(QStringLiteral("actNumber14")) ? QVariant() : QVariant(row.blob(QStringLiteral("actNumber14")));
            v[CertParam::actDate14] = row.isNull(QStringLiteral("actDate14")) ? QVariant() : QVariant(row.integer(QStringLiteral("actDate14")));
            v[CertParam::actPresent14] = row.isNull(QStringLiteral("actPresent14")) ? QVariant() : QVariant(boolFromValue(row.value(QStringLiteral("actPresent14"))));
        } else {
            if (row.status() != csSpoiled) {
                // A copy, or the replacement of an annulled certificate.
                v[CertParam::status] = row.status() == csDraft ? int(csDraft) : int(csCopyDraft);
                v[CertParam::RefereceNo] = newNumber;
                v[CertParam::d4] = row.isNull(QStringLiteral("d4")) ? QVariant() : QVariant(row.blob(QStringLiteral("d4")));
                // Must come after the general assignments, since it replaces their status and d4.
                // issue() later finds the annulled certificate through goCancel and writes this
                // certificate's number into it.
                if (m_run.EditMode == emInsteadAnnulled) {
                    v[CertParam::goCancel] = source;
                    v[CertParam::status] = int(csInsteadDraft);
                    v[CertParam::d4] = Platform::wideToBlob(sourceLine(QStringLiteral("Выдан взамен сертификата формы QZ-7 № "), row));
                }
            } else {
                // A spoiled blank made again: the same registration number on a new blank.
                v[CertParam::status] = int(csDraft);
                // Reusing the number passes CheckSert because its search for a number already
                // taken leaves spoiled certificates out.
                v[CertParam::RefereceNo] = source;
                v[CertParam::d4] = row.isNull(QStringLiteral("d4")) ? QVariant() : QVariant(row.blob(QStringLiteral("d4")));
            }
            v[CertParam::d123] = now;
            v[CertParam::actDate14] = dayNumber(now);
            v[CertParam::actPresent14] = false;
        }
        const QString number = v[CertParam::RefereceNo].toString();
        // The split parts are taken from whichever number was chosen above, so they match the
        // text. If the number cannot be split, the source row's stored parts stand in.
        v[CertParam::RefNumCC] = RefNumCCOf(number);
        v[CertParam::RefNumG] = RefNumGOf(number) ? QVariant(*RefNumGOf(number)) : row.value(QStringLiteral("RefNumG"));
        v[CertParam::RefNumNum] = RefNumNumOf(number) ? QVariant(*RefNumNumOf(number)) : row.value(QStringLiteral("RefNumNum"));
        // Has to follow the branches: only a duplicate has DateBad set by then, and it takes part
        // in the result.
        v[CertParam::LastDate] = MaxDayOf(v[CertParam::x1], v[CertParam::DateBad]);
        assignBuffer(v);
        return {true, std::nullopt};
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.Template"), messageOf(e));
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

TCertOutcome TCertificates::SetEditFields(std::optional<qint64> current)
{
    // Loads a stored certificate into the edit buffer and makes it the one being edited. A project
    // may get a new registration number on the way, but in the buffer only: the stored row keeps
    // its old one until it is saved.
    try {
        if (!current)
            return {};
        const std::optional<CertificateRow> found = CertificateRow::read(m_store.db(), *current);
        if (!found)
            return {};
        const CertificateRow &row = *found;
        QList<QVariant> v = row.bufferValues();

        // Only projects are renumbered. The number of a certificate that has left that state is
        // already on paper and must stay.
        if (IsDraftStatus(row.status())) {
            const int digit = YearDigit(today());
            const int kept = int(row.integer(QStringLiteral("RefNumNum")));
            // A stored 0 means there is no sequence number. One outside the workstation's present
            // range is given up too, because CheckSert would block it.
            bool keep = kept != 0 && kept >= m_run.ReferMinValue && kept <= m_run.ReferMaxValue;
            if (keep && row.integer(QStringLiteral("RefNumG")) != digit) {
                // A project of an earlier year moves to this year's digit; its sequence number
                // must then be free in this year too.
                Statement q(m_store.db(), QStringLiteral("SELECT 1 FROM mcod WHERE RefNumG = :g AND RefNumNum = :n "
                                                         "AND STATUS <> %1 AND id <> :id LIMIT 1")
                                              .arg(int(csSpoiled)));
                // The certificate itself is excluded, and spoiled ones do not occupy a number.
                // Example: a project with digit 3 and sequence 15 opened under digit 4 keeps 15
                // unless another live certificate has 4 with 15; then the lowest free number is
                // taken.
                q.bindInt64(QStringLiteral("g"), digit).bindInt64(QStringLiteral("n"), kept).bindInt64(QStringLiteral("id"), row.id());
                keep = !q.step();
            }
            if (keep) {
                // Tag is set on this path as well, since the number below is built from it
                // whichever way it was found.
                Tag = kept;
            } else if (std::optional<StoreMessage> noneFree = SetMaxIdToTag(); Tag == 0) {
                return {false, noneFree};
            }
            // Letters come from the old number, the rest from the run. The text and its two split
            // parts are set together, because searches go by the parts first.
            const QString number = BuildRefereceNo(row.refereceNo(), digit, m_run.TppNumber, Tag);
            v[CertParam::RefereceNo] = number;
            v[CertParam::RefNumG] = digit;
            v[CertParam::RefNumNum] = Tag;
        }
        v[CertParam::Locale13] = QString(QLatin1String(""));
        v[CertParam::d114] = QString(QLatin1String(""));
        // A result of 0 means no day could be derived; the LastDate read from the row is then left
        // as it is.
        if (const qint64 last = MaxDayOf(v[CertParam::x1], v[CertParam::DateBad]))
            v[CertParam::LastDate] = last;
        // The form editor shows no box sizes, so a save must print every box as it printed
        // before: 6 to 12 (the page-layout editor's 11 and 12 too) stay as stored, and a size
        // the print cannot take (never stored, out of range) is stored as the 12 it prints at.
        for (int i = CertParam::fSize1; i <= CertParam::fSize13; ++i)
            v[i] = PrintedBoxFontSize(v[i]);
        assignBuffer(v);
        // Set last, after the buffer holds the certificate: if anything above fails, EditId still
        // names the one edited before.
        m_run.EditId = int(row.id());
        return {true, std::nullopt};
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CommonQZ7.SetEditFields"), messageOf(e));
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// The check

TStatusCheckError TCertificates::CheckSert(int referMin, int referMax)
{
    // Level 0 means no findings, 1 findings the clerk may accept on a project, 2 findings that
    // block. Text collects every finding, since the checks go on after the first one. The method
    // reads the edit buffer, not the stored row, so the buffer must be filled beforehand.
    TStatusCheckError r;
    // Raises the level and never lowers it, so a mild finding after a blocking one leaves 2 in
    // place.
    const auto atLeast = [&r](quint8 level) {
        if (r.Level < level)
            r.Level = level;
    };
    const auto mark = [&](quint32 id, const QStringList &more = {}) {
        atLeast(1);
        // The text gathered so far is passed as the first argument of the caption, which is how
        // earlier findings are carried along. `more` supplies the arguments after it.
        r.Text = GetCaptionFmt(id, QStringList{r.Text} + more);
    };
    const auto append = [&](const QString &text) { r.Text += kCrLf + text; };

    try {
        ParamQuery &b = Buffer();
        // Blob parameters hold wide text and need another reader than plain ones; the parameter's
        // declared type picks it.
        const auto text = [&](int i) {
            return b.def(i).type == ParamType::Blob ? BufferWide(b.value(i)) : BufferText(b.value(i));
        };
        // The duplicate rules are chosen by the status in the buffer, so callers have to put the
        // status there before they call.
        const bool duplicate = BufferInteger(b.value(CertParam::status)) == csDuplicate;
        const QString number = BufferText(b.value(CertParam::RefereceNo));

        // Lengths, then the boxes that must not stay empty.
        if (!duplicate) {
            for (const LengthLimit &l : kLengthLimits)
                if (!l.duplicateToo && text(l.param).size() > l.limit)
                    mark(msgFindingTextTooLong, {QString::fromUtf16(l.label)});
            if (text(CertParam::d111).isEmpty()) {
                atLeast(1);
                append(QStringLiteral("Часть поля 12. Отсутствует наименование УТПП"));
            }
            if (countriesKnown() && !isCountryName(text(CertParam::d121))) {
                atLeast(1);
                append(QStringLiteral("Неправильная страна в поле 13. Выберите из справочника!"));
            }
        }
        for (const LengthLimit &l : kLengthLimits)
            if (l.duplicateToo && text(l.param).size() > l.limit)
                mark(msgFindingTextTooLong, {QString::fromUtf16(l.label)});
        if (text(CertParam::People13).isEmpty()) {
            atLeast(1);
            append(QStringLiteral("Заполните графу  Ф.И.О. в поле 13"));
        }
        if (!duplicate) {
            // Either of the two boxes is enough, and blanks alone do not fill one. The same holds
            // for the consignee pair.
            if (text(CertParam::Sender).trimmed().isEmpty() && text(CertParam::Exporter).trimmed().isEmpty())
                mark(msgFindingNoConsignor);
            if (text(CertParam::Recipient).trimmed().isEmpty() && text(CertParam::Importer).trimmed().isEmpty())
                mark(msgFindingNoConsignee);
        }

        // The sequence number must lie in the workstation's range; one that is no number does not.
        const std::optional<int> sequence = RefNumNumOf(number);
        // Both ends of the range are allowed: with 1 to 500, number 500 passes and 501 blocks. The
        // level is set before mark, which only guarantees 1.
        if (!sequence || *sequence < referMin || *sequence > referMax) {
            r.Level = 2;
            mark(msgFindingOutsideRange);
        }

        // Dates: an unreadable one is reported and the remaining checks still run.
        const QDate now = today();
        if (!duplicate) {
            // Box 12 may be up to two calendar months old. A date of 10 March still passes on 10
            // May and is reported from 11 May on. addMonths shortens to the month's end where
            // needed: 31 December gives the last day of February.
            const QDate d112 = BufferDate(b.value(CertParam::d112));
            if (!d112.isValid())
                mark(msgFindingBox12Date);
            else if (now > d112.addMonths(2))
                mark(msgFindingBox12DateOld);
        }
        const QDate d123 = BufferDate(b.value(CertParam::d123));
        // A date that is valid but has day number 0 is treated as not filled in.
        if (!d123.isValid() || dayNumber(d123) == 0)
            mark(msgFindingBox13Date);

        // The destination code of the registration number. Without a countries dictionary
        // nothing can be checked against it: the clerk is told so, once, not every country
        // claimed wrong.
        if (!duplicate && !countriesKnown()) {
            r.Level = 2;
            mark(msgFindingNoCountries);
        } else if (!duplicate) {
            const QString code = RefNumCCOf(number);
            const QString refNumCC = BufferText(b.value(CertParam::RefNumCC));
            // Looked up from the code in the number text, while the stored RefNumCC is tested
            // beside it, so a placeholder left in either of them is noticed.
            const std::optional<QString> country = countryNameOfCode(code);
            // A complete number has 14 characters, as in "RUXX4001000015": four letters and ten
            // digits. XX marks a destination not chosen yet.
            const bool codeRight = code.compare(QLatin1String("XX"), Qt::CaseInsensitive) != 0
                                   && refNumCC.compare(QLatin1String("XX"), Qt::CaseInsensitive) != 0
                                   && number.size() == 14 && country.has_value();
            if (!codeRight) {
                r.Level = 2;
                mark(msgFindingDestinationCode);
            }
            // Both names are compared in their 8-bit form, so a difference that the code page
            // cannot express does not count. An unknown code fails here too and therefore yields
            // two findings.
            if (!country || Platform::toCp1251(*country) != Platform::toCp1251(text(CertParam::d122))) {
                r.Level = 2;
                append(QStringLiteral("буквенный индекс страны назначения из номера сертификата не соответствует "
                                      "названию. Выберите из справочника!"));
            }
            if (code.compare(QLatin1String("UZ"), Qt::CaseInsensitive) == 0
                || refNumCC.compare(QLatin1String("UZ"), Qt::CaseInsensitive) == 0) {
                r.Level = 2;
                // Replaces the findings collected so far instead of adding to them; what later
                // checks find is added after it.
                r.Text = QStringLiteral("Узбекистан в поле 4 отныне запрещён. Выберите другую страну!");
            }
        }

        // The blank number, and numbers another certificate already has.
        const qint64 blank = BufferInteger(b.value(CertParam::d01));
        // Level 1 only: a project may be kept without a blank number, but issue() and
        // prepareDuplicate() accept no findings at all.
        if (blank == 0)
            mark(msgFindingNoBlankNumber);
        // The blank carries seven digits: a longer number would print as another blank's.
        if (blank < 0 || blank > 9999999) {
            // 9999999 is the largest number accepted; 10000000 blocks.
            r.Level = 2;
            mark(msgFindingBlankTooLong, {QString::number(blank)});
        }
        // The buffer's id is the one the certificate is stored under, whatever the mode made it.
        const qint64 ownId = BufferInteger(b.value(CertParam::id));
        if (blank != 0) {
            // No condition on the status: a paper blank is used up even when its certificate was
            // spoiled. The registration number below is treated differently and becomes free
            // again.
            CachedStatement q(m_store.db(), QStringLiteral("SELECT RefereceNo FROM mcod WHERE d01 = :d01 AND id <> :id LIMIT 1"));
            q->bindInt64(QStringLiteral("d01"), blank).bindInt64(QStringLiteral("id"), ownId);
            if (q->step())
                mark(msgFindingBlankUsed, {QString::number(blank), q->columnText(0)});
        }
        {
            // Searches by year digit and sequence number, so a certificate for another destination
            // with the same digits is also a clash.
            CachedStatement q(m_store.db(), QStringLiteral("SELECT RefereceNo FROM mcod WHERE RefNumG = :g AND RefNumNum = :n "
                                                           "AND id <> :id AND STATUS <> %1 LIMIT 1")
                                                .arg(int(csSpoiled)));
            q->bindValue(QStringLiteral("g"), b.value(CertParam::RefNumG))
                .bindValue(QStringLiteral("n"), b.value(CertParam::RefNumNum))
                .bindInt64(QStringLiteral("id"), ownId);
            if (q->step()) {
                r.Level = 2;
                // Positions 4 to 13 are the ten digits after the letters: "4001000015" from
                // "RUXX4001000015".
                mark(msgFindingNumberUsed, {number.mid(4, 10), q->columnText(0)});
            }
        }

        // Box 14: an act that exists needs its number and date.
        if (!boolFromValue(b.value(CertParam::actPresent14))) {
            const QString act = BufferWide(b.value(CertParam::actNumber14));
            if (act.isEmpty()) {
                r.Level = 2;
                append(QStringLiteral("ВНИМАНИЕ! Поле 14. Номер акта экспертизы не должен быть пустым"));
            }
            // 50 characters pass, 51 block.
            if (act.size() > 50) {
                r.Level = 2;
                append(QStringLiteral("ВНИМАНИЕ! Поле 14. Номер акта экспертизы не должен превышать 50 символов"));
            }
            if (BufferInteger(b.value(CertParam::actDate14)) == 0) {
                r.Level = 2;
                append(QStringLiteral("ВНИМАНИЕ! Поле 14. дата акта экспертизы не должна быть пустой"));
            }
        }
    } catch (const std::exception &e) {
        // A check that could not run to its end passes nothing.
        LogError(QStringLiteral("Data.TDM.CheckSert"), messageOf(e));
        // Findings made before the failure stay in the text, and the error is added as one more
        // line.
        r.Level = 2;
        append(messageOf(e));
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Status changes

namespace {

// Findings that block the change: a refusal asks nothing, it says why and offers the one answer it has.
TCertOutcome blockedByFindings(const TStatusCheckError &check)
{
    // The findings begin on the line of the colon; those added by append bring their own line
    // break in front.
    return refused(ProgramMessage(
        QStringLiteral("Проверка документа выявила замечания:%1\r\n\r\nПродолжить нельзя: исправьте отмеченное.")
            .arg(check.Text),
        MsgIcon::Error));
}

// A question nobody supplied counts as answered no, so a caller that leaves out a callback cannot
// confirm anything by accident.
bool asked(const std::function<bool(const QString &)> &question, const QString &text)
{
    return question && question(text);
}

} // namespace

// Takes number and blank from the edit buffer, not from the store. The buffer must already hold
// the certificate concerned, or the entry would name another one.
void TCertificates::informationEntry(int status)
{
    const ParamQuery &b = Buffer();
    WriteEventLog(evInformation, ecProgram, evStatusChanged,
                  {m_run.CurrentUserName, QString::number(status),
                   BufferText(b.value(CertParam::RefereceNo)) + QStringLiteral(" A")
                       + QString::number(BufferInteger(b.value(CertParam::d01)))});
}

// Directs a requested status to the method that handles it. Draft and duplicate requests only
// check and prepare the edit buffer, leaving the saving to a later step. Issuing, spoiling and
// annulling write the stored row `current` at once. With no current certificate, or a status not
// listed, nothing is done and the outcome is positive.
TCertOutcome TCertificates::SetStatusCertificate(std::optional<qint64> current, int status,
                                                const std::optional<QString> &comment, const TStatusQuestions &ask)
{
    if (!current)
        return {true, std::nullopt};
    try {
        switch (status) {
        case csDraft:
        case csInsteadDraft:
        case csCopyDraft:
            return checkDraft(status, ask);
        case csIssued:
        case csIssuedInstead:
            return issue(*current, status, ask);
        case csSpoiled:
        case csAnnulled:
            return spoilOrAnnul(*current, status, comment.value_or(QString()));
        case csDuplicate:
            return prepareDuplicate(comment);
        default:
            return {true, std::nullopt};
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.SetStatusCertificate"), messageOf(e));
        // Said as well as logged: a save or status change never ends without a word.
        return statusNotChanged(messageOf(e));
    }
}

TCertOutcome TCertificates::checkDraft(int status, const TStatusQuestions &ask)
{
    // Set before the check, which reads the status to decide between the full rules and the
    // shorter ones for a duplicate.
    Buffer().setValue(CertParam::status, status);
    const TStatusCheckError check = CheckSert(m_run.ReferMinValue, m_run.ReferMaxValue);
    if (check.Level == 0)
        return {true, std::nullopt};
    // The clerk's answer is the outcome: yes lets the save go on, no stops it without a further
    // message. Level 2 never gets this question.
    if (check.Level == 1)
        return {asked(ask.acceptFindings, check.Text), std::nullopt};
    return blockedByFindings(check);
}

// Issues a stored project. Cheap checks on the row come first, then the question about the blank,
// the full CheckSert on a buffer rebuilt from the row, the confirmation, and last the transaction.
// Until storeStatusChange runs the register is unchanged, so every earlier return leaves the
// project as it was.
TCertOutcome TCertificates::issue(qint64 id, int status, const TStatusQuestions &ask)
{
    if (m_run.WorkStopped)
        return {};
    const std::optional<CertificateRow> found = CertificateRow::read(m_store.db(), id);
    if (!found)
        return statusNotChanged(notFound(id));
    const CertificateRow &row = *found;
    // Asked again inside the update's transaction; here so that nobody is asked for a comment
    // or a blank for a change that cannot be made.
    if (!StatusChangeAllowed(row.status(), status))
        return statusNotChanged(refusedChange(row.status(), status));

    // The first box with a size outside 6 to 12 ends the attempt and is named by its number.
    // Opening and saving the project in the editor replaces such a size with 12.
    for (int i = 1; i <= 13; ++i) {
        const qint64 size = row.integer(QStringLiteral("fSize%1").arg(i));
        if (size < 6 || size > 12)
            return refused(ProgramMessage(QStringLiteral("Недопустимый размер шрифта поля %1").arg(i), MsgIcon::None));
    }

    // One goods row with a criterion is enough, and reading stops there. A certificate without
    // goods rows is refused as well. The inner block ends the statement before the work goes on.
    bool origin = false;
    {
        Statement goods(m_store.db(), QStringLiteral("SELECT d9 FROM dcod WHERE idM = :id"));
        goods.bindInt64(QStringLiteral("id"), id);
        while (!origin && goods.step())
            origin = hasOriginCriterion(goods.columnWide(0));
    }
    if (!origin)
        return refused(ProgramMessage(QStringLiteral("Сертификат должен содержать данные в поле 9 Origin criterion"),
                                      MsgIcon::None));

    const QString paperOption = m_store.ReadOption(m_run.CurrentUserName, kDlgPaper);
    // An unset option means the question is asked; only a text that reads as false suppresses it.
    // The option belongs to the current user, unlike the common one for blank numbers.
    if ((paperOption.isEmpty() || boolFromText(paperOption))
        && !asked(ask.blankReady,
                  QStringLiteral("№") + blankNumberText(row.integer(QStringLiteral("d01"))) + QLatin1Char('?')))
        return {};

    // The buffer is the row itself, as it will be once issued.
    QList<QVariant> v = row.bufferValues();
    const QString number = row.refereceNo();
    v[CertParam::status] = status;
    v[CertParam::x1] = today();
    v[CertParam::DateBad] = QVariant();
    // The parts are derived again from the number text, so the check for a number already taken
    // works on what is printed. A part that cannot be read keeps its stored value.
    v[CertParam::RefNumCC] = RefNumCCOf(number);
    if (const auto g = RefNumGOf(number))
        v[CertParam::RefNumG] = *g;
    if (const auto n = RefNumNumOf(number))
        v[CertParam::RefNumNum] = *n;
    assignBuffer(v);

    const TStatusCheckError check = CheckSert(m_run.ReferMinValue, m_run.ReferMaxValue);
    // Stricter than for a project: even a level 1 finding stops the issue, with no chance to
    // accept it.
    if (check.Level > 0)
        return blockedByFindings(check);

    QString text = row.wide(QStringLiteral("comment"));
    // The last point at which the clerk can withdraw. A missing callback counts as a no.
    if (!ask.confirmIssue || !ask.confirmIssue(text))
        return {};

    informationEntry(status);

    ParamQuery &b = Buffer();
    // Cleaned once, then used for the buffer and for the UPDATE, so both hold the same comment.
    text = removeChrs8(text);
    b.setValue(CertParam::status, status);
    b.setValue(CertParam::x2, m_run.CurrentUserName);
    b.setValue(CertParam::comment, Platform::wideToBlob(text));
    // Recomputed because x1 became today and DateBad was cleared; the value read with the row
    // would be out of date.
    b.setValue(CertParam::LastDate, MaxDayOf(b.value(CertParam::x1), b.value(CertParam::DateBad)));

    const QString goCancel = row.text(QStringLiteral("goCancel"));
    // The closure refers to local variables. That works because storeStatusChange calls it before
    // returning and does not keep it.
    return storeStatusChange(id, status, [&] {
        Statement update(m_store.db(), QStringLiteral("UPDATE mcod SET STATUS = :status, x2 = :x2, LastDate = :LastDate, "
                                                      "comment = :comment, x1 = :x1 WHERE id = :id"));
        update.bindInt64(QStringLiteral("status"), status)
            .bindText(QStringLiteral("x2"), m_run.CurrentUserName)
            .bindInt64(QStringLiteral("LastDate"), BufferInteger(b.value(CertParam::LastDate)))
            .bindWide(QStringLiteral("comment"), text)
            .bindDate(QStringLiteral("x1"), BufferDate(b.value(CertParam::x1)))
            .bindInt64(QStringLiteral("id"), id);
        update.exec();
        // goCancel was filled by Template when the replacement was made. Only certificates with
        // status csAnnulled under that number are linked, and each of them is.
        if (status == csIssuedInstead && !goCancel.isEmpty()) {
            // The annulled certificate learns which one was issued in its place, in the same
            // transaction, so the two links never disagree.
            for (const qint64 annulled : idsByNumber(m_store.db(), goCancel, QStringLiteral("STATUS = %1").arg(int(csAnnulled)))) {
                Statement link(m_store.db(), QStringLiteral("UPDATE mcod SET goInstead = :goInstead WHERE id = :id"));
                link.bindText(QStringLiteral("goInstead"), number).bindInt64(QStringLiteral("id"), annulled);
                link.exec();
            }
        }
    });
}

// Spoils or annuls a stored certificate. StatusChangeAllowed accepts both from any status, so what
// can still stop it is a missing row, stopped work, a lost hold on the store or a failing write.
TCertOutcome TCertificates::spoilOrAnnul(qint64 id, int status, const QString &comment)
{
    if (m_run.WorkStopped)
        return {};
    const std::optional<CertificateRow> found = CertificateRow::read(m_store.db(), id);
    if (!found)
        return statusNotChanged(notFound(id));
    if (!StatusChangeAllowed(found->status(), status))
        return statusNotChanged(refusedChange(found->status(), status));
    // The buffer is this certificate (not whatever an earlier operation left there), so the
    // entry names it and LastDate is counted from its own creation day.
    QList<QVariant> v = found->bufferValues();
    const QDate now = today();
    v[CertParam::status] = status;
    v[CertParam::DateBad] = now;
    if (status == csSpoiled)
        v[CertParam::People] = expertName();
    else
        v[CertParam::AuthorBad] = m_run.CurrentUserName;
    // The cleaned text goes into the buffer and, below, into the row. An empty comment is allowed.
    const QString text = removeChrs8(comment);
    v[CertParam::TextBad] = Platform::wideToBlob(text);
    // Must follow the assignment of DateBad, which takes part in the result: a certificate created
    // on 1 March and spoiled on 9 March gets the day of 9 March.
    v[CertParam::LastDate] = MaxDayOf(v[CertParam::x1], v[CertParam::DateBad]);
    assignBuffer(v);

    informationEntry(status);

    const qint64 lastDate = BufferInteger(v[CertParam::LastDate]);
    return storeStatusChange(id, status, [&] {
        Statement update(m_store.db(), QStringLiteral("UPDATE mcod SET STATUS = :status, AuthorBad = :AuthorBad, "
                                                      "DateBad = :DateBad, LastDate = :LastDate, TextBad = :TextBad "
                                                      "WHERE id = :id"));
        update.bindInt64(QStringLiteral("status"), status)
            .bindText(QStringLiteral("AuthorBad"), m_run.CurrentUserName)
            .bindDate(QStringLiteral("DateBad"), now)
            .bindInt64(QStringLiteral("LastDate"), lastDate)
            .bindWide(QStringLiteral("TextBad"), text)
            .bindInt64(QStringLiteral("id"), id);
        update.exec();
    });
}

// Completes the duplicate that Template placed in the buffer; nothing is stored here. As CheckSert
// reads the status already in the buffer, the shorter duplicate rules apply only if Template has
// set csDuplicate. Any finding, even of level 1, stops it.
TCertOutcome TCertificates::prepareDuplicate(const std::optional<QString> &comment)
{
    const TStatusCheckError check = CheckSert(m_run.ReferMinValue, m_run.ReferMaxValue);
    if (check.Level > 0)
        return blockedByFindings(check);
    informationEntry(csDuplicate);
    ParamQuery &b = Buffer();
    b.setValue(CertParam::status, int(csDuplicate));
    // A name already in the box stays; the current user only fills a gap.
    if (BufferText(b.value(CertParam::People)).isEmpty())
        b.setValue(CertParam::People, m_run.CurrentUserName);
    // The dialog opened holding the original's comment: what the clerk left there is the whole
    // comment, kept once (an emptied dialog leaves none).
    if (comment)
        b.setValue(CertParam::comment, Platform::wideToBlob(removeChrs8(*comment)));
    return {true, std::nullopt};
}

// Common frame of the stored status changes: lock, check who holds the store, check the status
// again, run `update`, commit. `update` may throw to give up: the transaction is then undone and
// the error becomes the message.
TCertOutcome TCertificates::storeStatusChange(qint64 id, int status, const std::function<void()> &update)
{
    try {
        // Immediate takes SQLite's write lock at the start. No other connection can change the
        // holder or the status between the checks below and the commit.
        Transaction tr(m_store.db(), Transaction::Mode::Immediate);
        // Another session has taken the store over. Work is stopped for the whole run and the
        // transaction ends without a commit.
        if (!m_store.HoldsNetGuid(SessionGuid)) {
            StopWorkOnTakeOver(m_run);
            return refused(DatabaseTakenOver());
        }
        // Read again because the caller looked at the row before questions were put to the clerk,
        // and it may have been changed or deleted meanwhile.
        const std::optional<int> stored = StoredStatus(m_store.db(), id);
        if (!stored)
            throw EStatusChange(notFound(id));
        const int from = *stored;
        if (!StatusChangeAllowed(from, status))
            throw EStatusChange(refusedChange(from, status));
        update();
        tr.commit();
        return {true, std::nullopt};
    } catch (const std::exception &e) {
        // The guard has rolled the transaction back before the user is told.
        return statusNotChanged(messageOf(e));
    }
}

// Deletes a project with its goods rows after a confirmation. The row is read before the
// transaction only to show its number; the status that decides is read inside it.
TCertOutcome TCertificates::DeleteCertificate(std::optional<qint64> current, const TStatusQuestions &ask)
{
    if (!current || m_run.WorkStopped)
        return {};
    const qint64 id = *current;
    try {
        const std::optional<CertificateRow> row = CertificateRow::read(m_store.db(), id);
        if (!row || !asked(ask.confirmDelete, row->refereceNo()))
            return {};
        {
            // The block ends the transaction before StopWorkOnTakeOver is reached, so the write
            // lock is not held while the work is being stopped.
            Transaction tr(m_store.db(), Transaction::Mode::Immediate);
            if (m_store.HoldsNetGuid(SessionGuid)) {
                const std::optional<int> stored = StoredStatus(m_store.db(), id);
                if (!stored)
                    throw EStatusChange(QStringLiteral("сертификат не найден"));
                const int status = *stored;
                // Anything past the project state stays in the register for good; such a
                // certificate can be spoiled or annulled, not removed.
                if (!IsDraftStatus(status))
                    throw EStatusChange(QStringLiteral("Удалять можно только проект %1").arg(status));
                // Goods rows and certificate go in one transaction, so neither can be left without
                // the other.
                Statement goods(m_store.db(), QStringLiteral("delete from dcod where idM = :id"));
                goods.bindInt64(QStringLiteral("id"), id).exec();
                Statement cert(m_store.db(), QStringLiteral("delete from mcod where id = :id"));
                cert.bindInt64(QStringLiteral("id"), id).exec();
                tr.commit();
                // Recorded once it is done: a delete that failed leaves no trace of one.
                WriteEventLog(evInformation, ecProgram, evCertificateDeleted, {m_run.CurrentUserName, row->refereceNo()});
                return {true, std::nullopt};
            }
        }
        StopWorkOnTakeOver(m_run);
        return refused(DatabaseTakenOver());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ListSQLite.TfListSQLite.aDeleteExecute"), messageOf(e) + QStringLiteral(" id = %1").arg(id));
        // The guard has rolled the delete back: the certificate stays, and the clerk is told why.
        return refused(ProgramMessage(QStringLiteral("Не удалось удалить сертификат:\n") + messageOf(e), MsgIcon::Error));
    }
}

// Notes on the original that a duplicate was issued: a remark, the author, the day and the
// duplicate's number. Its status is not changed. Returns the number of rows marked, which is 0
// when no unspoiled certificate has that number.
int TCertificates::MarkDuplicated(const QString &originalNumber, const QString &duplicateNumber)
{
    Connection &db = m_store.db();
    Transaction tr(db);
    int changed = 0;
    const QString note = QStringLiteral("Выдан дубликат ") + duplicateNumber;
    for (const qint64 id : idsByNumber(db, originalNumber, notSpoiled())) {
        Statement read(db, QStringLiteral("SELECT TextBad FROM mcod WHERE id = :id"));
        read.bindInt64(QStringLiteral("id"), id);
        read.step();
        const QString old = read.columnWide(0);
        // Closed before the same row is updated, so no open read stays on it. The text was copied
        // out just above.
        read.finalize();
        Statement update(db, QStringLiteral("UPDATE mcod SET TextBad = :TextBad, AuthorBad = :AuthorBad, DateBad = :DateBad, "
                                            "goDuplicate = :goDuplicate WHERE id = :id"));
        // Earlier remarks are kept and the new one is added after a blank, so a second duplicate
        // leaves two notes in TextBad. goDuplicate holds only the latest number.
        update.bindWide(QStringLiteral("TextBad"), old.isEmpty() ? note : old + QLatin1Char(' ') + note)
            .bindText(QStringLiteral("AuthorBad"), m_run.CurrentUserName)
            .bindDate(QStringLiteral("DateBad"), today())
            .bindText(QStringLiteral("goDuplicate"), duplicateNumber)
            .bindInt64(QStringLiteral("id"), id);
        update.exec();
        // The row count of the UPDATE just executed; it must be read before another statement
        // changes rows on this connection.
        changed += db.changes();
    }
    tr.commit();
    return changed;
}

// Finds the certificate a registration number refers to. One that is not spoiled is preferred,
// because a spoiled certificate and the one made again after it share a number.
std::optional<qint64> TCertificates::LocateByNumber(const QString &refereceNo)
{
    if (refereceNo.isEmpty())
        return std::nullopt;
    QList<qint64> ids = idsByNumber(m_store.db(), refereceNo, notSpoiled());
    // The condition "1" is true for every row, so spoiled certificates are accepted only when no
    // other has the number.
    if (ids.isEmpty())
        ids = idsByNumber(m_store.db(), refereceNo, QStringLiteral("1"));
    if (ids.isEmpty())
        return std::nullopt;
    // The ids are in ascending order, so the last is the highest: of 12 and 40 it returns 40.
    return ids.last();
}

// ---------------------------------------------------------------------------------------------
// Register summaries

qint64 TCertificates::GetMaxLastDate()
{
    try {
        // An empty register gives no value and falls through to the default, as does a failed
        // query.
        if (const std::optional<qint64> last = CertNumbering::MaxLastDate(m_store.db()))
            return *last;
    } catch (const std::exception &) {
        // as for an empty register
    }
    // Three days back from today, as a day number like the stored LastDate values.
    return dayNumber(today()) - 3;
}

QDate TCertificates::GetMinCreateDate()
{
    try {
        // Falls back to three days before today for an empty register and for a failed query; only
        // the failure is logged.
        if (const std::optional<QDate> first = CertNumbering::MinCreateDate(m_store.db()))
            return *first;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.GetMinCreateDate"), messageOf(e));
    }
    return today().addDays(-3);
}
