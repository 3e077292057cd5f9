// The one look both programs take at a central server's answer: which documents are web pages,
// which media types may carry XML, and how a hello's protocol version is read.
#include "Globals/net/ServerAnswerCheck.h"

#include <gtest/gtest.h>

using namespace ServerAnswerCheck;

TEST(ServerAnswerCheck, PagesAreRefusedAndEveryOtherDocumentIsTaken)
{
    const struct
    {
        const char *answer;
        bool refused;
    } cases[] = {
        {"<html><body>Вход</body></html>", true},
        {"<HTML><BODY/></HTML>", true},
        {"<!DOCTYPE html><html lang=\"ru\"><head/></html>", true},
        {"<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body/></h:html>", true},
        {"<x:html xmlns:x=\"urn:anything\"/>", true},
        {"<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>proxy</p></body>", true},
        {"<h:div xmlns:h=\"http://www.w3.org/1999/xhtml\"/>", true},
        {"<html", true},
        {"", true},
        {"proxy error", true},
        // What the readers take: any name, any part missing, other namespaces, the refusal.
        {"<version/>", false},
        {"<answer><certificate><lastdate>1.2.2010</lastdate></certificate></answer>", false},
        {"<changes-answer><changes/></changes-answer>", false},
        {"<h:list xmlns:h=\"urn:changes\"><h:changes/></h:list>", false},
        {"<list xmlns=\"http://www.w3.org/1999/xhtml-not\"/>", false},
        {"<list><html/></list>", false},
        {"<dataPacket name=\"authfailed\"><message>нет</message></dataPacket>", false},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><hello/>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        const QString problem = DocumentProblem(QByteArray(c.answer));
        EXPECT_EQ(!problem.isEmpty(), c.refused) << problem.toStdString();
    }
}

TEST(ServerAnswerCheck, OnlyXmlMediaTypesCarryAnAnswer)
{
    for (const char *type : {"", "text/xml", "application/xml", "text/plain", "application/octet-stream",
                             "application/soap+xml"})
        EXPECT_TRUE(XmlContentType(type)) << type;
    for (const char *type : {"text/html", "application/xhtml+xml", "image/png", "application/json"})
        EXPECT_FALSE(XmlContentType(type)) << type;
}

TEST(ServerAnswerCheck, TheProtocolVersionIsReadAlikeByBothPrograms)
{
    const struct
    {
        const char *version;   // nullptr: no attribute
        HelloProtocol::Fault fault;
        int read;
    } cases[] = {
        {"2", HelloProtocol::Fault::None, 2},
        {" 2", HelloProtocol::Fault::None, 2},
        {"2 ", HelloProtocol::Fault::None, 2},
        {"\t2\n", HelloProtocol::Fault::None, 2},
        {"+2", HelloProtocol::Fault::None, 2},
        {"02", HelloProtocol::Fault::None, 2},
        {"3", HelloProtocol::Fault::WrongVersion, 3},
        {"-2", HelloProtocol::Fault::WrongVersion, -2},
        {"2.0", HelloProtocol::Fault::NoVersion, 0},
        {"2 2", HelloProtocol::Fault::NoVersion, 0},
        {"x", HelloProtocol::Fault::NoVersion, 0},
        {"", HelloProtocol::Fault::NoVersion, 0},
        {"+", HelloProtocol::Fault::NoVersion, 0},
        {"99999999999", HelloProtocol::Fault::NoVersion, 0},
        {nullptr, HelloProtocol::Fault::NoVersion, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        const QByteArray hello = "<hello><exchangeProtocol" + (c.version ? " version=\"" + QByteArray(c.version) + "\"" : "")
                                 + "/><message>Добрый день</message><message>Второе</message></hello>";
        const HelloProtocol protocol = CheckHelloProtocol(hello);
        EXPECT_EQ(protocol.fault, c.fault);
        EXPECT_EQ(protocol.version, c.read);
        EXPECT_EQ(protocol.error.isEmpty(), c.fault == HelloProtocol::Fault::None);
        EXPECT_EQ(ProtocolVersion(QString::fromUtf8(c.version)).value_or(0), c.read);
        if (c.fault == HelloProtocol::Fault::None) {
            EXPECT_EQ(protocol.messages, QStringList({QStringLiteral("Добрый день"), QStringLiteral("Второе")}));
        }
    }
    EXPECT_EQ(CheckHelloProtocol("<hello><exchangeProtocol version=\"3\"/></hello>").error,
              QStringLiteral("Версия протокола 3,а нужно только вторая"));
    EXPECT_EQ(CheckHelloProtocol("<hello/>").fault, HelloProtocol::Fault::NoProtocol);
    EXPECT_EQ(CheckHelloProtocol("<hello>").fault, HelloProtocol::Fault::NotXml);
}
