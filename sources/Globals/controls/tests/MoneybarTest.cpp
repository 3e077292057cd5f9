// Tests of the button-bar panel: shadow band and frame, pattern fill, the menu's hot zone.
#include "Globals/controls/Moneybar.h"
#include "Platform/Dialogs.h"

#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Renders the panel into an image of fixed size and checks single pixels for the shadow, frame,
// bevel, caption and pattern, then sends mouse clicks to check when the menu opens and when
// OnClick is emitted. The painting tests set the properties first and call paint last, as the
// image is a snapshot. Expected positions follow from W and H; frame colours are read from the
// panel's own palette, so they hold under any style.
constexpr int W = 200;
constexpr int H = 40;

// grab renders the widget without it being on the screen. The conversion to RGB32 makes each pixel
// opaque, so it can be compared directly with the value of QColor::rgb.
QImage paint(TMoneyPanel &panel)
{
    panel.resize(W, H);
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Colours compared as the 8-bit pixels a screen shows.
QRgb rgb(const QColor &c)
{
    return c.rgb();
}

// Counts exact black only; each comparison adds 1 or 0. QRect's right and bottom are the last
// pixels inside, hence the inclusive loops.
int blackIn(const QImage &image, const QRect &r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixelColor(x, y) == QColor(Qt::black);
    return n;
}

// At 200 by 40 the right band is 2 by 36, 72 pixels, so between 10 and 35 of them must be black.
// The bottom band is 196 by 2, 392 pixels, with 50 to 195 black.
TEST(MoneyPanel, ShadowLeavesADottedBandAtTheRightAndBottom)
{
    TMoneyPanel panel;
    panel.setColor(QColor(Qt::yellow));
    panel.setShadow(true);
    const QImage image = paint(panel);
    const QRect right(W - 2, 2, 2, H - 4);
    const QRect bottom(2, H - 2, W - 4, 2);
    for (const QRect &band : {right, bottom}) {
        const int area = band.width() * band.height();
        const int black = blackIn(image, band);
        // Halftone: some pixels dark, most not, none of them the face colour.
        EXPECT_GT(black, area / 8);
        EXPECT_LT(black, area / 2);
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                ASSERT_NE(image.pixel(x, y), rgb(Qt::yellow)) << x << "," << y;
    }
    // The corner above the right band lies outside both the face and the shadow.
    EXPECT_EQ(blackIn(image, QRect(W - 2, 0, 2, 2)), 0);
    EXPECT_EQ(image.pixel(W / 2, 5), rgb(Qt::yellow));
}

// Border matters only together with the shadow: without a shadow the 3-D frame is drawn either
// way, which the first two rows pin down.
TEST(MoneyPanel, FrameFollowsShadowAndBorder)
{
    const struct
    {
        const char *what;
        bool shadow;
        bool border;
        QPalette::ColorRole topLeft;    // pixel (0, 0); NoRole: the face colour
        QPalette::ColorRole faceCorner; // bottom-right pixel of the face
    } cases[] = {
        {"3-D frame although Border is off", false, false, QPalette::Light, QPalette::Dark},
        {"3-D frame with Border on", false, true, QPalette::Light, QPalette::Dark},
        {"shadow with border: flat frame", true, true, QPalette::Dark, QPalette::Dark},
        {"shadow without border: no frame", true, false, QPalette::NoRole, QPalette::NoRole},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TMoneyPanel panel;
        panel.setColor(QColor(10, 200, 30));
        panel.setShadow(c.shadow);
        panel.setBorder(c.border);
        const QImage image = paint(panel);
        // The shadow takes two pixels from the face, so its last column is 197 instead of 199, and
        // its last row 37 instead of 39.
        const int faceRight = c.shadow ? W - 3 : W - 1;
        const int faceBottom = c.shadow ? H - 3 : H - 1;
        const QPalette pal = panel.palette();
        const auto expected = [&](QPalette::ColorRole role) {
            return role == QPalette::NoRole ? rgb(QColor(10, 200, 30)) : rgb(pal.color(role));
        };
        EXPECT_EQ(image.pixel(0, 0), expected(c.topLeft));
        EXPECT_EQ(image.pixel(faceRight, faceBottom), expected(c.faceCorner));
        EXPECT_EQ(image.pixel(W / 2, H / 2 - 2), rgb(QColor(10, 200, 30)));
    }
}

// Samples the middle row, away from the top and bottom edges. For width 3, columns 0 to 2 must be
// light and column 3 already the face colour.
TEST(MoneyPanel, BevelWidthIsTheFramesWidth)
{
    for (int width : {1, 3}) {
        SCOPED_TRACE(width);
        TMoneyPanel panel;
        panel.setColor(QColor(10, 200, 30));
        panel.setBevelWidth(width);
        const QImage image = paint(panel);
        const QRgb light = rgb(panel.palette().color(QPalette::Light));
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(image.pixel(x, H / 2), light) << x;
        EXPECT_EQ(image.pixel(width, H / 2), rgb(QColor(10, 200, 30)));
    }
}

// The 3-D caption is a black copy two pixels down and to the right of the caption itself.
TEST(MoneyPanel, Font3DAddsABlackCopyOfTheCaption)
{
    // The caption is red on white so that both have full red; any blend of the two keeps it, and
    // only the black copy can pull red below 100.
    const auto captionImage = [](bool font3D) {
        TMoneyPanel panel;
        panel.setColor(QColor(Qt::white));
        QPalette pal = panel.palette();
        pal.setColor(QPalette::WindowText, QColor(Qt::red));
        panel.setPalette(pal);
        panel.setCaption(QStringLiteral("Операции"));
        panel.setFont3D(font3D);
        return paint(panel);
    };
    // Glyph edges blend with the white face and the red caption: dark is what the copy adds.
    const auto darkIn = [](const QImage &image) {
        int n = 0;
        // Leaves out the rows and columns at the edge, where the frame's dark pixels would be
        // counted as caption.
        for (int y = 2; y < H - 2; ++y)
            for (int x = 10; x < W / 2; ++x)
                n += qRed(image.pixel(x, y)) < 100 && qGreen(image.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_EQ(darkIn(captionImage(false)), 0);
    EXPECT_GT(darkIn(captionImage(true)), 20);
}

// The tile is refilled with blue after being handed over, so red in the image proves that the
// panel's pattern is independent of the caller's pixmap. The sampled points lie far outside a
// single 4 by 4 tile, so it must have been repeated.
TEST(MoneyPanel, PatternIsTiledOverTheFaceAndKeptAsACopy)
{
    TMoneyPanel panel;
    QPixmap tile(4, 4);
    tile.fill(Qt::red);
    panel.setPattern(tile);
    tile.fill(Qt::blue);
    const QImage image = paint(panel);
    EXPECT_EQ(image.pixel(W / 2, 3), rgb(Qt::red));
    EXPECT_EQ(image.pixel(W - 5, H - 5), rgb(Qt::red));
}

// Offsets are relative to the hot zone, which lets one table serve all three alignments although
// the zone moves with the caption.
struct ClickCase
{
    const char *what;
    TMoneyPanel::TAlignment alignment;
    int dx; // from the zone's left edge
    int dy; // from the panel's middle
    bool opens;
};

TEST(MoneyPanel, MenuOpensOnlyFromTheZoneBesideTheCaptionAndNeverClicks)
{
    // The rows outline a zone of 11 by 11 pixels: dx from 0 to 10 and dy from -5 to 5 open the
    // menu, and one step beyond on any side does not.
    const ClickCase cases[] = {
        {"left: zone centre", TMoneyPanel::taLeftJustify, 5, 0, true},
        {"left: zone corners", TMoneyPanel::taLeftJustify, 0, -5, true},
        {"left: far corner", TMoneyPanel::taLeftJustify, 10, 5, true},
        {"left: one pixel left", TMoneyPanel::taLeftJustify, -1, 0, false},
        {"left: one pixel right", TMoneyPanel::taLeftJustify, 11, 0, false},
        {"left: one pixel above", TMoneyPanel::taLeftJustify, 5, -6, false},
        {"left: one pixel below", TMoneyPanel::taLeftJustify, 5, 6, false},
        {"right: zone", TMoneyPanel::taRightJustify, 3, 2, true},
        {"right: outside", TMoneyPanel::taRightJustify, 12, 0, false},
        {"centre: zone", TMoneyPanel::taCenter, 10, -5, true},
        {"centre: outside", TMoneyPanel::taCenter, -2, 0, false},
    };
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.what);
        TMoneyPanel panel;
        panel.setCaption(QStringLiteral("Операции"));
        panel.setAlignment(c.alignment);
        panel.resize(W, H);
        // Declared after the panel and so destroyed before it; the panel holds the menu in a
        // QPointer, which then turns null.
        QMenu menu;
        // Needed before the assignment, because a menu without items would be refused.
        menu.addAction(QStringLiteral("Поиск"));
        panel.setDropDownMenu(&menu);
        panel.show();
        const int captionWidth = QFontMetrics(panel.font()).horizontalAdvance(panel.Caption());
        // The caption's width depends on the font, so the zone is computed at run time. For a
        // caption 60 pixels wide it starts at 5 when left-justified, at 125 when right-justified
        // and at 65 when centred.
        const int x0 = c.alignment == TMoneyPanel::taLeftJustify    ? 5
                       : c.alignment == TMoneyPanel::taRightJustify ? W - captionWidth - 15
                                                                    : (W - captionWidth) / 2 - 5;
        QSignalSpy clicks(&panel, &TMoneyPanel::OnClick);
        QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(x0 + c.dx, H / 2 + c.dy));
        // Checked straight after the click, so the menu has to open without blocking until it is
        // dismissed.
        EXPECT_EQ(menu.isVisible(), c.opens);
        // Holds for misses as well: while a menu is set, a click outside the zone emits nothing.
        EXPECT_EQ(clicks.count(), 0);
        menu.hide();
    }
}

TEST(MoneyPanel, WithoutMenuAClickIsPassedOnAndTheCaptionNamesThePanel)
{
    TMoneyPanel panel;
    panel.setCaption(QStringLiteral("Поиск"));
    panel.resize(W, H);
    panel.show();
    QSignalSpy clicks(&panel, &TMoneyPanel::OnClick);
    // With no menu assigned there is no hot zone to hit, so a point far from the caption must
    // count as a click.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(W - 20, 5));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(panel.accessibleName(), QStringLiteral("Поиск"));
}

// The script object collects the message, so the refusal can be checked without a box on the
// screen.
TEST(MoneyPanel, EmptyMenuIsRefusedWithAMessageAndTheOldOneKept)
{
    Platform::ScriptedDialogs script;
    TMoneyPanel panel;
    QMenu full;
    full.addAction(QStringLiteral("Поиск"));
    panel.setDropDownMenu(&full);
    QMenu empty;
    panel.setDropDownMenu(&empty);
    EXPECT_EQ(panel.DropDownMenu(), &full);
    // An assertion rather than an expectation, since first() on an empty list is invalid.
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages().first().text, QStringLiteral("Cannot assign empty menu"));
    panel.setDropDownMenu(nullptr);
    EXPECT_EQ(panel.DropDownMenu(), nullptr);
}

} // namespace
