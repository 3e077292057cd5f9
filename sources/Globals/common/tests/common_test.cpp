// The main program's shared helpers: logged copy, backup copy into the dated folder (the register
// copied whole while another process commits, and killed at every step), grid helpers.
#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/GridHelpers.h"
#include "Globals/common/ProgramState.h"
#include "Globals/codfile/FileHelpers.h"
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
                                  QStringLiteral("f.cod"), QStringLiteral("k.cod")};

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

TEST_F(SaveBaseToArjTest, CopiesEveryFileAndReconnects)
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
    EXPECT_EQ(source.calls, (QStringList{"save", "disconnect", "reconnect"}));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(log.withId(evTextEntry).size(), 5);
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
    EXPECT_EQ(log.withId(evFileCopyFailed).size(), 5);
    EXPECT_EQ(source.calls, (QStringList{"save", "disconnect", "reconnect"}));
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
        EXPECT_EQ(entriesOf(target(folder)), (QStringList{"QZ7.sqb", "c.cod", "e.cod", "f.cod", "k.cod"}));
    }
    CommittingWriter::End(writer);
    EXPECT_GT(generations.size(), 1) << "the writer committed while the copies were made";
}

// A copy that fails or is killed at any step leaves the day's earlier copy as it was; what a
// killed copy leaves behind is removed by a later copy, and a failed one leaves nothing.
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

    // Killed at each of its steps while the register holds a later state.
    root.write(QStringLiteral("data/QZ7.sqb"), good);
    writeRegister(store, QStringLiteral("вечер"));
    const int steps = KillPoints::KillAtEveryStep([&] { SaveBaseToArj(folder, 5, 1, nullptr); },
                                                  [&](KillPoints::Outcome outcome) {
                                                      const QString state = registerState(copy);
                                                      if (outcome == KillPoints::Outcome::Finished) {
                                                          EXPECT_EQ(state, QStringLiteral("вечер"));
                                                      } else {
                                                          if (state == QStringLiteral("утро"))
                                                              morningFilesKept();
                                                          EXPECT_TRUE(state == QStringLiteral("утро") || state == QStringLiteral("вечер"))
                                                              << state.toStdString();
                                                      }
                                                      EXPECT_EQ(KillPoints::IntegrityCheck(copy), QStringLiteral("ok"));
                                                      for (const QString &name : entriesOf(target(folder)))
                                                          EXPECT_TRUE(dayFiles.contains(name) || FileIO::isTemporaryName(name))
                                                              << name.toStdString();
                                                      // Back to the morning's copy for the next kill.
                                                      if (outcome == KillPoints::Outcome::Killed && state == QStringLiteral("вечер")) {
                                                          writeRegister(copy, QStringLiteral("утро"));
                                                          for (auto it = morning.cbegin(); it != morning.cend(); ++it) {
                                                              QFile f(target(folder) + QLatin1Char('/') + it.key());
                                                              EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                                                              f.write(it.value());
                                                          }
                                                      }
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
