// The checks of a central server's answer that both programs share; see ServerAnswerCheck.h.
#include "Globals/net/ServerAnswerCheck.h"

#include "Globals/net/ExchangeNote.h"

#include <pugixml.hpp>

#include <string_view>

namespace ServerAnswerCheck {

namespace {

// Decides whether the bytes a server sent are an XML answer the programs can use, and reads the
// protocol version out of a hello answer. DocumentProblem and CheckHelloProtocol each parse the
// bytes afresh and keep nothing between calls, so no order of calls is needed. DocumentProblem
// tells web pages by the document type first and the document element second. CheckHelloProtocol
// does not look for HTML; it stops at the first fault and fills its result only as far as it got.
constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";

// The document type is kept as a node to be looked at; no entity of it is ever expanded.
bool Parse(const QByteArray &answer, pugi::xml_document &document)
{
    // parse_doctype is not in pugixml's default set; without it the DOCTYPE node would be dropped
    // and DeclaredHtml would find nothing.
    return document.load_buffer(answer.constData(), static_cast<size_t>(answer.size()),
                                pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto)
           && document.document_element();
}

// The document element names its namespace itself: it has no ancestor to inherit one from.
bool InXhtmlNamespace(const pugi::xml_node root)
{
    const std::string_view name = root.name();
    const size_t colon = name.find(':');
    // For a root named x:html the attribute looked up is xmlns:x, for plain html it is xmlns.
    const std::string declaration =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    return std::string_view(root.attribute(declaration.c_str()).value()) == kXhtmlNamespace;
}

// <!DOCTYPE html> (any case, with or without a public identifier) says a web page, whatever
// element follows it.
bool DeclaredHtml(const pugi::xml_document &document)
{
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_doctype) {
            // For "html PUBLIC ..." the first four characters match and the fifth is a blank;
            // "htmlx" fails on the fifth.
            const QByteArray declared = QByteArray(node.value()).trimmed();
            return declared.left(4).compare("html", Qt::CaseInsensitive) == 0
                   && (declared.size() == 4 || QChar::isSpace(static_cast<unsigned char>(declared.at(4))));
        }
    return false;
}

bool IsHtmlPage(const pugi::xml_document &document)
{
    if (DeclaredHtml(document))
        return true;
    const pugi::xml_node root = document.document_element();
    std::string_view name = root.name();
    if (const size_t colon = name.find(':'); colon != std::string_view::npos)
        name = name.substr(colon + 1);
    return QByteArray(name.data(), static_cast<qsizetype>(name.size())).compare("html", Qt::CaseInsensitive) == 0
           || InXhtmlNamespace(root);
}

} // namespace

bool XmlContentType(const QByteArray &type)
{
    // The comparison is case-sensitive and knows no parameters, so the type must arrive
    // lower-cased and cut at the semicolon.
    if (type.isEmpty() || type == "text/xml" || type == "application/xml" || type == "text/plain"
        || type == "application/octet-stream")
        return true;
    return type.endsWith("+xml") && type != "application/xhtml+xml";
}

QString DocumentProblem(const QByteArray &answer)
{
    pugi::xml_document document;
    if (!Parse(answer, document))
        return QStringLiteral("ответ — не документ XML");
    if (IsHtmlPage(document))
        return QStringLiteral("ответ — страница HTML, а не ответ сервера");
    return {};
}

std::optional<int> ProtocolVersion(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        // A sign counts only in first place and with something after it: "-2" goes on, "-" and
        // "2-" give nothing.
        if (!(c >= u'0' && c <= u'9') && !(i == 0 && t.size() > 1 && (c == u'-' || c == u'+')))
            return std::nullopt;
    }
    // Digits alone may still overflow: 3000000000 does not fit an int, so ok ends up false and
    // nothing is returned.
    bool ok = false;
    const int value = t.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

HelloProtocol CheckHelloProtocol(const QByteArray &answer)
{
    HelloProtocol result;
    pugi::xml_document document;
    if (!Parse(answer, document)) {
        result.fault = HelloProtocol::Fault::NotXml;
        result.error = QStringLiteral("Дефектный ответ на ") + ExchangeNote::RequestName(ExchangeNote::Request::Hello);
        return result;
    }
    const pugi::xml_node root = document.document_element();
    const pugi::xml_node protocol = root.child("exchangeProtocol");
    if (!protocol) {
        result.fault = HelloProtocol::Fault::NoProtocol;
        result.error = QStringLiteral("Узел exchangeProtocol не найден");
        return result;
    }
    // A missing attribute reads as empty text, which ProtocolVersion turns into nothing, so it
    // ends as NoVersion too.
    const std::optional<int> version = ProtocolVersion(QString::fromUtf8(protocol.attribute("version").value()));
    if (!version) {
        result.fault = HelloProtocol::Fault::NoVersion;
        result.error = QStringLiteral("Отсутствует версия протокола");
        return result;
    }
    // Stored before the comparison so that a WrongVersion result still carries the number found.
    result.version = *version;
    if (*version != kExchangeProtocol) {
        result.fault = HelloProtocol::Fault::WrongVersion;
        result.error = QStringLiteral("Версия протокола %1,а нужно только вторая").arg(*version);
        return result;
    }
    for (pugi::xml_node m = root.child("message"); m; m = m.next_sibling("message"))
        result.messages << QString::fromUtf8(m.text().get());
    return result;
}

} // namespace ServerAnswerCheck
