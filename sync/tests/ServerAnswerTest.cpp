// The one parser of the central server's answers, through both of its doors: a document type is
// skipped and its entities stay unexpanded, and what is not XML is refused.
#include "sync/ServerAnswer.h"
#include "tests/support/RussianText.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Reader = std::function<bool(const QByteArray &, pugi::xml_document &)>;

const std::pair<const char *, Reader> kReaders[] = {
    {"LoadServerAnswer",
     [](const QByteArray &bytes, pugi::xml_document &document) {
         try {
             LoadServerAnswer(bytes, document, QStringLiteral("ответ"));
             return true;
         } catch (const EServerAnswerError &) {
             return false;
         }
     }},
    {"parseXml", parseXml},
};

} // namespace

TEST(ServerAnswer, DocumentTypesAreSkippedAndTheirEntitiesNeverExpanded)
{
    const QByteArray hostile = "<!DOCTYPE a [<!ENTITY n \"200\"><!ENTITY f SYSTEM \"file:///etc/passwd\">]>"
                               "<a><b>&n;</b><c>&f;</c></a>";
    for (const auto &[name, read] : kReaders) {
        pugi::xml_document document;
        ASSERT_TRUE(read(hostile, document)) << name;
        const pugi::xml_node root = document.document_element();
        EXPECT_STREQ(root.name(), "a") << name;
        EXPECT_STREQ(root.child("b").text().get(), "&n;") << name;
        EXPECT_STREQ(root.child("c").text().get(), "&f;") << name;
    }
}

TEST(ServerAnswer, WhatIsNoDocumentIsRefused)
{
    const QByteArray refused[] = {QByteArray(), "   ", "<a><b></a>", "plain text", "<?xml version=\"1.0\"?>"};
    for (const auto &[name, read] : kReaders)
        for (const QByteArray &bytes : refused) {
            pugi::xml_document document;
            EXPECT_FALSE(read(bytes, document)) << name << ": " << bytes.constData();
        }
    // The page shows why: in Russian, naming the answer.
    for (const QByteArray &bytes : refused) {
        pugi::xml_document document;
        try {
            LoadServerAnswer(bytes, document, QStringLiteral("Ответ на hello"));
            ADD_FAILURE() << bytes.constData();
        } catch (const EServerAnswerError &e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("Ответ на hello не читается: "))) << e.what();
            EXPECT_TRUE(RussianText::IsRussian(text.mid(28))) << e.what();
        }
    }
}

// A web page is no answer of the central server, whatever its name or namespace: both doors
// refuse it as the worker does; a document of any other name is taken.
TEST(ServerAnswer, PagesAreRefusedAsTheWorkerRefusesThem)
{
    const QByteArray pages[] = {"<html><body>Вход</body></html>", "<HTML/>",
                                "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body/></h:html>",
                                "<body xmlns=\"http://www.w3.org/1999/xhtml\"/>"};
    for (const auto &[name, read] : kReaders) {
        for (const QByteArray &bytes : pages) {
            pugi::xml_document document;
            EXPECT_FALSE(read(bytes, document)) << name << ": " << bytes.constData();
        }
        pugi::xml_document document;
        EXPECT_TRUE(read("<c:list xmlns:c=\"urn:changes\"><c:changes/></c:list>", document)) << name;
    }
    pugi::xml_document document;
    try {
        LoadServerAnswer(pages[2], document, QStringLiteral("Список изменений"));
        ADD_FAILURE();
    } catch (const EServerAnswerError &e) {
        EXPECT_STREQ(e.what(), "Список изменений не принят: ответ — страница HTML, а не ответ сервера");
    }
}
