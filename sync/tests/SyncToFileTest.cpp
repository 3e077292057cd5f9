// The packet file for offline transfer: what it holds when read back with the installation key,
// how an older file is replaced, and what each way out leaves behind.
#include "sync/PacketBuilder.h"
#include "sync/Sync.h"
#include "sync/SyncToFile.h"
#include "sync/tests/SyncFileReading.h"

#include "Globals/common/CommonQZ7.h"
#include "store/LocalStore.h"
#include "Globals/codfile/ZipContainer.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/TestSupport.h"
#include "worker/tests/StoreFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/SyncMessages.h"
#include "Platform/Today.h"

namespace {

const QString kStoreKey = QStringLiteral("5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B");
const QByteArray kTppKey = "ключ-палаты-005";   // 8-bit: any byte may be part of a key

class SyncToFile : public ::testing::Test
{
public:
    void SetUp() override
    {
        Platform::setBatchMode(true);
        storePath = program.data() + QStringLiteral("/QZ7.sqb");
        WorkerTest::CreateStore(storePath, kStoreKey);
    }

    void TearDown() override
    {
        page.reset();
        store.reset();
        qunsetenv("QZ7_SAVE_AS");
        Platform::setBatchMode(false);
    }

    void openPage(const QByteArray &key = kTppKey)
    {
        store = std::make_unique<LocalStore>(storePath);
        store->connect();
        SyncHooks hooks;
        hooks.status = [this](const QString &text) { statusText = text; };
        hooks.identity = [key] { return ExchangeIdentity{5, 1, key, QString(), 443}; };
        page = std::make_unique<TfSync>(*store, hooks);
    }

    // "В файл" pressed, and its run (aside) waited for while the window serves its events.
    void run(const QString &target)
    {
        start(target);
        waitForTheEnd();
    }
    void start(const QString &target)
    {
        qputenv("QZ7_SAVE_AS", target.toUtf8());
        page->aSaveToFile->trigger();
    }
    void waitForTheEnd()
    {
        QDeadlineTimer deadline(120000);
        while (page->ChainRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // A register of many certificates with a goods row each (copies of the first), so that
    // writing its packet takes a while.
    void insertMany(int count)
    {
        WorkerTest::CertRow first = WorkerTest::Cert(1, 7, 45330);
        first.goodsTitles = {QStringLiteral("Чай чёрный")};
        WorkerTest::InsertCertificates(storePath, {first});
        Platform::Sql::Connection db(storePath);
        Platform::Sql::Transaction transaction(db);
        db.exec(QStringLiteral("CREATE TEMP TABLE copy AS SELECT * FROM mcod WHERE id = 1"));
        Platform::Sql::Statement number(db, QStringLiteral("UPDATE copy SET id = :id, d01 = :id + 100"));
        Platform::Sql::Statement row(db, QStringLiteral("INSERT INTO mcod SELECT * FROM copy"));
        Platform::Sql::Statement goods(db, QStringLiteral("INSERT INTO dcod (idM, d6, d8) SELECT :id, d6, d8 FROM dcod WHERE idM = 1"));
        for (qint64 id = 2; id <= count; ++id) {
            number.reset();
            number.bindInt64(QStringLiteral("id"), id).exec();
            row.reset();
            row.exec();
            goods.reset();
            goods.bindInt64(QStringLiteral("id"), id).exec();
        }
        transaction.commit();
    }

    bool logged(quint32 id) const
    {
        return page->mLog->toPlainText().split(QLatin1Char('\n')).contains(GetCaption(id));
    }
    QString lastSync() const { return store->ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")); }

    TestSupport::TempProgramFolder program;
    TestSupport::EventLogCapture log;
    QString storePath;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<TfSync> page;
    QString statusText = QStringLiteral("unchanged");
};

} // namespace

TEST(SyncFileName, ChamberAndWorkstationKeepTheirRightmostDigits)
{
    struct Case { int chamber, workstation; QDate day; const char *name; };
    const Case cases[] = {
        {5, 3, QDate(2012, 3, 25), "QZ7_005_03_2012.03.25_x.zip.cod"},
        {1234, 123, QDate(2012, 3, 25), "QZ7_234_23_2012.03.25_x.zip.cod"},
        {77, 12, QDate(2026, 12, 1), "QZ7_077_12_2026.12.01_x.zip.cod"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncFileDefaultName(c.chamber, c.workstation, c.day), QString::fromUtf8(c.name));
}

TEST_F(SyncToFile, TheFileReadBackWithTheKeyHoldsThePacketOfTheRegister)
{
    // An issued certificate, a draft (left out) and an annulled one with a goods row.
    WorkerTest::CertRow annulled = WorkerTest::Cert(3, 9, 45340);
    annulled.goodsTitles = {QStringLiteral("Сыр & <масло>")};
    WorkerTest::InsertCertificates(storePath, {WorkerTest::Cert(1, 7, 45330), WorkerTest::Cert(2, 6, 45335), annulled});
    openPage();
    // An older file of the chosen name is replaced, never deleted first.
    const QString target = program.file(QStringLiteral("send/packet.cod"));
    program.write(QStringLiteral("send/packet.cod"), "older file");

    run(target);

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const QByteArray packet = SyncFilePacket(bytes, kTppKey);

    // The same packet as the main program's builder gives for the synchronisation.
    QByteArray expected;
    TPacketBuilder::ForStore(storePath, 5, 1).WriteAll([&](const QByteArray &b) { expected += b; });
    // The free disk space is measured at each build and moves with every file written meanwhile.
    const auto steady = [](const QByteArray &p) {
        return QString::fromUtf8(p).replace(QRegularExpression(QStringLiteral(" freeSpace=\"\\d*\"")), QString());
    };
    EXPECT_EQ(steady(packet).toStdString(), steady(expected).toStdString());
    EXPECT_TRUE(packet.contains("stat7=\"1\"")) << packet.constData();
    EXPECT_TRUE(packet.contains("stat9=\"1\""));
    EXPECT_EQ(packet.count("<row "), 2);
    // Enciphered whole: neither the packet nor the archive can be seen in the file.
    EXPECT_FALSE(bytes.contains("sync.xml"));
    EXPECT_FALSE(IsZipArchive(bytes));
    EXPECT_THROW(SyncFilePacket(bytes, "another key"), EZipError);

    // Nothing else was left in the folder: no archive, no temporary file.
    EXPECT_EQ(QDir(program.file(QStringLiteral("send"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("packet.cod")});
    EXPECT_TRUE(logged(msgTransferFileWritten));
    EXPECT_EQ(lastSync(), QString::number(DateToDayNumber(Platform::today())));
    EXPECT_TRUE(statusText.isEmpty());
}

TEST_F(SyncToFile, EachOtherWayOutWritesNoFileAndKeepsTheDayOfTheLastSync)
{
    struct Case
    {
        const char *name;
        QList<WorkerTest::CertRow> rows;
        QByteArray key;
        const char *target;   // under the program folder; empty: the dialog cancelled
        quint32 line;         // the log's closing line
        bool errorEntry;
    };
    const QList<Case> cases = {
        {"drafts only", {WorkerTest::Cert(1, 6, 45330), WorkerTest::Cert(2, 12, 45330)}, kTppKey, "send/a.cod",
         msgNothingToTransfer, false},
        {"cancelled", {WorkerTest::Cert(1, 7, 45330)}, kTppKey, "", msgTransferFileCancelled, false},
        {"no installation key", {WorkerTest::Cert(1, 7, 45330)}, QByteArray(), "send/a.cod", msgActionEndedWithError, true},
        {"the folder cannot be written", {WorkerTest::Cert(1, 7, 45330)}, kTppKey, "missing/folder/a.cod",
         msgActionEndedWithError, true},
        {"a certificate that cannot be written",
         {WorkerTest::Cert(1, 7, 45330), WorkerTest::Cert(2, 7, 45330, QString(), QVariant())}, kTppKey,
         "send/a.cod", msgActionEndedWithError, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        QFile::remove(storePath);
        WorkerTest::CreateStore(storePath, kStoreKey);
        WorkerTest::InsertCertificates(storePath, c.rows);
        openPage(c.key);
        store->SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QStringLiteral("45000"));
        const qsizetype entriesBefore = log.entries().size();

        run(*c.target ? program.file(QString::fromUtf8(c.target)) : QString());

        // Every way out closes the log with a line that says how it ended.
        EXPECT_EQ(page->mLog->toPlainText().split(QLatin1Char('\n')).last(), GetCaption(c.line))
            << page->mLog->toPlainText().toStdString();
        EXPECT_FALSE(QFile::exists(program.file(QString::fromUtf8(c.target))) && *c.target);
        // Nor a temporary file of the packet, wherever the build had begun.
        EXPECT_EQ(QDir(program.file(QStringLiteral("send"))).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(lastSync(), QStringLiteral("45000"));
        EXPECT_TRUE(statusText.isEmpty());
        bool contextLogged = false;
        for (const QJsonObject &entry : log.entries().mid(entriesBefore))
            contextLogged |= entry.value(QStringLiteral("strings")).toArray().contains(
                QStringLiteral("Sync.TfSync.aSaveToFileExecute()"));
        EXPECT_EQ(contextLogged, c.errorEntry);
    }
}

TEST_F(SyncToFile, ATemporaryFileAKilledRunLeftIsRemovedByTheNextOne)
{
    WorkerTest::InsertCertificates(storePath, {WorkerTest::Cert(1, 7, 45330)});
    openPage();
    const QString stale = program.file(QStringLiteral("send/.QZ7_005_01_2026.01.01_x.zip.cod.0a1b2c3d4e5f6"));
    program.write(QStringLiteral("send/.QZ7_005_01_2026.01.01_x.zip.cod.0a1b2c3d4e5f6"), "half a packet");
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    file.close();

    run(program.file(QStringLiteral("send/packet.cod")));

    EXPECT_EQ(QDir(program.file(QStringLiteral("send"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("packet.cod")});
}

// The packet is written aside: the window goes on serving its events (a timer keeps firing, the
// log shows the run under way), and "Прервать" ends the run with no file, no temporary file and
// the day of the last synchronisation kept; a run let through writes its file as before.
TEST_F(SyncToFile, TheWindowStaysAliveWhileThePacketIsWrittenAndAStopLeavesNoFile)
{
    insertMany(12000);
    openPage();
    store->SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QStringLiteral("45000"));
    const QString target = program.file(QStringLiteral("send/packet.cod"));
    const QStringList nothing;
    const auto sendFolder = [this] {
        return QDir(program.file(QStringLiteral("send"))).entryList(QDir::Files | QDir::Hidden);
    };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "let through");
        page->mLog->clear();
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(5);
        start(target);
        // Back at once, the run going on: the log says so, "Прервать" is offered, "Старт" is not.
        ASSERT_TRUE(page->ChainRunning());
        EXPECT_TRUE(logged(msgBuildingPacket));
        EXPECT_TRUE(page->aStop->isEnabled());
        EXPECT_FALSE(page->aStart2->isEnabled());
        // The page says what runs, what may go on meanwhile and what waits for it.
        EXPECT_TRUE(page->lBusy->isVisibleTo(page.get()));
        EXPECT_EQ(page->lBusy->text(), QStringLiteral("Идёт запись файла для передачи данных в ЦБД. С реестром и "
                                                      "сертификатами можно работать; остальные команды синхронизации "
                                                      "станут доступны после окончания записи."));
        if (stop) {
            // Stopped once the temporary file is being written.
            QDeadlineTimer deadline(60000);
            while (sendFolder().isEmpty() && page->ChainRunning() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ASSERT_TRUE(page->ChainRunning()) << "the packet was written before it could be stopped";
            page->aStop->trigger();
        }
        waitForTheEnd();
        timer.stop();
        ASSERT_FALSE(page->ChainRunning());
        EXPECT_TRUE(page->aStart2->isEnabled());
        EXPECT_FALSE(page->aStop->isEnabled());
        EXPECT_FALSE(page->lBusy->isVisibleTo(page.get()));
        EXPECT_TRUE(statusText.isEmpty());
        if (stop) {
            EXPECT_EQ(page->mLog->toPlainText().split(QLatin1Char('\n')).last(),
                      QStringLiteral("Запись файла обмена прервана, файл не записан"));
            EXPECT_EQ(sendFolder(), nothing);
            EXPECT_EQ(lastSync(), QStringLiteral("45000"));
        } else {
            // The timer kept firing through the whole write.
            EXPECT_GE(ticks, 10);
            EXPECT_TRUE(logged(msgTransferFileWritten)) << page->mLog->toPlainText().toStdString();
            EXPECT_EQ(sendFolder(), QStringList{QStringLiteral("packet.cod")});
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(SyncFilePacket(file.readAll(), kTppKey).count("<row "), 12000);
            file.remove();
            EXPECT_EQ(lastSync(), QString::number(DateToDayNumber(Platform::today())));
            store->SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QStringLiteral("45000"));
        }
    }
}
