// The expert's login and password of the project service, kept among the user's options
// (AccountQel, PasswordQel). The password is stored enciphered with the data-file cipher and
// the installation key, so the options table never holds it readable.
#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

class LocalStore;

namespace QelCredentials {

struct Account
{
    QString login;
    QString password;
};

// The user's saved account; an old clear-text or damaged password reads as empty (asked again).
Account Read(LocalStore &store, const QString &user, const QByteArray &installationKey);
// False when the options could not be written (the store reports it).
bool Save(LocalStore &store, const QString &user, const QByteArray &installationKey, const Account &account);

// The stored form of a password and back ("QZ7E:" + base64 of the enciphered UTF-8 text).
QString Encipher(const QString &password, const QByteArray &installationKey);
std::optional<QString> Decipher(const QString &stored, const QByteArray &installationKey);

} // namespace QelCredentials
