// Test certificates through the OpenSSL API: CA, server and client, each with its own key.
#include "TestPki.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace TestStub {

namespace {

// The deleters let unique_ptr own OpenSSL objects, so a Check that throws halfway through still
// frees what was made before it.
struct X509Free { void operator()(X509 *x) const { X509_free(x); } };
struct PkeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Turns a failed OpenSSL or file result into an exception that names the step, such as "test PKI:
// signing failed".
void Check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

PkeyPtr NewKey()
{
    PkeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// The value is in OpenSSL's configuration syntax. The context supplies the certificates that
// "hash" and "keyid:always" are computed from, so the subject's public key and the issuer's own
// key identifier must be in place before the call.
void AddExtension(X509 *cert, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "certificate extension");
    // The certificate takes a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer null: self-signed. Signing is left to the caller, after the extensions.
X509Ptr NewCertificate(EVP_PKEY *key, const QString &commonName, X509 *issuer)
{
    // Shared by every call in the process, so that no two certificates of one CA have the same
    // serial: the first CA gets 1, its server 2, its client 3, and the next CA 4.
    static std::atomic<long> serial{1};
    X509Ptr cert(X509_new());
    Check(cert != nullptr, "certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("QZ7 test"), -1, -1, 0);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // A self-signed certificate copies its own subject here, so the name entries have to be
    // complete by now.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509 *signer = issuer ? issuer : cert.get();
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // The authority identifier is read from the issuer's subject key identifier, which the issuer
    // received when it went through this function itself.
    if (issuer)
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    return cert;
}

void Sign(X509 *cert, EVP_PKEY *key)
{
    // The signature covers the extensions too, so one added later would make it invalid. X509_sign
    // returns the signature's length, or 0 on failure.
    Check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");
}

void WriteFile(const QString &path, const QByteArray &bytes, bool secret)
{
    QFile f(path);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "writing a PEM file");
    // The mode is narrowed while the file is still empty, before any key bytes are in it.
    if (secret)
        ::chmod(QFile::encodeName(path).constData(), 0600);
    Check(f.write(bytes) == bytes.size(), "writing a PEM file");
}

QByteArray CertPem(X509 *cert)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM certificate");
    char *data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied into the QByteArray
    // before the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, n);
}

QByteArray KeyPem(EVP_PKEY *key)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // Without a cipher the key is written unencrypted, so a program can load it without a
    // passphrase.
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM key");
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, n);
}

} // namespace

// The CA comes first, because the other two take their issuer name and authority identifier from
// it and are signed with its key. Files are written only after all three certificates are signed,
// replacing those of an earlier call in the same folder. The CA's own key is not written, so
// nothing more can be issued under this CA after the return.
PkiFiles CreateTestPki(const QString &folder, const QStringList &serverNames, const QString &clientName)
{
    QDir().mkpath(folder);
    PkiFiles files;
    files.caCert = folder + QStringLiteral("/ca.pem");
    files.serverCert = folder + QStringLiteral("/server.pem");
    files.serverKey = folder + QStringLiteral("/server.key");
    files.clientCert = folder + QStringLiteral("/client.pem");
    files.clientKey = folder + QStringLiteral("/client.key");

    PkeyPtr caKey = NewKey();
    X509Ptr ca = NewCertificate(caKey.get(), QStringLiteral("QZ7 test CA"), nullptr);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    Sign(ca.get(), caKey.get());

    PkeyPtr serverKey = NewKey();
    X509Ptr server = NewCertificate(serverKey.get(), serverNames.value(0, QStringLiteral("localhost")), ca.get());
    QStringList alt;
    for (const QString &n : serverNames) {
        unsigned char address[16];
        const QByteArray text = n.toLatin1();
        const bool ip = inet_pton(AF_INET, text.constData(), address) == 1 || inet_pton(AF_INET6, text.constData(), address) == 1;
        alt << (ip ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + n;
    }
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_subject_alt_name, alt.join(QLatin1Char(',')).toStdString());
    AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    Sign(server.get(), caKey.get());

    PkeyPtr clientKey = NewKey();
    X509Ptr client = NewCertificate(clientKey.get(), clientName, ca.get());
    AddExtension(client.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(client.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(client.get(), ca.get(), NID_ext_key_usage, "clientAuth");
    Sign(client.get(), caKey.get());

    WriteFile(files.caCert, CertPem(ca.get()), false);
    WriteFile(files.serverCert, CertPem(server.get()), false);
    WriteFile(files.serverKey, KeyPem(serverKey.get()), true);
    WriteFile(files.clientCert, CertPem(client.get()), false);
    WriteFile(files.clientKey, KeyPem(clientKey.get()), true);
    return files;
}

} // namespace TestStub
