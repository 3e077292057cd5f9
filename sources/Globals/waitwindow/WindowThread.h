// The wait window of both programs: a small top-most window with a text, an icon and a progress
// bar that appears when an operation lasts longer than its show delay.
//
// How it lives
// ------------
// Qt allows windows only on the GUI thread, so the window is a QWindow of the GUI thread (with a
// backing store of its own) and not a thread of its own as on the original platform. Every user
// follows one pattern: create the object with no text (the default text is shown), write 0 into
// the position, write ToPosition(done × 1000 / total) as the work goes on, and destroy the
// object when the work ends, on every path.
//
// - The object may be created, written and destroyed on any thread. The properties are plain
//   values behind a mutex and the position an atomic 16-bit value; only the GUI thread ever
//   touches the window, and it reads the values when it next runs a step (Tick). An object
//   created on another thread hands its window part to the GUI thread with a posted call and
//   takes it down again with one when it is destroyed.
// - A step (Tick) follows the window's life: waiting while not visible; the show delay
//   (500 ms) from construction or from becoming visible again, during which nothing is shown,
//   so that short work costs no window; then the window is made and shown without taking the
//   focus, fades in over 1000 ms, and repaints only what changed (all of it, the icon area, or
//   the progress bar alone). Hiding it (SetVisible(false), or an alpha of 0 after the fade-in)
//   destroys the window; becoming visible again starts a new show delay.
// - Two things run steps. While the GUI thread's event loop runs (the work is in a thread of its
//   own, with its own SQLite connection), a 10 ms timer does. While the GUI thread itself is
//   busy with the work, every property write made on the GUI thread runs a step when the last
//   one is at least 30 ms old, and that step paints the window synchronously through its backing
//   store. A step never dispatches the application's queued events, timers, sockets or input:
//   no chain step or worker reply can run inside a progress update. (Dragging the window needs
//   input, so it only works while the event loop runs.)
// - The original's cross-thread property messages (read 0x402, write 0x403, call channel, idle
//   event, 20 s waits) have no counterpart: the typed Get/Set operations below take their place
//   and cannot time out.
// - An error while the window is made ("ShowWND:" followed by CR LF and the cause) or later ends
//   the window for good; the work goes on. The error is kept (GetErrorMessage, GetErrorClass)
//   and written to the event log as "Во время работы потока возникла ошибка <class>\r\n<text>".
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <stdexcept>

class QWindow;

namespace WaitWindowDetail {
class Core;
}

class EThreadWindow : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TThreadWindow
{
public:
    // Monotonic milliseconds; tests give a clock of their own.
    using Clock = std::function<qint64()>;

    static constexpr quint32 kShowDelay = 500;
    static constexpr quint32 kFadeTime = 1000;
    static constexpr int kTimerTick = 10;
    static constexpr int kSyncRepaintInterval = 30;

    enum class Phase {
        Waiting,  // not visible: no window, waiting to become visible
        Delaying, // visible, the show delay is running: no window yet
        Shown,    // the window exists
        Ended     // destroyed or failed: nothing more happens
    };

    // An empty text shows DefaultText().
    explicit TThreadWindow(const QString &text = QString());
    TThreadWindow(const QString &text, Clock clock);
    ~TThreadWindow();
    TThreadWindow(const TThreadWindow &) = delete;
    TThreadWindow &operator=(const TThreadWindow &) = delete;

    // "Дождитесь окончания текущей операции!"
    static QString DefaultText();

    // The value clamped to −32768..32767: far below the range shows no bar, far above a full one.
    static qint16 ToPosition(qint32 value);

    // The window's properties are kept whole, readers and writers; some have no caller in this build.
    // Progress in thousandths; −1 (the initial value) shows no bar, values above 1000 a full one.
    void SetPosition(qint16 position);
    qint16 Position() const;

    // Visible: True after construction. False hides and destroys the window; True again starts
    // a new show delay (and, after the fade-in, turns an alpha of 0 back into 255).
    void SetVisible(bool visible);
    bool GetVisible() const;

    // Colours: an invalid QColor is "no colour" (the background is then not filled).
    void SetBackColor(const QColor &color);
    QColor GetBackColor() const;
    void SetTextColor(const QColor &color);
    QColor GetTextColor() const;

    // A null icon installs the default icon (the application's icon, else the style's
    // information icon) at the style's large-icon size; a given icon takes that size while the
    // size is −1. Given on another thread, the icon is installed at the next step.
    void SetIcon(const QIcon &icon);
    QIcon GetIcon() const;
    void SetIconStep(quint32 step);
    // Side of the square icon area in pixels; −1 asks for the style's large-icon size when an
    // icon is installed; 0 or less leaves no icon area.
    void SetIconSize(int size);
    int GetIconSize() const;

    // The window's rectangle in screen coordinates; an empty one is replaced by the default
    // bounds when the window is made (centred across the screen, around a third of its height).
    void SetBounds(const QRect &bounds);
    QRect GetBounds() const;

    void SetText(const QString &text);
    QString GetText() const;

    // Opacity after the fade-in (255 opaque). After the fade-in, 0 hides the window.
    void SetAlpha(quint8 alpha);
    quint8 GetAlpha() const;

    // The text font; the default (the application font) comes back whenever the window is made
    // anew after it was hidden.
    void SetFont(const QFont &font);

    void SetShowDelay(quint32 milliseconds);
    void SetFadeTime(quint32 milliseconds);

    // Called on the GUI thread right after the window is made and right before it goes; an
    // exception from the first fails the show ("ShowWND:").
    void SetWindowHooks(std::function<void(QWindow *)> created,
                        std::function<void(QWindow *)> destroying);

    // Runs one step of the window's life now. GUI thread only; the timer and the property
    // writes call it.
    void Tick();

    Phase GetPhase() const;
    // The opacity last given to the window (0..255), −1 while there is no window.
    int GetAppliedAlpha() const;
    // Complete paints of the window so far (each a synchronous backing-store flush).
    quint64 GetPaintCount() const;
    QString GetErrorMessage() const;
    QString GetErrorClass() const;
    // The window while it exists (GUI thread only), else null.
    QWindow *GetWindow() const;
    // The window's picture as it is painted now; null while there is no window. GUI thread only.
    QImage Grab() const;

    // ---- Layout arithmetic (pixels; rectangles as QRect(left, top, width, height)) ----------

    struct Layout
    {
        QRect text;
        QRect icon;
        QRect progress;
    };

    // The three areas in a client rectangle: the icon 8 pixels in from the top-left corner; the
    // bar 8 pixels high and 8 above the bottom (empty for a position below 0, and beside the
    // icon when it would come within 8 pixels of it); the text in the rest, 8 in from the edges.
    static Layout CalcLayout(const QRect &client, int iconSize, qint16 position);

    // The default window rectangle: the text's size (measured word-wrapped in half the
    // available width) plus margins, the icon and the bar, centred across the available area
    // at a third of its height.
    static QRect DefaultBounds(const QRect &available, const QSize &textSize, int iconSize,
                               qint16 position);

    // Filled width of a bar whose inside is innerWidth pixels: (min(p, 1000) × innerWidth + 500)
    // div 1000; 0 for a position below 0.
    static int ProgressFill(int innerWidth, qint16 position);

private:
    WaitWindowDetail::Core *m_core;
};
