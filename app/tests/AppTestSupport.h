// Fixtures of the main window's suites: a demo program folder with a loaded data module and a
// known user list, and the run's context of its own.
#pragma once
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "Platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace Platform::Sql {
class Connection;
}

namespace AppTest {

// The installation key of the demo program folder.
inline const QByteArray kDemoKey = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";

// Writes a demo program folder with the developers' tool.
void MakeDemo(const QString &root);

// Points the user's and the system's application-data and settings folders into the given
// temporary folder (the layout file and the settings are never the real user's).
void IsolateUserFolders(const QTemporaryDir &dir);


// A user of the fixture's list.
struct UserRow
{
    int id;
    QString name;
    QString password;
};

// The users every fixture starts with: the default administrator (empty password) and two others.
QList<UserRow> DemoUsers();

// A demo program folder (QZ7_ROOT), private layout and settings folders, a captured event
// log, batch answers, and a data module that has loaded the configuration with DemoUsers()
// and opened the store.
class DemoStore
{
public:
    DemoStore();
    ~DemoStore();

    TDM &dm() { return *m_dm; }
    // The run's context the data module and the pages of a test share.
    RunContext &run() { return m_run; }
    const TestSupport::TempProgramFolder &root() const { return m_root; }
    const TestSupport::EventLogCapture &log() const { return m_log; }

    // The user rows k.cod holds on disk now: id -> (name, digest).
    QMap<int, QPair<QString, QByteArray>> UsersOnDisk() const;
    // Logs the given user in as the start-up would (the list positioned on that user).
    void LogInAs(int id);
    // Logs the given user in on chamber 5's run, with the numbers 1..999999 to give out, holding
    // the store under the run's marker as a start that got through does.
    void StartWorkAs(int id);
    // The identity (i.cod too) aimed at a server on 127.0.0.1 at that port.
    void AimIdentityAt(quint16 port);

private:
    TestSupport::TempProgramFolder m_root;
    TestSupport::EventLogCapture m_log;
    QTemporaryDir m_xdg;
    RunContext m_run;
    std::unique_ptr<TDM> m_dm;
};

// A certificate the checks pass (the demo's country names), issuable while a project, with one
// goods row.
void InsertCertificate(Platform::Sql::Connection &db, qint64 id, int status, qint64 lastDate, const QString &author);

} // namespace AppTest
