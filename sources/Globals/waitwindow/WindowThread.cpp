// The wait window: properties shared with the owner thread, and the GUI-thread part that makes,
// paints, fades, moves and removes the window (see WindowThread.h).
#include "Globals/waitwindow/WindowThread.h"

#include "Platform/EventLog.h"
#include "Platform/messages/EventIds.h"

#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPalette>
#include <QRecursiveMutex>
#include <QRegion>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cxxabi.h>
#include <memory>
#include <optional>
#include <typeinfo>

namespace WaitWindowDetail {

namespace {

// Repaint requests gathered between steps.
enum Pending : unsigned {
    // Includes a repaint: tick drops the computed layout and paints the whole client area.
    RelayoutAll = 1,
    RepaintAll = 2,
    RepaintIcon = 4,
    RepaintProgress = 8,
    MoveWindow = 16,
    ApplyAlpha = 32,
};

// The cast of a null instance is null too, so this is false both with no application object and
// with a plain QCoreApplication.
bool haveGui()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// Platforms that draw nothing on a screen cannot make a window translucent (and say so on
// every attempt); the opacity is then only recorded.
bool platformHasOpacity()
{
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

// typeid on the reference yields the dynamic type, so a derived exception is named as itself. The
// demangled buffer comes from malloc, hence std::free as deleter; if demangling fails, the mangled
// name is returned.
QString className(const std::exception &e)
{
    int status = 0;
    const char *mangled = typeid(e).name();
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

QPalette appPalette()
{
    return haveGui() ? QGuiApplication::palette() : QPalette();
}

// Only a QApplication has a style to ask; with a plain QGuiApplication the size is 32.
int systemIconSize()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return app->style()->pixelMetric(QStyle::PM_LargeIconSize);
    return 32;
}

// Without a QApplication there is no style to fall back on, so the result may be a null icon,
// which paintPicture skips.
QIcon defaultIcon()
{
    if (!haveGui())
        return {};
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            icon = app->style()->standardIcon(QStyle::SP_MessageBoxInformation);
    }
    return icon;
}

QFont defaultFont()
{
    return haveGui() ? QGuiApplication::font() : QFont();
}

// Message and class of the exception being handled, whatever was thrown.
void describeCurrentException(QString &message, QString &cls)
{
    // The bare throw raises the exception being handled again, so this may be called only from
    // inside a catch block; elsewhere it would terminate the program. A thrown object not derived
    // from std::exception leaves cls empty, which fail writes as "nil".
    try {
        throw;
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
        cls = className(e);
    } catch (...) {
        message = QStringLiteral("неизвестная ошибка");
        cls.clear();
    }
}

// Windows-style rectangle arithmetic: right and bottom lie outside.
QRect fromEdges(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// A failed show: "ShowWND:" and the cause, keeping the class of the cause for the report.
class ShowFailure : public EThreadWindow
{
public:
    ShowFailure(const QString &cause, const QString &causeClass)
        : EThreadWindow(("ShowWND:\r\n" + cause).toStdString()), cls(causeClass)
    {
    }
    // Carried separately because className applied to this exception would name ShowFailure and
    // not the cause.
    QString cls;
};

} // namespace

// What a step paints from: a copy of the properties taken under the lock.
struct Picture
{
    QColor back;
    QColor text;
    QFont font;
    QIcon icon;
    QString caption;
    qint16 position = -1;
    TThreadWindow::Layout layout;
    QRect client;
};

class Core;

// The native window itself. It holds no state of the wait window but passes exposure, dragging and
// hiding on to the Core that owns it, so m_core stays valid for as long as the surface exists.
class Surface : public QWindow
{
public:
    explicit Surface(Core *core) : m_core(core) {}
    bool hidingOurselves = false;

protected:
    void exposeEvent(QExposeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Core *m_core;
};

// Holds both the shared properties and the GUI-thread machinery. Setters on any thread change a
// property under m_mutex and mark a bit in m_pending; the next tick on the GUI thread turns the
// marks into window calls and painting. It lives apart from TThreadWindow so that it can be moved
// to the GUI thread and deleted there.
class Core : public QObject
{
public:
    Core(const QString &text, TThreadWindow::Clock clock)
        : m_clock(std::move(clock)), m_timer(this)
    {
        if (!m_clock) {
            // std::function copies its target, so the timer sits behind a shared pointer and
            // copies of the clock keep counting from the same start.
            auto elapsed = std::make_shared<QElapsedTimer>();
            elapsed->start();
            m_clock = [elapsed] { return elapsed->elapsed(); };
        }
        const QPalette palette = appPalette();
        m_alpha = 255;
        m_textColor = palette.color(QPalette::WindowText);
        m_backColor = palette.color(QPalette::Button);
        // -1 means no size has been chosen yet; installIcon replaces it with the style's size.
        m_iconSize = -1;
        m_text = text.isEmpty() ? TThreadWindow::DefaultText() : text;
        m_visible = true;
        m_phase = TThreadWindow::Phase::Delaying;
        // The show delay counts from construction, not from the moment the timer starts in the GUI
        // thread.
        m_delayStart = m_clock();
        m_lastTick = m_delayStart;
        m_timer.setInterval(TThreadWindow::kTimerTick);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    ~Core() override { shutdown(); }

    // GUI thread: start the step timer.
    void start()
    {
        // Without a GUI application the timer does not run: properties can still be set and read,
        // but no window appears.
        if (!haveGui())
            return;
        QMutexLocker lock(&m_mutex);
        if (m_phase != TThreadWindow::Phase::Ended)
            m_timer.start();
    }

    // GUI thread: remove the window; nothing happens afterwards.
    void shutdown()
    {
        QMutexLocker lock(&m_mutex);
        m_timer.stop();
        if (m_surface)
            destroyWindow();
        m_phase = TThreadWindow::Phase::Ended;
    }

    bool onGuiThread() const
    {
        // haveGui comes first because it also guarantees that instance() is not null when its
        // thread is asked for.
        return haveGui() && QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    // A write made on the GUI thread while the work keeps it busy: a step when one is due.
    void pumpIfDue()
    {
        // m_inTick belongs to the GUI thread, so the thread is checked before it is read. The flag
        // stops a property set from a window hook during a step from starting a second step inside
        // the first.
        if (!onGuiThread() || m_inTick)
            return;
        qint64 last;
        {
            QMutexLocker lock(&m_mutex);
            last = m_lastTick;
        }
        // The absolute difference lets a step run even if the clock has jumped far back; a plain
        // difference would hold steps off until the clock caught up.
        if (std::llabs(m_clock() - last) >= TThreadWindow::kSyncRepaintInterval)
            tick();
    }

    void tick();

    // ---- Window part, GUI thread, under the lock ----
    void showWindow(qint64 now);
    void destroyWindow();
    void hideWindow();
    void fail(const QString &message, const QString &cls);
    void applyAlpha(int alpha);
    void applyGeometry();
    void paint(QRegion region);
    Picture picture();
    void exposed();
    void dragStart(const QPointF &global);
    void dragMove(const QPointF &global);
    void dragEnd();
    void hiddenBySystem();
    void installIcon();

    static void paintPicture(QPainter &painter, const Picture &picture, const QRegion &clip);

    // ---- Shared state ----
    mutable QRecursiveMutex m_mutex;
    // Atomic so that SetPosition need not wait for the lock while a step paints. No pending bit
    // goes with it: tick finds a change by comparing with m_shownPosition, so values written
    // between two steps may go undrawn.
    std::atomic<qint16> m_position{-1};
    TThreadWindow::Clock m_clock;

    bool m_visible = true;
    QColor m_backColor;
    QColor m_textColor;
    QIcon m_icon;
    bool m_iconDefault = true; // the default icon is wanted (installed with the window)
    bool m_iconInstall = false; // an icon was given and is still to be installed
    quint32 m_iconStep = 0;
    int m_iconSize = -1;
    // A width of 0 means "not placed yet", and showWindow then computes the default. Once filled,
    // the rectangle is kept, dragging included, so a window made again comes back in the same
    // place.
    QRect m_bounds;
    QString m_text;
    quint8 m_alpha = 255;
    // Empty means the default font, filled in when the window is made and emptied when it goes.
    std::optional<QFont> m_font;
    quint32 m_showDelay = TThreadWindow::kShowDelay;
    quint32 m_fadeTime = TThreadWindow::kFadeTime;
    unsigned m_pending = 0;
    // Remembers a hide that was followed by a show before any step ran; m_visible alone would no
    // longer tell that the old window has to go.
    bool m_hidePending = false;
    // True until the first fade-in completes and not set again after that, so later windows open
    // directly at m_alpha. A window hidden in mid-fade fades from the start when made again.
    bool m_fading = true;
    std::function<void(QWindow *)> m_created;
    std::function<void(QWindow *)> m_destroying;

    TThreadWindow::Phase m_phase;
    qint64 m_delayStart = 0;
    qint64 m_createdAt = 0;
    qint64 m_lastTick = 0;
    // The position the last step worked with, kept to tell a moved bar from one that appeared or
    // vanished.
    qint16 m_shownPosition = -1;
    bool m_layoutValid = false;
    TThreadWindow::Layout m_layout;
    QRect m_clientRect;
    // -1 while there is no window.
    int m_appliedAlpha = -1;
    quint64 m_paints = 0;
    QString m_errorMessage;
    QString m_errorClass;

    // ---- GUI thread only ----
    std::unique_ptr<Surface> m_surface;
    std::unique_ptr<QBackingStore> m_store;
    // Child of the Core, so that moveToThread takes it along; a QTimer can only be started from
    // the thread it lives in.
    QTimer m_timer;
    bool m_inTick = false;
    bool m_dragging = false;
    QPointF m_dragFrom;
};

// ---- Surface ---------------------------------------------------------------------------------

void Surface::exposeEvent(QExposeEvent *)
{
    // Qt sends this event also when the window stops being exposed, and then there is nothing to
    // paint on.
    if (isExposed())
        m_core->exposed();
}

void Surface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && QRect(QPoint(), size()).contains(event->position().toPoint()))
        m_core->dragStart(event->globalPosition());
}

void Surface::mouseMoveEvent(QMouseEvent *event)
{
    m_core->dragMove(event->globalPosition());
}

void Surface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_core->dragEnd();
}

void Surface::hideEvent(QHideEvent *event)
{
    QWindow::hideEvent(event);
    // Without the flag, the hide() in destroyWindow would look like a hide by the system and clear
    // m_visible, cancelling a SetVisible(true) made since the last step.
    if (!hidingOurselves)
        m_core->hiddenBySystem();
}

// ---- Core ------------------------------------------------------------------------------------

void Core::tick()
{
    // A step works in a fixed order: remove a window that has to go, wait out the show delay, make
    // the window, apply pending changes, paint, then advance the fade. The lock is held
    // throughout, so setters on other threads wait until the step is over.
    if (m_inTick || !onGuiThread())
        return;
    // Resets the flag on each way out, the early returns included.
    const QScopedValueRollback inTick(m_inTick, true);

    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    m_lastTick = now;
    if (m_phase == TThreadWindow::Phase::Ended)
        return;

    if (m_surface && (m_hidePending || !m_visible)) {
        // Hidden and made visible again since the last step: the window still goes, and the
        // new show delay counts from the moment it became visible.
        const bool again = m_visible;
        // Saved first because hideWindow sets m_delayStart to 0.
        const qint64 since = m_delayStart;
        hideWindow();
        if (again) {
            m_phase = TThreadWindow::Phase::Delaying;
            m_delayStart = since;
        }
    }
    m_hidePending = false;
    if (!m_visible) {
        m_phase = TThreadWindow::Phase::Waiting;
        return;
    }

    bool justShown = false;
    if (!m_surface) {
        if (m_phase != TThreadWindow::Phase::Delaying) {
            m_phase = TThreadWindow::Phase::Delaying;
            m_delayStart = now;
        }
        // The comparison includes the limit: with a delay of 300 ms, a step at 300 still waits and
        // one at 301 shows the window. A delay of 0 shows it in the first step.
        if (m_showDelay > 0 && std::llabs(now - m_delayStart) <= qint64(m_showDelay))
            return;
        try {
            showWindow(now);
        } catch (const ShowFailure &e) {
            // ShowFailure is taken apart here to report the class of the cause; the general branch
            // below would report the wrapper's own class.
            fail(QString::fromUtf8(e.what()), e.cls);
            return;
        } catch (...) {
            QString message;
            QString cls;
            describeCurrentException(message, cls);
            fail(message, cls);
            return;
        }
        justShown = true;
    }

    try {
        // Runs before m_pending is read, so that a relayout asked for by a new icon size is
        // carried out in this same step.
        installIcon();
        unsigned flags = m_pending;
        // Cleared before the work starts, so requests made by the work itself, such as the
        // relayout from applyGeometry, stay for the next step.
        m_pending = 0;
        // Read once, because another thread may write a new value at any moment; the comparison
        // and the stored copy must speak of the same one. Going from -1 to 0 forces a new layout,
        // from 100 to 200 repaints only the bar.
        const qint16 position = m_position.load();
        if (position != m_shownPosition) {
            // Every negative position means "no bar": the layout changes when the bar comes or goes.
            flags |= ((position < 0) != (m_shownPosition < 0)) ? RelayoutAll : RepaintProgress;
            m_shownPosition = position;
        }
        if (flags & MoveWindow)
            applyGeometry();
        if ((flags & ApplyAlpha) && !m_fading)
            applyAlpha(m_alpha);
        // Until the platform reports the window on screen, nothing we drew may have reached it
        // (and, without an event loop, no expose will tell us): paint all of it every step.
        if (!m_surface->isExposed())
            flags |= RepaintAll;

        QRegion region;
        const QRect all(QPoint(), m_clientRect.size());
        if (flags & RelayoutAll) {
            m_layoutValid = false;
            region = all;
        } else if (flags & RepaintAll) {
            region = all;
        } else {
            // applyGeometry can invalidate the layout without a bit in flags. The old icon and bar
            // rectangles are then out of date, so the whole area is painted.
            if (!m_layoutValid)
                region = all;
            if (flags & RepaintIcon)
                region += m_layout.icon;
            if (flags & RepaintProgress)
                region += m_layout.progress;
        }
        if (!region.isEmpty())
            paint(region);

        // The window was made at opacity 1 in this step; the fade-in moves on from the next.
        if (m_fading && m_fadeTime > 0 && !justShown) {
            // The fade scales the wanted alpha by the elapsed share: alpha 200 with a fade time of
            // 1000 ms gives 50 after 250 ms. Since m_alpha is read at each step, a change made
            // during the fade is followed.
            const double x = double(std::llabs(now - m_createdAt)) / double(m_fadeTime);
            if (x >= 1.0) {
                m_fading = false;
                applyAlpha(m_alpha);
            } else {
                applyAlpha(int(std::nearbyint(m_alpha * x))); // halves to even
            }
        }
    } catch (...) {
        // An exception must not travel on into the timer's event handling or into the setter that
        // pumped this step; fail removes the window and ends the stepping.
        QString message;
        QString cls;
        describeCurrentException(message, cls);
        fail(message, cls);
    }
}

// Font and icon come first because the default bounds are measured from them, then the native
// window, the backing store, the alpha and at last show(). If anything throws, the half-made
// window is dropped, visibility is switched off and the cause leaves wrapped in a ShowFailure.
void Core::showWindow(qint64 now)
{
    try {
        m_layoutValid = false;
        if (!m_font)
            m_font = defaultFont();
        if (m_iconDefault)
            m_iconInstall = true;
        installIcon();
        // The text is measured with word wrap at half the available width, so a long message grows
        // downwards.
        if (m_bounds.width() == 0) {
            QRect available(0, 0, 1024, 768);
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                available = screen->availableGeometry();
            const int w = available.width();
            const int h = available.height() * 2 / 3;
            const QSize textSize =
                QFontMetrics(*m_font)
                    .boundingRect(QRect(0, 0, w / 2, 2 * h),
                                  Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text)
                    .size();
            m_bounds = TThreadWindow::DefaultBounds(available, textSize, m_iconSize,
                                                    m_position.load());
        }
        m_clientRect = QRect(QPoint(), m_bounds.size());

        m_surface = std::make_unique<Surface>(this);
        m_surface->setSurfaceType(QSurface::RasterSurface);
        m_surface->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus);
        m_surface->setTitle(QStringLiteral("WaitNew"));
        m_surface->setGeometry(m_bounds);
        // Makes the native window without showing it. The handle checked next is what the platform
        // returned; without it there is nothing to draw on.
        m_surface->create();
        if (!m_surface->handle())
            throw EThreadWindow("не удаётся создать окно ожидания");
        // Must exist before show(), because an expose event may arrive during that call and paint
        // needs the store. Such a nested call locks m_mutex again on the same thread, one reason
        // why it is recursive.
        m_store = std::make_unique<QBackingStore>(m_surface.get());
        m_store->resize(m_bounds.size());

        m_createdAt = now;
        // Without a fade time there is nothing to fade: the window starts at its alpha.
        if (m_fadeTime == 0)
            m_fading = false;
        // Set before show(), so the window does not flash up at full opacity ahead of the fade.
        applyAlpha(m_fading ? 1 : m_alpha);
        m_phase = TThreadWindow::Phase::Shown;
        // The hook gets a window that is created but not yet shown, with the lock held on the GUI
        // thread. An exception thrown by it counts as a failed show.
        if (m_created)
            m_created(m_surface.get());
        // tick reads the pending bits after this returns, so the whole window is painted in the
        // step that made it.
        m_pending |= RelayoutAll;
        m_shownPosition = m_position.load();
        m_surface->show();
    } catch (...) {
        QString cls;
        QString cause;
        describeCurrentException(cause, cls);
        // The store was built on the surface, so it goes first; destroyWindow keeps the same
        // order.
        m_store.reset();
        m_surface.reset();
        m_appliedAlpha = -1;
        m_visible = false;
        m_font.reset();
        throw ShowFailure(cause, cls);
    }
}

// GUI thread: puts the icon last given in place. The default icon (asked for with a null icon)
// comes at the style's large-icon size; a given icon takes that size while the size is −1.
void Core::installIcon()
{
    if (!m_iconInstall)
        return;
    m_iconInstall = false;
    if (m_iconDefault) {
        m_icon = defaultIcon();
        // Cleared once installed, so a window made again keeps this icon and does not ask the
        // style a second time.
        m_iconDefault = false;
        m_iconSize = systemIconSize();
        m_pending |= RelayoutAll;
    } else if (m_iconSize == -1) {
        m_iconSize = systemIconSize();
        m_pending |= RelayoutAll;
    }
}

void Core::destroyWindow()
{
    if (m_destroying && m_surface) {
        // The window still exists here, so the hook can use it. This also runs from the destructor
        // by way of shutdown, where an escaping exception would end the program.
        try {
            m_destroying(m_surface.get());
        } catch (...) {
            // The window goes in any case.
        }
    }
    if (m_surface) {
        // Set before hide(), which delivers the hide event while it runs.
        m_surface->hidingOurselves = true;
        m_surface->hide();
    }
    m_store.reset();
    m_surface.reset();
    m_dragging = false;
    m_appliedAlpha = -1;
    m_layoutValid = false;
    // The font goes with the window: a window made anew uses the default font.
    m_font.reset();
}

// Ordinary removal: the phase goes back to Waiting, so a later SetVisible(true) can bring up a new
// window, unlike after fail or shutdown.
void Core::hideWindow()
{
    destroyWindow();
    m_phase = TThreadWindow::Phase::Waiting;
    m_delayStart = 0;
}

// Final for this object: with the phase at Ended, tick returns early and SetVisible(true) no
// longer starts a delay. The message and class stay readable through the getters, and an error
// entry goes to the event log.
void Core::fail(const QString &message, const QString &cls)
{
    m_errorMessage = message;
    m_errorClass = cls;
    m_timer.stop();
    if (m_surface)
        destroyWindow();
    m_visible = false;
    m_phase = TThreadWindow::Phase::Ended;

    Platform::EventEntry entry;
    entry.source = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("QZ7")
                                                                 : QCoreApplication::applicationName();
    entry.type = evError;
    // Both values go into one arg call, so a "%1" or "%2" inside the first value is not taken for
    // a placeholder.
    entry.strings << QStringLiteral("Во время работы потока возникла ошибка %1\r\n%2")
                         .arg(cls.isEmpty() ? QStringLiteral("nil") : cls, message);
    Platform::writeEvent(entry);
}

void Core::applyAlpha(int alpha)
{
    if (!m_surface)
        return;
    alpha = std::clamp(alpha, 0, 255);
    // Recorded even where the platform cannot do opacity, so GetAppliedAlpha follows the fade
    // there as well.
    m_appliedAlpha = alpha;
    if (platformHasOpacity())
        m_surface->setOpacity(alpha / 255.0);
}

void Core::applyGeometry()
{
    if (!m_surface)
        return;
    // The client rectangle, the native window and the backing store must agree in size. Callers
    // hold the lock on the GUI thread.
    m_clientRect = QRect(QPoint(), m_bounds.size());
    m_layoutValid = false;
    m_pending |= RelayoutAll;
    if (m_surface->geometry() != m_bounds)
        m_surface->setGeometry(m_bounds);
    if (m_store && m_store->size() != m_bounds.size())
        m_store->resize(m_bounds.size());
}

// The layout is computed on demand, and this is the one place that marks it valid; whoever changes
// the size, icon size or bar presence only has to clear m_layoutValid. paint and Grab both draw
// from the result.
Picture Core::picture()
{
    if (!m_layoutValid) {
        m_layout = TThreadWindow::CalcLayout(m_clientRect, m_iconSize, m_position.load());
        m_layoutValid = true;
    }
    Picture p;
    p.back = m_backColor;
    p.text = m_textColor;
    p.font = m_font ? *m_font : defaultFont();
    p.icon = m_icon;
    p.caption = m_text;
    p.position = m_shownPosition;
    p.layout = m_layout;
    p.client = m_clientRect;
    return p;
}

void Core::paint(QRegion region)
{
    if (!m_surface || !m_store)
        return;
    const QRect all(QPoint(), m_clientRect.size());
    if (m_store->size() != all.size()) {
        // A resized store does not have the old picture to rely on, so a partial region is widened
        // to the whole client area.
        m_store->resize(all.size());
        region = all;
    }
    // Layout rectangles can reach outside a very small window; only the part inside may be painted
    // and flushed.
    region &= all;
    if (region.isEmpty())
        return;
    const Picture pic = picture();
    m_store->beginPaint(region);
    {
        // Lives in its own block because the painter must have ended before endPaint is called.
        QPainter painter(m_store->paintDevice());
        paintPicture(painter, pic, region);
    }
    m_store->endPaint();
    m_store->flush(region);
    ++m_paints;
}

// Works from front to back: the bar, then the icon, each taken out of the clip once drawn. The
// frames come after them and fill their inside with the background, which would otherwise cover
// both; the text goes on top of that.
void Core::paintPicture(QPainter &painter, const Picture &p, const QRegion &clipRegion)
{
    const QPalette palette = appPalette();
    const QColor shadow = palette.color(QPalette::Dark);     // the button shadow
    const QColor frame = palette.color(QPalette::Shadow);    // the window frame
    const QColor filled = palette.color(QPalette::Light);    // the button highlight
    // An invalid background colour means no filling at all, only outlines.
    const QBrush back = p.back.isValid() ? QBrush(p.back) : QBrush(Qt::NoBrush);
    // An outline of one pixel along the inside of r, as a Windows Rectangle draws it.
    auto outline = [&](const QRect &r, const QColor &color) {
        if (r.width() < 1 || r.height() < 1)
            return;
        painter.setPen(QPen(color, 0));
        painter.setBrush(back);
        // Qt draws the right and bottom lines one pixel beyond the given size, so a rectangle 10
        // wide is passed as 9 to cover exactly 10 pixels.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    };

    QRegion clip = clipRegion;
    painter.setClipRegion(clip);

    const TThreadWindow::Layout &lay = p.layout;
    if (p.position >= 0 && !lay.progress.isEmpty()) {
        const QRect inner = lay.progress.adjusted(1, 1, -1, -1);
        outline(lay.progress, shadow);
        const int fill = TThreadWindow::ProgressFill(inner.width(), p.position);
        if (fill > 0 && inner.height() > 0)
            painter.fillRect(QRect(inner.left(), inner.top(), fill, inner.height()), filled);
        clip -= lay.progress;
        painter.setClipRegion(clip);
    }
    if (!p.icon.isNull() && !lay.icon.isEmpty()) {
        // The icon may have transparent parts, and its area is cut from the clip before the frames
        // fill the background, so it needs its own.
        if (back.style() != Qt::NoBrush)
            painter.fillRect(lay.icon, back);
        p.icon.paint(&painter, lay.icon);
        clip -= lay.icon;
        painter.setClipRegion(clip);
    }
    outline(p.client, shadow);
    // The inner frame, drawn second, also fills the area on which the text is written.
    outline(p.client.adjusted(1, 1, -1, -1), frame);
    if (!p.caption.isEmpty() && !lay.text.isEmpty()) {
        painter.setPen(p.text.isValid() ? p.text : palette.color(QPalette::WindowText));
        painter.setFont(p.font);
        painter.drawText(lay.text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, p.caption);
    }
}

void Core::exposed()
{
    QMutexLocker lock(&m_mutex);
    // Called from the event loop: a failure ends the window like one in a step, never more.
    try {
        // An expose does not wait for the next timer step; the whole client area is drawn again
        // from the current properties.
        paint(QRegion(QRect(QPoint(), m_clientRect.size())));
    } catch (...) {
        QString message;
        QString cls;
        describeCurrentException(message, cls);
        fail(message, cls);
    }
}

void Core::dragStart(const QPointF &global)
{
    QMutexLocker lock(&m_mutex);
    m_dragging = true;
    m_dragFrom = global;
}

void Core::dragMove(const QPointF &global)
{
    QMutexLocker lock(&m_mutex);
    if (!m_dragging || !m_surface)
        return;
    // Global coordinates are used because the window moves under the pointer. A movement that
    // rounds to nothing leaves m_dragFrom alone, so tiny steps add up until they make a pixel.
    const QPoint delta = (global - m_dragFrom).toPoint();
    if (delta.isNull())
        return;
    // Moving from (100, 100) to (103, 98) shifts the bounds by 3 and -2. The start point then
    // advances, so each event adds only its own distance.
    m_bounds.translate(delta);
    m_dragFrom = global;
    applyGeometry();
}

void Core::dragEnd()
{
    QMutexLocker lock(&m_mutex);
    m_dragging = false;
}

void Core::hiddenBySystem()
{
    QMutexLocker lock(&m_mutex);
    // Only the flag changes, since this runs inside the surface's own event handler and destroying
    // the surface here would delete the object being executed. The next tick removes it.
    m_visible = false;
}

} // namespace WaitWindowDetail

// ---- TThreadWindow ---------------------------------------------------------------------------

using WaitWindowDetail::Core;

TThreadWindow::TThreadWindow(const QString &text) : TThreadWindow(text, Clock()) {}

TThreadWindow::TThreadWindow(const QString &text, Clock clock)
    : m_core(new Core(text, std::move(clock)))
{
    QCoreApplication *app = QCoreApplication::instance();
    // The core then stays in the creating thread and no step timer is started.
    if (!app || !WaitWindowDetail::haveGui())
        return;
    if (QThread::currentThread() == app->thread()) {
        m_core->start();
    } else {
        // Has to be called from the thread the core lives in, which is still this one, and before
        // the call below is queued, so that start runs on the GUI thread.
        m_core->moveToThread(app->thread());
        // The lambda holds the core and not this object, which may be gone by the time it runs.
        // The deletion queued by the destructor comes later in the same queue, so start still
        // finds a live core.
        Core *core = m_core;
        QMetaObject::invokeMethod(core, [core] { core->start(); }, Qt::QueuedConnection);
    }
}

TThreadWindow::~TThreadWindow()
{
    Core *core = m_core;
    QCoreApplication *app = QCoreApplication::instance();
    // With no application there is no event loop to deliver a queued deletion, so the core is
    // deleted on the spot.
    if (!app || core->thread() == QThread::currentThread()) {
        delete core;
        return;
    }
    {
        QMutexLocker lock(&core->m_mutex);
        // If a step runs before the queued deletion, it already takes the window away.
        core->m_visible = false;
    }
    // The window belongs to the GUI thread: it goes there.
    QMetaObject::invokeMethod(core, [core] { delete core; }, Qt::QueuedConnection);
}

QString TThreadWindow::DefaultText()
{
    return QStringLiteral("Дождитесь окончания текущей операции!");
}

qint16 TThreadWindow::ToPosition(qint32 value)
{
    // Clamped at both ends: a value far below the range means "no bar", never a full one.
    return qint16(std::clamp<qint32>(value, -32768, 32767));
}

void TThreadWindow::SetPosition(qint16 position)
{
    // On the GUI thread the call below may repaint at once; from any other thread the bar moves
    // with the next timer step.
    m_core->m_position.store(position);
    m_core->pumpIfDue();
}

qint16 TThreadWindow::Position() const
{
    return m_core->m_position.load();
}

void TThreadWindow::SetVisible(bool visible)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        // Only a change counts: repeated calls with true do not restart the show delay.
        if (visible != m_core->m_visible) {
            m_core->m_visible = visible;
            if (!visible) {
                m_core->m_hidePending = true;
            } else if (m_core->m_phase != Phase::Ended) {
                m_core->m_phase = Phase::Delaying;
                m_core->m_delayStart = m_core->m_clock();
            }
        }
        // Setting alpha to 0 is another way to hide the window, so showing it again restores full
        // opacity instead of bringing up an invisible one.
        if (visible && !m_core->m_fading && m_core->m_alpha == 0)
            m_core->m_alpha = 255;
    }
    m_core->pumpIfDue();
}

bool TThreadWindow::GetVisible() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_visible;
}

void TThreadWindow::SetBackColor(const QColor &color)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        // Setting the same value again neither repaints nor pumps a step.
        if (color == m_core->m_backColor)
            return;
        m_core->m_backColor = color;
        m_core->m_pending |= WaitWindowDetail::RepaintAll;
    }
    m_core->pumpIfDue();
}

QColor TThreadWindow::GetBackColor() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_backColor;
}

void TThreadWindow::SetTextColor(const QColor &color)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        if (color == m_core->m_textColor)
            return;
        m_core->m_textColor = color;
        m_core->m_pending |= WaitWindowDetail::RepaintAll;
    }
    m_core->pumpIfDue();
}

QColor TThreadWindow::GetTextColor() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_textColor;
}

void TThreadWindow::SetIcon(const QIcon &icon)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        m_core->m_icon = icon;
        // A null icon is a request for the default one, which installIcon fetches.
        m_core->m_iconDefault = icon.isNull();
        m_core->m_iconInstall = true;
        m_core->m_pending |= WaitWindowDetail::RepaintIcon;
        // Styles and pixmaps belong to the GUI thread: elsewhere the next step installs it.
        if (m_core->onGuiThread())
            m_core->installIcon();
    }
    m_core->pumpIfDue();
}

QIcon TThreadWindow::GetIcon() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_icon;
}

void TThreadWindow::SetIconStep(quint32 step)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        if (step == m_core->m_iconStep)
            return;
        m_core->m_iconStep = step;
        m_core->m_pending |= WaitWindowDetail::RepaintIcon;
    }
    m_core->pumpIfDue();
}

void TThreadWindow::SetIconSize(int size)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        if (size == m_core->m_iconSize)
            return;
        // Zero and negative sizes leave no room for an icon in CalcLayout; with -1 the next
        // installed icon brings the style's size.
        m_core->m_iconSize = size;
        m_core->m_pending |= WaitWindowDetail::RelayoutAll;
    }
    m_core->pumpIfDue();
}

int TThreadWindow::GetIconSize() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_iconSize;
}

void TThreadWindow::SetBounds(const QRect &bounds)
{
    bool moveNow = false;
    {
        QMutexLocker lock(&m_core->m_mutex);
        m_core->m_bounds = bounds;
        m_core->m_pending |= WaitWindowDetail::MoveWindow | WaitWindowDetail::RelayoutAll;
        // On the GUI thread the window follows immediately, without waiting for a step. Elsewhere
        // only the bits are set, as a QWindow must not be touched from another thread.
        moveNow = m_core->onGuiThread() && m_core->m_surface && m_core->m_visible;
        if (moveNow)
            m_core->applyGeometry();
    }
    m_core->pumpIfDue();
}

QRect TThreadWindow::GetBounds() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_bounds;
}

void TThreadWindow::SetText(const QString &text)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        if (text == m_core->m_text)
            return;
        m_core->m_text = text;
        // Only a repaint: the bounds stay as they are and the text is wrapped into the existing
        // text area.
        m_core->m_pending |= WaitWindowDetail::RepaintAll;
    }
    m_core->pumpIfDue();
}

QString TThreadWindow::GetText() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_text;
}

void TThreadWindow::SetAlpha(quint8 alpha)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        if (alpha == m_core->m_alpha)
            return;
        m_core->m_alpha = alpha;
        // During a fade the new value is only stored, since the fade takes it as its target.
        // Afterwards a non-zero alpha is applied by the next step, while 0 removes the window
        // altogether.
        if (!m_core->m_fading) {
            if (alpha != 0) {
                m_core->m_pending |= WaitWindowDetail::ApplyAlpha;
            } else {
                m_core->m_visible = false;
                m_core->m_hidePending = true;
            }
        }
    }
    m_core->pumpIfDue();
}

quint8 TThreadWindow::GetAlpha() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_alpha;
}

void TThreadWindow::SetFont(const QFont &font)
{
    {
        QMutexLocker lock(&m_core->m_mutex);
        if (m_core->m_font && *m_core->m_font == font)
            return;
        // A font set before the window exists is used for it, but it lasts only until that window
        // is destroyed.
        m_core->m_font = font;
        m_core->m_pending |= WaitWindowDetail::RelayoutAll;
    }
    m_core->pumpIfDue();
}

void TThreadWindow::SetShowDelay(quint32 milliseconds)
{
    QMutexLocker lock(&m_core->m_mutex);
    // Compared afresh in each step, so a change also affects a delay already running.
    m_core->m_showDelay = milliseconds;
}

void TThreadWindow::SetFadeTime(quint32 milliseconds)
{
    QMutexLocker lock(&m_core->m_mutex);
    m_core->m_fadeTime = milliseconds;
}

void TThreadWindow::SetWindowHooks(std::function<void(QWindow *)> created,
                                   std::function<void(QWindow *)> destroying)
{
    QMutexLocker lock(&m_core->m_mutex);
    // Both hooks run on the GUI thread with the lock held, so they must not wait for another
    // thread that uses this object. An empty function means no hook.
    m_core->m_created = std::move(created);
    m_core->m_destroying = std::move(destroying);
}

void TThreadWindow::Tick()
{
    // Has no effect off the GUI thread, during another step or after the end.
    m_core->tick();
}

TThreadWindow::Phase TThreadWindow::GetPhase() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_phase;
}

int TThreadWindow::GetAppliedAlpha() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_appliedAlpha;
}

quint64 TThreadWindow::GetPaintCount() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_paints;
}

QString TThreadWindow::GetErrorMessage() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_errorMessage;
}

QString TThreadWindow::GetErrorClass() const
{
    QMutexLocker lock(&m_core->m_mutex);
    return m_core->m_errorClass;
}

QWindow *TThreadWindow::GetWindow() const
{
    QMutexLocker lock(&m_core->m_mutex);
    // Null while there is no window. The pointer is good only until a step, a failure or the
    // destructor removes the window, so use it on the GUI thread and do not keep it.
    return m_core->m_surface.get();
}

QImage TThreadWindow::Grab() const
{
    QMutexLocker lock(&m_core->m_mutex);
    if (!m_core->m_surface)
        return {};
    const WaitWindowDetail::Picture pic = m_core->picture();
    QImage image(pic.client.size(), QImage::Format_ARGB32_Premultiplied);
    // With an invalid background colour paintPicture fills nothing, and those pixels stay
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Core::paintPicture(painter, pic, QRegion(pic.client));
    return image;
}

// ---- Layout arithmetic -----------------------------------------------------------------------

TThreadWindow::Layout TThreadWindow::CalcLayout(const QRect &client, int iconSize, qint16 position)
{
    using WaitWindowDetail::fromEdges;
    const int L = client.left();
    const int T = client.top();
    // QRect::right() would be one pixel less; these edges lie just outside. For a client of 300 by
    // 100 with icon size 32 and position 0, the icon spans 8 to 40 both ways, the bar 8 to 292
    // across and 84 to 92 down, and the text 48 to 292 across and 8 to 83 down.
    const int R = client.left() + client.width();
    const int B = client.top() + client.height();
    const int s = std::max(iconSize, 0);

    const int iconRight = L + 8 + s;
    const int iconBottom = T + 8 + s;
    Layout layout;
    layout.icon = fromEdges(L + 8, T + 8, iconRight, iconBottom);

    int pl = L + 8;
    int pt = B - 16;
    const int pr = R - 8;
    const int pb = B - 8;
    // Without a bar its rectangle collapses to zero height, which paintPicture takes as nothing to
    // draw.
    if (position < 0)
        pt = pb;
    // The bar runs beneath the icon if 8 pixels remain between them, otherwise it starts to the
    // right of it. At a height of 60 and icon size 32 its top is 44, less than 48, so it begins at
    // 48.
    if (pt < iconBottom + 8 && iconSize > 0)
        pl = iconRight + 8;
    layout.progress = fromEdges(pl, pt, pr, pb);

    int tl = L + 8;
    const int tt = T + 8;
    const int tr = R - 8;
    int tb = B - 8;
    if (iconSize > 0)
        tl = iconRight + 8;
    if (position >= 0)
        tb = pt - 1;
    layout.text = fromEdges(tl, tt, tr, tb);
    return layout;
}

// Centres the window across the available width and within the upper two thirds of the height. On
// 1024 by 768 with text of 200 by 20, icon 32 and no bar, the size is 256 by 48, and the window
// spans 384 to 640 across and 232 to 280 down.
QRect TThreadWindow::DefaultBounds(const QRect &available, const QSize &textSize, int iconSize,
                                   qint16 position)
{
    const int w = available.width();
    const int h = available.height() * 2 / 3;
    int width = textSize.width() + 16;
    if (iconSize > 0)
        width += iconSize + 8;
    int height = std::max(textSize.height(), iconSize) + 16;
    // Room for the bar, 8 pixels high, and a gap of 8.
    if (position >= 0)
        height += 16;
    return WaitWindowDetail::fromEdges(available.left() + (w - width) / 2,
                                       available.top() + (h - height) / 2,
                                       available.left() + (w + width) / 2,
                                       available.top() + (h + height) / 2);
}

int TThreadWindow::ProgressFill(int innerWidth, qint16 position)
{
    if (position < 0 || innerWidth <= 0)
        return 0;
    // Positions above 1000 are legal input and count as full.
    const int p = std::min<int>(position, 1000);
    // Adding 500 rounds to the nearest pixel: 98 pixels at position 255 give 25490 / 1000 = 25,
    // where plain division would give 24.
    return (p * innerWidth + 500) / 1000;
}
