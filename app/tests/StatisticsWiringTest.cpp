// The statistics page inside the main window on the demo program folder: the administrator's
// statistics action shows it with its period set up, and a count reports in the status bar.
#include "printing/statistics/StatisticQuery.h"

#include "app/Main.h"
#include "app/StatisticsWiring.h"
#include "AppTestSupport.h"
#include "Globals/common/ProgramState.h"
#include "Platform/Today.h"

#include <QAction>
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

} // namespace
