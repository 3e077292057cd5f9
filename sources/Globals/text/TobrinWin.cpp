// The text toolkit: every search is a plain left-to-right scan that finds each occurrence
// (also one starting inside an earlier partial match), and every rebuild is a single pass.
#include "Globals/text/TobrinWin.h"

#include "Platform/Cp1251.h"

#include <QStringView>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// ---- case mapping that keeps lengths ------------------------------------------------------

QByteArray lowered(const QByteArray &s)
{
    // Byte i of the copy comes from byte i of the source, so a position found in the lowered text
    // can be used to cut the original. The buffer starts uninitialised; the loop must write each
    // index.
    QByteArray r(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        r[i] = Platform::cp1251Lower(s.at(i));
    return r;
}

QString lowered(const QString &s)
{
    // Maps one code unit at a time, because QString::toLower may change the length (U+0130 becomes
    // two units) and would shift the positions that posN and textAfter carry back to the original
    // text.
    QString r(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        r[i] = s.at(i).toLower();
    return r;
}

QString uppered(const QString &s)
{
    // Same rule as for lowering: QString::toUpper turns "ß" into "SS", while the mapping per unit
    // keeps the length.
    QString r(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        r[i] = s.at(i).toUpper();
    return r;
}

// ---- character sets ----------------------------------------------------------------------

class ByteSet
{
public:
    explicit ByteSet(const QByteArray &set)
    {
        // The cast matters where char is signed: Cyrillic bytes in code page 1251 lie above 0x7F
        // and would otherwise give a negative index.
        for (const char c : set)
            in_[static_cast<unsigned char>(c)] = true;
    }
    bool has(char c) const { return in_[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> in_{};
};

// Latin-1 members in a table, the few others (Cyrillic, the numero sign) looked up directly.
class WideSet
{
public:
    explicit WideSet(const QString &set)
    {
        for (const QChar c : set) {
            if (c.unicode() < 256)
                low_[c.unicode()] = true;
            else
                high_.append(c);
        }
    }
    bool has(QChar c) const
    {
        // A character from 256 up costs a linear search of high_, so the class suits sets with few
        // such members.
        return c.unicode() < 256 ? low_[c.unicode()] : high_.contains(c);
    }

private:
    std::array<bool, 256> low_{};
    QString high_;
};

// ---- shared search logic of the 8-bit and wide forms --------------------------------------

template <class S>
qsizetype posN(const S &pattern, const S &text, int n, qsizetype offset, bool caseSensitive)
{
    // Gives the 1-based position of the n-th occurrence, or of the last one when n is 0; a result
    // of 0 means not found. The offset is 0-based and just moves the start of the search, so the
    // result still counts from the beginning of the text.
    const qsizetype plen = pattern.size();
    if (n < 0 || plen == 0 || text.size() < plen || offset < 0 || offset >= text.size())
        return 0;
    const S p = caseSensitive ? pattern : lowered(pattern);
    const S t = caseSensitive ? text : lowered(text);
    qsizetype at = t.indexOf(p, offset);
    if (at < 0)
        return 0;
    // Occurrences are counted without overlap: the next one starts after this one ends.
    int count = 1;
    // With n = 0 the walk goes on until the search fails, leaving at on the last hit. For "aa" in
    // "aaaaa" the hits are at 0 and 2, the next search from 4 fails, and the result is 3.
    while (n == 0 || count != n) {
        const qsizetype next = t.indexOf(p, at + plen);
        if (next < 0)
            break;
        at = next;
        ++count;
    }
    // The text ran out before the n-th occurrence, so an earlier hit must not be reported in its
    // place.
    if (n != 0 && count < n)
        return 0;
    return at + 1;
}

template <class S>
S textAfter(const S &pattern, const S &text, int n, qsizetype skip, bool caseSensitive)
{
    if (n < 0 || pattern.isEmpty())
        return S();
    // Searching is done in the possibly lowered copies, but the result is cut from the original
    // text and keeps its case. For "," in "a,b,c", n = 1 gives "b,c" and n = 0 gives "c".
    const qsizetype plen = pattern.size();
    const S p = caseSensitive ? pattern : lowered(pattern);
    const S t = caseSensitive ? text : lowered(text);
    // A negative skip counts as 0 here, whereas posN rejects a negative offset.
    qsizetype from = skip > 0 ? skip : 0;
    if (from >= t.size())
        return S();
    qsizetype at = t.indexOf(p, from);
    if (at < 0)
        return S();
    if (n == 0) {
        while (at >= 0) {
            from = at + plen;
            at = t.indexOf(p, from);
        }
    } else {
        for (int round = 1;; ++round) {
            from = at + plen;
            if (round == n)
                break;
            at = t.indexOf(p, from);
            if (at < 0)
                return S();
        }
    }
    // When the pattern ends the text, from equals its length and the result is empty, just as when
    // nothing is found; a caller that must tell the two apart needs PosN.
    return text.mid(from);
}

template <class S>
S textBefore(const S &pattern, const S &text, int n, qsizetype offset, bool caseSensitive)
{
    // The position is 1-based, so at - 1 is the number of characters before the hit: "," in
    // "a,b,c" with n = 2 gives 4, and left(3) is "a,b". The offset does not shorten the result,
    // which begins at the start of the text.
    const qsizetype at = posN(pattern, text, n, offset, caseSensitive);
    return at > 0 ? text.left(at - 1) : S();
}

// Calls f(start, end) for every run of characters not in the set, in order; f returns false
// to stop the walk.
template <class F>
void forEachRun(const QByteArray &text, const ByteSet &seps, F f)
{
    // Neighbouring separators are skipped together, so a run is never empty: ",,a,b" split at
    // commas reports (2,3) and (4,5). The end index is exclusive.
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len) {
        while (i < len && seps.has(text.at(i)))
            ++i;
        // Trailing separators end the walk here without a call for an empty field.
        if (i == len)
            return;
        const qsizetype start = i;
        while (i < len && !seps.has(text.at(i)))
            ++i;
        if (!f(start, i))
            return;
    }
}

const QString &effective(const QString &set)
{
    // Returns a reference either to the caller's own set or to the static default. The callers
    // build their ByteSet or WideSet from it at once, so it need not outlive the argument.
    return set.isEmpty() ? DefaultDelimitersW() : set;
}

const QByteArray &effective(const QByteArray &set)
{
    return set.isEmpty() ? DefaultDelimiters() : set;
}

// The characters of the default delimiter set, in their order.
QString buildDefaultDelimiters()
{
    // The string begins with U+0000, so it must be handled by its length and not as a
    // zero-terminated string. The blank and the double quote occur twice, which changes nothing
    // once a set is built from it.
    QString s;
    for (char16_t c = 0; c < 0x20; ++c)
        s.append(QChar(c));
    s.append(QChar(u' '));
    s.append(QChar(u'~'));
    for (const char16_t c : {0x7F, 0xA0, 0xA6, 0xAC, 0xAD, 0xB0, 0xB1, 0xB6})
        s.append(QChar(c));
    s.append(QChar(u' '));
    s.append(QStringLiteral(",.;:!?/\\<>()^\"#&+-*%$[]={}|\""));
    for (const char16_t c : {0x2116, 0x5F, 0x44F, 0x409, 0x40C, 0x27})
        s.append(QChar(c));
    return s;
}

} // namespace

const QString &DefaultDelimitersW()
{
    // Built on first use, so code that runs during static initialisation can also call it; the
    // returned reference stays valid afterwards.
    static const QString set = buildDefaultDelimiters();
    return set;
}

const QByteArray &DefaultDelimiters()
{
    // Converted from the wide set, so a change in buildDefaultDelimiters reaches both forms.
    static const QByteArray set = Platform::toCp1251(DefaultDelimitersW());
    return set;
}

// ---- Searching and cutting ---------------------------------------------------------------

qsizetype PosText(const QByteArray &pattern, const QByteArray &text)
{
    if (pattern.isEmpty() || text.size() < pattern.size())
        return 0;
    // indexOf gives -1 for no hit, which the + 1 turns into 0. The test above is needed for an
    // empty pattern, which indexOf would find at 0 and so report as position 1.
    return text.indexOf(pattern) + 1;
}

qsizetype PosTextW(const QString &pattern, const QString &text)
{
    if (pattern.isEmpty() || text.size() < pattern.size())
        return 0;
    return text.indexOf(pattern) + 1;
}

qsizetype PosN(const QByteArray &pattern, const QByteArray &text, int n, qsizetype offset,
               bool caseSensitive)
{
    return posN(pattern, text, n, offset, caseSensitive);
}

qsizetype PosNW(const QString &pattern, const QString &text, int n, qsizetype offset,
                bool caseSensitive)
{
    return posN(pattern, text, n, offset, caseSensitive);
}

QByteArray TextAfter(const QByteArray &pattern, const QByteArray &text, int n, qsizetype skip,
                     bool caseSensitive)
{
    return textAfter(pattern, text, n, skip, caseSensitive);
}

QString TextAfterW(const QString &pattern, const QString &text, int n, qsizetype skip,
                   bool caseSensitive)
{
    return textAfter(pattern, text, n, skip, caseSensitive);
}

QByteArray TextBefore(const QByteArray &pattern, const QByteArray &text, int n,
                      qsizetype offset, bool caseSensitive)
{
    return textBefore(pattern, text, n, offset, caseSensitive);
}

QString TextBeforeW(const QString &pattern, const QString &text, int n, qsizetype offset,
                    bool caseSensitive)
{
    return textBefore(pattern, text, n, offset, caseSensitive);
}

// ---- Fields and words --------------------------------------------------------------------

QByteArray CollapseSeparators(const QByteArray &text, const QByteArray &separators)
{
    // An empty set leaves the text as it is; the default delimiters are not used here.
    if (separators.isEmpty())
        return text;
    // The first separator joins the fields, so the order of the set matters: ",a;;b," with the set
    // ";," becomes "a;b".
    const char joint = separators.at(0);
    QByteArray out;
    out.reserve(text.size());
    forEachRun(text, ByteSet(separators), [&](qsizetype start, qsizetype end) {
        // Runs are never empty, so out is empty just before the first field, and no joint is put
        // in front of it.
        if (!out.isEmpty())
            out.append(joint);
        out.append(text.constData() + start, end - start);
        return true;
    });
    return out;
}

QByteArray GetToken(const QByteArray &text, const QByteArray &separators, int n)
{
    if (text.isEmpty() || n < 0)
        return QByteArray();
    int count = 0;
    qsizetype fieldStart = -1, fieldEnd = -1;
    forEachRun(text, ByteSet(effective(separators)), [&](qsizetype start, qsizetype end) {
        fieldStart = start;
        fieldEnd = end;
        // Stops at field n. With n = 0 the count never matches, the walk reaches the end, and the
        // last field stays in fieldStart and fieldEnd.
        return ++count != n;
    });
    // The bounds hold the latest field seen, so the count must be checked too: field 5 of "a,b,c"
    // would otherwise return "c".
    if (fieldStart < 0 || (n != 0 && count != n))
        return QByteArray();
    return text.mid(fieldStart, fieldEnd - fieldStart);
}

int TokenCount(const QByteArray &text, const QByteArray &separators)
{
    if (text.isEmpty())
        return 0;
    // Without separators the whole text is one field; unlike GetToken, this does not fall back to
    // the default delimiters.
    if (separators.isEmpty())
        return 1;
    int count = 0;
    forEachRun(text, ByteSet(separators), [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QByteArray FirstTokens(const QByteArray &text, const QByteArray &separators, int first,
                       int last)
{
    // Fields count from 1, and a last of 0 or less means up to the final field.
    if (first <= 0 || (last > 0 && last < first))
        return QByteArray();
    int count = 0;
    qsizetype from = -1, to = -1;
    forEachRun(text, ByteSet(effective(separators)), [&](qsizetype start, qsizetype end) {
        ++count;
        if (count == first)
            from = start;
        // Moves on with each field from first onwards, so a text with fewer than last fields still
        // gives those it has.
        if (count >= first)
            to = end;
        return last <= 0 || count < last;
    });
    if (from < 0)
        return QByteArray();
    // Cut as one piece, with the separators between the fields unchanged: fields 2 to 3 of
    // "a,b,,c,d" split at commas are "b,,c".
    return text.mid(from, to - from);
}

qsizetype WordStartW(const QString &text, const QString &delimiters, int n)
{
    if (text.isEmpty() || n < 0)
        return 0;
    const WideSet set(effective(delimiters));
    int count = 0;
    qsizetype lastStart = 0;
    // Starting as if a delimiter came before the text lets a word at index 0 count.
    bool prevIsDelimiter = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool isDelimiter = set.has(text.at(i));
        if (!isDelimiter && prevIsDelimiter) {
            // Stored 1-based, which leaves 0 free to mean no word. In "ab cd" the second word
            // starts at index 3 and gives 4.
            lastStart = i + 1;
            if (++count == n)
                return lastStart;
        }
        prevIsDelimiter = isDelimiter;
    }
    return n == 0 ? lastStart : 0;
}

QString GetWordW(const QString &text, const QString &delimiters, int n)
{
    const qsizetype start = WordStartW(text, delimiters, n);
    if (start == 0)
        return QString();
    // Must be the same set WordStartW used, or the word's end would not fit its start. The index
    // below is 0-based, hence start - 1.
    const WideSet set(effective(delimiters));
    qsizetype end = start - 1;
    while (end < text.size() && !set.has(text.at(end)))
        ++end;
    return text.mid(start - 1, end - (start - 1));
}

// ---- Replacing, deleting, trimming, padding ----------------------------------------------

QString StrTran(const QString &text, const QString &a, const QString &b, int n, int k)
{
    // Here n is the first occurrence to replace and k the number of replacements: "a-a-a-a" with
    // "a", "b", n = 2, k = 2 becomes "a-b-b-a". A k of 0 or less never equals the counter and so
    // sets no limit.
    if (n <= 0 || text.isEmpty() || a.isEmpty() || a == b)
        return text;
    try {
        const QStringView source(text);
        QString out;
        qsizetype copied = 0;
        int seen = 0, replaced = 0;
        // The search stays in the original text, so a replacement that contains the searched text
        // is not replaced again and the loop ends.
        for (qsizetype at = text.indexOf(a); at >= 0; at = text.indexOf(a, at + a.size())) {
            if (++seen < n)
                continue;
            if (replaced == 0)
                out.reserve(text.size() + (b.size() > a.size() ? text.size() / 4 : 0));
            // Occurrences passed over do not move copied, so they are carried along in this
            // stretch unchanged.
            out.append(source.mid(copied, at - copied));
            out.append(b);
            copied = at + a.size();
            if (++replaced == k)
                break;
        }
        if (replaced == 0)
            return text;
        out.append(source.mid(copied));
        return out;
    } catch (const std::exception &e) {
        throw TobrinWinExc(std::string("StrTran:") + e.what());
    }
}

QString StrTranSpeed(const QString &text, const QString &a, const QString &b)
{
    if (text.isEmpty())
        return QString();
    if (a.isEmpty() || a == b)
        return text;
    try {
        const QStringView source(text);
        QString out;
        qsizetype copied = 0;
        // From the first hit on, copied is the end of the previous one, so it serves both as the
        // search start and as the start of the next stretch to copy.
        for (qsizetype at = text.indexOf(a); at >= 0; at = text.indexOf(a, copied)) {
            if (copied == 0 && out.isEmpty())
                out.reserve(text.size() + (b.size() > a.size() ? text.size() / 4 : 0));
            out.append(source.mid(copied, at - copied));
            out.append(b);
            copied = at + a.size();
        }
        // The searched text is not empty, so any hit moves copied above 0; still 0 means there was
        // none.
        if (copied == 0)
            return text;
        out.append(source.mid(copied));
        return out;
    } catch (const std::exception &e) {
        throw TobrinWinExc(std::string("StrTranSpeed:") + e.what());
    }
}

QByteArray DeleteChars(const QByteArray &set, const QByteArray &text)
{
    const ByteSet drop(set);
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text)
        if (!drop.has(c))
            out.append(c);
    return out;
}

QString DeleteCharsW(const QString &set, const QString &text)
{
    const WideSet drop(set);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!drop.has(c))
            out.append(c);
    return out;
}

QByteArray DeleteAt(const QByteArray &text, qsizetype position, qsizetype count)
{
    // Positions are 1-based, and 0 stands for the end of the text: "abcdef" with count 2 gives
    // "adef" at position 2 and "abcd" at position 0. A count past the end removes what is left.
    if (count <= 0 || position < 0 || position > text.size())
        return text;
    if (position == 0)
        return text.left(count >= text.size() ? 0 : text.size() - count);
    QByteArray out = text;
    out.remove(position - 1, count);
    return out;
}

QByteArray TrimRightChar(const QByteArray &text, char c)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == c)
        --end;
    return text.left(end);
}

QString TrimRightCharsW(const QString &text, const QString &set)
{
    if (set.isEmpty())
        return text;
    const WideSet trim(set);
    qsizetype end = text.size();
    while (end > 0 && trim.has(text.at(end - 1)))
        --end;
    return text.left(end);
}

QByteArray PadLeft(const QByteArray &text, char fill, qsizetype width)
{
    // Text that is too long loses its left part: "12345" at width 3 gives "345", while "7" filled
    // with '0' gives "007". A negative width also ends here, so the fill count below cannot be
    // negative.
    if (text.size() > width)
        return width <= 0 ? QByteArray() : text.right(width);
    return QByteArray(width - text.size(), fill) + text;
}

QByteArray FirstRunOfChars(const QByteArray &text, const QByteArray &set)
{
    if (text.isEmpty() || set.isEmpty())
        return QByteArray();
    const ByteSet members(set);
    qsizetype start = 0;
    while (start < text.size() && !members.has(text.at(start)))
        ++start;
    // If no member was found, start is already the length, this loop does nothing, and the result
    // is empty.
    qsizetype end = start;
    while (end < text.size() && members.has(text.at(end)))
        ++end;
    return text.mid(start, end - start);
}

// ---- Matching, escaping, environment -----------------------------------------------------

bool MatchMaskW(const QString &mask, const QString &text, bool caseSensitive)
{
    // Tested before the mask, so an empty text matches nothing, not even "*" or an empty mask.
    if (text.isEmpty())
        return false;
    if (mask.isEmpty())
        return true;
    const QString m = caseSensitive ? mask : uppered(mask);
    const QString t = caseSensitive ? text : uppered(text);
    const QChar star(u'*'), any(u'?');
    // Greedy walk that returns to the latest star on a mismatch and lets it take one more
    // character; earlier stars never need revisiting, so the cost stays O(|mask| * |text|).
    qsizetype mi = 0, ti = 0, starM = -1, starT = 0;
    // For "a*bc" on "abxbc", the star first takes nothing and "b" matches, but "c" fails on "x".
    // The walk returns to just after the star, which takes "b" and then "x", and the final "bc"
    // matches.
    while (ti < t.size()) {
        if (mi < m.size() && m.at(mi) == star) {
            starM = mi++;
            starT = ti;
        } else if (mi < m.size() && (m.at(mi) == any || m.at(mi) == t.at(ti))) {
            ++mi;
            ++ti;
        } else if (starM >= 0) {
            mi = starM + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over at the end match nothing at all; any other rest of the mask means the text
    // was too short.
    while (mi < m.size() && m.at(mi) == star)
        ++mi;
    return mi == m.size();
}

bool MatchMask(const QByteArray &mask, const QByteArray &text, bool caseSensitive)
{
    // Each byte of code page 1251 becomes one character, so "?" still stands for one byte.
    return MatchMaskW(Platform::fromCp1251(mask), Platform::fromCp1251(text), caseSensitive);
}

QByteArray XmlEscapeNonAscii(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        // A surrogate pair must be joined first, as XML needs one reference to the whole code
        // point and not one to each half.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // The limit is "z", so the characters "{" to "~" become references as well. "&" and "<"
        // pass unchanged, which leaves markup intact; plain text has to have them escaped
        // beforehand.
        if (cp <= 0x7A) {
            out.append(static_cast<char>(cp));
            continue;
        }
        const QByteArray hex = QByteArray::number(static_cast<uint>(cp), 16).toUpper();
        out.append("&#x");
        // Pads to at least four digits: U+0416 gives "&#x0416;", while U+1F600 keeps its five.
        if (hex.size() < 4)
            out.append(4 - hex.size(), '0');
        out.append(hex);
        out.append(';');
    }
    return out;
}

QString XmlEscapeLineBreaksW(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Dropping the carriage return makes a CR LF pair one reference. An XML parser turns a raw
        // line break in an attribute value into a blank but keeps one written as a reference.
        if (c == u'\r')
            continue;
        if (c == u'\n')
            out.append(QLatin1String("&#xA;"));
        else
            out.append(c);
    }
    return out;
}

QByteArray UrlEncode(const QByteArray &text, bool blankAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    // Written through a pointer into room for the longest result: a whole day's packet passes
    // here, and appending byte by byte cost more than building the packet.
    QByteArray out(text.size() * 3, Qt::Uninitialized);
    char *to = out.data();
    for (const char ch : text) {
        // Unsigned, because a negative value would give a wrong index after the shift. Byte 0xCF
        // becomes "%CF"; punctuation such as "-" is escaped too, as "%2D".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            *to++ = ch;
        } else if (c == ' ' && blankAsPlus) {
            *to++ = '+';
        } else {
            *to++ = '%';
            *to++ = hex[c >> 4];
            *to++ = hex[c & 0x0F];
        }
    }
    // Cuts off the unused room; to stands just past the last byte written.
    out.truncate(to - out.constData());
    return out;
}

QByteArray PercentEncodeUnreserved(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Unlike UrlEncode, this leaves "-", ".", "_" and "~" as they are, and a blank becomes
        // "%20".
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        }
    }
    return out;
}

namespace {

bool lookUpVariable(QStringView name, QString &value)
{
    if (name.isEmpty())
        return false;
    const QByteArray key = name.toLocal8Bit();
    // A zero byte would cut the key short and look up another name, and "=" separates name and
    // value in the environment. A variable that is set but empty counts as found.
    if (key.contains('\0') || key.contains('=') || !qEnvironmentVariableIsSet(key.constData()))
        return false;
    value = qEnvironmentVariable(key.constData());
    return true;
}

bool isNameStart(QChar c)
{
    // ASCII letters only, so a Cyrillic letter right after $NAME ends the name.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

} // namespace

QString ExpandEnvVars(const QString &text)
{
    // Handles %NAME%, ${NAME} and $NAME in one pass. Values go straight to the output and are not
    // scanned again, so a value that holds a percent sign cannot cause further expansion or an
    // endless loop. Unknown names stay as written.
    const QStringView src(text);
    const qsizetype len = src.size();
    QString out;
    out.reserve(len);
    QString value;
    qsizetype i = 0;
    while (i < len) {
        const QChar c = src.at(i);
        if (c == u'%') {
            const qsizetype close = src.indexOf(u'%', i + 1);
            // With no second percent sign the whole rest is copied, including any $NAME in it.
            if (close < 0) {
                out.append(src.mid(i));
                break;
            }
            if (lookUpVariable(src.mid(i + 1, close - i - 1), value)) {
                out.append(value);
                i = close + 1;
            } else {
                // The closing sign may open the next variable ("50% of %HOME%").
                out.append(src.mid(i, close - i));
                // Lies beyond i, so the loop still advances; "%%" has an empty name and comes out
                // unchanged.
                i = close;
            }
        } else if (c == u'$' && i + 1 < len && src.at(i + 1) == u'{') {
            const qsizetype close = src.indexOf(u'}', i + 2);
            if (close < 0) {
                out.append(src.mid(i));
                break;
            }
            if (lookUpVariable(src.mid(i + 2, close - i - 2), value))
                out.append(value);
            else
                out.append(src.mid(i, close + 1 - i));
            i = close + 1;
        } else if (c == u'$' && i + 1 < len && isNameStart(src.at(i + 1))) {
            // The character at i + 1 has already passed isNameStart. The longest run of name
            // characters is taken, so "$HOME/x" looks up HOME.
            qsizetype end = i + 2;
            while (end < len && isNameChar(src.at(end)))
                ++end;
            if (lookUpVariable(src.mid(i + 1, end - i - 1), value))
                out.append(value);
            else
                out.append(src.mid(i, end - i));
            i = end;
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

QString BoolToFlagText(bool value)
{
    return value ? QStringLiteral("0") : QStringLiteral("1");
}

// ---- Bytes and dates ---------------------------------------------------------------------

QByteArray BytesToStr(const void *buffer, qsizetype n)
{
    // The caller must vouch for n readable bytes, since a bare pointer carries no length to check.
    if (buffer == nullptr || n <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char *>(buffer), n);
}

QByteArray BytesToStr(const QByteArray &buffer, qsizetype n)
{
    // Asking for more than the buffer holds gives an empty result, not a shorter one.
    if (n <= 0 || n > buffer.size())
        return QByteArray();
    return buffer.left(n);
}

void FillBytes(void *buffer, qsizetype n, unsigned char value)
{
    if (buffer != nullptr && n > 0)
        std::memset(buffer, value, static_cast<size_t>(n));
}

void FillBytes(QByteArray &buffer, qsizetype n, unsigned char value)
{
    // Limited to the current size, so the array is never enlarged; data() detaches it first, and
    // other copies keep their bytes.
    const qsizetype count = qMin(n, buffer.size());
    if (count > 0)
        std::memset(buffer.data(), value, static_cast<size_t>(count));
}

int YearDigit(const QDate &date)
{
    // The remainder is negative for years before the common era, hence abs: -44 gives 4.
    return std::abs(date.year() % 10);
}

int YearDigit(const QDateTime &dateTime)
{
    return YearDigit(dateTime.date());
}

std::uint32_t DateToDayNumber(const QDate &date)
{
    // Must come first: daysTo returns 0 for an invalid date, which would pass for day 0.
    if (!date.isValid())
        throw std::range_error("DateToDayNumber: недопустимая дата");
    // Day 0 is 30 December 1899, as in OLE Automation dates, so 1 January 1900 gives 2. Earlier
    // dates throw, as a negative count would wrap in the unsigned result.
    const qint64 days = QDate(1899, 12, 30).daysTo(date);
    if (days < 0 || days > qint64(0xFFFFFFFFu))
        throw std::range_error("DateToDayNumber: дата вне допустимого диапазона");
    return static_cast<std::uint32_t>(days);
}

std::uint32_t DateToDayNumber(const QDateTime &dateTime)
{
    // Also refuses a valid date with an invalid time; otherwise the time of day is dropped.
    if (!dateTime.isValid())
        throw std::range_error("DateToDayNumber: недопустимая дата");
    return DateToDayNumber(dateTime.date());
}

std::int16_t ToSmallIntOrMax(std::int64_t value)
{
    // Values beyond either end give 32767, so -40000 does as well, while -32768 still fits and is
    // kept.
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(value);
}
