// Tests of the single-instance lock across processes: held while its owner lives, free once it ends.
#include "Platform/SingleInstance.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process that takes the lock, reports the result and holds the lock until released.
class LockHolder
{
public:
    explicit LockHolder(const QString &name)
    {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            const int result = Platform::acquireSingleInstance(name);
            [[maybe_unused]] ssize_t n = ::write(up[1], &result, sizeof result);
            char byte;
            n = ::read(down[0], &byte, 1); // returns once the parent releases (or dies)
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_release = down[1];
        if (m_pid > 0 && ::read(up[0], &m_result, sizeof m_result) != sizeof m_result)
            m_result = -1;
        ::close(up[0]);
    }
    ~LockHolder() { release(); }

    int result() const { return m_result; }

    // Lets the child end and waits until it has.
    void release()
    {
        if (m_release >= 0) {
            ::close(m_release);
            m_release = -1;
        }
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    int m_result = -1;
};

// Gives the lock result of a short-lived child process.
int tryInChild(const QString &name)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(Platform::acquireSingleInstance(name));
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class SingleInstance : public ::testing::Test
{
protected:
    // Unique per run so that parallel runs of the tests never meet.
    const QString bare = QStringLiteral("qz7-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString name = QStringLiteral("Global\\") + bare;
    const QString lockFile = Platform::lockFolder() + QStringLiteral("/QZ7-") + bare + QStringLiteral(".lock");

    void TearDown() override { QFile::remove(lockFile); }
};

TEST_F(SingleInstance, SecondProcessIsRefusedWhileTheFirstLives)
{
    LockHolder first(name);
    ASSERT_EQ(first.result(), 0);
    EXPECT_EQ(tryInChild(name), Platform::kAlreadyRunning);
    EXPECT_EQ(Platform::acquireSingleInstance(name), Platform::kAlreadyRunning);
    // The "Global\" prefix is not part of the lock's identity.
    EXPECT_EQ(tryInChild(bare), Platform::kAlreadyRunning);

    first.release();
    // The kernel freed the lock with the process.
    EXPECT_EQ(tryInChild(name), 0);
    EXPECT_EQ(Platform::acquireSingleInstance(name), 0);
    EXPECT_EQ(tryInChild(name), Platform::kAlreadyRunning);
}

TEST_F(SingleInstance, LockFileIsSharedByEveryUser)
{
    const mode_t old = ::umask(022);
    LockHolder first(name);
    ::umask(old);
    ASSERT_EQ(first.result(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(lockFile).constData(), &st), 0) << lockFile.toStdString();
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(SingleInstance, LockFolderIsTheSystemOneNotTheUsers)
{
    const QByteArray saved = qgetenv("TMPDIR");
    const QByteArray savedOwn = qgetenv("QZ7_LOCK_DIR");
    qputenv("TMPDIR", "/nonexistent-user-tmp");
    qunsetenv("QZ7_LOCK_DIR");
    EXPECT_EQ(Platform::lockFolder(), QStringLiteral(P_tmpdir));
    // A test run names a folder of its own.
    qputenv("QZ7_LOCK_DIR", "/some/test/locks");
    EXPECT_EQ(Platform::lockFolder(), QStringLiteral("/some/test/locks"));
    qputenv("TMPDIR", saved);
    if (saved.isEmpty())
        qunsetenv("TMPDIR");
    qputenv("QZ7_LOCK_DIR", savedOwn);
    if (savedOwn.isEmpty())
        qunsetenv("QZ7_LOCK_DIR");
}

TEST_F(SingleInstance, NameCannotLeaveTheLockFolder)
{
    const QString sneaky = QStringLiteral("Global\\") + bare + QStringLiteral("/../x");
    EXPECT_EQ(Platform::acquireSingleInstance(sneaky), 0);
    const QString expected = Platform::lockFolder() + QStringLiteral("/QZ7-") + bare + QStringLiteral("_.._x.lock");
    EXPECT_TRUE(QFile::exists(expected));
    QFile::remove(expected);
}

TEST_F(SingleInstance, LockFileThatCannotBeOpenedGivesItsErrno)
{
    // A symbolic link in the shared folder is not followed.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(lockFile).constData()), 0);
    EXPECT_EQ(Platform::acquireSingleInstance(name), ELOOP);
    EXPECT_EQ(Platform::acquireSingleInstance(QString(300, QLatin1Char('n'))), ENAMETOOLONG);
}

} // namespace
