// Tests of the replace-all with progress: results, the progress positions shown, and the wait
// window closed on every path.
#include "Globals/controls/StrReplaceWithProgress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Checks StrReplaceWithProgress() for its result, the positions it writes and the lifetime of its
// wait window. The routine gets its window from a factory; here the factory returns a
// RecordingWindow that logs openings, closings and positions in the Recorder owned by the fixture.
// Short cases compare with literal results, while long ones compare with stepwise(), a slow
// reference scan that also lists the expected positions. The last test uses the real
// TThreadWindowProgress with an artificial clock.
struct Recorder
{
    std::vector<int> positions;
    int opened = 0;
    int closed = 0;
    int throwAt = -1; // index of the position write that fails
};

class RecordingWindow : public TWaitProgress
{
public:
    explicit RecordingWindow(Recorder &r) : m_r(r) { ++m_r.opened; }
    ~RecordingWindow() override { ++m_r.closed; }
    void setPosition(qint16 position) override
    {
        // The check comes before the push, so with throwAt = 1 the opening 0 is recorded and the
        // second write throws. The default -1 matches no size.
        if (int(m_r.positions.size()) == m_r.throwAt)
            throw std::runtime_error("wait window did not start");
        m_r.positions.push_back(position);
    }

private:
    Recorder &m_r;
};

class StrReplace : public ::testing::Test
{
protected:
    Recorder rec;
    const TWaitProgressFactory recording = [this] { return std::make_unique<RecordingWindow>(rec); };
};

// The scan written out step by step, as the routine's contract states it.
QByteArray stepwise(const QByteArray &t, const QByteArray &a, const QByteArray &b, std::vector<int> &positions)
{
    const qint64 n = t.size(), m = a.size();
    QByteArray out;
    positions = {0};
    // p is the 1-based position of the next unread byte, so byte p sits at index p - 1.
    qint64 p = 1;
    // A candidate must end inside the text: with n = 5 and m = 2 the last start tried is p = 4.
    while (p + m - 1 <= n) {
        if (std::memcmp(t.constData() + p - 1, a.constData(), size_t(m)) == 0) {
            out += b;
            p += m;
        } else {
            out += t[p - 1];
            ++p;
        }
        // Progress is written only if p lands on a multiple after a step. A match of nine bytes at
        // 59996 takes p to 60005 and skips the write for 60000.
        if (p % 60000 == 0) {
            // The division comes before the last multiplication, so longer texts move in coarser
            // steps. For p = 60000, n = 250000 gives 240, while n = 1200003 gives 4 and then 40.
            const qint64 v = n <= 1000000 ? p * 1000 / n : n <= 10000000 ? p * 100 / n * 10 : p * 10 / n * 100;
            positions.push_back(int(v));
        }
    }
    // The tail too short to hold another match is copied unchanged; after a match at the very end
    // it is empty.
    out += t.mid(p - 1);
    return out;
}

TEST_F(StrReplace, ReplacesLeftToRightInOnePass)
{
    const struct
    {
        const char *what;
        QByteArray text, a, b, expected;
        // False where there is nothing to do: empty text, empty pattern, or a pattern equal to its
        // replacement. No window may be opened then.
        bool window;
    } cases[] = {
        {"escaped line break at the very end", "<r v=\"x&amp;#xA;y&amp;#xA;\"/>&amp;#xA;", "&amp;#xA;", "&#xA;",
         "<r v=\"x&#xA;y&#xA;\"/>&#xA;", true},
        {"occurrence ending at the last character", "abcab", "ab", "X", "XcX", true},
        {"replacement not searched again", "aaaa", "a", "aa", "aaaaaaaa", true},
        {"overlaps taken from the left", "aaa", "aa", "b", "ba", true},
        {"pattern longer than the text", "ab", "abc", "X", "ab", true},
        {"replacement empty", "a-b-c", "-", "", "abc", true},
        {"Windows-1251 bytes", "\xcf\xf0\xe8\xec\xe5\xf0", "\xe8\xec", "\xc8\xcc", "\xcf\xf0\xc8\xcc\xe5\xf0", true},
        {"empty text", "", "a", "b", "", false},
        {"empty pattern", "abc", "", "x", "abc", false},
        {"pattern equals replacement", "abcabc", "bc", "bc", "abcabc", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rec = Recorder{};
        EXPECT_EQ(StrReplaceWithProgress(c.text, c.a, c.b, recording), c.expected);
        EXPECT_EQ(rec.opened, c.window ? 1 : 0);
        EXPECT_EQ(rec.closed, rec.opened);
        if (c.window) {
            EXPECT_EQ(rec.positions, std::vector<int>{0}) << "a short text never moves the bar";
        }
    }
}

TEST_F(StrReplace, ProgressLandsWhereTheStepwiseScanWould)
{
    const auto filler = [](qint64 n, char c) { return QByteArray(n, c); };
    const struct
    {
        const char *what;
        QByteArray text, a, b;
        // False for repeated "ab": p starts at 1 and grows by 2, so it stays odd and misses the
        // multiples of 60000.
        bool moves = true;
    } cases[] = {
        {"no match at all", filler(250000, 'x'), "&amp;#xA;", "&#xA;"},
        {"match jumping over a multiple", filler(59995, 'x') + "&amp;#xA;" + filler(130000, 'x'), "&amp;#xA;",
         "&#xA;"},
        {"match ending exactly on a multiple", filler(59990, 'x') + "&amp;#xA;" + filler(60010, 'y'), "&amp;#xA;",
         "&#xA;"},
        {"dense matches", QByteArray("abx").repeated(70000), "ab", "c"},
        {"matches skipping every multiple", QByteArray("ab").repeated(70000), "ab", "c", false},
        {"coarser scale above a million", filler(1200001, 'x') + "zz", "zz", "Z"},
        {"coarsest scale above ten million", filler(10000100, 'x'), "q", "Q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rec = Recorder{};
        std::vector<int> expected;
        const QByteArray reference = stepwise(c.text, c.a, c.b, expected);
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
        EXPECT_TRUE(StrReplaceWithProgress(c.text, c.a, c.b, recording) == reference);
        EXPECT_EQ(rec.positions, expected);
        // Guards the table itself: a case meant to move the bar must produce more than the opening
        // 0.
        EXPECT_EQ(rec.positions.size() > 1, c.moves);
    }
}

TEST_F(StrReplace, FailingWaitWindowReachesTheCallerAndIsClosed)
{
    rec.throwAt = 1; // the first progress step after the opening 0
    EXPECT_THROW(StrReplaceWithProgress(QByteArray(130000, 'x'), "y", "z", recording), std::runtime_error);
    EXPECT_EQ(rec.opened, 1);
    EXPECT_EQ(rec.closed, 1);
}

// The program's own wait window: a replace that outlasts its show delay shows it, with the
// default text and the bar where the scan has got to, and takes it down when done. The clock
// moves a second each time it is read, as on a slow machine.
TEST(StrReplaceWaitWindow, ALongReplaceShowsTheWaitWindowWithItsProgress)
{
    qint64 now = 0;
    const TThreadWindow::Clock slow = [&now] { return now += 1000; };
    struct Seen
    {
        bool made = false, gone = false;
        QString text;
        // Starts at -1, so a position that was not read cannot pass for a real one.
        qint16 position = -1;
        quint64 paints = 0;
    } seen;
    const TWaitProgressFactory open = [&] {
        auto progress = std::make_unique<TThreadWindowProgress>(slow);
        // The reference stays valid after the return, because moving the unique_ptr hands over
        // ownership without moving the object.
        TThreadWindow &window = progress->Window();
        window.SetWindowHooks([&seen](QWindow *) { seen.made = true; },
                              [&seen, &window](QWindow *) {
                                  seen.gone = true;
                                  seen.text = window.GetText();
                                  seen.position = window.Position();
                                  seen.paints = window.GetPaintCount();
                              });
        return progress;
    };
    // The pattern has nine bytes, so the text is exactly 250000 long and 240000 * 1000 / 250000
    // gives 960. The match starts at 249992 and ends the scan.
    const QByteArray text = QByteArray(249991, 'x') + "&amp;#xA;";
    EXPECT_EQ(StrReplaceWithProgress(text, "&amp;#xA;", "&#xA;", open), QByteArray(249991, 'x') + "&#xA;");
    EXPECT_TRUE(seen.made);
    EXPECT_TRUE(seen.gone);
    EXPECT_EQ(seen.text, QStringLiteral("Дождитесь окончания текущей операции!"));
    EXPECT_EQ(seen.position, 960) << "the last multiple of 60000 reached: 240000 of 250000";
    EXPECT_GT(seen.paints, 0u);
}

} // namespace
