// The test's own trusted stub: certificates, server, CA file and proxies set for the programs.
#include "tests/stub/TrustedStub.h"

#include <QFile>

#include <stdexcept>

namespace TestStub {

TrustedStub::TrustedStub() : m_previousCa(qgetenv("QZ7_CA_FILE"))
{
    if (!m_pkiDir.isValid())
        throw std::runtime_error("no temporary folder for the test certificates");
    pki = CreateTestPki(m_pkiDir.path());
    stub = std::make_unique<HttpsStub>(StubOptions{pki.serverCert, pki.serverKey, ClientCertMode::None, QString()});
    qputenv("QZ7_CA_FILE", QFile::encodeName(pki.caCert));
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    qputenv("no_proxy", "*");
}

TrustedStub::~TrustedStub()
{
    stub.reset();
    if (m_previousCa.isEmpty())
        qunsetenv("QZ7_CA_FILE");
    else
        qputenv("QZ7_CA_FILE", m_previousCa);
}

} // namespace TestStub
