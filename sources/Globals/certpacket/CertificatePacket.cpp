// The certificate exchange packet: conversions of the values and the streaming writer.
#include "Globals/certpacket/CertificatePacket.h"

#include "Globals/text/TobrinWin.h"
#include "Platform/sqlite/SqlValues.h"

#include <QDate>

#include <algorithm>
#include <optional>

namespace CertPacket {

namespace {

// Counted in UTF-16 code units, as QString counts, so a character outside the BMP takes two of the
// 70.
constexpr qsizetype kNameLength = 70;
// Measured on the UTF-8 bytes in the buffer and tested after a whole row is added, so a piece
// given to the sink can be larger than this.
constexpr qsizetype kFlushSize = 256 * 1024;

// Tests a single code unit and says nothing about surrogates; CleanXmlText handles those itself,
// because they need a look at the neighbouring unit.
bool IsInvalidXmlUnit(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

// One attribute: name="value" with the escapes of the packet.
void AppendAttribute(QString &out, QLatin1StringView name, const QString &value, bool lineBreaks)
{
    // The value is escaped here but not cleaned. Free text has to come through AppendText, since a
    // control character would pass this loop unchanged; numbers, dates and flags contain none and
    // are passed directly.
    out += QLatin1Char(' ');
    out += name;
    out += QLatin1String("=\"");
    // The characters between two escapes go in as one piece.
    const QChar *plain = value.constData();
    const QChar *const end = plain + value.size();
    // plain marks the start of the run not yet copied. The continue statements belong to this
    // loop, so an ordinary character just lengthens the run. With lineBreaks on, "a\r\nb" gives
    // "a", an empty escape for the CR, then the LF reference and "b".
    for (const QChar *at = plain; at != end; ++at) {
        QLatin1StringView escape;
        switch (at->unicode()) {
        case u'&': escape = QLatin1StringView("&amp;"); break;
        case u'<': escape = QLatin1StringView("&lt;"); break;
        case u'"': escape = QLatin1StringView("&quot;"); break;
        case u'\t': escape = QLatin1StringView("&#x9;"); break;
        // With lineBreaks the escape stays empty, so the run before the CR is copied and the CR
        // itself is skipped. Without it the CR remains part of the run and is written raw.
        case u'\r':
            if (!lineBreaks)
                continue;
            break;
        case u'\n':
            if (!lineBreaks)
                continue;
            escape = QLatin1StringView("&#xA;");
            break;
        default: continue;
        }
        out.append(plain, at - plain);
        out += escape;
        plain = at + 1;
    }
    out.append(plain, end - plain);
    out += QLatin1Char('"');
}

// A text attribute: cleaned, with or without its line breaks as references.
void AppendText(QString &out, QLatin1StringView name, const QString &value, bool lineBreaks)
{
    AppendAttribute(out, name, CleanXmlText(value), lineBreaks);
}

// An integer column's value: decimal digits; nothing for NULL; raises for a value that is none.
std::optional<qint64> IntegerValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    // SQLite lets a column hold a value of another type, so the type of each value decides the
    // conversion, not the column it came from.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The round trip through qint64 accepts only a real without a fraction: 3.0 gives 3, while
        // 3.5 comes back as 3.0, differs and ends in the exception below.
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return static_cast<qint64>(d);
        break;
    }
    default: {
        bool ok = false;
        // Text may have blanks around it: " 42 " gives 42. Empty text and "4.0" fail the
        // conversion and reach the throw.
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    }
    throw std::invalid_argument(QStringLiteral("'%1' не является допустимым целым числом").arg(value.toString()).toStdString());
}

// Runs one conversion of a row; a failure of it becomes the row's failure under that label.
template<typename F>
void Step(const QString &referenceNo, const char *label, F &&f)
{
    // An ERowError passes unchanged, so a failure that already has its certificate and label is
    // not wrapped twice. The other exceptions are read back as UTF-8, which is what toStdString
    // produced when they were thrown.
    try {
        f();
    } catch (const ERowError &) {
        throw;
    } catch (const std::exception &e) {
        throw ERowError(referenceNo, QLatin1String(label) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
    }
}

// Builds the whole row in a local string and returns it only when every conversion has succeeded.
// A throw anywhere discards the partial text, which is what lets Writer::Row leave its buffer
// untouched for a failed row.
QString RowText(const CertificateValues &v)
{
    const QString &ref = v.referenceNo;
    QString out;
    out.reserve(4096);
    out += QLatin1String("<row");
    // Set inside the first step and read again further down to decide on replacementFor. That step
    // either assigns it or throws, so the 0 is never what the later test sees.
    qint64 status = 0;
    Step(ref, "error 01", [&] {
        AppendText(out, QLatin1StringView("comment"), v.comment, true);
        const auto s = IntegerValue(v.status);
        if (!s)
            throw std::invalid_argument("не указан статус");
        status = *s;
        AppendAttribute(out, QLatin1StringView("status"), QString::number(status), false);
        // A missing blank number is not a failure, unlike a missing status: it is written as the
        // number 0. A value that is no integer still fails the row.
        const auto blank = IntegerValue(v.blankNumber);
        AppendAttribute(out, QLatin1StringView("blankNo"),
                        QString::fromLatin1(PadLeft(QByteArray::number(blank.value_or(0)), '0', 7)), false);
        AppendText(out, QLatin1StringView("referenceNo"), v.referenceNo, false);
    });
    AppendText(out, QLatin1StringView("issuedIn"), v.issuedIn, false);
    Step(ref, "error 03", [&] {
        // A null date leaves the attribute out and the row goes on; a value that is no date raises
        // and fails the row under this label.
        const QString created = DateValueText(v.created);
        if (!created.isNull())
            AppendAttribute(out, QLatin1StringView("created"), created, false);
    });
    // The expert's name is cut before it is cleaned (the other names after).
    AppendText(out, QLatin1StringView("expert"), CutName(v.expert), false);
    Step(ref, "error 05", [&] {
        if (const auto n = IntegerValue(v.tppNumber))
            AppendAttribute(out, QLatin1StringView("tppNumber"), QString::number(*n), false);
    });
    Step(ref, "error 06", [&] {
        if (const auto n = IntegerValue(v.armNumber))
            AppendAttribute(out, QLatin1StringView("armNumber"), QString::number(*n), false);
    });
    AppendText(out, QLatin1StringView("sender"), v.sender, true);
    AppendText(out, QLatin1StringView("exporter"), v.exporter, true);
    AppendText(out, QLatin1StringView("recipient"), v.recipient, true);
    AppendText(out, QLatin1StringView("importer"), v.importer, true);
    AppendText(out, QLatin1StringView("transport"), v.transport, true);
    AppendText(out, QLatin1StringView("supportInfo"), v.supportInfo, true);
    AppendText(out, QLatin1StringView("tppInfo"), v.tppInfo, true);
    // For dates the row cannot do without: here a null is an error too, where created and modified
    // simply omit their attribute.
    const auto requiredDate = [&](const char *label, QLatin1StringView name, const QVariant &value) {
        Step(ref, label, [&] {
            const QString text = DateValueText(value);
            if (text.isNull())
                throw std::invalid_argument("не указана дата");
            AppendAttribute(out, name, text, false);
        });
    };
    requiredDate("error 14", QLatin1StringView("issued"), v.issued);
    AppendText(out, QLatin1StringView("madeIn"), v.madeIn, false);
    AppendText(out, QLatin1StringView("forCountry"), v.forCountry, false);
    requiredDate("error 17", QLatin1StringView("declaration"), v.declaration);
    // Cleaning first means that removed characters do not use up the 70 units. AppendText cleans
    // again, which changes nothing, because CutName never splits a pair and so leaves no lone
    // surrogate behind.
    AppendText(out, QLatin1StringView("declaratorFio"), CutName(CleanXmlText(v.declaratorFio)), false);
    Step(ref, "error 19", [&] {
        const QString modified = DateValueText(v.modified);
        // This one date is treated like a null, so the attribute is left out instead of carrying
        // it.
        if (!modified.isNull() && modified != QLatin1String("30.12.1899"))
            AppendAttribute(out, QLatin1StringView("modified"), modified, false);
    });
    AppendText(out, QLatin1StringView("modifierExpert"), CutName(CleanXmlText(v.modifierExpert)), false);
    AppendText(out, QLatin1StringView("modificationComment"), v.modificationComment, true);
    AppendText(out, QLatin1StringView("issueExpert"), CutName(CleanXmlText(v.issueExpert)), false);
    AppendText(out, QLatin1StringView("hasDuplicate"), v.hasDuplicate, false);
    AppendText(out, QLatin1StringView("replacedBy"), v.replacedBy, false);
    if (status != 7)
        AppendText(out, QLatin1StringView("replacementFor"), v.replacementFor, false);
    AppendText(out, QLatin1StringView("duplicateFor"), v.duplicateFor, false);
    // A size that cannot be read ends the sizes; the row goes on.
    try {
        for (int i = 0; i < 13; ++i) {
            // The number in the name comes from the index, so a null leaves a gap and does not
            // shift the later sizes. With the second null, fSize1 is followed by fSize3.
            // IntegerValue throws before anything is appended, so no half-written attribute
            // remains.
            if (const auto n = IntegerValue(v.fontSizes[static_cast<size_t>(i)])) {
                // The array must be a named variable: the Latin-1 view made from it below does not
                // own its bytes.
                const QByteArray name = "fSize" + QByteArray::number(i + 1);
                AppendAttribute(out, QLatin1StringView(name), QString::number(*n), false);
            }
        }
    } catch (const std::invalid_argument &) {
    }
    Step(ref, "error 18", [&] {
        if (v.actPresent.isNull() || !v.actPresent.isValid())
            throw std::invalid_argument("не указан признак акта");
        const bool present = Platform::Sql::boolFromValue(v.actPresent);
        AppendAttribute(out, QLatin1StringView("actPresent"), BoolToFlagText(present), false);
        // The date and number go out only when the flag is false. A null day counts as day 0, so
        // actDate is then still written; an unreadable one fails the row.
        if (!present) {
            const qint64 day = IntegerValue(v.actDate).value_or(0);
            AppendAttribute(out, QLatin1StringView("actDate"),
                            Platform::Sql::dateText(Platform::Sql::dateFromDayNumber(static_cast<double>(day))), false);
            AppendText(out, QLatin1StringView("actNumber"), v.actNumber, false);
        }
    });
    // The empty list element is written even without goods, because a reader takes a row with no
    // uGoodsList as incomplete.
    if (v.goods.isEmpty()) {
        out += QLatin1String("><uGoodsList/></row>");
        return out;
    }
    out += QLatin1String("><uGoodsList>");
    const auto &names = GoodsAttributeNames();
    for (const GoodsValues &g : v.goods) {
        out += QLatin1String("<commodity");
        // Names and values are paired by index alone, so the order of GoodsAttributeNames and the
        // order in which GoodsValues is filled must change together.
        for (size_t i = 0; i < names.size(); ++i)
            AppendText(out, QLatin1StringView(names[i].toLatin1()), g[i], true);
        out += QLatin1String("/>");
    }
    out += QLatin1String("</uGoodsList></row>");
    return out;
}

} // namespace

// The base class holds the full message as UTF-8, while the number and the reason are also kept
// apart for callers that want them without parsing it.
ERowError::ERowError(const QString &referenceNo, const QString &reason)
    : std::runtime_error((QStringLiteral("сертификат ") + referenceNo + QStringLiteral(": ") + reason).toStdString()),
      m_referenceNo(referenceNo), m_reason(reason)
{
}

QString PacketRow::value(const QString &name) const
{
    // The first match wins if a name occurs twice. An attribute that is present but empty gives an
    // empty string, which isNull can tell from an absent one.
    for (const auto &a : attributes)
        if (a.first == name)
            return a.second;
    return QString();
}

const std::array<QString, 8> &GoodsAttributeNames()
{
    // Built once on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::array<QString, 8> names = {
        QStringLiteral("itemOrder"), QStringLiteral("packageCount"), QStringLiteral("packageType"),
        QStringLiteral("title"),     QStringLiteral("origin"),       QStringLiteral("brutto"),
        QStringLiteral("netto"),     QStringLiteral("documents")};
    return names;
}

QString CleanXmlText(const QString &text)
{
    // Most texts have nothing to clean: they are handed back as they are, without a copy.
    const auto needsCleaning = [](QChar c) { return c.isSurrogate() || IsInvalidXmlUnit(c.unicode()); };
    // Any surrogate sends the text down the slow path, even a proper pair, which is then copied
    // through unchanged.
    if (std::none_of(text.cbegin(), text.cend(), needsCleaning))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            // A high half counts as paired only if a low half follows directly; the bound check
            // covers one at the very end. The ++i consumes the low half, so any low half met by
            // the branch below is a lone one.
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out += text.at(i);
                out += text.at(++i);
            } else {
                out += QChar(0xFFFD);
            }
        } else if (QChar::isLowSurrogate(c)) {
            out += QChar(0xFFFD);
        } else if (!IsInvalidXmlUnit(c)) {
            out += text.at(i);
        }
    }
    return out;
}

QString CutName(const QString &text)
{
    if (text.size() <= kNameLength)
        return text;
    qsizetype length = kNameLength;
    // If units 69 and 70, counted from 0, form a pair, the cut falls back to 69 units. Reading at
    // index 70 is valid because the text is longer than 70 here.
    if (QChar::isHighSurrogate(text.at(length - 1).unicode()) && QChar::isLowSurrogate(text.at(length).unicode()))
        --length;
    return text.left(length);
}

QString DateValueText(const QVariant &value)
{
    // Callers rely on three outcomes: a null string for no value, text for a date, and an
    // exception for anything else. Step turns the exception into the row's failure.
    if (value.isNull() || !value.isValid())
        return QString();
    const QDate date = Platform::Sql::dateFromValue(value);
    if (!date.isValid())
        throw std::invalid_argument(QStringLiteral("'%1' не является допустимой датой").arg(value.toString()).toStdString());
    return Platform::Sql::dateText(date);
}

Writer::Writer(Sink sink) : m_sink(std::move(sink))
{
}

// Must come first and once: it opens dataPacket, which stays open until End. The bytes only go
// into the buffer and reach the sink with a later flush.
void Writer::Begin(const Header &header, const Workstation &w)
{
    QString out;
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<dataPacket version=\"2.0\" "
                         "name=\"mcod\"");
    AppendText(out, QLatin1StringView("Program"), header.program, false);
    AppendText(out, QLatin1StringView("ProgramVersion"), header.programVersion, false);
    AppendText(out, QLatin1StringView("ProgramFullVersion"), header.programFullVersion, false);
    AppendAttribute(out, QLatin1StringView("NumTPP"), QString::number(header.numTpp), false);
    AppendAttribute(out, QLatin1StringView("NumARM"), QString::number(header.numArm), false);
    AppendText(out, QLatin1StringView("DateOfCreate"), header.dateOfCreate, false);
    out += QLatin1String(">\n<arm");
    AppendText(out, QLatin1StringView("lastKnownChange"),
               w.lastKnownChange.isEmpty() ? QStringLiteral("0") : w.lastKnownChange, false);
    AppendText(out, QLatin1StringView("netVersion"), w.netVersion, false);
    AppendText(out, QLatin1StringView("programPath"), w.programPath, false);
    AppendText(out, QLatin1StringView("memory"), w.memory, false);
    AppendText(out, QLatin1StringView("driveCapacity"), w.driveCapacity, false);
    AppendText(out, QLatin1StringView("freeSpace"), w.freeSpace, false);
    // The processor's lines are one line in the packet.
    QString cpu = w.cpu;
    // The CR LF pairs go first so that each becomes one blank; replacing the single characters
    // first would give two.
    cpu.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    AppendText(out, QLatin1StringView("cpu"), cpu, false);
    AppendText(out, QLatin1StringView("defaultBrowser"), w.defaultBrowser, false);
    AppendText(out, QLatin1StringView("osVersion"), w.osVersion, false);
    AppendAttribute(out, QLatin1StringView("stat7"), QString::number(w.stat7), false);
    AppendAttribute(out, QLatin1StringView("stat8"), QString::number(w.stat8), false);
    AppendAttribute(out, QLatin1StringView("stat9"), QString::number(w.stat9), false);
    AppendAttribute(out, QLatin1StringView("stat10"), QString::number(w.stat10), false);
    AppendAttribute(out, QLatin1StringView("stat11"), QString::number(w.stat11), false);
    out += QLatin1String("/>");
    m_buffer += out.toUtf8();
}

void Writer::Row(const CertificateValues &row)
{
    // If RowText throws, neither the buffer nor the count has changed, so the caller can skip that
    // certificate and go on with the next.
    m_buffer += RowText(row).toUtf8();
    ++m_rows;
    Flush(false);
}

void Writer::End()
{
    // Without this call the root element stays open and the bytes below the flush size never reach
    // the sink. No row may follow it.
    m_buffer += "</dataPacket>";
    Flush(true);
}

void Writer::Flush(bool force)
{
    if (m_buffer.isEmpty() || (!force && m_buffer.size() < kFlushSize))
        return;
    // The sink gets a reference to the buffer, which is cleared as soon as it returns. If the sink
    // throws, the bytes stay and are offered again at the next flush.
    m_sink(m_buffer);
    m_buffer.clear();
}

} // namespace CertPacket
