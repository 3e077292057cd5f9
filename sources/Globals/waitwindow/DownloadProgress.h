// The progress of one download in thousandths, from the announced length and the portions read,
// shown in the wait window while the answer arrives.
#pragma once
#include <QtGlobal>

class TThreadWindow;

class TDownloadProgress
{
public:
    // An answer that announces no length is taken to be this long, so the bar still moves.
    static constexpr qint64 kAssumedLength = 5000000;

    // window may be null (nothing shown).
    explicit TDownloadProgress(TThreadWindow *window = nullptr) : m_window(window) {}

    // The announced length (negative: none); the count starts again.
    void Start(qint64 length);
    // A portion read; the new position.
    qint16 Add(qint64 portion);
    // 0 to 1000 in steps of 10, in 64 bits: large answers and portions beyond the announced
    // length never overflow or go past 1000; an announced length of 0 is complete.
    qint16 Position() const;

private:
    TThreadWindow *m_window;
    qint64 m_expected = kAssumedLength;
    qint64 m_received = 0;
};
