// Shared fixture of the HTTPS client tests: a private program folder, certificates made for the
// run, a stub server on 127.0.0.1 and an environment that can reach nothing else.
#pragma once

#include "Globals/net/bnMsInternet.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TestPki.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>
#include <sys/stat.h>

namespace NetTest {

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, std::optional<QString> value)
        : m_name(name), m_hadValue(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_hadValue)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_hadValue;
    QByteArray m_old;
};

// No proxy from the user's environment may carry a test request off the machine.
class LoopbackOnly : public ::testing::Environment
{
public:
    void SetUp() override
    {
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        qputenv("no_proxy", "*");
        qputenv("NO_PROXY", "*");
    }
};

inline void SetMode(const QString &path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

inline bool CopyTo(const QString &from, const QString &to, mode_t mode)
{
    QFile::remove(to);
    const bool ok = QFile::copy(from, to);
    SetMode(to, mode);
    return ok;
}

class HttpsFixture : public ::testing::Test
{
protected:
    HttpsFixture()
        : m_caEnv("QZ7_CA_FILE", std::nullopt), m_certEnv("QZ7_CLIENT_CERT", std::nullopt),
          m_keyEnv("QZ7_CLIENT_KEY", std::nullopt)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_pkiDir.isValid());
        pki = TestStub::CreateTestPki(m_pkiDir.path());
        trustTestCa();
    }

    // The client trusts the run's CA through QZ7_CA_FILE.
    void trustTestCa() { m_trust = std::make_unique<ScopedEnv>("QZ7_CA_FILE", pki.caCert); }
    void trustNothingExtra() { m_trust = std::make_unique<ScopedEnv>("QZ7_CA_FILE", std::nullopt); }

    TestStub::HttpsStub &startStub(TestStub::ClientCertMode clientCert = TestStub::ClientCertMode::None,
                                   const TestStub::PkiFiles *serverPki = nullptr)
    {
        const TestStub::PkiFiles &p = serverPki ? *serverPki : pki;
        stub = std::make_unique<TestStub::HttpsStub>(
            TestStub::StubOptions{p.serverCert, p.serverKey, clientCert, pki.caCert});
        return *stub;
    }

    // Installs the client pair in the program's data folder.
    void installClientCertificate(mode_t keyMode = 0600)
    {
        ASSERT_TRUE(CopyTo(pki.clientCert, program.data() + QStringLiteral("/client.pem"), 0644));
        ASSERT_TRUE(CopyTo(pki.clientKey, program.data() + QStringLiteral("/client.key"), keyMode));
    }

    // A connection aimed at the stub.
    void aim(THttpsConnection &c, const QString &objectName)
    {
        c.SetServerName(TestStub::HttpsStub::host());
        c.Port = stub->port();
        c.ObjectName = objectName;
    }

private:
    // Declared first: the environment is restored only after the stub has stopped.
    ScopedEnv m_caEnv;
    ScopedEnv m_certEnv;
    ScopedEnv m_keyEnv;
    std::unique_ptr<ScopedEnv> m_trust;
    QTemporaryDir m_pkiDir;

protected:
    TestSupport::TempProgramFolder program;
    TestStub::PkiFiles pki;
    std::unique_ptr<TestStub::HttpsStub> stub;
};

// The message and code of the exception the call raises; fails the test when none is raised.
template <typename F>
std::optional<EbnHttpsException> Raised(F &&call)
{
    try {
        call();
    } catch (const EbnHttpsException &e) {
        return e;
    }
    ADD_FAILURE() << "no EbnHttpsException was raised";
    return std::nullopt;
}

} // namespace NetTest
