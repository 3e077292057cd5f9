// The update list from version answers (what is offered, what is left out and why) and the start
// of a stand-in updater with the list as its one argument.
#include "sync/ServerAnswer.h"
#include "sync/UpdateList.h"

#include "Platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"

namespace {

// Builds small version answers out of text, gives them to the list builder together with a set of
// installed versions, and checks which items come out and how many entries are reported as left
// out. The same answers then go through the synchronisation's update step, which turns parse
// errors into log lines and makes the download folder. The start of the updater is tried with a
// shell script in its place, which records the arguments it receives. Items have the form
// name%address*version throughout.
QByteArray answer(const QByteArray &versions)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><reply><certificate><lastdate>1.2.2010</lastdate></certificate>" +
           versions + "</reply>";
}

// The values go into the XML unescaped, so a caller writes character references itself, as the
// &#127; case does.
QByteArray entry(const QByteArray &name, const QByteArray &url, const QByteArray &version)
{
    return "<version name=\"" + name + "\" url=\"" + url + "\" version=\"" + version + "\"/>";
}

// The baseline the cases compare with: a.cod goes against countries (15), e.cod against units (3),
// f.cod against supplements (4). No support version is set, so support 1 already counts as new.
TInstalledVersions installed()
{
    TInstalledVersions v;
    v.countries = 15;
    v.units = 3;
    v.supplements = 4;
    // Kept as text, unlike the dictionary versions, so it can hold something that is no number;
    // one case relies on that.
    v.restorator = QStringLiteral("2");
    return v;
}

// An entry can end in three ways: offered (item set), passed over in silence because it is not
// newer or its name is unknown (item empty, no line), or refused with a line (item empty,
// skippedLine true).
struct Case
{
    const char *name;
    QByteArray entry;
    TInstalledVersions have;
    QString item;       // the item offered, empty for none
    bool skippedLine;   // a line says why it was left out
};

TEST(UpdateList, EachEntryIsOfferedOnlyWhenNewerAndUsable)
{
    TInstalledVersions badRestorator = installed();
    badRestorator.restorator = QStringLiteral("x");
    const QList<Case> cases{
        {"dictionary of the same version", entry("a.cod", "/files/a.cod", "15"), installed(), {}, false},
        {"newer dictionary", entry("a.cod", "/files/a.cod", "16"), installed(), QStringLiteral("a.cod%/files/a.cod*16"), false},
        {"newer units", entry("e.cod", "/f/e.cod", "4"), installed(), QStringLiteral("e.cod%/f/e.cod*4"), false},
        {"older supplements", entry("f.cod", "/f/f.cod", "3"), installed(), {}, false},
        {"dictionary version no number", entry("e.cod", "/f/e.cod", "4a"), installed(), {}, true},
        {"newer program, numeric parts", entry("program", "/p/q.zip", "1.6.1.10"), installed(),
         QStringLiteral("program%/p/q.zip*1.6.1.10"), false},
        {"the program's own version", entry("program", "/p/q.zip", "1.6.1.8"), installed(), {}, false},
        {"older program", entry("program", "/p/q.zip", "1.6.0.9"), installed(), {}, false},
        {"program version of three parts", entry("program", "/p/q.zip", "1.7.0"), installed(), {}, true},
        {"support never received", entry("support", "/s/s.zip", "1"), installed(), QStringLiteral("support%/s/s.zip*1"), false},
        {"restorator newer", entry("restorator", "/r/r.zip", "3"), installed(), QStringLiteral("restorator%/r/r.zip*3"), false},
        {"restorator option no number", entry("restorator", "/r/r.zip", "3"), badRestorator, {}, true},
        {"percent sign in the address", entry("a.cod", "/files/a%20.cod", "16"), installed(), {}, true},
        {"comma in the address", entry("a.cod", "/files/a,b.cod", "16"), installed(), {}, true},
        {"star in the version", entry("support", "/s/s.zip", "2*3"), installed(), {}, true},
        {"blank in the address is kept", entry("support", "/s/new s.zip", "1"), installed(),
         QStringLiteral("support%/s/new s.zip*1"), false},
        {"missing address", "<version name=\"a.cod\" version=\"16\"/>", installed(), {}, true},
        // Items the worker would refuse never enter the list, so no download stops half-way.
        {"address of another server", entry("a.cod", "https://elsewhere.example/a.cod", "16"), installed(), {}, true},
        {"address of another host without scheme", entry("a.cod", "//elsewhere.example/a.cod", "16"), installed(), {}, true},
        {"relative address", entry("a.cod", "files/a.cod", "16"), installed(), {}, true},
        {"address naming a folder", entry("support", "/s/", "2"), installed(), {}, true},
        {"address naming a hidden file", entry("support", "/s/.profile", "2"), installed(), {}, true},
        {"backslash in the address", entry("support", "/s/..\\..\\x.zip", "2"), installed(), {}, true},
        {"control character in the address", entry("support", "/s/x&#127;.zip", "2"), installed(), {}, true},
        {"empty version", entry("support", "/s/s.zip", ""), installed(), {}, true},
        {"other names are not offered", entry("b.cod", "/f/b.cod", "99"), installed(), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One entry to an answer, so both the items and the lines can only number none or one.
        const TUpdateList list = BuildUpdateList(answer("<versions>" + c.entry + "</versions>"), c.have);
        // True even where no item results: it says that the answer had a versions element, not
        // that something is newer.
        EXPECT_TRUE(list.offered);
        EXPECT_EQ(list.items, c.item.isEmpty() ? QStringList() : QStringList{c.item});
        // Checked for the silent cases too, so an entry that is merely not newer must not produce
        // a line.
        EXPECT_EQ(list.skipped.size(), c.skippedLine ? 1 : 0);
    }
}

TEST(UpdateList, TheAnswersOrderIsKeptAndAnswersWithoutVersionsOfferNothing)
{
    // The middle entry has a version that is no number. It drops out alone: the later a.cod with
    // version 20 is still taken, and support stays first as in the answer.
    const TUpdateList list = BuildUpdateList(
        answer("<versions>" + entry("support", "/s/s.zip", "1") + entry("a.cod", "/a", "x") + entry("a.cod", "/a.cod", "20") +
               "</versions>"),
        installed());
    EXPECT_EQ(list.items, QStringList({QStringLiteral("support%/s/s.zip*1"), QStringLiteral("a.cod%/a.cod*20")}));

    // No versions element at all, as opposed to the empty one below, which counts as offered with
    // no items.
    EXPECT_FALSE(BuildUpdateList(answer({}), installed()).offered);
    const TUpdateList empty = BuildUpdateList(answer("<versions/>"), installed());
    EXPECT_TRUE(empty.offered);
    EXPECT_TRUE(empty.items.isEmpty());
    // Text that can't be parsed, and likewise an empty answer, throws instead of passing for "no
    // updates".
    EXPECT_THROW(BuildUpdateList("no xml <", installed()), EServerAnswerError);
    EXPECT_THROW(BuildUpdateList({}, installed()), EServerAnswerError);
}

TEST(UpdateList, TheUpdaterGetsTheListAsItsOneArgument)
{
    TestSupport::TempProgramFolder folder;
    // The second item holds a blank, which would split the argument if it were passed unquoted.
    const QStringList items{QStringLiteral("a.cod%/files/a.cod*16"), QStringLiteral("support%/s/new s.zip*1")};

    Platform::ScriptedDialogs script;
    Platform::setDialogResponder(&script);

    // Missing: nothing started, no notice of a restart, and the lines name where it was looked for.
    TUpdaterStart missing = RestartThroughUpdater(items);
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(script.messages().isEmpty());
    EXPECT_EQ(missing.Lines().first(), QStringLiteral("Запуск программы обновления: ") + folder.file(QStringLiteral("RebootQZ7.exe")));

    // Present but not executable.
    folder.write(QStringLiteral("RebootQZ7.exe"), "#!/bin/sh\n");
    // The file exists but folder.write gave it no execute permission, so the start itself has to
    // fail.
    EXPECT_FALSE(StartUpdater(items).started);

    // A stand-in that writes how many arguments it got and the first one.
    const QString out = folder.file(QStringLiteral("args.txt"));
    // The first line printed is the number of arguments, the second the first argument. The rename
    // at the end makes the result appear complete or not at all.
    folder.write(QStringLiteral("RebootQZ7.exe"),
                 "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"" + out.toUtf8() + ".part\" && mv \"" + out.toUtf8() +
                     ".part\" \"" + out.toUtf8() + "\"\n");
    QFile::setPermissions(folder.file(QStringLiteral("RebootQZ7.exe")), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    const TUpdaterStart started = RestartThroughUpdater(items);
    ASSERT_TRUE(started.started) << started.error.toStdString();
    EXPECT_TRUE(started.Lines().isEmpty());
    // The same script object has listened since before the failed attempts, so a count of one also
    // proves that they announced no restart.
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages().first().text, QStringLiteral("Сейчас программа будет перезапущена"));
    Platform::setDialogResponder(nullptr);
    // The script runs in a process of its own, so its result is polled for, up to 20 seconds.
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A single argument: the items are joined by a comma, and only the one with a blank stands in
    // quotes.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("1\na.cod%/files/a.cod*16,\"support%/s/new s.zip*1\""));
}

} // namespace

namespace {

// Runs three answers in one folder and one log capture, so the counts of logged errors add up from
// block to block.
TEST(UpdateList, TheUpdateStepTellsWhatItFoundAndMakesTheDownloadFolder)
{
    TestSupport::TempProgramFolder folder;
    TestSupport::EventLogCapture log;
    {
        const TUpdateStepList r = BuildSyncUpdateList(answer({}), installed());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.lines, QStringList({QString(), QStringLiteral("Проверяем обновления"), QStringLiteral("нет обновлений")}));
    }
    {
        // Unlike BuildUpdateList, which throws on such text, the step catches the error: ok is
        // false, the last line tells the failure and one entry is logged.
        const TUpdateStepList r = BuildSyncUpdateList("<reply><versions>", installed());
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.lines.last().startsWith(QStringLiteral("Сбой при обновлении : ")));
        EXPECT_EQ(log.withId(evCaughtError).size(), 1);
    }
    // Neither having no updates nor a broken answer creates the folder; it appears only after the
    // run below, which has an item to fetch.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("DownLoad"))));
    const TUpdateStepList r = BuildSyncUpdateList(
        answer("<versions>" + entry("a.cod", "/a,b", "16") + entry("support", "/s/s.zip", "1") + "</versions>"), installed());
    // An entry left out for its comma doesn't fail the step; the usable one is still offered.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.list.items, QStringList{QStringLiteral("support%/s/s.zip*1")});
    EXPECT_EQ(r.lines.size(), 3);   // the entry left out is told and logged
    // One from the broken answer above and one from the address with a comma.
    EXPECT_EQ(log.withId(evCaughtError).size(), 2);
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("DownLoad"))).isDir());
}

} // namespace
