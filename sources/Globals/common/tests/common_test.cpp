// The main program's shared helpers: logged copy, backup copy into the dated folder (the register
// copied whole while another process commits, giving way to its commits, stopped and killed at
// every step), grid helpers.
#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/GridHelpers.h"
#include "Globals/common/ProgramState.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/FileSetReplacement.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/CommittingWriter.h"
#include "tests/support/KillPoints.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SharedMessages.h"
#include "Platform/Today.h"

using TestSupport::EventLogCapture;
using TestSupport::TempProgramFolder;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RecordingSource : public BackupSource
{
public:
    QStringList calls;
    void SaveAll() override { calls << QStringLiteral("save"); }
    void DisconnectDatabase() override { calls << QStringLiteral("disconnect"); }
    void ReconnectDatabase() override { calls << QStringLiteral("reconnect"); }
};

const QStringList kBackupFiles = {QStringLiteral("e.cod"), QStringLiteral("c.cod"), QStringLiteral("QZ7.sqb"),
                                  QStringLiteral("f.cod"), QStringLiteral("k.cod"), QStringLiteral("i.cod")};
// The day's folder of a whole copy: its files and the lock its replacements take.
const QStringList kDayFolder = {QStringLiteral(".replace-lock"), QStringLiteral("QZ7.sqb"), QStringLiteral("c.cod"),
                                QStringLiteral("e.cod"), QStringLiteral("f.cod"), QStringLiteral("i.cod"),
                                QStringLiteral("k.cod")};

// A register of its own: one row that names the state it holds.
void writeRegister(const QString &path, const QString &state)
{
    Platform::Sql::Connection db(path);
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (state TEXT); DELETE FROM t;"));
    Platform::Sql::Statement insert(db, QStringLiteral("INSERT INTO t VALUES (?)"));
    insert.bindText(0, state);
    insert.exec();
}

// The state a register holds, read as a later start would open it; "" when it does not open.
QString registerState(const QString &path)
{
    try {
        Platform::Sql::OpenOptions reading;
        reading.flags = Platform::Sql::ReadOnly;
        Platform::Sql::Connection db(path, reading);
        Platform::Sql::Statement q(db, QStringLiteral("SELECT state FROM t"));
        return q.step() ? q.columnText(0) : QString();
    } catch (const std::exception &) {
        return {};
    }
}

// What a folder holds besides the named files: leftovers of temporary files among them.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(BackupFolderName, PadsChamberAndWorkstation)
{
    struct Case { int tpp; int ws; QDate day; const char *expected; };
    const Case cases[] = {
        {5, 1, QDate(2024, 3, 3), "QZ7_005_01_2024.03.03"},
        {123, 45, QDate(2025, 12, 31), "QZ7_123_45_2025.12.31"},
        {5, 123, QDate(2024, 3, 3), "QZ7_005_23_2024.03.03"},   // a longer number keeps its rightmost digits
        {1234, 7, QDate(2024, 1, 9), "QZ7_234_07_2024.01.09"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupFolderName(c.tpp, c.ws, c.day), QString::fromLatin1(c.expected)) << c.expected;
}

TEST(CopyFileLogged, StarKeepsNameAndLogsSuccess)
{
    TempProgramFolder root;
    EventLogCapture log;
    root.write(QStringLiteral("data/k.cod"), "payload");
    QDir().mkpath(root.file(QStringLiteral("out")));

    EXPECT_EQ(CopyFileLogged(root.data(), QStringLiteral("k.cod"), root.file(QStringLiteral("out")), QStringLiteral("*")), 0);
    EXPECT_EQ(readAll(root.file(QStringLiteral("out/k.cod"))), QByteArray("payload"));
    const auto entries = log.withId(evTextEntry);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 0);
    EXPECT_EQ(entries[0].value(QStringLiteral("category")).toInt(), 2);
    EXPECT_TRUE(entries[0].value(QStringLiteral("strings")).toArray().at(0).toString().startsWith(QStringLiteral("копирование файла ")));
}

TEST(CopyFileLogged, ALinkAtTheTargetIsReplacedNeverWrittenThrough)
{
    TempProgramFolder root;
    EventLogCapture log;
    root.write(QStringLiteral("data/k.cod"), "payload");
    root.write(QStringLiteral("victim"), "keep");
    QDir().mkpath(root.file(QStringLiteral("out")));
    // The old copy's fixed temporary name and the target itself point elsewhere.
    for (const char *name : {"out/k.cod.part~", "out/k.cod"})
        ASSERT_EQ(::symlink(QFile::encodeName(root.file(QStringLiteral("victim"))).constData(),
                            QFile::encodeName(root.file(QString::fromLatin1(name))).constData()), 0);

    EXPECT_EQ(CopyFileLogged(root.data(), QStringLiteral("k.cod"), root.file(QStringLiteral("out")), QStringLiteral("*")), 0);
    EXPECT_EQ(readAll(root.file(QStringLiteral("victim"))), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(root.file(QStringLiteral("out/k.cod"))).isSymLink());
    EXPECT_EQ(readAll(root.file(QStringLiteral("out/k.cod"))), QByteArray("payload"));
    EXPECT_EQ(QFileInfo(root.file(QStringLiteral("out/k.cod"))).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    // Nothing but the copy and the planted link is left in the folder.
    EXPECT_EQ(QDir(root.file(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{QStringLiteral("k.cod"), QStringLiteral("k.cod.part~")}));
}

TEST(CopyFileLogged, MissingSourceGivesErrorCodeAndThreeStrings)
{
    TempProgramFolder root;
    EventLogCapture log;
    EXPECT_EQ(CopyFileLogged(root.data(), QStringLiteral("absent.cod"), root.root(), QStringLiteral("*")), 2);
    const auto entries = log.withId(evFileCopyFailed);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 1);
    EXPECT_EQ(entries[0].value(QStringLiteral("strings")).toArray().size(), 3);
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("absent.cod"))));
}

class SaveBaseToArjTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &name : kBackupFiles)
            root.write(QStringLiteral("data/") + name, name == QLatin1String("QZ7.sqb") ? QByteArray() : name.toUtf8());
        writeRegister(root.file(QStringLiteral("data/QZ7.sqb")), QStringLiteral("QZ7.sqb"));
    }
    QString target(const QString &folder) const
    {
        return folder + QLatin1Char('/') + BackupFolderName(5, 1, Platform::today());
    }
    TempProgramFolder root;
    EventLogCapture log;
    Platform::ScriptedDialogs dialogs;
    RecordingSource source;
};

TEST_F(SaveBaseToArjTest, EmptyFolderOnlyWarns)
{
    EXPECT_FALSE(SaveBaseToArj(QString(), 5, 1, &source));
    EXPECT_TRUE(source.calls.isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].icon, Platform::MsgIcon::Warning);
    EXPECT_EQ(dialogs.messages()[0].text, GetCaption(msgNoBackupFolder));
}

// The identity too; the run's connection stays open (the copy reads on connections of its own).
TEST_F(SaveBaseToArjTest, CopiesEveryFileTheIdentityToo)
{
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    EXPECT_TRUE(SaveBaseToArj(folder, 5, 1, &source));
    for (const QString &name : kBackupFiles) {
        if (name != QLatin1String("QZ7.sqb")) {
            EXPECT_EQ(readAll(target(folder) + QLatin1Char('/') + name), name.toUtf8()) << name.toStdString();
        }
    }
    EXPECT_EQ(registerState(target(folder) + QStringLiteral("/QZ7.sqb")), QStringLiteral("QZ7.sqb"));
    EXPECT_EQ(source.calls, (QStringList{"save"}));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(log.withId(evTextEntry).size(), 6);
    EXPECT_EQ(entriesOf(target(folder)), kDayFolder);
    // The copy holds the store with the chamber's key: nobody else may look into it.
    EXPECT_EQ(QFileInfo(target(folder)).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SaveBaseToArjTest, SecondCopyOfTheDayOverwrites)
{
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    ASSERT_TRUE(SaveBaseToArj(folder, 5, 1, &source));
    root.write(QStringLiteral("data/k.cod"), "changed");
    ASSERT_TRUE(SaveBaseToArj(folder, 5, 1, &source));
    EXPECT_EQ(readAll(target(folder) + QStringLiteral("/k.cod")), QByteArray("changed"));
}

TEST_F(SaveBaseToArjTest, MissingParentFailsEveryCopyAndSaysSo)
{
    const QString folder = root.file(QStringLiteral("no/such/parent"));
    EXPECT_FALSE(SaveBaseToArj(folder, 5, 1, &source));
    EXPECT_FALSE(QDir(target(folder)).exists());
    EXPECT_EQ(log.withId(evFileCopyFailed).size(), 6);
    EXPECT_EQ(source.calls, (QStringList{"save"}));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].icon, Platform::MsgIcon::Error);
}

TEST_F(SaveBaseToArjTest, OneMissingFileIsReportedNotHidden)
{
    QFile::remove(root.file(QStringLiteral("data/f.cod")));
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    EXPECT_FALSE(SaveBaseToArj(folder, 5, 1, &source));
    EXPECT_TRUE(QFile::exists(target(folder) + QStringLiteral("/k.cod")));   // the later copies still ran
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QStringLiteral("f.cod")));
}

// The register as the day's copy holds it: a whole register in one committed state, while
// another process commits to it as fast as it can. Each commit rewrites every row of two tables
// with the next generation number, so that a copy torn between two commits mixes generations
// or does not open at all.
TEST_F(SaveBaseToArjTest, ACopyMadeWhileAnotherProcessCommitsIsAWholeRegisterInOneState)
{
    const QString store = root.file(QStringLiteral("data/QZ7.sqb"));
    {
        Platform::Sql::Connection db(store);
        CommittingWriter::Prepare(db);
    }
    const pid_t writer = CommittingWriter::Start(store);
    ASSERT_GE(writer, 0);
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    const QString copy = target(folder) + QStringLiteral("/QZ7.sqb");
    QSet<qint64> generations;
    for (int i = 0; i < 12 && !HasFailure(); ++i) {
        SCOPED_TRACE("copy " + std::to_string(i + 1));
        EXPECT_TRUE(SaveBaseToArj(folder, 5, 1, nullptr));
        EXPECT_EQ(KillPoints::IntegrityCheck(copy), QStringLiteral("ok"));
        const CommittingWriter::Generations held = CommittingWriter::Read(copy);
        EXPECT_TRUE(held.failure.isEmpty()) << "the copy does not open: " << held.failure.toStdString();
        EXPECT_EQ(held.distinct, 1) << "a copy mixes the generations of two commits";
        EXPECT_EQ(held.rows, 3000);
        generations.insert(held.lowest);
        EXPECT_EQ(entriesOf(target(folder)), kDayFolder);
    }
    CommittingWriter::End(writer);
    EXPECT_GT(generations.size(), 1) << "the writer committed while the copies were made";
}

namespace {

// A second process that commits to a register prepared by CommittingWriter when asked, without
// waiting for the file (busy time-out 0): Commit() is true when its commit went in at once.
class CommitOnRequest
{
public:
    explicit CommitOnRequest(const QString &path)
    {
        if (::pipe(m_ask) != 0 || ::pipe(m_answer) != 0)
            return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(std::exchange(m_ask[0], -1));
            ::close(std::exchange(m_answer[1], -1));
            return;
        }
        ::close(m_ask[1]);
        ::close(m_answer[0]);
        try {
            Platform::Sql::Connection db(path);
            db.setBusyTimeout(0);
            char asked = 0;
            while (::read(m_ask[0], &asked, 1) == 1) {
                char went = '1';
                try {
                    db.exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE a SET gen = gen + 1; UPDATE b SET gen = gen + 1; COMMIT;"));
                } catch (const std::exception &) {
                    went = '0';
                    if (db.inTransaction())
                        db.exec(QStringLiteral("ROLLBACK"));
                }
                if (::write(m_answer[1], &went, 1) != 1)
                    break;
            }
        } catch (...) {
        }
        ::_exit(0);
    }
    ~CommitOnRequest()
    {
        for (const int fd : {m_ask[0], m_ask[1], m_answer[0], m_answer[1]})
            if (fd >= 0)
                ::close(fd);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool Commit()
    {
        char went = 0;
        return ::write(m_ask[1], "c", 1) == 1 && ::read(m_answer[0], &went, 1) == 1 && went == '1';
    }

private:
    int m_ask[2] = {-1, -1};
    int m_answer[2] = {-1, -1};
    pid_t m_pid = -1;
};

} // namespace

// The copy holds the register for one step at a time: another process's commit between two of
// its steps goes in without waiting, and the copy starts over and still ends as one committed
// state; one that commits at every step gets in at each of them until the copy, started over
// again and again, takes the file's bytes at once.
TEST_F(SaveBaseToArjTest, AnotherProcessCommitsBetweenAnyTwoStepsOfTheCopyWithoutWaiting)
{
    const QString store = root.file(QStringLiteral("data/QZ7.sqb"));
    {
        Platform::Sql::Connection db(store);
        CommittingWriter::Prepare(db);
    }
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    const QString copy = target(folder) + QStringLiteral("/QZ7.sqb");
    const struct
    {
        const char *label;
        int commits;   // asked for at the copy's reports, one each
    } cases[] = {
        {"one commit", 1},
        {"a few commits", 5},
        {"a commit at every step", 1000},
    };
    qint64 committed = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CommitOnRequest other(store);
        QList<bool> went;
        DayCopyControl control;
        // Reported between two steps of the register's copy (below 800), then of its check.
        control.progress = [&](int permille) {
            if (permille < 800 && went.size() < c.commits)
                went.append(other.Commit());
        };
        EXPECT_EQ(MakeDayCopy(folder, 5, 1, control).outcome, DayCopyResult::Made);
        ASSERT_FALSE(went.isEmpty());
        const qsizetype atOnce = went.indexOf(false) < 0 ? went.size() : went.indexOf(false);
        EXPECT_GE(atOnce, qMin<qsizetype>(c.commits, 5)) << "a commit waited for the copy";
        committed += went.count(true);
        const CommittingWriter::Generations held = CommittingWriter::Read(copy);
        EXPECT_EQ(held.integrity, QStringLiteral("ok"));
        EXPECT_EQ(held.distinct, 1) << "a copy mixes the generations of two commits";
        EXPECT_EQ(held.lowest, committed) << "the copy is the register as the last commit left it";
    }
}

// A copy that fails, is stopped or is killed at any step leaves the day's earlier copy as it
// was, whole; what a killed copy leaves behind is settled by a later copy (or an import), and a
// failed or stopped one leaves nothing.
TEST_F(SaveBaseToArjTest, ACopyFailedOrKilledAtAnyStepLeavesTheDaysEarlierCopy)
{
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    const QString store = root.file(QStringLiteral("data/QZ7.sqb"));
    const QString copy = target(folder) + QStringLiteral("/QZ7.sqb");
    writeRegister(store, QStringLiteral("утро"));
    ASSERT_TRUE(SaveBaseToArj(folder, 5, 1, nullptr));
    ASSERT_EQ(registerState(copy), QStringLiteral("утро"));
    const QStringList dayFiles = entriesOf(target(folder));
    // The other files change too: a copy that fails keeps the morning's set whole, never the
    // evening's files beside the morning's register.
    QMap<QString, QByteArray> morning;
    for (const QString &name : kBackupFiles) {
        if (name == QLatin1String("QZ7.sqb"))
            continue;
        morning.insert(name, readAll(target(folder) + QLatin1Char('/') + name));
        root.write(QStringLiteral("data/") + name, name.toUtf8() + " вечер");
    }
    const auto morningFilesKept = [&] {
        for (auto it = morning.cbegin(); it != morning.cend(); ++it)
            EXPECT_EQ(readAll(target(folder) + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
    };

    // Failures: a register that is no database, one damaged inside, a day's copy that cannot be
    // replaced.
    QFile whole(store);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray good = whole.readAll();
    whole.close();
    QByteArray damaged = good;
    for (qsizetype i = 4096; i < damaged.size(); i += 7)
        damaged[i] = char(0x5A);
    const struct
    {
        const char *label;
        QByteArray bytes;
        bool copyIsAFolder;
        bool diskFull;   // no room for more than the small files
    } failures[] = {
        {"the register is no database", QByteArray(8192, 'x'), false, false},
        {"the register is damaged inside", damaged, false, false},
        {"the day's copy cannot be replaced", good, true, false},
        {"the disk fills up at the register", good, false, true},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.label);
        root.write(QStringLiteral("data/QZ7.sqb"), c.bytes);
        const QString blocked = target(folder) + QStringLiteral("/QZ7.sqb.blocked");
        if (c.copyIsAFolder) {
            ASSERT_TRUE(QFile::rename(copy, blocked));
            ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/inside")));
        }
        // A file limit stands for the full disk: writes past it fail as they would there.
        rlimit unlimited {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        if (c.diskFull) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit full{4096, unlimited.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        }
        EXPECT_FALSE(SaveBaseToArj(folder, 5, 1, nullptr));
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        EXPECT_EQ(dialogs.messages().last().text,
                  GetCaptionFmt(msgBackupKeptEarlier, {target(folder), QStringLiteral("QZ7.sqb")}));
        if (c.copyIsAFolder) {
            EXPECT_TRUE(QFileInfo(copy).isDir());
            ASSERT_TRUE(QDir(copy).removeRecursively());
            ASSERT_TRUE(QFile::rename(blocked, copy));
        }
        EXPECT_EQ(registerState(copy), QStringLiteral("утро"));
        morningFilesKept();
        EXPECT_EQ(entriesOf(target(folder)), dayFiles) << "nothing is left beside the earlier copy";
    }

    // The evening's set, each file as the data folder now holds it.
    root.write(QStringLiteral("data/QZ7.sqb"), good);
    writeRegister(store, QStringLiteral("вечер"));
    // Which copy the day's folder holds, once what a killed copy left is settled as the next copy
    // and the import settle it first: "утро" or "вечер" when every file is of that copy.
    const auto heldSet = [&]() -> QString {
        const FileSetReplacement::Recovery settled = FileSetReplacement::Recover(target(folder));
        EXPECT_NE(settled.outcome, FileSetReplacement::Recovery::Failed) << settled.error.toStdString();
        const QString state = registerState(copy);
        for (auto it = morning.cbegin(); it != morning.cend(); ++it) {
            const QByteArray bytes = readAll(target(folder) + QLatin1Char('/') + it.key());
            const QString of = bytes == it.value()                    ? QStringLiteral("утро")
                               : bytes == it.key().toUtf8() + " вечер" ? QStringLiteral("вечер")
                                                                       : QStringLiteral("?");
            if (of != state)
                return QStringLiteral("смесь: ") + it.key() + QStringLiteral(" ") + of + QStringLiteral(", QZ7.sqb ") + state;
        }
        return state;
    };
    const auto backToMorning = [&] {
        writeRegister(copy, QStringLiteral("утро"));
        for (auto it = morning.cbegin(); it != morning.cend(); ++it) {
            QFile f(target(folder) + QLatin1Char('/') + it.key());
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(it.value());
        }
    };

    // Stopped by its user at each point it asks: the morning's copy stays whole, nothing is left.
    for (int asked = 1;; ++asked) {
        SCOPED_TRACE("stopped at question " + std::to_string(asked));
        int questions = 0;
        DayCopyControl control;
        control.stopped = [&] { return ++questions >= asked; };
        const DayCopyResult result = MakeDayCopy(folder, 5, 1, control);
        if (result.outcome != DayCopyResult::Stopped) {
            EXPECT_EQ(result.outcome, DayCopyResult::Made);
            EXPECT_GT(asked, 2);
            EXPECT_EQ(heldSet(), QStringLiteral("вечер"));
            break;
        }
        EXPECT_EQ(heldSet(), QStringLiteral("утро"));
        EXPECT_EQ(entriesOf(target(folder)), dayFiles) << "nothing is left beside the earlier copy";
        EXPECT_EQ(QDir(target(folder)).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        if (asked > 1000 || HasFailure())
            break;
    }
    backToMorning();

    // Killed at each of its steps (every write and every rename) while the data folder holds the
    // evening's set: the day's folder holds the whole morning's copy or the whole evening's.
    const int steps = KillPoints::KillAtEveryStep([&] { SaveBaseToArj(folder, 5, 1, nullptr); },
                                                  [&](KillPoints::Outcome outcome) {
                                                      const QString held = heldSet();
                                                      if (outcome == KillPoints::Outcome::Finished) {
                                                          EXPECT_EQ(held, QStringLiteral("вечер"));
                                                      } else {
                                                          EXPECT_TRUE(held == QStringLiteral("утро") || held == QStringLiteral("вечер"))
                                                              << held.toStdString();
                                                      }
                                                      EXPECT_EQ(KillPoints::IntegrityCheck(copy), QStringLiteral("ok"));
                                                      for (const QString &name : entriesOf(target(folder)))
                                                          EXPECT_TRUE(dayFiles.contains(name) || FileIO::isTemporaryName(name))
                                                              << name.toStdString();
                                                      // Back to the morning's copy for the next kill.
                                                      if (outcome == KillPoints::Outcome::Killed && held == QStringLiteral("вечер"))
                                                          backToMorning();
                                                  });
    EXPECT_GT(steps, 0);
    // The leftovers of the killed copies, once older than any copy that may still run, go with
    // the next copy.
    for (const QString &name : entriesOf(target(folder))) {
        const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(target(folder) + QLatin1Char('/') + name).constData(), anHourAgo, 0);
    }
    EXPECT_TRUE(SaveBaseToArj(folder, 5, 1, nullptr));
    EXPECT_EQ(entriesOf(target(folder)), dayFiles);
    EXPECT_EQ(registerState(copy), QStringLiteral("вечер"));
}

TEST(GridHelpers, EmptinessAndColumnList)
{
    QTableWidget grid(3, 2);
    EXPECT_TRUE(GridIsEmpty(grid));
    grid.setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("Товар")));
    EXPECT_FALSE(GridIsEmpty(grid));   // a fixed cell counts

    QTableWidget goods(4, 1);
    goods.setItem(0, 0, new QTableWidgetItem(QStringLiteral("мёд")));
    goods.setItem(2, 0, new QTableWidgetItem(QStringLiteral("воск")));
    QStringList list{QStringLiteral("прежний")};
    GridColumnToList(goods, list);
    EXPECT_EQ(list, (QStringList{"прежний", "мёд", "воск"}));
}
