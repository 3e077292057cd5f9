// Fixtures of the main window's suites.
#include "AppTestSupport.h"

#include "core/app/UserList.h"
#include "core/common/ProgramState.h"
#include "core/store/DataDefs.h"
#include "Globals/codfile/CodFile.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace AppTest {

// Prepares a demo program folder and puts the global program state into a known condition around
// each DemoStore. The DemoStore constructor sets the order: globals and user folders first, then
// the demo tool, then a TDM, whose constructor already reads the identity file from that folder.
// Users are then added, written out and loaded back. UsersOnDisk reads the file again on its own,
// so a test can compare disk with memory.
void MakeDemo(const QString &root)
{
    QProcess tool;
    tool.start(QStringLiteral(MAKE_DEMO_BINARY), {QStringLiteral("--empty-register"), root});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

void IsolateUserFolders(const QTemporaryDir &dir)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path() + QStringLiteral("/system")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    qputenv("QZ7_NO_OPEN", "1");
}

void ResetProgramState()
{
    WorkStopped = false;
    NormalExit = false;
    SyncReminderChoice = 0;
    UsersOld = true;
    CurrentUserName = QStringLiteral("unknown");
    CurrentUserId = -1;
    EditMode = emNone;
    EditId = 0;
    DuplicateEdit = false;
    ReadOnlyView = false;
    PageLayoutSwitch = false;
    ListFilter.clear();
}

QList<UserRow> DemoUsers()
{
    return {
        {1, QStringLiteral("Aдминистратор"), QString()},
        {2, QStringLiteral("Иванов Иван Иванович"), QStringLiteral("секрет")},
        {3, QStringLiteral("Петров Пётр"), QString()},
    };
}

DemoStore::DemoStore()
{
    ResetProgramState();
    Platform::setBatchMode(true);
    IsolateUserFolders(m_xdg);
    MakeDemo(m_root.root());
    m_dm = std::make_unique<TDM>();
    DM = m_dm.get();
    EXPECT_FALSE(WorkStopped) << "the demo identity was not read";
    LoadDataSetFromFile(m_root.file(QStringLiteral("data/k.cod")), m_dm->cdsK, true, kDemoKey);
    // The users live in field u of the configuration row, so a current row is needed before any
    // user is appended.
    m_dm->cdsK.First();
    for (const UserRow &u : DemoUsers())
        m_dm->cdsIus.AppendRecord({u.id, u.name, PasswordDigest(u.password), 0});
    // This Save only merges the changes in memory, the nested users before the row that holds
    // them; WriteConfigurationFile follows it.
    m_dm->Save(m_dm->cdsIus);
    m_dm->Save(m_dm->cdsK);
    WriteConfigurationFile(*m_dm);
    m_dm->LoadAll();
    EXPECT_FALSE(WorkStopped) << "the demo store did not load";
    m_dm->cdsIus.First();
}

DemoStore::~DemoStore()
{
    // The destructor of TDM runs SaveAll, which looks at WorkStopped and NormalExit, so the
    // globals are reset only after it is gone.
    DM = nullptr;
    m_dm.reset();
    ResetProgramState();
}

QMap<int, QPair<QString, QByteArray>> DemoStore::UsersOnDisk() const
{
    // Fresh datasets are used instead of those of m_dm, so unsaved changes in memory cannot show
    // up in the result.
    DataSet k;
    k.EditFieldDefs() = ConfigurationFields();
    DataSet users;
    users.EditFieldDefs() = UserFields();
    users.SetDataSetField(&k, QStringLiteral("u"));
    LoadDataSetFromFile(m_root.file(QStringLiteral("data/k.cod")), k, true, kDemoKey);
    k.First();
    QMap<int, QPair<QString, QByteArray>> out;
    for (users.First(); !users.Eof(); users.Next())
        out.insert(users.FieldByName(QStringLiteral("id")).AsInteger(),
                   {users.FieldByName(QStringLiteral("n")).AsString(), users.FieldByName(QStringLiteral("p")).AsBytes()});
    return out;
}

void DemoStore::LogInAs(int id)
{
    // Locate leaves the cursor on the user's row, and the name is read from there. No password is
    // checked.
    ASSERT_TRUE(m_dm->cdsIus.Locate(QStringLiteral("id"), id));
    CurrentUserId = id;
    CurrentUserName = m_dm->cdsIus.FieldByName(QStringLiteral("n")).AsString();
}

} // namespace AppTest
