// Text fitting, memo output and rich-text ranges on a QPainter canvas (see YRText.h).
#include "Globals/textfit/YRText.h"

#include "Platform/Cp1251.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

std::int32_t checked32(std::int64_t value)
{
    if (value < kMin32 || value > kMax32)
        throw EIntOverflow();
    return static_cast<std::int32_t>(value);
}

// A width less a margin, as a signed 32-bit length. A width of 0 or less, or one below the
// margin, gives 0 (a band that starts at nothing) rather than a failure; only a width beyond the
// signed range is an arithmetic failure of the caller's values.
std::int32_t widthLess(std::int64_t width, std::int64_t margin)
{
    const std::int64_t value = std::max<std::int64_t>(width - margin, 0);
    if (value > kMax32)
        throw ERangeError();
    return static_cast<std::int32_t>(value);
}

std::int32_t widthPlus(std::int64_t width, std::int64_t margin)
{
    const std::int64_t value = std::max<std::int64_t>(width, 0) + margin;
    if (value > kMax32)
        throw ERangeError();
    return static_cast<std::int32_t>(value);
}

quint8 toFontByte(int size)
{
    if (size < 0 || size > 255)
        throw ERangeError();
    return static_cast<quint8>(size);
}

int textWidth(const QPainter &canvas, const QString &text)
{
    return QFontMetrics(canvas.font(), canvas.device()).horizontalAdvance(text);
}

void setCanvasPoints(QPainter &canvas, int points)
{
    QFont font = canvas.font();
    SetFontPoints(font, points, canvas.device());
    canvas.setFont(font);
}

// The canvas font with its family resolved, so that a Windows family that is not installed is
// measured in its metric-compatible substitute.
void resolveCanvasFamily(QPainter &canvas)
{
    QFont font = canvas.font();
    const QString family = ResolveFontFamily(font.family());
    if (family != font.family()) {
        font.setFamily(family);
        canvas.setFont(font);
    }
}

// ---- Memo layout ---------------------------------------------------------------------------

bool isBlank(QChar c) { return c == QLatin1Char(' '); }

int wordCount(const QString &text)
{
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (isBlank(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

QString trimRightBlanks(QString text)
{
    qsizetype n = text.size();
    while (n > 0 && isBlank(text.at(n - 1)))
        --n;
    text.truncate(n);
    return text;
}

// The paragraphs of a text: the lines between its line feeds, without carriage returns. An
// empty paragraph (a blank line, "\r\n\r\n" or "\n\n") is kept: it becomes an empty line. The
// line break that ends a text adds no paragraph after it.
QStringList paragraphs(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList result = text.split(QLatin1Char('\n'));
    for (QString &field : result)
        field.remove(QLatin1Char('\r'));
    if (result.size() > 1 && result.last().isEmpty())
        result.removeLast();
    return result;
}

// The end (an index into text) of the longest start of the word beginning at `from` (and ending
// before `wordEnd`) that fits `available` pixels; at least one character (with its combining
// marks, never half a surrogate pair), so that a line always moves on.
qsizetype breakInsideWord(const QFontMetrics &metrics, const QString &text, qsizetype from,
                          qsizetype wordEnd, std::int64_t available)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(from);
    for (qsizetype b = finder.toNextBoundary(); b > 0 && b <= wordEnd; b = finder.toNextBoundary())
        ends.append(b);
    if (ends.isEmpty())
        return wordEnd;
    // The widths of a word's starts grow with their length: bisect for the last that fits.
    qsizetype lo = 0;
    qsizetype hi = ends.size() - 1;
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(text.mid(from, ends[mid] - from)) <= available)
            lo = mid;
        else
            hi = mid - 1;
    }
    return ends[lo];
}

// The end of the k-th word of text (k from 1), leading blanks skipped.
qsizetype wordsEnd(const QString &text, int k)
{
    qsizetype i = 0;
    int seen = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text.at(i)))
            ++i;
        if (i == text.size())
            break;
        while (i < text.size() && !isBlank(text.at(i)))
            ++i;
        if (++seen == k)
            return i;
    }
    return i;
}

qsizetype firstNonBlank(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    return i;
}

// Lays the text out line by line; draw(i, x offset, line) is called for every line. Returns
// the number of lines laid out, or stops early when draw returns false (after counting it).
// A width (less the indent on line 0) of 0 or less holds one character per line.
template<typename DrawLine>
std::int32_t layOut(const QPainter &canvas, const QString &text, int width, int indent,
                    DrawLine draw)
{
    const QFontMetrics metrics(canvas.font(), canvas.device());
    std::int32_t i = 0;
    for (const QString &paragraph : paragraphs(text)) {
        QString rest = trimRightBlanks(paragraph);
        if (rest.isEmpty()) {
            // A blank line of the text is an empty line of the output.
            const bool goOn = draw(i, i == 0 ? indent : 0, QString());
            ++i;
            if (!goOn)
                return i;
            continue;
        }
        while (!rest.isEmpty()) {
            const std::int64_t available =
                i == 0 ? std::int64_t(width) - indent : std::int64_t(width);
            qsizetype from = 0;
            qsizetype end = rest.size();
            if (metrics.horizontalAdvance(rest) > available) {
                from = firstNonBlank(rest);
                end = -1;
                for (int k = wordCount(rest) - 1; k >= 1; --k) {
                    const qsizetype e = wordsEnd(rest, k);
                    if (metrics.horizontalAdvance(rest.mid(from, e - from)) <= available) {
                        end = e;
                        break;
                    }
                }
                // Not even the first word fits: it is broken between characters, and its rest
                // begins the next line.
                if (end < 0)
                    end = breakInsideWord(metrics, rest, from, wordsEnd(rest, 1), available);
            }
            const QString line = rest.mid(from, end - from);
            const bool goOn = draw(i, i == 0 ? indent : 0, line);
            ++i;
            if (!goOn)
                return i;
            rest = trimRightBlanks(rest.mid(end));
        }
    }
    return i;
}

} // namespace

// ---- Lengths to pixels -----------------------------------------------------------------------

std::int32_t TruncMulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    const std::int32_t product = checked32(std::int64_t(a) * b);
    if (c == 0)
        throw EDivByZero();
    return checked32(std::int64_t(product) / c);
}

std::uint32_t TruncMulDivU(std::int32_t a, std::int32_t b, std::int32_t c)
{
    const std::int32_t value = TruncMulDiv(a, b, c);
    if (value < 0)
        throw ERangeError();
    return static_cast<std::uint32_t>(value);
}

std::int32_t TruncMulDiv10(std::int32_t a, std::int32_t b, std::int32_t c)
{
    const std::int32_t product = checked32(std::int64_t(a) * b);
    const std::int32_t divisor = checked32(std::int64_t(c) * 10);
    if (divisor == 0)
        throw EDivByZero();
    return checked32(std::int64_t(product) / divisor);
}

std::uint32_t TruncMulDiv10U(std::int32_t a, std::int32_t b, std::int32_t c)
{
    const std::int32_t value = TruncMulDiv10(a, b, c);
    if (value < 0)
        throw ERangeError();
    return static_cast<std::uint32_t>(value);
}

// ---- Fonts ---------------------------------------------------------------------------------

QString ResolveFontFamily(const QString &family)
{
    if (family.isEmpty() || QFontDatabase::hasFamily(family))
        return family;
    QString base = family.trimmed();
    if (base.endsWith(QLatin1String(" Cyr"), Qt::CaseInsensitive)) {
        base.chop(4);
        base = base.trimmed();
        if (QFontDatabase::hasFamily(base))
            return base;
    }
    static const struct
    {
        const char *windows;
        const char *liberation;
    } kSubstitutes[] = {
        {"Arial", "Liberation Sans"},
        {"Arial Narrow", "Liberation Sans Narrow"},
        {"Helvetica", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Times", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Courier", "Liberation Mono"},
    };
    for (const auto &s : kSubstitutes) {
        if (base.compare(QLatin1String(s.windows), Qt::CaseInsensitive) == 0) {
            const QString liberation = QString::fromLatin1(s.liberation);
            if (QFontDatabase::hasFamily(liberation))
                return liberation;
            break;
        }
    }
    return family;
}

void ApplyFontFamily(QFont &font, const QString &family)
{
    font.setFamily(ResolveFontFamily(family));
}

void SetFontPoints(QFont &font, int points, const QPaintDevice *device)
{
    const int dpi = device ? device->logicalDpiY() : 96;
    // Rounded half away from zero, as the Windows MulDiv the blank was designed with.
    const std::int64_t scaled = std::int64_t(points) * dpi;
    const std::int64_t pixels = (scaled >= 0 ? scaled + 36 : scaled - 36) / 72;
    font.setPixelSize(int(std::max<std::int64_t>(1, std::min<std::int64_t>(pixels, kMax32))));
}

// ---- Fitting a font size to a width --------------------------------------------------------

quint8 CalculateFontSize(QPainter &canvas, std::int64_t width, std::int32_t multiplier,
                         std::int32_t divisor, const QString &text, FontStyles style)
{
    try {
        const std::int32_t lo = TruncMulDiv(widthLess(width, 2), multiplier, divisor);
        const std::int32_t hi = TruncMulDiv(widthPlus(width, 2), multiplier, divisor);

        resolveCanvasFamily(canvas);
        QFont font = canvas.font();
        font.setBold(style & unsigned(FontStyle::Bold));
        font.setItalic(style & unsigned(FontStyle::Italic));
        font.setUnderline(style & unsigned(FontStyle::Underline));
        font.setStrikeOut(style & unsigned(FontStyle::StrikeOut));
        canvas.setFont(font);

        int size = 150;
        setCanvasPoints(canvas, size);
        int w = textWidth(canvas, text);
        int steps = 0;
        while (!(lo <= w && w <= hi)) {
            ++steps;
            size += lo > w ? 1 : -1;
            if (size < 1) {
                size = 0;
                break;
            }
            setCanvasPoints(canvas, size);
            w = textWidth(canvas, text);
            if (steps > 200) {
                if (w > lo) {
                    --size;
                    setCanvasPoints(canvas, size);
                }
                break;
            }
        }
        if (size == 0)
            setCanvasPoints(canvas, 1);
        return toFontByte(size);
    } catch (const std::exception &e) {
        throw YRTextExt(std::string("error of the function CalculateFontSize ") + e.what());
    }
}

quint8 CalculateFontSize(QPainter &canvas, std::int64_t width, std::int32_t multiplier,
                         std::int32_t divisor, const QByteArray &text, FontStyles style)
{
    return CalculateFontSize(canvas, width, multiplier, divisor, Platform::fromCp1251(text), style);
}

quint8 CalculateFontSize10(QPainter &canvas, std::int64_t width10, std::int32_t multiplier,
                           std::int32_t divisor, const QString &text, FontStyles)
{
    try {
        const std::int32_t bandLo = TruncMulDiv10(widthLess(width10, 5), multiplier, divisor);
        const std::int32_t bandHi = TruncMulDiv10(widthLess(width10, 0), multiplier, divisor);
        const std::int32_t narrow = TruncMulDiv10(widthLess(width10, 2), multiplier, divisor);

        resolveCanvasFamily(canvas);
        int low = 1;
        int high = 6000;
        int size = (low + high) / 2;
        setCanvasPoints(canvas, size);
        int w = textWidth(canvas, text);
        while (!(bandLo <= w && w <= bandHi)) {
            if (w < narrow)
                low = size + 1;
            else
                high = size - 1;
            size = (low + high) / 2;
            if (low >= high)
                break;
            setCanvasPoints(canvas, size);
            w = textWidth(canvas, text);
        }
        // The canvas is left at the size reported, also when the bisection ran out.
        setCanvasPoints(canvas, std::max(size, 1));
        return toFontByte(size);
    } catch (const std::exception &) {
        throw YRTextExt("error of the function CalculateFontSize10");
    }
}

quint8 CalculateFontSize10(QPainter &canvas, std::int64_t width10, std::int32_t multiplier,
                           std::int32_t divisor, const QByteArray &text, FontStyles style)
{
    return CalculateFontSize10(canvas, width10, multiplier, divisor, Platform::fromCp1251(text),
                               style);
}

// ---- Word-wrapped memo output ---------------------------------------------------------------

std::int32_t MemoPrint(QPainter &canvas, const QString &text, int top, int lineHeight, int left,
                       int width, int indent, int maxLines, int firstLine)
{
    try {
        if (firstLine < 1)
            throw ERangeError();
        resolveCanvasFamily(canvas);
        // A maximum of 0 or less draws nothing: the lines before the first to print are still
        // laid out and counted.
        if (maxLines < 1) {
            if (firstLine == 1)
                return 0;
            return layOut(canvas, text, width, indent,
                          [&](std::int32_t i, int, const QString &) { return i + 1 < firstLine - 1; });
        }
        const QFontMetrics metrics(canvas.font(), canvas.device());
        int remaining = maxLines;
        return layOut(canvas, text, width, indent,
                      [&](std::int32_t i, int offset, const QString &line) {
                          if (i >= firstLine - 1) {
                              const std::int32_t y = checked32(
                                  std::int64_t(top) + std::int64_t(lineHeight) * i);
                              const std::int32_t x = checked32(std::int64_t(left) + offset);
                              // The line's top is at y, as a top-aligned TextOut places it.
                              if (!line.isEmpty())
                                  canvas.drawText(QPoint(x, checked32(std::int64_t(y) + metrics.ascent())), line);
                              --remaining;
                          }
                          return remaining != 0;
                      });
    } catch (const std::exception &) {
        throw YRTextExt("error of the function MemoPrint");
    }
}

std::int32_t MemoPrint(QPainter &canvas, const QByteArray &text, int top, int lineHeight,
                       int left, int width, int indent, int maxLines, int firstLine)
{
    return MemoPrint(canvas, Platform::fromCp1251(text), top, lineHeight, left, width, indent,
                     maxLines, firstLine);
}

std::int32_t CountLinesMemo(QPainter &canvas, const QString &text, int, int, int width,
                            int indent)
{
    try {
        resolveCanvasFamily(canvas);
        return layOut(canvas, text, width, indent, [](std::int32_t, int, const QString &) {
            return true;
        });
    } catch (const std::exception &) {
        throw YRTextExt("error of the function CountLinesMemo");
    }
}

std::int32_t CountLinesMemo(QPainter &canvas, const QByteArray &text, int top, int lineHeight,
                            int width, int indent)
{
    return CountLinesMemo(canvas, Platform::fromCp1251(text), top, lineHeight, width, indent);
}

// ---- Rich text in a rectangle ----------------------------------------------------------------

namespace {

int screenDpi()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return std::max(1, qRound(screen->logicalDotsPerInchY()));
    }
    return 96;
}

struct RichMeasure
{
    int result = 0;
    std::unique_ptr<QTextDocument> part; // the range laid out from the top, or null
    qreal fittedHeight = 0;              // height of the lines that fit (logical units)
    QRectF area;                         // the rectangle in logical units
    qreal scale = 1.0;                   // logical to canvas pixels
};

RichMeasure measureRich(QPainter &canvas, const QTextDocument &document, const QRect &rect,
                        int first, int last, RichZoom zoom)
{
    RichMeasure m;
    m.result = first;

    int l = rect.left();
    int t = rect.top();
    int r = rect.left() + rect.width();
    int b = rect.top() + rect.height();
    if (l >= r || t >= b)
        return m;

    int num = zoom.numerator;
    int den = zoom.denominator;
    if (num < 1 || den < 1)
        num = den = 1;
    if (num != den) {
        m.scale = double(num) / double(den);
        auto scaled = [&](int v) { return v > 0 ? checked32(std::int64_t(v) * den / num) : v; };
        l = scaled(l);
        t = scaled(t);
        r = scaled(r);
        b = scaled(b);
    }
    // The control formats in twips; the conversion bounds the rectangles it accepts.
    const int dpi = screenDpi();
    for (int v : {l, t, r, b})
        (void)TruncMulDiv(v, 1440, dpi);

    const int total = document.characterCount();
    const int from = std::clamp(first, 0, total);
    const int to = (last < 0 || last > total) ? total : last;
    if (from >= to || l >= r || t >= b)
        return m;

    m.area = QRectF(l, t, r - l, b - t);
    m.part.reset(document.clone());
    QTextDocument &part = *m.part;
    part.documentLayout()->setPaintDevice(canvas.device());
    part.setDocumentMargin(0);
    {
        QTextCursor cursor(&part);
        if (to < total) {
            cursor.setPosition(to);
            cursor.setPosition(total - 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (from > 0) {
            cursor.setPosition(0);
            cursor.setPosition(from, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    part.setTextWidth(m.area.width());

    const qreal height = m.area.height();
    QAbstractTextDocumentLayout *layout = part.documentLayout();
    for (QTextBlock block = part.begin(); block.isValid(); block = block.next()) {
        const qreal blockTop = layout->blockBoundingRect(block).top();
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal bottom = blockTop + line.y() + line.height();
            if (bottom > height + 1e-6) {
                m.result = from + block.position() + line.textStart();
                return m;
            }
            m.fittedHeight = bottom;
        }
    }
    m.result = to;
    return m;
}

} // namespace

int FormatRichEditRange(QPainter &canvas, const QTextDocument &document, const QRect &rect,
                        int first, int last, RichZoom zoom)
{
    return measureRich(canvas, document, rect, first, last, zoom).result;
}

int DrawRichEditToCanvas(QPainter &canvas, const QTextDocument &document, const QRect &rect,
                         int first, int last, RichZoom zoom)
{
    RichMeasure m = measureRich(canvas, document, rect, first, last, zoom);
    if (!m.part || m.fittedHeight <= 0)
        return m.result;
    canvas.save();
    canvas.scale(m.scale, m.scale);
    canvas.translate(m.area.topLeft());
    const QRectF clip(0, 0, m.area.width(), m.fittedHeight);
    canvas.setClipRect(clip, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette.setColor(QPalette::Text, canvas.pen().color());
    m.part->documentLayout()->draw(&canvas, context);
    canvas.restore();
    return m.result;
}
