// The mapping of a restore packet's row onto the certificate and goods inserts.
#include "worker/RestoreRow.h"

#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "Platform/BlobText.h"
#include "Platform/sqlite/SqlValues.h"

#include <QDate>

namespace Quillon {

namespace {

constexpr quint32 kError = 1;
constexpr quint32 kAudit = 8;

// The store keeps line breaks as CR LF; the packet carries them as LF.
QString StoredLines(const QString &text)
{
    // Text without a line feed is returned unchanged, so a lone CR in it stays as it is.
    if (!text.contains(QLatin1Char('\n')))
        return text;
    QString out;
    // The extra 8 is only a guess at the number of line breaks; the string grows by itself when
    // there are more.
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A CR is added only where none stands before the LF: "a\nb" becomes "a\r\nb", while
        // "a\r\nb" stays the same, so converting twice does no harm. The test for i == 0 keeps a
        // leading LF from looking at index -1.
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            out += QLatin1Char('\r');
        out += text.at(i);
    }
    return out;
}

QVariant Wide(const QString &text)
{
    return QVariant(Platform::wideToBlob(text));
}

std::optional<qint64> Integer(const QString &text)
{
    bool ok = false;
    // Spaces around the number are allowed, so " 12 " gives 12. Empty text, "12.5" and a number
    // too large for 64 bits all give nullopt, and callers can't tell these cases apart.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The row's attributes by name. Values are asked for in about the order a packet holds them, so
// each search starts after the last attribute found.
class RowReader
{
public:
    // The reader keeps references to the row's attributes and to the log, so both must outlive it.
    RowReader(const CertPacket::PacketRow &row, const RestoreLog &log) : m_attributes(row.attributes), m_log(log) {}

    QString Text(const char *name) const
    {
        const qsizetype at = Find(QLatin1String(name));
        // An absent attribute and an empty one both read as an empty string; where the difference
        // matters, ask Has.
        return at < 0 ? QString() : m_attributes.at(at).second;
    }
    bool Has(const char *name) const { return Find(QLatin1String(name)) >= 0; }
    void Log(quint32 type, const QString &text) const
    {
        // The log may be empty; the mapping then gives the same values without any lines.
        if (m_log)
            m_log(type, text);
    }

    // An integer attribute; the fallback (and its "aaa" line) when absent or no number.
    qint64 IntegerOr(const char *name, qint64 fallback, const QString &failLine, quint32 type = kError) const
    {
        if (const auto value = Integer(Text(name)))
            return *value;
        // The raw text is put after the line, so for an absent attribute the line simply ends at
        // the equals sign.
        Log(type, failLine + Text(name));
        return fallback;
    }

    // A date attribute: the date, or null with the "aaa" line when absent or no date.
    QVariant DateOrNull(const char *name, const QString &failLine, quint32 type = kError) const
    {
        const QDate date = Platform::Sql::dateFromText(Text(name));
        if (date.isValid())
            return date;
        Log(type, failLine + Text(name));
        return QVariant();
    }

    // A name cut to 70 characters (with its line when it was longer).
    QString Name(const char *name, const QString &tooLong) const
    {
        const QString text = Text(name);
        const QString cut = CertPacket::CutName(text);
        // The lengths are enough to see whether CutName shortened the text, so a name within the
        // limit gives no line.
        if (cut.size() != text.size())
            Log(kAudit, tooLong);
        return cut;
    }

private:
    qsizetype Find(QLatin1StringView name) const
    {
        const qsizetype n = m_attributes.size();
        for (qsizetype k = 0; k < n; ++k) {
            // The search goes once round the list from the cursor. With three attributes and the
            // last hit at index 2, the cursor is 3 and the next search starts at 3 % 3 = 0. An
            // empty list never enters the loop, so there is no division by zero, and a miss leaves
            // the cursor where it was.
            const qsizetype at = (m_cursor + k) % n;
            if (m_attributes.at(at).first == name) {
                m_cursor = at + 1;
                return at;
            }
        }
        return -1;
    }

    const CertPacket::Attributes &m_attributes;
    const RestoreLog &m_log;
    // Mutable because const methods such as Text and Has move it; one reader must therefore not be
    // shared between threads.
    mutable qsizetype m_cursor = 0;
};

// "1", "-1" and "true" (any case): an act is there.
bool ActPresent(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    // Other numbers, such as "0" or "2", and any text besides "true" mean no act, and so does an
    // absent attribute.
    const auto value = Integer(t);
    return value && (*value == 1 || *value == -1);
}

// The first value of the row the register cannot hold. The chamber's number has three digits
// and the workstation's two in registration numbers and folder names; blank numbers are
// positive 32-bit numbers on the printed forms.
QString Refusal(const RestoreRowValues &out, bool hasReferenceNo)
{
    const QList<QVariant> &v = out.certificate;
    if (!hasReferenceNo)
        return QStringLiteral("нет регистрационного номера");
    // This looks at the text as the packet gave it, not at the placeholder stored in the
    // certificate values. The message quotes at most 40 characters of it.
    if (out.referenceNo.size() != 14)
        return QStringLiteral("регистрационный номер «%1» должен состоять из 14 символов").arg(out.referenceNo.left(40));
    if (!IsKnownStatus(v[CertParam::status].toLongLong()))
        return QStringLiteral("статус %1 не предусмотрен").arg(v[CertParam::status].toLongLong());
    const struct
    {
        int param;
        qint64 low, high;
        const char *what;
    } ranges[] = {{CertParam::d01, 0, 2147483647, "номер бланка"},
                  {CertParam::x3, 0, 999, "номер палаты"},
                  {CertParam::NumLocale, 0, 99, "номер рабочего места"}};
    // Both bounds are allowed: chamber 999 passes, 1000 and -1 are refused. The values are the
    // mapped ones, so an attribute that was no number is judged by its fallback.
    for (const auto &r : ranges) {
        const qint64 value = v[r.param].toLongLong();
        if (value < r.low || value > r.high)
            return QStringLiteral("%1 %2 вне допустимых пределов (%3–%4)")
                .arg(QString::fromUtf8(r.what))
                .arg(value)
                .arg(r.low)
                .arg(r.high);
    }
    return QString();
}

} // namespace

// Maps one row without stopping at a bad value: each problem is logged, a fallback or null takes
// the value's place, and the mapping goes on. Whether the row can be stored at all is told by
// refusal, which is set at the end, so a caller must look at it before using the values.
RestoreRowValues MapRestoreRow(const CertPacket::PacketRow &row, qint64 id, const RestoreLog &log)
{
    const RowReader r(row, log);
    RestoreRowValues out;
    QList<QVariant> &v = out.certificate;
    // All slots start as null values and are then filled by their CertParam index, so the order of
    // the assignments below doesn't decide the order of the parameters.
    v.resize(CertParam::Count);

    v[CertParam::id] = id;
    v[CertParam::comment] = Wide(StoredLines(r.Text("comment")));

    qint64 status = 0;
    if (!r.Has("status")) {
        r.Log(kError, QStringLiteral("status - обязательный параметр"));
        status = 0;
    } else if (const auto s = Integer(r.Text("status"))) {
        status = *s;
    } else {
        r.Log(kAudit, QStringLiteral("aaa status=") + r.Text("status"));
        status = -1;
    }
    // A status that was no number is -1 by now and already has its line, so it is left out here. A
    // missing one is 0 and is reported as outside 6 to 12 too.
    if (status != -1 && (status < 6 || status > 12))
        r.Log(kError, QStringLiteral("Непредусмотренный статус документа. status=") + QString::number(status));
    v[CertParam::status] = status;

    // Tells a blank number that was really 0 from the 0 that stands in for an absent or unreadable
    // one.
    out.blankRead = Integer(r.Text("blankNo")).has_value();
    v[CertParam::d01] = r.IntegerOr("blankNo", 0, QStringLiteral("aaa blankNo="));

    QString referenceNo = r.Text("referenceNo");
    // Kept before the placeholder is put in, so out.referenceNo holds what the packet said, while
    // the certificate gets a 14-character placeholder when the attribute is absent.
    out.referenceNo = referenceNo;
    if (!r.Has("referenceNo")) {
        r.Log(kError, QStringLiteral("referenceNo - обязательный параметр"));
        referenceNo = QStringLiteral("xxxx0000000000");
    } else if (referenceNo.size() != 14) {
        r.Log(kError, QStringLiteral("referenceNo должен состоять из 14 символов. referenceNo=") + referenceNo);
    }
    v[CertParam::RefereceNo] = referenceNo;

    const QString issuedIn = r.Text("issuedIn");
    if (issuedIn.isEmpty())
        r.Log(kError, QStringLiteral("(issuedIn) Выдан в стране - обязательное поле."));
    v[CertParam::d03] = issuedIn;

    const QString created = r.Text("created");
    // Stays null when the date is absent or unreadable; LastDate is worked out from it further
    // down.
    QVariant x1;
    if (created.isEmpty()) {
        r.Log(kError, QStringLiteral("(created) дата выдачи - обязательное поле."));
    } else if (const QDate d = Platform::Sql::dateFromText(created); d.isValid()) {
        x1 = d;
    } else {
        r.Log(kError, QStringLiteral("(created) неверный вормат даты выдачи. created=") + created);
    }
    v[CertParam::x1] = x1;

    // A name over 70 characters only gets a line here and is stored in full, unlike the names read
    // through Name, which are cut.
    const QString expert = r.Text("expert");
    if (expert.isEmpty())
        r.Log(kError, QStringLiteral("(expert) - обязательное поле."));
    else if (expert.size() > 70)
        r.Log(kError, QStringLiteral("(expert) - не должно быть больше 70 символов."));
    v[CertParam::x2] = expert;

    // The fallbacks 999 and 99 are the upper bounds in Refusal, so an absent or unreadable number
    // is logged but does not by itself get the row refused.
    v[CertParam::x3] = r.IntegerOr("tppNumber", 999, QStringLiteral("aaa tppNumber="));
    v[CertParam::NumLocale] = r.IntegerOr("armNumber", 99, QStringLiteral("aaa armNumber="));

    v[CertParam::Sender] = Wide(StoredLines(r.Text("sender")));
    if (!r.Has("exporter"))
        r.Log(kError, QStringLiteral("(exporter) exporter - обязательное поле."));
    if (r.Text("exporter").isEmpty())
        r.Log(kError, QStringLiteral("(exporter) exporter - обязательное поле."));
    v[CertParam::Exporter] = Wide(StoredLines(r.Text("exporter")));
    v[CertParam::Recipient] = Wide(StoredLines(r.Text("recipient")));
    if (!r.Has("importer"))
        r.Log(kError, QStringLiteral("(importer) importer - обязательное поле."));
    if (r.Text("importer").isEmpty())
        r.Log(kError, QStringLiteral("(importer) importer - обязательное поле."));
    v[CertParam::Importer] = Wide(StoredLines(r.Text("importer")));
    v[CertParam::d3] = Wide(StoredLines(r.Text("transport")));
    v[CertParam::d4] = Wide(StoredLines(r.Text("supportInfo")));
    v[CertParam::d111] = Wide(StoredLines(r.Text("tppInfo")));
    v[CertParam::d112] = r.DateOrNull("issued", QStringLiteral("aaa issued="));

    const QString madeIn = r.Text("madeIn");
    if (madeIn.isEmpty())
        r.Log(kError, QStringLiteral("(madeIn) Заявлено производство в стране - обязательное поле."));
    v[CertParam::d121] = madeIn;
    const QString forCountry = r.Text("forCountry");
    if (forCountry.isEmpty())
        r.Log(kError, QStringLiteral("(forCountry) выдан в - обязательное поле."));
    v[CertParam::d122] = forCountry;

    if (r.Text("declaration").isEmpty())
        r.Log(kError, QStringLiteral("(declaration) 13. Дата - обязательное поле."));
    v[CertParam::d123] = r.DateOrNull("declaration", QStringLiteral("aaa declaration="));

    // A certificate never changed has no "modified": nothing to report then.
    v[CertParam::DateBad] = r.Has("modified") ? r.DateOrNull("modified", QStringLiteral("aaa modified="), kAudit)
                                              : QVariant();
    v[CertParam::AuthorBad] = r.Name("modifierExpert", QStringLiteral("modifierExpert не должен превышать 70 символов"));
    v[CertParam::TextBad] = Wide(StoredLines(r.Text("modificationComment")));
    v[CertParam::People] = r.Name("issueExpert", QStringLiteral("issueExpert не должен превышать 70 символов"));

    // The three parts are taken from the stored number, so for an absent referenceNo they come
    // from the placeholder. A number under 4 characters gets "xx", and a part that can't be read
    // as a number becomes 0.
    v[CertParam::RefNumCC] = referenceNo.size() >= 4 ? RefNumCCOf(referenceNo) : QStringLiteral("xx");
    v[CertParam::RefNumG] = qint64(RefNumGOf(referenceNo).value_or(0));
    v[CertParam::RefNumNum] = qint64(RefNumNumOf(referenceNo).value_or(0));
    v[CertParam::People13] = r.Name("declaratorFio", QStringLiteral("declaratorFio не должен превышать 70 символов"));
    // No attribute of the packet feeds this value or the next one; both go in as null.
    v[CertParam::Locale13] = QVariant();
    v[CertParam::d114] = QVariant();
    v[CertParam::goDuplicate] = r.Text("hasDuplicate");
    v[CertParam::goInstead] = r.Text("replacedBy");
    v[CertParam::goCancel] = r.Text("replacementFor");
    v[CertParam::goTrue] = r.Text("duplicateFor");
    // Must come after x1 and DateBad are set, and either of them may be null here.
    v[CertParam::LastDate] = MaxDayOf(v[CertParam::x1], v[CertParam::DateBad]);

    static const char *const fontSizeNames[13] = {"fSize1", "fSize2",  "fSize3",  "fSize4", "fSize5",
                                                  "fSize6", "fSize7",  "fSize8",  "fSize9", "fSize10",
                                                  "fSize11", "fSize12", "fSize13"};
    for (int i = 0; i < 13; ++i) {
        const auto size = Integer(r.Text(fontSizeNames[i]));
        // Relies on the thirteen size parameters standing next to each other in CertParam: fSize13
        // lands at fSize1 + 12. An absent or unreadable size becomes 10 without a line in the log.
        v[CertParam::fSize1 + i] = size.value_or(10);
    }

    // Box 14: only the row's own act, never a value of another row.
    const bool act = ActPresent(r.Text("actPresent"));
    // The stored flag is the reverse of the attribute: it is true when the row has no act.
    v[CertParam::actPresent14] = !act;
    v[CertParam::actDate14] = QVariant();
    v[CertParam::actNumber14] = Wide(QString());
    if (act) {
        if (r.Text("actDate").isEmpty())
            r.Log(kError, QStringLiteral("(actDate) 14. Дата - обязательное поле."));
        const QVariant date = r.DateOrNull("actDate", QStringLiteral("aaa actDate="));
        // This date is stored as a day number, unlike the other dates of the row, which are stored
        // as dates. A null one is kept from the conversion and leaves the null set above.
        if (!date.isNull())
            v[CertParam::actDate14] = Platform::Sql::dayNumber(date.toDate());
        v[CertParam::actNumber14] = Wide(r.Text("actNumber"));
    }

    const auto &names = CertPacket::GoodsAttributeNames();
    out.goods.reserve(row.goods.size());
    for (const CertPacket::Attributes &commodity : row.goods) {
        std::array<QByteArray, 8> goods;
        // The position in names decides the position in the array, so the list must not have more
        // than 8 entries.
        for (size_t i = 0; i < names.size(); ++i) {
            QString value;
            // The loop runs to the end, so the last of several attributes with the same name
            // counts. A name that isn't there leaves the value empty, and the slot still gets the
            // blob of an empty text.
            for (const auto &a : commodity)
                if (a.first == names[i])
                    value = a.second;
            goods[i] = Platform::wideToBlob(StoredLines(value));
        }
        out.goods.append(goods);
    }
    // Comes last because it reads the finished values. Has is asked again to tell an absent number
    // from an empty one: the first is refused as missing, the second for not having 14 characters.
    out.refusal = Refusal(out, r.Has("referenceNo"));
    return out;
}

} // namespace Quillon
