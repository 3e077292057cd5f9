// Replace-all over long 8-bit texts (exchange packets) with the wait window showing progress.
#pragma once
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

// Opens a wait window with its default text. The program installs one backed by TThreadWindow;
// without one the replace runs without a window. Errors the factory or the window raise reach
// the replace's caller.
using TWaitProgressFactory = std::function<std::unique_ptr<TWaitProgress>()>;

// Installs the factory for every later replace; returns the one installed before.
TWaitProgressFactory SetWaitProgressFactory(TWaitProgressFactory factory);

// Every occurrence of `a` in `text` replaced by `b` in one pass from left to right (replaced text
// is not searched again). Empty text gives empty text; an empty `a`, or `a` equal to `b`, gives
// the text unchanged, without a window. Otherwise a wait window shows position 0 and then,
// whenever the scan position (1-based, the next character to look at) lands on a multiple of
// 60000, that position's share of the text on the 0..1000 scale.
QByteArray StrReplaceWithProgress(const QByteArray &text, const QByteArray &a, const QByteArray &b);
