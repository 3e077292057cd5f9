// TLS of the HTTPS client: the peer and its host name are always verified, the CA file joins
// the system store, the client certificate goes out only when asked and never with a loose key.
#include "NetTestSupport.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace NetTest;
using TestStub::ClientCertMode;
using TestStub::StubResponse;

namespace {

// The outcome of one GET to the stub: empty when it succeeded, else the exception.
std::optional<EbnHttpsException> TryGet(quint16 port, QString *answer = nullptr)
{
    QString text;
    try {
        HttpsGet(QStringLiteral("QZ7"), QStringLiteral("QZ7"), TestStub::HttpsStub::host(), text, port, QStringLiteral("/sync/hello"));
    } catch (const EbnHttpsException &e) {
        return e;
    }
    if (answer)
        *answer = text;
    return std::nullopt;
}

} // namespace

class HttpsTlsTest : public HttpsFixture
{
protected:
    void SetUp() override
    {
        HttpsFixture::SetUp();
        hello = StubResponse::xml("<hello/>");
    }
    StubResponse hello;
};

TEST_F(HttpsTlsTest, ServerOfAnUnknownCaIsRefusedBeforeAnyRequest)
{
    trustNothingExtra();
    startStub().route("GET", "/sync/hello", hello);
    const auto e = TryGet(stub->port());
    ASSERT_TRUE(e);
    EXPECT_TRUE(QByteArray(e->what()).startsWith("SendHttpsRequest: [ErrorCode 60]")) << e->what();
    EXPECT_TRUE(stub->requests().isEmpty());
}

TEST_F(HttpsTlsTest, CaFileFromTheEnvironmentOrTheDataFolder)
{
    QTemporaryDir otherDir;
    const TestStub::PkiFiles other = TestStub::CreateTestPki(otherDir.path());
    struct Case {
        const char *name;
        std::optional<QString> envCa; // QZ7_CA_FILE
        QString dataCa;               // copied to data/ca.pem when not empty
        long code;                    // 0: accepted
        const char *prefix;
    };
    const std::vector<Case> cases = {
        {"QZ7_CA_FILE", pki.caCert, {}, 0, nullptr},
        {"data/ca.pem", std::nullopt, pki.caCert, 0, nullptr},
        {"QZ7_CA_FILE before data/ca.pem", pki.caCert, other.caCert, 0, nullptr},
        {"another CA", other.caCert, {}, 60, "SendHttpsRequest: [ErrorCode 60]"},
        {"missing QZ7_CA_FILE", program.file(QStringLiteral("none.pem")), {}, 77, "ConnectToHttpsServer: [ErrorCode 77]"},
    };
    startStub().route("GET", "/sync/hello", hello);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("QZ7_CA_FILE", c.envCa);
        QFile::remove(program.data() + QStringLiteral("/ca.pem"));
        if (!c.dataCa.isEmpty()) {
            ASSERT_TRUE(CopyTo(c.dataCa, program.data() + QStringLiteral("/ca.pem"), 0644));
        }
        QString answer;
        const auto e = TryGet(stub->port(), &answer);
        if (c.code == 0) {
            EXPECT_FALSE(e) << (e ? e->what() : "");
            EXPECT_EQ(answer, QStringLiteral("<hello/>"));
        } else {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code(), c.code);
            EXPECT_TRUE(QByteArray(e->what()).startsWith(c.prefix)) << e->what();
        }
    }
}

TEST_F(HttpsTlsTest, HostNameMustMatchTheCertificate)
{
    QTemporaryDir otherDir;
    const TestStub::PkiFiles elsewhere = TestStub::CreateTestPki(otherDir.path(), {QStringLiteral("elsewhere.invalid")});
    ScopedEnv env("QZ7_CA_FILE", elsewhere.caCert);
    startStub(ClientCertMode::None, &elsewhere).route("GET", "/sync/hello", hello);
    const auto e = TryGet(stub->port());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), 60);
    EXPECT_TRUE(stub->requests().isEmpty());
}

TEST_F(HttpsTlsTest, ClientCertificateIsSentWhenTheServerAsks)
{
    struct Case { const char *name; bool fromEnvironment; ClientCertMode mode; };
    const Case cases[] = {
        {"data folder, required", false, ClientCertMode::Require},
        {"data folder, requested", false, ClientCertMode::Request},
        {"QZ7_CLIENT_CERT/KEY", true, ClientCertMode::Require},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program.data() + QStringLiteral("/client.pem"));
        QFile::remove(program.data() + QStringLiteral("/client.key"));
        std::optional<ScopedEnv> cert, key;
        if (c.fromEnvironment) {
            cert.emplace("QZ7_CLIENT_CERT", pki.clientCert);
            key.emplace("QZ7_CLIENT_KEY", pki.clientKey);
        } else {
            installClientCertificate();
        }
        startStub(c.mode).route("GET", "/sync/hello", hello);
        const auto e = TryGet(stub->port());
        EXPECT_FALSE(e) << (e ? e->what() : "");
        ASSERT_EQ(stub->requests().size(), 1);
        EXPECT_TRUE(stub->requests()[0].clientCertSubject.contains("CN=QZ7")) << stub->requests()[0].clientCertSubject.constData();
    }
}

TEST_F(HttpsTlsTest, RequiredCertificateThatIsNotInstalledIsNamedInTheError)
{
    startStub(ClientCertMode::Require).route("GET", "/sync/hello", hello);
    const auto e = TryGet(stub->port());
    ASSERT_TRUE(e);
    EXPECT_TRUE(QByteArray(e->what()).startsWith("SendHttpsRequest: [ErrorCode ")) << e->what();
    EXPECT_TRUE(QByteArray(e->what()).contains("сервер запросил клиентский сертификат, а он не установлен")) << e->what();
    EXPECT_TRUE(stub->requests().isEmpty());
}

TEST_F(HttpsTlsTest, KeyReadableByOthersIsRefusedAndNothingIsSent)
{
    for (const mode_t keyMode : {mode_t(0640), mode_t(0604), mode_t(0644)}) {
        for (const ClientCertMode mode : {ClientCertMode::Require, ClientCertMode::Request}) {
            SCOPED_TRACE(std::to_string(keyMode) + (mode == ClientCertMode::Require ? " required" : " requested"));
            installClientCertificate(keyMode);
            startStub(mode).route("GET", "/sync/hello", hello);
            const auto e = TryGet(stub->port());
            ASSERT_TRUE(e);
            EXPECT_TRUE(QByteArray(e->what()).startsWith("SendHttpsRequest: [ErrorCode 58]")) << e->what();
            EXPECT_TRUE(QByteArray(e->what()).contains("могут читать группа или другие")) << e->what();
            EXPECT_TRUE(stub->requests().isEmpty()) << "not even an anonymous request goes out";
        }
    }
}

TEST_F(HttpsTlsTest, LooseKeyIsNotTouchedWhenTheServerDoesNotAsk)
{
    installClientCertificate(0644);
    startStub(ClientCertMode::None).route("GET", "/sync/hello", hello);
    const auto e = TryGet(stub->port());
    EXPECT_FALSE(e) << (e ? e->what() : "");
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_TRUE(stub->requests()[0].clientCertSubject.isEmpty());
}

TEST_F(HttpsTlsTest, KeyThatDoesNotBelongToTheCertificateIsRefused)
{
    QTemporaryDir otherDir;
    const TestStub::PkiFiles other = TestStub::CreateTestPki(otherDir.path());
    installClientCertificate();
    ASSERT_TRUE(CopyTo(other.clientKey, program.data() + QStringLiteral("/client.key"), 0600));
    startStub(ClientCertMode::Require).route("GET", "/sync/hello", hello);
    const auto e = TryGet(stub->port());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), 58);
    EXPECT_TRUE(QByteArray(e->what()).contains("не подходит к сертификату")) << e->what();
}

// The client reads the system store from libcurl's hashed directory one issuer at a time instead
// of its bundle file: every authority of the bundle must be found there, or a server the system
// trusts would be refused.
TEST(HttpsSystemStore, EveryAuthorityOfTheBundleIsFoundInTheDirectoryReadOnDemand)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->capath || !info->cainfo || !QFile::exists(QFile::decodeName(info->cainfo)))
        GTEST_SKIP() << "libcurl names no CA directory beside its bundle: the bundle is used";
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    X509_LOOKUP *directory = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
    ASSERT_TRUE(directory);
    ASSERT_EQ(X509_LOOKUP_add_dir(directory, info->capath, X509_FILETYPE_PEM), 1);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr), 1);

    std::unique_ptr<BIO, decltype(&BIO_free)> bundle(BIO_new_file(info->cainfo, "r"), BIO_free);
    ASSERT_TRUE(bundle);
    int authorities = 0;
    QStringList missing;
    while (X509 *read = PEM_read_bio_X509(bundle.get(), nullptr, nullptr, nullptr)) {
        std::unique_ptr<X509, decltype(&X509_free)> authority(read, X509_free);
        ++authorities;
        // Several authorities may share a subject: the one of the bundle must be among them.
        bool same = false;
        STACK_OF(X509) *named = X509_STORE_CTX_get1_certs(ctx.get(), X509_get_subject_name(authority.get()));
        for (int i = 0; named && i < sk_X509_num(named); ++i)
            same = same || X509_cmp(sk_X509_value(named, i), authority.get()) == 0;
        sk_X509_pop_free(named, X509_free);
        if (!same) {
            char name[256];
            X509_NAME_oneline(X509_get_subject_name(authority.get()), name, sizeof name);
            missing << QString::fromUtf8(name);
        }
    }
    EXPECT_GT(authorities, 0);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}
