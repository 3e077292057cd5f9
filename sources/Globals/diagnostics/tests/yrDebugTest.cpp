// Tests of the diagnostics: entries reach the log (or nothing at all), texts fall back to their
// defaults, inserts are filled once, and the single-instance mutex meets other processes.
#include "Globals/diagnostics/yrDebug.h"

#include "Platform/MessageCatalogue.h"
#include "Platform/SingleInstance.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SharedMessages.h"
#include "Platform/messages/StartupMessages.h"

namespace {

// Points QZ7_EVENT_LOG at a fresh file for each test.
class EventWriter : public ::testing::Test
{
protected:
    // Only the path is set and no file is made, so a log that exists later was made by the code
    // under test.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("events.jsonl"));
        qputenv("QZ7_EVENT_LOG", m_path.toLocal8Bit());
    }
    // The folder goes away with the fixture, so the variable must not go on pointing into it for
    // later tests.
    void TearDown() override { qunsetenv("QZ7_EVENT_LOG"); }

    // A log that cannot be opened gives an empty list, which is how the tests see that nothing was
    // written. A line that is not valid JSON still counts, as an empty object.
    QList<QJsonObject> entries() const
    {
        QList<QJsonObject> out;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        // The line break after the last entry leaves an empty piece at the end of the split, hence
        // the check.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(EventWriter, WriterPutsOneEntryWithAllItsFields)
{
    TyrEventLoggerW writer(QStringLiteral("Сертификат QZ-7"));
    writer.Write({QStringLiteral("Main.TfMain._Exception"), QStringLiteral("none == Ошибка")}, kEventError, 7,
                 evCaughtError);

    const auto list = entries();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject e = list.first();
    EXPECT_EQ(e.value("source").toString(), QStringLiteral("Сертификат QZ-7"));
    EXPECT_EQ(e.value("type").toInt(), 1);
    EXPECT_EQ(e.value("category").toInt(), 7);
    // The id is logged as hexadecimal text and not as a number, unlike the type and the category.
    EXPECT_EQ(e.value("id").toString(), QStringLiteral("0x40000103"));
    EXPECT_EQ(e.value("strings").toArray(),
              QJsonArray({QStringLiteral("Main.TfMain._Exception"), QStringLiteral("none == Ошибка")}));
}

TEST_F(EventWriter, OneWriterServesManyEntries)
{
    TyrEventLoggerW writer(QStringLiteral("Quillon"));
    // Writes the ids 0x40000200 to 0x40000202, so the third entry must carry the last one. This
    // checks that entries are appended in order and not overwritten.
    for (quint32 id = 0x40000200; id < 0x40000203; ++id)
        writer.Write({}, kEventInformation, 1, id);

    const auto list = entries();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(2).value("id").toString(), QStringLiteral("0x40000202"));
    EXPECT_TRUE(list.at(2).value("strings").toArray().isEmpty());
}

struct EventTypeCase
{
    quint32 type;
    bool written;
};

// GoogleTest finds this by its name and argument type. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const EventTypeCase &c, std::ostream *os) { *os << "type " << c.type; }

// EventWriter already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class EventWriterTypes : public EventWriter, public ::testing::WithParamInterface<EventTypeCase>
{
};

TEST_P(EventWriterTypes, TypesAbove0xFFFFWriteNothingAndRaiseNothing)
{
    const EventTypeCase c = GetParam();
    EXPECT_NO_THROW(LogEvent(QStringLiteral("QZ7"), c.type, 2, evFileCopyFailed, {QStringLiteral("x")}));

    const auto list = entries();
    // ASSERT and not EXPECT, because first() below needs an entry to be there.
    ASSERT_EQ(list.size(), c.written ? 1 : 0);
    if (c.written) {
        EXPECT_EQ(list.first().value("type").toVariant().toULongLong(), c.type);
    }
}

// The limit lies between two neighbours: 0xFFFF is the largest type still written and 0x10000 the
// first dropped. A new case needs a type value of its own, as the test's name is made from it.
INSTANTIATE_TEST_SUITE_P(Types, EventWriterTypes,
                         ::testing::Values(EventTypeCase{kEventSuccess, true}, EventTypeCase{kEventError, true},
                                           EventTypeCase{kEventWarning, true},
                                           EventTypeCase{kEventInformation, true},
                                           EventTypeCase{kEventAuditFailure, true}, EventTypeCase{0xFFFF, true},
                                           EventTypeCase{0x10000, false}, EventTypeCase{0xFFFFFFFF, false}),
                         [](const ::testing::TestParamInfo<EventTypeCase> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ; 0xFFFF gives "type_65535".
                             return "type_" + std::to_string(info.param.type);
                         });

TEST_F(EventWriter, LogEventTakes65535TextsAndRefusesOneMore)
{
    // 0xFFFF is 65535, the most texts one entry takes; the list below has 65536.
    const QStringList most(0xFFFF, QStringLiteral("a"));
    EXPECT_NO_THROW(LogEvent(QStringLiteral("QZ7"), kEventInformation, 7, 1, most));
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().value("strings").toArray().size(), 0xFFFF);

    const QStringList tooMany(0x10000, QStringLiteral("a"));
    // LogEvent reports too many texts by an exception, and the count that follows shows it does so
    // without leaving a partial entry in the log.
    EXPECT_THROW(LogEvent(QStringLiteral("QZ7"), kEventInformation, 7, 2, tooMany), ELogEventRange);
    EXPECT_EQ(entries().size(), 1);

    // The writer itself refuses silently.
    TyrEventLoggerW writer(QStringLiteral("QZ7"));
    // The same list given straight to the writer is dropped without an exception, so a caller that
    // must know has to go through LogEvent.
    EXPECT_NO_THROW(writer.Write(tooMany, kEventInformation, 7, 3));
    EXPECT_EQ(entries().size(), 1);
}

TEST_F(EventWriter, UnwritableLogRaisesNothing)
{
    // A folder cannot be appended to.
    qputenv("QZ7_EVENT_LOG", m_dir.path().toLocal8Bit());
    // The capture lasts until GetCapturedStderr() is called, so nothing between the two may leave
    // the test early.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(LogEvent(QStringLiteral("QZ7"), kEventError, 2, evFileCopyFailed, {QStringLiteral("lost?")}));
    const std::string err = testing::internal::GetCapturedStderr();
    // The entry is not lost: it went to standard error.
    EXPECT_NE(err.find("0x40000812"), std::string::npos);
    // The insert has to be there beside the id, so that the entry on standard error still says
    // what went wrong.
    EXPECT_NE(err.find("lost?"), std::string::npos);
}

// ---- system error texts

TEST(SysErrorText, KnownCodesGiveTheSystemTextWithItsLineBreak)
{
    // Code 0 is among them: it is no error, yet it has a system text like the others.
    for (const int code : {0, EPERM, ENOENT, EACCES, EEXIST, ENAMETOOLONG, ECONNREFUSED}) {
        SCOPED_TRACE(code);
        const QString text = SysErrorText(static_cast<quint32>(code));
        ASSERT_GT(text.size(), 1);
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        // Exactly one character, the line break, is added to what strerror gives. The expected
        // text is asked from the system, so the test holds in any locale.
        EXPECT_EQ(text.chopped(1), QString::fromLocal8Bit(std::strerror(code)));
    }
}

TEST(SysErrorText, UnknownCodesGiveEmptyText)
{
    // The Windows network and internet ranges have no errno counterpart.
    for (const quint32 code : {2099u, 2100u, 2999u, 12000u, 12171u, 12172u, 4000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(SysErrorText(code), QString());
    }
}

// ---- numbered message texts

// A fixed source of texts in the catalogue's place.
class MessageTexts : public ::testing::Test
{
protected:
    // An id without a text gives nullopt, while 0x40001103 gives a text that is empty. The lookups
    // must treat both as missing.
    const MessageTextSource texts = [](quint32 id) -> std::optional<QString> {
        switch (id) {
        case msgNoBackupFolder: return QStringLiteral("Не задана папка для резервной копии");
        // One character long on purpose: too short to count as a text, and different from the
        // default "xz".
        case msgBackupIncomplete: return QStringLiteral("x");
        case 0x40001103: return QString();
        case 0x40001104: return QStringLiteral("Файл %1 не найден в папке %2");
        case 0x40001105: return QStringLiteral("%2 — %1 (%1), 100%% готово");
        case 0x40001106: return QStringLiteral("%1%3 %0 % %a %");
        case 0x40001107: return QStringLiteral("Поле %10 и %1");
        case 0x40001108: return QStringLiteral("ok");
        default: return std::nullopt;
        }
    };
};

// One row drives both lookups, as they fail differently: the plain one falls back to the caller's
// default, the formatted one to an empty text.
struct TextCase
{
    const char *what;
    quint32 id;
    quint16 language;
    const char *plain;     // GetMessageText with the default "xz"
    const char *formatted; // FormatMessageText with the inserts "A", "B"
};

TEST_F(MessageTexts, PlainAndFormattedLookups)
{
    // A text counts from two characters on. With the inserts A and B, "%2 — %1 (%1), 100%% готово"
    // becomes "B — A (A), 100% готово". A number without an insert stays as written: "%3" is kept,
    // and "%10" is read as insert ten, not as insert one followed by a zero.
    const TextCase cases[] = {
        {"known id", msgNoBackupFolder, 0x419, "Не задана папка для резервной копии", "Не задана папка для резервной копии"},
        {"unknown id", 0x40001199, 0x419, "xz", ""},
        {"single character", msgBackupIncomplete, 0x419, "xz", ""},
        {"empty text", 0x40001103, 0x419, "xz", ""},
        {"two characters are a text", 0x40001108, 0x419, "ok", "ok"},
        {"inserts", 0x40001104, 0x419, "Файл %1 не найден в папке %2", "Файл A не найден в папке B"},
        {"reordered, repeated, %%", 0x40001105, 0x419, "%2 — %1 (%1), 100%% готово", "B — A (A), 100% готово"},
        {"missing insert and stray %", 0x40001106, 0x419, "%1%3 %0 % %a %", "A%3 %0 % %a %"},
        {"two-digit insert", 0x40001107, 0x419, "Поле %10 и %1", "Поле %10 и A"},
        {"neutral language searches", msgNoBackupFolder, 0x000, "Не задана папка для резервной копии",
         "Не задана папка для резервной копии"},
        {"user default language", msgNoBackupFolder, 0x400, "Не задана папка для резервной копии",
         "Не задана папка для резервной копии"},
        {"English is not there", msgNoBackupFolder, 0x409, "xz", ""},
    };
    for (const TextCase &c : cases) {
        // Names the row in a failure message, since all the rows share the two checks below.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetMessageTextFrom(texts, c.id, c.language, QStringLiteral("xz")), QString::fromUtf8(c.plain));
        EXPECT_EQ(FormatMessageTextFrom(texts, c.id, c.language, {QStringLiteral("A"), QStringLiteral("B")}),
                  QString::fromUtf8(c.formatted));
    }
}

// Replacing %1 first and %2 afterwards in the result would turn "50%2.txt" into "50C:\%1.txt". The
// text has to be walked once, with the inserts left unread.
TEST_F(MessageTexts, InsertsAreFilledOnce)
{
    // An insert that itself reads "%2" (a file name, a server's text) must come out as it is.
    EXPECT_EQ(FormatMessageTextFrom(texts, 0x40001104, kMessageLanguage, {QStringLiteral("50%2.txt"), QStringLiteral("C:\\%1")}),
              QStringLiteral("Файл 50%2.txt не найден в папке C:\\%1"));
}

TEST_F(MessageTexts, SourceThatThrowsGivesTheDefaults)
{
    // An exception from the source must not reach the caller, who is often already reporting
    // another error; the answer is the same as for an unknown id.
    const MessageTextSource broken = [](quint32) -> std::optional<QString> { throw std::runtime_error("broken"); };
    EXPECT_EQ(GetMessageTextFrom(broken, msgNoBackupFolder, kMessageLanguage, QStringLiteral("xz")), QStringLiteral("xz"));
    EXPECT_EQ(FormatMessageTextFrom(broken, msgNoBackupFolder, kMessageLanguage, {}), QString());
}

TEST(MessageCatalogue, CompiledTextsAreServed)
{
    const quint32 alreadyRunning = msgAlreadyRunning;
    // The expected wording comes from the catalogue itself, so rewording the message does not
    // break the test.
    const std::optional<QString> text = Platform::catalogueText(alreadyRunning);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(GetMessageText(QStringLiteral("QZ7_Captions.dll"), alreadyRunning, kMessageLanguage, QStringLiteral("xz")),
              *text);
    // An id the catalogue does not have: the plain lookup gives the default, the formatted one an
    // empty text.
    EXPECT_EQ(GetMessageText(QStringLiteral("QZ7_Captions.dll"), 0x7FFFFFFF, kMessageLanguage, QStringLiteral("xz")),
              QStringLiteral("xz"));
    EXPECT_EQ(FormatMessageText(QStringLiteral("QZ7_Captions.dll"), 0x7FFFFFFF, kMessageLanguage, {}), QString());
    // The library path is accepted for the callers' sake only.
    for (const QString &path : {QString(), QStringLiteral("%WINDIR%\\missing.dll"), QStringLiteral("/nonexistent/x.dll")})
        EXPECT_EQ(GetMessageText(path, alreadyRunning, kMessageLanguage, QStringLiteral("xz")), *text);
}

// ---- single-instance mutex

// Runs body in a child process and gives its exit status (or -1 when it did not exit normally).
int inChildProcess(const std::function<int()> &body)
{
    // The child starts as a copy of this process. It leaves by _exit, so it does not run the exit
    // handlers or flush the output buffers it shares with the test run. An exit status carries 8
    // bits, so body may return 0 to 255.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    // The test for a failed fork comes first, because waitpid with -1 would wait for any child.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    // A child killed by a signal gives -1, which no exit status can equal, so a crash is not taken
    // for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GlobalMutex : public ::testing::Test
{
protected:
    // Unique per run, so parallel runs of the tests never meet.
    const QString bare = QStringLiteral("qz7-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The "Global\" prefix belongs to the mutex name only; the lock file is named after the bare
    // part.
    const QString name = QStringLiteral("Global\\") + bare;

    void TearDown() override
    {
        // The lock file stays behind after use, and with a new name for each test such files would
        // pile up in the lock folder.
        QFile::remove(Platform::lockFolder() + QStringLiteral("/QZ7-") + bare + QStringLiteral(".lock"));
    }
};

TEST_F(GlobalMutex, FirstCreatesAndEveryLaterCallFindsItHeld)
{
    EXPECT_EQ(CreateGlobalMutex(name), 0u);
    // 183 is the Windows code ERROR_ALREADY_EXISTS. The parent has to take the name first, or the
    // child would create it and give 0.
    EXPECT_EQ(inChildProcess([&] { return static_cast<int>(CreateGlobalMutex(name)); }), 183);
    // A second call in the same process meets the name as well, as a second CreateMutex would.
    EXPECT_EQ(CreateGlobalMutex(name), kErrorAlreadyExists);
}

TEST_F(GlobalMutex, OtherNamesAreIndependent)
{
    EXPECT_EQ(CreateGlobalMutex(name), 0u);
    // The parent still holds its own name here, so 0 shows that the longer name, which begins with
    // the same text, is not confused with it.
    EXPECT_EQ(inChildProcess([&] { return static_cast<int>(CreateGlobalMutex(name + QStringLiteral("-other"))); }), 0);
    // TearDown() knows only the bare name, so the second lock file is removed here.
    QFile::remove(Platform::lockFolder() + QStringLiteral("/QZ7-") + bare + QStringLiteral("-other.lock"));
}

TEST_F(GlobalMutex, FailureGivesTheErrnoAndRaisesNothing)
{
    // 300 letters are more than the 255 bytes a file name may have on common file systems, so the
    // lock file cannot be created.
    const QString tooLong = QStringLiteral("Global\\") + QString(300, QLatin1Char('n'));
    // Starts as 0, the value for success, so the check below cannot pass unless the call really
    // gave the error.
    quint32 status = 0;
    EXPECT_NO_THROW(status = CreateGlobalMutex(tooLong));
    EXPECT_EQ(status, static_cast<quint32>(ENAMETOOLONG));
}

} // namespace
