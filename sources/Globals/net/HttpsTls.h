// Internal to the HTTPS client: where the CA file and the client certificate live, and the
// OpenSSL hooks that add the CA file to the system store and hand over the certificate only
// when the server asks for one.
#pragma once

#include <QString>

#include <curl/curl.h>

namespace HttpsTls {

struct Files
{
    QString caFile;   // empty: the system store alone
    QString certFile; // client certificate (PEM, the leaf first, then any intermediates)
    QString keyFile;  // its private key (PEM, without pass phrase)
};

// QZ7_CA_FILE, else data/ca.pem when it exists; QZ7_CLIENT_CERT / QZ7_CLIENT_KEY, else
// data/client.pem and data/client.key. A CA file named by the environment must exist:
// otherwise problem receives the reason and the result is not to be used.
Files InstalledFiles(QString &problem);

// What the TLS hooks saw during one transfer.
struct Session
{
    Files files;
    bool certAsked = false;  // the server sent a certificate request
    bool certSent = false;   // and we answered with our certificate
    QString certProblem;     // the installed certificate could not be used (handshake aborted)
    QString caProblem;       // the CA file could not be loaded
};

// libcurl's TLS back end is OpenSSL (the hooks below need it).
bool BackendIsOpenSsl();

// Points the transfer at the system's CA store in the form OpenSSL reads on demand: libcurl's
// hashed certificate directory, where it has one, in place of its bundle file, which holds the
// same certificates but is parsed whole (over a hundred of them) for every connection. Without
// such a directory libcurl's bundle stays.
void UseSystemStoreOnDemand(CURL *curl);

// CURLOPT_SSL_CTX_FUNCTION; userptr is the transfer's Session.
CURLcode SslContextCallback(CURL *curl, void *sslContext, void *userptr);

// The reason a client key file must not be used (group/other access, unreadable), or empty.
QString KeyFileProblem(const QString &keyFile);

} // namespace HttpsTls
