// Whether a text a clerk reads is Russian: the English words left in it, besides the technical
// names that have no Russian form (HTTP, TLS, XML, SQL, zip, libcurl, ...).
#pragma once

#include <QRegularExpression>
#include <QStringList>

namespace RussianText {

// The ASCII words of three letters or more that are not one of the allowed technical names.
inline QStringList EnglishWords(const QString &text)
{
    static const QStringList allowed = {
        QStringLiteral("HTTP"), QStringLiteral("HTTPS"), QStringLiteral("TLS"), QStringLiteral("XML"),
        QStringLiteral("HTML"), QStringLiteral("PEM"), QStringLiteral("SQL"), QStringLiteral("zip"),
        QStringLiteral("libcurl"), QStringLiteral("OpenSSL"), QStringLiteral("Content-Length"), QStringLiteral("ErrorCode"),
        QStringLiteral("SendHttpsRequest"),
        QStringLiteral("ConnectToHttpsServer"), QStringLiteral("ReadResponseText"), QStringLiteral("ReadResponseBytes")};
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z-]*[A-Za-z]"));
    QStringList found;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        if (w.size() >= 3 && !allowed.contains(w))
            found << w;
    }
    return found;
}

// Cyrillic and no English word besides the allowed names.
inline bool IsRussian(const QString &text)
{
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(cyrillic) && EnglishWords(text).isEmpty();
}

} // namespace RussianText
