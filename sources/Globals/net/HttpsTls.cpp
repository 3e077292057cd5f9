// OpenSSL side of the HTTPS client: the extra CA file and the client certificate on request.
#include "Globals/net/HttpsTls.h"

#include "Platform/AppRoot.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace HttpsTls {

namespace {

// Lets a transfer trust an additional CA file and present a client certificate on request. The
// file paths are chosen first and travel in a Session; when libcurl hands over the TLS context,
// the CA file is added to its store and a certificate callback is registered with that Session. If
// the server asks, the callback loads the certificate, chain and key and gives them to OpenSSL.
// Problems are written into the Session as text, because the callbacks themselves can return only
// a code, so the Session must outlive the handshake.
struct X509Free { void operator()(X509 *x) const { X509_free(x); } };
struct PkeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
// Frees the certificates in the stack as well as the stack itself.
struct ChainFree { void operator()(STACK_OF(X509) *s) const { sk_X509_pop_free(s, X509_free); } };

// Never prompt on a terminal for a pass phrase: an encrypted key is simply unreadable here.
int NoPassPhrase(char *, int, int, void *)
{
    return 0;
}

QString OpenSslReason()
{
    // Takes the oldest entry of the thread's error queue and drops the rest, so that leftovers are
    // not reported as the reason of a later failure.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return {};
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return QString::fromUtf8(text);
}

QString EnvPath(const char *name)
{
    return qEnvironmentVariable(name);
}

// Owns the loaded objects only while the callback runs; OpenSSL takes its own references when it
// accepts them.
struct ClientCredentials
{
    std::unique_ptr<X509, X509Free> leaf;
    std::unique_ptr<STACK_OF(X509), ChainFree> chain;
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

// Loads certificate, chain and key; gives the reason when they cannot be used.
QString LoadCredentials(const Files &files, ClientCredentials &out)
{
    // The key's permissions are checked before either file is opened, so a key open to others is
    // never loaded.
    const QString keyProblem = KeyFileProblem(files.keyFile);
    if (!keyProblem.isEmpty())
        return keyProblem;

    const QByteArray certPath = QFile::encodeName(files.certFile);
    std::unique_ptr<BIO, BioFree> certBio(BIO_new_file(certPath.constData(), "r"));
    if (!certBio)
        return QStringLiteral("клиентский сертификат %1 не открывается").arg(files.certFile);
    // Reads the first certificate as the leaf and leaves certBio just behind it, where the loop
    // below goes on with the intermediates. The leaf must therefore come first in the file.
    out.leaf.reset(PEM_read_bio_X509(certBio.get(), nullptr, NoPassPhrase, nullptr));
    if (!out.leaf)
        return QStringLiteral("клиентский сертификат %1 — не сертификат в формате PEM (%2)")
            .arg(files.certFile, OpenSslReason());
    out.chain.reset(sk_X509_new_null());
    // The stack takes over each certificate pushed, and ChainFree releases it.
    while (X509 *extra = PEM_read_bio_X509(certBio.get(), nullptr, NoPassPhrase, nullptr))
        sk_X509_push(out.chain.get(), extra);
    ERR_clear_error(); // the end of the file ends the loop above with an error entry

    const QByteArray keyPath = QFile::encodeName(files.keyFile);
    std::unique_ptr<BIO, BioFree> keyBio(BIO_new_file(keyPath.constData(), "r"));
    if (!keyBio)
        return QStringLiteral("клиентский ключ %1 не открывается").arg(files.keyFile);
    out.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassPhrase, nullptr));
    if (!out.key)
        return QStringLiteral("клиентский ключ %1 — не закрытый ключ PEM без пароля (%2)")
            .arg(files.keyFile, OpenSslReason());
    // Catches a certificate and key that do not belong together here, where both file names can be
    // given in the message.
    if (X509_check_private_key(out.leaf.get(), out.key.get()) != 1) {
        ERR_clear_error();
        return QStringLiteral("клиентский ключ %1 не подходит к сертификату %2")
            .arg(files.keyFile, files.certFile);
    }
    return {};
}

// Called by OpenSSL only when the server sends a certificate request.
int ClientCertificateCallback(SSL *ssl, void *arg)
{
    auto *session = static_cast<Session *>(arg);
    // Set before any return, so the Session shows that a certificate was asked for even when none
    // is installed.
    session->certAsked = true;
    if (session->files.certFile.isEmpty() || !QFileInfo::exists(session->files.certFile))
        return 1; // nothing installed: answer without a certificate, the server decides
    ClientCredentials credentials;
    session->certProblem = LoadCredentials(session->files, credentials);
    if (!session->certProblem.isEmpty())
        return 0; // abort the handshake rather than go on without the certificate
    // The final 1 lets these credentials replace any already set on this connection.
    if (SSL_use_cert_and_key(ssl, credentials.leaf.get(), credentials.key.get(), credentials.chain.get(), 1) != 1) {
        session->certProblem = QStringLiteral("OpenSSL не принял клиентский сертификат %1 (%2)")
                                   .arg(session->files.certFile, OpenSslReason());
        return 0;
    }
    session->certSent = true;
    return 1;
}

} // namespace

Files InstalledFiles(QString &problem)
{
    problem.clear();
    Files files;
    const QString dataDir = Platform::dataDir();

    const QString caFromEnv = EnvPath("QZ7_CA_FILE");
    if (!caFromEnv.isEmpty()) {
        // The path is kept even when the file is missing, so the caller has to look at problem
        // before using the result.
        if (!QFileInfo(caFromEnv).isFile())
            problem = QStringLiteral("файла сертификатов CA %1, названного в QZ7_CA_FILE, нет").arg(caFromEnv);
        files.caFile = caFromEnv;
    } else if (QFileInfo(dataDir + QStringLiteral("/ca.pem")).isFile()) {
        files.caFile = dataDir + QStringLiteral("/ca.pem");
    }

    const QString certFromEnv = EnvPath("QZ7_CLIENT_CERT");
    // Certificate and key are chosen independently, and neither has to exist yet: a missing
    // certificate is passed over in the callback, while a missing key beside an existing
    // certificate aborts the handshake.
    files.certFile = certFromEnv.isEmpty() ? dataDir + QStringLiteral("/client.pem") : certFromEnv;
    const QString keyFromEnv = EnvPath("QZ7_CLIENT_KEY");
    files.keyFile = keyFromEnv.isEmpty() ? dataDir + QStringLiteral("/client.key") : keyFromEnv;
    return files;
}

bool BackendIsOpenSsl()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    // Compares only the seven characters of the name, so any version after it matches, while
    // "LibreSSL/..." does not.
    return info && info->ssl_version && std::strncmp(info->ssl_version, "OpenSSL", 7) == 0;
}

void UseSystemStoreOnDemand(CURL *curl)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    // Returns before either option is touched, which leaves libcurl's bundle in force.
    if (!info || !info->capath || !QFileInfo(QFile::decodeName(info->capath)).isDir())
        return;
    // The bundle has to be switched off explicitly; with only the directory set, it would still be
    // parsed.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, info->capath);
}

QString KeyFileProblem(const QString &keyFile)
{
    struct stat st {};
    if (::stat(QFile::encodeName(keyFile).constData(), &st) != 0)
        return QStringLiteral("клиентский ключ %1 не читается (%2)")
            .arg(keyFile, QString::fromLocal8Bit(std::strerror(errno)));
    // Mode 0640 has the group's read bit and is refused; 0600 passes.
    if (st.st_mode & (S_IRGRP | S_IROTH))
        return QStringLiteral("клиентский ключ %1 могут читать группа или другие (права %2), поэтому он не "
                              "используется; оставьте чтение только владельцу (chmod 600)")
            .arg(keyFile, QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    return {};
}

CURLcode SslContextCallback(CURL *, void *sslContext, void *userptr)
{
    auto *ctx = static_cast<SSL_CTX *>(sslContext);
    auto *session = static_cast<Session *>(userptr);
    if (!session->files.caFile.isEmpty()) {
        // Added to the store libcurl filled from the system's CA bundle, never in its place.
        const QByteArray path = QFile::encodeName(session->files.caFile);
        if (X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), path.constData()) != 1) {
            session->caProblem = QStringLiteral("файл сертификатов CA %1 не загружается (%2)")
                                     .arg(session->files.caFile, OpenSslReason());
            // Any code but CURLE_OK makes libcurl give up the transfer, so it does not go on
            // without the CA file that was asked for.
            return CURLE_SSL_CACERT_BADFILE;
        }
    }
    SSL_CTX_set_cert_cb(ctx, ClientCertificateCallback, session);
    return CURLE_OK;
}

} // namespace HttpsTls
