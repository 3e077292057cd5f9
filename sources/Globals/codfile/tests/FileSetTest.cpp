// The journalled replacement of a file set stopped at each of its steps, and the start-up care
// of the data folder: recovery, stale temporary files, private modes.
#include "Globals/codfile/DataFolderCare.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/FileSetReplacement.h"
#include "TestSupport.h"

#include <QMap>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CodTest::entries;
using CodTest::modeOf;
using CodTest::readAll;
using CodTest::writeRaw;

const QStringList kSet = {"c.cod", "QZ7.sqb", "k.cod"};

class FileSet : public CodTest::TempFolderTest
{
protected:
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> out;
        for (const QString &name : kSet + QStringList{"QZ7.sqb-journal"})
            if (QFile::exists(data(name)))
                out[name] = readAll(data(name));
        return out;
    }

    void writeOldSet()
    {
        for (const QString &name : kSet)
            ASSERT_TRUE(writeRaw(data(name), "old " + name.toUtf8()));
        ASSERT_TRUE(writeRaw(data("QZ7.sqb-journal"), "old journal"));
    }

    static QMap<QString, QByteArray> newSet()
    {
        QMap<QString, QByteArray> out;
        for (const QString &name : kSet)
            out[name] = "new " + name.toUtf8();
        return out;
    }

    // Stages the new set and runs the replacement in a child process that is killed (SIGKILL)
    // as it is about to take step `stopAt` (0: never). Returns whether it ran to its end.
    bool replace(int stopAt)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            FileSetReplacement replacement(dataFolder(), [stopAt](int step) {
                if (step == stopAt)
                    ::raise(SIGKILL);
            });
            bool ok = !replacement.Staging().isEmpty();
            const QMap<QString, QByteArray> staged = newSet();
            for (auto it = staged.cbegin(); ok && it != staged.cend(); ++it)
                ok = writeRaw(replacement.Staging() + "/" + it.key(), it.value());
            ok = ok && replacement.Run(kSet, {"QZ7.sqb-journal"}).isEmpty();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return false;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return true;
    }
};

TEST_F(FileSet, StoppedAtEveryStepTheNextStartFindsTheWholeOldOrTheWholeNewSet)
{
    writeOldSet();
    const QMap<QString, QByteArray> old = files();
    bool sawOld = false, sawNew = false;
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE(stopAt);
        // Each round starts from the old set again.
        for (const QString &name : entries(dataFolder()))
            if (name != "events.jsonl")
                QFile::remove(data(name)), QDir(data(name)).removeRecursively();
        writeOldSet();
        const bool finished = replace(stopAt);

        const DataFolderCare care = CareForDataFolder(dataFolder());
        EXPECT_TRUE(care.errors.isEmpty()) << care.errors.join("; ").toStdString();
        const QMap<QString, QByteArray> now = files();
        if (now == old) {
            sawOld = true;
        } else {
            EXPECT_EQ(now, newSet()) << "neither the old nor the new set";
            sawNew = true;
        }
        // Nothing of the replacement stays behind but its lock file.
        QStringList left = entries(dataFolder());
        left.removeAll("events.jsonl");
        left.removeAll(".replace-lock");
        for (const QString &name : kSet + QStringList{"QZ7.sqb-journal"})
            left.removeAll(name);
        EXPECT_EQ(left, QStringList());
        if (finished)
            break;
        ASSERT_LT(stopAt, 50);
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST_F(FileSet, RecoveryStoppedHalfWayIsCompletedByTheNextOne)
{
    // A replacement stopped after two new files went in, whose own recovery was then stopped
    // after it had moved one of them back.
    writeOldSet();
    const QMap<QString, QByteArray> old = files();
    const int stepsAside = 4, firstIn = stepsAside + 2;
    ASSERT_FALSE(replace(firstIn + 2));
    QString staging;
    for (const QString &name : entries(dataFolder()))
        if (name.startsWith(".replace-") && QFileInfo(data(name)).isDir())
            staging = data(name);
    ASSERT_FALSE(staging.isEmpty());
    ASSERT_TRUE(QFile::rename(data("c.cod"), staging + "/c.cod"));

    const FileSetReplacement::Recovery recovery = FileSetReplacement::Recover(dataFolder());
    EXPECT_EQ(recovery.outcome, FileSetReplacement::Recovery::RolledBack);
    EXPECT_EQ(recovery.files, kSet);
    EXPECT_EQ(files(), old);
    EXPECT_EQ(FileSetReplacement::Recover(dataFolder()).outcome, FileSetReplacement::Recovery::Nothing);
}

TEST_F(FileSet, AFailedMovePutsTheOldSetBack)
{
    writeOldSet();
    const QMap<QString, QByteArray> old = files();
    FileSetReplacement replacement(dataFolder());
    const QMap<QString, QByteArray> staged = newSet();
    for (auto it = staged.cbegin(); it != staged.cend(); ++it)
        ASSERT_TRUE(writeRaw(replacement.Staging() + "/" + it.key(), it.value()));
    // A folder in the way of the last old file going aside: its rename fails.
    ASSERT_TRUE(QDir(replacement.Staging()).mkpath("previous/k.cod/inside"));
    EXPECT_FALSE(replacement.Run(kSet, {"QZ7.sqb-journal"}).isEmpty());
    EXPECT_EQ(files(), old);
    EXPECT_FALSE(QFile::exists(data(".replace-journal")));
}

TEST_F(FileSet, AForeignOrDamagedJournalIsLeftAloneAndReported)
{
    writeOldSet();
    ASSERT_TRUE(QDir(dataFolder()).mkdir(".replace-abc"));
    for (const QByteArray &text : {QByteArray("garbage"),
                                   QByteArray("file set replacement 1\nstaging .replace-abc\nfile ../../etc/passwd\n")}) {
        ASSERT_TRUE(writeRaw(data(".replace-journal"), text));
        const FileSetReplacement::Recovery recovery = FileSetReplacement::Recover(dataFolder());
        EXPECT_EQ(recovery.outcome, FileSetReplacement::Recovery::Failed);
        EXPECT_TRUE(QFile::exists(data(".replace-journal")));
        EXPECT_TRUE(QFileInfo(data(".replace-abc")).isDir());
    }
    // Without a journal the staging folder is a leftover of a run killed while filling it.
    ASSERT_TRUE(QFile::remove(data(".replace-journal")));
    EXPECT_EQ(FileSetReplacement::Recover(dataFolder()).outcome, FileSetReplacement::Recovery::Nothing);
    EXPECT_FALSE(QFileInfo(data(".replace-abc")).exists());
}

TEST_F(FileSet, StaleTemporariesOfOurWriterAloneAreRemoved)
{
    const auto age = [&](const char *name, qint64 seconds) {
        const struct timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(data(name)).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    struct Case
    {
        const char *name;
        qint64 age;
        bool removed;
    };
    const Case cases[] = {
        {".k.cod.0a1b2c3d4e5f6", 3600, true},  // a killed write of k.cod
        {".e.cod.0a1b2c3d4e5f", 3600, true},   // twelve letters, as older writes made them
        {".hello.xml.zzzzzzzzzzzzz", 3600, true},
        {".QZ7.sqb.0a1b2c3d4e5f6-journal", 3600, true}, // a killed creation of the store
        {".k.cod.0a1b2c3d4e5f6.x", 3600, false}, // not a name the writer makes
        {".k.cod.0A1B2C3D4E5F6", 3600, false},
        {"k.cod.0a1b2c3d4e5f6", 3600, false},    // not hidden
        {".c.cod.0a1b2c3d4e5f6", 5, false},      // another program may be writing it now
        {".settings", 3600, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeRaw(data(c.name), "x"));
        ASSERT_TRUE(age(c.name, c.age));
    }
    // A link with a temporary's name is not followed, and its target stays.
    ASSERT_TRUE(writeRaw(data("target"), "keep"));
    ASSERT_EQ(::symlink("target", QFile::encodeName(data(".f.cod.aaaaaaaaaaaaa")).constData()), 0);
    ASSERT_TRUE(age(".f.cod.aaaaaaaaaaaaa", 3600));

    const DataFolderCare care = CareForDataFolder(dataFolder());
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(data(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(data(".f.cod.aaaaaaaaaaaaa")).isSymLink());
    EXPECT_EQ(readAll(data("target")), "keep");
    ASSERT_EQ(care.notes.size(), 1);
    EXPECT_TRUE(care.notes[0].contains(".k.cod.0a1b2c3d4e5f6"));
}

TEST_F(FileSet, TheStoreReadableByOthersIsNarrowed)
{
    ASSERT_TRUE(writeRaw(data("QZ7.sqb"), "db"));
    ASSERT_TRUE(writeRaw(data("c.cod"), "x"));
    ASSERT_EQ(::chmod(QFile::encodeName(data("QZ7.sqb")).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data("c.cod")).constData(), 0644), 0);
    const DataFolderCare care = CareForDataFolder(dataFolder());
    EXPECT_EQ(modeOf(data("QZ7.sqb")), 0600);
    EXPECT_EQ(modeOf(data("c.cod")), 0644) << "only the store's files are narrowed";
    ASSERT_EQ(care.notes.size(), 1);
    EXPECT_TRUE(care.notes[0].contains("644")) << care.notes[0].toStdString();
    EXPECT_TRUE(CareForDataFolder(dataFolder()).notes.isEmpty());
}

TEST_F(FileSet, TemporaryFilesArePrivateAndCarryANameTheCleanUpKnows)
{
    const mode_t old = ::umask(0);
    const FileIO::TemporaryFile temp = FileIO::createTemporaryBeside(data("k.cod"), 0600);
    ::umask(old);
    ASSERT_GE(temp.fd, 0);
    ::close(temp.fd);
    EXPECT_EQ(modeOf(QFile::decodeName(temp.path)), 0600);
    EXPECT_TRUE(FileIO::isTemporaryName(QFileInfo(QFile::decodeName(temp.path)).fileName()));
}

} // namespace
