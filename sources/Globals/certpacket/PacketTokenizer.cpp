// The exchange packet's XML tokenizer; see PacketTokenizer.h.
#include "Globals/certpacket/PacketTokenizer.h"

#include "Globals/certpacket/CertificatePacket.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace CertPacket {

namespace {

// Both the least free room Refill keeps before each read and the first size of the buffer. Once
// unread bytes are carried over to the buffer's start, less than this is free, so the buffer grows
// to twice its size, 512 KiB at the first growth.
constexpr qsizetype kChunk = 256 * 1024;

// Takes an int so that the negative value for the end of input can be passed straight in; it is no
// blank, which is what ends the loop in SkipBlanks.
bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters XML 1.0 allows in a document: no control characters but tab, LF and CR, no
// surrogates, and neither U+FFFE nor U+FFFF. CheckText applies it to literal characters and
// CheckReference to those given by number.
bool IsXmlChar(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The colon counts as a name character here, so ReadName takes a prefixed name whole; where the
// colon may stand is checked later by CheckNames.
bool IsNameStart(uint c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
        || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 || (c >= 0x300 && c <= 0x36F)
        || (c >= 0x203F && c <= 0x2040);
}

// The code point of the UTF-8 sequence at p (n bytes available) and its length; 0 when it is
// not well-formed (overlong, a surrogate, beyond U+10FFFF, cut short).
int DecodeUtf8(const unsigned char *p, qsizetype n, uint *code)
{
    const uint b = p[0];
    int length = 0;
    uint c = 0, low = 0;
    // The lead byte gives the length, the first payload bits and, in low, the smallest code point
    // that needs that length. 0xC0, 0xC1 and anything above 0xF4 can start no well-formed
    // sequence. Example: D0 BF gives c = 0x10, then (0x10 << 6) | 0x3F = 0x43F, with length 2.
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F, low = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, low = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, low = 0x10000;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    // The lead byte alone does not rule out everything: E0 80 80 decodes to 0, below 0x800, so it
    // is overlong, and F4 90 80 80 decodes to 0x110000, past the last code point.
    if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return length;
}

// The inverse of DecodeUtf8, without its checks: c must be a valid code point, which
// CheckReference has made sure of for references. Example: 0x20AC takes the three-byte branch and
// gives E2 82 AC.
void AppendUtf8(QByteArray &out, uint c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// An FNV-1a hash; the unsigned product wraps modulo 2^32. It only picks the bucket where
// ReadStartTag starts looking, and names are then compared in full, so a collision costs time but
// never reports a false duplicate.
quint32 NameHash(QByteArrayView name)
{
    quint32 h = 2166136261u;
    for (const char c : name)
        h = (h ^ quint8(c)) * 16777619u;
    return h;
}

// What the characters of a stretch may hold.
enum class Stretch { Text, Attribute, Raw };

} // namespace

// Nothing is read from the device yet: the window from m_pos to m_end is empty, and the first byte
// asked for makes Refill read.
PacketTokenizer::PacketTokenizer(QIODevice *device, qint64 longestRun) : m_device(device), m_longestRun(longestRun)
{
    m_buffer.resize(kChunk);
    m_data = m_buffer.constData();
    m_pos = m_end = 0;
}

// The whole packet is there from the start, so m_atEnd is set and Refill returns at once. It
// therefore never moves or writes to these bytes, and the run limit does not apply.
PacketTokenizer::PacketTokenizer(const QByteArray &bytes) : m_buffer(bytes), m_end(bytes.size()), m_atEnd(true)
{
    m_data = m_buffer.constData();
}

// The line of m_pos, counting from 1: m_lines holds the line breaks already dropped from the
// buffer, and those between its start and m_pos are counted on demand. As markup is consumed only
// after it has been checked, an error usually names the line where the tag or text starts, not the
// exact spot inside it.
qint64 PacketTokenizer::Line() const
{
    return 1 + m_lines + std::count(m_data, m_data + m_pos, '\n');
}

void PacketTokenizer::Fail(const QString &what) const
{
    throw EReadError(QStringLiteral("пакет, строка %1: %2").arg(Line()).arg(what).toStdString());
}

// Makes the byte at place i, counted from m_pos, available and returns it, or -1 at the end of
// input. It may move the bytes and reallocate the buffer, so pointers and views into m_data must
// be taken again afterwards; places relative to m_pos stay true.
int PacketTokenizer::Refill(qsizetype i)
{
    if (!m_device || m_atEnd)
        return -1;
    // As i is counted from m_pos, it is the length of what is being held unconsumed. Without this
    // limit one endless text or value would grow the buffer without bound; a limit of 0 or less
    // switches the check off.
    if (m_longestRun > 0 && i >= m_longestRun)
        Fail(QStringLiteral("более %1 байт без разметки").arg(m_longestRun));
    // Drops the consumed bytes. Their line breaks must be counted before the move overwrites them,
    // or Line would fall behind.
    if (m_pos > 0) {
        m_lines += std::count(m_data, m_data + m_pos, '\n');
        std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(m_end - m_pos));
        m_end -= m_pos;
        m_pos = 0;
    }
    // One read may bring fewer bytes than needed, so reading goes on until place i is covered. A
    // read of 0 bytes is taken as the end of input, and the device is not asked again.
    while (m_end <= i) {
        if (m_buffer.size() - m_end < kChunk)
            m_buffer.resize(std::max(m_buffer.size() * 2, m_end + kChunk));
        const qint64 n = m_device->read(m_buffer.data() + m_end, m_buffer.size() - m_end);
        // Set anew after every read, as resizing the buffer may have moved its storage, and before
        // any Fail, because Line reads through m_data.
        m_data = m_buffer.constData();
        if (n < 0)
            Fail(QStringLiteral("пакет не читается: ") + m_device->errorString());
        if (n == 0) {
            m_atEnd = true;
            return -1;
        }
        m_end += n;
    }
    return static_cast<unsigned char>(m_data[i]);
}

// Searches for text starting at place from, reading more input as needed, and returns its place
// relative to m_pos, or -1 if the input ends first. On success everything up to the match is in
// the buffer, so callers can go over that stretch with plain pointers.
qsizetype PacketTokenizer::Find(qsizetype from, QByteArrayView text)
{
    for (;;) {
        const qsizetype available = m_end - m_pos;
        if (from + text.size() <= available) {
            const void *hit = memmem(m_data + m_pos + from, size_t(available - from), text.data(), size_t(text.size()));
            if (hit)
                return static_cast<const char *>(hit) - (m_data + m_pos);
            // Does not search the same bytes again, but keeps the last text.size() - 1 of them, as
            // the text may be split between two reads. With 100 bytes available and a text of 3,
            // the search resumes at 98.
            from = std::max(from, available - text.size() + 1);
        }
        if (Refill(m_end - m_pos) < 0)
            return -1;
    }
}

// Stops at the first byte that differs, so no more input is asked for than the comparison needs.
bool PacketTokenizer::Has(qsizetype at, QByteArrayView text)
{
    for (qsizetype k = 0; k < text.size(); ++k)
        if (At(at + k) != static_cast<unsigned char>(text[k]))
            return false;
    return true;
}

// Only moves the mark; the bytes stay where they are until Refill next shifts the buffer. That is
// why attribute places remain usable after the tag has been consumed.
void PacketTokenizer::Consume(qsizetype n)
{
    m_pos += n;
}

qsizetype PacketTokenizer::SkipBlanks(qsizetype at)
{
    while (IsBlank(At(at)))
        ++at;
    return at;
}

// Returns the place just past the name starting at place at, and fails if there is none. Neither
// the character that ends the name nor anything after it is checked; that is left to the caller.
qsizetype PacketTokenizer::ReadName(qsizetype at)
{
    // ASCII names (all of a packet's) straight from the buffer; the rest byte by byte below.
    qsizetype i = at;
    while (m_pos + i < m_end) {
        const auto b = static_cast<unsigned char>(m_data[m_pos + i]);
        if (b >= 0x80 || !(i == at ? IsNameStart(b) : IsNameChar(b)))
            break;
        ++i;
    }
    // Takes over where the quick loop stopped, be it at a non-ASCII byte, at the end of the
    // buffered bytes or at the end of the name. At may refill the buffer, so the bytes of a
    // sequence are copied out before decoding rather than pointed to.
    for (;;) {
        const int b = At(i);
        uint c = uint(b);
        int length = 1;
        if (b < 0) {
            break;
        } else if (b >= 0x80) {
            unsigned char bytes[4];
            qsizetype n = 0;
            for (; n < 4 && At(i + n) >= 0; ++n)
                bytes[n] = static_cast<unsigned char>(At(i + n));
            length = DecodeUtf8(bytes, n, &c);
            if (length == 0)
                Fail(QStringLiteral("текст не в кодировке UTF-8"));
        }
        if (!(i == at ? IsNameStart(c) : IsNameChar(c)))
            break;
        i += length;
    }
    if (i == at)
        Fail(QStringLiteral("ожидается имя"));
    return i;
}

// Checks the reference whose ampersand is at place at and returns the place after its semicolon.
// The semicolon has to come before end, so a reference cannot run past its text or value. Only the
// five predefined entities are known by name.
qsizetype PacketTokenizer::CheckReference(qsizetype at, qsizetype end)
{
    const char *p = m_data + m_pos;
    const auto semicolon = static_cast<const char *>(std::memchr(p + at, ';', size_t(end - at)));
    if (!semicolon)
        Fail(QStringLiteral("ссылка не закрыта"));
    const QByteArrayView name(p + at + 1, semicolon - (p + at + 1));
    if (name.startsWith('#')) {
        uint c = 0;
        const bool hex = name.size() > 1 && name[1] == 'x';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        // Eight digits at most keep the sum within 32 bits: FFFFFFFF still fits, and so does
        // 99999999. Example: &#x41; gives 4 * 16 + 1 = 65.
        if (digits.isEmpty() || digits.size() > 8)
            Fail(QStringLiteral("неверная ссылка на символ"));
        for (const char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0)
                Fail(QStringLiteral("неверная ссылка на символ"));
            c = c * (hex ? 16 : 10) + uint(v);
        }
        if (!IsXmlChar(c))
            Fail(QStringLiteral("ссылка на недопустимый в XML символ"));
    } else if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot") {
        Fail(QStringLiteral("необъявленная сущность: ") + QString::fromUtf8(name));
    }
    return semicolon - p + 1;
}

// Checks the characters from at to end, which must already be in the buffer. Returns true if the
// stretch holds a reference, tab or line break, that is, if AttributeValue cannot take the bytes
// as they stand; non-ASCII letters do not count. Raw, used for comments, CDATA and instructions,
// still checks the encoding and the characters but gives no meaning to & or <.
bool PacketTokenizer::CheckText(qsizetype at, qsizetype end, int stretch)
{
    const auto *p = reinterpret_cast<const unsigned char *>(m_data + m_pos);
    const auto kind = Stretch(stretch);
    bool special = false;
    qsizetype i = at;
    while (i < end) {
        const unsigned char b = p[i];
        if (b >= 0x20 && b < 0x80) {
            if (kind != Stretch::Raw) {
                if (b == '&') {
                    i = CheckReference(i, end);
                    special = true;
                    continue;
                }
                if (b == '<')
                    Fail(QStringLiteral("«<» внутри значения атрибута"));
                if (b == ']' && kind == Stretch::Text && i + 2 < end && p[i + 1] == ']' && p[i + 2] == '>')
                    Fail(QStringLiteral("«]]>» внутри текста"));
            }
            ++i;
        } else if (b < 0x80) {
            if (b != '\t' && b != '\n' && b != '\r')
                Fail(QStringLiteral("недопустимый в XML символ (%1)").arg(uint(b)));
            special = true;
            ++i;
        } else {
            uint c = 0;
            const int length = DecodeUtf8(p + i, end - i, &c);
            if (length == 0)
                Fail(QStringLiteral("текст не в кодировке UTF-8"));
            if (!IsXmlChar(c))
                Fail(QStringLiteral("недопустимый в XML символ (U+%1)").arg(c, 4, 16, QLatin1Char('0')));
            i += length;
        }
    }
    return special;
}

// Takes the place after an attribute's name, allows blanks around the equals sign, and returns the
// place of the opening quote, so the caller can look for a closing one of the same kind.
qsizetype PacketTokenizer::ValueQuote(qsizetype nameEnd)
{
    qsizetype q = SkipBlanks(nameEnd);
    if (At(q) != '=')
        Fail(QStringLiteral("после имени атрибута нет «=»"));
    q = SkipBlanks(q + 1);
    if (At(q) != '"' && At(q) != '\'')
        Fail(QStringLiteral("значение атрибута должно быть в кавычках"));
    return q;
}

void PacketTokenizer::ReadDeclaration()
{
    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>: the pseudo-attributes in this order.
    const qsizetype end = Find(5, "?>");
    if (end < 0)
        Fail(QStringLiteral("объявление XML не закрыто"));
    qsizetype at = 5;
    const char *const names[] = {"version", "encoding", "standalone"};
    int next = 0;
    // Each round reads a blank and one name="value" pair; only the blank stretch right before ?>
    // ends the loop.
    for (;;) {
        const qsizetype blank = SkipBlanks(at);
        if (blank == end)
            break;
        if (blank == at)
            Fail(QStringLiteral("неверное объявление XML"));
        const qsizetype nameEnd = ReadName(blank);
        const QByteArrayView name(m_data + m_pos + blank, nameEnd - blank);
        // next only moves forward, which enforces the order: an optional name may be skipped, but
        // a repeated or late one runs next up to 3 and fails. After version, standalone alone is
        // accepted, and an encoding following it is not. The first pair, at place 5, must be
        // version.
        while (next < 3 && name != names[next])
            ++next;
        if (next == 3 || (at == 5 && next != 0))
            Fail(QStringLiteral("неверное объявление XML"));
        const qsizetype q = ValueQuote(nameEnd);
        const int quote = At(q);
        const auto close = static_cast<const char *>(std::memchr(m_data + m_pos + q + 1, quote, size_t(end - q - 1)));
        if (!close)
            Fail(QStringLiteral("неверное объявление XML"));
        const QByteArrayView value(m_data + m_pos + q + 1, close - (m_data + m_pos + q + 1));
        if (next == 0 && value != "1.0")
            Fail(QStringLiteral("версия XML %1 не читается").arg(QString::fromUtf8(value)));
        if (next == 1 && value.compare("UTF-8", Qt::CaseInsensitive) != 0)
            Fail(QStringLiteral("читаются только пакеты в кодировке UTF-8, а не %1").arg(QString::fromUtf8(value)));
        if (next == 2 && value != "yes" && value != "no")
            Fail(QStringLiteral("неверное объявление XML"));
        ++next;
        at = close - (m_data + m_pos) + 1;
    }
    Consume(end + 2);
}

// Works in two passes. The first finds the end of the tag and notes each attribute by place
// relative to m_pos, as reading on may move the buffer. The second, with the whole tag in hand,
// records the open element, rejects duplicates and takes out namespace declarations. The tag is
// consumed last.
void PacketTokenizer::ReadStartTag()
{
    // With a root already seen and nothing open, this tag would be a second root.
    if (m_rootSeen && m_openAt.empty())
        Fail(QStringLiteral("данные после корневого элемента"));
    const qsizetype nameEnd = ReadName(1);
    m_attributes.clear();
    qsizetype at = nameEnd;
    qsizetype end = 0;
    bool empty = false;
    for (;;) {
        const qsizetype b = SkipBlanks(at);
        const int c = At(b);
        if (c == '>') {
            end = b + 1;
            break;
        }
        if (c == '/') {
            if (At(b + 1) != '>')
                Fail(QStringLiteral("после «/» нет «>»"));
            end = b + 2;
            empty = true;
            break;
        }
        if (c < 0)
            Fail(QStringLiteral("пакет оборван внутри тега"));
        // SkipBlanks did not move, so this attribute follows the element name or the previous
        // closing quote directly, as in a="1"b="2".
        if (b == at)
            Fail(QStringLiteral("перед атрибутом нужен пробел"));
        const qsizetype ne = ReadName(b);
        const qsizetype q = ValueQuote(ne);
        const int quote = At(q);
        const qsizetype close = Find(q + 1, quote == '"' ? QByteArrayView("\"") : QByteArrayView("'"));
        if (close < 0)
            Fail(QStringLiteral("пакет оборван внутри значения атрибута"));
        const bool special = CheckText(q + 1, close, int(Stretch::Attribute));
        m_attributes.push_back({b, ne - b, q + 1, close - q - 1, !special});
        at = close + 1;
    }

    // The whole tag is in the buffer now: its places are taken from the buffer's start.
    SetName(1, nameEnd - 1);
    // Names of open elements lie end to end in m_open, with their starts in m_openAt. With row
    // open inside dataPacket, m_open is "dataPacketrow" and m_openAt holds 0 and 10, so opening an
    // element needs no string of its own on the stack.
    m_openAt.push_back(m_open.size());
    m_open += m_name;
    m_rootSeen = true;
    const size_t depth = m_openAt.size();
    const size_t n = m_attributes.size();
    // A hash table with linear probing, so that a tag with many attributes is not compared pair by
    // pair. The size is a power of two, which lets the mask replace a modulo, and at least twice
    // n, so probing always meets an empty bucket. 40 attributes need 80, hence 128 buckets. An
    // entry is the attribute's index plus 1, and 0 means empty.
    size_t buckets = 64;
    while (buckets < 2 * n)
        buckets *= 2;
    m_seen.assign(buckets, 0);
    for (size_t k = 0; k < n; ++k) {
        const QByteArrayView name(m_data + m_pos + m_attributes[k].name, m_attributes[k].nameLength);
        for (size_t h = NameHash(name) & (buckets - 1);; h = (h + 1) & (buckets - 1)) {
            if (m_seen[h] == 0) {
                m_seen[h] = quint32(k + 1);
                break;
            }
            const Attribute &other = m_attributes[m_seen[h] - 1];
            if (name == QByteArrayView(m_data + m_pos + other.name, other.nameLength))
                Fail(QStringLiteral("атрибут %1 указан дважды").arg(QString::fromUtf8(name)));
        }
    }
    // Places become offsets from m_data, which AttributeName and AttributeValue use once m_pos has
    // moved on. Kept attributes are shifted down in place; kept never exceeds k, so none is
    // overwritten before it is read.
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
        Attribute a = m_attributes[k];
        a.name += m_pos;
        a.value += m_pos;
        const QByteArrayView name(m_data + a.name, a.nameLength);
        if (name == "xmlns" || name.startsWith("xmlns:")) {
            // Namespace declarations are no attributes of the packet's.
            const QByteArrayView prefix = name.size() > 5 ? name.sliced(6) : QByteArrayView();
            if (name.size() > 5 && a.valueLength == 0)
                Fail(QStringLiteral("префикс %1 объявлен пустым").arg(QString::fromUtf8(prefix)));
            // Kept with the depth of the declaring element so that Close can drop it. The
            // namespace's address is not stored, as only the prefix being declared matters here. A
            // plain xmlns adds an empty prefix that no name can match, since CheckNames refuses a
            // name beginning with a colon.
            m_prefixes.emplace_back(prefix.toByteArray(), depth);
            continue;
        }
        m_attributes[kept++] = a;
    }
    m_attributes.resize(kept);
    // Must come after the loop above: a prefix may be used in the same tag before the attribute
    // that declares it.
    CheckNames();
    Consume(end);
    // For <a/> only the start is reported now; the next call of Next closes the element and
    // reports its end, so callers see the same two tokens as for <a></a>.
    m_pendingEnd = empty;
}

// Checks the element's name and its remaining attributes: at most one colon, with something on
// both sides, and a prefix declared on this element or one still open around it. The prefix xml
// needs no declaration.
void PacketTokenizer::CheckNames()
{
    const auto declared = [this](QByteArrayView name, bool element) {
        const qsizetype colon = name.indexOf(':');
        if (colon < 0)
            return;
        const QByteArrayView prefix = name.first(colon);
        if (colon == 0 || colon == name.size() - 1 || name.sliced(colon + 1).contains(':'))
            Fail(QStringLiteral("неверное имя: ") + QString::fromUtf8(name));
        if (prefix == "xml" || (!element && prefix == "xmlns"))
            return;
        for (const auto &p : m_prefixes)
            if (p.first == prefix)
                return;
        Fail(QStringLiteral("префикс пространства имён %1 не объявлен").arg(QString::fromUtf8(prefix)));
    };
    declared(m_name, true);
    for (qsizetype k = 0; k < AttributeCount(); ++k)
        declared(AttributeName(k), false);
}

void PacketTokenizer::ReadEndTag()
{
    const qsizetype nameEnd = ReadName(2);
    const qsizetype b = SkipBlanks(nameEnd);
    if (At(b) != '>')
        Fail(QStringLiteral("закрывающий тег не завершён знаком «>»"));
    const QByteArrayView name(m_data + m_pos + 2, nameEnd - 2);
    // The name must equal the innermost open one, prefix included, which is the tail of m_open
    // from its last start. The empty check has to come first, as back() needs an element.
    if (m_openAt.empty() || name != QByteArrayView(m_open).sliced(m_openAt.back()))
        Fail(QStringLiteral("закрывающий тег %1 не закрывает ни одного открытого элемента").arg(QString::fromUtf8(name)));
    SetName(2, nameEnd - 2);
    Consume(b + 1);
    Close();
}

// Takes the innermost element off the stack, along with the prefixes it declared. They were added
// in order of depth, so those to drop are at the back: closing an element at depth 2 leaves size 1
// and removes entries of depth 2.
void PacketTokenizer::Close()
{
    m_open.truncate(m_openAt.back());
    m_openAt.pop_back();
    while (!m_prefixes.empty() && m_prefixes.back().second > m_openAt.size())
        m_prefixes.pop_back();
}

// Moves on to the next start or end of an element, or to the end of the document. Text, CDATA,
// comments and processing instructions are checked and passed over without a token. Attributes
// belong to the latest StartElement only: they are cleared here, and their places lose meaning
// once the buffer moves.
PacketTokenizer::Token PacketTokenizer::Next()
{
    m_attributes.clear();
    if (m_pendingEnd) {
        m_pendingEnd = false;
        Close();
        return Token::EndElement;
    }
    if (!m_started) {
        m_started = true;
        // The byte order mark goes first, so that the declaration, if there is one, starts at
        // place 0. The blank required after xml keeps an instruction such as <?xml-stylesheet
        // ...?> from being taken for the declaration.
        if (At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF)
            Consume(3);
        if (At(0) == '<' && At(1) == '?' && At(2) == 'x' && At(3) == 'm' && At(4) == 'l' && IsBlank(At(5)))
            ReadDeclaration();
    }
    for (;;) {
        const int c = At(0);
        if (c < 0) {
            // Input may end only after a root that has been closed. From then on each further call
            // gives EndDocument again.
            if (!m_rootSeen || !m_openAt.empty())
                Fail(QStringLiteral("пакет оборван до своего конца"));
            return Token::EndDocument;
        }
        if (c != '<') {
            qsizetype end = Find(0, "<");
            // No further markup: the rest is checked as text, and the next round meets the end of
            // input and decides whether it was allowed there.
            if (end < 0)
                end = m_end - m_pos;
            if (m_openAt.empty()) {
                for (qsizetype i = 0; i < end; ++i)
                    if (!IsBlank(m_data[m_pos + i]))
                        Fail(QStringLiteral("текст вне корневого элемента"));
            } else {
                CheckText(0, end, int(Stretch::Text));
            }
            Consume(end);
            continue;
        }
        const int c1 = At(1);
        if (c1 == '?') {
            const qsizetype end = Find(2, "?>");
            if (end < 0)
                Fail(QStringLiteral("инструкция обработки не закрыта"));
            const qsizetype nameEnd = ReadName(2);
            if (QByteArrayView(m_data + m_pos + 2, nameEnd - 2).compare("xml", Qt::CaseInsensitive) == 0)
                Fail(QStringLiteral("объявление XML допускается только в начале"));
            if (nameEnd != end && !IsBlank(At(nameEnd)))
                Fail(QStringLiteral("неверная инструкция обработки"));
            CheckText(nameEnd, end, int(Stretch::Raw));
            Consume(end + 2);
            continue;
        }
        if (c1 == '!') {
            if (At(2) == '-' && At(3) == '-') {
                const qsizetype end = Find(4, "--");
                if (end < 0)
                    Fail(QStringLiteral("комментарий не закрыт"));
                // The first -- after the opening has to be the closing one, as XML forbids it
                // inside a comment.
                if (At(end + 2) != '>')
                    Fail(QStringLiteral("«--» внутри комментария"));
                CheckText(4, end, int(Stretch::Raw));
                Consume(end + 3);
                continue;
            }
            if (Has(2, "[CDATA[")) {
                if (m_openAt.empty())
                    Fail(QStringLiteral("раздел CDATA вне корневого элемента"));
                const qsizetype end = Find(9, "]]>");
                if (end < 0)
                    Fail(QStringLiteral("раздел CDATA не закрыт"));
                CheckText(9, end, int(Stretch::Raw));
                Consume(end + 3);
                continue;
            }
            if (Has(2, "DOCTYPE"))
                Fail(QStringLiteral("объявление типа документа не допускается"));
            Fail(QStringLiteral("неожиданная разметка"));
        }
        if (c1 == '/') {
            ReadEndTag();
            return Token::EndElement;
        }
        ReadStartTag();
        return Token::StartElement;
    }
}

// A view into the buffer, valid until the next call of Next; a caller that keeps the name must
// copy it.
QByteArrayView PacketTokenizer::AttributeName(qsizetype k) const
{
    const Attribute &a = m_attributes[size_t(k)];
    return QByteArrayView(m_data + a.name, a.nameLength);
}

// Relies on CheckText having passed the value: every & has its semicolon and every reference is
// known, so the last choice below can only be quot. A plain value is converted directly. Otherwise
// &#10; stays a real line break, while a literal one becomes a blank.
QString PacketTokenizer::AttributeValue(qsizetype k) const
{
    const Attribute &a = m_attributes[size_t(k)];
    const char *p = m_data + a.value;
    if (a.plain)
        return QString::fromUtf8(p, a.valueLength);
    // A line break in the value reads as a blank (CR LF as one); references give their character.
    QByteArray out;
    out.reserve(a.valueLength);
    for (qsizetype i = 0; i < a.valueLength; ++i) {
        const char c = p[i];
        if (c == '&') {
            uint code = 0;
            const auto semicolon = static_cast<const char *>(std::memchr(p + i, ';', size_t(a.valueLength - i)));
            const QByteArrayView name(p + i + 1, semicolon - (p + i + 1));
            if (name.startsWith("#x"))
                code = uint(name.sliced(2).toUInt(nullptr, 16));
            else if (name.startsWith('#'))
                code = uint(name.sliced(1).toUInt(nullptr, 10));
            else
                code = name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : name == "apos" ? '\'' : '"';
            AppendUtf8(out, code);
            i = semicolon - p;
        } else if (c == '\r') {
            // The CR of a CR LF pair adds nothing; the LF that follows adds the single blank.
            if (i + 1 < a.valueLength && p[i + 1] == '\n')
                continue;
            out += ' ';
        } else if (c == '\t' || c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

// Copies the name, so it outlives moves of the buffer and still holds when the end of an empty
// element is reported. m_localName is a view into m_name and has to be set anew whenever that
// changes; for x:row it is row.
void PacketTokenizer::SetName(qsizetype at, qsizetype length)
{
    m_name = QByteArray(m_data + m_pos + at, length);
    const qsizetype colon = m_name.indexOf(':');
    m_localName = colon < 0 ? QByteArrayView(m_name) : QByteArrayView(m_name).sliced(colon + 1);
}

} // namespace CertPacket
