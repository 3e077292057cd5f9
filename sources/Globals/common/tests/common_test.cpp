// The main program's shared helpers: logged copy, backup copy into the dated folder, grid helpers.
#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/GridHelpers.h"
#include "Globals/common/ProgramState.h"
#include "Platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <unistd.h>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SharedMessages.h"
#include "Platform/Today.h"

using TestSupport::EventLogCapture;
using TestSupport::TempProgramFolder;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RecordingSource : public BackupSource
{
public:
    QStringList calls;
    void SaveAll() override { calls << QStringLiteral("save"); }
    void DisconnectDatabase() override { calls << QStringLiteral("disconnect"); }
    void ReconnectDatabase() override { calls << QStringLiteral("reconnect"); }
};

const QStringList kBackupFiles = {QStringLiteral("e.cod"), QStringLiteral("c.cod"), QStringLiteral("QZ7.sqb"),
                                  QStringLiteral("f.cod"), QStringLiteral("k.cod")};

} // namespace

TEST(BackupFolderName, PadsChamberAndWorkstation)
{
    struct Case { int tpp; int ws; QDate day; const char *expected; };
    const Case cases[] = {
        {5, 1, QDate(2024, 3, 3), "QZ7_005_01_2024.03.03"},
        {123, 45, QDate(2025, 12, 31), "QZ7_123_45_2025.12.31"},
        {5, 123, QDate(2024, 3, 3), "QZ7_005_23_2024.03.03"},   // a longer number keeps its rightmost digits
        {1234, 7, QDate(2024, 1, 9), "QZ7_234_07_2024.01.09"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupFolderName(c.tpp, c.ws, c.day), QString::fromLatin1(c.expected)) << c.expected;
}

TEST(CopyFileLogged, StarKeepsNameAndLogsSuccess)
{
    TempProgramFolder root;
    EventLogCapture log;
    root.write(QStringLiteral("data/k.cod"), "payload");
    QDir().mkpath(root.file(QStringLiteral("out")));

    EXPECT_EQ(CopyFileLogged(root.data(), QStringLiteral("k.cod"), root.file(QStringLiteral("out")), QStringLiteral("*")), 0);
    EXPECT_EQ(readAll(root.file(QStringLiteral("out/k.cod"))), QByteArray("payload"));
    const auto entries = log.withId(evTextEntry);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 0);
    EXPECT_EQ(entries[0].value(QStringLiteral("category")).toInt(), 2);
    EXPECT_TRUE(entries[0].value(QStringLiteral("strings")).toArray().at(0).toString().startsWith(QStringLiteral("копирование файла ")));
}

TEST(CopyFileLogged, ALinkAtTheTargetIsReplacedNeverWrittenThrough)
{
    TempProgramFolder root;
    EventLogCapture log;
    root.write(QStringLiteral("data/k.cod"), "payload");
    root.write(QStringLiteral("victim"), "keep");
    QDir().mkpath(root.file(QStringLiteral("out")));
    // The old copy's fixed temporary name and the target itself point elsewhere.
    for (const char *name : {"out/k.cod.part~", "out/k.cod"})
        ASSERT_EQ(::symlink(QFile::encodeName(root.file(QStringLiteral("victim"))).constData(),
                            QFile::encodeName(root.file(QString::fromLatin1(name))).constData()), 0);

    EXPECT_EQ(CopyFileLogged(root.data(), QStringLiteral("k.cod"), root.file(QStringLiteral("out")), QStringLiteral("*")), 0);
    EXPECT_EQ(readAll(root.file(QStringLiteral("victim"))), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(root.file(QStringLiteral("out/k.cod"))).isSymLink());
    EXPECT_EQ(readAll(root.file(QStringLiteral("out/k.cod"))), QByteArray("payload"));
    EXPECT_EQ(QFileInfo(root.file(QStringLiteral("out/k.cod"))).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    // Nothing but the copy and the planted link is left in the folder.
    EXPECT_EQ(QDir(root.file(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{QStringLiteral("k.cod"), QStringLiteral("k.cod.part~")}));
}

TEST(CopyFileLogged, MissingSourceGivesErrorCodeAndThreeStrings)
{
    TempProgramFolder root;
    EventLogCapture log;
    EXPECT_EQ(CopyFileLogged(root.data(), QStringLiteral("absent.cod"), root.root(), QStringLiteral("*")), 2);
    const auto entries = log.withId(evFileCopyFailed);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value(QStringLiteral("type")).toInt(), 1);
    EXPECT_EQ(entries[0].value(QStringLiteral("strings")).toArray().size(), 3);
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("absent.cod"))));
}

class SaveBaseToArjTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &name : kBackupFiles)
            root.write(QStringLiteral("data/") + name, name.toUtf8());
    }
    QString target(const QString &folder) const
    {
        return folder + QLatin1Char('/') + BackupFolderName(5, 1, Platform::today());
    }
    TempProgramFolder root;
    EventLogCapture log;
    Platform::ScriptedDialogs dialogs;
    RecordingSource source;
};

TEST_F(SaveBaseToArjTest, EmptyFolderOnlyWarns)
{
    EXPECT_FALSE(SaveBaseToArj(QString(), 5, 1, &source));
    EXPECT_TRUE(source.calls.isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].icon, Platform::MsgIcon::Warning);
    EXPECT_EQ(dialogs.messages()[0].text, GetCaption(msgNoBackupFolder));
}

TEST_F(SaveBaseToArjTest, CopiesEveryFileAndReconnects)
{
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    EXPECT_TRUE(SaveBaseToArj(folder, 5, 1, &source));
    for (const QString &name : kBackupFiles)
        EXPECT_EQ(readAll(target(folder) + QLatin1Char('/') + name), name.toUtf8()) << name.toStdString();
    EXPECT_EQ(source.calls, (QStringList{"save", "disconnect", "reconnect"}));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(log.withId(evTextEntry).size(), 5);
    // The copy holds the store with the chamber's key: nobody else may look into it.
    EXPECT_EQ(QFileInfo(target(folder)).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SaveBaseToArjTest, SecondCopyOfTheDayOverwrites)
{
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    ASSERT_TRUE(SaveBaseToArj(folder, 5, 1, &source));
    root.write(QStringLiteral("data/k.cod"), "changed");
    ASSERT_TRUE(SaveBaseToArj(folder, 5, 1, &source));
    EXPECT_EQ(readAll(target(folder) + QStringLiteral("/k.cod")), QByteArray("changed"));
}

TEST_F(SaveBaseToArjTest, MissingParentFailsEveryCopyAndSaysSo)
{
    const QString folder = root.file(QStringLiteral("no/such/parent"));
    EXPECT_FALSE(SaveBaseToArj(folder, 5, 1, &source));
    EXPECT_FALSE(QDir(target(folder)).exists());
    EXPECT_EQ(log.withId(evFileCopyFailed).size(), 5);
    EXPECT_EQ(source.calls, (QStringList{"save", "disconnect", "reconnect"}));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].icon, Platform::MsgIcon::Error);
}

TEST_F(SaveBaseToArjTest, OneMissingFileIsReportedNotHidden)
{
    QFile::remove(root.file(QStringLiteral("data/f.cod")));
    const QString folder = root.file(QStringLiteral("backups"));
    QDir().mkpath(folder);
    EXPECT_FALSE(SaveBaseToArj(folder, 5, 1, &source));
    EXPECT_TRUE(QFile::exists(target(folder) + QStringLiteral("/k.cod")));   // the later copies still ran
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QStringLiteral("f.cod")));
}

TEST(GridHelpers, EmptinessAndColumnList)
{
    QTableWidget grid(3, 2);
    EXPECT_TRUE(GridIsEmpty(grid));
    grid.setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("Товар")));
    EXPECT_FALSE(GridIsEmpty(grid));   // a fixed cell counts

    QTableWidget goods(4, 1);
    goods.setItem(0, 0, new QTableWidgetItem(QStringLiteral("мёд")));
    goods.setItem(2, 0, new QTableWidgetItem(QStringLiteral("воск")));
    QStringList list{QStringLiteral("прежний")};
    GridColumnToList(goods, list);
    EXPECT_EQ(list, (QStringList{"прежний", "мёд", "воск"}));
}
