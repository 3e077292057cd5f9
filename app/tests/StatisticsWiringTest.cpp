// The statistics page inside the main window on the demo program folder: the administrator's
// statistics action shows it with its period set up, and a count reports in the status bar.
#include "printing/statistics/StatisticQuery.h"

#include "app/Main.h"
#include "app/StatisticsWiring.h"
#include "AppTestSupport.h"
#include "Globals/common/ProgramState.h"
#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/PostedMessage.h"
#include "Platform/Today.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace {

TEST(StatisticsWiring, AdministratorsActionShowsTheSetUpPageThatCounts)
{
    AppTest::DemoStore demo;
    demo.LogInAs(1);
    TfMain main{demo.run(), &demo.dm()};
    WireStatistics(main, demo.dm());
    ASSERT_NE(main.Pages.statistics, nullptr);
    main.resize(1024, 768);
    main.show();
    main.SetEnableActions();
    ASSERT_TRUE(main.aStatistic->isEnabled());

    main.aStatistic->trigger();
    EXPECT_EQ(main.ActiveChild(), main.Pages.statistics);
    EXPECT_EQ(main.Pages.statistics->DateTimePickerEnd->date(), Platform::today());
    main.Pages.statistics->BitBtnOk->click();
    EXPECT_TRUE(main.MainStatusBar->currentMessage().startsWith(QStringLiteral("Подсчитано выданных сертификатов:")))
        << main.MainStatusBar->currentMessage().toStdString();
    EXPECT_FALSE(main.Pages.statistics->BitBtnPrint->isHidden());
    const QString shots = qEnvironmentVariable("QZ7_SHOT_DIR");
    if (!shots.isEmpty())
        main.grab().save(shots + QStringLiteral("/statistics-main.png"));

    // Another user has no statistics.
    demo.run().CurrentUserId = 2;
    main.SetEnableActions();
    EXPECT_FALSE(main.aStatistic->isEnabled());
}

// A worker's reply posted to the main window while the count runs (as a running synchronisation's
// would be) waits for the end of the count: it never writes the store in the middle of it.
TEST(StatisticsWiring, APostedReplyWaitsUntilTheCountIsOver)
{
    AppTest::DemoStore demo;
    demo.LogInAs(1);
    for (qint64 id = 1; id <= 3; ++id)
        AppTest::InsertCertificate(demo.dm().Store()->db(), id, 7, 46000, QStringLiteral("Эксперт"));
    TfMain main{demo.run(), &demo.dm()};
    WireStatistics(main, demo.dm());
    main.show();
    main.SetEnableActions();
    main.aStatistic->trigger();
    TfStatisticQuery &page = *main.Pages.statistics;

    constexpr quint32 kReply = Platform::kWmUser + 0x77;
    QList<bool> repliedWhileCounting;
    main.SetMessageHandler(kReply, [&](qint64, qint64) {
        repliedWhileCounting << page.Counting();
        demo.dm().SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QStringLiteral("13.12.2026"));
    });
    int batches = 0;
    page.DuringCount = [&] {
        ++batches;
        Platform::postMessage(&main, kReply, 0, 2);
    };
    Platform::postMessage(&main, kReply, 0, 2);
    page.BitBtnOk->click();
    ASSERT_GT(batches, 0) << main.MainStatusBar->currentMessage().toStdString();
    EXPECT_TRUE(repliedWhileCounting.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(repliedWhileCounting, QList<bool>(batches + 1, false));
    EXPECT_EQ(main.MainStatusBar->currentMessage(), QStringLiteral("Подсчитано выданных сертификатов: 3"));
}

} // namespace
