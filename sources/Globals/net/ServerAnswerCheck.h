// What both programs check of a central server's answer before they keep or use it: that it is
// an XML document sent as one and not a web page, and the exchange protocol a hello answer names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ServerAnswerCheck {

// Whether an answer of this media type (without its parameters; empty: none was sent) may be
// the server's XML: the XML types, text/plain and octet-stream, never HTML or XHTML.
bool XmlContentType(const QByteArray &type);

// Why the bytes are not one of the server's XML documents (empty when they are): text that is
// not one well-formed document, or an HTML or XHTML page, told by its document type (html) or by
// its document element: named html (in any case, with or without a prefix) or in the XHTML
// namespace (prefixed or default).
// The reason is Russian, for the log and the clerk.
QString DocumentProblem(const QByteArray &answer);

// The exchange protocol version a hello answer names: a decimal integer, blanks around it
// allowed, an optional sign; nothing for any other text.
std::optional<int> ProtocolVersion(const QString &text);

// The protocol check of a hello answer, as both programs make it.
struct HelloProtocol
{
    enum class Fault {
        None,
        NotXml,            // the answer is not one well-formed document
        NoProtocol,        // no exchangeProtocol child of the document element
        NoVersion,         // its version is missing or no integer
        WrongVersion,      // a version other than the one spoken here
    };
    Fault fault = Fault::None;
    int version = 0;       // the version found (WrongVersion, None)
    QString error;         // why the answer is refused, in the words of the log; empty when accepted
    QStringList messages;  // the texts of the document element's message children, in order
};

inline constexpr int kExchangeProtocol = 2;

HelloProtocol CheckHelloProtocol(const QByteArray &answer);

} // namespace ServerAnswerCheck
