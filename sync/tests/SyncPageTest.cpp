// The synchronisation page's chain with a scripted worker: the launches each step makes, the
// replies it takes, how every kind of ending is told in the log, the start-day rule, and the
// actions that stay disabled while a chain waits for its worker.
#include "sync/Sync.h"

#include "Globals/common/CommonQZ7.h"
#include "store/CentralCopy.h"
#include "store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/SqlValues.h"
#include "sync/tests/SyncLogReading.h"
#include "tests/stub/CentralServerScenario.h"
#include "tests/support/FileHolder.h"
#include "tests/support/TestSupport.h"
#include "worker/tests/StoreFixture.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SyncMessages.h"
#include "Platform/Today.h"

namespace {

const QString kKey = QStringLiteral("5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B");
const QString kEnd = QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА");
const QString kFailedEnd = QStringLiteral("СИНХРОНИЗАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ");
const QString kStopped = QStringLiteral("СИНХРОНИЗАЦИЯ ПРЕРВАНА");

struct Launch
{
    int operation;
    quint32 message;
    QStringList fields;
};

QByteArray versionAnswer(const QByteArray &lastDate)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate><lastdate>" + lastDate
           + "</lastdate></certificate></version>";
}

class SyncPage : public ::testing::Test
{
public:
    void SetUp() override
    {
        WorkerTest::CreateStore(program.data() + QStringLiteral("/QZ7.sqb"), kKey);
        WorkerTest::InsertCertificates(program.data() + QStringLiteral("/QZ7.sqb"),
                                       {WorkerTest::Cert(1, 7, 45330), WorkerTest::Cert(2, 7, 45340)});
        store = std::make_unique<LocalStore>(program.data() + QStringLiteral("/QZ7.sqb"));
        store->connect();
        program.write(QStringLiteral("data/hello.xml"), TestStub::HelloAnswer({{"127.0.0.1", 1, "/a"}, {"127.0.0.1", 2, "/b"}}));
        program.write(QStringLiteral("data/version.xml"), versionAnswer(""));
        program.write(QStringLiteral("data/change.xml"), "<changes-answer><changes/></changes-answer>");
        SyncHooks hooks;
        hooks.launch = [this](QObject *, int op, quint32 msg, const QStringList &fields, QString *error) {
            if (refuseLaunch) {
                *error = QStringLiteral("нет такой программы");
                return false;
            }
            launches.append({op, msg, fields});
            return true;
        };
        hooks.status = [this](const QString &text) { statusText = text; };
        hooks.identity = [] { return ExchangeIdentity{5, 1, QByteArrayLiteral("installation key"), QString(), 443}; };
        hooks.closeMain = [this] { mainClosed = true; };
        page = std::make_unique<TfSync>(*store, hooks);
    }

    void TearDown() override
    {
        page.reset();
        store.reset();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void start()
    {
        page->aStart2->trigger();
        settle();
    }

    // The worker's reply to the last launch.
    void reply(qint64 wParam, qint64 lParam = 2)
    {
        ASSERT_FALSE(launches.isEmpty());
        Platform::postMessage(page.get(), launches.last().message, wParam, lParam);
        settle();
    }

    QStringList lines() const { return page->mLog->toPlainText().split(QLatin1Char('\n')); }
    bool logged(const QString &line) const { return lines().contains(line); }

    TestSupport::TempProgramFolder program;
    TestSupport::EventLogCapture log;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<TfSync> page;
    QList<Launch> launches;
    QString statusText;
    bool refuseLaunch = false;
    bool mainClosed = false;
};

// Records the wParam and lParam of every end message the page is sent.
class EndWatch : public QObject
{
public:
    explicit EndWatch(QList<QPair<qint64, qint64>> &ends) : m_ends(ends) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == Platform::PostedMessageEvent::eventType()) {
            const auto *m = static_cast<Platform::PostedMessageEvent *>(e);
            if (m->msg() == 0x409)
                m_ends.append({m->wParam(), m->lParam()});
        }
        return false;
    }

private:
    QList<QPair<qint64, qint64>> &m_ends;
};

} // namespace

TEST_F(SyncPage, TheNormalCourseWalksTheServersAndSendsDayByDay)
{
    start();
    EXPECT_EQ(statusText, QStringLiteral("Идёт передача..."));
    EXPECT_TRUE(page->ChainRunning());
    // While the chain waits, nothing that starts another worker can be used.
    for (QAction *a : {page->aStart2, page->aSaveToFile, page->aLoadFromFile2, page->aStatus})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(page->aStop->isEnabled());

    reply(0); // hello
    reply(0); // hello again, protocol checked
    EXPECT_TRUE(logged(QStringLiteral("Добрый день")));
    reply(1);  // server 1 failed
    reply(-1); // server 2 answered
    reply(0);  // changes
    const qint64 first = Platform::Sql::dayNumber(QDate(2024, 2, 1)); // the earliest creation date
    reply(first + 5);
    reply(-1);

    const QList<Launch> expected = {
        {3, 0x402, {QStringLiteral("1.6.1.8")}},
        {5, 0x404, {QStringLiteral("1.6.1.8")}},
        {6, 0x405, {QStringLiteral("1"), QStringLiteral("1.6.1.8")}},
        {6, 0x405, {QStringLiteral("2"), QStringLiteral("1.6.1.8")}},
        {7, 0x406, {QStringLiteral("0"), QStringLiteral("1.6.1.8")}},
        {8, 0x407, {QString::number(first), QStringLiteral("1.6.1.8")}},
        {8, 0x407, {QString::number(first + 5), QStringLiteral("1.6.1.8")}},
    };
    ASSERT_EQ(launches.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(launches[i].operation, expected[i].operation) << i;
        EXPECT_EQ(launches[i].message, expected[i].message) << i;
        EXPECT_EQ(launches[i].fields, expected[i].fields) << i;
    }
    EXPECT_TRUE(logged(QStringLiteral("Ищем сертификаты c 01.02.2024")));
    EXPECT_TRUE(logged(QStringLiteral("Переданы сертификаты за 05.02.2024")));
    EXPECT_TRUE(logged(QStringLiteral("Применено изменений: 0")));
    EXPECT_TRUE(logged(QStringLiteral("нет обновлений")));
    EXPECT_EQ(lines().last(), kEnd);
    EXPECT_EQ(statusText, QStringLiteral("Синхронизация завершена"));
    EXPECT_EQ(store->ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")),
              QString::number(Platform::Sql::dayNumber(Platform::today())));
    EXPECT_FALSE(page->ChainRunning());
    for (QAction *a : {page->aStart2, page->aSaveToFile, page->aLoadFromFile2, page->aStatus})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(page->aStop->isEnabled());
}

TEST_F(SyncPage, EveryEndingIsToldAndEndsTheChain)
{
    struct Case
    {
        const char *name;
        std::function<void(SyncPage &)> run;
        QString line;
        QString end = kFailedEnd; // the one line the run ends with
    };
    const auto upToVersion = [](SyncPage &t) {
        t.start();
        t.reply(0);
        t.reply(0);
    };
    const auto upToDays = [upToVersion](SyncPage &t) {
        upToVersion(t);
        t.reply(-1);
        t.reply(0);
    };
    const QList<Case> cases = {
        {"worker error at the second hello",
         [](SyncPage &t) { t.start(); t.reply(0); t.reply(0, 1); },
         QStringLiteral("Зафиксирована ошибка синхронизации: запрос приветствия.")},
        {"hello failed", [](SyncPage &t) { t.start(); t.reply(-1); }, QStringLiteral("Ошибка обращения к серверу: запрос приветствия")},
        {"empty hello",
         [](SyncPage &t) { t.program.write(QStringLiteral("data/hello.xml"), ""); t.start(); t.reply(0); },
         QStringLiteral("Сервер вернул пустую строку на запрос приветствия")},
        {"refused",
         [](SyncPage &t) { t.program.write(QStringLiteral("data/hello.xml"), TestStub::RefusalAnswer("Нет доступа")); t.start(); t.reply(0); },
         QStringLiteral("Нет доступа")},
        {"protocol 3",
         [](SyncPage &t) { t.program.write(QStringLiteral("data/hello.xml"), TestStub::HelloAnswer({}, 3)); t.start(); t.reply(0); t.reply(0); },
         QStringLiteral("Сбой при разборе : Версия протокола 3,а нужно только вторая")},
        {"no server left", [upToVersion](SyncPage &t) { upToVersion(t); t.reply(1); t.reply(-2); },
         QStringLiteral("не удалось загрузить версии")},
        {"changes failed", [upToVersion](SyncPage &t) { upToVersion(t); t.reply(-1); t.reply(-1); },
         QStringLiteral("Ошибка обращения к серверу: запрос изменений")},
        {"bad last date",
         [upToDays](SyncPage &t) { t.program.write(QStringLiteral("data/version.xml"), versionAnswer("31.02.2010")); upToDays(t); },
         QStringLiteral("Ответ на запрос версий похоже использует неверный формат даты")},
        {"day not sent", [upToDays](SyncPage &t) { upToDays(t); t.reply(-3); }, QStringLiteral("Ошибка синхронизации")},
        {"launch refused", [](SyncPage &t) { t.refuseLaunch = true; t.start(); },
         QStringLiteral("Ошиблись с загрузкой: нет такой программы")},
        {"stopped while the worker runs",
         [](SyncPage &t) { t.start(); t.page->aStop->trigger(); t.reply(0); },
         QStringLiteral("Синхронизация будет прервана после ответа сервера"), kStopped},
        {"stopped before the first day",
         [upToVersion](SyncPage &t) { upToVersion(t); t.reply(-1); t.page->aStop->trigger(); t.reply(0); },
         QStringLiteral("Применено изменений: 0"), kStopped},
        {"stopped between two days",
         [upToDays](SyncPage &t) { upToDays(t); t.page->aStop->trigger(); t.reply(Platform::Sql::dayNumber(QDate(2024, 2, 9))); },
         QStringLiteral("Переданы сертификаты за 08.02.2024"), kStopped},
        // "Прервать" asked for, and then the worker failed: it ended for the failure.
        {"stopped, then the request failed",
         [](SyncPage &t) { t.start(); t.page->aStop->trigger(); t.reply(-1); },
         QStringLiteral("Ошибка обращения к серверу: запрос приветствия")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        launches.clear();
        refuseLaunch = false;
        SetUp();
        c.run(*this);
        const QStringList all = lines();
        const QString text = page->mLog->toPlainText();
        EXPECT_TRUE(all.contains(c.line)) << text.toStdString();
        // One end line, the one of what happened: stopped by the user or stopped for a failure.
        EXPECT_EQ(EndLinesOf(all), QStringList{c.end}) << text.toStdString();
        EXPECT_EQ(all.last(), c.end);
        // The page names every request in words, never by its inner name.
        EXPECT_EQ(InnerWordsIn(text), QStringList()) << text.toStdString();
        // The status bar says how it ended and why, in words, never a step's inner name; the
        // log holds the cause whole.
        const bool stopped = c.end == kStopped;
        const QString failedFor = QStringLiteral("Синхронизация остановлена из-за ошибки: ");
        EXPECT_TRUE(stopped ? statusText == QStringLiteral("Синхронизация прервана") : statusText.startsWith(failedFor))
            << statusText.toStdString();
        if (!stopped) {
            EXPECT_TRUE(all.contains(QStringLiteral("Причина: ") + statusText.mid(failedFor.size())))
                << statusText.toStdString() << "\n" << text.toStdString();
        }
        for (const char *inner : {"WSync", "(hello)", "(change)", "Идёт передача"})
            EXPECT_FALSE(statusText.contains(QLatin1String(inner))) << statusText.toStdString();
        EXPECT_FALSE(page->ChainRunning());
        EXPECT_TRUE(page->aStart2->isEnabled());
        EXPECT_TRUE(store->ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")).isEmpty());
    }
    // The protocol check wrote its entry; the worker's error was logged with the step's context.
    EXPECT_FALSE(log.withId(evWrongProtocolVersion).isEmpty());
}

// Runs one after another, of any action, each a block of its own after one blank line.
TEST_F(SyncPage, EachRunIsABlockOfItsOwn)
{
    const auto finished = [this] {
        start();
        for (const qint64 r : {0, 0, -1, 0})
            reply(r);
        reply(-1);
    };
    finished();
    const int firstRun = int(lines().size());
    // The same again, one that fails at once, the restore download stopped, the count.
    finished();
    start();
    reply(-1);
    page->aLoadFromFile2->trigger();
    settle();
    page->aStop->trigger();
    reply(0);
    page->aStatus->trigger();
    // "В файл", its file not kept.
    Platform::setBatchMode(true);
    qputenv("QZ7_SAVE_AS", "");
    page->aSaveToFile->trigger();
    const QDeadlineTimer written(60000);
    while (page->ChainRunning() && !written.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    qunsetenv("QZ7_SAVE_AS");
    Platform::setBatchMode(false);

    const QStringList all = lines();
    ASSERT_GT(firstRun, 2);
    EXPECT_FALSE(all.first().isEmpty());
    EXPECT_EQ(all.at(firstRun - 1), kEnd);
    // The second run reads as the first did, after one blank line.
    EXPECT_EQ(all.mid(firstRun, firstRun + 1), QStringList{QString()} + all.mid(0, firstRun));
    EXPECT_EQ(all.mid(2 * firstRun + 1),
              (QStringList{QString(), QStringLiteral("Ошибка обращения к серверу: запрос приветствия"),
                           QStringLiteral("Причина: ошибка обращения к серверу за приветствием"), kFailedEnd, QString(),
                           QStringLiteral("Ожидайте..."), QStringLiteral("Получение будет прервано после ответа сервера"),
                           QStringLiteral("получение прервано"), QString(),
                           QStringLiteral("Сертификатов: выдано 2, испорчено бланков 0, аннулировано 0, дубликатов 0, "
                                          "выдано взамен 0"),
                           QString(), GetCaption(msgTransferFileStarted), GetCaption(msgBuildingPacket),
                           GetCaption(msgPacketBuilt), GetCaption(msgTransferFileCancelled)}))
        << page->mLog->toPlainText().toStdString();
}

TEST_F(SyncPage, TheStartDayLiesBetweenTheEarliestCreationAndTheLatestDay)
{
    // The store's certificates were created on 01.02.2024; their latest day becomes 27.07.2024.
    struct Case
    {
        QByteArray lastDate;
        QDate expected;
    };
    {
        Platform::Sql::Connection db(program.data() + QStringLiteral("/QZ7.sqb"));
        db.exec(QStringLiteral("update mcod set LastDate = 45500"));
    }
    const QList<Case> cases = {
        {"", QDate(2024, 2, 1)},
        {"1.2.2010", QDate(2024, 2, 1)},
        {"5 3 2024", QDate(2024, 3, 5)},
        {"05.03.2024", QDate(2024, 3, 5)},
        {"1.1.2030", QDate(2024, 7, 27)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lastDate.constData());
        program.write(QStringLiteral("data/version.xml"), versionAnswer(c.lastDate));
        launches.clear();
        start();
        reply(0);
        reply(0);
        reply(-1);
        reply(0);
        EXPECT_EQ(page->StartDay(), c.expected);
        ASSERT_EQ(launches.last().operation, 8);
        EXPECT_EQ(launches.last().fields.first(), QString::number(Platform::Sql::dayNumber(c.expected)));
        reply(-1);
        EXPECT_FALSE(page->ChainRunning());
    }
}

TEST_F(SyncPage, TheReminderChoiceStartsTheChainOrWritesThePacketFile)
{
    Platform::postMessage(page.get(), msgWStart, 0, 3);
    settle();
    EXPECT_TRUE(launches.isEmpty());
    // The packet file is offered (and its dialog cancelled here) without any worker.
    Platform::setBatchMode(true);
    qputenv("QZ7_SAVE_AS", "");
    Platform::postMessage(page.get(), msgWStart, 0, 2);
    settle();
    // The packet is written aside: its end is waited for.
    const QDeadlineTimer written(60000);
    while (page->ChainRunning() && !written.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    qunsetenv("QZ7_SAVE_AS");
    Platform::setBatchMode(false);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(logged(GetCaption(msgPacketBuilt)));
    Platform::postMessage(page.get(), msgWStart, 0, 1);
    settle();
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].operation, 3);
    // A second start while the chain waits starts nothing.
    Platform::postMessage(page.get(), msgWStart, 0, 1);
    settle();
    EXPECT_EQ(launches.size(), 1);
}

TEST_F(SyncPage, TheCountByStatusIsShownInTheLog)
{
    page->aStatus->trigger();
    EXPECT_TRUE(logged(QStringLiteral(
        "Сертификатов: выдано 2, испорчено бланков 0, аннулировано 0, дубликатов 0, выдано взамен 0")));
}

namespace {

// Hello, hello, the server, the changes and one day: the chain then reaches the update step.
void upToUpdates(SyncPage &t)
{
    t.start();
    for (const qint64 r : {0, 0, -1, 0})
        t.reply(r);
    t.reply(-1);
}

const QByteArray kTwoUpdates = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><versions>"
                               "<version name=\"a.cod\" url=\"/files/a.cod\" version=\"16\"/>"
                               "<version name=\"support\" url=\"/s/s.zip\" version=\"1\"/></versions></version>";

} // namespace

TEST_F(SyncPage, TheUpdateStepFetchesByIndexAndStartsNothingAfterAStop)
{
    const QString updater = QStringLiteral("Запуск программы обновления: ") + program.file(QStringLiteral("RebootQZ7.exe"));
    // The items fetched one by one; the updater is missing: said so, the window stays.
    program.write(QStringLiteral("data/version.xml"), kTwoUpdates);
    upToUpdates(*this);
    ASSERT_EQ(launches.last().operation, 9);
    EXPECT_EQ(launches.last().fields, QStringList({QStringLiteral("0"), QStringLiteral("1.6.1.8"), QStringLiteral("a.cod%/files/a.cod*16")}));
    reply(1);
    EXPECT_EQ(launches.last().fields, QStringList({QStringLiteral("1"), QStringLiteral("1.6.1.8"), QStringLiteral("support%/s/s.zip*1")}));
    // The log names each file fetched, not the item's text the worker is given.
    EXPECT_TRUE(logged(QStringLiteral("Загружаем файл a.cod, версия 16"))) << page->mLog->toPlainText().toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Загружаем файл s.zip, версия 1"))) << page->mLog->toPlainText().toStdString();
    const int fetches = launches.size();
    // The end the step posts when the updater cannot start: (-2, 2), as after a whole chain.
    QList<QPair<qint64, qint64>> ends;
    EndWatch watch(ends);
    page->installEventFilter(&watch);
    reply(2);
    page->removeEventFilter(&watch);
    EXPECT_EQ(ends, (QList<QPair<qint64, qint64>>{{-2, 2}}));
    EXPECT_EQ(launches.size(), fetches);
    EXPECT_TRUE(logged(updater)) << page->mLog->toPlainText().toStdString();
    EXPECT_TRUE(statusText.contains(QStringLiteral("RebootQZ7.exe")));
    EXPECT_FALSE(mainClosed);
    // Every step reached the server: the chain itself ended whole, the missing updater is said above.
    EXPECT_EQ(lines().last(), kEnd);

    const struct
    {
        const char *name;
        int stopAfterReplies;   // "Прервать" pressed after this many fetches were answered
    } stops[] = {{"while an item is fetched", 0}, {"while the last item is fetched", 1}};
    for (const auto &c : stops) {
        SCOPED_TRACE(c.name);
        TearDown();
        launches.clear();
        SetUp();
        program.write(QStringLiteral("data/version.xml"), kTwoUpdates);
        program.write(QStringLiteral("RebootQZ7.exe"), "#!/bin/sh\n");
        QFile::setPermissions(program.file(QStringLiteral("RebootQZ7.exe")), QFile::ReadOwner | QFile::ExeOwner);
        upToUpdates(*this);
        for (int i = 0; i < c.stopAfterReplies; ++i)
            reply(i + 1);
        const int launched = launches.size();
        page->aStop->trigger();
        reply(c.stopAfterReplies + 1);
        EXPECT_EQ(launches.size(), launched);
        EXPECT_FALSE(mainClosed);
        EXPECT_EQ(EndLinesOf(lines()), QStringList{kStopped}) << page->mLog->toPlainText().toStdString();
        EXPECT_EQ(lines().last(), kStopped);
    }
}

TEST_F(SyncPage, AnswersTheChangeAndUpdateStepsCannotUseEndTheChain)
{
    // A change list that is not XML: nothing applied, the days are not sent.
    program.write(QStringLiteral("data/change.xml"), "<changes-answer><changes>");
    start();
    for (const qint64 r : {0, 0, -1, 0})
        reply(r);
    EXPECT_EQ(launches.last().operation, 7);
    EXPECT_TRUE(lines().filter(QStringLiteral("Сбой при разборе ответа на запрос изменений : ")).size() == 1)
        << page->mLog->toPlainText().toStdString();
    EXPECT_EQ(statusText, QStringLiteral("Синхронизация остановлена из-за ошибки: список изменений с сервера не применён"));
    EXPECT_EQ(lines().last(), kFailedEnd);

    // A version answer that cannot be read any more when the update step comes.
    TearDown();
    launches.clear();
    SetUp();
    start();
    for (const qint64 r : {0, 0, -1, 0})
        reply(r);
    program.write(QStringLiteral("data/version.xml"), "<version><versions>");
    reply(-1);
    EXPECT_EQ(lines().filter(QStringLiteral("Сбой при обновлении : ")).size(), 1)
        << page->mLog->toPlainText().toStdString();
    EXPECT_EQ(statusText, QStringLiteral("Синхронизация остановлена из-за ошибки: сбой при обновлении"));
    EXPECT_EQ(launches.last().operation, 8);
    EXPECT_EQ(lines().last(), kFailedEnd);
}

TEST_F(SyncPage, EveryControlIsNamedAsItsCaption)
{
    for (QToolButton *b : page->findChildren<QToolButton *>()) {
        if (!b->defaultAction())
            continue;
        EXPECT_EQ(b->accessibleName(), b->defaultAction()->text()) << b->objectName().toStdString();
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    }
    EXPECT_FALSE(page->mLog->accessibleName().isEmpty());
    EXPECT_EQ(page->bbiStart2->accessibleName(), QStringLiteral("Старт"));
    EXPECT_EQ(page->bbiLoadFromFile2->accessibleName(), QStringLiteral("Данные из ЦБД"));
}

// "Данные из ЦБД": the restore download chain, its launches, its endings and its stop.
TEST_F(SyncPage, TheRestoreDownloadChainFetchesThePacketThroughTheWorker)
{
    const auto run = [this] {
        page->aLoadFromFile2->trigger();
        settle();
    };
    // A stop of the synchronisation before does not stop this chain; "Прервать" is there for it.
    page->aStop->trigger();
    run();
    EXPECT_EQ(statusText, QStringLiteral("Ожидайте..."));
    EXPECT_TRUE(page->aStop->isEnabled());
    EXPECT_FALSE(page->aStart2->isEnabled());
    reply(0);
    reply(0);
    reply(1);
    reply(-1);
    reply(0);
    const QList<Launch> expected = {
        {3, 0x40a, {QStringLiteral("1.6.1.8")}},
        {5, 0x40c, {QStringLiteral("1.6.1.8")}},
        {6, 0x40d, {QStringLiteral("1"), QStringLiteral("1.6.1.8")}},
        {6, 0x40d, {QStringLiteral("2"), QStringLiteral("1.6.1.8")}},
        {10, 0x40e, {QStringLiteral("1.6.1.8")}},
    };
    ASSERT_EQ(launches.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(launches[i].operation, expected[i].operation) << i;
        EXPECT_EQ(launches[i].message, expected[i].message) << i;
        EXPECT_EQ(launches[i].fields, expected[i].fields) << i;
    }
    EXPECT_TRUE(logged(QStringLiteral("файл получен")));
    EXPECT_EQ(lines().last(), QStringLiteral("ОПЕРАЦИЯ ЗАВЕРШЕНА"));
    EXPECT_EQ(statusText, QStringLiteral("Данные из ЦБД получены"));
    EXPECT_FALSE(page->ChainRunning());
    EXPECT_FALSE(page->aStop->isEnabled());
    EXPECT_TRUE(page->aLoadFromFile2->isEnabled());

    struct Case
    {
        const char *name;
        std::function<void(SyncPage &)> run;
        QString line;
        QString absent;
        QString end;
        QString status; // how the status bar tells the end (its beginning)
    };
    const QString done = QStringLiteral("ОПЕРАЦИЯ ЗАВЕРШЕНА");
    const QString failedStatus = QStringLiteral("Получение данных из ЦБД остановлено из-за ошибки: ");
    const QString failed = QStringLiteral("ОПЕРАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ");
    const QString note = QStringLiteral("сервер 127.0.0.1:2, запрос данных АРМа: нет соединения");
    const auto upToRestore = [run](SyncPage &t) {
        run();
        t.reply(0);
        t.reply(0);
        t.reply(-1);
    };
    const QList<Case> cases = {
        {"save cancelled", [upToRestore](SyncPage &t) { upToRestore(t); t.reply(-2); },
         QStringLiteral("файл не сохранён: сохранение отменено"), QStringLiteral("файл получен"), done,
         QStringLiteral("Данные из ЦБД не сохранены: сохранение отменено")},
        {"worker error", [upToRestore](SyncPage &t) { upToRestore(t); t.reply(0, 1); },
         QStringLiteral("Зафиксирована ошибка восстановления: запрос данных АРМа."), QStringLiteral("файл получен"), failed,
         failedStatus + QStringLiteral("программа обмена Quillon завершилась с ошибкой")},
        // The worker's note of the failed request names the server and the cause.
        {"restore failed",
         [upToRestore, note](SyncPage &t) {
             upToRestore(t);
             t.program.write(QStringLiteral("data/exchange.err"), note.toUtf8());
             t.reply(-1);
         },
         note, QStringLiteral("файл получен"), failed,
         failedStatus + QStringLiteral("ошибка обращения к серверу за данными АРМа. ") + note},
        {"first hello error", [run](SyncPage &t) { run(); t.reply(0, 1); },
         QStringLiteral("Зафиксирована ошибка восстановления: запрос приветствия."), QString(), failed, failedStatus},
        {"no server left", [run](SyncPage &t) { run(); t.reply(0); t.reply(0); t.reply(1); t.reply(-2); },
         QStringLiteral("не удалось загрузить версии"), QString(), failed,
         failedStatus + QStringLiteral("версии не получены ни от одного сервера ЦБД из списка")},
        // Once the packet is asked for, "Прервать" says what will still come: the worker's
        // question where to save it, and how to say no to it.
        {"stopped while the packet is awaited",
         [upToRestore](SyncPage &t) {
             upToRestore(t);
             t.page->aStop->trigger();
             t.reply(0);
         },
         QStringLiteral("Получение уже не прервать: данные запрошены у сервера. После ответа будет предложено "
                        "сохранить файл; чтобы не сохранять его, нажмите в этом окне «Отмена»"),
         QStringLiteral("Получение будет прервано после ответа сервера"), done, QStringLiteral("Данные из ЦБД получены")},
        {"stopped", [run](SyncPage &t) { run(); t.page->aStop->trigger(); t.reply(0); },
         QStringLiteral("получение прервано"), QStringLiteral("СИНХРОНИЗАЦИЯ ПРЕРВАНА"), QStringLiteral("получение прервано"),
         QStringLiteral("Получение данных из ЦБД прервано")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        launches.clear();
        SetUp();
        c.run(*this);
        EXPECT_TRUE(logged(c.line)) << page->mLog->toPlainText().toStdString();
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(logged(c.absent));
        }
        EXPECT_EQ(EndLinesOf(lines()), QStringList{c.end}) << page->mLog->toPlainText().toStdString();
        EXPECT_EQ(lines().last(), c.end);
        EXPECT_EQ(InnerWordsIn(page->mLog->toPlainText()), QStringList());
        EXPECT_TRUE(statusText.startsWith(c.status)) << statusText.toStdString();
        EXPECT_FALSE(page->ChainRunning());
    }
}

TEST_F(SyncPage, TheCleanWaitsForEveryDayAndSparesWhatTheServerHasNotTaken)
{
    // The list's clean names tomorrow; certificate 3 was issued today.
    const QDate today = Platform::today();
    const qint64 todayNumber = Platform::Sql::dayNumber(today);
    struct Case
    {
        const char *name;
        QList<qint64> replies;     // the post-day replies
        QList<qint64> accepted;    // what the worker says the server accepted, with its first reply
        QByteArray remarks;        // the server's remarks the worker leaves with it
        QList<qint64> kept;        // the certificates left afterwards
        bool lastSync;             // also: the chain ended whole, not stopped by an error
        bool held = false;         // another process reads the register while the day is taken
    };
    const QList<Case> cases = {
        {"the day upload fails", {-3}, {}, {}, {1, 2, 3}, false},
        {"the worker dies while sending", {}, {}, {}, {1, 2, 3}, false},
        {"every day taken and accepted", {todayNumber + 1, -1}, {1, 2}, {}, {3}, true},
        // The version answer's day lay after certificates 1 and 2: nothing of them was sent.
        {"the server claimed days it never received", {-1}, {}, {}, {1, 2, 3}, true},
        {"accepted with remarks", {todayNumber + 1, -1}, {1, 2, 3},
         "Приняты с замечаниями\n    Сертификат RU5001/0000002 (бланк 102): нет подписи", {}, true},
        // What the server took cannot be recorded: the chain stops there, never told as finished.
        {"the acceptance cannot be recorded", {todayNumber + 1, -1}, {1, 2}, {}, {1, 2, 3}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        launches.clear();
        SetUp();
        WorkerTest::InsertCertificates(program.data() + QStringLiteral("/QZ7.sqb"), {WorkerTest::Cert(3, 7, todayNumber)});
        program.write(QStringLiteral("data/change.xml"),
                      "<changes-answer><clean date=\"" + today.addDays(1).toString(QStringLiteral("dd.MM.yyyy")).toLatin1()
                          + "\"/><changes/></changes-answer>");
        const auto remaining = [this] {
            QList<qint64> ids;
            Platform::Sql::Statement q(store->db(), QStringLiteral("select id from mcod order by id"));
            while (q.step())
                ids << q.columnInt64(0);
            return ids;
        };
        start();
        reply(0);
        reply(0);
        reply(-1);
        reply(0); // changes: the clean waits
        EXPECT_EQ(remaining(), (QList<qint64>{1, 2, 3}));
        // The worker's hand-over of a day the server took: the states it sent, its remarks.
        QList<CertificateStamp> sent;
        CertificateRows rows(store->db());
        for (const qint64 id : c.accepted)
            sent.append({id, id + 100, QString(), rows.StampOf(id).value_or(QByteArray())});
        if (!sent.isEmpty())
            CentralCopy::WriteAccepted(CentralCopy::AcceptedPath(program.data()), sent);
        if (!c.remarks.isEmpty())
            program.write(QStringLiteral("data/sync.err"), c.remarks);
        std::optional<FileHolder> holder;
        if (c.held) {
            // The wait for the file is the connection's own, cut short here.
            store->db().setBusyTimeout(200);
            holder.emplace(program.data() + QStringLiteral("/QZ7.sqb"), FileHolder::Hold::Reading);
            ASSERT_TRUE(holder->Holding());
        }
        for (const qint64 r : c.replies) {
            reply(r);
            holder.reset();
            if (!page->ChainRunning())
                break;
        }
        if (c.replies.isEmpty())
            reply(0, 1);
        EXPECT_EQ(remaining(), c.kept);
        EXPECT_EQ(!store->ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")).isEmpty(), c.lastSync);
        EXPECT_EQ(lines().last(), c.lastSync ? kEnd : kFailedEnd);
        for (const QString &line : QString::fromUtf8(c.remarks).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            EXPECT_TRUE(logged(line)) << page->mLog->toPlainText().toStdString();
        }
        // The hand-over is taken once; one that could not be recorded stays for the next day's.
        EXPECT_EQ(QFile::exists(CentralCopy::AcceptedPath(program.data())), c.held);
    }
}
