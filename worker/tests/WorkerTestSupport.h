// Shared fixture of the worker tests: a private program folder with an identity, certificates
// made for the run, the stub central server on 127.0.0.1, a captured event log, and a way to
// run the built Quillon in an environment without a display that reaches nothing else.
#pragma once

#include "worker/WorkerLog.h"

#include "store/DataDefs.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TestPki.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace WorkerTest {

inline const QByteArray kKey = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";
inline const QString kVersion = QStringLiteral("1.6.1.8");

struct Identity
{
    int tppn = 5;
    int numLocale = 1;
    QString tppk = QString::fromLatin1(kKey);
    QString sadr = QStringLiteral("127.0.0.1");
    int sport = 8443;
};

struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QString err;
    qint64 peakResidentKiB = 0; // the worker's VmHWM, read while it ran
};

// The peak resident size (VmHWM) of a running process in KiB; 0 when it cannot be read.
inline qint64 PeakResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Whether any entry of the log holds the text in one of its strings.
inline bool LogMentions(const TestSupport::EventLogCapture &log, const QString &text)
{
    for (const QJsonObject &e : log.entries())
        for (const QJsonValue &s : e.value(QStringLiteral("strings")).toArray())
            if (s.toString().contains(text))
                return true;
    return false;
}

inline QStringList Strings(const QJsonObject &entry)
{
    QStringList out;
    for (const QJsonValue &s : entry.value(QStringLiteral("strings")).toArray())
        out << s.toString();
    return out;
}

class WorkerFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_pkiDir.isValid());
        pki = TestStub::CreateTestPki(m_pkiDir.path());
        startStub();
    }

    void startStub(const TestStub::PkiFiles *serverPki = nullptr)
    {
        const TestStub::PkiFiles &p = serverPki ? *serverPki : pki;
        stub = std::make_unique<TestStub::HttpsStub>(TestStub::StubOptions{p.serverCert, p.serverKey, TestStub::ClientCertMode::None, QString()});
    }

    // The identity as the main program writes it (enciphered with the default key).
    void writeIdentity(const Identity &id) const
    {
        DataSet ds;
        ds.EditFieldDefs() = IdentityFields();
        ds.CreateDataSet();
        ds.AppendRecord({QStringLiteral("QZ7"), id.tppn, id.numLocale, QStringLiteral("г. Москва"),
                         QStringLiteral("ТПП"), id.tppk, id.sadr, id.sport, false, QString(), 0, QString(), QString(),
                         true});
        SaveDataSetToFile(program.data() + QStringLiteral("/i.cod"), ds, true);
    }

    // An identity aimed at the stub.
    Identity stubIdentity(const QString &path = {}) const
    {
        Identity id;
        id.sadr = QStringLiteral("https://127.0.0.1:8443") + path;
        id.sport = stub->port();
        return id;
    }

    // A hand-made identity packet (for the damaged ones), enciphered like the real one.
    void writeIdentityPacket(const QByteArray &rows, bool encipher = true) const
    {
        const QByteArray packet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA>"
                                  "<FIELDS><FIELD attrname=\"tppn\" fieldtype=\"i2\"/>"
                                  "<FIELD attrname=\"NumLocale\" fieldtype=\"i2\"/>"
                                  "<FIELD attrname=\"tppk\" fieldtype=\"string\" WIDTH=\"32\"/>"
                                  "<FIELD attrname=\"sadr\" fieldtype=\"string\" WIDTH=\"1024\"/>"
                                  "<FIELD attrname=\"sport\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA>"
                                  "<ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
        SaveStreamToDataFile(program.data() + QStringLiteral("/i.cod"), packet, encipher);
    }

    QByteArray readData(const QString &name) const
    {
        QFile f(program.data() + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs Quillon with the arguments, without a display or batch switch (it must choose both
    // itself), trusting the run's CA, with no proxy.
    Outcome runQuillon(const QStringList &arguments, const QByteArray &input = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QZ7_BATCH", "http_proxy",
                                 "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "QZ7_CLIENT_CERT", "QZ7_CLIENT_KEY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
        env.insert(QStringLiteral("QZ7_ROOT"), program.root());
        env.insert(QStringLiteral("QZ7_EVENT_LOG"), log.path());
        env.insert(QStringLiteral("QZ7_CA_FILE"), pki.caCert);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), program.root() + QStringLiteral("/config"));
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUILLON_BINARY), arguments);
        Outcome run;
        if (!p.waitForStarted(30000))
            return run;
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        // Polled while it runs: the high-water mark only grows, so the last reading before the
        // end is close to the peak.
        QElapsedTimer running;
        running.start();
        while (!(run.finished = p.waitForFinished(50)) && running.elapsed() < 120000)
            run.peakResidentKiB = std::max(run.peakResidentKiB, PeakResidentKiB(p.processId()));
        if (!run.finished) {
            p.kill();
            p.waitForFinished(10000);
        }
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = p.readAllStandardOutput();
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    Outcome runQuillon(const QString &commandLine, const QByteArray &input = {}) const
    {
        return runQuillon(QStringList{commandLine}, input);
    }

private:
    QTemporaryDir m_pkiDir;

public:
    // Further variables of the worker's environment (QZ7_SAVE_AS, ...).
    QMap<QString, QString> extraEnv;
    TestSupport::TempProgramFolder program;
    TestSupport::EventLogCapture log;
    TestStub::PkiFiles pki;
    std::unique_ptr<TestStub::HttpsStub> stub;
};

} // namespace WorkerTest
