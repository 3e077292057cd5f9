// The URL helpers, the server-name check and the recogniser of the server's error packet.
#include "Globals/net/bnMsInternet.h"
#include "tests/support/RussianText.h"

#include <gtest/gtest.h>


TEST(UrlRoutines, HostPathAndPortOfAnAddress)
{
    struct Case {
        const char *url;
        const char *host;
        const char *path;
        quint32 port;
    };
    const Case cases[] = {
        {"https://cbd.example.ru:8443/base/", "cbd.example.ru", "/base/", 8443},
        {"https://cbd.example.ru:443/a/b?x=1&y=2", "cbd.example.ru", "/a/b?x=1&y=2", 443},
        // No port: the HTTPS port.
        {"https://cbd.example.ru/base", "cbd.example.ru", "/base", 443},
        {"cbd.example.ru/base", "cbd.example.ru", "/base", 443},
        {"https://cbd.example.ru", "cbd.example.ru", "", 443},
        {"https://cbd.example.ru/", "cbd.example.ru", "", 443},
        {"https://cbd.example.ru:/x", "cbd.example.ru", "/x", 443},
        // A port that ends the address, or is followed by a query.
        {"https://cbd.example.ru:8443", "cbd.example.ru", "", 8443},
        {"cbd.example.ru:8443", "cbd.example.ru", "", 8443},
        {"https://cbd.example.ru:8443?a=1", "cbd.example.ru", "/?a=1", 8443},
        // The host's name elsewhere in the address changes nothing.
        {"https://ht/x", "ht", "/x", 443},
        {"https://tp:9443/tp/https/", "tp", "/tp/https/", 9443},
        // A user, a fragment, an IPv6 address.
        {"https://user:secret@cbd.example.ru:8443/p#top", "cbd.example.ru", "/p", 8443},
        {"https://[::1]:8443/p", "::1", "/p", 8443},
        {"", "", "", 443},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(GetHostFromUrl(url), QString::fromLatin1(c.host));
        EXPECT_EQ(GetPathFromUrl(url), QString::fromLatin1(c.path));
        EXPECT_EQ(GetPortFromUrl(url), c.port);
    }
}

TEST(UrlRoutines, PortThatIsNoPortIsRefused)
{
    struct Case { const char *url; const char *message; };
    const Case cases[] = {
        {"https://h:port/x", "«port» — не целое число"},
        {"https://h:-1/x", "«-1» — не целое число"},
        {"https://h:+1/x", "«+1» — не целое число"},
        {"https://h:0/x", "порт 0 вне допустимых пределов (1–65535)"},
        {"https://h:65536/x", "порт 65536 вне допустимых пределов (1–65535)"},
        {"https://h:99999999999999/x", "порт 99999999999999 вне допустимых пределов (1–65535)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        try {
            GetPortFromUrl(QString::fromLatin1(c.url));
            ADD_FAILURE() << "no exception";
        } catch (const EbnHttpsException &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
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

// An answer that is no XML document fails the reading of the server's refusal, in Russian.
TEST(ServerErrorPacket, AnswerThatIsNoXmlIsRefusedInRussian)
{
    for (const char *answer : {"<dataPacket name=\"authfailed\"><message>cut", "<html><body>Вход</html>", "authfailed"}) {
        SCOPED_TRACE(answer);
        try {
            ServerErrorText(QString::fromUtf8(answer));
            ADD_FAILURE() << "no exception";
        } catch (const EServerAnswerError &e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("GetErrorFromServer: "))) << e.what();
            EXPECT_TRUE(RussianText::IsRussian(text.mid(20))) << e.what();
        }
    }
}

// Both programs read the save answer's status alike: blanks around the number are no reason to
// refuse a save the server accepted, anything that is not a whole number is.
TEST(SaveAnswer, StatusIsANumberWithTheBlanksAroundItIgnored)
{
    const auto answer = [](const QByteArray &status) { return "<saveResult><status>" + status + "</status></saveResult>"; };
    const struct
    {
        QByteArray answer;
        std::optional<int> status;
    } cases[] = {
        {answer("0"), 0},
        {answer(" 0 "), 0},
        {answer("\r\n1\t"), 1},
        {answer("+2"), 2},
        {answer("-3"), -3},
        {answer("0k"), std::nullopt},
        {answer("1 2"), std::nullopt},
        {answer(""), std::nullopt},
        {answer("-"), std::nullopt},
        {answer("99999999999"), std::nullopt},
        {"<saveResult/>", std::nullopt},
        {"<saveResult><status>0</status>", std::nullopt},
        // Only an answer that says one thing has a status.
        {"<saveResult><status>0</status><status>2</status></saveResult>", std::nullopt},
        {"<saveResult><status>0<b>1</b></status></saveResult>", std::nullopt},
        {"<saveResult><status><![CDATA[ 1 ]]></status></saveResult>", 1},
        // The document element is named as the server likes.
        {"<result><status>0</status></result>", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.constData());
        EXPECT_EQ(SaveAnswerStatus(c.answer), c.status);
    }
}
