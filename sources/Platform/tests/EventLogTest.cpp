// Tests of the event log's JSON-lines file and of its fall-back to standard error.
#include "Platform/EventLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include "Platform/messages/EventIds.h"

namespace {

// Gives each test its own temporary folder and names the log file in it through QZ7_EVENT_LOG.
// writeEvent takes no path, so the variable is the way to direct it.
class EventLogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("log/events.jsonl"));
        // Makes the folder but not the file: writeEvent creates the file itself, yet does not
        // create a missing folder, as the fall-back test shows.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("log"))));
        qputenv("QZ7_EVENT_LOG", m_path.toLocal8Bit());
    }
    // Without this, later code in the process would still be pointed at a folder that is about to
    // be removed.
    void TearDown() override { qunsetenv("QZ7_EVENT_LOG"); }

    // Returns the entries without their line ends. "a\nb\n" splits into "a", "b" and an empty
    // tail, and the tail is removed. A file that is empty or cannot be opened gives an empty list,
    // so callers check the size first.
    QList<QByteArray> lines() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> out = file.readAll().split('\n');
        // An entry without its final newline would leave its text in the tail, and the next entry
        // would be appended to the same line.
        EXPECT_TRUE(out.last().isEmpty()) << "the last entry ends its line";
        out.removeLast();
        return out;
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(EventLogFile, EntryIsOneJsonLineInTheFixedKeyOrder)
{
    Platform::EventEntry e;
    e.source = QStringLiteral("Сертификат QZ-7");
    e.type = 1;
    e.category = 7;
    // The pattern below expects this constant as 0x40000103, so a change of its value shows up
    // here.
    e.id = evCaughtError;
    e.strings = {QStringLiteral("Main.TfMain._Exception"), QStringLiteral("none == Нет связи")};
    ASSERT_TRUE(Platform::writeEvent(e));

    const auto all = lines();
    ASSERT_EQ(all.size(), 1);
    const QString line = QString::fromUtf8(all.first());
    // Matched as text because QJsonObject does not keep the order in which keys were written. The
    // anchors at both ends also rule out extra keys and spaces.
    static const QRegularExpression shape(QStringLiteral(
        R"(^\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}","source":"Сертификат QZ-7","type":1,"category":7,)"
        R"("id":"0x40000103","strings":\["Main\.TfMain\._Exception","none == Нет связи"\]\}$)"));
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
    // Cyrillic is written as UTF-8, not as \u escapes.
    EXPECT_TRUE(all.first().contains(QStringLiteral("Нет связи").toUtf8()));
}

TEST_F(EventLogFile, EntryTimeIsTheLocalTimeOfWriting)
{
    // One millisecond of slack on either side, as the entry's time is written to the millisecond.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    Platform::EventEntry e;
    e.source = QStringLiteral("t");
    ASSERT_TRUE(Platform::writeEvent(e));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

    const auto all = lines();
    ASSERT_EQ(all.size(), 1);
    const QString time = QJsonDocument::fromJson(all.first()).object().value(QStringLiteral("time")).toString();
    // The text names no zone, so it is read as local time. An entry written in UTC would fall
    // outside the range wherever local time differs from it.
    const QDateTime written = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz"));
    ASSERT_TRUE(written.isValid()) << time.toStdString();
    EXPECT_LE(before, written) << time.toStdString();
    EXPECT_LE(written, after) << time.toStdString();
}

TEST_F(EventLogFile, TextsThatWouldBreakTheLineAreEscaped)
{
    const struct
    {
        const char *what;
        QString text;
    } cases[] = {
        {"quotes and backslashes", QStringLiteral("C:\\data\\\"k.cod\"")},
        {"line breaks and tab", QStringLiteral("первая\r\nвторая\tтретья")},
        {"other control characters", QString::fromUtf16(u"a\u0001b\u001Fc")},
        {"slash and non-ASCII punctuation", QStringLiteral("1/2 № «x» — ok")},
        {"empty", QString()},
    };
    for (const auto &c : cases) {
        Platform::EventEntry e;
        e.source = QStringLiteral("QZ7");
        // The letters check the digits' case: the id must come out as "0x4000ABCD", not in lower
        // case.
        e.id = 0x4000ABCD;
        e.strings = {c.text};
        ASSERT_TRUE(Platform::writeEvent(e)) << c.what;
    }
    const auto all = lines();
    // One line for each case. An unescaped "\r\n" in the second text would have split its entry
    // and raised the count.
    ASSERT_EQ(all.size(), int(std::size(cases)));
    for (int i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(all.at(i), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << all.at(i).toStdString();
        // The text must survive the round trip through a JSON parser unchanged, however it was
        // escaped in the file.
        EXPECT_EQ(o.value("strings").toArray().first().toString(), cases[i].text);
        EXPECT_EQ(o.value("id").toString(), QStringLiteral("0x4000ABCD"));
    }
}

TEST_F(EventLogFile, NumbersKeepTheirFullRange)
{
    // 65535 and 0xFFFFFFFF are the largest values of their fields and must not turn negative or be
    // cut. An id of 0 is still padded to eight digits.
    const struct
    {
        quint32 type;
        quint16 category;
        quint32 id;
        const char *text;
    } cases[] = {
        {0, 0, 0, R"("type":0,"category":0,"id":"0x00000000")"},
        {16, 65535, 0xFFFFFFFF, R"("type":16,"category":65535,"id":"0xFFFFFFFF")"},
        {4, 2, 0x4000170C, R"("type":4,"category":2,"id":"0x4000170C")"},
    };
    for (const auto &c : cases) {
        Platform::EventEntry e;
        e.source = QStringLiteral("Quillon");
        e.type = c.type;
        e.category = c.category;
        e.id = c.id;
        ASSERT_TRUE(Platform::writeEvent(e));
    }
    const auto all = lines();
    ASSERT_EQ(all.size(), int(std::size(cases)));
    for (int i = 0; i < all.size(); ++i)
        EXPECT_TRUE(all.at(i).contains(cases[i].text)) << all.at(i).toStdString();
}

TEST_F(EventLogFile, EntriesAreAppendedToWhatIsThere)
{
    {
        // The inner block closes the file, and so flushes it, before writeEvent appends to it.
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"earlier\":true}\n");
    }
    Platform::EventEntry e;
    e.source = QStringLiteral("QZ7");
    ASSERT_TRUE(Platform::writeEvent(e));
    // The same entry again: repeats are not merged, so one earlier line and two writes make three.
    ASSERT_TRUE(Platform::writeEvent(e));
    const auto all = lines();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.first(), QByteArray("{\"earlier\":true}"));
}

TEST_F(EventLogFile, UnwritableFileFallsBackToStandardError)
{
    const struct
    {
        const char *what;
        QString path;
    } cases[] = {
        {"folder missing", m_dir.filePath(QStringLiteral("missing/events.jsonl"))},
        {"path is a folder", m_dir.filePath(QStringLiteral("log"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the place of the path from SetUp. The variable is followed at each write, so no
        // other call is needed to switch files.
        qputenv("QZ7_EVENT_LOG", c.path.toLocal8Bit());
        Platform::EventEntry e;
        e.source = QStringLiteral("QZ7");
        e.type = 1;
        e.id = evFileCopyFailed;
        e.strings = {QStringLiteral("не записано")};
        testing::internal::CaptureStderr();
        // Starts as true so that the check below also fails if writeEvent throws and leaves it
        // unassigned.
        bool written = true;
        EXPECT_NO_THROW(written = Platform::writeEvent(e));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(written);
        // The entry itself reaches standard error, whole.
        EXPECT_NE(err.find("\"id\":\"0x40000812\""), std::string::npos) << err;
        EXPECT_NE(err.find(QStringLiteral("не записано").toStdString()), std::string::npos) << err;
    }
}

TEST_F(EventLogFile, ReadOnlyFileFallsBackToStandardError)
{
    // Permission bits do not stop root, so the write would succeed and there would be no fall-back
    // to see.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Mode 0444 takes away writing but leaves reading, which lines() needs below. The file has to
    // exist first, hence the block above.
    ASSERT_EQ(::chmod(m_path.toLocal8Bit().constData(), 0444), 0);
    Platform::EventEntry e;
    e.source = QStringLiteral("QZ7");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Platform::writeEvent(e));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"source\":\"QZ7\""), std::string::npos);
    EXPECT_TRUE(lines().isEmpty());
}

// The descriptors of this process open on the file.
int descriptorsOn(const QString &path)
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Each entry is a symbolic link to what the descriptor has open. QDir::System brings in links
    // whose target is no ordinary path, such as pipes and sockets.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            ++n;
    return n;
}

TEST_F(EventLogFile, AHoldKeepsOneFileOpenAndEveryEntryReachesItAtOnce)
{
    Platform::EventEntry e;
    e.source = QStringLiteral("Quillon");
    {
        // The hold is tied to this block: its destructor closes the file, which is checked right
        // after.
        Platform::EventLogHold hold;
        for (int i = 1; i <= 3; ++i) {
            e.strings = {QStringLiteral("записан id = %1").arg(i)};
            ASSERT_TRUE(Platform::writeEvent(e));
            // On the disk before the next entry: a run killed here loses nothing written.
            ASSERT_EQ(lines().size(), i);
            // lines() has closed its own descriptor by now, so the one counted belongs to the log.
            // More than one would mean a new opening for each entry.
            EXPECT_EQ(descriptorsOn(m_path), 1);
        }
        // Another file named: the first is closed, entries go to the new one.
        const QString other = m_dir.filePath(QStringLiteral("log/other.jsonl"));
        qputenv("QZ7_EVENT_LOG", other.toLocal8Bit());
        ASSERT_TRUE(Platform::writeEvent(e));
        EXPECT_EQ(descriptorsOn(m_path), 0);
        EXPECT_EQ(descriptorsOn(other), 1);
        qputenv("QZ7_EVENT_LOG", m_path.toLocal8Bit());
        // Goes back to the first file, which must be reopened for appending: its three entries
        // stay and this becomes the fourth.
        ASSERT_TRUE(Platform::writeEvent(e));
    }
    EXPECT_EQ(descriptorsOn(m_path), 0) << "the hold's end closes the file";
    const auto all = lines();
    ASSERT_EQ(all.size(), 4);
    // Stops at three because the fourth entry repeats the text of the third.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(all.at(i).contains(QStringLiteral("записан id = %1").arg(i + 1).toUtf8())) << all.at(i).toStdString();
}

} // namespace
