// Replace-all over long 8-bit texts with the wait window showing progress.
#include "Globals/controls/StrReplaceWithProgress.h"

#include "Globals/text/TobrinWin.h"

#include <utility>

namespace {

constexpr qint64 kProgressStep = 60000;

// Coarser steps for longer texts, so the scale keeps to whole tenths or hundredths.
qint64 share(qint64 p, qint64 n)
{
    if (n <= 1000000)
        return p * 1000 / n;
    if (n <= 10000000)
        return p * 100 / n * 10;
    return p * 10 / n * 100;
}

} // namespace

TThreadWindowProgress::TThreadWindowProgress(TThreadWindow::Clock clock) : m_window(QString(), std::move(clock)) {}

void TThreadWindowProgress::setPosition(qint16 position)
{
    m_window.SetPosition(position);
}

std::unique_ptr<TWaitProgress> OpenWaitWindow()
{
    return std::make_unique<TThreadWindowProgress>();
}

QByteArray StrReplaceWithProgress(const QByteArray &text, const QByteArray &a, const QByteArray &b,
                                  const TWaitProgressFactory &openWindow)
{
    if (text.isEmpty())
        return {};
    if (a.isEmpty() || a == b)
        return text;

    const std::unique_ptr<TWaitProgress> window = openWindow();
    const auto show = [&](qint64 value) { window->setPosition(ToSmallIntOrMax(value)); };
    show(0);

    const qint64 n = text.size();
    const qint64 m = a.size();
    // The scan moves one character at a time except over a match; every position it lands on
    // that is a multiple of the step shows progress. Searching ahead skips the single steps
    // but reports the multiples they would have passed.
    const auto reportLandings = [&](qint64 from, qint64 to) { // positions from+1 .. to (1-based)
        for (qint64 q = (from / kProgressStep + 1) * kProgressStep; q <= to; q += kProgressStep)
            show(share(q, n));
    };

    QByteArray out;
    out.reserve(text.size());
    qint64 p = 1;
    while (p + m - 1 <= n) {
        const qint64 found = text.indexOf(a, p - 1);
        // Without a further match the single steps go on while a whole pattern still fits.
        const qint64 stop = found < 0 ? n - m + 2 : found + 1;
        reportLandings(p, stop);
        out.append(text.constData() + p - 1, stop - p);
        p = stop;
        if (found < 0)
            break;
        out.append(b);
        p += m;
        if (p % kProgressStep == 0)
            show(share(p, n));
    }
    out.append(text.constData() + p - 1, n - p + 1);
    return out;
}
