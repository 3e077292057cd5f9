// The progress of one download.
#include "Globals/waitwindow/DownloadProgress.h"

#include "Globals/waitwindow/WindowThread.h"

#include <algorithm>
#include <limits>

// Turns byte counts into a bar position in thousandths and hands each new position to the wait
// window, if there is one. Start fixes the expected total and zeroes the count, Add accumulates
// positive portions, and both read the result back through Position.
void TDownloadProgress::Start(qint64 length)
{
    m_expected = length < 0 ? kAssumedLength : length;
    m_received = 0;
    if (m_window)
        m_window->SetPosition(Position());
}

qint16 TDownloadProgress::Add(qint64 portion)
{
    if (portion > 0)
        m_received = m_received > std::numeric_limits<qint64>::max() - portion ? std::numeric_limits<qint64>::max()
                                                                                : m_received + portion;
    const qint16 position = Position();
    if (m_window)
        m_window->SetPosition(position);
    return position;
}

qint16 TDownloadProgress::Position() const
{
    if (m_expected <= 0)
        return 1000;
    if (m_received >= m_expected)
        return 1000;
    // received < expected here, so received * 100 fits whenever expected does not overflow it.
    const qint64 percent = m_expected > std::numeric_limits<qint64>::max() / 100 ? m_received / (m_expected / 100)
                                                                                : m_received * 100 / m_expected;
    // Integer division leaves a whole percent: 1,520,000 of 5,000,000 gives 30, so the position is
    // 300.
    return static_cast<qint16>(std::clamp<qint64>(percent, 0, 100) * 10);
}
