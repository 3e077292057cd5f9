// The system's own text toolkit: searching, cutting, fields and words, replacing, padding,
// wildcard matching, escaping, environment expansion and two date helpers.
//
// Every routine is a pure function. 8-bit forms take and give Windows-1251 bytes (QByteArray);
// the wide forms (names ending in W) work on QString code units. Positions are 1-based and
// 0 means "not found"; a count N of occurrences, fields or words is 1-based, and N = 0 means
// the last one where a routine says so. Case-insensitive comparisons map each byte or code
// unit on its own (Platform::cp1251Lower, QChar::toLower/toUpper), so lengths and positions
// never shift.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Globals/text/Consts.h"

// Raised by StrTran and StrTranSpeed; the message names the routine ("StrTran:...").
class TobrinWinExc : public std::runtime_error
{
public:
    explicit TobrinWinExc(const std::string &message) : std::runtime_error(message) {}
};

// The delimiter set used by the token and word routines when they are given an empty one:
// 77 characters, the first of which is U+0000. The 8-bit copy is the same set in Windows-1251.
const QByteArray &DefaultDelimiters();
const QString &DefaultDelimitersW();

// ---- Searching and cutting ---------------------------------------------------------------

// Position of the first occurrence of pattern in text; 0 when either is empty or none.
// Kept with the shared text routines; no caller in this build.
qsizetype PosText(const QByteArray &pattern, const QByteArray &text);
qsizetype PosTextW(const QString &pattern, const QString &text);

// Position (in the whole text) of the N-th occurrence lying after the first offset
// characters, occurrences counted without overlap; N = 0 gives the last one. 0 when there
// are fewer than N, the pattern is empty or longer than the text, offset is negative or not
// below the text's length, or N < 0.
// Kept with the shared text routines; no caller in this build.
qsizetype PosN(const QByteArray &pattern, const QByteArray &text, int n, qsizetype offset,
               bool caseSensitive);
// Kept with the shared text routines; no caller in this build.
qsizetype PosNW(const QString &pattern, const QString &text, int n, qsizetype offset,
                bool caseSensitive);

// The text after the N-th occurrence (N = 0: after the last) searched in the text without its
// first skip characters; empty when there are fewer than N occurrences or N < 0.
// Kept with the shared text routines; no caller in this build.
QByteArray TextAfter(const QByteArray &pattern, const QByteArray &text, int n, qsizetype skip,
                     bool caseSensitive);
QString TextAfterW(const QString &pattern, const QString &text, int n, qsizetype skip,
                   bool caseSensitive);

// The text up to, not including, the occurrence PosN finds with the same arguments; empty
// when PosN gives 0.
// Kept with the shared text routines; no caller in this build.
QByteArray TextBefore(const QByteArray &pattern, const QByteArray &text, int n,
                      qsizetype offset, bool caseSensitive);
QString TextBeforeW(const QString &pattern, const QString &text, int n, qsizetype offset,
                    bool caseSensitive);

// ---- Fields and words --------------------------------------------------------------------

// Every run of separators becomes one copy of the set's first character; leading and
// trailing separators go. An empty set gives the text unchanged.
// Kept with the shared text routines; no caller in this build.
QByteArray CollapseSeparators(const QByteArray &text, const QByteArray &separators);

// The N-th field (N = 0: the last); fields are runs of non-separator characters, so empty
// fields do not exist. An empty set means DefaultDelimiters(). Empty for an empty text, N < 0
// or N above the number of fields.
QByteArray GetToken(const QByteArray &text, const QByteArray &separators, int n);

// Number of fields: 0 for an empty text; 1 for a non-empty text with an empty set.
// Kept with the shared text routines; no caller in this build.
int TokenCount(const QByteArray &text, const QByteArray &separators);

// Fields first to last with the separator runs between them as they stand in the text
// (leading separators not included); last <= 0 means up to the last field. Empty when
// first <= 0, 0 < last < first, or first is above the number of fields. An empty set means
// DefaultDelimiters().
// Kept with the shared text routines; no caller in this build.
QByteArray FirstTokens(const QByteArray &text, const QByteArray &separators, int first,
                       int last);

// Position of the first character of the N-th word (N = 0: the last word); a word is a run of
// characters not in the set; an empty set means DefaultDelimitersW(). 0 when the text is
// empty, N < 0, or there are fewer than N words.
qsizetype WordStartW(const QString &text, const QString &delimiters, int n);

// The N-th word (N = 0: the last one); empty when WordStartW gives 0.
QString GetWordW(const QString &text, const QString &delimiters, int n);

// ---- Replacing, deleting, trimming, padding ----------------------------------------------

// Replaces a by b from the N-th occurrence on (every later one included, counted without
// overlap and never inside an inserted b), at most k replacements (k <= 0: no limit).
// Unchanged when n <= 0, text or a is empty, or a == b. Case-sensitive.
QString StrTran(const QString &text, const QString &a, const QString &b, int n, int k);

// One left-to-right pass replacing every occurrence of a by b (the exchange packets use it).
// Kept with the shared text routines; no caller in this build.
QString StrTranSpeed(const QString &text, const QString &a, const QString &b);

// The text without any character of the set.
// Kept with the shared text routines; no caller in this build.
QByteArray DeleteChars(const QByteArray &set, const QByteArray &text);
QString DeleteCharsW(const QString &set, const QString &text);

// Deletes count characters from the 1-based position (fewer when the text ends first);
// position 0 deletes the last count characters (all of a shorter text). Count <= 0, a
// negative position or one beyond the end leave the text unchanged.
// Kept with the shared text routines; no caller in this build.
QByteArray DeleteAt(const QByteArray &text, qsizetype position, qsizetype count);

// The text without its trailing run of that character (of characters of the set).
// Kept with the shared text routines; no caller in this build.
QByteArray TrimRightChar(const QByteArray &text, char c);
QString TrimRightCharsW(const QString &text, const QString &set);

// A text longer than width: its rightmost width characters (empty for width <= 0);
// otherwise the text preceded by fill characters up to width.
QByteArray PadLeft(const QByteArray &text, char fill, qsizetype width);

// The first run of characters of the set found anywhere in the text (e.g. the first digits).
// Kept with the shared text routines; no caller in this build.
QByteArray FirstRunOfChars(const QByteArray &text, const QByteArray &set);

// ---- Matching, escaping, environment -----------------------------------------------------

// Wildcard match: "*" any run (also empty), "?" exactly one character. An empty mask matches
// every non-empty text; an empty text never matches. Without caseSensitive both are
// upper-cased first. MatchMask widens both texts from Windows-1251 and calls MatchMaskW.
bool MatchMaskW(const QString &mask, const QString &text, bool caseSensitive);
// Kept with the shared text routines; no caller in this build.
bool MatchMask(const QByteArray &mask, const QByteArray &text, bool caseSensitive);

// Decodes UTF-8, writes every code point above U+007A as "&#x" + at least four upper-case
// hex digits + ";" (one reference per code point, also outside the BMP), gives UTF-8 (ASCII).
QByteArray XmlEscapeNonAscii(const QByteArray &utf8);

// Drops every CR and writes every LF as "&#xA;".
// Kept with the shared text routines; no caller in this build.
QString XmlEscapeLineBreaksW(const QString &text);

// Keeps 0-9, A-Z and a-z; a blank becomes "+" (blankAsPlus) or "%20"; every other byte "%XX".
QByteArray UrlEncode(const QByteArray &text, bool blankAsPlus);

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
QByteArray PercentEncodeUnreserved(const QByteArray &bytes);

// Expands %VAR%, ${VAR} and $VAR from the process environment in one pass (expanded values
// are not scanned again); a variable that is not set is left as written.
QString ExpandEnvVars(const QString &text);

// "0" for true, "1" for false.
QString BoolToFlagText(bool value);

// ---- Bytes and dates ---------------------------------------------------------------------

// 8-bit text of the buffer's first n bytes; empty for n <= 0, a null buffer or n above the
// buffer's size.
// Kept with the shared text routines; no caller in this build.
QByteArray BytesToStr(const void *buffer, qsizetype n);
QByteArray BytesToStr(const QByteArray &buffer, qsizetype n);

// Fills the first n bytes with value; nothing for n <= 0 or a null buffer. The QByteArray
// form never writes past the array's end.
// Kept with the shared text routines; no caller in this build.
void FillBytes(void *buffer, qsizetype n, unsigned char value);
void FillBytes(QByteArray &buffer, qsizetype n, unsigned char value);

// The last decimal digit of the year (2013 gives 3).
int YearDigit(const QDate &date);
// Kept with the shared text routines; no caller in this build.
int YearDigit(const QDateTime &dateTime);

// Whole days since 1899-12-30 (the time of day is dropped). Throws std::range_error for an
// invalid date, a date before 1899-12-30 or a day number above 4294967295.
std::uint32_t DateToDayNumber(const QDate &date);
// Kept with the shared text routines; no caller in this build.
std::uint32_t DateToDayNumber(const QDateTime &dateTime);

// The value as a 16-bit integer; anything outside -32768..32767 (below as well as above) gives
// 32767, so a progress that overshoots or goes wrong shows as full rather than wrapping round.
// Kept with the shared text routines; no caller in this build.
std::int16_t ToSmallIntOrMax(std::int64_t value);
