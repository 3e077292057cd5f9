// The project service's account among the user's options.
#include "QelCredentials.h"

#include "LocalStore.h"
#include "Globals/codfile/DataCipher.h"

namespace QelCredentials {

namespace {

// Save writes the login as it stands and the password through Encipher; Read turns it back with
// Decipher, so both need the same installation key. The prefix marks an enciphered password, and
// text without it reads as an empty one.
const QString kLogin = QStringLiteral("AccountQel");
const QString kPassword = QStringLiteral("PasswordQel");
const QString kPrefix = QStringLiteral("QZ7E:");

// An empty installation key would mean the default key every installation shares.
QByteArray KeyOf(const QByteArray &installationKey)
{
    if (installationKey.isEmpty())
        throw ECipherError("нет ключа установки, чтобы зашифровать пароль");
    return installationKey;
}

} // namespace

QString Encipher(const QString &password, const QByteArray &installationKey)
{
    return kPrefix + QString::fromLatin1(EncipherData(password.toUtf8(), KeyOf(installationKey)).toBase64());
}

std::optional<QString> Decipher(const QString &stored, const QByteArray &installationKey)
{
    // Tested before the key is needed: unprefixed text gives no password even with an empty key,
    // where a decodable enciphered one raises.
    if (!stored.startsWith(kPrefix))
        return std::nullopt;
    // Without the abort option Qt skips characters outside the base64 alphabet, and altered bytes
    // would reach the cipher.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray plain = DecipherData(*decoded, KeyOf(installationKey));
    // Malformed bytes become U+FFFD here: a lone 0xFF encodes back as EF BF BD, which the
    // comparison detects.
    const QString text = QString::fromUtf8(plain);
    // A wrong key gives bytes that are no UTF-8 text.
    if (text.toUtf8() != plain)
        return std::nullopt;
    return text;
}

Account Read(LocalStore &store, const QString &user, const QByteArray &installationKey)
{
    Account a;
    a.login = store.ReadOption(user, kLogin);
    a.password = Decipher(store.ReadOption(user, kPassword), installationKey).value_or(QString());
    return a;
}

bool Save(LocalStore &store, const QString &user, const QByteArray &installationKey, const Account &account)
{
    const bool login = store.SaveOption(user, kLogin, account.login);
    // The login's result is tested last, so a failed login write does not skip the password's.
    return store.SaveOption(user, kPassword, Encipher(account.password, installationKey)) && login;
}

} // namespace QelCredentials
