// The main window's restore of an empty register from a central-database packet, with the real
// Quillon writing the rows: what a packet with good and bad rows leaves in the store after the
// user's answer, and what a worker that dies or makes no progress leaves (the store as it was).
#include "app/Main.h"
#include "app/RegisterRestore.h"
#include "app/EditorWiring.h"
#include "app/RegisterWiring.h"
#include "app/SyncWiring.h"
#include "app/UpdateWiring.h"
#include "app/WorkerLauncher.h"
#include "AppTestSupport.h"
#include "DialogScripts.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/LocalStore.h"
#include "editor/EditSQLite.h"
#include "register/ListSQLite.h"
#include "sync/Sync.h"
#include "worker/tests/RestorePacket.h"
#include "tests/support/CommittingWriter.h"
#include "tests/support/QelLogin.h"

#include "Platform/AppRoot.h"

#include <QAction>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Platform/messages/MainWindowMessages.h"

namespace {

using Platform::Sql::Statement;

struct Restoring
{
    AppTest::DemoStore demo;
    Platform::ScriptedDialogs dialogs;
    TfMain main{demo.run(), &demo.dm()};
    TRegisterRestore *restore = nullptr;

    Restoring()
    {
        demo.LogInAs(1);
        demo.dm().Store()->db().exec(QStringLiteral("DELETE FROM mcod; DELETE FROM dcod;"));
        main.Launcher.SetProgramForTests(QStringLiteral(QUILLON_BINARY));
        WireRegister(main, demo.dm());
        WireRestore(main, demo.dm());
        restore = main.findChild<TRegisterRestore *>();
        main.show();
        main.FormShow();
    }

    QString data(const QString &name) const { return demo.root().data() + QLatin1Char('/') + name; }

    // The packet as the synchronisation window saves it: zipped, enciphered with the chamber key.
    QString savePacket(const QByteArray &packet) const
    {
        const QString path = demo.root().file(QStringLiteral("DownLoad/DataFromServer.cod"));
        demo.root().write(QStringLiteral("DownLoad/DataFromServer.cod"), RestoreTest::Saved(packet, AppTest::kDemoKey));
        return path;
    }

    QByteArray storeDigest() const
    {
        QFile f(data(QStringLiteral("QZ7.sqb")));
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
    }

    // Runs the action with the packet chosen and waits until the restore has ended.
    void run(const QString &packetFile)
    {
        dialogs.onModal(AppTest::ChooseFolder(packetFile));
        main.aRollback->trigger();
        const QDeadlineTimer deadline(120000);
        while (restore->Running() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        ASSERT_FALSE(restore->Running());
    }

    QStringList rows()
    {
        Statement q(demo.dm().Store()->db(),
                    QStringLiteral("SELECT id, RefereceNo, actPresent14, actDate14, "
                                   "(SELECT count(*) FROM dcod WHERE idM = mcod.id) FROM mcod ORDER BY id"));
        QStringList out;
        while (q.step())
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(q.columnInt64(0))
                       .arg(q.columnText(1))
                       .arg(q.columnInt64(2))
                       .arg(q.isNull(3) ? QStringLiteral("-") : q.columnText(3))
                       .arg(q.columnInt64(4));
        return out;
    }

    // The worker replaced by one that runs until the file release names is made, and ends
    // without a reply; the file is made on every way out of the test.
    struct StandIn
    {
        QString release;
        ~StandIn() { QFile(release).open(QIODevice::WriteOnly); }
    };
    std::unique_ptr<StandIn> standInWorker()
    {
        std::unique_ptr<StandIn> standIn(new StandIn{demo.root().file(QStringLiteral("release"))});
        const QString stand = demo.root().file(QStringLiteral("stand-in.sh"));
        demo.root().write(QStringLiteral("stand-in.sh"),
                          "#!/bin/sh\nwhile [ ! -e '" + standIn->release.toUtf8() + "' ]; do sleep 0.05; done\n");
        QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        main.Launcher.SetProgramForTests(stand);
        return standIn;
    }

    QString lastMessage() const { return dialogs.messages().isEmpty() ? QString() : dialogs.messages().last().text; }
};

QByteArray GoodAndBadPacket()
{
    QList<CertPacket::CertificateValues> rows{RestoreTest::Cert(QStringLiteral("RUDE4500000001"), true),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000002"), false),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000003"), true),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000004"), true)};
    rows[2].goods.clear();
    return RestoreTest::WithoutEmptyGoodsList(RestoreTest::Packet(rows, QStringLiteral("88")));
}

TEST(RegisterRestore, GoodAndBadRowsReplaceTheStoreOnlyAfterTheUserAgrees)
{
    Restoring r;
    // The folder the packets are picked from is made, the owner's alone, before the pick.
    r.dialogs.onModal([](QDialog &) { return int(QDialog::Rejected); });
    r.main.aRollback->trigger();
    ASSERT_TRUE(QFileInfo::exists(Platform::appPath(QStringLiteral("DownLoad"))));
    EXPECT_EQ(QFileInfo(Platform::appPath(QStringLiteral("DownLoad"))).permissions() & 0x0077, 0);
    const QString packet = r.savePacket(GoodAndBadPacket());
    const QByteArray before = r.storeDigest();

    // Asked, the user says no: nothing changes and nothing is left behind.
    r.dialogs.answerNext(Platform::MsgButton::No);
    r.run(packet);
    ASSERT_FALSE(r.dialogs.messages().isEmpty());
    const Platform::MessageRequest question = r.dialogs.messages().last();
    EXPECT_EQ(question.defaultButton, Platform::MsgButton::No);
    EXPECT_TRUE(question.text.contains(QStringLiteral("Записано: 3")));
    EXPECT_TRUE(question.text.contains(QStringLiteral("Не удалось записать: 1 (RUDE4500000003)")));
    EXPECT_EQ(r.storeDigest(), before);
    EXPECT_TRUE(r.rows().isEmpty());
    for (const char *name : {"temp.sqb", "temp.cod", "temp.report.json"})
        EXPECT_FALSE(QFile::exists(r.data(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(r.demo.dm().Store()->isConnected());

    // Yes: exactly the good rows, with their acts and goods; the run goes on with them.
    r.dialogs.answerNext(Platform::MsgButton::Yes);
    r.run(packet);
    EXPECT_FALSE(r.lastMessage().contains(QStringLiteral("перезагрузить")));
    EXPECT_TRUE(r.lastMessage().contains(QStringLiteral("Записано сертификатов: 3"))) << r.lastMessage().toStdString();
    EXPECT_EQ(r.dialogs.messages().last().icon, Platform::MsgIcon::Information);
    EXPECT_EQ(r.rows(), QStringList({"2 RUDE4500000001 0 45330 3", "3 RUDE4500000002 1 - 3", "5 RUDE4500000004 0 45330 3"}));
    EXPECT_EQ(r.demo.dm().Store()->ReadOption(LocalStore::CommonUser, QStringLiteral("lastChange")), QStringLiteral("88"));
    EXPECT_EQ(r.demo.dm().Store()->ReadOption(LocalStore::CommonUser, QStringLiteral("ChangeRU")), QStringLiteral("False"));
    for (const char *name : {"temp.sqb", "temp.cod", "temp.report.json"})
        EXPECT_FALSE(QFile::exists(r.data(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(r.main.statusBar()->currentMessage().contains(QStringLiteral("Записано сертификатов: 3")));

    // Now the register is not empty: refused before any dialog.
    const int shown = r.dialogs.modalsShown().size();
    r.main.aRollback->trigger();
    EXPECT_EQ(r.dialogs.modalsShown().size(), shown);
    EXPECT_TRUE(r.lastMessage().contains(QStringLiteral("только в пустую базу")));
}

// Stand-ins for a worker that is killed during its run and one that keeps coming back from the
// same row: the store stays as it was, the work copy goes, and the user reads why.
TEST(RegisterRestore, AWorkerThatDiesOrMakesNoProgressLeavesTheStoreAsItWas)
{
    const struct
    {
        const char *name;
        QByteArray script;
        QString says;
        int launches;
    } cases[] = {
        {"killed", "#!/bin/sh\necho $$ >> \"$QZ7_ROOT/launches\"\nkill -9 $$\n", QStringLiteral("завершилась с ошибкой"), 1},
        {"no progress",
         "#!/bin/sh\necho $$ >> \"$QZ7_ROOT/launches\"\n"
         "printf '{\"start\":0,\"next\":0,\"seen\":1,\"written\":0,\"rolledBack\":[]}' > \"$QZ7_ROOT/data/temp.report.json\"\n"
         "echo 'QZ7R 1025 0 2'\n",
         QStringLiteral("запись остановилась на строке 0"), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Restoring r;
        const QString packet = r.savePacket(GoodAndBadPacket());
        const QByteArray before = r.storeDigest();
        const QString stand = r.demo.root().file(QStringLiteral("stand-in.sh"));
        r.demo.root().write(QStringLiteral("stand-in.sh"), c.script);
        QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        r.main.Launcher.SetProgramForTests(stand);
        r.run(packet);
        EXPECT_TRUE(r.lastMessage().contains(c.says)) << r.lastMessage().toStdString();
        EXPECT_EQ(r.storeDigest(), before);
        for (const char *name : {"temp.sqb", "temp.cod", "temp.report.json"})
            EXPECT_FALSE(QFile::exists(r.data(QString::fromLatin1(name)))) << name;
        EXPECT_TRUE(r.demo.dm().Store()->isConnected());
        QFile launches(r.demo.root().file(QStringLiteral("launches")));
        ASSERT_TRUE(launches.open(QIODevice::ReadOnly));
        EXPECT_EQ(launches.readAll().count('\n'), c.launches);
    }
}

// A spoiled blank and the certificate re-made under its number on a new blank are both restored,
// in either order; a row the packet repeats row for row is written once and, being no loss, is
// named in the final word and asks nothing. The synchronisation page counts the restored register.
TEST(RegisterRestore, ASpoiledBlankAndItsReMakeAreRestoredAndARepeatAsksNothing)
{
    Restoring r;
    WireSync(r.main, r.demo.dm());
    const auto cert = [](int status, qint64 blank) {
        CertPacket::CertificateValues v = RestoreTest::Cert(QStringLiteral("RUMD6005000053"), false);
        v.status = qlonglong(status);
        v.blankNumber = blank;
        return v;
    };
    const struct
    {
        const char *name;
        QList<CertPacket::CertificateValues> rows;
        QStringList stored;    // id number status blank
        QString said;
    } cases[] = {
        {"spoiled, then re-made", {cert(8, 5001), cert(7, 5002)},
         {"2 RUMD6005000053 8 5001", "3 RUMD6005000053 7 5002"}, QStringLiteral("Записано сертификатов: 2.")},
        {"re-made, spoiled, the re-made again", {cert(7, 5002), cert(8, 5001), cert(7, 5002)},
         {"2 RUMD6005000053 7 5002", "3 RUMD6005000053 8 5001"},
         QStringLiteral("Записано сертификатов: 2. Повторов в пакете: 1 (сертификат записан один раз).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        r.demo.dm().Store()->db().exec(QStringLiteral("DELETE FROM mcod; DELETE FROM dcod;"));
        const qsizetype asked = r.dialogs.messages().size();
        r.run(r.savePacket(RestoreTest::Packet(c.rows, QStringLiteral("88"))));
        const QList<Platform::MessageRequest> shown = r.dialogs.messages().mid(asked);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().icon, Platform::MsgIcon::Information) << shown.first().text.toStdString();
        EXPECT_TRUE(shown.first().text.endsWith(c.said)) << shown.first().text.toStdString();
        Statement q(r.demo.dm().Store()->db(), QStringLiteral("SELECT id, RefereceNo, STATUS, d01 FROM mcod ORDER BY id"));
        QStringList stored;
        while (q.step())
            stored << QStringLiteral("%1 %2 %3 %4").arg(q.columnInt64(0)).arg(q.columnText(1)).arg(q.columnInt64(2)).arg(q.columnInt64(3));
        EXPECT_EQ(stored, c.stored);

        r.main.aSync->trigger();
        ASSERT_TRUE(r.main.Pages.sync);
        r.main.Pages.sync->aStatus->trigger();
        EXPECT_TRUE(r.main.Pages.sync->mLog->toPlainText().endsWith(
            QStringLiteral("Сертификатов: выдано 1, испорчено бланков 1, аннулировано 0, дубликатов 0, выдано взамен 0")))
            << r.main.Pages.sync->mLog->toPlainText().toStdString();
    }
}

// The work copy is the register in one state some transaction left, while another process (a
// second run on the folder, a worker of a run gone) commits to it as fast as it can. Each commit
// rewrites every row of two tables with the next generation number, so that a copy torn between
// two commits mixes generations or does not open.
TEST(RegisterRestore, TheWorkCopyIsTheRegisterInOneCommittedStateWhileAnotherProcessWrites)
{
    Restoring r;
    const QString packet = r.savePacket(GoodAndBadPacket());
    const QString store = r.data(QStringLiteral("QZ7.sqb"));
    CommittingWriter::Prepare(r.demo.dm().Store()->db());
    // The stand-in keeps the work copy it was given and dies.
    const QString stand = r.demo.root().file(QStringLiteral("stand-in.sh"));
    r.demo.root().write(QStringLiteral("stand-in.sh"),
                        "#!/bin/sh\nn=$(ls \"$QZ7_ROOT\" | grep -c '^seen-')\n"
                        "cp \"$QZ7_ROOT/data/temp.sqb\" \"$QZ7_ROOT/seen-$n.sqb\"\nkill -9 $$\n");
    QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    r.main.Launcher.SetProgramForTests(stand);

    const pid_t writer = CommittingWriter::Start(store);
    ASSERT_GE(writer, 0);
    constexpr int kRestores = 8;
    for (int i = 0; i < kRestores && !HasFailure(); ++i)
        r.run(packet);
    CommittingWriter::End(writer);

    QSet<qint64> generations;
    for (int i = 0; i < kRestores; ++i) {
        SCOPED_TRACE("restore " + std::to_string(i + 1));
        const QString copy = r.demo.root().file(QStringLiteral("seen-%1.sqb").arg(i));
        ASSERT_TRUE(QFileInfo::exists(copy));
        const CommittingWriter::Generations held = CommittingWriter::Read(copy);
        EXPECT_TRUE(held.failure.isEmpty()) << "the work copy does not open: " << held.failure.toStdString();
        EXPECT_EQ(held.integrity, QStringLiteral("ok"));
        EXPECT_EQ(held.distinct, 1) << "the work copy mixes the generations of two commits";
        EXPECT_EQ(held.rows, 3000);
        generations.insert(held.lowest);
    }
    EXPECT_GT(generations.size(), 1) << "the writer committed while the copies were made";
    for (const char *name : {"temp.sqb", "temp.sqb-journal"})
        EXPECT_FALSE(QFile::exists(r.data(QString::fromLatin1(name)))) << name;
}

// A refused number of any length is named by its start: the question stays within its box.
TEST(RegisterRestore, TheQuestionCutsAnOverlongRefusedNumber)
{
    Restoring r;
    const QString overlong = QStringLiteral("RU") + QString(278, QLatin1Char('7'));
    QList<CertPacket::CertificateValues> rows{RestoreTest::Cert(QStringLiteral("RUDE4500000001"), true),
                                              RestoreTest::Cert(overlong, true)};
    const QString packet = r.savePacket(RestoreTest::Packet(rows, QStringLiteral("88")));
    r.dialogs.answerNext(Platform::MsgButton::No);
    r.run(packet);
    ASSERT_FALSE(r.dialogs.messages().isEmpty());
    const QString question = r.dialogs.messages().last().text;
    EXPECT_TRUE(question.contains(QStringLiteral("Не удалось записать: 1 (") + overlong.left(30) + QStringLiteral("…)")))
        << question.toStdString();
    // No run of text without a blank that a message box could not wrap.
    for (const QString &word : question.split(QRegularExpression(QStringLiteral("\\s+"))))
        EXPECT_LE(word.size(), 40) << word.toStdString();
}

// While a synchronisation chain waits for its worker, the actions that would start another
// worker wait too: the form editor's "QEL" and "Импорт данных ЦБД".
TEST(RegisterRestore, TheActionsThatStartAWorkerWaitForTheSynchronisationChain)
{
    Restoring r;
    r.demo.run().ReferMinValue = 1;
    r.demo.run().ReferMaxValue = 999999;
    WireEditor(r.main, r.demo.dm());
    WireSync(r.main, r.demo.dm());
    r.main.SetEnableActions();
    const auto worker = r.standInWorker();
    const QString &release = worker->release;
    ASSERT_TRUE(r.main.aRollback->isEnabled());
    ASSERT_TRUE(r.main.aSync->isEnabled());

    r.main.aSync->trigger();
    TfSync *page = r.main.Pages.sync;
    ASSERT_TRUE(page);
    page->aStart2->trigger();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(page->ChainRunning());
    EXPECT_FALSE(r.main.aRollback->isEnabled());
    // The editor opened on a new certificate meanwhile: its download waits as well.
    r.main.aListExecute();
    r.main.Pages.list->aNew->trigger();
    ASSERT_TRUE(r.main.Pages.editor && r.main.Pages.editor->isVisible()) << r.lastMessage().toStdString();
    EXPECT_FALSE(r.main.Pages.editor->aDownLoadQel->isEnabled());
    EXPECT_FALSE(r.main.aRollback->isEnabled());

    QFile(release).open(QIODevice::WriteOnly);
    const QDeadlineTimer deadline(60000);
    while (page->ChainRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(page->ChainRunning());
    EXPECT_TRUE(r.main.Pages.editor->aDownLoadQel->isEnabled());
    EXPECT_TRUE(r.main.aRollback->isEnabled());
}

// One rule for every chain of worker runs: while one is under way, nothing that starts another
// worker or changes the register starts: the synchronisation page's actions, the editor's "QEL",
// "Импорт данных ЦБД" and "Модифицировать АРМ"; all of them come back once it has ended.
TEST(RegisterRestore, WhileAnyChainRunsNothingElseStartsAWorkerOrChangesTheRegister)
{
    for (const bool fromEditor : {false, true}) {
        SCOPED_TRACE(fromEditor ? "the editor's project download" : "the synchronisation");
        Restoring r;
        r.demo.run().ReferMinValue = 1;
        r.demo.run().ReferMaxValue = 999999;
        WireEditor(r.main, r.demo.dm());
        WireSync(r.main, r.demo.dm());
        WireUpdatePackage(r.main, r.demo.dm());
        r.main.SetEnableActions();
        const auto worker = r.standInWorker();
        const QString &release = worker->release;

        r.main.aSync->trigger();
        TfSync *page = r.main.Pages.sync;
        ASSERT_TRUE(page);
        r.main.aListExecute();
        r.main.Pages.list->aNew->trigger();
        TfEditSQLite *editor = r.main.Pages.editor;
        ASSERT_TRUE(editor && editor->isVisible()) << r.lastMessage().toStdString();
        const QList<QAction *> starters = {page->aStart2, page->aSaveToFile, page->aLoadFromFile2,
                                           editor->aDownLoadQel, r.main.aRollback, r.main.aModify};
        for (QAction *a : starters)
            ASSERT_TRUE(a->isEnabled()) << a->text().toStdString();

        if (fromEditor) {
            TestSupport::AnswerQelLogin(r.dialogs, QStringLiteral("77"));
            editor->aDownLoadQel->trigger();
        } else {
            page->aStart2->trigger();
        }
        QCoreApplication::sendPostedEvents();
        const auto running = [&] { return page->ChainRunning() || !editor->Hooks.qelDownloadIdle(); };
        ASSERT_TRUE(running());
        for (QAction *a : starters)
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        // The synchronisation page says why its commands are greyed by the project download.
        EXPECT_EQ(page->lBusy->isVisibleTo(page), fromEditor);
        if (fromEditor) {
            EXPECT_EQ(page->lBusy->text(), QStringLiteral("Идёт загрузка проекта из QEL. Синхронизация, запись в файл и "
                                                          "получение данных из ЦБД станут доступны после её окончания."));
        }
        if (fromEditor) {
            // Asked for all the same (a posted start): the synchronisation does not begin.
            page->aStart2Execute();
            page->aLoadFromFile2Execute();
            EXPECT_FALSE(page->ChainRunning());
        }

        QFile(release).open(QIODevice::WriteOnly);
        const QDeadlineTimer deadline(60000);
        while (running() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        ASSERT_FALSE(running());
        for (QAction *a : starters)
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        EXPECT_FALSE(page->lBusy->isVisibleTo(page));
    }
}

} // namespace

namespace {

// The register never lies on the disk in plain: a stand-in looks through the program folder
// before and after each run of the real worker, and the test once more when all is done.
TEST(RegisterRestore, NoPlainCopyOfThePacketIsWritten)
{
    Restoring r;
    const QString packet = r.savePacket(GoodAndBadPacket());
    const QByteArray mark = RestoreTest::PlainMark(QStringLiteral("RUDE4500000004"));
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString seen = outside.filePath(QStringLiteral("seen"));
    // The mark is cut in two in the script so that the script itself does not hold it.
    const QByteArray half = mark.left(mark.size() / 2);
    const QByteArray rest = mark.mid(mark.size() / 2);
    const auto quoted = [](const QByteArray &b) { return "'" + QByteArray(b).replace('\'', "'\\''") + "'"; };
    const QByteArray look = "grep -rlF -e " + quoted(half) + quoted(rest) + " \"$QZ7_ROOT\" >> " + quoted(seen.toUtf8())
                            + "; echo run >> " + quoted(seen.toUtf8()) + "\n";
    const QString stand = r.demo.root().file(QStringLiteral("stand-in.sh"));
    r.demo.root().write(QStringLiteral("stand-in.sh"),
                        "#!/bin/sh\n" + look + "reply=$(" + quoted(QUILLON_BINARY) + " \"$@\")\ncode=$?\n" + look
                            + "printf '%s\\n' \"$reply\"\nexit $code\n");
    QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    r.main.Launcher.SetProgramForTests(stand);

    r.dialogs.answerNext(Platform::MsgButton::Yes);
    r.run(packet);
    EXPECT_EQ(r.rows().size(), 3);
    QFile file(seen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "run\nrun\n");
    EXPECT_EQ(RestoreTest::FilesHolding(r.demo.root().root(), mark).join(QLatin1Char(' ')).toStdString(), "");
}

// A file that is not this chamber's packet is refused before the store closes or a worker starts.
TEST(RegisterRestore, AFileThatIsNotThisChambersPacketIsRefusedAtOnce)
{
    for (const auto &[name, file] : RestoreTest::NotThePacket(AppTest::kDemoKey)) {
        SCOPED_TRACE(name.toStdString());
        Restoring r;
        const QString stand = r.demo.root().file(QStringLiteral("stand-in.sh"));
        r.demo.root().write(QStringLiteral("stand-in.sh"), "#!/bin/sh\necho $$ >> \"$QZ7_ROOT/launches\"\n");
        QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        r.main.Launcher.SetProgramForTests(stand);
        const QByteArray before = r.storeDigest();
        r.demo.root().write(QStringLiteral("DownLoad/DataFromServer.cod"), file);
        r.run(r.demo.root().file(QStringLiteral("DownLoad/DataFromServer.cod")));
        EXPECT_FALSE(QFile::exists(r.demo.root().file(QStringLiteral("launches"))));
        EXPECT_FALSE(QFile::exists(TRegisterRestore::PacketPath()));
        EXPECT_FALSE(QFile::exists(r.data(QStringLiteral("temp.sqb"))));
        EXPECT_EQ(r.storeDigest(), before);
        EXPECT_TRUE(r.demo.dm().Store()->isConnected());
        EXPECT_EQ(r.main.statusBar()->currentMessage(), GetCaption(msgActionFailed));
        EXPECT_TRUE(r.lastMessage().contains(QStringLiteral("не является пакетом данных ЦБД этой палаты")))
            << r.lastMessage().toStdString();
    }
}

// A replacement that cannot be made keeps the restored rows in the work copy and says where.
TEST(RegisterRestore, AReplacementThatFailsKeepsTheWorkCopyAndSaysSo)
{
    Restoring r;
    const QString packet = r.savePacket(RestoreTest::Packet({RestoreTest::Cert(QStringLiteral("RUDE4500000001"), true)}));
    const QByteArray before = r.storeDigest();
    r.restore->SetReplacementStepsForTests([](int) { throw std::runtime_error("no room for the journal"); });
    r.run(packet);
    EXPECT_TRUE(r.lastMessage().contains(QStringLiteral("сохранены в файле ") + r.data(QStringLiteral("temp.sqb"))))
        << r.lastMessage().toStdString();
    EXPECT_EQ(r.storeDigest(), before);
    EXPECT_TRUE(r.rows().isEmpty());
    // Only the rows stay; the packet copy and the report go, so that the next start keeps the rows.
    EXPECT_FALSE(QFile::exists(TRegisterRestore::PacketPath()));
    EXPECT_FALSE(QFile::exists(RestoreReport::Path()));
    EXPECT_EQ(TRegisterRestore::RemoveLeftovers(), QStringList());
    Platform::Sql::Connection kept(r.data(QStringLiteral("temp.sqb")));
    Statement q(kept, QStringLiteral("SELECT RefereceNo FROM mcod"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.columnText(0), QStringLiteral("RUDE4500000001"));
}

} // namespace
