// One day of the synchronisation as the program sends it: the built Quillon posting the
// register's quietest day to the HTTPS stub on 127.0.0.1 and the window's record of what the
// server accepted, beside its floor, one start of the worker that asks no server and one bare
// libcurl exchange with the same stub.
#include "../BenchHarness.h"
#include "Bare.h"

#include "store/CentralCopy.h"
#include "store/CertStatus.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"
#include "tests/stub/CentralServerScenario.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TestPki.h"
#include "tools/programfolder/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace {

const QString kVersion = QStringLiteral("1.6.1.8");

// The stub, a program folder aimed at it (the register's files linked, the identity and the
// server's address its own) and the day to send; made once per size.
struct SyncSetup
{
    qint64 size = 0;
    TestStub::PkiFiles pki;
    std::unique_ptr<TestStub::HttpsStub> stub;
    QString root;
    qint64 day = 0;
    QByteArray reply;       // the worker's answer for the day
    QByteArray packet;      // the body it posted
    // The window's own connection to the register, open through the chain as the window's is.
    std::unique_ptr<LocalStore> store;
    // What the register recorded as held centrally of the day's certificates before the first
    // day: put back after each, so that each records the day anew and the register is left as it
    // was found.
    QList<qint64> dayIds;
    QList<QPair<qint64, QByteArray>> heldBefore;
};

QString quillon()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Quillon");
}

// The day on which the fewest certificates were last changed (the worker sends a day's changes):
// the demo register has two or three a day, a large one a few dozen.
qint64 QuietestDay(const QString &store)
{
    Bare::Db db(store, SQLITE_OPEN_READONLY);
    const QByteArray sql = "SELECT LastDate FROM mcod WHERE " + TravelsStatusSql().toLatin1()
                           + " GROUP BY LastDate HAVING count(*) >= 2 ORDER BY count(*), LastDate DESC LIMIT 1";
    Bare::Stmt day(db, sql.constData());
    if (!day.step())
        throw std::runtime_error("sync_day: no day of two certificates or more in the register");
    return sqlite3_column_int64(day, 0);
}

// The worker's environment: no display, no proxy, the stub's CA trusted.
QProcessEnvironment WorkerEnvironment(const SyncSetup &s)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
    env.insert(QStringLiteral("QZ7_BATCH"), QStringLiteral("1"));
    env.insert(QStringLiteral("QZ7_ROOT"), s.root);
    env.insert(QStringLiteral("QZ7_EVENT_LOG"), s.root + QStringLiteral("/events.jsonl"));
    env.insert(QStringLiteral("QZ7_CA_FILE"), s.pki.caCert);
    return env;
}

QByteArray RunWorker(const SyncSetup &s, const QString &commandLine)
{
    QProcess p;
    p.setProcessEnvironment(WorkerEnvironment(s));
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(quillon(), {commandLine});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("sync_day: Quillon did not finish");
    return p.readAllStandardOutput();
}

QByteArray PostDay(SyncSetup &s)
{
    s.stub->clearRequests();
    const QByteArray reply = RunWorker(s, QStringLiteral("8,4242,1031,%1,%2").arg(s.day).arg(kVersion));
    const QList<TestStub::StubRequest> requests = s.stub->requests();
    if (requests.size() != 1 || requests[0].path != "/cdb/save")
        throw std::runtime_error("sync_day: the worker did not post the day once: " + reply.toStdString());
    s.packet = requests[0].body;
    return reply;
}

QString AcceptedFile(const SyncSetup &s)
{
    return CentralCopy::AcceptedPath(s.root + QStringLiteral("/data"));
}

// The record the window makes between two days (what the server accepted, as held centrally).
void RecordAccepted(SyncSetup &s)
{
    if (CentralCopy::TakeAccepted(s.store->db(), AcceptedFile(s)) != s.dayIds.size())
        throw std::runtime_error("sync_day: the day's certificates were not recorded as accepted");
}

void PutBackHeld(SyncSetup &s)
{
    Platform::Sql::Connection &db = s.store->db();
    Platform::Sql::Transaction tr(db, Platform::Sql::Transaction::Mode::Immediate);
    Platform::Sql::Statement drop(db, QStringLiteral("DELETE FROM CentralCopy WHERE idM = ?"));
    for (const qint64 id : s.dayIds) {
        drop.reset();
        drop.bindInt64(0, id).exec();
    }
    Platform::Sql::Statement put(db, QStringLiteral("INSERT INTO CentralCopy (idM, Stamp) VALUES (?, ?)"));
    for (const auto &[id, stamp] : s.heldBefore) {
        put.reset();
        put.bindInt64(0, id).bindBlob(1, stamp).exec();
    }
    tr.commit();
}

void ReadDay(SyncSetup &s)
{
    Platform::Sql::Connection &db = s.store->db();
    Platform::Sql::Statement ids(db, QStringLiteral("SELECT id FROM mcod WHERE ") + TravelsStatusSql()
                                         + QStringLiteral(" AND LastDate = ? ORDER BY id"));
    ids.bindInt64(0, s.day);
    while (ids.step())
        s.dayIds << ids.columnInt64(0);
    Platform::Sql::Statement held(db, QStringLiteral("SELECT Stamp FROM CentralCopy WHERE idM = ?"));
    for (const qint64 id : s.dayIds) {
        held.reset();
        held.bindInt64(0, id);
        if (held.step())
            s.heldBefore.append({id, held.columnBlob(0)});
    }
}

SyncSetup &Setup(Bench::Context &ctx)
{
    static std::unique_ptr<SyncSetup> setup;
    if (setup && setup->size == ctx.size())
        return *setup;
    setup.reset();
    auto s = std::make_unique<SyncSetup>();
    s->size = ctx.size();
    const Bench::Program &program = ctx.program();
    s->pki = TestStub::CreateTestPki(ctx.scratchDir(QStringLiteral("sync_day_pki")));
    s->stub = std::make_unique<TestStub::HttpsStub>(
        TestStub::StubOptions{s->pki.serverCert, s->pki.serverKey, TestStub::ClientCertMode::None, QString()});
    s->stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));

    s->root = ctx.scratchDir(QStringLiteral("sync_day"));
    const QString data = s->root + QStringLiteral("/data");
    if (!QDir().mkpath(data))
        throw std::runtime_error("sync_day: cannot create the data folder");
    for (const QString &name : QDir(program.dataDir).entryList(QDir::Files)) {
        if (name != QLatin1String("i.cod") && name != QLatin1String("params.txt"))
            QFile::link(program.dataDir + QLatin1Char('/') + name, data + QLatin1Char('/') + name);
    }
    const BenchGen::ProgramFolderSpec spec;
    DataSet identity;
    identity.EditFieldDefs() = IdentityFields();
    identity.CreateDataSet();
    identity.AppendRecord({QStringLiteral("QZ7"), spec.chamber, spec.workstation, spec.addressTpp, spec.chamberName,
                           QString::fromLatin1(spec.installationKey), QStringLiteral("127.0.0.1"),
                           int(s->stub->port()), false, QString(), 0, QString(), QString(), spec.usersOld});
    SaveDataSetToFile(data + QStringLiteral("/i.cod"), identity, true);
    QFile params(data + QStringLiteral("/params.txt"));
    if (!params.open(QIODevice::WriteOnly))
        throw std::runtime_error("sync_day: cannot write params.txt");
    params.write("127.0.0.1," + QByteArray::number(s->stub->port()) + ",/cdb/");
    params.close();

    s->day = QuietestDay(program.storePath);
    s->store = std::make_unique<LocalStore>(program.storePath);
    s->store->connect();
    CentralCopy::Ensure(s->store->db());
    ReadDay(*s);
    // Once untimed: the files are in the cache for both sides and the reply is known.
    s->reply = PostDay(*s);
    if (!s->reply.startsWith("QZ7R 1031 " + QByteArray::number(s->day + 1) + ' '))
        throw std::runtime_error("sync_day: the worker answered " + s->reply.toStdString());
    RecordAccepted(*s);
    PutBackHeld(*s);
    setup = std::move(s);
    return *setup;
}

double SyncDay(Bench::Context &ctx)
{
    SyncSetup &s = Setup(ctx);
    QByteArray reply;
    // As the window runs a day: the worker's run, then the record of what the server accepted,
    // which writes the register before the next day's run counts it.
    const double t = Bench::time([&] {
        reply = PostDay(s);
        RecordAccepted(s);
    });
    PutBackHeld(s);
    if (reply != s.reply)
        throw std::runtime_error("sync_day: the worker answered " + reply.toStdString());
    return t;
}

size_t Collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<QByteArray *>(out)->append(data, qsizetype(size * count));
    return size * count;
}

// One POST of the day's packet with libcurl, the stub's CA trusted, the answer read whole.
void BareExchange(const SyncSetup &s)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        throw std::runtime_error("sync_day: curl_easy_init");
    const QByteArray url = "https://127.0.0.1:" + QByteArray::number(s.stub->port()) + "/cdb/save";
    const QByteArray ca = QFile::encodeName(s.pki.caCert);
    QByteArray answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, s.packet.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(s.packet.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK || status != 200 || answer != TestStub::SaveAnswer(0))
        throw std::runtime_error(std::string("sync_day: bare exchange failed: ") + curl_easy_strerror(code));
}

double WorkerStartAndExchange(Bench::Context &ctx)
{
    SyncSetup &s = Setup(ctx);
    return Bench::time([&] {
        // An operation the worker does not offer: it starts, reads its command line, answers and
        // ends without a server.
        RunWorker(s, QStringLiteral("4,4242,1031"));
        BareExchange(s);
    });
}

const bool registered = Bench::addMeasure({
    QStringLiteral("sync_day"), 91,
    QStringLiteral("Quillon posting the register's quietest day to the HTTPS stub, and the window's record of "
                   "what the server accepted"),
    QStringLiteral("a worker start without a server plus one bare libcurl POST of the same packet"),
    SyncDay, WorkerStartAndExchange});

} // namespace
