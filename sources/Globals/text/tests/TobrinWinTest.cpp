// Tests of the text routines: tables of cases, each run through the 8-bit and the wide form
// where both exist, so the two forms are shown to agree.
#include "Globals/text/TobrinWin.h"

#include "Platform/Cp1251.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

// One character becomes one Windows-1251 byte, so a position or width expected of the wide form
// also holds for the 8-bit form. Table text therefore has to stay within characters that code page
// contains.
QByteArray cp(const QString &s) { return Platform::toCp1251(s); }

std::string show(const QString &s) { return s.toStdString(); }

// ---- searching and cutting ----------------------------------------------------------------

struct PosCase {
    // These pointers are read by QString::fromUtf16 up to the terminating zero, so a row of this
    // kind cannot hold U+0000 inside its text.
    const char16_t *pattern;
    const char16_t *text;
    int n;
    qsizetype offset;
    bool caseSensitive;
    qsizetype expected;
};

TEST(Search, PosNFindsNthOccurrenceInBothForms)
{
    // In "aaab aaab" the pattern "aab" starts at 2 and, after the blank at 5, again at 7. In "aaa"
    // the match at 1 uses up two characters and one "a" is left, so there is no second "aa" and
    // the last one is also at 1.
    const PosCase cases[] = {
        // An occurrence starting inside a partial match is found.
        {u"ab", u"aab", 1, 0, true, 2},
        {u"aab", u"aaab", 1, 0, true, 2},
        {u"aab", u"aaab aaab", 2, 0, true, 7},
        {u"ab", u"abab", 2, 0, true, 3},
        {u"ab", u"xabyab", 0, 0, true, 5},
        {u"ab", u"xab", 2, 0, true, 0},
        // Counted without overlap, N = 0 being the last of that chain.
        {u"aa", u"aaaa", 2, 0, true, 3},
        {u"aa", u"aaa", 2, 0, true, 0},
        {u"aa", u"aaa", 0, 0, true, 1},
        // Offset skips characters but the position counts in the whole text.
        {u"ab", u"abab", 1, 1, true, 3},
        {u"ab", u"abab", 1, 4, true, 0},
        {u"ab", u"abab", 1, -1, true, 0},
        {u"", u"abc", 1, 0, true, 0},
        {u"abcd", u"abc", 1, 0, true, 0},
        {u"ab", u"abab", -1, 0, true, 0},
        {u"AB", u"xab", 1, 0, false, 2},
        {u"AB", u"xab", 1, 0, true, 0},
        {u"ЯБ", u"эяб", 1, 0, false, 2},
    };
    for (const auto &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern), text = QString::fromUtf16(c.text);
        SCOPED_TRACE(show(pattern + u" in "_qs + text + u" n="_qs + QString::number(c.n)));
        EXPECT_EQ(PosNW(pattern, text, c.n, c.offset, c.caseSensitive), c.expected);
        EXPECT_EQ(PosN(cp(pattern), cp(text), c.n, c.offset, c.caseSensitive), c.expected);
        // PosText and PosTextW take no count, offset or case flag, so they can be compared only on
        // rows asking for the first case-sensitive match from the start. The rows with an empty
        // pattern and with one longer than the text meet this condition too.
        if (c.n == 1 && c.offset == 0 && c.caseSensitive) {
            EXPECT_EQ(PosTextW(pattern, text), c.expected);
            EXPECT_EQ(PosText(cp(pattern), cp(text)), c.expected);
        }
    }
}

struct CutCase {
    const char16_t *pattern;
    const char16_t *text;
    int n;
    qsizetype skip;
    bool caseSensitive;
    const char16_t *after;
    const char16_t *before;
};

TEST(Search, TextAfterAndBeforeCutAtNthOccurrence)
{
    // With skip 2, "a,b,c" is searched from "b,c" on: the comma found is the second of the whole
    // text, so "c" follows it, while the part before is "a,b" and still includes the skipped
    // characters. No row has its match at either end of the text, so an empty pair here stands for
    // nothing found.
    const CutCase cases[] = {
        {u",", u"a,b,c", 1, 0, true, u"b,c", u"a"},
        {u",", u"a,b,c", 2, 0, true, u"c", u"a,b"},
        {u",", u"a,b,c", 0, 0, true, u"c", u"a,b"},
        {u",", u"a,b,c", 3, 0, true, u"", u""},
        {u";", u"a,b", 0, 0, true, u"", u""},
        {u";", u"a,b", 1, 0, true, u"", u""},
        {u",", u"a,b,c", 1, 2, true, u"c", u"a,b"},
        {u",", u"a,b,c", -1, 0, true, u"", u""},
        {u"ab", u"aab!", 1, 0, true, u"!", u"a"},
        {u"X", u"aXbxc", 2, 0, false, u"c", u"aXb"},
        {u"Ж", u"ажбЖв", 0, 0, false, u"в", u"ажб"},
        {u"", u"abc", 1, 0, true, u"", u""},
    };
    for (const auto &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern), text = QString::fromUtf16(c.text);
        const QString after = QString::fromUtf16(c.after), before = QString::fromUtf16(c.before);
        SCOPED_TRACE(show(pattern + u" in "_qs + text + u" n="_qs + QString::number(c.n)));
        EXPECT_EQ(TextAfterW(pattern, text, c.n, c.skip, c.caseSensitive), after);
        EXPECT_EQ(TextAfter(cp(pattern), cp(text), c.n, c.skip, c.caseSensitive), cp(after));
        EXPECT_EQ(TextBeforeW(pattern, text, c.n, c.skip, c.caseSensitive), before);
        EXPECT_EQ(TextBefore(cp(pattern), cp(text), c.n, c.skip, c.caseSensitive), cp(before));
    }
}

// ---- fields and words ----------------------------------------------------------------------

TEST(Fields, DefaultDelimitersHoldTheSeventySevenCharacters)
{
    const QString wide = DefaultDelimitersW();
    // A fatal assertion, because the next line indexes the string and must not run on an empty
    // one.
    ASSERT_EQ(wide.size(), 77);
    EXPECT_EQ(wide.at(0), QChar(0));
    EXPECT_EQ(DefaultDelimiters().size(), 77);
    // Comparing the converted bytes with the whole wide string also checks the order of the set.
    // The order matters wherever a set's first character has a special role, as in
    // CollapseSeparators.
    EXPECT_EQ(Platform::fromCp1251(DefaultDelimiters()), wide);
    // Where char is signed these bytes are negative, so the failure message goes through unsigned
    // char to print 185 rather than -71 for the first one.
    for (const char byte : {'\xB9', '\xFF', '\x8A', '\x8D', '_', '\''})
        EXPECT_TRUE(DefaultDelimiters().contains(byte)) << int(static_cast<unsigned char>(byte));
}

// The members are QByteArray because GetToken has only an 8-bit form, and because a QByteArray
// carries its length: the row built with an explicit length of 3 keeps its NUL byte.
struct TokenCase {
    QByteArray text;
    QByteArray separators;
    int n;
    QByteArray expected;
};

TEST(Fields, GetTokenTakesNthRunOfNonSeparators)
{
    // In ",,a,,b,," field 2 is "b", as the doubled commas make no empty field between them. The
    // literal "a\xB9" "1" is written in two pieces because a hex escape takes in every hex digit
    // after it, so "\xB91" would be read as one escape.
    const TokenCase cases[] = {
        {",,a,,b,,", ",", 1, "a"},
        {",,a,,b,,", ",", 2, "b"},
        {",,a,,b,,", ",", 0, "b"},
        {",,a,,b,,", ",", 3, ""},
        {",,a,,b,,", ",", -1, ""},
        {"a;b,c", ",;", 2, "b"},
        {"", ",", 1, ""},
        {",,,", ",", 0, ""},
        {"solo", ",", 0, "solo"},
        // The default set: blanks, punctuation, NUL and the Cyrillic letter ya all split.
        {cp(u"ab\u044Fcd"_qs), "", 2, "cd"},
        {QByteArray("x\0y", 3), "", 2, "y"},
        {"one two,three", "", 0, "three"},
        {"a\xB9" "1", "", 2, "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " n=" + std::to_string(c.n));
        EXPECT_EQ(GetToken(c.text, c.separators, c.n), c.expected);
    }
}

TEST(Fields, TokenCountCollapseAndFirstTokens)
{
    EXPECT_EQ(TokenCount(",,a,,b,,", ","), 2);
    // GetToken does fall back to the default delimiters for an empty set, so a loop up to this
    // count would not visit all the fields GetToken can give for the same arguments.
    EXPECT_EQ(TokenCount("a b", ""), 1);  // no default set here
    EXPECT_EQ(TokenCount("", ","), 0);
    EXPECT_EQ(TokenCount(",;,", ",;"), 0);

    // The run ";;," between the letters becomes ",", not ";": the character written comes from the
    // head of the set, not from the run it replaces.
    EXPECT_EQ(CollapseSeparators(";,a;;,b;", ",;"), "a,b");
    EXPECT_EQ(CollapseSeparators(";,", ",;"), "");
    EXPECT_EQ(CollapseSeparators("a;b", ""), "a;b");

    // The fields of "  a, b;;c " are a, b and c. Range 1..2 gives "a, b" with the original comma
    // and blank between them, and a last field of 9 simply stops at c, without the trailing blank.
    const struct {
        int first, last;
        QByteArray expected;
    } ranges[] = {
        {1, 2, "a, b"}, {1, 0, "a, b;;c"}, {1, 9, "a, b;;c"}, {1, 1, "a"},
        {2, 3, "b;;c"}, {0, 2, ""},        {3, 2, ""},        {4, 0, ""},
    };
    for (const auto &r : ranges) {
        SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.last));
        EXPECT_EQ(FirstTokens("  a, b;;c ", " ,;", r.first, r.last), r.expected);
    }
    EXPECT_EQ(FirstTokens("  a  b ", "", 1, 0), "a  b");
}

TEST(Fields, WordStartAndGetWord)
{
    // In " ab  cd " the blanks stand at 1, 4, 5 and 8, so the words start at 2 and 6. A start of 0
    // can only mean that no word was found, since positions begin at 1.
    const struct {
        const char16_t *text, *delimiters;
        int n;
        qsizetype start;
        const char16_t *word;
    } cases[] = {
        {u" ab  cd ", u" ", 1, 2, u"ab"}, {u" ab  cd ", u" ", 2, 6, u"cd"},
        {u" ab  cd ", u" ", 0, 6, u"cd"}, {u" ab  cd ", u" ", 3, 0, u""},
        {u" ab  cd ", u" ", -1, 0, u""},  {u"x,y", u"", 2, 3, u"y"},
        {u"", u" ", 0, 0, u""},           {u"   ", u" ", 0, 0, u""},
        {u"слово", u" ", 1, 1, u"слово"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text), delims = QString::fromUtf16(c.delimiters);
        SCOPED_TRACE(show(text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(WordStartW(text, delims, c.n), c.start);
        EXPECT_EQ(GetWordW(text, delims, c.n), QString::fromUtf16(c.word));
    }
}

// ---- replacing -----------------------------------------------------------------------------

TEST(Replace, StrTranReplacesFromNthOccurrence)
{
    // For n = 2 and k = 1, "a-b-c-d" keeps its first hyphen, changes the second and then reaches
    // the limit, giving "a-b+c-d". In "aaa" there is just one "aa" without overlap, so n = 2
    // changes nothing.
    const struct {
        const char16_t *text, *a, *b;
        int n, k;
        const char16_t *expected;
    } cases[] = {
        {u"a-b-c-d", u"-", u"+", 1, 0, u"a+b+c+d"},
        {u"a-b-c-d", u"-", u"+", 2, 0, u"a-b+c+d"},
        {u"a-b-c-d", u"-", u"+", 2, 1, u"a-b+c-d"},
        {u"a-b-c-d", u"-", u"+", 4, 0, u"a-b-c-d"},
        {u"a-b-c-d", u"-", u"+", 0, 0, u"a-b-c-d"},
        {u"a-b", u"-", u"-", 1, 0, u"a-b"},
        {u"aXa", u"a", u"aa", 1, 0, u"aaXaa"},  // the inserted text is not searched again
        {u"aab", u"ab", u"X", 1, 0, u"aX"},
        {u"aaaa", u"aa", u"b", 1, 0, u"bb"},
        {u"aaa", u"aa", u"b", 2, 0, u"aaa"},
        {u"ab", u"ab", u"", 1, 0, u""},
        {u"", u"ab", u"x", 1, 0, u""},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(show(text) + " n=" + std::to_string(c.n) + " k=" + std::to_string(c.k));
        EXPECT_EQ(StrTran(text, QString::fromUtf16(c.a), QString::fromUtf16(c.b), c.n, c.k),
                  QString::fromUtf16(c.expected));
    }
}

TEST(Replace, StrTranSpeedReplacesEveryOccurrenceInOnePass)
{
    // In the first row the replacement itself contains the pattern: a search resuming inside the
    // inserted "&amp;" would find its "&" again and never finish.
    const struct {
        const char16_t *text, *a, *b, *expected;
    } cases[] = {
        {u"x&y&", u"&", u"&amp;", u"x&amp;y&amp;"},  // also at the very end
        {u"a-b", u"-", u"-", u"a-b"},
        {u"a-b", u"", u"+", u"a-b"},
        {u"", u"-", u"+", u""},
        {u"aab", u"ab", u"X", u"aX"},
        {u"aaaa", u"aa", u"b", u"bb"},
        {u"<r a=\"1\"/>", u"\"", u"&quot;", u"<r a=&quot;1&quot;/>"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text), a = QString::fromUtf16(c.a),
                      b = QString::fromUtf16(c.b), expected = QString::fromUtf16(c.expected);
        SCOPED_TRACE(show(text));
        EXPECT_EQ(StrTranSpeed(text, a, b), expected);
        // From the first occurrence with no limit, StrTran has to give the same result as
        // StrTranSpeed, also for an empty pattern or text, where both return the text as it came.
        EXPECT_EQ(StrTran(text, a, b, 1, 0), expected);
    }
}

TEST(Replace, LargePacketWithManyOccurrences)
{
    QString packet;
    for (int i = 0; i < 200000; ++i)
        packet += u"<ROW a=\"x\"/>\r\n";
    // Each replacement shortens the text by one character, so 200000 rows of 14 characters go from
    // 2800000 to 2600000. Starting at occurrence 200000 changes just the last line break, hence
    // the size less 1 below. Nothing is timed: an implementation that moves the tail for each
    // match would pass, only slowly.
    const QString once = StrTranSpeed(packet, u"\r\n"_qs, u"\n"_qs);
    EXPECT_EQ(once.size(), packet.size() - 200000);
    EXPECT_EQ(StrTran(packet, u"\r\n"_qs, u"\n"_qs, 1, 0), once);
    EXPECT_EQ(StrTran(packet, u"\r\n"_qs, u"\n"_qs, 200000, 0).size(), packet.size() - 1);
}

// ---- deleting, trimming, padding -----------------------------------------------------------

TEST(Edit, DeleteTrimPadAndRuns)
{
    // The set comes first and the text second here, the reverse of TrimRightCharsW. Both arguments
    // have the same type, so the compiler will not notice a swap.
    EXPECT_EQ(DeleteChars("-. ", "12-34. 5"), "12345");
    EXPECT_EQ(DeleteCharsW(u"-я"_qs, u"мя-ч"_qs), u"мч"_qs);
    EXPECT_EQ(DeleteChars(cp(u"-я"_qs), cp(u"мя-ч"_qs)), cp(u"мч"_qs));

    // On "abcdef", position 5 with count 10 removes only "ef", and position 6 is the last that
    // deletes anything. Position 0 counts from the end instead, so a count of 10 there empties the
    // text.
    const struct {
        qsizetype position, count;
        QByteArray expected;
    } deletes[] = {
        {2, 2, "adef"}, {0, 2, "abcd"}, {0, 10, ""},       {5, 10, "abcd"},
        {1, 0, "abcdef"}, {7, 1, "abcdef"}, {-1, 1, "abcdef"}, {6, 1, "abcde"},
    };
    for (const auto &d : deletes) {
        SCOPED_TRACE(std::to_string(d.position) + "," + std::to_string(d.count));
        EXPECT_EQ(DeleteAt("abcdef", d.position, d.count), d.expected);
    }

    EXPECT_EQ(TrimRightChar("ab00", '0'), "ab");
    EXPECT_EQ(TrimRightChar("000", '0'), "");
    EXPECT_EQ(TrimRightCharsW(u"ab \t \t"_qs, u" \t"_qs), u"ab"_qs);
    // An empty set trims nothing; it does not stand for blanks or for the default delimiters.
    EXPECT_EQ(TrimRightCharsW(u"ab "_qs, QString()), u"ab "_qs);

    // A longer text loses its leading characters without any error: "12345" at width 3 becomes
    // "345". A caller padding numbers has to choose a width that holds the largest one.
    EXPECT_EQ(PadLeft("12345", '0', 3), "345");
    EXPECT_EQ(PadLeft("7", '0', 3), "007");
    EXPECT_EQ(PadLeft("123", '0', 3), "123");
    EXPECT_EQ(PadLeft("abc", 'x', 0), "");

    EXPECT_EQ(FirstRunOfChars("No. 123-45", "0123456789"), "123");
    EXPECT_EQ(FirstRunOfChars("none", "0123456789"), "");
    EXPECT_EQ(FirstRunOfChars("123", ""), "");
}

// ---- matching ------------------------------------------------------------------------------

TEST(Match, MaskWithBacktrackingInBothForms)
{
    // The row with five "a" in its mask needs five characters and the text has four, so no way of
    // sharing them among the stars can succeed. A star in the text is an ordinary character, and
    // the empty text fails even against "*", which differs from common wildcard rules.
    const struct {
        const char16_t *mask, *text;
        bool caseSensitive, expected;
    } cases[] = {
        {u"*a", u"aba", true, true},  // the star must not commit to its first match
        {u"*ab*cd", u"xxabyabzcd", true, true},
        {u"a*b*c", u"abbbc", true, true},
        {u"*a*a*a*", u"aaaa", true, true},
        {u"*a*a*a*a*a", u"aaaa", true, false},
        {u"a?c", u"abc", true, true},
        {u"a?c", u"abbc", true, false},
        {u"a?", u"a", true, false},  // "?" needs a character
        {u"a*", u"a", true, true},
        {u"*", u"*a", true, true},
        {u"", u"x", true, true},
        {u"", u"", true, false},
        {u"*", u"", true, false},
        {u"?", u"", true, false},
        {u"*.cod", u"i.COD", false, true},
        {u"*.cod", u"i.COD", true, false},
        {u"*ПРИВЕТ*", u"скажи привет всем", false, true},
        {u"abc", u"abcd", true, false},
    };
    for (const auto &c : cases) {
        const QString mask = QString::fromUtf16(c.mask), text = QString::fromUtf16(c.text);
        SCOPED_TRACE(show(mask + u" vs "_qs + text));
        EXPECT_EQ(MatchMaskW(mask, text, c.caseSensitive), c.expected);
        EXPECT_EQ(MatchMask(cp(mask), cp(text), c.caseSensitive), c.expected);
    }
}

// ---- escaping and environment --------------------------------------------------------------

TEST(Escape, XmlUrlAndFlags)
{
    // The boundary lies between "z" (U+007A), kept, and "{" (U+007B), escaped, so some ASCII
    // characters become references as well. Four digits are a minimum: U+1F600 is written with
    // five. The line feed passes through unchanged.
    const struct {
        QString text;
        QByteArray expected;
    } xml[] = {
        {u"z"_qs, "z"},
        {u"{"_qs, "&#x007B;"},
        {u"a~b"_qs, "a&#x007E;b"},
        {u"Я"_qs, "&#x042F;"},
        {u"\U0001F600"_qs, "&#x1F600;"},  // one reference per code point
        {u"x\n\u00E9"_qs, "x\n&#x00E9;"},
    };
    for (const auto &c : xml) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(XmlEscapeNonAscii(c.text.toUtf8()), c.expected);
    }

    // A lone carriage return disappears without leaving a break, so "b\rc" is joined to "bc".
    EXPECT_EQ(XmlEscapeLineBreaksW(u"a\r\nb\rc\n"_qs), u"a&#xA;bc&#xA;"_qs);

    EXPECT_EQ(UrlEncode(" ", true), "+");
    EXPECT_EQ(UrlEncode(" ", false), "%20");
    // The encoding works on single bytes: 0xE9 gives one "%E9", with no conversion to UTF-8 first.
    // The caller thus decides the character set by the bytes it passes.
    EXPECT_EQ(UrlEncode("\xE9", true), "%E9");
    EXPECT_EQ(UrlEncode("aZ9-_.", false), "aZ9%2D%5F%2E");
    EXPECT_EQ(UrlEncode("", true), "");
    EXPECT_EQ(UrlEncode("<a b=\"1\"/>\n", true), "%3Ca+b%3D%221%22%2F%3E%0A");

    EXPECT_EQ(BoolToFlagText(true), u"0"_qs);
    EXPECT_EQ(BoolToFlagText(false), u"1"_qs);
}

TEST(Environment, ExpandsPercentAndDollarForms)
{
    ::setenv("QZ7_TEXT_A", "alpha", 1);
    ::setenv("QZ7_TEXT_B", "%QZ7_TEXT_A%", 1);
    ::setenv("QZ7_TEXT_EMPTY", "", 1);
    ::unsetenv("QZ7_TEXT_NONE");
    // A variable set to an empty value vanishes, while one that is not set keeps its whole
    // reference. In "50% of %QZ7_TEXT_A%" the first percent sign must not pair with the second and
    // swallow it, or the real reference after it would be missed.
    const struct {
        const char16_t *text, *expected;
    } cases[] = {
        {u"%QZ7_TEXT_A%/x", u"alpha/x"},
        {u"${QZ7_TEXT_A}b", u"alphab"},
        {u"$QZ7_TEXT_A/b", u"alpha/b"},
        {u"[%QZ7_TEXT_EMPTY%]", u"[]"},
        {u"%QZ7_TEXT_NONE%", u"%QZ7_TEXT_NONE%"},
        {u"${QZ7_TEXT_NONE}", u"${QZ7_TEXT_NONE}"},
        {u"$QZ7_TEXT_NONE", u"$QZ7_TEXT_NONE"},
        {u"50% of %QZ7_TEXT_A%", u"50% of alpha"},
        {u"100%", u"100%"},
        {u"$ $5 ${open", u"$ $5 ${open"},
        {u"%QZ7_TEXT_B%", u"%QZ7_TEXT_A%"},  // values are not expanded again
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(show(text));
        EXPECT_EQ(ExpandEnvVars(text), QString::fromUtf16(c.expected));
    }
}

// ---- bytes and dates -----------------------------------------------------------------------

TEST(BytesAndDates, BuffersYearDigitAndDayNumber)
{
    // A length of 7 for these six bytes gives an empty result, not the six that exist. The pointer
    // form has no size to compare with, so there the caller must guarantee that n bytes can be
    // read.
    const QByteArray buffer("abcdef");
    EXPECT_EQ(BytesToStr(buffer, 3), "abc");
    EXPECT_EQ(BytesToStr(buffer, 0), "");
    EXPECT_EQ(BytesToStr(buffer, 7), "");
    EXPECT_EQ(BytesToStr(buffer.constData(), 2), "ab");
    EXPECT_EQ(BytesToStr(nullptr, 2), "");

    QByteArray fill("abcd");
    FillBytes(fill, 2, 'x');
    EXPECT_EQ(fill, "xxcd");
    // The fill stops at the array's four bytes and does not lengthen it.
    FillBytes(fill, 10, 'y');
    EXPECT_EQ(fill, "yyyy");
    FillBytes(fill, -1, 'z');
    EXPECT_EQ(fill, "yyyy");

    EXPECT_EQ(YearDigit(QDate(2013, 5, 17)), 3);
    EXPECT_EQ(YearDigit(QDateTime(QDate(2020, 1, 1), QTime(12, 0))), 0);

    // Day 0 is 1899-12-30 and 1899-12-31 is day 1, which makes 1900-01-01 day 2. One second before
    // midnight still belongs to 45351, because the time is dropped and not rounded.
    EXPECT_EQ(DateToDayNumber(QDate(1899, 12, 30)), 0u);
    EXPECT_EQ(DateToDayNumber(QDate(1900, 1, 1)), 2u);
    EXPECT_EQ(DateToDayNumber(QDate(2013, 5, 17)), 41411u);
    EXPECT_EQ(DateToDayNumber(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))), 45351u);
    EXPECT_THROW(DateToDayNumber(QDate(1899, 12, 29)), std::range_error);
    EXPECT_THROW(DateToDayNumber(QDate()), std::range_error);
    // This year lies about 4295 million days after the start, just above the largest unsigned
    // 32-bit value, so it must throw and not wrap to a small day number.
    EXPECT_THROW(DateToDayNumber(QDate(11762000, 1, 1)), std::range_error);
}

TEST(Numbers, ToSmallIntOrMaxKeepsTheSixteenBitRangeAndGivesTheMaximumOutsideIt)
{
    // 65536 and 65537 would become 0 and 1 if only their low 16 bits were kept, so the range has
    // to be tested before narrowing. -32769 gives 32767 as well: this is not a clamp to the nearer
    // end.
    const struct
    {
        std::int64_t value;
        std::int16_t expected;
    } cases[] = {
        {0, 0},           {1000, 1000},    {-1, -1},          {32767, 32767},   {-32768, -32768},
        {32768, 32767},   {-32769, 32767}, {65536, 32767},    {65537, 32767},   {INT32_MAX, 32767},
        {INT32_MIN, 32767}, {INT64_MAX, 32767}, {INT64_MIN, 32767},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToSmallIntOrMax(c.value), c.expected) << c.value;
}

} // namespace
