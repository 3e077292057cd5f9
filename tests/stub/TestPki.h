// Certificates made for one test run: a CA, a server certificate it signed and a client
// certificate it signed, written as PEM files (keys with mode 0600).
#pragma once

#include <QString>
#include <QStringList>

namespace TestStub {

struct PkiFiles
{
    QString caCert;
    QString serverCert;
    QString serverKey;
    QString clientCert;
    QString clientKey;
};

// A fresh CA (EC P-256, valid from an hour ago for 30 days) in folder, with a server certificate
// for serverNames (IP addresses and DNS names, as subject alternative names) and a client
// certificate with the common name clientName. Every call makes a new, unrelated CA.
// Raises std::runtime_error when OpenSSL or the file system fails.
PkiFiles CreateTestPki(const QString &folder, const QStringList &serverNames = {QStringLiteral("127.0.0.1"),
                                                                                 QStringLiteral("localhost")},
                       const QString &clientName = QStringLiteral("QZ7"));

} // namespace TestStub
