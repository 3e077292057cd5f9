// Tests of the wait window: its show delay and fade-in under a clock of the test's own, the
// progress bar, text and icon, dragging, failures, owners on other threads, and that progress
// updates never run the application's queued events.
#include "Globals/waitwindow/WindowThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>

namespace {

using Phase = TThreadWindow::Phase;

// A clock the test moves by hand.
struct FakeClock
{
    // Milliseconds. Tests assign absolute values or add to it, and it moves at no other time.
    qint64 now = 0;
    TThreadWindow::Clock clock()
    {
        // The lambda captures this and reads now at each call, so a later change reaches a window
        // already made. The clock must therefore stay in place and outlive every window that was
        // given it.
        return [this] { return now; };
    }
};

// Processes events until the condition holds; the bound only keeps a broken build from hanging.
bool processUntil(const std::function<bool()> &condition)
{
    // Real time, not the test's own clock: the ten seconds run even while FakeClock stands still.
    QElapsedTimer bound;
    bound.start();
    while (!condition()) {
        // A timeout is returned, not reported, so callers have to wrap the call in EXPECT_TRUE or
        // ASSERT_TRUE.
        if (bound.elapsed() > 10000)
            return false;
        // processEvents returns as soon as nothing is pending. The one-millisecond sleep after it
        // keeps the loop from spinning and gives other threads a turn.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Shows whether a posted QEvent::User was delivered. A test posts the event first and then checks
// that ran stays false for as long as nothing may run the queue.
class Marker : public QObject
{
public:
    bool ran = false;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ran = true;
            return true;
        }
        return QObject::event(e);
    }
};

// One plain colour over 64 by 64 pixels, so the centre keeps that colour at whatever size the icon
// is drawn.
QIcon solidIcon(const QColor &color)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

// ---- Arithmetic ----------------------------------------------------------------------------------

TEST(WaitWindowArithmetic, ToPositionKeepsSixteenBitValuesAndClampsTheRest)
{
    // Each limit is paired with its neighbour. A plain cast would turn 32768 into -32768, and a
    // negative position means no bar, so work past its end would lose the bar instead of filling
    // it.
    const struct
    {
        qint32 value;
        qint16 expected;
    } cases[] = {
        {0, 0}, {1000, 1000}, {-1, -1}, {32767, 32767}, {-32768, -32768},
        {32768, 32767}, {-32769, -32768}, {INT_MAX, 32767}, {INT_MIN, -32768},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TThreadWindow::ToPosition(c.value), c.expected) << c.value;
}

// The fill is rounded to the nearest pixel: of 200 pixels, position 1 gives 0.2 and so 0, position
// 3 gives 0.6 and so 1, and 999 gives 199.8 and so 200. Negative positions give 0, those above
// 1000 the full width, and a width of 0 stays 0.
TEST(WaitWindowArithmetic, ProgressFillIsClampedToZeroAndAThousand)
{
    const struct
    {
        int inner;
        qint16 position;
        int expected;
    } cases[] = {
        {200, -1, 0}, {200, -5, 0}, {200, 0, 0}, {200, 1, 0}, {200, 3, 1}, {200, 500, 100},
        {200, 999, 200}, {200, 1000, 200}, {200, 1001, 200}, {200, 32767, 200}, {0, 500, 0},
        {282, 500, 141},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TThreadWindow::ProgressFill(c.inner, c.position), c.expected)
            << c.inner << " " << c.position;
}

// The margin is 8. In a client of 300 by 80 the bar is 8 high with its top at 80 - 8 - 8 = 64, and
// the text starts at 8 + 32 + 8 = 48 and ends one pixel short of the bar. At a height of 60 the
// bar's top would be 44, only 4 below the icon's end at 40, so the bar starts at 48 beside the
// icon instead.
TEST(WaitWindowArithmetic, LayoutPlacesIconBarAndText)
{
    const struct
    {
        const char *name;
        QRect client;
        int iconSize;
        qint16 position;
        QRect icon, progress, text;
    } cases[] = {
        {"icon and bar", QRect(0, 0, 300, 80), 32, 0,
         QRect(8, 8, 32, 32), QRect(8, 64, 284, 8), QRect(48, 8, 244, 55)},
        {"no bar: the text takes the bottom", QRect(0, 0, 300, 80), 32, -1,
         QRect(8, 8, 32, 32), QRect(8, 72, 284, 0), QRect(48, 8, 244, 64)},
        {"a low window puts the bar beside the icon", QRect(0, 0, 300, 60), 32, 500,
         QRect(8, 8, 32, 32), QRect(48, 44, 244, 8), QRect(48, 8, 244, 35)},
        {"no icon area", QRect(0, 0, 300, 80), 0, 0,
         QRect(8, 8, 0, 0), QRect(8, 64, 284, 8), QRect(8, 8, 284, 55)},
        {"icon size still to be chosen", QRect(0, 0, 300, 80), -1, 0,
         QRect(8, 8, 0, 0), QRect(8, 64, 284, 8), QRect(8, 8, 284, 55)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TThreadWindow::Layout layout = TThreadWindow::CalcLayout(c.client, c.iconSize, c.position);
        EXPECT_EQ(layout.icon, c.icon);
        EXPECT_EQ(layout.progress, c.progress);
        EXPECT_EQ(layout.text, c.text);
        // Without a bar the rectangle keeps its left edge and width but has height 0, which
        // isEmpty() reports as true.
        EXPECT_EQ(layout.progress.isEmpty(), c.position < 0);
    }
}

// The width is margin, icon, gap, text and margin: 8 + 32 + 8 + 300 + 8 = 356, so the left edge is
// (1200 - 356) / 2 = 422. The height is 8 + 40 + 8, plus 16 for the bar and its gap, so 72. The
// middle lies at a third of the height: 900 / 3 - 36 = 264. The origin of the available area is
// added, as the last case shows.
TEST(WaitWindowArithmetic, DefaultBoundsCentreAcrossAThirdOfTheScreen)
{
    const struct
    {
        QRect available;
        QSize text;
        int iconSize;
        qint16 position;
        QRect expected;
    } cases[] = {
        {QRect(0, 0, 1200, 900), QSize(300, 40), 32, 0, QRect(422, 264, 356, 72)},
        {QRect(0, 0, 1200, 900), QSize(300, 40), 32, -1, QRect(422, 272, 356, 56)},
        {QRect(0, 0, 1200, 900), QSize(300, 10), 0, -1, QRect(442, 287, 316, 26)},
        {QRect(100, 50, 1200, 900), QSize(300, 40), 32, 0, QRect(522, 314, 356, 72)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TThreadWindow::DefaultBounds(c.available, c.text, c.iconSize, c.position), c.expected);
}

// ---- The window's life under a clock of the test's own ---------------------------------------------

class WaitWindowTest : public testing::Test
{
protected:
    // The window's delay counts from the clock's value at this call, so a test that wants another
    // start sets the clock first. The window reads the fixture's clock and must be gone before the
    // fixture is.
    std::unique_ptr<TThreadWindow> make(const QString &text = QString())
    {
        auto w = std::make_unique<TThreadWindow>(text, clock.clock());
        return w;
    }
    // Starts at 0 for each test, since gtest builds a new fixture every time. It sits in the base
    // class so that a window held by a derived fixture is destroyed before it.
    FakeClock clock;
};

TEST_F(WaitWindowTest, ShowsOnlyAfterTheDelayAndFadesIn)
{
    auto w = make();
    EXPECT_EQ(w->GetText(), TThreadWindow::DefaultText());
    EXPECT_EQ(w->GetText(), QStringLiteral("Дождитесь окончания текущей операции!"));
    // Visible is what the owner asked for, not what is on screen: it is true here although no
    // window exists yet.
    EXPECT_TRUE(w->GetVisible());
    // One window goes through all the rows in order. The fade-in counts from the moment the window
    // is made, not from construction: at 751 it is 250 ms old, a quarter of the 1000 ms fade.
    const struct
    {
        qint64 at;
        Phase phase;
        int alpha; // opacity given to the window; -1 no window
    } timeline[] = {
        {0, Phase::Delaying, -1},
        {499, Phase::Delaying, -1},
        {500, Phase::Delaying, -1},   // the delay must be exceeded
        {501, Phase::Shown, 1},       // made at opacity 1
        {751, Phase::Shown, 64},      // a quarter: 63.75
        {1001, Phase::Shown, 128},    // half: 127.5, halves to even
        {1500, Phase::Shown, 255},    // 999 ms: 254.745
        {1501, Phase::Shown, 255},    // the fade-in is over
        {5000, Phase::Shown, 255},
    };
    for (const auto &step : timeline) {
        SCOPED_TRACE(step.at);
        clock.now = step.at;
        w->Tick();
        EXPECT_EQ(w->GetPhase(), step.phase);
        EXPECT_EQ(w->GetAppliedAlpha(), step.alpha);
        // The native window exists in phase Shown only; before that GetWindow() gives null and the
        // applied opacity is -1.
        EXPECT_EQ(w->GetWindow() != nullptr, step.phase == Phase::Shown);
    }
    QWindow *window = w->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->title(), QStringLiteral("WaitNew"));
    // The default bounds hold the default text, the bar's place is left out (position -1).
    EXPECT_FALSE(w->GetBounds().isEmpty());
    EXPECT_EQ(window->geometry(), w->GetBounds());
}

TEST_F(WaitWindowTest, WorkShorterThanTheDelayNeverShowsAWindow)
{
    auto w = make();
    // The last round is at exactly 500 ms, which is still within the delay, with the position at
    // 500 * 1000 / 500 = 1000. Work that is finished by then must not flash a window.
    for (qint64 t = 0; t <= 500; t += 10) {
        clock.now = t;
        w->SetPosition(TThreadWindow::ToPosition(t * 1000 / 500));
        w->Tick();
        EXPECT_EQ(w->GetWindow(), nullptr);
    }
    EXPECT_EQ(w->GetPaintCount(), 0u);
}

// The clock stays at 0, so a delay of 0 has to mean no waiting at all, although a delay of 500
// must be exceeded. With a fade time of 0 the first step already gives the full alpha of 200.
TEST_F(WaitWindowTest, DelayAndFadeCanBeSwitchedOff)
{
    auto w = make();
    w->SetShowDelay(0);
    w->SetFadeTime(0);
    w->SetAlpha(200);
    w->Tick();
    EXPECT_EQ(w->GetPhase(), Phase::Shown);
    EXPECT_EQ(w->GetAppliedAlpha(), 200);
}

TEST_F(WaitWindowTest, AlphaZeroAfterTheFadeHidesAndVisibleStartsANewDelay)
{
    auto w = make();
    clock.now = 501;
    w->Tick();
    // The window is 1099 ms old here, past the 1000 ms fade-in, so the alpha written next is not
    // mixed with a running fade.
    clock.now = 1600;
    w->Tick();
    ASSERT_EQ(w->GetAppliedAlpha(), 255);

    // The QPointer turns null when the window is deleted, which shows that hiding destroys it and
    // does not merely make it invisible.
    QPointer<QWindow> first = w->GetWindow();
    // Alpha 0 counts as hiding: GetVisible() turns false at once, and the window itself goes at
    // the next step.
    w->SetAlpha(0);
    EXPECT_FALSE(w->GetVisible());
    w->Tick();
    EXPECT_EQ(w->GetPhase(), Phase::Waiting);
    EXPECT_TRUE(first.isNull());

    // The new delay counts from this moment: 2500 is exactly 500 ms later and shows nothing, 2501
    // makes the window.
    clock.now = 2000;
    w->SetVisible(true);
    EXPECT_EQ(w->GetAlpha(), 255); // turned back from 0
    w->Tick();
    EXPECT_EQ(w->GetPhase(), Phase::Delaying);
    clock.now = 2500;
    w->Tick();
    EXPECT_EQ(w->GetWindow(), nullptr);
    clock.now = 2501;
    w->Tick();
    ASSERT_EQ(w->GetPhase(), Phase::Shown);
    // No second fade-in: the window is made at its alpha.
    EXPECT_EQ(w->GetAppliedAlpha(), 255);

    // Half-transparent after the fade-in: applied at the next step.
    w->SetAlpha(128);
    w->Tick();
    EXPECT_EQ(w->GetAppliedAlpha(), 128);
}

TEST_F(WaitWindowTest, HidingDuringTheDelayShowsNothingUntilVisibleAgain)
{
    auto w = make();
    // Hiding after 300 ms drops the time already waited. The delay starts afresh at 5000, so 5400
    // is only 400 ms in, and the window may come at 5501.
    clock.now = 300;
    w->SetVisible(false);
    w->Tick();
    EXPECT_EQ(w->GetPhase(), Phase::Waiting);
    clock.now = 5000;
    w->Tick();
    EXPECT_EQ(w->GetWindow(), nullptr);
    w->SetVisible(true);
    clock.now = 5400;
    w->Tick();
    EXPECT_EQ(w->GetWindow(), nullptr);
    clock.now = 5501;
    w->Tick();
    EXPECT_NE(w->GetWindow(), nullptr);
}

TEST_F(WaitWindowTest, HiddenAndVisibleAgainBetweenStepsStillRemakesTheWindow)
{
    auto w = make();
    clock.now = 501;
    w->Tick();
    QPointer<QWindow> first = w->GetWindow();
    ASSERT_FALSE(first.isNull());
    clock.now = 600;
    // Both writes fall between two steps, so the next step finds the flag at true, as it was
    // before. The window must remember that it was hidden in between, or the old one would stay on
    // screen.
    w->SetVisible(false);
    w->SetVisible(true);
    clock.now = 700;
    w->Tick();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(w->GetPhase(), Phase::Delaying);
    // The delay runs from the write at 600, not from the step at 700 that noticed it; counted from
    // 700, only 401 ms would have passed.
    clock.now = 1101; // 501 ms after it became visible again
    w->Tick();
    EXPECT_EQ(w->GetPhase(), Phase::Shown);
}

// ---- Painting --------------------------------------------------------------------------------------

class WaitWindowPaintTest : public WaitWindowTest
{
protected:
    // Fixed bounds make the pixel positions in these tests predictable, and position 0 gives the
    // bar its place but no fill. The step at 501 makes the window. Its opacity is still 1 then,
    // yet the tests compare exact colours, so the opacity must not enter what Grab() returns.
    void SetUp() override
    {
        w = make();
        w->SetBounds(QRect(100, 100, 300, 80));
        w->SetBackColor(QColor(0, 0, 255));
        w->SetPosition(0);
        clock.now = 501;
        w->Tick();
        ASSERT_EQ(w->GetPhase(), Phase::Shown);
        ASSERT_EQ(w->GetWindow()->geometry(), QRect(100, 100, 300, 80));
        // The bar's fill is looked for in the palette's Light colour, so the count follows
        // whatever palette the platform supplies.
        light = QGuiApplication::palette().color(QPalette::Light).rgb();
    }
    // Pixels of the bar's middle row that show the filled colour.
    int filledPixels(const QImage &image)
    {
        // The layout is always computed for position 0, not the current one. After the bar is
        // removed, the count still looks at the row where it was.
        const TThreadWindow::Layout layout =
            TThreadWindow::CalcLayout(QRect(0, 0, 300, 80), w->GetIconSize(), 0);
        // Takes off the one-pixel frame: a bar 284 wide has 282 pixels inside.
        const QRect inner = layout.progress.adjusted(1, 1, -1, -1);
        int n = 0;
        // QRect::right() is the last column inside the rectangle, hence <= and not <.
        for (int x = inner.left(); x <= inner.right(); ++x)
            n += image.pixel(x, inner.center().y()) == light;
        return n;
    }
    // Declared in the derived class, so it is destroyed before the clock it reads.
    std::unique_ptr<TThreadWindow> w;
    QRgb light = 0;
};

TEST_F(WaitWindowPaintTest, BarShowsTheClampedPosition)
{
    // 282 pixels. The expected values add 500 before dividing by 1000 to round: 250 thousandths
    // are 70.5 pixels and count as 71, and 500 are 141.
    const int inner = 300 - 2 * 8 - 2; // the bar's inside, under the icon
    const struct
    {
        qint32 done; // thousandths as the work computes them, through ToPosition
        int filled;
    } cases[] = {
        {0, 0}, {500, (500 * inner + 500) / 1000}, {1000, inner}, {1500, inner}, {32767, inner},
        {40000, inner}, {INT_MAX, inner},
        // Far below the range: no bar at all, never a full one.
        {-40000, 0}, {INT_MIN, 0}, {250, (250 * inner + 500) / 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.done);
        // The clock has not moved since the last step, so this write causes no step of its own.
        // The Tick() after the 40 ms is what brings the value into the picture.
        w->SetPosition(TThreadWindow::ToPosition(c.done));
        clock.now += 40;
        w->Tick();
        EXPECT_EQ(filledPixels(w->Grab()), c.filled);
    }
}

TEST_F(WaitWindowPaintTest, PositionMinusOneRemovesTheBarAndRelaysOut)
{
    // The bar is filled first; from position 0 the count would be 0 anyway, and its removal would
    // prove nothing.
    w->SetPosition(700);
    clock.now += 40;
    w->Tick();
    EXPECT_GT(filledPixels(w->Grab()), 0);
    w->SetPosition(-1);
    clock.now += 40;
    w->Tick();
    EXPECT_EQ(filledPixels(w->Grab()), 0);
}

TEST_F(WaitWindowPaintTest, TextAndIconChangesReachThePicture)
{
    const QImage before = w->Grab();
    w->SetText(QStringLiteral("Копирование базы данных"));
    EXPECT_EQ(w->GetText(), QStringLiteral("Копирование базы данных"));
    clock.now += 40;
    w->Tick();
    const QImage withText = w->Grab();
    EXPECT_NE(before, withText);

    // The size has been chosen by the time the window is shown, so it is above 0 here and can be
    // used to find the icon's centre.
    const int size = w->GetIconSize();
    ASSERT_GT(size, 0);
    w->SetIcon(solidIcon(Qt::red));
    EXPECT_EQ(w->GetIcon().pixmap(size).toImage().pixelColor(size / 2, size / 2), QColor(Qt::red));
    w->SetIconStep(3);
    clock.now += 40;
    w->Tick();
    const QImage withIcon = w->Grab();
    // The icon starts at the margin of 8; at a size of 32 its centre is (24, 24).
    const QPoint iconCentre(8 + size / 2, 8 + size / 2);
    EXPECT_EQ(withIcon.pixelColor(iconCentre), QColor(Qt::red));

    // No icon area: the text moves left and the red goes.
    w->SetIconSize(0);
    clock.now += 40;
    w->Tick();
    EXPECT_NE(w->Grab().pixelColor(iconCentre), QColor(Qt::red));
}

TEST_F(WaitWindowPaintTest, BackgroundAndTextColours)
{
    // The text is emptied so that the probe at (150, 30), which lies right of the icon and above
    // the bar, meets background and not a glyph.
    w->SetText(QString());
    clock.now += 40;
    w->Tick();
    EXPECT_EQ(w->Grab().pixelColor(150, 30), QColor(0, 0, 255));
    w->SetBackColor(QColor(0, 128, 0));
    clock.now += 40;
    w->Tick();
    EXPECT_EQ(w->Grab().pixelColor(150, 30), QColor(0, 128, 0));
    EXPECT_EQ(w->GetBackColor(), QColor(0, 128, 0));
}

// Pixels where the text's red shows over the blue background (glyph edges blend the two).
static int reddish(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only pixels that are more than half text colour count: an even blend of red and blue
            // stays at about 128 and is left out. The bare blue background has no red and never
            // counts.
            n += c.red() > 128 && c.blue() < 128;
        }
    return n;
}

TEST_F(WaitWindowPaintTest, TextColourAndFontReachThePicture)
{
    // Without an icon, any reddish pixel has to come from the text.
    w->SetIconSize(0);
    w->SetText(QStringLiteral("Ждите"));
    clock.now += 40;
    w->Tick();
    // The baseline: with the default text colour nothing counts as reddish, so what is found later
    // is due to SetTextColor.
    EXPECT_EQ(reddish(w->Grab()), 0);

    w->SetTextColor(QColor(Qt::red));
    EXPECT_EQ(w->GetTextColor(), QColor(Qt::red));
    clock.now += 40;
    w->Tick();
    const int small = reddish(w->Grab());
    EXPECT_GT(small, 0);

    QFont large = QGuiApplication::font();
    // The size is given in pixels, so it does not depend on the screen's resolution. Asking for
    // more than twice the area leaves room for different system fonts.
    large.setPixelSize(40);
    large.setBold(true);
    w->SetFont(large);
    clock.now += 40;
    w->Tick();
    EXPECT_GT(reddish(w->Grab()), 2 * small);
}

TEST_F(WaitWindowTest, AnIconGivenBeforeTheSizeIsChosenIsKeptAtTheStandardSize)
{
    auto w = make();
    // -1 means that no size has been chosen yet. SetIcon has to choose one at that point, and
    // showing the window must not choose again, or the icon would no longer fit its area.
    ASSERT_EQ(w->GetIconSize(), -1);
    w->SetIcon(solidIcon(Qt::red));
    const int size = w->GetIconSize();
    EXPECT_GT(size, 0);
    clock.now = 501;
    w->Tick();
    ASSERT_EQ(w->GetPhase(), Phase::Shown);
    EXPECT_EQ(w->GetIconSize(), size);
    EXPECT_EQ(w->Grab().pixelColor(8 + size / 2, 8 + size / 2), QColor(Qt::red));
}

// ---- Progress on a busy GUI thread ---------------------------------------------------------------

TEST_F(WaitWindowTest, ProgressOnTheGuiThreadPaintsAtMostEvery30MsAndRunsNoQueuedEvents)
{
    // Posted before any progress is written. If a progress update ran the event queue to get its
    // paint through, the event would be delivered and ran would turn true.
    Marker marker;
    QCoreApplication::postEvent(&marker, new QEvent(QEvent::User));

    auto w = make();
    w->SetPosition(0); // at 0 ms: no step is due yet
    EXPECT_EQ(w->GetPhase(), Phase::Delaying);

    clock.now = 600;
    w->SetPosition(100); // a step: the delay is over, the window is made and painted
    ASSERT_EQ(w->GetPhase(), Phase::Shown);
    // The counts are compared with this value and not with fixed numbers, because how many paints
    // it takes to show a window is up to the platform.
    const quint64 painted = w->GetPaintCount();
    EXPECT_GT(painted, 0u);

    clock.now = 620;
    w->SetPosition(200); // 20 ms after the last step: no step
    EXPECT_EQ(w->GetPaintCount(), painted);

    clock.now = 630;
    w->SetPosition(300); // 30 ms: a step and a synchronous paint
    EXPECT_GT(w->GetPaintCount(), painted);
    EXPECT_EQ(w->GetAppliedAlpha(), 8); // made at 600 ms: 30 / 1000 of 255 is 7.65

    // Every round is 35 ms after the one before, more than the 30 ms limit, so each position write
    // is due a step. The position climbs from 330 to 900.
    for (int i = 1; i <= 20; ++i) {
        clock.now += 35;
        w->SetPosition(TThreadWindow::ToPosition(300 + i * 30));
        w->SetText(QStringLiteral("Шаг %1").arg(i));
    }
    EXPECT_FALSE(marker.ran);

    // The event was queued all along, and runs when the event loop does.
    QCoreApplication::sendPostedEvents(&marker, QEvent::User);
    EXPECT_TRUE(marker.ran);
}

// No Tick() here: the steps come from a real timer, while the time they measure is still the
// test's own. At 2000 the fade-in that began at 501 is long over.
TEST_F(WaitWindowTest, TheEventLoopRunsStepsByTimer)
{
    auto w = make();
    clock.now = 501;
    // The 10 ms timer runs the steps while the event loop does.
    EXPECT_TRUE(processUntil([&] { return w->GetPhase() == Phase::Shown; }));
    clock.now = 2000;
    EXPECT_TRUE(processUntil([&] { return w->GetAppliedAlpha() == 255; }));
}

// ---- Dragging --------------------------------------------------------------------------------------

TEST_F(WaitWindowTest, DragMovesTheWindowWithThePointer)
{
    auto w = make();
    w->SetBounds(QRect(200, 150, 300, 80));
    clock.now = 501;
    w->Tick();
    QWindow *window = w->GetWindow();
    ASSERT_NE(window, nullptr);

    // Events as a display server sends them: screen positions are the pointer's own.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        // The local position is worked out from where the window is at this moment. After a move
        // the same screen point gives another local point, as it would on a real display.
        QMouseEvent event(type, QPointF(global - window->position()), QPointF(global), button, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    };
    // The press takes hold 5 pixels right of and below the corner at (200, 150). A pointer at
    // (225, 165) therefore puts the corner at (220, 160), and one at (215, 185) puts it at (210,
    // 180).
    send(QEvent::MouseButtonPress, QPoint(205, 155), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(225, 165), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->GetBounds(), QRect(220, 160, 300, 80));
    EXPECT_EQ(window->geometry(), QRect(220, 160, 300, 80));
    // The move the window's own motion causes under a pointer at rest changes nothing.
    send(QEvent::MouseMove, QPoint(225, 165), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->GetBounds(), QRect(220, 160, 300, 80));
    send(QEvent::MouseMove, QPoint(215, 185), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->GetBounds(), QRect(210, 180, 300, 80));
    send(QEvent::MouseButtonRelease, QPoint(215, 185), Qt::LeftButton, Qt::NoButton);
    // The button is up, so the move is ignored; a drag still going on would take the window to
    // (295, 295).
    send(QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->GetBounds(), QRect(210, 180, 300, 80));
    EXPECT_EQ(window->geometry(), QRect(210, 180, 300, 80));
}

// ---- Failures ----------------------------------------------------------------------------------------

// Whatever goes wrong with the window, the work it decorates goes on: no property write, step
// or destruction passes the failure on. It is kept and written to the event log once.
TEST_F(WaitWindowTest, AFailedShowIsReportedAndEndsTheWindowButNotTheWork)
{
    const struct
    {
        const char *name;
        // The first hook runs while the window is being made, the second while it goes. Either may
        // be empty.
        std::function<void(QWindow *)> created;
        std::function<void(QWindow *)> destroying;
        // Only a failure to show ends the window for good. One thrown while the window goes leaves
        // message and class empty, writes no log entry, and the window can be shown again.
        bool showFails;
        const char *message;
        const char *cls;
        const char *logged;
    } cases[] = {
        {"a standard exception while showing",
         [](QWindow *) { throw std::runtime_error("no screen today"); }, nullptr, true,
         "ShowWND:\r\nno screen today", "std::runtime_error",
         "Во время работы потока возникла ошибка std::runtime_error\r\nShowWND:\r\nno screen today"},
        {"anything else thrown while showing", [](QWindow *) { throw 42; }, nullptr, true,
         "ShowWND:\r\nнеизвестная ошибка", "",
         "Во время работы потока возникла ошибка nil\r\nShowWND:\r\nнеизвестная ошибка"},
        {"a failure while the window goes", nullptr,
         [](QWindow *) { throw std::runtime_error("cannot let go"); }, false, "", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // A new folder for each case, so the mere existence of the file tells whether something
        // was logged.
        const QString log = dir.filePath(QStringLiteral("events.jsonl"));
        // A null array means the variable was not set, which differs from set but empty; the
        // restore below needs that difference.
        const QByteArray previous = qgetenv("QZ7_EVENT_LOG");
        qputenv("QZ7_EVENT_LOG", log.toUtf8());

        // The cases share one fixture, so the clock goes back to 0 before each window is made and
        // its delay begins.
        clock.now = 0;
        auto w = make();
        w->SetWindowHooks(c.created, c.destroying);
        clock.now = 501;
        // This write is due a step, and the step makes the window. The hook therefore throws
        // inside a plain property write, just where the caller's work would feel it.
        EXPECT_NO_THROW(w->SetPosition(10));
        EXPECT_EQ(w->GetPhase(), c.showFails ? Phase::Ended : Phase::Shown);
        EXPECT_EQ(w->GetWindow() == nullptr, c.showFails);
        EXPECT_EQ(w->GetErrorMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(w->GetErrorClass(), QString::fromUtf8(c.cls));
        // Hidden, shown again, written to and destroyed: nothing reaches the work.
        EXPECT_NO_THROW(w->SetVisible(false));
        // This step takes down the window of the third case and so runs its destroying hook.
        EXPECT_NO_THROW(w->Tick());
        EXPECT_NO_THROW(w->SetVisible(true));
        clock.now = 5000;
        // The delay since the window became visible again is over: a healthy window is made anew
        // here, a failed one must stay in phase Ended.
        EXPECT_NO_THROW(w->SetPosition(20));
        EXPECT_NO_THROW(w->SetText(QStringLiteral("Ещё немного")));
        EXPECT_EQ(w->GetPhase(), c.showFails ? Phase::Ended : Phase::Shown) << "a failed window stays gone";
        // Destroyed while the log variable still points to this case's file, so an entry written
        // by the destructor would be found below.
        EXPECT_NO_THROW(w.reset());

        if (previous.isNull())
            qunsetenv("QZ7_EVENT_LOG");
        else
            qputenv("QZ7_EVENT_LOG", previous);

        QFile file(log);
        if (!c.logged) {
            EXPECT_FALSE(file.exists());
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        // Several steps and writes followed the failure, yet there is exactly one entry.
        ASSERT_EQ(lines.size(), 1);
        const QJsonObject entry = QJsonDocument::fromJson(lines.first()).object();
        EXPECT_EQ(entry.value(QStringLiteral("type")).toInt(), 1);
        EXPECT_EQ(entry.value(QStringLiteral("strings")).toArray().first().toString(), QString::fromUtf8(c.logged));
    }
}

// ---- Owners on other threads -------------------------------------------------------------------------

TEST_F(WaitWindowTest, AnOwnerOnAnotherThreadGetsItsWindowOnTheGuiThread)
{
    // Set by the owner once the window is constructed. The GUI thread may use the pointer only
    // until it sets release, since the object lives on the owner's stack.
    std::atomic<TThreadWindow *> shared{nullptr};
    std::atomic<bool> release{false};
    std::unique_ptr<QThread> owner(QThread::create([&] {
        TThreadWindow w(QStringLiteral("Загрузка"), clock.clock());
        w.SetPosition(0);
        shared = &w;
        for (int i = 0; i <= 1000 && !release; i += 10) {
            w.SetPosition(TThreadWindow::ToPosition(i));
            QThread::msleep(1);
        }
        // Keeps the window alive after the progress has run out, until the GUI thread has finished
        // looking at it.
        while (!release)
            QThread::msleep(1);
        shared = nullptr;
    }));
    owner->start();
    ASSERT_TRUE(processUntil([&] { return shared.load() != nullptr; }));
    clock.now = 501;
    // The owner never makes the native window itself; it appears because the GUI thread processes
    // events here.
    ASSERT_TRUE(processUntil([&] { return shared.load()->GetPhase() == Phase::Shown; }));
    QPointer<QWindow> window = shared.load()->GetWindow();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(shared.load()->GetText(), QStringLiteral("Загрузка"));

    release = true;
    // The GUI thread runs no events while it waits. The destructor on the owner's thread must
    // therefore finish without waiting for the GUI thread, or both would hang; the native window
    // goes later, once events are processed again.
    owner->wait();
    // Destroyed on the owner's thread: the window goes on the GUI thread.
    EXPECT_TRUE(processUntil([&] { return window.isNull(); }));
}
