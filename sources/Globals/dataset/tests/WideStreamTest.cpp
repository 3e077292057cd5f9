// Tests of the UTF-16LE memory stream: construction, growth, its checks, read, write and seek.
#include "Globals/dataset/WQNClasses.h"

#include <gtest/gtest.h>

namespace {

TEST(WideStringStream, HoldsTheTextsCodeUnits)
{
    TWideStringStream s(QString::fromUtf8("abЖ"));
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Capacity(), 6); // exactly twice the length, not rounded
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.CharCount(), 3);
    EXPECT_EQ(s.Bytes(), QByteArray("a\0b\0\x16\x04", 6));
    EXPECT_EQ(s.GetText(), QString::fromUtf8("abЖ"));

    TWideStringStream empty;
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.Capacity(), 0);
    EXPECT_EQ(empty.GetText(), "");
}

struct SeekCase
{
    qint32 offset;
    int origin;
    qint32 position;
};
inline void PrintTo(const SeekCase &c, std::ostream *os)
{
    *os << "offset " << c.offset << " origin " << c.origin;
}

class WideStringStreamSeek : public ::testing::TestWithParam<SeekCase>
{
};

TEST_P(WideStringStreamSeek, ClampsToTheContent)
{
    TWideStringStream s(QStringLiteral("abcde")); // 10 bytes
    s.Seek(3, 0);
    EXPECT_EQ(s.Seek(GetParam().offset, GetParam().origin), GetParam().position);
    EXPECT_EQ(s.Position(), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Cases, WideStringStreamSeek,
                         ::testing::Values(SeekCase{4, 2, 6},   // from the end counts back
                                           SeekCase{-4, 2, 10}, // past the end: clamped
                                           SeekCase{20, 0, 10}, SeekCase{-1, 0, 0},
                                           SeekCase{2, 1, 5}, SeekCase{-7, 1, 0},
                                           SeekCase{1, 7, 3})); // unknown origin keeps the position

TEST(WideStringStream, ChecksSizeAndCapacity)
{
    TWideStringStream s(QStringLiteral("abcde"));
    s.Seek(8, 0);
    EXPECT_THROW(s.SetSize(5), EStreamError);
    EXPECT_THROW(s.SetSize(-2), EAssertionFailed);
    EXPECT_THROW(s.SetCapacity(8), EStreamError);
    EXPECT_THROW(s.SetCapacity(-1), EAssertionFailed);
    EXPECT_EQ(s.Size(), 10); // a refused call changes nothing
    EXPECT_EQ(s.Capacity(), 10);
    EXPECT_EQ(s.Position(), 8);

    s.SetSize(4); // a position beyond the new size comes back to it
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(s.GetText(), "ab");
    s.SetCapacity(13);
    EXPECT_EQ(s.Capacity(), 16);
    s.SetSize(40); // growth: n + max(n div 4, 8), rounded up to 4
    EXPECT_EQ(s.Capacity(), 52);
}

TEST(WideStringStream, WritesAndReads)
{
    TWideStringStream s;
    EXPECT_EQ(s.Write("abc", 3), 3);
    EXPECT_EQ(s.Size(), 4); // rounded up to whole characters
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(s.Capacity(), 12); // 4 + 8

    s.Seek(0, 0);
    const QByteArray text = QByteArray("x\0y\0", 4);
    s.Write(text.constData(), 4);
    EXPECT_EQ(s.GetText(), "xy");
    s.Seek(1, 0);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 3);
    EXPECT_EQ(QByteArray(buf, 3), QByteArray("\0y\0", 3));
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Position(), 4);
}

} // namespace
