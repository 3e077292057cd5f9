// The program entry with its login: three wrong passwords stop the run with the stop message.
// One run per process: the run holds the machine-wide single-instance lock until the process ends.
#include "AppTestSupport.h"
#include "DialogScripts.h"

#include "app/Startup.h"
#include "app/UserList.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/codfile/CodFile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "Platform/messages/StartupMessages.h"

TEST(LoginRun, ThirdWrongPasswordStopsTheRunWithItsMessage)
{
    QTemporaryDir folders;
    AppTest::IsolateUserFolders(folders);
    TestSupport::TempProgramFolder root;
    TestSupport::EventLogCapture log;
    AppTest::ResetProgramState();
    AppTest::MakeDemo(root.root());
    {
        // An installation past its first run: marked identity, users in k.cod.
        TDM dm;
        LoadDataSetFromFile(root.file(QStringLiteral("data/k.cod")), dm.cdsK, true, AppTest::kDemoKey);
        dm.cdsK.First();
        for (const AppTest::UserRow &u : AppTest::DemoUsers())
            dm.cdsIus.AppendRecord({u.id, u.name, PasswordDigest(u.password), 0});
        dm.Save(dm.cdsIus);
        WriteConfigurationFile(dm);
        dm.SetUserOld();
        WorkStopped = true;   // nothing else is saved on the way out
    }
    AppTest::ResetProgramState();

    Platform::ScriptedDialogs script;
    script.onModal(AppTest::LoginScript(1, {QStringLiteral("раз"), QStringLiteral("два"), QStringLiteral("три"),
                                            QStringLiteral("секрет")}));
    const int code = RunProgram(*qApp);

    EXPECT_NE(code, 0);
    EXPECT_EQ(script.modalsShown(), QStringList{QStringLiteral("fLogin")});
    QStringList shown;
    for (const auto &m : script.messages())
        shown << m.text;
    const QString wrong = QStringLiteral("Неверный пароль!");
    EXPECT_EQ(shown, (QStringList{wrong, wrong, wrong, GetCaption(msgRunStopped)}));
    const auto entries = log.entries();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.first().value(QStringLiteral("id")).toString(), QStringLiteral("0x40000201"));
    EXPECT_EQ(entries.last().value(QStringLiteral("id")).toString(), QStringLiteral("0x40000207"));
}
