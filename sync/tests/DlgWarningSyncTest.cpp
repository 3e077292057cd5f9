// The synchronisation reminder: its day line, who may start a synchronisation, and its answers.
#include "sync/DlgWarningSync.h"
#include "core/common/ProgramState.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(DlgWarningSync, AdministratorMayStartOthersMayOnlyCancel)
{
    struct Case { int userId; bool canSync; const char *plea; };
    const Case cases[] = {
        {1, true, "Пожалуйста, сделайте синхронизацию с ЦБД RAZ России!"},
        {2, false, "Пожалуйста, напомните администратору АРМ о необходимости синхронизации с ЦБД RAZ России!"},
    };
    for (const Case &c : cases) {
        CurrentUserId = c.userId;
        TfDlgWarningSync dialog;
        dialog.Days = 9;
        dialog.show();
        EXPECT_EQ(dialog.TntStaticText1->text(), QStringLiteral("Синхронизация с ЦБД не производилась 9 дней."));
        EXPECT_EQ(dialog.TntStaticText3->text(), QString::fromUtf8(c.plea));
        EXPECT_EQ(dialog.BitBtnStartSync->isEnabled(), c.canSync);
        EXPECT_EQ(dialog.BitBtnSyncFile->isEnabled(), c.canSync);
        EXPECT_TRUE(dialog.BitBtnCancel->isEnabled());
    }
}

TEST(DlgWarningSync, EachButtonGivesItsAnswer)
{
    CurrentUserId = 1;
    struct Case { const char *button; quint8 answer; };
    for (const Case c : {Case{"BitBtnCancel", 1}, Case{"BitBtnStartSync", 2}, Case{"BitBtnSyncFile", 3}}) {
        TfDlgWarningSync dialog;
        dialog.show();
        EXPECT_EQ(dialog.Answer, 0);
        dialog.findChild<QPushButton *>(QLatin1String(c.button))->click();
        EXPECT_EQ(dialog.Answer, c.answer) << c.button;
        EXPECT_FALSE(dialog.isVisible());
    }
}
