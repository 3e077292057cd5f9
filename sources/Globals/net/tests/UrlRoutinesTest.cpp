// The URL helpers, the server-name check and the recogniser of the server's error packet.
#include "Globals/net/bnMsInternet.h"

#include <gtest/gtest.h>

#include <optional>

TEST(UrlRoutines, HostPathAndPortOfAnAddress)
{
    struct Case {
        const char *url;
        const char *host;
        const char *path;
        std::optional<quint32> port; // nullopt: GetPortFromUrl raises
    };
    const Case cases[] = {
        {"https://cbd.example.ru:8443/base/", "cbd.example.ru", "/base/", 8443},
        {"https://cbd.example.ru:443/a/b?x=1&y=2", "cbd.example.ru", "/a/b?x=1&y=2", 443},
        {"cbd.example.ru/base", "cbd.example.ru", "/base", std::nullopt},
        {"https://cbd.example.ru", "cbd.example.ru", "", std::nullopt},
        {"https://cbd.example.ru/", "cbd.example.ru", "", std::nullopt},
        {"https://cbd.example.ru:8443", "cbd.example.ru", "", std::nullopt}, // the port must be followed by "/"
        {"https://cbd.example.ru:-1/x", "cbd.example.ru", "/x", std::nullopt},
        {"https://cbd.example.ru:port/x", "cbd.example.ru", "/x", std::nullopt},
        // The host is looked for in the whole address, scheme included.
        {"https://ht/x", "ht", "//ht/x", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(GetHostFromUrl(url), QString::fromLatin1(c.host));
        EXPECT_EQ(GetPathFromUrl(url), QString::fromLatin1(c.path));
        if (c.port)
            EXPECT_EQ(GetPortFromUrl(url), *c.port);
        else
            EXPECT_THROW(GetPortFromUrl(url), EbnHttpsException);
    }
}

TEST(UrlRoutines, PortTextThatIsNoNumberIsNamedInTheMessage)
{
    try {
        GetPortFromUrl(QStringLiteral("https://h:8443"));
        FAIL() << "no exception";
    } catch (const EbnHttpsException &e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
}

TEST(ServerName, SlashAndColonAreRefusedSlashFirst)
{
    struct Case { const char *name; const char *message; };
    const Case cases[] = {
        {"h:443", "[Set ServerName]: found symbol \":\""},
        {"h/x", "[Set ServerName]: found symbol \"/\""},
        {"h:1/x", "[Set ServerName]: found symbol \"/\""},
        {"cbd.example.ru", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THttpsConnection connection;
        connection.SetServerName(QStringLiteral("before"));
        if (!c.message) {
            connection.SetServerName(QString::fromLatin1(c.name));
            EXPECT_EQ(connection.ServerName(), QString::fromLatin1(c.name));
            continue;
        }
        try {
            connection.SetServerName(QString::fromLatin1(c.name));
            ADD_FAILURE() << "no exception";
        } catch (const EbnHttpsException &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(connection.ServerName(), QStringLiteral("before"));
    }
}

TEST(ServerErrorPacket, OnlyTheAuthorisationFailureDocument)
{
    struct Case { const char *answer; bool packet; };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><dataPacket name=\"authfailed\"><message>Нет</message></dataPacket>", true},
        {"<dataPacket name=\"authfailed\"/>", true},
        {"<dataPacket name=\"mcod\"><message>x</message></dataPacket>", false},
        {"<dataPacket/>", false},
        {"<DATAPACKET name=\"authfailed\"/>", false},
        {"<root><dataPacket name=\"authfailed\"/></root>", false},
        {"<dataPacket name=\"authfailed\"><message>cut", false},
        {"authfailed", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(IsServerErrorPacket(QByteArray(c.answer)), c.packet);
    }
}
