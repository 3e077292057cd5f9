// Fixtures of the main window's suites.
#include "AppTestSupport.h"

#include "app/Startup.h"
#include "app/UserList.h"
#include "store/LocalStore.h"
#include "Globals/common/ProgramState.h"
#include "store/DataDefs.h"
#include "Globals/codfile/CodFile.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/Dialogs.h"
#include "Platform/Today.h"

#include <QDate>

#include <QProcess>
#include <gtest/gtest.h>

namespace AppTest {

// Builds a demo program folder with known users and opens a TDM on it, so the suites work on real
// files. The DemoStore constructor depends on its order: user folders are redirected, the demo
// tool fills the root, and only then is the TDM made, given its users, saved and loaded again.
// UsersOnDisk reads the file apart from the live data sets, so a test can tell what was saved from
// what is only in memory. LogInAs and StartWorkAs set the run's state, while InsertCertificate and
// AimIdentityAt prepare data for single tests.
void MakeDemo(const QString &root)
{
    QProcess tool;
    tool.start(QStringLiteral(MAKE_DEMO_BINARY), {QStringLiteral("--empty-register"), root});
    // Also false when the tool could not be started, so this covers a missing program as well as a
    // run longer than 30 seconds.
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

// Environment variables belong to the whole test process and are inherited by the processes it
// starts, so a later call replaces the folders for everything that reads them afterwards.
void IsolateUserFolders(const QTemporaryDir &dir)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path() + QStringLiteral("/system")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    qputenv("QZ7_NO_OPEN", "1");
}

// Passwords stand here in plain form and are digested when the rows are appended. Only user 2 has
// one, so both an empty and a set password can be tested.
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
    Platform::setBatchMode(true);
    IsolateUserFolders(m_xdg);
    MakeDemo(m_root.root());
    m_dm = std::make_unique<TDM>(m_run, Platform::showNotice);
    // EXPECT and not ASSERT, because the fatal form contains a return that does not compile in a
    // constructor.
    EXPECT_FALSE(m_run.WorkStopped) << "the demo identity was not read";
    LoadDataSetFromFile(m_root.file(QStringLiteral("data/k.cod")), m_dm->cdsK, true, kDemoKey);
    m_dm->cdsK.First();
    for (const UserRow &u : DemoUsers())
        m_dm->cdsIus.AppendRecord({u.id, u.name, PasswordDigest(u.password), 0});
    m_dm->Save(m_dm->cdsIus);
    m_dm->Save(m_dm->cdsK);
    WriteConfigurationFile(*m_dm);
    // Reloads what was just written, so tests start from the state on disk and not from the rows
    // appended in memory.
    m_dm->LoadAll();
    EXPECT_FALSE(m_run.WorkStopped) << "the demo store did not load";
    m_dm->cdsIus.First();
}

DemoStore::~DemoStore()
{
    // Ends the TDM while m_run, which it was given, and the demo folder still exist, whatever the
    // order of the members.
    m_dm.reset();
}

// Maps each id to its name and password digest. The user rows are nested in field "u" of the
// configuration row, hence the link between the two sets and the move to the first row before
// reading.
QMap<int, QPair<QString, QByteArray>> DemoStore::UsersOnDisk() const
{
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
    // Locate also makes the user's row current, and the name below is read from that row. An
    // unknown id leaves the run's state unchanged.
    ASSERT_TRUE(m_dm->cdsIus.Locate(QStringLiteral("id"), id));
    m_run.CurrentUserId = id;
    m_run.CurrentUserName = m_dm->cdsIus.FieldByName(QStringLiteral("n")).AsString();
}

void DemoStore::StartWorkAs(int id)
{
    m_run.ReferMinValue = 1;
    m_run.ReferMaxValue = 999999;
    m_run.TppNumber = 5;
    LogInAs(id);
    EXPECT_TRUE(m_dm->Store()->ClaimNetGuid(SessionGuid()).isEmpty());
}

void InsertCertificate(Platform::Sql::Connection &db, qint64 id, int status, qint64 lastDate, const QString &author)
{
    // Pads the id to six digits: 42 gives "RUBY5005000042".
    const QString number = QStringLiteral("RUBY5005%1").arg(id, 6, 10, QLatin1Char('0'));
    const QString today = Platform::today().toString(QStringLiteral("dd.MM.yyyy"));
    Platform::Sql::Statement q(db, QStringLiteral(
        "INSERT INTO mcod (id, STATUS, d01, RefereceNo, d03, x1, x2, x3, NumLocale, Sender, Recipient, d111, d112, d121, "
        "d122, d123, People, RefNumCC, RefNumG, RefNumNum, sel, People13, LastDate, fSize1, fSize2, fSize3, fSize4, "
        "fSize5, fSize6, fSize7, fSize8, fSize9, fSize10, fSize11, fSize12, fSize13, actPresent14) VALUES (:id, :st, "
        ":d01, :no, 'Российской Федерации', :today, :x2, 5, 1, :s, :r, :s, :today, 'РОССИЯ', 'БЕЛАРУСЬ', :today, 'Эксперт', "
        "'BY', 5, :n, 'TRUE', 'Петров', :ld, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 1)"));
    // Names such as :s and :today occur several times in the statement but are bound once. Number,
    // d01 and RefNumNum all derive from the id, so rows with different ids differ in them.
    q.bindInt64(QStringLiteral("id"), id)
        .bindInt64(QStringLiteral("st"), status)
        .bindInt64(QStringLiteral("d01"), 4000000 + id)
        .bindText(QStringLiteral("no"), number)
        .bindText(QStringLiteral("today"), today)
        .bindText(QStringLiteral("x2"), author)
        .bindWide(QStringLiteral("s"), QStringLiteral("ООО «Северный лес»"))
        .bindWide(QStringLiteral("r"), QStringLiteral("ОАО «Минскторг»"))
        .bindInt64(QStringLiteral("n"), id)
        .bindInt64(QStringLiteral("ld"), lastDate);
    q.exec();
    // The goods row points to its certificate through idM.
    Platform::Sql::Statement g(db, QStringLiteral("INSERT INTO dcod (idM, d8, d9) VALUES (?, ?, ?)"));
    g.bindInt64(0, id).bindWide(1, QStringLiteral("Пиломатериалы")).bindWide(2, QStringLiteral("П")).exec();
}

void DemoStore::AimIdentityAt(quint16 port)
{
    DataSet &i = m_dm->cdsI;
    i.Edit();
    i.FieldByName(QStringLiteral("sadr")).SetAsString(QStringLiteral("https://127.0.0.1:%1").arg(port));
    // The port stands both in the address text and in its own field, so the two are changed
    // together. Post completes the edit before the set is saved.
    i.FieldByName(QStringLiteral("sport")).SetAsInteger(port);
    i.Post();
    SaveDataSetToFile(m_root.file(QStringLiteral("data/i.cod")), i, true);
}

} // namespace AppTest
