// Backup copy and its import through the main window's commands (the copy aside with its stop, a
// copy killed while it was put in place imported whole), and the dictionary rebuilds.
#include "AppTestSupport.h"
#include "DialogScripts.h"

#include "app/BackupImport.h"
#include "app/Main.h"
#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "tests/support/DataSetRows.h"
#include "tests/support/FileHolder.h"
#include "tests/support/KillPoints.h"
#include "Globals/codfile/CodFile.h"
#include "Platform/sqlite/Sqlite.h"

#include <QAction>
#include <QDate>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/MainWindowMessages.h"
#include "Platform/Today.h"

using Platform::MsgButton;

namespace {

// Drives the main window's archive, restore and dictionary commands on a demo program folder and
// judges them by what is left: raw file bytes, message boxes, the status bar and the log. The
// fixture logs user 1 in, claims the register with a session marker and opens the window. Dialog
// answers are queued before an action is triggered, because the dialogs run inside that call. The
// copy goes on after its command returns, so tests pump events until it ends, while the import and
// the rebuilds are checked straight after the trigger. The rebuild tests at the end use the same
// fixture and fill the register's tables by SQL.
const QString kSession = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString kCommonUser = QStringLiteral("COMMON_USER");

// A file that can't be opened gives an empty array, so two missing files compare as equal. Where a
// missing file matters, its existence is asserted separately.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens the database by path through a store of its own, so one helper reads the marker of a
// backup as well as of the program folder.
QString marker(const QString &database)
{
    LocalStore store(database);
    store.connect();
    return store.ReadOption(kCommonUser, QStringLiteral("NetGuid"));
}

// Takes the top level only, without hidden files. QFile::copy doesn't overwrite and its result
// isn't looked at, so the target should be an empty folder.
void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

class Backup : public ::testing::Test
{
protected:
    // The order matters: the login comes before SetEnableActions, which sets the commands for the
    // current user. An empty answer from ClaimNetGuid is taken as success; from then on the
    // register carries kSession, which the marker checks look for.
    void SetUp() override
    {
        store.LogInAs(1);
        ASSERT_TRUE(store.dm().Store()->ClaimNetGuid(kSession).isEmpty());
        main = std::make_unique<TfMain>(store.run(), &store.dm());
        main->SetEnableActions();
    }
    // The window holds a pointer to the store's data module and was built on its run, so it goes
    // while both still exist.
    void TearDown() override { main.reset(); }

    QString data(const QString &name) const { return store.root().file(QStringLiteral("data/") + name); }
    // The chosen folder: long, and named in letters outside Windows-1251.
    QString target() const
    {
        // The fillers alone add 80 + 120 + 60 = 260 characters, so the path passes 260 wherever
        // the temporary folder lies. Each single name still fits the usual 255-byte limit of a
        // file system: the first takes 51 + 80 * 2 = 211 bytes in UTF-8.
        return archive.path() + QStringLiteral("/Резервные копии ΑΒΓ 日本語 — ") + QString(80, QChar(0x0416)) +
               QStringLiteral("/второй уровень ") + QString(120, QLatin1Char('x')) + QStringLiteral("/третий ") +
               QString(60, QLatin1Char('y'));
    }
    QString backupFolder() const
    {
        // The 5 and 1 must agree with what the program uses for the demo installation and with the
        // direct SaveBaseToArj call below; otherwise the tests would look in a folder that nobody
        // wrote.
        return target() + QLatin1Char('/') + BackupFolderName(5, 1, Platform::today());
    }
    QMap<QString, QByteArray> dataFiles() const
    {
        QMap<QString, QByteArray> out;
        // Only the obligatory files are taken. The optional ones, such as b.cod, may not exist yet
        // and are checked by name where they matter.
        for (const QString &name : BackupFileNames())
            out.insert(name, bytesOf(data(name)));
        return out;
    }
    // Makes a copy the way a user does and returns once it has ended. A failed ASSERT in here
    // leaves only this helper, not the test that called it.
    void exportBackup()
    {
        ASSERT_TRUE(QDir().mkpath(target()));
        ASSERT_GT(backupFolder().size(), 260);
        QString caption;
        // The caption is filled in while the dialog is answered, which happens inside trigger(),
        // so a local variable lives long enough.
        script.onModal(AppTest::ChooseFolder(target(), &caption));
        ASSERT_TRUE(main->aExport->isEnabled());
        main->aExport->trigger();
        EXPECT_EQ(caption, QStringLiteral("Выберите папку для сохранения архива"));
        waitForTheCopy();
    }
    // The copy runs aside: its end comes through the window's events.
    void waitForTheCopy()
    {
        // Two minutes is only a ceiling: a copy that hangs ends the loop and fails the assertion
        // instead of blocking the whole run.
        QDeadlineTimer enough(120000);
        while (main->BackupCopyRunning() && !enough.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(main->BackupCopyRunning());
    }
    // Looked up by object name, so it is null when the window has no such action; the test that
    // uses it asserts this first.
    QAction *stopAction() const { return main->findChild<QAction *>(QStringLiteral("aExportStop")); }
    QStringList messageTexts() const
    {
        // Collects the texts since the fixture was built, not since the last command. An empty
        // list after several exports therefore means that none of them opened a message box.
        QStringList out;
        for (const auto &m : script.messages())
            out << m.text;
        return out;
    }

    // Members are destroyed in reverse order, so the window, declared last, would go before the
    // store even without TearDown.
    AppTest::DemoStore store;
    Platform::ScriptedDialogs script;
    QTemporaryDir archive;
    std::unique_ptr<TfMain> main;
};

} // namespace

TEST_F(Backup, ExportThenImportRoundTripsEveryDataFileAndFreesTheStore)
{
    // The goods dictionary has a file once it was changed.
    store.dm().Goods().AppendRecord({QVariant(), QStringLiteral("Мёд липовый")});
    // b.cod appears on disk only through this save; without it the optional file would be missing
    // from the copy and the loop below would fail.
    store.dm().SaveAll();
    ASSERT_TRUE(QFile::exists(data(QStringLiteral("b.cod"))));
    exportBackup();
    std::cerr << messageTexts().join(" / ").toStdString() << std::endl;
    for (const QString &name : BackupFileNames() + BackupOptionalFileNames())
        ASSERT_TRUE(QFile::exists(backupFolder() + QLatin1Char('/') + name)) << name.toStdString();
    // A backup made while the run holds the store carries the run's marker.
    ASSERT_EQ(marker(backupFolder() + QStringLiteral("/QZ7.sqb")), kSession);

    // Work after the backup that the import must undo: a user more, a counterparty more.
    store.dm().cdsIus.AppendRecord({QVariant(), QStringLiteral("Позже добавленный"), QByteArray("X"), 0});
    store.dm().Goods().AppendRecord({QVariant(), QStringLiteral("Сахар")});
    store.dm().SaveAll();
    // Guards the comparison after the import: had the files not changed since the backup, equal
    // bytes would prove nothing.
    for (const char *name : {"k.cod", "b.cod"})
        ASSERT_NE(bytesOf(data(QString::fromLatin1(name))), bytesOf(backupFolder() + QLatin1Char('/') + QString::fromLatin1(name)));

    QString caption;
    script.onModal(AppTest::ChooseFolder(backupFolder(), &caption));
    script.answerNext(MsgButton::Yes);
    main->aImport->trigger();
    EXPECT_EQ(caption, QStringLiteral("Выберите папку с сохраненным архивом"));
    ASSERT_EQ(script.messages().size(), 2);
    // With No as the default, a careless Enter doesn't replace the data.
    EXPECT_EQ(script.messages()[0].defaultButton, MsgButton::No) << "the replacement is asked first";
    EXPECT_EQ(script.messages()[1].text, GetCaption(msgImportDone));
    EXPECT_EQ(script.messages()[1].icon, Platform::MsgIcon::Information) << "a success is no error";
    // Set after a successful import; the refused and the declined imports below expect it to stay
    // false, since there the run goes on.
    EXPECT_TRUE(store.run().WorkStopped);

    // The register is left out because it must differ from the backup's: the copy carries the
    // session marker and the import clears it.
    for (const QString &name : BackupOptionalFileNames() + BackupFileNames())
        if (name != QLatin1String("QZ7.sqb")) {
            EXPECT_EQ(bytesOf(data(name)), bytesOf(backupFolder() + QLatin1Char('/') + name)) << name.toStdString();
        }
    // Three are the users the backup holds; the one appended after it would have made four.
    EXPECT_EQ(store.UsersOnDisk().size(), 3);
    // The next start must not find a marker: the imported store is free.
    EXPECT_TRUE(marker(data(QStringLiteral("QZ7.sqb"))).isEmpty());
    // The same option asked through the running data module, where the line above opened the file
    // anew: both must see the imported register.
    EXPECT_TRUE(store.dm().ReadOption(kCommonUser, QStringLiteral("NetGuid")).isEmpty());
    // Nothing of the staging is left behind.
    EXPECT_EQ(QDir(store.root().data()).entryList({QStringLiteral(".import-*")}, QDir::AllEntries | QDir::Hidden),
              QStringList());
}

TEST_F(Backup, ImportRefusesAnIncompleteOrForeignBackupAndChangesNothing)
{
    exportBackup();
    // spoil damages one fresh copy of a good backup; reasonPart is what the refusal must mention,
    // so a case can't pass by being refused for some other fault.
    struct Case { const char *label; std::function<void(const QString &folder)> spoil; QString reasonPart; };
    const Case cases[] = {
        {"a file missing", [](const QString &f) { QFile::remove(f + QStringLiteral("/f.cod")); }, QStringLiteral("f.cod")},
        {"the configuration of another installation",
         [](const QString &f) {
             DataSet k;
             k.EditFieldDefs() = ConfigurationFields();
             LoadDataSetFromFile(f + QStringLiteral("/k.cod"), k, true, AppTest::kDemoKey);
             SaveDataSetToFile(f + QStringLiteral("/k.cod"), k, true, "00000000000000000000000000000000");
         },
         QStringLiteral("k.cod")},
        {"a configuration without users",
         [](const QString &f) {
             // The packet is whole and written with the demo key, so it can be read; it must be
             // refused for its contents, which is why the reason names the missing users and not
             // the file.
             DataSet k;
             k.EditFieldDefs() = ConfigurationFields();
             k.CreateDataSet();
             k.AppendRecord({QString(), 0, 0});
             SaveDataSetToFile(f + QStringLiteral("/k.cod"), k, true, AppTest::kDemoKey);
         },
         QStringLiteral("нет пользователей")},
        {"the database of another installation",
         [](const QString &f) {
             // The database stays a readable one and only its Key option changes, so this case
             // reaches the check of ownership, unlike the damaged database below.
             LocalStore other(f + QStringLiteral("/QZ7.sqb"));
             other.connect();
             other.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("Key"), QStringLiteral("чужой ключ"));
         },
         QStringLiteral("другой установке")},
        {"a damaged database",
         [](const QString &f) {
             QFile db(f + QStringLiteral("/QZ7.sqb"));
             ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // An SQLite file starts with a fixed header text; 8192 bytes of x have a plausible
             // size but no such header.
             db.write(QByteArray(8192, 'x'));
         },
         QStringLiteral("QZ7.sqb")},
        {"a damaged dictionary",
         [](const QString &f) {
             QFile c(f + QStringLiteral("/c.cod"));
             ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Cut off inside its first tag, so this isn't well-formed XML and fails in parsing,
             // before any look at its fields.
             c.write("<DATAPACKET");
         },
         QStringLiteral("c.cod")},
        // Whole packets, but of another list: the program could find none of their rows.
        {"a goods file of another list",
         [](const QString &f) {
             QFile b(f + QStringLiteral("/b.cod"));
             ASSERT_TRUE(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Well-formed, but with the field Nf1 where the goods list keeps its names in ru. The
             // counterparties case below is the mirror image: ru in place of Nf1.
             b.write(R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="Nf1" fieldtype="string.uni" WIDTH="64"/>)"
                     R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Nf1="ООО «Лес»"/></ROWDATA></DATAPACKET>)");
         },
         QStringLiteral("b.cod")},
        {"a counterparties file without their names",
         [](const QString &f) {
             QFile c(f + QStringLiteral("/c.cod"));
             ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
             c.write(R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="ru" fieldtype="string" WIDTH="64"/>)"
                     R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW ru="шт"/></ROWDATA></DATAPACKET>)");
         },
         QStringLiteral("c.cod")},
    };
    // Taken once for the whole table of cases, so a change made by one refused import would show
    // in that case and in those after it.
    const auto before = dataFiles();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir spoiled;
        copyFolder(backupFolder(), spoiled.path());
        c.spoil(spoiled.path());
        // A script for each case starts its message list empty, which lets the count of two below
        // hold on every pass.
        Platform::ScriptedDialogs answers;
        answers.onModal(AppTest::ChooseFolder(spoiled.path()));
        answers.answerNext(MsgButton::Yes);
        main->aImport->trigger();
        ASSERT_EQ(answers.messages().size(), 2);
        // Message 0 is the question answered with Yes; the refusal comes after it.
        const QString refusal = answers.messages()[1].text;
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Данные из резервной копии не восстановлены"))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(c.reasonPart)) << refusal.toStdString();
        EXPECT_FALSE(store.run().WorkStopped);
        EXPECT_EQ(dataFiles(), before);
        // The run goes on with its own store.
        EXPECT_EQ(store.dm().ReadOption(kCommonUser, QStringLiteral("NetGuid")), kSession);
    }
}

namespace {

bool waitWindowShown()
{
    // The wait window is found by its title among the application's top-level windows. It must
    // also be visible, as a hidden window can remain in that list.
    for (const QWindow *w : QGuiApplication::topLevelWindows())
        if (w->title() == QLatin1String("WaitNew") && w->isVisible())
            return true;
    return false;
}

// The mark a register in a day's folder carries; "нет" when the folder has no register.
QString tagOf(const QString &database)
{
    // Asked before connecting, so that a store is opened only on a database that is really there.
    if (!QFileInfo(database).isFile())
        return QStringLiteral("нет");
    LocalStore store(database);
    store.connect();
    return store.ReadOption(kCommonUser, QStringLiteral("BackupTag"));
}

} // namespace

// "Создать архив" copies aside: the command returns at once with the wait window shown, its stop
// offered and the copy and the import held back; stopped (from the menu, or by leaving the
// program), it leaves the day's earlier copy whole. A copy let go ends made, the identity in it.
TEST_F(Backup, TheCopyRunsAsideAndItsStopKeepsTheEarlierCopy)
{
    exportBackup();
    const QByteArray morning = bytesOf(backupFolder() + QStringLiteral("/k.cod"));
    // Makes the users differ from the morning's copy. If a stopped copy were put in place all the
    // same, k.cod would no longer match the bytes kept above.
    store.dm().cdsIus.AppendRecord({QVariant(), QStringLiteral("Позже добавленный"), QByteArray("X"), 0});
    const struct
    {
        const char *label;
        std::function<void()> stop;
    } cases[] = {
        {"Прервать создание архива", [this] { stopAction()->trigger(); }},
        {"the window closed", [this] { main->close(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Another process holds the register for now: the copy waits for it, giving way.
        FileHolder other(data(QStringLiteral("QZ7.sqb")), FileHolder::Hold::Writing);
        ASSERT_TRUE(other.Holding());
        script.onModal(AppTest::ChooseFolder(target()));
        main->aExport->trigger();
        // The checks down to the status bar run before any events are pumped, so they show the
        // state in which the command itself left the window.
        ASSERT_NE(stopAction(), nullptr) << "no stop for the copy";
        EXPECT_TRUE(main->BackupCopyRunning()) << "the command waited for the copy";
        EXPECT_TRUE(stopAction()->isEnabled());
        EXPECT_TRUE(stopAction()->isVisible());
        EXPECT_FALSE(main->aExport->isEnabled());
        EXPECT_FALSE(main->aImport->isEnabled());
        EXPECT_EQ(main->MainStatusBar->currentMessage(), QStringLiteral("Создаётся архив в папке ") + target());
        QDeadlineTimer enough(60000);
        while (!waitWindowShown() && !enough.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(waitWindowShown());
        // The stop comes before the register is let go. In the other order the copy could finish
        // in between and replace the morning's one.
        c.stop();
        other.End();
        waitForTheCopy();
        EXPECT_EQ(main->MainStatusBar->currentMessage(),
                  QStringLiteral("Создание архива прервано: в папке дня осталась прежняя копия"));
        EXPECT_EQ(messageTexts(), QStringList());
        EXPECT_EQ(bytesOf(backupFolder() + QStringLiteral("/k.cod")), morning);
        // Looks for folders only, hidden ones included: the earlier copy consists of plain files,
        // so any folder here would be a leftover of the stopped copy.
        EXPECT_EQ(QDir(backupFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << "nothing of the stopped copy is left";
        EXPECT_FALSE(stopAction()->isVisible());
        EXPECT_TRUE(main->aExport->isEnabled());
        EXPECT_TRUE(main->aImport->isEnabled());
    }
    // The second case closed the window, but the fixture still owns it, so the same object can run
    // one more copy to its end.
    exportBackup();
    EXPECT_EQ(main->MainStatusBar->currentMessage(), QStringLiteral("Архив создан в папке ") + target());
    EXPECT_EQ(messageTexts(), QStringList());
    EXPECT_EQ(bytesOf(backupFolder() + QStringLiteral("/k.cod")), bytesOf(data(QStringLiteral("k.cod"))));
    // The test never saves the appended user itself; a k.cod that differs from the morning's shows
    // that the program wrote the row out.
    EXPECT_NE(bytesOf(backupFolder() + QStringLiteral("/k.cod")), morning);
    EXPECT_EQ(bytesOf(backupFolder() + QStringLiteral("/i.cod")), bytesOf(data(QStringLiteral("i.cod"))));
}

// A day's copy killed while its files were put in place leaves its folder between two copies
// until it is settled: "Восстановить из архива" settles it first and imports one copy whole,
// never the evening's register beside the morning's users. The import leaves this machine's
// identity as it is.
TEST_F(Backup, ACopyKilledWhileItWasPutInPlaceIsImportedWhole)
{
    // The mark tells the two registers apart by a read option; the other files are told apart by
    // their bytes.
    ASSERT_TRUE(store.dm().Store()->SaveOption(kCommonUser, QStringLiteral("BackupTag"), QStringLiteral("утро")));
    exportBackup();
    QMap<QString, QByteArray> morning;
    for (const QString &name : BackupFileNames())
        morning.insert(name, bytesOf(backupFolder() + QLatin1Char('/') + name));
    // The evening: a user more, a mark in the register.
    store.dm().cdsIus.AppendRecord({QVariant(), QStringLiteral("Позже добавленный"), QByteArray("X"), 0});
    store.dm().SaveAll();
    ASSERT_TRUE(store.dm().Store()->SaveOption(kCommonUser, QStringLiteral("BackupTag"), QStringLiteral("вечер")));
    const auto evening = dataFiles();
    // Which copy the folder holds as its files lie: "утро", "вечер", or "" for neither whole.
    const auto held = [&](const QString &folder, const QMap<QString, QByteArray> &earlier,
                          const QMap<QString, QByteArray> &later) -> QString {
        // The register's mark sets the expectation and every other file must agree with it. With
        // the register marked "вечер" and k.cod still holding the morning's bytes, the file yields
        // "утро" and the result is empty. A folder without a register gives "нет", which no file
        // can match, so it counts as neither copy too.
        const QString tag = tagOf(folder + QStringLiteral("/QZ7.sqb"));
        for (const QString &name : BackupFileNames()) {
            if (name == QLatin1String("QZ7.sqb"))
                continue;
            const QByteArray bytes = bytesOf(folder + QLatin1Char('/') + name);
            const QString of = bytes == earlier.value(name) ? QStringLiteral("утро")
                               : bytes == later.value(name) ? QStringLiteral("вечер")
                                                            : QString();
            if (of != tag)
                return {};
        }
        return tag;
    };
    // Calls the copy directly, without the window, since it is run again and again to be killed.
    const auto copy = [&] { SaveBaseToArj(target(), 5, 1, nullptr); };
    int step = 1;
    // Kills the copy at step 1, then 2 and so on, each run starting from the folder the last one
    // left, and stops at the first mixed state. A run that finishes means there are no more steps
    // to try; the assertion after the loop then fails if the folder holds one whole copy. The 3000
    // only bounds the search.
    for (; step < 3000; ++step) {
        if (KillPoints::RunKilledAt(step, copy) == KillPoints::Outcome::Finished)
            break;
        if (held(backupFolder(), morning, evening).isEmpty())
            break;
    }
    ASSERT_TRUE(held(backupFolder(), morning, evening).isEmpty()) << "no step left the folder between two copies";

    // Read before the import, so that the last check can show the machine's own i.cod was not
    // replaced.
    const QByteArray identity = bytesOf(data(QStringLiteral("i.cod")));
    script.onModal(AppTest::ChooseFolder(backupFolder()));
    script.answerNext(MsgButton::Yes);
    main->aImport->trigger();
    EXPECT_EQ(messageTexts().last(), GetCaption(msgImportDone)) << messageTexts().join(" / ").toStdString();
    // Either copy will do, the morning's or the evening's, as long as all files belong to the same
    // one.
    const QString imported = held(store.root().data(), morning, evening);
    EXPECT_FALSE(imported.isEmpty()) << "killed at step " << step << ": the import took files of two copies";
    EXPECT_EQ(bytesOf(data(QStringLiteral("i.cod"))), identity);
}

TEST_F(Backup, ImportRefusedAtTheQuestionCopiesNothing)
{
    exportBackup();
    // Makes the program's data differ from the backup; otherwise an import that ignored the No
    // could go unnoticed.
    store.dm().cdsIus.AppendRecord({QVariant(), QStringLiteral("Позже добавленный"), QByteArray("X"), 0});
    store.dm().SaveAll();
    const auto before = dataFiles();
    script.onModal(AppTest::ChooseFolder(backupFolder()));
    script.answerNext(MsgButton::No);
    main->aImport->trigger();
    // The question is the only message: after a No there is no report.
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages()[0].icon, Platform::MsgIcon::Question);
    EXPECT_FALSE(store.run().WorkStopped);
    EXPECT_EQ(dataFiles(), before);
}

TEST_F(Backup, ImportIntoAStoreWithCertificatesCopiesNothing)
{
    exportBackup();
    // Inserted after the export, so the backup itself is good and only the certificate in the
    // program's register stands in the way.
    Platform::Sql::Statement insert(store.dm().Store()->db(),
                                    QStringLiteral("insert into mcod (id, RefereceNo, d03, x3, NumLocale, LastDate, STATUS) "
                                                   "values (1, ?, 'BY', 5, 1, 45000, 6)"));
    insert.bindText(0, QStringLiteral("RUBY6005000001")).exec();
    insert.finalize();
    const auto before = dataFiles();
    script.onModal(AppTest::ChooseFolder(backupFolder()));
    // No answer to a question is queued: the single message expected is the refusal, so the user
    // isn't asked to confirm something that can't be done.
    main->aImport->trigger();
    EXPECT_EQ(messageTexts(), QStringList{GetCaption(msgImportStoreNotEmpty)});
    EXPECT_FALSE(store.run().WorkStopped);
    EXPECT_EQ(dataFiles(), before);
}

TEST_F(Backup, NonAdministratorHasNoBackupCommands)
{
    store.LogInAs(2);
    // The login alone doesn't touch the actions; their state is worked out anew for the current
    // user here.
    main->SetEnableActions();
    EXPECT_FALSE(main->aExport->isEnabled());
    EXPECT_FALSE(main->aImport->isEnabled());
}

// ------------------------------------------------------------------------------------------
// Dictionary rebuilds

namespace {

struct Certificate
{
    int id;
    // Names and full entries go in pairs: sender with exporter make a row of part 1, recipient
    // with importer a row of part 2, the first of each pair in Nf1 and the second in Nf2.
    QString sender, exporter, recipient, importer;
    QStringList goods;
};

// Writes straight to the tables: one mcod row for each certificate and one dcod row for each of
// its goods, tied by idM. The id is appended to the number, so id 1 gives RUBY6005000001; a
// one-digit id keeps that length.
void addCertificates(TDM &dm, const QList<Certificate> &certificates)
{
    Platform::Sql::Connection &db = dm.Store()->db();
    for (const Certificate &c : certificates) {
        Platform::Sql::Statement m(db, QStringLiteral("insert into mcod (id, RefereceNo, d03, x3, NumLocale, LastDate, STATUS, "
                                                      "Sender, Exporter, Recipient, Importer) "
                                                      "values (?, ?, 'BY', 5, 1, 45000, 6, ?, ?, ?, ?)"));
        m.bindInt64(0, c.id).bindText(1, QStringLiteral("RUBY600500000") + QString::number(c.id));
        m.bindWide(2, c.sender).bindWide(3, c.exporter).bindWide(4, c.recipient).bindWide(5, c.importer);
        m.exec();
        for (const QString &name : c.goods) {
            Platform::Sql::Statement d(db, QStringLiteral("insert into dcod (idM, d8) values (?, ?)"));
            d.bindInt64(0, c.id).bindWide(1, name).exec();
        }
    }
}

} // namespace

// Adds nothing to the fixture; it only gives the rebuild tests a suite name of their own.
class Rebuild : public Backup
{
};

TEST_F(Rebuild, CounterpartiesAreReplacedByTheRegistersParties)
{
    // Certificates 1 and 2 share a sender, which makes one row of part 1; their two recipients
    // make two rows of part 2, the second with an empty Nf2. Certificate 3 has no parties and adds
    // nothing, so three rows are expected.
    addCertificates(store.dm(), {
        {1, QStringLiteral("ООО «Лес»"), QStringLiteral("ООО «Лес», Архангельск"), QStringLiteral("ТОО «Степь»"), QStringLiteral("ТОО «Степь», Астана"), {}},
        {2, QStringLiteral("ООО «Лес»"), QStringLiteral("ООО «Лес», Архангельск"), QStringLiteral("ОАО «Озеро»"), QString(), {}},
        {3, QString(), QString(), QString(), QString(), {}},
    });
    const bool filteredBefore = store.dm().cdsC.Filtered();
    script.answerNext(MsgButton::Yes);
    main->aContent->trigger();
    // The whole set is compared, so the counterparties the demo folder came with must be gone.
    EXPECT_EQ(TestSupport::rowSet(store.dm().cdsC, {QStringLiteral("part"), QStringLiteral("Nf1"), QStringLiteral("Nf2")}),
              (QSet<QString>{QStringLiteral("1|ООО «Лес»|ООО «Лес», Архангельск"),
                             QStringLiteral("2|ТОО «Степь»|ТОО «Степь», Астана"), QStringLiteral("2|ОАО «Озеро»|")}));
    // This list gets its filter state back after the rebuild, while the goods list below ends with
    // its filter off.
    EXPECT_EQ(store.dm().cdsC.Filtered(), filteredBefore);
    EXPECT_EQ(main->MainStatusBar->currentMessage(), GetCaption(msgListFinished));
}

TEST_F(Rebuild, GoodsAreReplacedByTheRegistersGoodsAndTheFilterIsOff)
{
    addCertificates(store.dm(), {{1, {}, {}, {}, {}, {QStringLiteral("Мёд липовый"), QStringLiteral("Сахар")}},
                                 {2, {}, {}, {}, {}, {QStringLiteral("Мёд липовый"), QString()}}});
    // Switched on beforehand, so that finding it off afterwards is the doing of the rebuild.
    store.dm().Goods().SetFiltered(true);
    script.answerNext(MsgButton::Yes);
    main->aLoadGoods->trigger();
    // Four goods rows, with one name twice and one empty, come down to two names.
    EXPECT_EQ(TestSupport::rowSet(store.dm().Goods(), {QStringLiteral("ru")}), (QSet<QString>{QStringLiteral("Мёд липовый"), QStringLiteral("Сахар")}));
    EXPECT_FALSE(store.dm().Goods().Filtered());
    EXPECT_TRUE(store.dm().Goods().Filter().isEmpty());
    EXPECT_EQ(main->MainStatusBar->currentMessage(), GetCaption(msgListFinished));
}

TEST_F(Rebuild, AFailedReadKeepsTheOldListAndSaysSo)
{
    struct Case
    {
        const char *label;
        // Pointers to members and functions keep the table free of any one window or store; they
        // are applied to the fixture's objects inside the loop.
        QAction *TfMain::*action;
        DataSet &(*list)(TDM &);
        // Takes away the table the rebuild reads, by renaming or dropping it, so its query fails
        // with a real database error.
        const char *breakSql;
        QStringList fields;
        const char *handlerContext;   // the main window's entry
        const char *listContext;      // the data module's entry
    };
    const Case cases[] = {
        {"counterparties", &TfMain::aContent, [](TDM &d) -> DataSet & { return d.cdsC; }, "alter table mcod rename to mcod_gone",
         {QStringLiteral("part"), QStringLiteral("Nf1"), QStringLiteral("Nf2")}, "Main.TfMain.aContentExecute",
         "TDM.UpdateContragents3();"},
        {"goods", &TfMain::aLoadGoods, [](TDM &d) -> DataSet & { return d.Goods(); }, "drop table dcod", {QStringLiteral("ru")}, "Main.TfMain.aLoadGoodsExecute",
         "TDM.UpdateGoods();"},
    };
    // Counts the caught-error entries whose first string is the given context, which tells the two
    // places that log the same failure apart.
    const auto entriesOf = [this](const char *context) {
        int n = 0;
        for (const QJsonObject &e : store.log().withId(evCaughtError))
            n += e.value(QStringLiteral("strings")).toArray().first().toString() == QLatin1String(context);
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        DataSet &list = c.list(store.dm());
        const QSet<QString> before = TestSupport::rowSet(list, c.fields);
        // An empty list would look the same before and after, and the test would then prove
        // nothing about keeping it.
        ASSERT_FALSE(before.isEmpty());
        store.dm().Store()->db().exec(QString::fromLatin1(c.breakSql));
        script.answerNext(MsgButton::Yes);
        (main.get()->*c.action)->trigger();
        EXPECT_EQ(TestSupport::rowSet(list, c.fields), before);
        EXPECT_EQ(main->MainStatusBar->currentMessage(), GetCaption(msgActionFailed));
        // The failure is written once by the data module and once by the main window's action.
        EXPECT_EQ(entriesOf(c.handlerContext), 1);
        EXPECT_EQ(entriesOf(c.listContext), 1);
    }
    // Two cases with two entries each make four, so no third place logged either failure.
    EXPECT_EQ(store.log().withId(evCaughtError).size(), 4);
}

TEST_F(Rebuild, DeclinedRebuildChangesNothing)
{
    // With this certificate in the register a rebuild would leave just "А" and "В" in Nf1, so a
    // rebuild run in spite of the No would change the set.
    addCertificates(store.dm(), {{1, QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г"), {}}});
    const QSet<QString> before = TestSupport::rowSet(store.dm().cdsC, {QStringLiteral("Nf1")});
    script.answerNext(MsgButton::No);
    main->aContent->trigger();
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages()[0].text, GetCaption(msgCounterpartyRebuildQuestion));
    EXPECT_EQ(script.messages()[0].defaultButton, MsgButton::No);
    EXPECT_EQ(TestSupport::rowSet(store.dm().cdsC, {QStringLiteral("Nf1")}), before);
    // The status bar gets the finishing text after a No as well; only a failed rebuild shows
    // another one.
    EXPECT_EQ(main->MainStatusBar->currentMessage(), GetCaption(msgListFinished));
}
