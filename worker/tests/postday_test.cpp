// The upload of one day with the built Quillon against the stub: the day chosen, the packet the
// server receives (parsed back row by row), the save answers, and the days that cannot go.
#include "StoreFixture.h"
#include "WorkerTestSupport.h"

#include "tests/stub/StrictXml.h"

#include "Globals/certpacket/CertificatePacket.h"
#include "tests/stub/CentralServerScenario.h"

#include <QCryptographicHash>
#include <QDir>

#include <cstdio>
#include "Platform/messages/EventIds.h"

using namespace WorkerTest;

namespace {

// Runs the upload command of the built program against a local stub server and checks three
// things: the reply line, the request the stub received, and the log and files left behind. Each
// test fills a SQLite store with certificates, calls post() with a starting day, then reads the
// results. In the reply, the number after 1031 is the day following the one sent, -1 when no day
// is left to send, or -3 when the attempt failed. The fixture's stub accepts uploads until a test
// routes another answer over it, so routes must be set before post().
constexpr qint64 kDay = 45400;

// Store, parameters and stub are set up per test, but the store itself is created only when a test
// calls register_(), so post() before that meets a missing file.
class PostDay : public WorkerFixture
{
public:
    QString storePath() const { return program.data() + QStringLiteral("/QZ7.sqb"); }

    void SetUp() override
    {
        // The base set-up must come first: the lines below already use the program directory and
        // the stub.
        WorkerFixture::SetUp();
        writeIdentity(stubIdentity());
        // Host, port and path prefix, separated by commas. The port belongs to the running stub,
        // so the file has to be written anew for each test; the prefix /cdb/ is what makes the
        // upload arrive at /cdb/save.
        program.write(QStringLiteral("data/params.txt"), "127.0.0.1," + QByteArray::number(stub->port()) + ",/cdb/");
        stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));
    }

    // The last test calls this once per case on the same path and expects each case to begin with
    // just the rows given.
    void register_(const QList<CertRow> &rows)
    {
        CreateStore(storePath(), QString::fromLatin1(kKey));
        InsertCertificates(storePath(), rows);
    }

    // The third field, 1031, comes back in the reply line, and the last one is sent to the server
    // as pver. The day is where the search starts, not necessarily the day that is sent.
    Outcome post(qint64 day) { return runQuillon(QStringLiteral("8,4242,1031,%1,1.6.1.8").arg(day)); }

    // Hashing the whole file catches any write to the store, even one that leaves the rows equal.
    // A file that cannot be opened gives an empty array, so the digest means something only once
    // register_() has run.
    QByteArray storeDigest() const
    {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray();
    }
};

} // namespace

TEST_F(PostDay, SendsTheFirstDayWithCertificatesAndNothingElse)
{
    CertRow sent = Cert(2, 7, kDay + 2, QString(), QStringLiteral("03.03.2024"));
    // XML 1.0 cannot carry U+0001 even as an escape, so the character has to be dropped: the
    // server must receive "ab".
    sent.comment = QStringLiteral("a\u0001b");
    // Two rules in one value: the control character is removed, and CR LF becomes a single LF.
    sent.textBad = QStringLiteral("исправлено\u0002\r\nтак");
    sent.goodsTitles = {QStringLiteral("Чай\r\nзелёный"), QStringLiteral("Кофе")};
    // The search starts at 45400. Certificate 1 lies a day too early, and 45400 and 45401 are
    // empty, so 45402 is chosen. Of its four certificates only 2 (status 7) and 5 (status 9) go;
    // statuses 6 and 12 stay behind. Certificate 6 belongs to 45405 and must wait for a later run.
    register_({
        Cert(1, 7, kDay - 1),
        sent,
        Cert(3, 6, kDay + 2),  // a draft
        Cert(4, 12, kDay + 2), // a replacement draft
        Cert(5, 9, kDay + 2),
        Cert(6, 7, kDay + 5),
    });
    {
        // The block closes this connection before the digest is taken, so the option is already in
        // the file and nothing of the test's own changes it afterwards.
        Platform::Sql::Connection db(storePath());
        LocalStore::writeOptionOn(db, LocalStore::CommonUser, QStringLiteral("lastChange"), QStringLiteral("1234"));
    }
    const QByteArray before = storeDigest();

    const Outcome run = post(kDay);
    // Day 45402 was sent, so the reply is 45403, the day from which the next run can go on.
    EXPECT_EQ(run.out, QByteArray("QZ7R 1031 ") + QByteArray::number(kDay + 3) + " 2\n") << run.err.toStdString();
    // An upload only reads the store: neither the file nor a leftover rollback journal may show
    // that it ran.
    EXPECT_EQ(storeDigest(), before);
    EXPECT_FALSE(QFile::exists(storePath() + QStringLiteral("-journal")));

    ASSERT_EQ(stub->requests().size(), 1);
    const TestStub::StubRequest r = stub->requests()[0];
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.target, QByteArray("/cdb/save"));
    EXPECT_TRUE(r.body.startsWith("tppn=5&plcn=1&tppk=" + kKey + "&pver=1.6.1.8&certBody="));
    const QByteArray packet = TestStub::FormValue(r.body, "certBody");
    // The local copy must equal the decoded form field byte for byte, so it shows exactly what was
    // sent.
    EXPECT_EQ(readData(QStringLiteral("sync.xml")), packet);
    // An empty string means no problem was found. Well-formedness is checked first, because the
    // reader below may be more forgiving than a strict parser.
    EXPECT_EQ(TestStub::StrictXmlProblem(packet), QString());

    CertPacket::Reader reader(packet);
    const CertPacket::Attributes header = reader.HeaderAttributes();
    // Header and workstation attributes are compared by position, so a changed order fails here as
    // well as a changed value.
    EXPECT_EQ(header.value(3), (QPair<QString, QString>("ProgramVersion", "14")));
    EXPECT_EQ(header.value(5), (QPair<QString, QString>("NumTPP", "5")));
    EXPECT_EQ(reader.WorkstationAttributes().value(0), (QPair<QString, QString>("lastKnownChange", "1234")));
    // The status counts cover the whole register, not just the day sent: certificates 1, 2 and 6
    // have status 7, although only certificate 2 is in the packet.
    EXPECT_EQ(reader.WorkstationAttributes().value(9), (QPair<QString, QString>("stat7", "3")));
    QList<CertPacket::PacketRow> rows;
    CertPacket::PacketRow row;
    while (reader.NextRow(row))
        rows.append(row);
    // Must be an ASSERT, since the checks below index into the list.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("referenceNo")), QStringLiteral("RU5001/0000002"));
    EXPECT_EQ(rows[0].value(QStringLiteral("comment")), QStringLiteral("ab"));
    EXPECT_EQ(rows[0].value(QStringLiteral("sender")), QStringLiteral("ООО \"Ромашка\"\nМосква"));
    EXPECT_EQ(rows[0].value(QStringLiteral("modificationComment")), QStringLiteral("исправлено\nтак"));
    EXPECT_EQ(rows[0].value(QStringLiteral("issued")), QStringLiteral("03.03.2024"));
    EXPECT_EQ(rows[0].value(QStringLiteral("blankNo")), QStringLiteral("0000102"));
    EXPECT_TRUE(rows[0].value(QStringLiteral("replacementFor")).isNull()); // status 7
    ASSERT_EQ(rows[0].goods.size(), 2);
    EXPECT_EQ(rows[0].goods[0].value(3).second, QStringLiteral("Чай\nзелёный"));
    // Goods are numbered from 1 within their certificate, so the second item carries 2.
    EXPECT_EQ(rows[0].goods[1].value(0).second, QStringLiteral("2"));
    EXPECT_EQ(rows[1].value(QStringLiteral("referenceNo")), QStringLiteral("RU5001/0000005"));
    EXPECT_EQ(rows[1].value(QStringLiteral("status")), QStringLiteral("9"));
    EXPECT_TRUE(rows[1].goods.isEmpty());
}

TEST_F(PostDay, NoDayLeftAndAStoreThatIsNotThere)
{
    // Certificate 1 has a status that can be sent but lies before the starting day; the others are
    // late enough but have statuses 6, 66 and 12. Each row thus fails on one condition only, and
    // together they leave no day.
    register_({Cert(1, 7, kDay - 1), Cert(2, 6, kDay), Cert(3, 66, kDay + 1), Cert(4, 12, kDay + 2)});
    EXPECT_EQ(post(kDay).out, QByteArray("QZ7R 1031 -1 2\n"));
    EXPECT_TRUE(stub->requests().isEmpty());

    // Without a store nothing is sent and no empty store is left behind.
    QFile::remove(storePath());
    // A missing store is a failure (-3) and must stay distinct from -1, which would tell the
    // caller that everything has been sent. SQLite creates a missing database on a plain open,
    // hence the check that the path is still empty.
    EXPECT_EQ(post(kDay).out, QByteArray("QZ7R 1031 -3 2\n"));
    EXPECT_FALSE(QFile::exists(storePath()));
    EXPECT_TRUE(stub->requests().isEmpty());
}

TEST_F(PostDay, SaveAnswers)
{
    // With a single certificate on the starting day, each accepted case replies kDay + 1. Uploads
    // leave the store as it was, so the cases can share it.
    register_({Cert(1, 7, kDay)});
    const struct
    {
        const char *name;
        TestStub::StubResponse answer;
        qint64 reply;
        // Set for statuses 1 and 2, where the server itself reports trouble. Status 1 still moves
        // on to the next day, so this flag and the reply are independent.
        bool serverEntry; // evServerFailure "submit certs"
        // Left empty, it switches off the search for the refusal text; those cases are judged by
        // the reply and the server entry alone.
        const char *refused = ""; // why the answer is not the server's, as the error entry says
    } cases[] = {
        {"accepted", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)), kDay + 1, false},
        {"accepted with errors", TestStub::StubResponse::xml(TestStub::SaveAnswer(1)), kDay + 1, true},
        {"not accepted", TestStub::StubResponse::xml(TestStub::SaveAnswer(2)), -3, true},
        {"not XML", TestStub::StubResponse::text("<html>oops"), -3, false, "ответ — не документ XML"},
        {"no status", TestStub::StubResponse::xml("<saveResult/>"), -3, false, "в ответе нет статуса"},
        {"a status deeper down", TestStub::StubResponse::xml("<saveResult><day><status>0</status></day></saveResult>"),
         -3, false, "в ответе нет статуса"},
        // An answer that could be read two ways is never taken as the day accepted.
        {"two statuses", TestStub::StubResponse::xml("<saveResult><status>0</status><status>2</status></saveResult>"),
         -3, false, "в ответе больше одного статуса"},
        {"the same status twice",
         TestStub::StubResponse::xml("<saveResult><status>0</status><status>0</status></saveResult>"), -3, false,
         "в ответе больше одного статуса"},
        {"a status with an element in it", TestStub::StubResponse::xml("<saveResult><status>0<b>1</b></status></saveResult>"),
         -3, false, "статус ответа — не простой текст"},
        {"a status as character data",
         TestStub::StubResponse::xml("<saveResult><status><![CDATA[0]]></status></saveResult>"), kDay + 1, false},
        {"a status beside elements of other names",
         TestStub::StubResponse::xml("<saveResult><status-text>Принято</status-text><status>0</status></saveResult>"),
         kDay + 1, false},
        {"another document element", TestStub::StubResponse::xml("<result><status>0</status></result>"), kDay + 1, false},
        {"a page declared HTML", TestStub::StubResponse::xml("<!DOCTYPE html><saveResult><status>0</status></saveResult>"),
         -3, false, "ответ — страница HTML, а не ответ сервера"},
        {"server error", TestStub::StubResponse::xml(TestStub::SaveAnswer(0), 500), -3, false},
        {"status with blanks around it",
         TestStub::StubResponse::xml("<saveResult><status> 0 </status></saveResult>"), kDay + 1, false},
        {"status that is no number", TestStub::StubResponse::xml("<saveResult><status>0k</status></saveResult>"), -3,
         false},
        // A proxy's sign-in page that happens to hold a status is not the server's save answer.
        {"a well-formed HTML page", TestStub::StubResponse::xml("<html><status>0</status></html>"), -3, false,
         "ответ — страница HTML, а не ответ сервера"},
        {"the answer sent as an HTML page",
         TestStub::StubResponse::text(TestStub::SaveAnswer(0), 200, "text/html"), -3, false,
         "ответ пришёл как «text/html», а не как XML"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stub->route("POST", "/cdb/save", c.answer);
        // The log grows from case to case, so only entries past this mark belong to the current
        // run.
        const int before = log.entries().size();
        EXPECT_EQ(post(kDay).out, QByteArray("QZ7R 1031 ") + QByteArray::number(c.reply) + " 2\n");
        bool submitEntry = false;
        for (const QJsonObject &e : log.entries().mid(before))
            submitEntry |= Strings(e).value(1).startsWith(QStringLiteral("submit certs"));
        EXPECT_EQ(submitEntry, c.serverEntry);
        if (*c.refused) {
            const QString said = QStringLiteral("[TQel.ExecutePostDay] ошибка = ответ на отправку — не ответ сервера обмена: ")
                                 + QString::fromUtf8(c.refused);
            bool logged = false;
            // Compared whole rather than by fragment, so that one refusal reason cannot pass for
            // another.
            for (const QJsonObject &e : log.entries().mid(before))
                logged |= Strings(e).value(0) == said;
            EXPECT_TRUE(logged) << said.toStdString();
        }
    }
}

// A redirect of the upload would hand the packet and the key to another server, and a 302 would
// turn the POST into a GET that a foreign status 0 answers: the day fails and goes again later.
TEST_F(PostDay, ARedirectedUploadReachesNoOtherServerAndFails)
{
    register_({Cert(1, 7, kDay)});
    // Uses the fixture's own server certificate, so a redirect that was followed would get an
    // answer instead of failing on trust, and the empty request list at the end would show it.
    TestStub::HttpsStub elsewhere({pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, QString()});
    // Any method is routed, because a client following a 302 would arrive with GET. Status 0 is
    // the tempting answer: taken as genuine, it would mark the day as accepted.
    elsewhere.route("*", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));
    // 307 and 308 keep the method and the body, so following them would resend the whole packet;
    // 302 is the one that turns into a GET.
    for (const int status : {302, 307, 308}) {
        SCOPED_TRACE(status);
        TestStub::StubResponse moved = TestStub::StubResponse::text("moved", status);
        moved.headers.append(qMakePair(QByteArray("Location"), elsewhere.url(QStringLiteral("/cdb/save")).toUtf8()));
        stub->route("POST", "/cdb/save", moved);
        EXPECT_EQ(post(kDay).out, QByteArray("QZ7R 1031 -3 2\n"));
        // Both places of %1 are filled by the one arg() call, giving for instance "[ErrorCode
        // 302]HTTP 302".
        EXPECT_TRUE(LogMentions(log, QStringLiteral("[ErrorCode %1]HTTP %1").arg(status)));
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(PostDay, ACertificateThatCannotBeWrittenStopsItsDayAndIsNamed)
{
    // Certificate 1 could be sent on its own. The day still stops, because a partial day followed
    // by the next day number would leave certificate 2 behind.
    register_({Cert(1, 7, kDay), Cert(2, 7, kDay, QString(), QVariant())}); // no issue date
    // A marker from an earlier run: it must survive, which shows that the local copy is not
    // replaced by a packet that could not be finished.
    program.write(QStringLiteral("data/sync.xml"), "<old/>");

    EXPECT_EQ(post(kDay).out, QByteArray("QZ7R 1031 -3 2\n"));
    EXPECT_TRUE(stub->requests().isEmpty()); // no part of the day
    EXPECT_EQ(readData(QStringLiteral("sync.xml")), QByteArray("<old/>"));
    const QString error = QString::fromUtf8(readData(QStringLiteral("sync.err")));
    EXPECT_TRUE(error.contains(QStringLiteral("RU5001/0000002"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("error 14")));
    EXPECT_TRUE(LogMentions(log, QStringLiteral("RU5001/0000002")));

    // Once mended, the day goes and the note is gone.
    Platform::Sql::Connection db(storePath());
    // Only the missing date is filled in. The same starting day is then posted again, as -3 did
    // not move past it.
    db.exec(QStringLiteral("update mcod set d112 = '05.05.2024' where id = 2"));
    EXPECT_EQ(post(kDay).out, QByteArray("QZ7R 1031 ") + QByteArray::number(kDay + 1) + " 2\n");
    EXPECT_FALSE(QFile::exists(program.data() + QStringLiteral("/sync.err")));
}

// The counts by status the day carries are the register's as it stands, whatever way it came to
// stand so: also a register put back from a copy (as the backup's import puts it back) and
// changed since as many times as the one it replaced, which SQLite's change counter cannot tell
// apart.
TEST_F(PostDay, TheCountsByStatusAreTheRegistersAsItStands)
{
    const QString copy = program.data() + QStringLiteral("/copy.sqb");
    // Opens and closes its own connection, so each call is one separate write to the file. The
    // cases below count on that number of writes.
    const auto setStatus = [this](int status) {
        Platform::Sql::Connection db(storePath());
        Platform::Sql::Statement(db, QStringLiteral("UPDATE mcod SET STATUS = ? WHERE id = 2")).bindInt64(0, status).exec();
    };
    // Posts the day and returns the counts as one sorted line. Earlier requests are cleared so
    // that exactly one is expected; otherwise an empty string comes back and the caller's
    // comparison fails. A gtest ASSERT cannot be used here, as the lambda returns a value.
    const auto sentCounts = [this] {
        stub->clearRequests();
        EXPECT_EQ(post(kDay).out, QByteArray("QZ7R 1031 ") + QByteArray::number(kDay + 1) + " 2\n");
        if (stub->requests().size() != 1)
            return std::string();
        CertPacket::Reader reader(TestStub::FormValue(stub->requests()[0].body, "certBody"));
        QStringList counts;
        for (const auto &a : reader.WorkstationAttributes())
            if (a.first.startsWith(QLatin1String("stat")))
                counts << a.first + QLatin1Char('=') + a.second;
        // Sorting is by text, which is why stat10 and stat11 stand before stat7 in the expected
        // lines.
        counts.sort();
        return counts.join(QLatin1Char(' ')).toStdString();
    };
    const struct
    {
        const char *name;
        QList<int> changesAfterPuttingBack; // statuses given to certificate 2, a write each
        const char *counts;
    } cases[] = {
        {"put back, changed as many times", {8}, "stat10=0 stat11=0 stat7=1 stat8=1 stat9=0"},
        {"put back, changed fewer times", {}, "stat10=0 stat11=0 stat7=2 stat8=0 stat9=0"},
        {"put back, changed more times", {8, 10}, "stat10=1 stat11=0 stat7=1 stat8=0 stat9=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        register_({Cert(1, 7, kDay), Cert(2, 7, kDay)});
        // QFile::copy does not overwrite, so the copy of the previous case has to go first.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(storePath(), copy));
        // The one write made after the copy was taken. The first case repeats it with status 8 on
        // the restored file: equal write counts but different contents, so counts remembered from
        // before would wrongly show stat9=1 instead of stat8=1.
        setStatus(9);
        EXPECT_EQ(sentCounts(), "stat10=0 stat11=0 stat7=1 stat8=0 stat9=1");
        // Unchanged since: the same counts again.
        EXPECT_EQ(sentCounts(), "stat10=0 stat11=0 stat7=1 stat8=0 stat9=1");

        // Staged beside the store so that the rename stays within one file system.
        const QString staged = storePath() + QStringLiteral(".staged");
        QFile::remove(staged);
        ASSERT_TRUE(QFile::copy(copy, staged));
        // std::rename replaces an existing file on POSIX, whereas QFile::rename refuses to. The
        // store path thus switches to another file in one step.
        ASSERT_EQ(std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(storePath()).constData()), 0);
        for (const int status : c.changesAfterPuttingBack)
            setStatus(status);
        // The last status given wins: with {8, 10} certificate 2 ends at 10, so stat8 is 0 again.
        // With no writes, both certificates are back at 7.
        EXPECT_EQ(sentCounts(), std::string(c.counts));
    }
}
