// Replace-all over long 8-bit texts with the wait window showing progress.
//
// No packet writer calls it, and none needs to: the exchange packets are written by
// CertPacket (Globals/certpacket), which writes a line break as "&#xA;" itself and a typed
// "&#xA;" so that it reads back as typed. Left as it is written, a packet holds no "&amp;#xA;" to
// turn back into a line break after serialising, which is what the replace was for.
#pragma once
#include "Globals/waitwindow/WindowThread.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

// The part of the wait window the replace uses: a progress position on the 0..1000 scale.
// The window is closed when the object is destroyed.
class TWaitProgress
{
public:
    virtual ~TWaitProgress() = default;
    virtual void setPosition(qint16 position) = 0;
};

// The program's wait window (TThreadWindow, default text) as the replace's progress; a clock
// given replaces the system's (tests).
class TThreadWindowProgress : public TWaitProgress
{
public:
    explicit TThreadWindowProgress(TThreadWindow::Clock clock = {});
    void setPosition(qint16 position) override;
    TThreadWindow &Window() { return m_window; }

private:
    TThreadWindow m_window;
};

// Opens the wait window of a replace. Errors the factory or the window raise reach the
// replace's caller.
using TWaitProgressFactory = std::function<std::unique_ptr<TWaitProgress>()>;

// The program's wait window.
std::unique_ptr<TWaitProgress> OpenWaitWindow();

// Every occurrence of `a` in `text` replaced by `b` in one pass from left to right (replaced text
// is not searched again). Empty text gives empty text; an empty `a`, or `a` equal to `b`, gives
// the text unchanged, without a window. Otherwise a wait window shows position 0 and then,
// whenever the scan position (1-based, the next character to look at) lands on a multiple of
// 60000, that position's share of the text on the 0..1000 scale.
// Kept as the shared library's replace with a wait window; no caller in this build.
QByteArray StrReplaceWithProgress(const QByteArray &text, const QByteArray &a, const QByteArray &b,
                                  const TWaitProgressFactory &openWindow = OpenWaitWindow);
