// The register's writes while a long read holds its file: made while "В файл" reads the whole
// register they commit as its build goes on; held off by another program, they wait behind the
// wait window; refused by a read that does not give way, they are told on the screen, and nothing
// is recorded as done that was not.
#include "register/ListSQLite.h"

#include "app/Main.h"
#include "app/RegisterWiring.h"
#include "app/StoreWait.h"
#include "app/SyncWiring.h"
#include "AppTestSupport.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertStatus.h"
#include "store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "sync/Sync.h"
#include "sync/tests/SyncFileReading.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include "Platform/messages/EventIds.h"

using Platform::MsgButton;

namespace {

// Enough certificates that reading them all for the packet file lasts well beyond a write.
constexpr qint64 kMany = 60000;
constexpr qint64 kDraft = kMany + 1;
const QString kProbe = QStringLiteral("PROBE-AFTER-THE-DELETE");

// The main window on the demo folder with the register and the synchronisation page, the
// administrator logged in (the packet file is his to write).
struct Window
{
    AppTest::DemoStore demo;
    Platform::ScriptedDialogs dialogs;
    TfMain main{demo.run(), &demo.dm()};

    Window() { demo.StartWorkAs(1); }

    Platform::Sql::Connection &db() { return demo.dm().Store()->db(); }

    qint64 count(const QString &sql)
    {
        Platform::Sql::Statement q(db(), sql);
        return q.step() ? q.columnInt64(0) : -1;
    }

    // `many` issued certificates (copies of the first, each with its goods row) and one draft.
    void fill(qint64 many)
    {
        const QString me = demo.run().CurrentUserName;
        Platform::Sql::Transaction tr(db());
        AppTest::InsertCertificate(db(), 1, csIssued, 45000, me);
        db().exec(QStringLiteral("CREATE TEMP TABLE copy AS SELECT * FROM mcod WHERE id = 1"));
        Platform::Sql::Statement number(db(), QStringLiteral("UPDATE copy SET id = :id, d01 = 4000000 + :id"));
        Platform::Sql::Statement row(db(), QStringLiteral("INSERT INTO mcod SELECT * FROM copy"));
        for (qint64 id = 2; id <= many; ++id) {
            number.bindInt64(QStringLiteral("id"), id).exec();
            row.exec();
        }
        db().exec(QStringLiteral("INSERT INTO dcod (idM, d8, d9) SELECT m.id, d.d8, d.d9 FROM mcod m, dcod d "
                                 "WHERE d.idM = 1 AND m.id > 1"));
        db().exec(QStringLiteral("DROP TABLE copy"));
        AppTest::InsertCertificate(db(), kDraft, csDraft, 45001, me);
        tr.commit();
    }

    TfListSQLite &list()
    {
        WireRegister(main, demo.dm());
        WireSync(main, demo.dm());
        main.ApplyAuthorFilter();
        main.show();
        main.FormShow();
        EXPECT_NE(main.Pages.list, nullptr);
        // The register shown ("Список"), so that its column titles can be clicked.
        main.aList->trigger();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
        QCoreApplication::processEvents();
        return *main.Pages.list;
    }

    // "Удалить" on the draft: the Delete key on the list, its question answered yes.
    void deleteDraft(TfListSQLite &page)
    {
        ASSERT_TRUE(page.ShowCertificate(kDraft));
        ASSERT_TRUE(page.aDelete->isEnabled());
        dialogs.answerNext(MsgButton::Yes);
        QTest::keyClick(page.dbgM, Qt::Key_Delete);
    }

    // A click on the title of the sender's column: the first sort by it makes its index.
    void sortBySender(TfListSQLite &page)
    {
        QHeaderView *header = page.dbgM->horizontalHeader();
        int section = -1;
        for (int i = 0; i < header->count(); ++i)
            if (page.dbgM->model()->headerData(i, Qt::Horizontal).toString() == QStringLiteral("Грузоотправитель"))
                section = i;
        ASSERT_GE(section, 0);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    }

    qint64 senderIndexes()
    {
        return count(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'mcodSortSender'"));
    }
};

// Notes when a wait window is shown: the write waiting behind it has then waited its show delay.
class WaitWindowShown : public QObject
{
public:
    WaitWindowShown() { qApp->installEventFilter(this); }
    ~WaitWindowShown() override { qApp->removeEventFilter(this); }
    std::atomic_bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Show && window && window->title() == QLatin1String("WaitNew"))
            shown = true;
        return false;
    }
};

QStringList sendFolder(const AppTest::DemoStore &demo)
{
    return QDir(demo.root().file(QStringLiteral("send"))).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(LongReads, TheClerksWritesCommitWhileThePacketFileIsBuilt)
{
    Window w;
    w.fill(kMany);
    TfListSQLite &page = w.list();
    ASSERT_EQ(w.senderIndexes(), 0);

    // "В файл" on the synchronisation page, then back to the register while it builds.
    ASSERT_TRUE(w.main.aSync->isEnabled());
    w.main.aSync->trigger();
    QPointer<TfSync> sync = w.main.Pages.sync;
    ASSERT_TRUE(sync);
    const QString target = w.demo.root().file(QStringLiteral("packet.cod"));
    qputenv("QZ7_SAVE_AS", target.toUtf8());
    EXPECT_TRUE(w.main.aImport->isEnabled());
    sync->aSaveToFile->trigger();
    QDeadlineTimer deadline(120000);
    while (sendFolder(w.demo).isEmpty() && sync->ChainRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(sync->ChainRunning()) << "the packet was written before the writes could be made";
    // The backup import would put another register in place under the read.
    EXPECT_FALSE(w.main.aImport->isEnabled());
    w.main.aList->trigger();

    w.deleteDraft(page);
    EXPECT_EQ(w.count(QStringLiteral("SELECT count(*) FROM mcod WHERE id = %1").arg(kDraft)), 0);
    EXPECT_EQ(w.demo.log().withId(evCertificateDeleted).size(), 1);
    // The last certificate changed now (on the window's connection, as a save would) reaches the
    // packet: the writes went in while the read was still on its way there.
    {
        Platform::Sql::Statement probe(w.db(), QStringLiteral("UPDATE mcod SET Sender = :s WHERE id = :id"));
        probe.bindWide(QStringLiteral("s"), kProbe).bindInt64(QStringLiteral("id"), kMany).exec();
    }
    w.sortBySender(page);
    EXPECT_EQ(w.senderIndexes(), 1);
    // Only the delete's question was asked: nothing failed.
    EXPECT_EQ(w.dialogs.messages().size(), 1);

    while (sync->ChainRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(sync->ChainRunning());
    EXPECT_TRUE(w.main.aImport->isEnabled());
    qunsetenv("QZ7_SAVE_AS");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray packet = SyncFilePacket(file.readAll(), w.demo.dm().GetTppKey());
    EXPECT_EQ(packet.count("<row "), kMany);
    EXPECT_TRUE(packet.contains(kProbe.toUtf8())) << "the writes waited for the end of the packet's read";
}

// A read that does not give way (another connection keeps it past the busy time-out): the delete
// and the first sort say why they were not made, the certificate stays and no delete is recorded.
TEST(LongReads, AWriteRefusedByAReadThatKeepsTheFileIsToldAndNotRecorded)
{
    Window w;
    w.fill(1);
    TfListSQLite &page = w.list();
    Platform::Sql::OpenOptions readOnly;
    readOnly.flags = Platform::Sql::ReadOnly;
    Platform::Sql::Connection other(w.demo.dm().Store()->path(), readOnly);
    auto reading = std::make_unique<Platform::Sql::Statement>(other, QStringLiteral("SELECT id FROM mcod"));
    ASSERT_TRUE(reading->step());

    const struct
    {
        const char *name;
        void (Window::*act)(TfListSQLite &);
        QString told;
    } cases[] = {
        {"the delete of a draft", &Window::deleteDraft, QStringLiteral("Не удалось удалить сертификат:\nОшибка SQL: database is locked")},
        {"the first sort by a column", &Window::sortBySender,
         QStringLiteral("Не удалось записать в базу данных указатель для упорядочивания по столбцу «Грузоотправитель»: "
                        "Ошибка SQL: database is locked")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = w.dialogs.messages().size();
        (w.*c.act)(page);
        ASSERT_GT(w.dialogs.messages().size(), before);
        EXPECT_TRUE(w.dialogs.messages().last().text.startsWith(c.told)) << w.dialogs.messages().last().text.toStdString();
    }
    reading.reset();
    EXPECT_EQ(w.count(QStringLiteral("SELECT count(*) FROM mcod WHERE id = %1").arg(kDraft)), 1);
    EXPECT_TRUE(w.demo.log().withId(evCertificateDeleted).isEmpty());
    EXPECT_EQ(w.senderIndexes(), 0);
}

// Another program's read that lasts past the busy time-out of a connection: the clerk's delete
// waits for it behind the wait window and goes through once the file is let go.
TEST(LongReads, AWriteWaitingOnAnotherProgramShowsTheWaitWindowAndGoesThroughAfterIt)
{
    Window w;
    w.fill(1);
    TfListSQLite &page = w.list();
    WireStoreWaits(w.demo.dm());
    WaitWindowShown waits;
    std::atomic_bool holding = false;
    std::thread other([&holding, &waits, path = w.demo.dm().Store()->path()] {
        Platform::Sql::OpenOptions readOnly;
        readOnly.flags = Platform::Sql::ReadOnly;
        Platform::Sql::Connection db(path, readOnly);
        Platform::Sql::Statement reading(db, QStringLiteral("SELECT id FROM mcod"));
        reading.step();
        holding = true;
        // Let go well past the five seconds a connection waits by itself, counted from when the
        // write was seen waiting (or, should it never be, after a bound).
        const auto start = std::chrono::steady_clock::now();
        while (!waits.shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(6));
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    w.deleteDraft(page);
    other.join();
    EXPECT_TRUE(waits.shown);
    EXPECT_EQ(w.count(QStringLiteral("SELECT count(*) FROM mcod WHERE id = %1").arg(kDraft)), 0);
    EXPECT_EQ(w.demo.log().withId(evCertificateDeleted).size(), 1);
    // Only the delete's question was asked: nothing failed.
    EXPECT_EQ(w.dialogs.messages().size(), 1);
}
