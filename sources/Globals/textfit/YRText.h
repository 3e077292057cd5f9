// Drawing arithmetic shared by the statistics printout and the page-layout editor: lengths to
// device pixels, fitting a font size to a width, word-wrapped memo output and rich-text ranges.
//
// Everything here is a plain function without state. A "canvas" is a QPainter that is active on
// its device (a QImage, a QPrinter, a widget): its font is the canvas font, and text widths are
// measured in that device's pixels with the device's own resolution, as the printed blank needs.
//
// Fonts: the system asks for the Windows families "Arial", "Times New Roman" and "Courier New"
// (sometimes with the old " Cyr" suffix). Where such a family is not installed the metric-
// compatible Liberation family takes its place (ResolveFontFamily), so that fitted sizes and
// line breaks come out as they do on the printed blank. Font sizes are whole points, and a size
// becomes a whole number of device pixels (points × dpi / 72, rounded), as on the original
// canvases, so that widths do not drift by fractions of a pixel.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

class QPainter;
class QPaintDevice;
class QTextDocument;

// Arithmetic failures of the multiply-divide routines (and everything built on them).
class EIntOverflow : public std::runtime_error
{
public:
    EIntOverflow() : std::runtime_error("Переполнение целого числа") {}
};

class EDivByZero : public std::runtime_error
{
public:
    EDivByZero() : std::runtime_error("Деление на ноль") {}
};

class ERangeError : public std::runtime_error
{
public:
    ERangeError() : std::runtime_error("Выход за пределы допустимого диапазона") {}
};

// Every failure inside CalculateFontSize, CalculateFontSize10, MemoPrint and CountLinesMemo
// leaves them as this exception; its message begins with "error of the function " and the
// routine's name.
class YRTextExt : public std::runtime_error
{
public:
    explicit YRTextExt(const std::string &message) : std::runtime_error(message) {}
};

// ---- Lengths to pixels ---------------------------------------------------------------------

// a × b div c, the product checked against 32 bits (EIntOverflow), the division truncated
// towards zero, c = 0 raises EDivByZero.
std::int32_t TruncMulDiv(std::int32_t a, std::int32_t b, std::int32_t c);
// The same value as an unsigned number; a negative value raises ERangeError.
// Kept with the text-fitting routines; no caller in this build.
std::uint32_t TruncMulDivU(std::int32_t a, std::int32_t b, std::int32_t c);
// a × b div (c × 10): tenths of a millimetre to pixels; c × 10 is checked as well.
std::int32_t TruncMulDiv10(std::int32_t a, std::int32_t b, std::int32_t c);
// Kept with the text-fitting routines; no caller in this build.
std::uint32_t TruncMulDiv10U(std::int32_t a, std::int32_t b, std::int32_t c);

// ---- Fonts ---------------------------------------------------------------------------------

// The family to ask Qt for: the family itself when it is installed; otherwise, for the Windows
// families the system names (with or without " Cyr"), their Liberation counterpart; any other
// missing family is returned unchanged (Qt then picks its own substitute).
QString ResolveFontFamily(const QString &family);

// Sets the font's family through ResolveFontFamily.
void ApplyFontFamily(QFont &font, const QString &family);

// Sets a whole-point size on the font as a whole number of pixels of the device
// (points × logical dpi / 72, rounded half away from zero; at least 1 pixel).
void SetFontPoints(QFont &font, int points, const QPaintDevice *device);

// Font styles as the callers pass them.
enum class FontStyle : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
using FontStyles = unsigned;

// ---- Fitting a font size to a width --------------------------------------------------------

// Steps the canvas font from 150 points, one point at a time, until the text's width lies in
// the band (W − 2) × M div D .. (W + 2) × M div D device pixels; sets the given style first.
// Stops below 1 point (result 0) or after 201 steps (one point smaller when the text is still
// wider than the band's low end). The canvas font is left at the result (at least 1 point).
// A width of 0 or less is no failure: the band's ends below 0 count as 0, so the text shrinks
// towards the smallest size. A result above 255, a width beyond the signed 32-bit range, a
// divisor of 0 or an overflowing product raise YRTextExt
// "error of the function CalculateFontSize " + cause.
// Kept with the text-fitting routines; no caller in this build.
quint8 CalculateFontSize(QPainter &canvas, std::int64_t width, std::int32_t multiplier,
                         std::int32_t divisor, const QString &text, FontStyles style);
quint8 CalculateFontSize(QPainter &canvas, std::int64_t width, std::int32_t multiplier,
                         std::int32_t divisor, const QByteArray &text, FontStyles style);

// Bisects the size in 1..6000 points until the text's width lies between (W − 5) × M div (D × 10)
// and W × M div (D × 10) pixels (W in tenths); the style is not used. The canvas font is left at
// the result. Widths below the margins count as 0, as above. Above 255, or an arithmetic
// failure: YRTextExt "error of the function CalculateFontSize10".
// Kept with the text-fitting routines; no caller in this build.
quint8 CalculateFontSize10(QPainter &canvas, std::int64_t width10, std::int32_t multiplier,
                           std::int32_t divisor, const QString &text, FontStyles style);
quint8 CalculateFontSize10(QPainter &canvas, std::int64_t width10, std::int32_t multiplier,
                           std::int32_t divisor, const QByteArray &text, FontStyles style);

// ---- Word-wrapped memo output ---------------------------------------------------------------

// Lays the text out in the canvas font and draws it. Paragraphs are the lines between line
// feeds (carriage returns are dropped); a blank line is an empty line of the output, counted and
// drawn as nothing, and the line break that ends the text adds no line. Each paragraph is broken
// at blanks into lines no wider than `width` pixels; line 0 of the whole text is `indent`
// narrower and shifted right by it. A word wider than its line is broken between characters
// (at least one character per line, so a width of 0 or less gives a character per line).
// Line i (from 0) has its top at top + lineHeight × i; lines before `firstLine` (counted from 1)
// are laid out but not drawn, and after `maxLines` drawn lines the output stops; a maximum of 0
// or less draws nothing. Returns the number of lines laid out (skipped and drawn). A first line
// below 1, a position beyond 32 bits and any other failure raise YRTextExt
// "error of the function MemoPrint".
// Kept with the text-fitting routines; no caller in this build.
std::int32_t MemoPrint(QPainter &canvas, const QString &text, int top, int lineHeight, int left,
                       int width, int indent, int maxLines, int firstLine);
std::int32_t MemoPrint(QPainter &canvas, const QByteArray &text, int top, int lineHeight,
                       int left, int width, int indent, int maxLines, int firstLine);

// The number of lines MemoPrint lays out for the same text, width and indent, without drawing
// and without a limit. `top` and `lineHeight` are accepted for the callers' sake and not used.
// Widths of 0 or less are laid out as above, never refused. Failures raise YRTextExt
// "error of the function CountLinesMemo".
// Kept with the text-fitting routines; no caller in this build.
std::int32_t CountLinesMemo(QPainter &canvas, const QString &text, int top, int lineHeight,
                            int width, int indent);
std::int32_t CountLinesMemo(QPainter &canvas, const QByteArray &text, int top, int lineHeight,
                            int width, int indent);

// ---- Rich text in a rectangle ----------------------------------------------------------------

// The zoom of a rich-text control as numerator : denominator; either below 1 counts as 1 : 1.
struct RichZoom
{
    int numerator = 1;
    int denominator = 1;
};

// Measures how much of the document's characters first..last fills the rectangle of the canvas
// (canvas pixels; QRect(QPoint(l, t), QPoint(r − 1, b − 1)) for a Windows rectangle l, t, r, b),
// laid out at the canvas device's resolution from the top of the rectangle, and returns the
// position of the first character that did not fit. Positions are 0-based document positions
// (a paragraph end counts as one character, as QTextDocument counts it); `last` is the position
// after the range, −1 meaning to the end; when everything fits the result is `last`, or the
// document's characterCount() (its text length + 1) for −1. A rectangle without width or
// height gives `first` at once. With a zoom other than 1 : 1 each positive coordinate of the
// rectangle is scaled by denominator div numerator and the text drawn scaled by
// numerator / denominator. A rectangle whose twips (× 1440 div the screen's dpi) overflow
// 32 bits raises EIntOverflow. The document itself is not changed.
// Kept with the text-fitting routines; no caller in this build.
int FormatRichEditRange(QPainter &canvas, const QTextDocument &document, const QRect &rect,
                        int first, int last, RichZoom zoom = {});

// As FormatRichEditRange, and draws the lines that fit into the rectangle.
int DrawRichEditToCanvas(QPainter &canvas, const QTextDocument &document, const QRect &rect,
                         int first, int last, RichZoom zoom = {});
