// Tests of the program folder and of the mapping of the system's backslash paths onto it.
#include "Platform/AppRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points QZ7_ROOT at a temporary folder for the length of a test. The environment belongs to the
// whole process, so the old state is put back for the tests that follow.
class AppRootEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = qgetenv("QZ7_ROOT");
        // qgetenv() gives an empty value both for an unset and for an empty variable; this flag
        // tells them apart when restoring.
        m_hadRoot = qEnvironmentVariableIsSet("QZ7_ROOT");
        qputenv("QZ7_ROOT", m_dir.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_hadRoot)
            qputenv("QZ7_ROOT", m_saved);
        else
            qunsetenv("QZ7_ROOT");
    }

    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_hadRoot = false;
};

TEST_F(AppRootEnv, EnvironmentNamesTheRoot)
{
    const QString root = QDir::cleanPath(m_dir.path());
    EXPECT_EQ(Platform::appRoot(), root);
    EXPECT_EQ(Platform::dataDir(), root + QStringLiteral("/data"));

    // A trailing slash or a relative spelling still names the same folder.
    qputenv("QZ7_ROOT", (m_dir.path() + QStringLiteral("/")).toLocal8Bit());
    EXPECT_EQ(Platform::appRoot(), root);
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    qputenv("QZ7_ROOT", "./sub/..");
    // Compared with currentPath() and not with m_dir, since the system may report the folder with
    // links resolved.
    EXPECT_EQ(Platform::appRoot(), QDir::cleanPath(QDir::currentPath()));
    // Leaves the temporary folder before it is deleted.
    QDir::setCurrent(cwd);
}

TEST_F(AppRootEnv, SystemPathsMapUnderTheRoot)
{
    const QString root = QDir::cleanPath(m_dir.path());
    // A leading backslash does not make a path absolute: it still lands under the root. A trailing
    // slash is dropped, and an empty path gives the root itself.
    const struct
    {
        const char *system;
        const char *relative;
    } cases[] = {
        {"data\\k.cod", "/data/k.cod"},
        {"\\data\\QZ7.fr3", "/data/QZ7.fr3"},
        {"data\\temp.sqb", "/data/temp.sqb"},
        {"DownLoad\\Sub\\Packet.ZIP", "/DownLoad/Sub/Packet.ZIP"}, // spelling kept
        {"send/", "/send"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.system);
        EXPECT_EQ(Platform::appPath(QString::fromUtf8(c.system)), root + QString::fromUtf8(c.relative));
    }
}

TEST(AppRoot, WithoutEnvironmentItIsTheExecutablesFolder)
{
    const QByteArray saved = qgetenv("QZ7_ROOT");
    const bool had = qEnvironmentVariableIsSet("QZ7_ROOT");
    // With the variable gone, the folder of the executable is the fallback.
    qunsetenv("QZ7_ROOT");
    EXPECT_EQ(Platform::appRoot(), QCoreApplication::applicationDirPath());
    if (had)
        qputenv("QZ7_ROOT", saved);
}

} // namespace
