// The restore download and the update downloads with the built Quillon against the stub, the
// names a download may be saved under, the progress arithmetic and the options access.
#include "StoreFixture.h"
#include "tests/support/MemoryBounds.h"
#include "WorkerTestSupport.h"

#include "Globals/waitwindow/DownloadProgress.h"
#include "worker/Qel.h"

#include "Globals/net/UpdateItem.h"

#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include "Platform/messages/EventIds.h"

using namespace WorkerTest;
using TestStub::StubResponse;

namespace {

// A small well-formed packet, zipped under the name sync.xml in the restore tests. Those tests
// compare bytes and do not look at its elements.
const QByteArray kPacket = "<?xml version=\"1.0\"?><dataPacket><arm/></dataPacket>";

// Each test sets the stub's routes, runs the built program once or more through restore() or
// update(), and compares its one-line reply, the files in DownLoad and the requests the stub saw.
class Downloads : public WorkerFixture
{
public:
    // The base set-up has to run first, since the port written here is that of its stub. The file
    // has the form host,port,path, and the path "/cdb/" is why the restore is routed at
    // "/cdb/restore".
    void SetUp() override
    {
        WorkerFixture::SetUp();
        writeIdentity(stubIdentity());
        program.write(QStringLiteral("data/params.txt"), "127.0.0.1," + QByteArray::number(stub->port()) + ",/cdb/");
    }

    // Builds the path only. The folder may not exist yet, which is why several tests make it
    // themselves before they run an update.
    QString downloaded(const QString &name) const { return program.root() + QStringLiteral("/DownLoad/") + name; }

    // A file that cannot be opened and an empty file both read as an empty array, so the tests
    // that need absence ask QFile::exists instead.
    QByteArray readFile(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The third field comes back as the first number of the reply ("QZ7R 1038 ..."), and the last
    // field is the version the stub sees as pver.
    Outcome restore() { return runQuillon(QStringLiteral("10,4242,1038,1.6.1.8")); }
    Outcome update(const QString &item) { return runQuillon(QStringLiteral("9,4242,1032,4,1.6.1.8,") + item); }
};

} // namespace

TEST_F(Downloads, RestoreKeepsTheServersArchiveEnciphered)
{
    const QByteArray zip = ZipSingleEntry(QStringLiteral("sync.xml"), kPacket, QByteArray());
    stub->route("GET", "/cdb/restore", StubResponse::text(zip, 200, "application/zip"));

    // Without an answer of the dialog: the default file.
    EXPECT_EQ(restore().out, QByteArray("QZ7R 1038 0 2\n"));
    // EncryptDataStream changes its argument in place, so it works on a copy and leaves zip as the
    // stub sends it. The comparison by bytes works because the same archive and key give the same
    // ciphertext.
    QByteArray expected = zip;
    EncryptDataStream(expected, kKey);
    EXPECT_EQ(readFile(downloaded(QStringLiteral("DataFromServer.cod"))), expected);
    // An ASSERT, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(stub->requests().size(), 1);
    // The restore carries the identity in the query string, while an update has a bare path and
    // the same fields in the body.
    EXPECT_EQ(stub->requests()[0].target, "/cdb/restore?tppn=5&plcn=1&tppk=" + kKey + "&pver=1.6.1.8");

    // A file the user chose.
    const QString chosen = program.root() + QStringLiteral("/мой выбор.cod");
    // extraEnv stays in force for every later run of the test, so this second restore goes to the
    // chosen file and is enciphered just like the first.
    extraEnv.insert(QStringLiteral("QZ7_SAVE_AS"), chosen);
    EXPECT_EQ(restore().out, QByteArray("QZ7R 1038 0 2\n"));
    EXPECT_EQ(readFile(chosen), expected);
    // The mask keeps two bits, and comparing with empty flags demands that both are clear. Write
    // and execute bits are not looked at.
    EXPECT_EQ(QFileInfo(chosen).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST_F(Downloads, RestoreCancelledOrRefusedWritesNothing)
{
    const QByteArray zip = ZipSingleEntry(QStringLiteral("sync.xml"), kPacket, QByteArray());
    const QString target = downloaded(QStringLiteral("DataFromServer.cod"));
    const struct
    {
        const char *name;
        StubResponse answer;
        // True sets QZ7_SAVE_AS without a file name, which counts as a cancelled dialog. False
        // removes the variable, and the download then goes to the default file.
        bool cancel;
        // The middle number of the reply: -2 for a cancelled dialog, -1 for a failed request, so
        // the caller can tell the two apart.
        int reply;
        const char *note; // the clerk's note of the failed request after the server; empty: none
    } cases[] = {
        {"cancelled", StubResponse::text(zip, 200, "application/zip"), true, -2, ""},
        {"error page", StubResponse::text("<html>Internal error</html>", 500), false, -1,
         "запрос данных АРМа: сервер ответил ошибкой HTTP 500"},
        {"page that is no archive", StubResponse::text("<html>maintenance</html>", 200, "text/html; charset=utf-8"), false,
         -1, "запрос данных АРМа: сервер прислал не архив данных АРМа, а ответ типа «text/html» (24 байт)"},
        {"archive cut short", StubResponse::text(zip.left(zip.size() / 2), 200, "application/zip"), false, -1,
         "запрос данных АРМа: сервер прислал не архив данных АРМа, а ответ типа «application/zip»"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A note outlives the run that wrote it, so without this the next case could be judged by
        // the note of the one before.
        QFile::remove(program.data() + QStringLiteral("/exchange.err"));
        stub->route("GET", "/cdb/restore", c.answer);
        if (c.cancel)
            extraEnv.insert(QStringLiteral("QZ7_SAVE_AS"), QString());
        else
            extraEnv.remove(QStringLiteral("QZ7_SAVE_AS"));
        EXPECT_EQ(restore().out, QByteArray("QZ7R 1038 ") + QByteArray::number(c.reply) + " 2\n");
        EXPECT_FALSE(QFile::exists(target));
        const QString note = QString::fromUtf8(readData(QStringLiteral("exchange.err")));
        // A case without expected text demands an empty note. Otherwise the note must open with
        // the server and the stub's current port and contain the text somewhere after it.
        EXPECT_TRUE(*c.note ? note.startsWith(QStringLiteral("Сервер 127.0.0.1:%1, ").arg(stub->port()))
                                  && note.contains(QString::fromUtf8(c.note))
                            : note.isEmpty())
            << note.toStdString();
    }
    // This entry comes from the maintenance page: <html> is 6 bytes, the word 11 and </html> 7,
    // together 24. The log collects over all cases, so one look after the loop is enough.
    EXPECT_TRUE(LogMentions(log, QStringLiteral("[TQel.ExecuteRestore] ошибка = ответ на запрос восстановления — не "
                                                "zip-архив (24 байт)")));
    // No line of this test makes the folder, so the worker did, and it stays although no case
    // saved a file.
    EXPECT_TRUE(QFileInfo(program.root() + QStringLiteral("/DownLoad")).isDir());
}

TEST_F(Downloads, UpdateSavesUnderTheLastPartOfThePath)
{
    // QDir::mkdir returns false for a folder that exists, so this also proves that the fixture has
    // not made it.
    ASSERT_TRUE(QDir(program.root()).mkdir(QStringLiteral("DownLoad")));
    stub->route("GET", "/files/a.cod", StubResponse::text("словарь"));
    // A completed update replies "5 2" and a failed one "0 1", unlike the restore, which replies
    // "0 2" on success.
    EXPECT_EQ(update(QStringLiteral("a.cod%/files/a.cod*1.0.0.3")).out, QByteArray("QZ7R 1032 5 2\n"));
    EXPECT_EQ(readFile(downloaded(QStringLiteral("a.cod"))), QByteArray("словарь"));
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_EQ(stub->requests()[0].target, QByteArray("/files/a.cod"));
    EXPECT_EQ(stub->requests()[0].body, "tppn=5&plcn=1&tppk=" + kKey + "&pver=1.6.1.8");

    // A template whose name has blanks and Cyrillic letters: encoded in the request, kept as is.
    const QString templateName = QStringLiteral("список сертификатов QZ7.xls");
    // Only the name is encoded, since encoding the whole path would turn its slashes into %2F. The
    // route is given in the encoded form because that is how the request arrives.
    stub->route("GET", "/files/" + templateName.toUtf8().toPercentEncoding(), StubResponse::text("xls"));
    EXPECT_EQ(update(QStringLiteral("xls%/files/") + templateName + QStringLiteral("*2")).out,
              QByteArray("QZ7R 1032 5 2\n"));
    EXPECT_EQ(readFile(downloaded(templateName)), QByteArray("xls"));

    // A program package with the wait window, once without a length and once with one.
    QByteArray package(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The term i * 7 repeats every 256 bytes and i / 4096 adds one for each 4 KiB block: byte 0 is
    // 0, byte 4096 is 28672 + 1, which is 1 in the low byte. Neighbouring blocks that were swapped
    // or doubled would therefore show.
    for (qsizetype i = 0; i < package.size(); ++i)
        package[i] = char(i * 7 + i / 4096);
    for (const bool withLength : {false, true}) {
        SCOPED_TRACE(withLength);
        StubResponse r = StubResponse::text(package, 200, "application/octet-stream");
        // Without the header the length is unknown until the body ends, so the progress display
        // has to work from an assumed size.
        r.omitContentLength = !withLength;
        stub->route("GET", "/files/QZ7Setup.zip", r);
        // Clears the first round's copy, or the second round could pass on a file it did not
        // write.
        QFile::remove(downloaded(QStringLiteral("QZ7Setup.zip")));
        EXPECT_EQ(update(QStringLiteral("program%/files/QZ7Setup.zip*1.6.2.0")).out, QByteArray("QZ7R 1032 5 2\n"));
        EXPECT_EQ(readFile(downloaded(QStringLiteral("QZ7Setup.zip"))), package);
    }

    // An error page never lands under the file's name.
    stub->route("GET", "/files/b.cod", StubResponse::text("not found", 404));
    EXPECT_EQ(update(QStringLiteral("b.cod%/files/b.cod*1")).out, QByteArray("QZ7R 1032 0 1\n"));
    EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("b.cod"))));
}

TEST_F(Downloads, UpdatePathsThatAreRefused)
{
    ASSERT_TRUE(QDir(program.root()).mkdir(QStringLiteral("DownLoad")));
    // Each path breaks a rule for names that become files in DownLoad: nothing after the last
    // slash, a dot name or hidden name, another host by scheme or by a double slash, no leading
    // slash, a backslash, or a control character (0x01, 0x7F).
    const char *paths[] = {"/files/", "/files/.", "/files/..", "/files/.profile", "https://elsewhere.example/x.cod",
                           "//elsewhere.example/x.cod", "files/x.cod", "/files/a\\..\\..\\x.cod", "/files/x\x01.cod",
                           "/files/x\x7F.cod"};
    // Calls the check directly, without a process or a server. A refused path gives no item and so
    // an empty string, which cannot be mistaken for a name because a path without one is refused
    // too.
    const auto fileName = [](const QString &path) {
        QString why;
        const std::optional<TUpdateItem> item = MakeUpdateItem(QStringLiteral("a.cod"), path, QStringLiteral("1"), why);
        return item ? item->fileName : QString();
    };
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fileName(QString::fromLatin1(path)), QString());
    }
    // Accepted names in the same test show that the rules do not simply refuse everything, and
    // that blanks and Cyrillic letters are allowed.
    EXPECT_EQ(fileName(QStringLiteral("/files/pkg.zip")), QStringLiteral("pkg.zip"));
    EXPECT_EQ(fileName(QStringLiteral("/files/список сертификатов QZ7.xls")), QStringLiteral("список сертификатов QZ7.xls"));

    // The route would answer any method, so a failure can only come from the refusal and not from
    // a page that is not there.
    stub->route("*", "/files/..", StubResponse::text("x"));
    EXPECT_EQ(update(QStringLiteral("a.cod%/files/..*1")).out, QByteArray("QZ7R 1032 0 1\n"));
    // The path is judged before any request is made.
    EXPECT_TRUE(stub->requests().isEmpty());
    EXPECT_TRUE(QDir(program.root() + QStringLiteral("/DownLoad")).isEmpty());
}

TEST_F(Downloads, RestorerReplacesTheUpdaterOnlyFromAGoodArchive)
{
    ASSERT_TRUE(QDir(program.root()).mkdir(QStringLiteral("DownLoad")));
    const QString store = program.data() + QStringLiteral("/QZ7.sqb");
    // The store has to exist before the runs, because SaveOption does not create one and the
    // version would have nowhere to go.
    CreateStore(store, QString::fromLatin1(kKey));
    const QString updater = program.root() + QStringLiteral("/RebootQZ7.exe");
    program.write(QStringLiteral("RebootQZ7.exe"), "old updater");

    // Without the updater inside, or only under a name that differs in case: the old one
    // stays, the version is not recorded.
    for (const QString &entry : {QStringLiteral("readme.txt"), QStringLiteral("rebootqz7.exe")}) {
        SCOPED_TRACE(entry.toStdString());
        // Both archives are valid, so the refusal rests on the entry's name alone. The comparison
        // is exact, case included.
        stub->route("GET", "/files/r.zip", StubResponse::text(ZipSingleEntry(entry, "x", {})));
        EXPECT_EQ(update(QStringLiteral("restorator%/files/r.zip*2.0")).out, QByteArray("QZ7R 1032 0 1\n"));
        EXPECT_EQ(readFile(updater), QByteArray("old updater"));
        // The option is read in this process from the store the child process worked on. Its key
        // is the item's name with .zip added.
        EXPECT_EQ(TQel::ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("restorator.zip")), QString());
    }

    stub->route("GET", "/files/r.zip", StubResponse::text(ZipSingleEntry(QStringLiteral("RebootQZ7.exe"), "new updater", {})));
    EXPECT_EQ(update(QStringLiteral("restorator%/files/r.zip*2.0")).out, QByteArray("QZ7R 1032 5 2\n"));
    EXPECT_EQ(readFile(updater), QByteArray("new updater"));
    // The updater is a program to be started, so the replacement has to carry the execute
    // permission as well as the new bytes.
    EXPECT_TRUE(QFileInfo(updater).isExecutable());
    EXPECT_EQ(TQel::ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("restorator.zip")), QStringLiteral("2.0"));
    // Temporary files of the replacement start with a dot, which QDir leaves out of a listing
    // unless Hidden is asked for.
    EXPECT_EQ(QDir(program.root()).entryList({QStringLiteral(".*RebootQZ7*")}, QDir::Hidden | QDir::Files), QStringList());

    // The support package records its version; an empty one is a failure.
    stub->route("GET", "/files/s.zip", StubResponse::text("support bytes"));
    EXPECT_EQ(update(QStringLiteral("support%/files/s.zip*3.1")).out, QByteArray("QZ7R 1032 5 2\n"));
    EXPECT_EQ(TQel::ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip")), QStringLiteral("3.1"));
    stub->route("GET", "/files/s.zip", StubResponse::text(""));
    EXPECT_EQ(update(QStringLiteral("support%/files/s.zip*3.2")).out, QByteArray("QZ7R 1032 0 1\n"));
    // Still 3.1 and not 3.2, so a failed update leaves the recorded version as it was and the
    // package can be offered again.
    EXPECT_EQ(TQel::ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip")), QStringLiteral("3.1"));
}

// The bar runs from 0 to 1000 and moves in tens: 333 of 1000 gives 330. Without a length 5,000,000
// bytes are assumed, so 2,500,000 gives 500, and 6,000,000 is held at 1000.
TEST(DownloadProgress, PositionsStayWithinTheBarWhateverTheSizes)
{
    const qint64 gib = 1024ll * 1024 * 1024;
    const struct
    {
        const char *name;
        // -1 means that no length was announced. 0 is a real length, already complete, and gives
        // the full bar without a single Add.
        qint64 length;
        QList<qint64> portions;
        qint16 position;
    } cases[] = {
        {"half", 1000, {250, 250}, 500},
        {"steps of ten", 1000, {333}, 330},
        {"no length: the assumed one", -1, {2500000}, 500},
        {"no length, more than assumed", -1, {6000000}, 1000},
        {"length 0", 0, {}, 1000},
        {"beyond 21 MB", 3 * gib, {gib + gib / 2}, 500},
        {"more than announced", 100, {150}, 1000},
        {"near the 64-bit end", std::numeric_limits<qint64>::max(), {std::numeric_limits<qint64>::max() / 2}, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDownloadProgress progress;
        // Start sets the length that Add's bytes are measured against, so it comes first, on a
        // fresh object for each case.
        progress.Start(c.length);
        for (const qint64 p : c.portions)
            progress.Add(p);
        EXPECT_EQ(progress.Position(), c.position);
    }
}

TEST(QelOptions, NeverCreateAStore)
{
    TestSupport::TempProgramFolder program;
    TestSupport::EventLogCapture log;
    const QString store = program.data() + QStringLiteral("/QZ7.sqb");
    EXPECT_FALSE(TQel::SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip"), QStringLiteral("1")));
    EXPECT_EQ(TQel::ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip")), QString());
    EXPECT_FALSE(QFile::exists(store));
    // One entry for the refused save and one for the read. The read itself just gives an empty
    // string, so the log is where a missing store shows.
    EXPECT_EQ(log.withId(evLocalDatabase).size(), 2);

    CreateStore(store, QString::fromLatin1(kKey));
    EXPECT_TRUE(TQel::SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip"), QStringLiteral("1")));
    // Saving under a key that exists replaces its value, as the read on the next line shows.
    EXPECT_TRUE(TQel::SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip"), QStringLiteral("2")));
    EXPECT_EQ(TQel::ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip")), QStringLiteral("2"));
}

TEST_F(Downloads, AnswersBeyondTheirCapAreRefused)
{
    // Tests may tighten the caps of every kind of request through the environment.
    extraEnv.insert(QStringLiteral("QZ7_NET_MAX_ANSWER"), QStringLiteral("4096"));
    // Random bytes hardly compress, so the archive stays above the cap; repeated text would shrink
    // below it. The fixed seed gives the same bytes in every run.
    QByteArray noise(20000, Qt::Uninitialized);
    QRandomGenerator random(17);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(random.bounded(256));
    const QByteArray zip = ZipSingleEntry(QStringLiteral("sync.xml"), noise, QByteArray());
    // Guards the premise: with an archive within 4096 bytes the restore would not meet the cap at
    // all.
    ASSERT_GT(zip.size(), 4096);
    stub->route("GET", "/cdb/restore", StubResponse::text(zip, 200, "application/zip"));
    EXPECT_EQ(restore().out, QByteArray("QZ7R 1038 -1 2\n"));
    EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("DataFromServer.cod"))));

    ASSERT_TRUE(QDir(program.root()).mkdir(QStringLiteral("DownLoad")));
    // The same cap applied to an update, where 20,000 bytes are sent against 4096 and nothing may
    // appear under the final name.
    stub->route("GET", "/files/big.cod", StubResponse::text(noise));
    EXPECT_EQ(update(QStringLiteral("big.cod%/files/big.cod*1")).out, QByteArray("QZ7R 1032 0 1\n"));
    EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("big.cod"))));
}

// A download goes to its file as it arrives: a 600 MiB package leaves the worker's memory
// where a small one leaves it, and arrives whole; an answer that never ends is cut at the cap
// with nothing left behind; a drip ends at the request's deadline.
TEST_F(Downloads, LargeAndEndlessAnswersNeverFillTheMemory)
{
    // A sanitizer's own bookkeeping adds to the resident memory, so the bound would say nothing
    // about the worker.
    QZ7_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
    constexpr qint64 kMiB = 1024 * 1024;
    // 200 MiB in KiB, the unit of peakResidentKiB. It is a third of the package, so a worker that
    // held the whole body could not stay below it.
    constexpr qint64 kLimitKiB = 200 * 1024;
    ASSERT_TRUE(QDir(program.root()).mkdir(QStringLiteral("DownLoad")));
    // The 7 extra bytes keep the pattern out of step with buffers of a round size, so a misplaced
    // block changes the hash.
    QByteArray pattern(1 * kMiB + 7, Qt::Uninitialized);
    QRandomGenerator random(600);
    for (qsizetype i = 0; i < pattern.size(); ++i)
        pattern[i] = char(random.bounded(256));
    const qint64 length = 600 * kMiB;

    StubResponse big = StubResponse::text(pattern, 200, "application/octet-stream");
    // The stub repeats the pattern up to this length, so the test does not hold 600 MiB either.
    big.repeatedLength = length;
    stub->route("GET", "/files/QZ7Setup.zip", big);
    const Outcome run = update(QStringLiteral("program%/files/QZ7Setup.zip*1.6.2.0"));
    EXPECT_EQ(run.out, QByteArray("QZ7R 1032 5 2\n")) << run.err.toStdString();
    // A peak of 0 would mean that nothing was measured, and the limit below would then pass for no
    // reason.
    EXPECT_GT(run.peakResidentKiB, 0);
    EXPECT_LT(run.peakResidentKiB, kLimitKiB);
    QFile file(downloaded(QStringLiteral("QZ7Setup.zip")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), length);
    QCryptographicHash sent(QCryptographicHash::Sha256);
    // Rebuilds the hash of what was sent: 599 whole patterns and a last piece of 1,044,383 bytes,
    // which std::min cuts to what is left.
    for (qint64 left = length; left > 0; left -= pattern.size())
        sent.addData(QByteArrayView(pattern.constData(), std::min<qint64>(left, pattern.size())));
    QCryptographicHash arrived(QCryptographicHash::Sha256);
    ASSERT_TRUE(arrived.addData(&file));
    EXPECT_EQ(arrived.result(), sent.result());
    file.close();
    // Removed so that the listing at the end can demand an empty folder.
    QFile::remove(file.fileName());

    // The restore's answer is enciphered as it comes; an endless one ends at the cap.
    extraEnv.insert(QStringLiteral("QZ7_NET_MAX_ANSWER"), QString::number(64 * kMiB));
    // The body has no end, so only the cap of 64 MiB (67,108,864 bytes) stops it. That lies well
    // below the memory limit checked here.
    StubResponse endless = StubResponse::text(pattern, 200, "application/zip");
    endless.endless = true;
    stub->route("GET", "/cdb/restore", endless);
    const Outcome cut = restore();
    EXPECT_EQ(cut.out, QByteArray("QZ7R 1038 -1 2\n"));
    EXPECT_LT(cut.peakResidentKiB, kLimitKiB);
    EXPECT_TRUE(LogMentions(log, QStringLiteral("ответ больше допустимого размера: предел — %1 байт").arg(64 * kMiB)));
    extraEnv.remove(QStringLiteral("QZ7_NET_MAX_ANSWER"));

    // A drip of a byte a second is ended by the deadline, not waited out.
    extraEnv.insert(QStringLiteral("QZ7_NET_DEADLINE"), QStringLiteral("3"));
    // A hundred bytes at one a second would take 100 seconds. The bound of 30 seconds lies far
    // from both that and the 3-second deadline, so a slow machine does not upset the result.
    StubResponse drip = StubResponse::text(QByteArray(100, 'x'), 200, "application/octet-stream");
    drip.trickleMs = 1000;
    stub->route("GET", "/files/drip.cod", drip);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(update(QStringLiteral("drip.cod%/files/drip.cod*1")).out, QByteArray("QZ7R 1032 0 1\n"));
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(LogMentions(log, QStringLiteral("запрос длился дольше предела в 3 с")));

    // Nothing of the broken downloads is left, under their names or as temporaries.
    EXPECT_EQ(QDir(program.root() + QStringLiteral("/DownLoad")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A download killed on its way leaves its hidden temporary file; the next download clears
// those of earlier runs and leaves a young one, which may be another download's.
TEST_F(Downloads, WhatKilledDownloadsLeftIsClearedByTheNext)
{
    ASSERT_TRUE(QDir(program.root()).mkdir(QStringLiteral("DownLoad")));
    // Both names have the shape of a temporary: a dot, the target's name, another dot and a suffix
    // of 13 characters.
    const QString stale = downloaded(QStringLiteral(".a.cod.k3j5h7g9f1d2s"));
    const QString young = downloaded(QStringLiteral(".e.cod.q1w2e3r4t5y6u"));
    program.write(QStringLiteral("DownLoad/.a.cod.k3j5h7g9f1d2s"), QByteArray(1000, 'x'));
    program.write(QStringLiteral("DownLoad/.e.cod.q1w2e3r4t5y6u"), QByteArray(1000, 'y'));
    QFile old(stale);
    // setFileTime needs an open file, and ReadWrite opens it without emptying it as WriteOnly
    // would.
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // The age is read from the modification time, so an hour is taken off it; the other file keeps
    // the time of its writing.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();

    stub->route("GET", "/files/a.cod", StubResponse::text("словарь"));
    EXPECT_EQ(update(QStringLiteral("a.cod%/files/a.cod*16")).out, QByteArray("QZ7R 1032 5 2\n"));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_EQ(readFile(downloaded(QStringLiteral("a.cod"))), QByteArray("словарь"));
}
