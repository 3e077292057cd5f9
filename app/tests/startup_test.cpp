// The program as a whole: started as a process on a private program folder, in batch mode.
#include "app/BackupImport.h"
#include "Globals/common/BackupCopy.h"
#include "app/UserList.h"
#include "app/RunMarker.h"
#include "app/Startup.h"
#include "Globals/common/CommonQZ7.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/layout/FormParams.h"
#include "Platform/Dialogs.h"
#include "Platform/FileLock.h"
#include "Platform/SingleInstance.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/DataSetRows.h"
#include "tests/support/RussianText.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <sstream>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/StartupMessages.h"
#include "Platform/Today.h"

using TestSupport::EventLogCapture;
using TestSupport::TempProgramFolder;

namespace {

const QString kMutexName = QStringLiteral("Global\\{1A7273DA-3584-4559-AE7B-C23CD61AB1D1}");

struct RunResult
{
    int exitCode = -1;
    QString stderrText;
};

// The environment of a run; a lock folder of its own, when given, stands for a temporary folder
// (and so a single-instance lock) that no other run shares.
QProcessEnvironment qz7Environment(const QString &root, const QString &eventLog, const QString &lockFolder = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!lockFolder.isEmpty())
        env.insert(QStringLiteral("QZ7_LOCK_DIR"), lockFolder);
    env.insert(QStringLiteral("QZ7_ROOT"), root);
    env.insert(QStringLiteral("QZ7_EVENT_LOG"), eventLog);
    env.insert(QStringLiteral("QZ7_BATCH"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/appdata"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/appdata-system"));
    return env;
}

RunResult runQz7(const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QZ7_BINARY), {});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

RunResult runQz7(const QString &root, const QString &eventLog)
{
    return runQz7(qz7Environment(root, eventLog));
}

QStringList ids(const EventLogCapture &log)
{
    QStringList out;
    for (const QJsonObject &e : log.entries())
        out << e.value(QStringLiteral("id")).toString();
    return out;
}

// A child process that takes something (take answers whether it could) and keeps it while the
// test runs; it goes with the test on every path, also when an assertion ends it early.
class Holder
{
public:
    explicit Holder(const std::function<bool()> &take)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const bool took = take();
            const char answer = took ? '1' : '0';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &answer, 1);
            if (took)
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char answer = 0;
        m_holds = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
    }
    ~Holder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    bool holds() const { return m_holds; }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

} // namespace

TEST(Startup, SecondInstanceIsRefusedWithStartAndStopEntries)
{
    TempProgramFolder root;
    EventLogCapture log;
    // A child process holds the single-instance lock, as a running QZ7 would.
    const Holder holder([] { return Platform::acquireSingleInstance(kMutexName) == 0; });
    ASSERT_TRUE(holder.holds()) << "could not take the single-instance lock for the test (is QZ7 running?)";

    const RunResult run = runQz7(root.root(), log.path());

    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(ids(log), (QStringList{"0x40000201", "0x40000207"}));
    EXPECT_EQ(run.stderrText.count(QStringLiteral("message: ")), 1) << run.stderrText.toStdString();
}

TEST(Startup, MissingIdentityStopsTheRunWithItsMessages)
{
    TempProgramFolder root;
    EventLogCapture log;
    const RunResult run = runQz7(root.root(), log.path());
    EXPECT_NE(run.exitCode, 0);
    const QStringList entries = ids(log);
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.first(), QStringLiteral("0x40000201"));
    EXPECT_EQ(entries.last(), QStringLiteral("0x40000207"));
    // The identity message names the program folder; the stop message follows it.
    const QStringList messages = run.stderrText.split(QLatin1Char('\n')).filter(QStringLiteral("message: "));
    ASSERT_EQ(messages.size(), 2) << run.stderrText.toStdString();
    EXPECT_TRUE(messages[0].contains(root.root()));
}

namespace {

const QByteArray kDemoKey = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";
const QString kOtherRun = QStringLiteral("{0F0F0F0F-1111-2222-3333-444444444444}");

// A demo program folder from the developers' tool: identity of a new installation,
// configuration with no users, dictionaries.
void makeDemo(const QString &root)
{
    QProcess tool;
    tool.start(QStringLiteral(MAKE_DEMO_BINARY), {root});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

QString option(const QString &root, const QString &name)
{
    LocalStore store(root + QStringLiteral("/data/QZ7.sqb"));
    store.connect();
    return store.ReadOption(QStringLiteral("COMMON_USER"), name);
}

void setOption(const QString &root, const QString &name, const QString &value)
{
    LocalStore store(root + QStringLiteral("/data/QZ7.sqb"));
    store.connect();
    ASSERT_TRUE(store.SaveOption(QStringLiteral("COMMON_USER"), name, value));
}

// Adds a certificate whose last change lies the given number of days back.
void addCertificateChangedDaysAgo(const QString &root, int days)
{
    Platform::Sql::Connection db;
    db.open(root + QStringLiteral("/data/QZ7.sqb"));
    Platform::Sql::Statement insert(db, QStringLiteral(
        "insert into mcod (id, RefereceNo, d03, x3, NumLocale, LastDate, STATUS) values (?, ?, ?, 5, 1, ?, 7)"));
    insert.bindInt64(0, 1).bindText(1, QStringLiteral("RUBY6005000001")).bindText(2, QStringLiteral("BY"));
    insert.bindInt64(3, QDate(1899, 12, 30).daysTo(Platform::today()) - days);
    insert.exec();
}

void editConfiguration(const QString &root, const std::function<void(DataSet &)> &edit)
{
    DataSet k;
    k.EditFieldDefs() = ConfigurationFields();
    const QString path = root + QStringLiteral("/data/k.cod");
    LoadDataSetFromFile(path, k, true, kDemoKey);
    k.First();
    k.Edit();
    edit(k);
    k.Post();
    SaveDataSetToFile(path, k, true, kDemoKey);
}

// Runs QZ7 until it holds the store (its marker is written), then ends it as a session end would
// (or kills it, as a crash would). A marker equal to `stale` (left in the store beforehand) does
// not count as held.
// Starts QZ7 and waits until it holds the store (its marker is written, other than `stale`).
bool startUntilHeld(QProcess &p, const QProcessEnvironment &env, const QString &root, const QString &stale = QString())
{
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QZ7_BINARY), {});
    EXPECT_TRUE(p.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    bool ready = false;
    while (!ready && p.state() == QProcess::Running && waited.elapsed() < 30000) {
        p.waitForFinished(50);
        if (QFile::exists(root + QStringLiteral("/data/QZ7.sqb"))) {
            const QString held = option(root, QStringLiteral("NetGuid"));
            ready = !held.isEmpty() && held != stale;
        }
    }
    return ready;
}

RunResult runUntilReadyThenTerminate(const QString &root, const QString &eventLog, const QString &stale = QString(),
                                     bool crash = false)
{
    QProcess p;
    const bool ready = startUntilHeld(p, qz7Environment(root, eventLog), root, stale);
    if (p.state() == QProcess::Running) {
        if (crash)
            p.kill();
        else
            p.terminate();
    }
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(ready) << "QZ7 never held its store";
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class StartupRun : public ::testing::Test
{
protected:
    // A start is a first run (no login) while the identity and the configuration are as the demo
    // wrote them: they are kept here, and put back before a start that must be a first run again.
    void SetUp() override
    {
        makeDemo(root.root());
        for (const QString &name : {QStringLiteral("i.cod"), QStringLiteral("k.cod")}) {
            QFile f(root.file(QStringLiteral("data/") + name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            firstRunFiles.insert(name, f.readAll());
        }
    }
    void firstRunAgain()
    {
        for (auto it = firstRunFiles.cbegin(); it != firstRunFiles.cend(); ++it)
            root.write(QStringLiteral("data/") + it.key(), it.value());
    }
    TempProgramFolder root;
    EventLogCapture log;
    QMap<QString, QByteArray> firstRunFiles;
};

TEST_F(StartupRun, FirstRunCreatesTheAdministratorWithoutLogin)
{
    const RunResult run = runUntilReadyThenTerminate(root.root(), log.path());
    EXPECT_EQ(ids(log).first(), QStringLiteral("0x40000201"));
    EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
    EXPECT_FALSE(run.stderrText.contains(QStringLiteral(": Авторизация"))) << run.stderrText.toStdString();

    DataSet k;
    k.EditFieldDefs() = ConfigurationFields();
    LoadDataSetFromFile(root.file(QStringLiteral("data/k.cod")), k, true, kDemoKey);
    DataSet users;
    users.EditFieldDefs() = UserFields();
    users.SetDataSetField(&k, QStringLiteral("u"));
    k.First();
    ASSERT_EQ(users.RecordCount(), 1);
    EXPECT_EQ(users.FieldByName(QStringLiteral("id")).AsInteger(), 1);
    EXPECT_EQ(users.FieldByName(QStringLiteral("n")).AsString(), QStringLiteral("Aдминистратор"));
    EXPECT_EQ(users.FieldByName(QStringLiteral("p")).AsBytes(), QByteArray("D41D8CD98F00B204E9800998ECF8427E"));

    // The identity is marked, the marker released at exit.
    QByteArray identity;
    ASSERT_TRUE(LoadDataFileToStream(root.file(QStringLiteral("data/i.cod")), identity, true));
    EXPECT_TRUE(identity.contains("usersOld=\"TRUE\""));
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty());
}

TEST_F(StartupRun, AnotherRunsMarkerStopsTheRunAndIsKept)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // creates the store
    makeDemo(root.root());                                   // a new installation again: no login needed
    setOption(root.root(), QStringLiteral("NetGuid"), kOtherRun);
    editConfiguration(root.root(), [&](DataSet &k) {
        k.FieldByName(QStringLiteral("endSave")).SetAsBoolean(true);
        k.FieldByName(QStringLiteral("ApchPatch")).SetAsString(root.root());
    });

    const RunResult run = runQz7(root.root(), log.path());
    // Batch answers the "Работа остановлена" dialog with its safe button: leave, keeping the other run's marker.
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("dialog: Работа остановлена => 7"))) << run.stderrText.toStdString();
    EXPECT_EQ(option(root.root(), QStringLiteral("NetGuid")), kOtherRun);
    EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
    // The backup at exit is made in a stopped run too.
    const QStringList backups = QDir(root.root()).entryList({QStringLiteral("QZ7_005_01_*")}, QDir::Dirs);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(QFile::exists(root.root() + QLatin1Char('/') + backups[0] + QStringLiteral("/QZ7.sqb")));
}

// A start that finds its register held by another program (a read kept there past the busy
// time-out, so the run's marker cannot be written) says so in a box naming the file, and ends as
// a stopped start does, never as a run that went well.
TEST_F(StartupRun, ARegisterHeldByAnotherProgramIsToldAndTheStartEndsAsStopped)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // creates the store
    makeDemo(root.root());                                   // a new installation again: no login needed
    const QString store = root.file(QStringLiteral("data/QZ7.sqb"));
    // The other program: a read under way, never finished.
    const Holder holder([path = store.toUtf8()] {
        sqlite3 *db = nullptr;
        sqlite3_stmt *read = nullptr;
        return sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
               && sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &read, nullptr) == SQLITE_OK
               && sqlite3_step(read) == SQLITE_ROW;
    });
    ASSERT_TRUE(holder.holds());

    const RunResult run = runQz7(root.root(), log.path());
    EXPECT_NE(run.exitCode, 0);
    const QStringList messages = run.stderrText.split(QLatin1Char('\n')).filter(QStringLiteral("message: "));
    ASSERT_EQ(messages.size(), 1) << run.stderrText.toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("База данных ") + store + QStringLiteral(" занята другой программой")))
        << messages[0].toStdString();
    EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
}

TEST_F(StartupRun, ReminderAppearsAfterMoreThanSevenDaysWithoutSync)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // creates the store
    struct Case { int days; bool shown; };
    for (const Case c : {Case{7, false}, Case{8, true}}) {
        makeDemo(root.root());
        {
            Platform::Sql::Connection db;
            db.open(root.file(QStringLiteral("data/QZ7.sqb")));
            db.exec(QStringLiteral("delete from mcod"));
        }
        setOption(root.root(), QStringLiteral("LastSync"), QString());   // never synchronised
        addCertificateChangedDaysAgo(root.root(), c.days);
        const RunResult run = runUntilReadyThenTerminate(root.root(), log.path());
        EXPECT_EQ(run.stderrText.contains(QStringLiteral("dialog: QZ7 =>")), c.shown)
            << c.days << " days: " << run.stderrText.toStdString();
    }
}

TEST_F(StartupRun, LaterStartAsksForTheLoginAndBatchCannotGiveIt)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // the first run creates the administrator
    const RunResult run = runQz7(root.root(), log.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("dialog:  QZ-7: Авторизация => 0"))) << run.stderrText.toStdString();
    // The stop message of a failed login follows, and the run ends with its stop entry.
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("message: QZ7: "))) << run.stderrText.toStdString();
    EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
}

TEST_F(StartupRun, ImportedBackupWithALiveMarkerDoesNotBlockTheNextStart)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // store and administrator exist
    // A backup taken while a run held the store: its database carries that run's marker.
    QTemporaryDir backup;
    for (const QString &name : BackupFileNames())
        ASSERT_TRUE(QFile::copy(root.file(QStringLiteral("data/") + name), backup.path() + QLatin1Char('/') + name));
    {
        LocalStore held(backup.path() + QStringLiteral("/QZ7.sqb"));
        held.connect();
        ASSERT_TRUE(held.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("NetGuid"), kOtherRun));
    }
    const BackupImportResult imported = ImportBackupFiles(backup.path(), kDemoKey, nullptr);
    ASSERT_TRUE(imported.ok) << imported.reason.toStdString();

    makeDemo(root.root());   // a new installation again, so that no login is needed
    // Blocked, the run would stop at the "Работа остановлена" dialog and never hold the store.
    const RunResult run = runUntilReadyThenTerminate(root.root(), log.path(), kOtherRun);
    EXPECT_FALSE(run.stderrText.contains(QStringLiteral("dialog: Работа остановлена"))) << run.stderrText.toStdString();
}

// A folder imported from need not be the backup copy's: the register in it may be another run's,
// or the last writer may have died in the middle of a transaction (its journal beside it) or
// after commits that lie in its write-ahead log alone. The import brings the state last
// committed to that register, never its bytes apart from its journal, and leaves no journal in
// the data folder.
TEST_F(StartupRun, AnImportedRegisterIsTheStateLastCommittedToItsFolder)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // store and administrator exist
    const QString data = root.file(QStringLiteral("data"));
    QTemporaryDir before;
    for (const QString &name : BackupFileNames())
        ASSERT_TRUE(QFile::copy(data + QLatin1Char('/') + name, before.path() + QLatin1Char('/') + name));
    const QString tag = QStringLiteral("ImportTag");
    const QStringList journals{QStringLiteral("QZ7.sqb-journal"), QStringLiteral("QZ7.sqb-wal"), QStringLiteral("QZ7.sqb-shm")};

    enum class Writer { None, KilledMidTransaction, KilledAfterLoggedCommit };
    const struct
    {
        const char *label;
        Writer writer;
        QString left;       // what the writer leaves beside the register
        QString committed;  // the mark last committed
    } cases[] = {
        {"a register at rest", Writer::None, QString(), QStringLiteral("committed")},
        {"its writer killed in the middle of a transaction", Writer::KilledMidTransaction, QStringLiteral("QZ7.sqb-journal"),
         QStringLiteral("committed")},
        {"its writer killed after commits kept in the write-ahead log", Writer::KilledAfterLoggedCommit,
         QStringLiteral("QZ7.sqb-wal"), QStringLiteral("logged")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir backup;
        for (const QString &name : BackupFileNames())
            ASSERT_TRUE(QFile::copy(before.path() + QLatin1Char('/') + name, backup.path() + QLatin1Char('/') + name));
        const QString store = backup.path() + QStringLiteral("/QZ7.sqb");
        {
            LocalStore marked(store);
            marked.connect();
            ASSERT_TRUE(marked.SaveOption(LocalStore::CommonUser, tag, QStringLiteral("committed")));
        }
        std::fflush(nullptr);
        const pid_t writer = c.writer == Writer::None ? 0 : ::fork();
        ASSERT_GE(writer, 0);
        if (c.writer != Writer::None && writer == 0) {
            // Ends without closing anything, as a process killed there does.
            try {
                Platform::Sql::Connection db(store);
                if (c.writer == Writer::KilledMidTransaction) {
                    db.exec(QStringLiteral("BEGIN IMMEDIATE; DELETE FROM Options2; CREATE TABLE uncommitted (v BLOB);"));
                    // The transaction's pages go into the register before its commit, as a full
                    // cache sends them; its journal holds the pages they replace.
                    if (sqlite3_db_cacheflush(db.handle()) != SQLITE_OK)
                        ::_exit(1);
                } else {
                    db.setJournalMode(Platform::Sql::JournalMode::Wal);
                    db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0;"));
                    LocalStore::writeOptionOn(db, LocalStore::CommonUser, tag, QStringLiteral("logged"));
                }
                ::_exit(0);   // with the connection open
            } catch (...) {
            }
            ::_exit(1);
        }
        if (writer > 0) {
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ASSERT_GT(QFileInfo(backup.path() + QLatin1Char('/') + c.left).size(), 0) << "the writer left its journal";
        }

        const BackupImportResult imported = ImportBackupFiles(backup.path(), kDemoKey, nullptr);
        EXPECT_TRUE(imported.ok) << imported.reason.toStdString();
        EXPECT_EQ(option(root.root(), tag), c.committed);
        {
            Platform::Sql::Connection db(data + QStringLiteral("/QZ7.sqb"));
            Platform::Sql::Statement q(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'uncommitted'"));
            ASSERT_TRUE(q.step());
            EXPECT_EQ(q.columnInt(0), 0) << "a transaction never committed came with the register";
            Platform::Sql::Statement check(db, QStringLiteral("PRAGMA integrity_check"));
            ASSERT_TRUE(check.step());
            EXPECT_EQ(check.columnText(0), QStringLiteral("ok"));
        }
        for (const QString &journal : journals)
            EXPECT_FALSE(QFileInfo::exists(data + QLatin1Char('/') + journal)) << journal.toStdString();
        EXPECT_TRUE(QDir(data).entryList({QStringLiteral(".replace-*")}, QDir::AllEntries | QDir::Hidden)
                        == QStringList{QStringLiteral(".replace-lock")});
    }
}

namespace {

const QString kImportedUser = QStringLiteral("Импорт");

// The users of the program folder's k.cod: name -> password digest; empty when unreadable.
QMap<QString, QByteArray> users(const QString &configuration)
{
    DataSet k;
    k.EditFieldDefs() = ConfigurationFields();
    DataSet u;
    u.EditFieldDefs() = UserFields();
    u.SetDataSetField(&k, QStringLiteral("u"));
    try {
        LoadDataSetFromFile(configuration, k, true, kDemoKey);
    } catch (const std::exception &) {
        return {};
    }
    QMap<QString, QByteArray> out;
    k.First();
    for (u.First(); !u.Eof(); u.Next())
        out.insert(u.FieldByName(QStringLiteral("n")).AsString(), u.FieldByName(QStringLiteral("p")).AsBytes());
    return out;
}

void addUser(const QString &configuration, const QString &name, const QString &password)
{
    DataSet k;
    k.EditFieldDefs() = ConfigurationFields();
    DataSet u;
    u.EditFieldDefs() = UserFields();
    u.SetDataSetField(&k, QStringLiteral("u"));
    LoadDataSetFromFile(configuration, k, true, kDemoKey);
    k.First();
    u.AppendRecord({2, name, PasswordDigest(password), 0});
    SaveDataSetToFile(configuration, k, true, kDemoKey);
}

// The lines the batch run wrote for its message boxes, without the answer: "caption: text".
QStringList messagesOf(const RunResult &run)
{
    QStringList out;
    for (const QString &line : run.stderrText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("message: ")))
            continue;
        out << line.mid(9).section(QStringLiteral(" => "), 0, 0);
    }
    return out;
}

// A numbered message as the batch run writes it (every caption here is the program's name).
QString shown(quint32 id)
{
    QString text = QStringLiteral("QZ7: ") + GetCaption(id);
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
}

void configurationOnDisk(const QString &root, DataSet &k, DataSet &users)
{
    k.EditFieldDefs() = ConfigurationFields();
    LoadDataSetFromFile(root + QStringLiteral("/data/k.cod"), k, true, kDemoKey);
    users.EditFieldDefs() = UserFields();
    users.SetDataSetField(&k, QStringLiteral("u"));
    k.First();
}

} // namespace

// The import's file swap killed at each of its steps: the next start of QZ7 finds the whole old
// set or the whole new one, asks for the login with the users of that set, and nothing of the
// swap stays behind.
TEST_F(StartupRun, BackupImportKilledAtAnyStepLeavesAWholeSetAndItsLogins)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // store and administrator exist
    const QString data = root.file(QStringLiteral("data"));
    QTemporaryDir backup, old;
    for (const QString &name : BackupFileNames()) {
        ASSERT_TRUE(QFile::copy(data + QLatin1Char('/') + name, backup.path() + QLatin1Char('/') + name));
        ASSERT_TRUE(QFile::copy(data + QLatin1Char('/') + name, old.path() + QLatin1Char('/') + name));
    }
    // The new set: one user more, and a mark in its database.
    addUser(backup.path() + QStringLiteral("/k.cod"), kImportedUser, QStringLiteral("секрет"));
    {
        LocalStore tagged(backup.path() + QStringLiteral("/QZ7.sqb"));
        tagged.connect();
        ASSERT_TRUE(tagged.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("ImportTag"), QStringLiteral("new")));
    }

    bool sawOld = false, sawNew = false, finished = false;
    for (int step = 1; !finished && step < 40; ++step) {
        SCOPED_TRACE(step);
        for (const QString &name : BackupFileNames()) {
            QFile::remove(data + QLatin1Char('/') + name);
            ASSERT_TRUE(QFile::copy(old.path() + QLatin1Char('/') + name, data + QLatin1Char('/') + name));
        }
        QProcess import;
        import.setProcessEnvironment(qz7Environment(root.root(), log.path()));
        import.start(QStringLiteral(IMPORT_KILL_BINARY), {backup.path(), QString::fromLatin1(kDemoKey), QString::number(step)});
        ASSERT_TRUE(import.waitForFinished(60000));
        finished = import.exitStatus() == QProcess::NormalExit;
        if (finished) {
            ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
        }

        const RunResult run = runQz7(root.root(), log.path());
        EXPECT_TRUE(run.stderrText.contains(QStringLiteral("dialog:  QZ-7: Авторизация"))) << run.stderrText.toStdString();

        const QMap<QString, QByteArray> known = users(data + QStringLiteral("/k.cod"));
        ASSERT_FALSE(known.isEmpty()) << "the configuration is gone or unreadable";
        EXPECT_TRUE(known.values().contains(PasswordDigest(QString()))) << "the administrator can log in";
        const bool newSet = known.contains(kImportedUser);
        EXPECT_EQ(option(root.root(), QStringLiteral("ImportTag")), newSet ? QStringLiteral("new") : QString())
            << "the configuration and the database are of different sets";
        if (newSet) {
            EXPECT_EQ(known.value(kImportedUser), PasswordDigest(QStringLiteral("секрет")));
        }
        (newSet ? sawNew : sawOld) = true;
        for (const QString &name : BackupFileNames())
            EXPECT_TRUE(QFileInfo(data + QLatin1Char('/') + name).isFile()) << name.toStdString();
        // Nothing of the swap is left but its lock file.
        const QStringList left = QDir(data).entryList({QStringLiteral(".replace-*")}, QDir::AllEntries | QDir::Hidden);
        EXPECT_EQ(left, QStringList{QStringLiteral(".replace-lock")});
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST_F(StartupRun, StoreIsTheOwnersAloneAndAWiderOneIsNarrowedAtStart)
{
    const mode_t mask = ::umask(022);
    runUntilReadyThenTerminate(root.root(), log.path());   // the first start makes the store
    ::umask(mask);
    const QString store = root.file(QStringLiteral("data/QZ7.sqb"));
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(store), 0600);
    for (const char *name : {"c.cod", "e.cod", "f.cod", "k.cod", "i.cod"})
        EXPECT_EQ(modeOf(root.file(QStringLiteral("data/") + QLatin1String(name))), 0600) << name;

    // A store made readable by others (by hand, or by an older program) is narrowed and logged;
    // temporary files of killed writes go.
    ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0644), 0);
    const QString leftover = root.file(QStringLiteral("data/.k.cod.0a1b2c3d4e5f6"));
    root.write(QStringLiteral("data/.k.cod.0a1b2c3d4e5f6"), "half a configuration");
    const struct timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), hourAgo, 0), 0);
    runQz7(root.root(), log.path());
    EXPECT_EQ(modeOf(store), 0600);
    EXPECT_FALSE(QFile::exists(leftover));
    // The note names the store and reads Russian besides it.
    QString narrowed;
    for (const QJsonObject &e : log.entries())
        for (const QJsonValue &v : e.value(QStringLiteral("strings")).toArray())
            if (v.toString().contains(QStringLiteral("права сужены до 0600")))
                narrowed = v.toString();
    ASSERT_TRUE(narrowed.contains(store)) << narrowed.toStdString();
    EXPECT_TRUE(RussianText::IsRussian(QString(narrowed).remove(store))) << narrowed.toStdString();
}

TEST_F(StartupRun, LayoutFileThatCannotBeReadIsLoggedInRussianWithItsPath)
{
    // A folder where the window layout file belongs: the windows start with their own layout,
    // and at exit the file can be neither read nor replaced.
    const QString layout = root.file(QStringLiteral("appdata/Halvern/QZ7/") + QLatin1String(kLayoutFileName));
    ASSERT_TRUE(QDir().mkpath(layout + QStringLiteral("/inner")));
    runUntilReadyThenTerminate(root.root(), log.path());
    QStringList handlers;
    for (const QJsonObject &e : log.entries()) {
        const QJsonArray strings = e.value(QStringLiteral("strings")).toArray();
        for (const QJsonValue &v : strings) {
            const QString text = v.toString();
            if (!text.contains(layout))
                continue;
            handlers << strings.first().toString();
            EXPECT_TRUE(RussianText::IsRussian(text.left(text.indexOf(layout)))) << text.toStdString();
        }
    }
    EXPECT_TRUE(handlers.contains(QStringLiteral("Main.TfMain.FormDestroy"))) << handlers.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo(layout + QStringLiteral("/inner")).isDir()) << "the folder is left as it is";
}

TEST_F(StartupRun, ConfigurationThatCannotBeDecipheredStopsTheRunAndIsKept)
{
    const QByteArray foreign = QByteArray("QZ3D") + QByteArray(8, '\x11') + QByteArray(32, '\x5a');
    root.write(QStringLiteral("data/k.cod"), foreign);

    const RunResult run = runQz7(root.root(), log.path());

    EXPECT_NE(run.exitCode, 0);
    // The login has no user to offer; the run stops without touching the file.
    EXPECT_EQ(messagesOf(run), (QStringList{shown(msgConfigNotDeciphered), shown(msgRunStopped)}))
        << run.stderrText.toStdString();
    QFile file(root.file(QStringLiteral("data/k.cod")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), foreign);
    EXPECT_EQ(ids(log), (QStringList{"0x40000201", "0x40000207"}));
}

TEST_F(StartupRun, UnreadableConfigurationOfANewInstallationIsRebuiltWithTheAdministrator)
{
    ASSERT_TRUE(QFile::remove(root.file(QStringLiteral("data/k.cod"))));

    const RunResult run = runUntilReadyThenTerminate(root.root(), log.path());

    EXPECT_EQ(messagesOf(run), QStringList{shown(msgConfigRebuilt)}) << run.stderrText.toStdString();
    EXPECT_FALSE(run.stderrText.contains(QStringLiteral("Авторизация"))) << run.stderrText.toStdString();
    DataSet k;
    DataSet users;
    configurationOnDisk(root.root(), k, users);
    ASSERT_EQ(k.RecordCount(), 1);
    EXPECT_EQ(k.FieldByName(QStringLiteral("ReferMin")).AsInteger(), 0);
    EXPECT_EQ(k.FieldByName(QStringLiteral("ReferMax")).AsInteger(), 0);
    EXPECT_FALSE(k.FieldByName(QStringLiteral("beginSave")).AsBoolean());
    EXPECT_FALSE(k.FieldByName(QStringLiteral("endSave")).AsBoolean());
    EXPECT_EQ(k.FieldByName(QStringLiteral("Country")).AsString(), QStringLiteral("RU"));
    ASSERT_EQ(users.RecordCount(), 1);
    EXPECT_EQ(users.FieldByName(QStringLiteral("id")).AsInteger(), 1);
    EXPECT_EQ(users.FieldByName(QStringLiteral("n")).AsString(), QStringLiteral("Aдминистратор"));
}

TEST_F(StartupRun, UnreadableConfigurationOfAnOlderInstallationIsRebuiltButOffersNoUser)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // the administrator exists; the identity is marked
    ASSERT_TRUE(QFile::remove(root.file(QStringLiteral("data/k.cod"))));

    const RunResult run = runQz7(root.root(), log.path());

    EXPECT_NE(run.exitCode, 0);
    const QStringList messages = messagesOf(run);
    ASSERT_GE(messages.size(), 3) << run.stderrText.toStdString();
    EXPECT_EQ(messages.mid(0, 2), (QStringList{shown(msgConfigRebuilt), shown(msgConfigRebuiltOldUsers)}));
    EXPECT_EQ(messages.last(), shown(msgRunStopped));
    EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
    // A stopped run saves nothing: the rebuilt configuration never replaces a file.
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("data/k.cod"))));
}

TEST_F(StartupRun, ClearingTheOtherRunsMarkerLetsTheNextStartProceed)
{
    setOption(root.root(), QStringLiteral("NetGuid"), kOtherRun);
    // The next start must be a first run again (no login): its data files are put back before it.
    const QString modals = root.file(QStringLiteral("modals.txt"));

    // The "Работа остановлена" dialog needs a person to choose: the run goes in a child process of its own
    // (it holds the machine-wide lock until that process ends), answered by script.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QProcessEnvironment env = qz7Environment(root.root(), log.path());
        for (const QString &name : env.keys())
            qputenv(name.toUtf8().constData(), env.value(name).toUtf8());
        static int argc = 1;
        static char name[] = "startup_test";
        static char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        Platform::ScriptedDialogs script;
        QFile record(modals);
        record.open(QIODevice::WriteOnly);
        script.onModal([&record](QDialog &dialog) {
            record.write(dialog.objectName().toUtf8() + '\n');
            record.flush();
            return dialog.objectName() == QLatin1String("FormDlgNetExit") ? 6 : 0;
        });
        RunProgram(app);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    QFile record(modals);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), QByteArray("FormDlgNetExit\n"));
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty());
    EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));

    firstRunAgain();
    const RunResult run = runUntilReadyThenTerminate(root.root(), log.path());
    EXPECT_FALSE(run.stderrText.contains(QStringLiteral("dialog: Работа остановлена"))) << run.stderrText.toStdString();
    // The run held the store with its own marker and let it go at exit.
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty());
}

TEST_F(StartupRun, TemporariesOfKilledWritesGoWhereverTheProgramsWriteThem)
{
    // The user's documents folder of the run, through the desktop's folder list.
    root.write(QStringLiteral("config/user-dirs.dirs"),
               QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/docs\"\n").arg(root.root()).toUtf8());
    const struct
    {
        const char *path;
        bool old;
        bool removed;
    } cases[] = {
        {"send/.QZ7_005_01_2026.cod.0a1b2c3d4e5f6", true, true},           // a whole enciphered packet
        {"DownLoad/.restore.zip.0a1b2c3d4e5f6", true, true},
        {".RebootQZ7.exe.0a1b2c3d4e5f6", true, true},
        {"docs/QZ7/.Сертификаты 2026.docx.0a1b2c3d4e5f6", true, true},       // personal data
        {"docs/.QZ7_RUBY6005000001.pdf.0a1b2c3d4e5f6", true, true},
        {"docs/.заметки.txt.0a1b2c3d4e5f6", true, false},                   // the user's folder: PDFs only
        {"docs/QZ7/Сертификаты 2026.docx", true, false},                    // a written document
        {"send/.QZ7_005_01_2026.cod.abcdefghijklm", false, false},          // a write that may still run
    };
    const struct timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const auto &c : cases) {
        root.write(QString::fromUtf8(c.path), "данные");
        if (c.old) {
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root.file(QString::fromUtf8(c.path))).constData(), hourAgo, 0), 0);
        }
    }
    runUntilReadyThenTerminate(root.root(), log.path());
    for (const auto &c : cases)
        EXPECT_NE(QFile::exists(root.file(QString::fromUtf8(c.path))), c.removed) << c.path;
}

TEST_F(StartupRun, TheDemoFolderIsTheOwnersAlone)
{
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const mode_t mask = ::umask(022);
    QTemporaryDir fresh;
    const QString data = fresh.path() + QStringLiteral("/demo/data");
    makeDemo(fresh.path() + QStringLiteral("/demo"));
    ::umask(mask);
    EXPECT_EQ(modeOf(data), 0700);
    const QStringList files = QDir(data).entryList(QDir::Files);
    ASSERT_TRUE(files.contains(QStringLiteral("QZ7.fr3")));
    for (const QString &name : files)
        EXPECT_EQ(modeOf(data + QLatin1Char('/') + name) & 077, 0) << name.toStdString();
}

TEST_F(StartupRun, AMarkerLeftByACrashHereIsClearedAndOneOfAnotherMachineStopsTheRun)
{
    // Every start here is a first run (no login): its data files are put back before each.
    const auto logged = [this](const QString &text) {
        for (const QJsonObject &e : log.entries())
            if (e.value(QStringLiteral("strings")).toArray().first().toString().contains(text))
                return true;
        return false;
    };

    // A crash: the run's marker stays in the store, its holder naming this machine.
    runUntilReadyThenTerminate(root.root(), log.path(), QString(), true);
    const QString crashed = option(root.root(), QStringLiteral("NetGuid"));
    ASSERT_FALSE(crashed.isEmpty());
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetHolder")).startsWith(crashed + QLatin1Char(' ')));
    firstRunAgain();
    RunResult run = runUntilReadyThenTerminate(root.root(), log.path(), crashed);
    EXPECT_FALSE(run.stderrText.contains(QStringLiteral("dialog: Работа остановлена"))) << run.stderrText.toStdString();
    EXPECT_TRUE(logged(crashed + QStringLiteral(" снята"))) << "the cleared marker is logged";
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty());

    // The same marker and holder, but of another machine or of no machine: the question stays.
    const QString holders[] = {kOtherRun + QStringLiteral(" 0123456789abcdef другой-компьютер"), QString(),
                               QStringLiteral("{00000000-0000-0000-0000-000000000000} ") + ThisMachine()};
    for (const QString &holder : holders) {
        SCOPED_TRACE(holder.toStdString());
        firstRunAgain();
        setOption(root.root(), QStringLiteral("NetGuid"), kOtherRun);
        setOption(root.root(), QStringLiteral("NetHolder"), holder);
        run = runQz7(root.root(), log.path());
        EXPECT_TRUE(run.stderrText.contains(QStringLiteral("dialog: Работа остановлена => 7"))) << run.stderrText.toStdString();
        EXPECT_EQ(option(root.root(), QStringLiteral("NetGuid")), kOtherRun);
    }
}

// Two runs on one data folder that do not share a temporary folder (containers, per-user
// folders): each takes the single-instance lock of its own, but both meet the lock beside the
// register. The second stops with the "Stop" dialog and leaves the first one's marker; so does a
// run that finds the data folder's lock held by any other process.
TEST_F(StartupRun, ARunOnThisDataFolderThatLivesKeepsItsMarkerWhateverItsTemporaryFolder)
{
    QTemporaryDir firstLocks, secondLocks;
    const auto withLocks = [&](const QTemporaryDir &locks) { return qz7Environment(root.root(), log.path(), locks.path()); };

    QProcess first;
    ASSERT_TRUE(startUntilHeld(first, withLocks(firstLocks), root.root()));
    const QString held = option(root.root(), QStringLiteral("NetGuid"));
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetHolder")).startsWith(held + QLatin1Char(' ')))
        << "the holder names this machine";
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(root.file(QStringLiteral("data/QZ7.sqb.run.lock"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the lock beside the register is its owner's alone";

    firstRunAgain();
    RunResult second = runQz7(withLocks(secondLocks));
    EXPECT_TRUE(second.stderrText.contains(QStringLiteral("dialog: Работа остановлена => 7"))) << second.stderrText.toStdString();
    EXPECT_EQ(option(root.root(), QStringLiteral("NetGuid")), held) << "the live run's marker stays";
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30000));
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty()) << "the first run let its marker go at exit";

    // A crashed run's marker of this machine, with its data folder's lock still held elsewhere.
    firstRunAgain();
    runUntilReadyThenTerminate(root.root(), log.path(), QString(), true);
    const QString crashed = option(root.root(), QStringLiteral("NetGuid"));
    ASSERT_FALSE(crashed.isEmpty());
    {
        Platform::ExclusiveFileLock other;
        ASSERT_EQ(other.tryLock(root.file(QStringLiteral("data/QZ7.sqb.run.lock"))), Platform::LockResult::Taken);
        firstRunAgain();
        second = runQz7(withLocks(secondLocks));
        EXPECT_TRUE(second.stderrText.contains(QStringLiteral("dialog: Работа остановлена => 7"))) << second.stderrText.toStdString();
        EXPECT_EQ(option(root.root(), QStringLiteral("NetGuid")), crashed);
    }
    // The lock let go, the same marker is the crash's and is cleared.
    firstRunAgain();
    second = runUntilReadyThenTerminate(root.root(), log.path(), crashed);
    EXPECT_FALSE(second.stderrText.contains(QStringLiteral("dialog: Работа остановлена"))) << second.stderrText.toStdString();
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty());
}

// The lock beside the register lives on its file: a clean-up that removes the file under a live
// run lets the next run lock a new file of that name. The live run's marker names its process,
// so it is never cleared as a crash's; a marker whose process is gone still is.
TEST_F(StartupRun, ARemovedRunLockNeverLetsALiveRunsMarkerBeTakenForACrash)
{
    QTemporaryDir firstLocks, secondLocks;
    const auto withLocks = [&](const QTemporaryDir &locks) { return qz7Environment(root.root(), log.path(), locks.path()); };
    const QString lockFile = root.file(QStringLiteral("data/QZ7.sqb.run.lock"));
    const QString stopped = QStringLiteral("dialog: Работа остановлена => 7");

    QProcess first;
    ASSERT_TRUE(startUntilHeld(first, withLocks(firstLocks), root.root()));
    const QString held = option(root.root(), QStringLiteral("NetGuid"));
    ASSERT_TRUE(QFile::remove(lockFile));
    firstRunAgain();
    RunResult second = runQz7(withLocks(secondLocks));
    EXPECT_TRUE(second.stderrText.contains(stopped)) << second.stderrText.toStdString();
    EXPECT_EQ(option(root.root(), QStringLiteral("NetGuid")), held) << "the live run keeps its marker, so its saves go on";
    EXPECT_EQ(first.state(), QProcess::Running);

    // The same clean-up after that run crashed: its marker is a crash's and is cleared.
    first.kill();
    EXPECT_TRUE(first.waitForFinished(30000));
    QFile::remove(lockFile);
    firstRunAgain();
    second = runUntilReadyThenTerminate(root.root(), log.path(), held);
    EXPECT_FALSE(second.stderrText.contains(QStringLiteral("dialog: Работа остановлена"))) << second.stderrText.toStdString();
    EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty());

    // Holders of this machine whose lock is free: only a process that still runs keeps its marker.
    const QString alive = Platform::ThisProcess();
    ASSERT_FALSE(alive.isEmpty());
    QStringList parts = alive.split(QLatin1Char(':'));
    QStringList earlierBoot = parts, idTakenOver = parts;
    earlierBoot[1] = QStringLiteral("00000000-0000-0000-0000-000000000000");
    idTakenOver[3] = QString::number(parts[3].toLongLong() + 1);
    const struct
    {
        const char *label;
        QString process;
        bool kept;
    } cases[] = {
        {"a process that runs", alive, true},
        {"a process of an earlier boot", earlierBoot.join(QLatin1Char(':')), false},
        {"a process gone, its id taken by a later one", idTakenOver.join(QLatin1Char(':')), false},
        {"an older program's holder, naming no process", QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(lockFile);
        firstRunAgain();
        setOption(root.root(), QStringLiteral("NetGuid"), kOtherRun);
        setOption(root.root(), QStringLiteral("NetHolder"),
                  (kOtherRun + QLatin1Char(' ') + ThisMachine() + QLatin1Char(' ') + c.process).trimmed());
        if (c.kept) {
            second = runQz7(root.root(), log.path());
            EXPECT_TRUE(second.stderrText.contains(stopped)) << second.stderrText.toStdString();
            EXPECT_EQ(option(root.root(), QStringLiteral("NetGuid")), kOtherRun);
        } else {
            second = runUntilReadyThenTerminate(root.root(), log.path(), kOtherRun);
            EXPECT_FALSE(second.stderrText.contains(QStringLiteral("dialog: Работа остановлена"))) << second.stderrText.toStdString();
        }
    }
}

TEST_F(StartupRun, DataLeftMixedByACutShortReplacementStopsTheRunBeforeAnythingIsMade)
{
    // A journal nobody can settle: nothing may be created or changed over what the
    // replacement left.
    root.write(QStringLiteral("data/.replace-journal"), "damaged");
    const auto listing = [&] {
        QMap<QString, QByteArray> files;
        const QString data = root.file(QStringLiteral("data"));
        for (const QString &name : QDir(data).entryList(QDir::Files | QDir::Hidden)) {
            QFile f(data + QLatin1Char('/') + name);
            files.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        }
        return files;
    };
    const QMap<QString, QByteArray> before = listing();
    const RunResult run = runQz7(root.root(), log.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stderrText.contains(shown(msgDataUnsettled).arg(root.file(QStringLiteral("data")))))
        << run.stderrText.toStdString();
    QMap<QString, QByteArray> after = listing();
    after.remove(QStringLiteral(".replace-lock")); // the recovery's lock, taken to read the journal
    EXPECT_EQ(after.keys(), before.keys());
    for (const QString &name : before.keys())
        EXPECT_TRUE(after.value(name) == before.value(name)) << name.toStdString() << " was changed";
    EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
}

// A store damaged on the disk (overwritten, or cut short by a full disk or a copy broken off)
// stops the run after the login with a box that names the file; the file is left as it was.
TEST_F(StartupRun, ADamagedStoreIsToldNamingItsFile)
{
    // The demo's register of 60 certificates.
    const QString store = root.file(QStringLiteral("data/QZ7.sqb"));
    QFile whole(store);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray good = whole.readAll();
    whole.close();
    QByteArray noise(good.size(), '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const struct
    {
        const char *label;
        QByteArray bytes;
    } cases[] = {{"random bytes", noise}, {"cut to 30 %", good.left(good.size() * 3 / 10)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        makeDemo(root.root());   // a first run again: no login
        root.write(QStringLiteral("data/QZ7.sqb"), c.bytes);

        const RunResult run = runQz7(root.root(), log.path());

        EXPECT_NE(run.exitCode, 0);
        const QStringList messages = messagesOf(run);
        ASSERT_EQ(messages.size(), 1) << run.stderrText.toStdString();
        EXPECT_TRUE(messages.first().contains(store)) << messages.first().toStdString();
        EXPECT_TRUE(messages.first().contains(QStringLiteral("повреждён"))) << messages.first().toStdString();
        QFile after(store);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_TRUE(after.readAll() == c.bytes) << "the damaged store was changed";
        EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
    }
}

// A store whose damage lies past its first pages (a page of the certificates near the end of the
// file), or whose record of what the central database holds has another shape, is told at the
// start naming its file and what to do, and the run ends without writing over the damage.
TEST_F(StartupRun, AStoreDamagedPastItsFirstPagesOrOfAnotherLayoutIsToldAndLeftAsItWas)
{
    const QString store = root.file(QStringLiteral("data/QZ7.sqb"));
    const QString marker = QStringLiteral("ЗДЕСЬ-ПОВРЕЖДЕНИЕ-0123456789");
    const struct
    {
        const char *label;
        const char *statement;  // run on the demo's store first (none when null)
        bool damagePage;        // then the page of the last certificate damaged
        const char *said;       // besides the file and what to do
    } cases[] = {
        {"a late page of the certificates damaged", nullptr, true, "повреждён"},
        {"CentralCopy a view", "DROP TABLE CentralCopy; CREATE VIEW CentralCopy AS SELECT id AS idM, x'00' AS Stamp FROM mcod",
         false, "CentralCopy"},
        {"CentralCopy of another shape", "DROP TABLE CentralCopy; CREATE TABLE CentralCopy (id INTEGER, Stamp BLOB)", false,
         "CentralCopy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        makeDemo(root.root());   // a first run again: no login
        qint64 pageSize = 0;
        {
            Platform::Sql::Connection db(store);
            if (c.statement)
                db.exec(QString::fromUtf8(c.statement));
            Platform::Sql::Statement last(db, QStringLiteral("UPDATE mcod SET comment = :marker WHERE id = (SELECT max(id) FROM mcod)"));
            last.bindWide(QStringLiteral("marker"), marker).exec();
            Platform::Sql::Statement size(db, QStringLiteral("PRAGMA page_size"));
            ASSERT_TRUE(size.step());
            pageSize = size.columnInt64(0);
        }
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        if (c.damagePage) {
            const qsizetype at = bytes.indexOf(QByteArray(reinterpret_cast<const char *>(marker.utf16()), marker.size() * 2));
            ASSERT_GE(at, 0);
            const qsizetype page = at / pageSize;
            ASSERT_GE(page, 3) << "the certificate lies on one of the first pages";
            // The page's header and its first cell pointers become noise.
            for (qsizetype i = 0; i < 16; ++i)
                bytes[page * pageSize + i] = char(0xFF - i);
            root.write(QStringLiteral("data/QZ7.sqb"), bytes);
        }

        const RunResult run = runQz7(root.root(), log.path());

        EXPECT_NE(run.exitCode, 0);
        const QStringList told = messagesOf(run).filter(QStringLiteral("невозможна"));
        ASSERT_EQ(told.size(), 1) << run.stderrText.toStdString();
        EXPECT_TRUE(told.first().contains(store)) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QString::fromUtf8(c.said))) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("из резервной копии"))) << told.first().toStdString();
        QFile after(store);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        const QByteArray now = after.readAll();
        if (c.damagePage) {
            // The damaged page stays as it was found.
            const qsizetype at = bytes.indexOf(QByteArray(reinterpret_cast<const char *>(marker.utf16()), marker.size() * 2));
            const qsizetype page = at / pageSize;
            EXPECT_TRUE(now.mid(page * pageSize, pageSize) == bytes.mid(page * pageSize, pageSize));
        } else {
            EXPECT_TRUE(now == bytes) << "the store was changed";
        }
        EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
    }
}

// What a restore of the register killed half-way leaves (the packet copy, the report, the work
// copy with its journal) goes at the next start that holds the store, whatever its age; a work
// copy alone is what a failed replacement kept and named to the user, and stays; while another
// run holds the store nothing of a restore is touched.
TEST_F(StartupRun, LeftoversOfARestoreCutShortGoAtTheNextStartThatHoldsTheStore)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // the first start makes the store
    const QStringList all = {QStringLiteral("temp.cod"), QStringLiteral("temp.report.json"), QStringLiteral("temp.sqb"),
                             QStringLiteral("temp.sqb-journal")};
    const struct
    {
        const char *label;
        QStringList planted;
        bool otherRunHolds;
        QStringList left;
    } cases[] = {
        {"killed while the worker wrote", all, false, {}},
        {"killed while the packet was copied", {QStringLiteral("temp.cod")}, false, {}},
        {"killed between two worker runs", {QStringLiteral("temp.cod"), QStringLiteral("temp.report.json"), QStringLiteral("temp.sqb")},
         false, {}},
        {"the rows a failed replacement kept", {QStringLiteral("temp.sqb")}, false, {QStringLiteral("temp.sqb")}},
        {"another run holds the store", all, true, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        firstRunAgain();
        for (const QString &name : all)
            QFile::remove(root.file(QStringLiteral("data/") + name));
        for (const QString &name : c.planted)
            root.write(QStringLiteral("data/") + name, "данные восстановления");
        if (c.otherRunHolds) {
            setOption(root.root(), QStringLiteral("NetGuid"), kOtherRun);
            const RunResult run = runQz7(root.root(), log.path());
            EXPECT_TRUE(run.stderrText.contains(QStringLiteral("dialog: Работа остановлена"))) << run.stderrText.toStdString();
            setOption(root.root(), QStringLiteral("NetGuid"), QString());
        } else {
            runUntilReadyThenTerminate(root.root(), log.path());
        }
        QStringList left;
        for (const QString &name : all)
            if (QFile::exists(root.file(QStringLiteral("data/") + name)))
                left << name;
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), c.left.join(QLatin1Char(' ')).toStdString());
    }
}

// A dictionary found damaged is told with the name its file now has: found by the start (the
// counterparties) it stops that run; the goods, read once the first page is up, leave the run
// working. The next start says which dictionary is empty and where its damaged copy lies.
TEST_F(StartupRun, ADamagedDictionaryIsToldAndTheNextStartSaysItIsEmpty)
{
    const struct
    {
        const char *file;
        const char *title;
        bool stopsTheRun;
    } cases[] = {{"a.cod", "Страны", true},
                 {"c.cod", "Контрагенты", true},
                 {"e.cod", "Единицы измерения", true},
                 {"f.cod", "Дополнения", true},
                 {"b.cod", "Товары", false}};
    const auto batchLine = [](QString text) {
        return QStringLiteral("QZ7: ") + text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        makeDemo(root.root());
        const QString name = QString::fromLatin1(c.file);
        const QString path = root.file(QStringLiteral("data/") + name);
        root.write(QStringLiteral("data/") + name, "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");

        RunResult first;
        if (c.stopsTheRun) {
            first = runQz7(root.root(), log.path());
            EXPECT_NE(first.exitCode, 0);
        } else {
            // The run holds its store and goes on; it is ended once it has told the damage.
            QProcess p;
            ASSERT_TRUE(startUntilHeld(p, qz7Environment(root.root(), log.path()), root.root()));
            QElapsedTimer waited;
            waited.start();
            while (!first.stderrText.contains(QStringLiteral("повреждён")) && p.state() == QProcess::Running
                   && waited.elapsed() < 30000) {
                p.waitForReadyRead(100);
                first.stderrText += QString::fromUtf8(p.readAllStandardError());
            }
            EXPECT_EQ(p.state(), QProcess::Running) << "the damage ended the run";
            p.terminate();
            EXPECT_TRUE(p.waitForFinished(30000));
            first.stderrText += QString::fromUtf8(p.readAllStandardError());
        }
        const QStringList copies = QDir(root.file(QStringLiteral("data"))).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1) << first.stderrText.toStdString();
        const QString aside = root.file(QStringLiteral("data/") + copies.first());
        const QString damage = c.stopsTheRun ? GetCaptionFmt(msgDictionaryDamaged, {path, aside})
                                             : GetCaptionFmt(msgDictionaryDamagedInWork, {path, aside, QString::fromUtf8(c.title)});
        EXPECT_TRUE(messagesOf(first).contains(batchLine(damage))) << first.stderrText.toStdString();

        firstRunAgain();   // no login asked
        const RunResult next = runUntilReadyThenTerminate(root.root(), log.path());
        EXPECT_TRUE(messagesOf(next).contains(
            batchLine(GetCaptionFmt(msgDictionaryStartsEmpty, {QString::fromUtf8(c.title), path, aside}))))
            << next.stderrText.toStdString();
        EXPECT_FALSE(next.stderrText.contains(QStringLiteral("повреждён. "))) << "the damage is not told anew";
    }
}

// Files the run read, taken away, cut or garbled while it works, are there again when it ends
// (each spoiled one kept aside as it was), the identity as the run marked it: the next start is
// not stopped by the identity and asks for the login. A dictionary missing at a start is told.
TEST_F(StartupRun, FilesTakenAwayOrSpoiledDuringARunAreThereAgainAfterItsEnd)
{
    const struct
    {
        const char *file;
        const char *how;   // "taken away", "cut" or "garbled"
    } cases[] = {{"a.cod", "taken away"}, {"c.cod", "cut"},     {"e.cod", "garbled"},
                 {"f.cod", "garbled"},    {"i.cod", "garbled"}, {"k.cod", "cut"}};
    const auto path = [this](const char *file) { return root.file(QStringLiteral("data/") + QLatin1String(file)); };
    const auto rows = [&](const char *file) {
        const QByteArray name(file);
        return TestSupport::fileRowTexts(path(file), name == "i.cod" || name == "k.cod", name == "k.cod" ? kDemoKey : QByteArray());
    };
    QProcess p;
    ASSERT_TRUE(startUntilHeld(p, qz7Environment(root.root(), log.path()), root.root()));
    QMap<QString, QStringList> before;
    QMap<QString, QByteArray> spoiled;
    for (const auto &c : cases) {
        before[QLatin1String(c.file)] = rows(c.file);
        ASSERT_FALSE(before[QLatin1String(c.file)].isEmpty()) << c.file;
        QFile f(path(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray sound = f.readAll();
        f.close();
        if (QByteArray(c.how) == "taken away") {
            ASSERT_TRUE(QFile::remove(path(c.file)));
            continue;
        }
        spoiled[QLatin1String(c.file)] = QByteArray(c.how) == "cut" ? sound.left(sound.size() / 2) : QByteArray(sound.size(), '\x5a');
        root.write(QStringLiteral("data/") + QLatin1String(c.file), spoiled[QLatin1String(c.file)]);
    }
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));

    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.how);
        EXPECT_EQ(rows(c.file), before[QLatin1String(c.file)]);
        const QStringList copies =
            QDir(root.file(QStringLiteral("data"))).entryList({QLatin1String(c.file) + QStringLiteral(".damaged-*")}, QDir::Files);
        ASSERT_EQ(copies.size(), spoiled.contains(QLatin1String(c.file)) ? 1 : 0);
        if (!copies.isEmpty()) {
            QFile f(root.file(QStringLiteral("data/") + copies.first()));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), spoiled[QLatin1String(c.file)]);
        }
    }
    // The first run had marked its users set up: the identity written back says so too.
    QByteArray identity;
    ASSERT_TRUE(LoadDataFileToStream(path("i.cod"), identity, true));
    EXPECT_TRUE(identity.contains("usersOld=\"TRUE\""));

    // The next start reads the identity and asks for the login, which the batch cannot give.
    const RunResult next = runQz7(root.root(), log.path());
    EXPECT_TRUE(next.stderrText.contains(QStringLiteral("dialog:  QZ-7: Авторизация => 0"))) << next.stderrText.toStdString();

    // The countries missing at a start: the start says so and goes on.
    ASSERT_TRUE(QFile::remove(path("a.cod")));
    firstRunAgain();
    const RunResult missing = runUntilReadyThenTerminate(root.root(), log.path());
    const QString told = QStringLiteral("QZ7: ") + GetCaptionFmt(msgDictionaryMissing, {QStringLiteral("Страны"), path("a.cod")});
    EXPECT_TRUE(messagesOf(missing).contains(told)) << missing.stderrText.toStdString();
}

namespace {

// The processor time the process has used, and whether it is asleep; nullopt once it is gone.
std::optional<std::pair<bool, qint64>> asleepAndTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // After the command's parenthesis: state, then utime and stime as the 12th and 13th fields.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return std::make_pair(fields.at(0) == "S", fields.at(11).toLongLong() + fields.at(12).toLongLong());
}

// Waits until the run sits waiting for its user (a dialog on the screen): asleep, using no
// processor time, for two seconds on end.
bool waitsForItsUser(QProcess &p)
{
    QElapsedTimer waited;
    waited.start();
    qint64 lastTicks = -1;
    int stillPolls = 0;
    while (p.state() == QProcess::Running && waited.elapsed() < 120000) {
        p.waitForFinished(100);
        const auto now = asleepAndTicks(p.processId());
        if (!now)
            return false;
        stillPolls = now->first && now->second == lastTicks ? stillPolls + 1 : 0;
        lastTicks = now->second;
        if (stillPolls >= 20)
            return true;
    }
    return false;
}

// Whether a process of its own could take the one-run-per-machine lock now.
bool singleInstanceLockFree()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(Platform::acquireSingleInstance(kMutexName) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// A desktop that logs out sends SIGTERM (twice, here) to a run whose start asks something on the
// screen: the login, a damaged dictionary, a dictionary left empty by that damage, the reminder
// to synchronise. The question takes its default answer, as after the login, and the run ends
// at once, freeing the machine's lock and the store's marker.
TEST_F(StartupRun, ASessionEndAtAQuestionOfTheStartEndsTheRunAndFreesItsLocks)
{
    runUntilReadyThenTerminate(root.root(), log.path());   // the store and the administrator exist
    const QString countries = root.file(QStringLiteral("data/a.cod"));
    const struct
    {
        const char *question;
        std::function<void()> prepare;
        QString answered;   // the line the run writes for the question answered in the clerk's place
    } cases[] = {
        {"the login", [] {}, QStringLiteral("dialog:  QZ-7: Авторизация => 0")},
        {"a damaged dictionary",
         [&] {
             firstRunAgain();
             root.write(QStringLiteral("data/a.cod"), "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
         },
         QStringLiteral("message: QZ7: Файл справочника ") + countries + QStringLiteral(" повреждён.")},
        {"a dictionary left empty by its damage", [&] { firstRunAgain(); },
         QStringLiteral("message: QZ7: Справочник «Страны» пуст")},
        {"the reminder to synchronise",
         [&] {
             makeDemo(root.root());
             {
                 Platform::Sql::Connection db;
                 db.open(root.file(QStringLiteral("data/QZ7.sqb")));
                 db.exec(QStringLiteral("delete from mcod"));
             }
             setOption(root.root(), QStringLiteral("LastSync"), QString());
             addCertificateChangedDaysAgo(root.root(), 8);
         },
         QStringLiteral("dialog: QZ7 => ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        c.prepare();
        QProcessEnvironment env = qz7Environment(root.root(), log.path());
        env.insert(QStringLiteral("QZ7_BATCH"), QStringLiteral("0"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QZ7_BINARY), {});
        ASSERT_TRUE(p.waitForStarted());
        const bool asking = waitsForItsUser(p);
        EXPECT_TRUE(asking) << "the run never waited for its user";
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        const bool ended = p.waitForFinished(60000);
        EXPECT_TRUE(ended) << "the run outlived the session";
        if (!ended) {
            p.kill();
            p.waitForFinished(30000);
        }
        const QString said = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(said.contains(c.answered)) << said.toStdString();
        EXPECT_EQ(ids(log).last(), QStringLiteral("0x40000207"));
        EXPECT_TRUE(singleInstanceLockFree());
        EXPECT_TRUE(option(root.root(), QStringLiteral("NetGuid")).isEmpty());
    }
}

namespace {

// The offscreen desktop of a run: one screen of the given size, windows without frames.
QString screenOfSize(const QTemporaryDir &dir, QSize size)
{
    const QString path = dir.filePath(QStringLiteral("screen-%1x%2.json").arg(size.width()).arg(size.height()));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": false, \"screens\": "
                           "[{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                           "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                .arg(size.width())
                .arg(size.height())
                .toUtf8());
    return QStringLiteral("offscreen:configfile=") + path;
}

// The main window's element of the layout file.
pugi::xml_node mainWindowElement(pugi::xml_document &doc)
{
    return doc.document_element().find_child([](pugi::xml_node n) { return QByteArray(n.name()) == "TfMain"; });
}

} // namespace

// The main window's size and place as the layout file holds them are kept on the screen there
// is now: a size of 2^31-1 (a spoilt file), one of no pixels or below, a place far off the
// screen, a place on a second screen no longer attached. Applied so at the start and written
// back so at the exit, at 1024x768 and at 1280x1024.
TEST_F(StartupRun, AStoredWindowSizeOrPlaceIsKeptOnTheScreen)
{
    const QString layout = root.file(QStringLiteral("appdata/Halvern/QZ7/") + QLatin1String(kLayoutFileName));
    runUntilReadyThenTerminate(root.root(), log.path());
    QFile written(layout);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the first run wrote no layout";
    const QByteArray firstLayout = written.readAll();
    written.close();
    QTemporaryDir screens;
    const struct
    {
        const char *name;
        QSize screen;
        const char *left, *top, *width, *height;
    } cases[] = {
        {"the largest size", {1024, 768}, "0", "0", "2147483647", "2147483647"},
        {"the largest size and place", {1280, 1024}, "2147483647", "2147483647", "2147483647", "2147483647"},
        {"a size below nothing", {1024, 768}, "10", "10", "-2147483648", "-5"},
        {"no size", {1024, 768}, "10", "10", "0", "0"},
        {"a place far off the screen", {1024, 768}, "-2147483648", "-30000", "800", "600"},
        {"a place on a second screen now gone", {1024, 768}, "1300", "200", "900", "700"},
        {"a place on a second screen now gone", {1280, 1024}, "1700", "1100", "1280", "1024"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.screen.width()));
        firstRunAgain();
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(firstLayout.constData(), size_t(firstLayout.size())));
        pugi::xml_node main = mainWindowElement(doc);
        ASSERT_TRUE(main);
        for (auto [name, value] : {std::pair{"Left", c.left}, {"Top", c.top}, {"Width", c.width}, {"Height", c.height}})
            main.attribute(name).set_value(value);
        std::ostringstream text;
        doc.save(text);
        root.write(QStringLiteral("appdata/Halvern/QZ7/") + QLatin1String(kLayoutFileName), QByteArray::fromStdString(text.str()));

        QProcessEnvironment env = qz7Environment(root.root(), log.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), screenOfSize(screens, c.screen));
        QProcess p;
        ASSERT_TRUE(startUntilHeld(p, env, root.root()));
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(60000));

        pugi::xml_document after;
        ASSERT_TRUE(after.load_file(QFile::encodeName(layout).constData()));
        const pugi::xml_node kept = mainWindowElement(after);
        ASSERT_TRUE(kept);
        const QRect bounds(kept.attribute("Left").as_int(), kept.attribute("Top").as_int(), kept.attribute("Width").as_int(),
                           kept.attribute("Height").as_int());
        EXPECT_FALSE(bounds.isEmpty());
        EXPECT_TRUE(QRect(QPoint(0, 0), c.screen).contains(bounds))
            << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
    }
}
