// Tests of the text-fitting routines: multiply-divide, font families, fitted sizes, memo output
// and rich-text ranges, measured on a 96-dpi canvas in Liberation fonts.
#include "Globals/textfit/YRText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// A 96-dpi device that records the text drawn on it: each item with its baseline position.
struct DrawnText
{
    QPointF baseline;
    QString text;
};

class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        drawn.push_back({p, item.text()});
    }
    Type type() const override { return QPaintEngine::User; }
    std::vector<DrawnText> drawn;
};

class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 4000;
        case PdmHeight: return 4000;
        case PdmWidthMM: return 1058;
        case PdmHeightMM: return 1058;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }
};

// The measuring tests run in one exact font, loaded from its file (fonts-liberation), so that
// widths and line breaks do not depend on what else the machine has installed. Empty when the
// file is not there: the tests that need it are then skipped with a message.
QString bundledSans()
{
    static const QString family = [] {
        const char *folders[] = {"/usr/share/fonts/truetype/liberation",
                                 "/usr/share/fonts/truetype/liberation2",
                                 "/usr/share/fonts/liberation-sans"};
        QString loaded;
        for (const char *folder : folders) {
            const QString regular = QString::fromLatin1(folder) + QStringLiteral("/LiberationSans-Regular.ttf");
            if (!QFileInfo::exists(regular))
                continue;
            const int id = QFontDatabase::addApplicationFont(regular);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty())
                continue;
            // The bold face of the same family, for the styled cases.
            QFontDatabase::addApplicationFont(QString::fromLatin1(folder) + QStringLiteral("/LiberationSans-Bold.ttf"));
            loaded = families.first();
            break;
        }
        return loaded;
    }();
    return family;
}

#define REQUIRE_BUNDLED_FONT()                                                                       \
    do {                                                                                             \
        if (bundledSans().isEmpty())                                                                 \
            GTEST_SKIP() << "LiberationSans-Regular.ttf not found (install fonts-liberation, see "     \
                            "tools/install-deps.sh): the measuring tests need that exact font";       \
    } while (false)

QFont sans(int points, const QPaintDevice *device)
{
    QFont font(bundledSans());
    SetFontPoints(font, points, device);
    return font;
}

int advance(const QPainter &p, const QString &text)
{
    return QFontMetrics(p.font(), p.device()).horizontalAdvance(text);
}

template<typename F>
std::string messageOf(F f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

// ---- Multiply-divide ---------------------------------------------------------------------------

TEST(TruncMulDiv, ComputesTruncatedValuesAndChecksArithmetic)
{
    struct Case
    {
        std::int32_t a, b, c;
        std::int32_t plain;   // TruncMulDiv
        std::int32_t tenths;  // TruncMulDiv10
    } cases[] = {
        {10, 3, 4, 7, 0},
        {-10, 3, 4, -7, 0},
        {210, 4961, 210, 4961, 496},   // 210 mm on a 600-dpi page of 4961 pixels
        {2800, 4961, 210, 66146, 6614},
        {7, -3, 2, -10, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "*" << c.b << "/" << c.c);
        EXPECT_EQ(TruncMulDiv(c.a, c.b, c.c), c.plain);
        EXPECT_EQ(TruncMulDiv10(c.a, c.b, c.c), c.tenths);
    }
    EXPECT_EQ(TruncMulDivU(210, 4961, 210), 4961u);
    EXPECT_EQ(TruncMulDiv10U(2800, 4961, 210), 6614u);

    EXPECT_THROW(TruncMulDiv(65536, 65536, 1), EIntOverflow);
    EXPECT_THROW(TruncMulDiv(1, 1, 0), EDivByZero);
    EXPECT_THROW(TruncMulDiv(std::numeric_limits<std::int32_t>::min(), 1, -1), EIntOverflow);
    EXPECT_THROW(TruncMulDiv10(1, 1, 0), EDivByZero);
    EXPECT_THROW(TruncMulDiv10(1, 1, 300000000), EIntOverflow); // c × 10 overflows
    // A negative length has no unsigned value.
    EXPECT_THROW(TruncMulDivU(-1, 5, 1), ERangeError);
    EXPECT_THROW(TruncMulDiv10U(-100, 5, 1), ERangeError);
}

// ---- Fonts ---------------------------------------------------------------------------------------

TEST(ResolveFontFamily, MapsMissingWindowsFamiliesToLiberation)
{
    const struct
    {
        const char *asked;
        const char *windows;
        const char *liberation;
    } cases[] = {
        {"Arial", "Arial", "Liberation Sans"},
        {"Times New Roman Cyr", "Times New Roman", "Liberation Serif"},
        {"Courier New", "Courier New", "Liberation Mono"},
        {"courier new cyr", "Courier New", "Liberation Mono"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        const QString asked = QString::fromLatin1(c.asked);
        const QString got = ResolveFontFamily(asked);
        if (QFontDatabase::hasFamily(asked))
            EXPECT_EQ(got, asked);
        else if (QFontDatabase::hasFamily(QString::fromLatin1(c.windows)))
            EXPECT_EQ(got.toLower(), QString::fromLatin1(c.windows).toLower());
        else
            EXPECT_EQ(got, QString::fromLatin1(c.liberation));
    }
    EXPECT_EQ(ResolveFontFamily(QStringLiteral("No Such Family QZ7")),
              QStringLiteral("No Such Family QZ7"));
    EXPECT_EQ(ResolveFontFamily(QStringLiteral("Liberation Serif")), QStringLiteral("Liberation Serif"));
}

TEST(SetFontPoints, GivesWholeDevicePixels)
{
    QImage image(10, 10, QImage::Format_RGB32); // 96 dpi
    QFont font;
    SetFontPoints(font, 11, &image);
    EXPECT_EQ(font.pixelSize(), 15); // 14.67 rounded, as MulDiv(11, 96, 72)
    SetFontPoints(font, 150, &image);
    EXPECT_EQ(font.pixelSize(), 200);
    SetFontPoints(font, 0, &image);
    EXPECT_EQ(font.pixelSize(), 1);
}

// ---- Fitting a font size ---------------------------------------------------------------------------

class FontFitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_BUNDLED_FONT();
        image = QImage(2000, 500, QImage::Format_RGB32);
        painter.begin(&image);
        painter.setFont(sans(10, &image));
    }
    void TearDown() override
    {
        if (painter.isActive())
            painter.end();
    }
    int widthAt(int points, const QString &text, FontStyles style = 0)
    {
        QFont font = painter.font();
        SetFontPoints(font, points, &image);
        font.setBold(style & unsigned(FontStyle::Bold));
        return QFontMetrics(font, &image).horizontalAdvance(text);
    }
    QImage image;
    QPainter painter;
};

TEST_F(FontFitTest, CalculateFontSizeLandsInTheBandAndLeavesTheCanvasFontThere)
{
    const QString text = QStringLiteral("Дата составления отчёта:");
    const struct
    {
        std::uint32_t width;
        std::int32_t m, d;
        FontStyles style;
    } cases[] = {
        {400, 1, 1, 0},                            // pixels straight
        {40, 4961, 280, 0},                        // 40 mm on a 280-mm bitmap of 4961 pixels
        {120, 10, 3, unsigned(FontStyle::Bold)},
        {1500, 1, 1, 0},                           // wider than 150 points: the size grows
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.m << "/" << c.d);
        const int lo = TruncMulDiv(int(c.width) - 2, c.m, c.d);
        const int hi = TruncMulDiv(int(c.width) + 2, c.m, c.d);
        const quint8 size = CalculateFontSize(painter, c.width, c.m, c.d, text, c.style);
        ASSERT_GT(size, 0);
        const int w = widthAt(size, text, c.style);
        // Either inside the band, or the band lies between two neighbouring sizes and the
        // search stopped at the narrower one after its 201 steps.
        if (!(lo <= w && w <= hi)) {
            EXPECT_LT(w, lo);
            EXPECT_GT(widthAt(size + 1, text, c.style), hi);
        }
        EXPECT_EQ(painter.font().pixelSize(), (size * 96 + 36) / 72);
        EXPECT_EQ(painter.font().bold(), bool(c.style & unsigned(FontStyle::Bold)));
    }
}

TEST_F(FontFitTest, CalculateFontSizeStopsAfter201StepsAtTheNarrowerSize)
{
    // A band two pixels wide between the widths at 40 and 41 points can never be entered.
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog again and again");
    const int w40 = widthAt(40, text);
    const int w41 = widthAt(41, text);
    ASSERT_GT(w41 - w40, 6);
    const int middle = (w40 + w41) / 2;
    const quint8 size = CalculateFontSize(painter, std::uint32_t(2 * middle), 1, 2, text, 0);
    EXPECT_EQ(size, 40);
}

TEST_F(FontFitTest, CalculateFontSizeFailuresCarryTheRoutineName)
{
    // Needs far more than 255 points.
    EXPECT_EQ(messageOf([&] { CalculateFontSize(painter, 100000, 1, 1, QStringLiteral("ab"), 0); }),
              "error of the function CalculateFontSize Выход за пределы допустимого диапазона");
    // An empty text never reaches the band: the size grows past 255.
    EXPECT_EQ(messageOf([&] { CalculateFontSize(painter, 100, 1, 1, QString(), 0); }),
              "error of the function CalculateFontSize Выход за пределы допустимого диапазона");
    EXPECT_EQ(messageOf([&] { CalculateFontSize(painter, 100, 1, 0, QStringLiteral("x"), 0); }),
              "error of the function CalculateFontSize Деление на ноль");
    EXPECT_EQ(messageOf([&] { CalculateFontSize(painter, 100, 50'000'000, 1, QStringLiteral("x"), 0); }),
              "error of the function CalculateFontSize Переполнение целого числа");
    EXPECT_EQ(messageOf([&] { CalculateFontSize(painter, 3'000'000'000LL, 1, 1, QStringLiteral("x"), 0); }),
              "error of the function CalculateFontSize Выход за пределы допустимого диапазона");
}

// A box of no width (an empty column, a negative width computed by a caller) is no failure:
// the text shrinks to the smallest size, and the canvas keeps a usable font.
TEST_F(FontFitTest, WidthsOfZeroOrLessAreClampedNotRefused)
{
    const QString text = QStringLiteral("Дата");
    for (const std::int64_t width : {std::int64_t(1), std::int64_t(0), std::int64_t(-5), std::int64_t(INT_MIN)}) {
        SCOPED_TRACE(width);
        quint8 size = 255;
        EXPECT_NO_THROW(size = CalculateFontSize(painter, width, 1, 1, text, 0));
        EXPECT_LE(widthAt(std::max<int>(size, 1), text), 3) << "size " << int(size);
        EXPECT_GE(painter.font().pixelSize(), 1);
        EXPECT_NO_THROW(size = CalculateFontSize10(painter, width, 1, 1, text, 0));
        EXPECT_LE(size, 2);
        EXPECT_GE(painter.font().pixelSize(), 1);
    }
}

TEST_F(FontFitTest, CalculateFontSize10BisectsIntoTheBand)
{
    const QString text = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"); // the 24-character sample
    const struct
    {
        std::uint32_t width10;
        std::int32_t m, d;
    } cases[] = {
        {500, 4961, 280},  // 50 mm
        {3000, 96, 25},    // 300 mm at 96 dpi (25 mm per 96 pixels, roughly)
        {800, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width10);
        const quint8 size = CalculateFontSize10(painter, c.width10, c.m, c.d, text, 0);
        ASSERT_GT(size, 1);
        const int w = widthAt(size, text);
        const int lo = TruncMulDiv10(int(c.width10) - 5, c.m, c.d);
        const int hi = TruncMulDiv10(int(c.width10), c.m, c.d);
        const int narrow = TruncMulDiv10(int(c.width10) - 2, c.m, c.d);
        // In the band, or, where one point jumps over the half-millimetre band, at the size
        // where the width crosses the bisection's pivot.
        if (!(lo <= w && w <= hi)) {
            EXPECT_LT(widthAt(size - 1, text), narrow);
            EXPECT_GE(widthAt(size + 1, text), narrow);
        }
        EXPECT_EQ(painter.font().pixelSize(), (size * 96 + 36) / 72);
    }
    EXPECT_EQ(messageOf([&] { CalculateFontSize10(painter, 200000, 1, 1, text, 0); }),
              "error of the function CalculateFontSize10");
    EXPECT_EQ(messageOf([&] { CalculateFontSize10(painter, 500, 1, 0, text, 0); }),
              "error of the function CalculateFontSize10");
}

TEST_F(FontFitTest, EightBitTextIsWindows1251)
{
    const QByteArray cp1251("\xc4\xe0\xf2\xe0", 4); // "Дата"
    EXPECT_EQ(CalculateFontSize(painter, 300, 1, 1, cp1251, 0),
              CalculateFontSize(painter, 300, 1, 1, QStringLiteral("Дата"), 0));
}

// ---- Memo output ---------------------------------------------------------------------------------

class MemoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_BUNDLED_FONT();
        painter.begin(&device);
        painter.setFont(sans(12, &device));
    }
    void TearDown() override
    {
        if (painter.isActive())
            painter.end();
    }
    std::vector<DrawnText> &drawn() { return device.engine.drawn; }
    QStringList lines()
    {
        QStringList result;
        for (const DrawnText &d : drawn())
            result << d.text;
        return result;
    }
    int ascent() { return QFontMetrics(painter.font(), &device).ascent(); }
    // The text of each of n lines laid out at top 0, from the places of what was drawn (a line
    // may be drawn as several items, one per font run); "" for a line that drew nothing.
    QStringList linesByPlace(int n, int lineHeight)
    {
        QStringList result(n);
        for (const DrawnText &d : drawn()) {
            const int i = (int(d.baseline.y()) - ascent()) / lineHeight;
            if (i < 0 || i >= n) {
                ADD_FAILURE() << "text drawn outside the lines laid out: " << d.text.toStdString();
                continue;
            }
            result[i] += d.text;
        }
        return result;
    }
    RecordingDevice device;
    QPainter painter;
};

TEST_F(MemoTest, BreaksParagraphsIntoLinesAtBlanks)
{
    // Wide enough for "alpha beta" with the blank a wrapped rest begins with.
    const int w = advance(painter, QStringLiteral(" alpha beta"));
    const struct
    {
        const char *name;
        QString text;
        QStringList expected; // every line laid out, "" for an empty one; blanks at ends ignored
    } cases[] = {
        {"fits", QStringLiteral("alpha beta"), {"alpha beta"}},
        {"wraps", QStringLiteral("alpha beta alpha beta"), {"alpha beta", "alpha beta"}},
        {"paragraphs", QStringLiteral("alpha\r\nbeta\ngamma"), {"alpha", "beta", "gamma"}},
        // A blank line is an empty line, and the text goes on after it.
        {"a blank CR LF line", QStringLiteral("alpha\r\n\r\nbeta"), {"alpha", "", "beta"}},
        {"blank LF lines", QStringLiteral("alpha\n\n\nbeta"), {"alpha", "", "", "beta"}},
        {"a blank line first", QStringLiteral("\r\nalpha beta alpha"), {"", "alpha beta", "alpha"}},
        {"blanks only", QStringLiteral("alpha\r\n   \r\nbeta"), {"alpha", "", "beta"}},
        {"the closing line break adds nothing", QStringLiteral("alpha\r\n"), {"alpha"}},
        {"a blank line before the end", QStringLiteral("alpha\r\n\r\n"), {"alpha", ""}},
        {"empty", QString(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drawn().clear();
        const int lineHeight = 20;
        const int laidOut = MemoPrint(painter, c.text, 0, lineHeight, 0, w, 0, 100, 1);
        ASSERT_EQ(laidOut, c.expected.size());
        // Each drawn item in the place of its line; empty lines draw nothing.
        QStringList got = linesByPlace(laidOut, lineHeight);
        for (QString &line : got)
            line = line.trimmed();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(CountLinesMemo(painter, c.text, 0, 0, w, 0), c.expected.size());
    }
}

// A word wider than its line is broken between characters, every fragment as wide as fits; a
// width of 0 or less holds one character per line (a combining mark stays with its letter).
TEST_F(MemoTest, AWordWiderThanTheLineIsBrokenBetweenCharacters)
{
    const QString word = QStringLiteral("incomprehensibilities");
    const struct
    {
        const char *name;
        QString text;
        int width;
        int indent;
        QStringList expected; // empty: check the fragments against the width instead
    } cases[] = {
        {"fragments as wide as fit", word + QStringLiteral(" a"), advance(painter, QStringLiteral("incompre")), 0, {}},
        {"a long word after a short one", QStringLiteral("a ") + word, advance(painter, QStringLiteral("incomprehen")), 0, {}},
        {"zero width", QStringLiteral("abc"), 0, 0, {"a", "b", "c"}},
        {"negative width", QStringLiteral("ab c"), -40, 0, {"a", "b", "c"}},
        {"an indent wider than the line", QStringLiteral("ab"), advance(painter, QStringLiteral("ab")), 1000, {"a", "b"}},
        {"a combining mark stays", QStringLiteral("e\u0301x"), 0, 0, {QStringLiteral("e\u0301"), "x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drawn().clear();
        const int n = MemoPrint(painter, c.text, 0, 20, 0, c.width, c.indent, 1000, 1);
        const QStringList got = linesByPlace(n, 20);
        EXPECT_EQ(CountLinesMemo(painter, c.text, 0, 0, c.width, c.indent), n);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(got, c.expected);
            continue;
        }
        // Nothing is lost or added, and no fragment is wider than its line.
        QString joined = got.join(QString());
        joined.remove(QLatin1Char(' '));
        QString original = c.text;
        original.remove(QLatin1Char(' '));
        EXPECT_EQ(joined, original);
        EXPECT_GT(n, 2);
        for (const QString &line : got)
            EXPECT_LE(advance(painter, line), c.width) << line.toStdString();
        // Each fragment of the long word is as long as fits: one character more would not.
        for (qsizetype k = 0; k + 1 < got.size(); ++k) {
            const QString next = got[k + 1].trimmed();
            if (got[k].contains(QLatin1Char(' ')) || next.isEmpty() || !word.contains(got[k].trimmed() + next.left(1)))
                continue;
            EXPECT_GT(advance(painter, got[k].trimmed() + next.left(1)), c.width) << got[k].toStdString();
        }
    }
}

TEST_F(MemoTest, OnlyTheFirstLineOfTheTextIsIndentedAndNarrower)
{
    const int w = advance(painter, QStringLiteral("alpha beta"));
    const int indent = advance(painter, QStringLiteral("beta"));
    // "alpha beta" fits the width but not the width less the indent; "alpha" fits that.
    const int n = MemoPrint(painter, QStringLiteral("alpha beta\nalpha beta"), 100, 20, 50, w,
                            indent, 100, 1);
    ASSERT_EQ(n, 3);
    ASSERT_EQ(drawn().size(), 3u);
    EXPECT_EQ(drawn()[0].text.trimmed(), QStringLiteral("alpha"));
    EXPECT_EQ(int(drawn()[0].baseline.x()), 50 + indent);
    EXPECT_EQ(int(drawn()[1].baseline.x()), 50);
    EXPECT_EQ(drawn()[2].text, QStringLiteral("alpha beta")); // a second paragraph: no indent
    EXPECT_EQ(int(drawn()[2].baseline.x()), 50);
    EXPECT_EQ(CountLinesMemo(painter, QStringLiteral("alpha beta\nalpha beta"), 0, 0, w, indent), 3);
}

TEST_F(MemoTest, FirstLineAndMaximumChooseWhatIsDrawnWhereItBelongs)
{
    const QString text = QStringLiteral("one\ntwo\nthree\nfour\nfive");
    const int wide = 1000;
    const struct
    {
        int maxLines, firstLine;
        int laidOut;
        QStringList drawn;
    } cases[] = {
        {100, 1, 5, {"one", "two", "three", "four", "five"}},
        {2, 1, 2, {"one", "two"}},
        {100, 3, 5, {"three", "four", "five"}},
        {2, 3, 4, {"three", "four"}},
        {1, 5, 5, {"five"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxLines << "/" << c.firstLine);
        drawn().clear();
        EXPECT_EQ(MemoPrint(painter, text, 10, 30, 0, wide, 0, c.maxLines, c.firstLine), c.laidOut);
        EXPECT_EQ(lines(), c.drawn);
        // Lines keep the places they would have had: line i (from 0) at top + height × i.
        for (size_t k = 0; k < drawn().size(); ++k) {
            const int i = c.firstLine - 1 + int(k);
            EXPECT_EQ(int(drawn()[k].baseline.y()), 10 + 30 * i + ascent());
        }
    }
}

// A maximum of 0 or less draws nothing and lays out only the lines before the first to print;
// widths of 0 or less are laid out; only a first line below 1 is refused.
TEST_F(MemoTest, LimitsOfZeroOrLessAreClampedNotRefused)
{
    const QString text = QStringLiteral("one\ntwo\nthree\nfour");
    const struct
    {
        int width, maxLines, firstLine;
        int laidOut;
    } cases[] = {
        {500, 0, 1, 0},
        {500, 0, 3, 2},
        {500, -7, 3, 2},
        {500, INT_MIN, 9, 4},
        {0, 0, 2, 1},
        {-1, 2, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.maxLines << " " << c.firstLine);
        drawn().clear();
        int n = -1;
        EXPECT_NO_THROW(n = MemoPrint(painter, text, 0, 10, 0, c.width, 0, c.maxLines, c.firstLine));
        EXPECT_EQ(n, c.laidOut);
        EXPECT_EQ(int(drawn().size()), c.maxLines > 0 ? c.laidOut - (c.firstLine - 1) : 0);
    }
    EXPECT_NO_THROW(CountLinesMemo(painter, text, 0, 0, -100, 50));
    EXPECT_EQ(messageOf([&] { MemoPrint(painter, QStringLiteral("one"), 0, 10, 0, 500, 0, 5, 0); }),
              "error of the function MemoPrint");
    // A line whose position leaves 32 bits is an arithmetic failure.
    EXPECT_EQ(messageOf([&] { MemoPrint(painter, text, INT_MAX - 5, 10, 0, 500, 0, 5, 1); }),
              "error of the function MemoPrint");
}

TEST_F(MemoTest, EightBitTextIsWindows1251)
{
    const QByteArray cp1251("\xc4\xe0\xf2\xe0\n\xef\xf0\xe8", 8); // "Дата\nпри"
    EXPECT_EQ(MemoPrint(painter, cp1251, 0, 10, 0, 500, 0, 10, 1), 2);
    EXPECT_EQ(lines(), QStringList({QStringLiteral("Дата"), QStringLiteral("при")}));
    EXPECT_EQ(CountLinesMemo(painter, cp1251, 0, 0, 500, 0), 2);
}

// ---- Rich text ------------------------------------------------------------------------------------

class RichTest : public testing::Test
{
protected:
    void SetUp() override
    {
        image = QImage(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        painter.begin(&image);
        REQUIRE_BUNDLED_FONT();
        QFont font(bundledSans());
        font.setPointSize(12);
        document.setDefaultFont(font);
        document.setPlainText(QStringLiteral("First line\nSecond line\nThird line"));
        // The block heights as laid out on this canvas, from the top and without margins.
        QTextDocument probe;
        probe.setDefaultFont(font);
        probe.setPlainText(document.toPlainText());
        probe.documentLayout()->setPaintDevice(&image);
        probe.setDocumentMargin(0);
        probe.setTextWidth(400);
        for (QTextBlock b = probe.begin(); b.isValid(); b = b.next())
            heights.push_back(probe.documentLayout()->blockBoundingRect(b).height());
    }
    void TearDown() override
    {
        if (painter.isActive())
            painter.end();
    }
    QImage image;
    QPainter painter;
    QTextDocument document;
    std::vector<qreal> heights;
};

TEST_F(RichTest, FormatRichEditRangeGivesTheFirstCharacterThatDidNotFit)
{
    ASSERT_EQ(heights.size(), 3u);
    const int second = document.findBlockByNumber(1).position();
    const int third = document.findBlockByNumber(2).position();
    const int twoLines = int(std::ceil(heights[0] + heights[1]));
    const struct
    {
        const char *name;
        QRect rect;
        int first, last;
        int expected;
    } cases[] = {
        {"everything fits: length + 1", QRect(10, 10, 400, 500), 0, -1, document.characterCount()},
        {"two lines", QRect(10, 10, 400, twoLines), 0, -1, third},
        {"short of two lines", QRect(10, 10, 400, twoLines - 2), 0, -1, second},
        {"nothing fits", QRect(10, 10, 400, 2), 0, -1, 0},
        {"from the second paragraph", QRect(10, 10, 400, twoLines), second, -1,
         document.characterCount()},
        {"a range that fits ends at its last position", QRect(10, 10, 400, 500), 0, 5, 5},
        {"an empty rectangle gives the first position", QRect(10, 10, 0, 100), 4, -1, 4},
        {"a rectangle without height too", QRect(10, 10, 400, 0), 7, -1, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatRichEditRange(painter, document, c.rect, c.first, c.last), c.expected);
    }
    // The caller's document is left as it was.
    EXPECT_EQ(document.toPlainText(), QStringLiteral("First line\nSecond line\nThird line"));
}

TEST_F(RichTest, ZoomScalesTheRectangleAndTheText)
{
    const int third = document.findBlockByNumber(2).position();
    const int second = document.findBlockByNumber(1).position();
    const int twoLines = int(std::ceil(heights[0] + heights[1]));
    const QRect rect(0, 0, 400, twoLines);
    EXPECT_EQ(FormatRichEditRange(painter, document, rect, 0, -1, {1, 1}), third);
    // At 2 : 1 the rectangle holds half as much: only the first line.
    EXPECT_EQ(FormatRichEditRange(painter, document, rect, 0, -1, {2, 1}), second);
    // At 1 : 2 it holds everything.
    EXPECT_EQ(FormatRichEditRange(painter, document, rect, 0, -1, {1, 2}), document.characterCount());
    // A zoom part below 1 counts as 1 : 1.
    EXPECT_EQ(FormatRichEditRange(painter, document, rect, 0, -1, {0, 3}), third);
}

TEST_F(RichTest, DrawRichEditToCanvasDrawsOnlyTheLinesThatFitInsideTheRectangle)
{
    const int twoLines = int(std::ceil(heights[0] + heights[1]));
    const QRect rect(100, 50, 300, twoLines);
    const int third = document.findBlockByNumber(2).position();
    EXPECT_EQ(DrawRichEditToCanvas(painter, document, rect, 0, -1), third);
    painter.end();
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++(rect.contains(x, y) ? inside : outside);
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(RichTest, TwipsOverflowIsAnArithmeticError)
{
    EXPECT_THROW(FormatRichEditRange(painter, document, QRect(2000000, 0, 100, 100), 0, -1),
                 EIntOverflow);
}
