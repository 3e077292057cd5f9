// The stub's project service: hello naming it, description, get answers.
#include "tests/stub/ProjectServiceScenario.h"

namespace TestStub {

// Builds the XML of a SOAP project service and installs it on an HTTPS stub. RouteProjectService()
// joins the parts: a GET returns the description with the service's own URL in it, and a POST
// returns a reply chosen by the certNumber found in the request. QelReply() puts either a project
// row or an error element into the envelope. The hello answer is separate, and a caller has to
// route it itself.
QByteArray QelHelloAnswer(const QList<QelAddress> &services)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><hello><exchangeProtocol version=\"2\"/>";
    for (const QelAddress &q : services)
        out += "<qel host=\"" + q.host + "\" path=\"" + q.path + "\" port=\"" + QByteArray::number(q.port) + "\"/>";
    return out + "</hello>";
}

QByteArray QelDescription(const QByteArray &location)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<wsdl:definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:s=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"" + kQelNamespace + "\">\n"
           "<wsdl:types><s:schema elementFormDefault=\"qualified\" targetNamespace=\"" + kQelNamespace + "\">"
           "<s:element name=\"get\"/></s:schema></wsdl:types>\n"
           "<wsdl:service name=\"QelService\"><wsdl:port name=\"QelServiceSoap\" binding=\"tns:QelServiceSoap\">"
           "<soap:address location=\"" + location + "\"/></wsdl:port></wsdl:service>\n"
           "</wsdl:definitions>\n";
}

// The content goes in as markup, so it has to be well-formed XML.
QByteArray QelReply(const QByteArray &packetContent)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><getResponse xmlns=\"" + kQelNamespace + "\"><getResult><DATAPACKET Version=\"2.0\">"
           + packetContent + "</DATAPACKET></getResult></getResponse></soap:Body></soap:Envelope>";
}

// The row mixes plain and awkward values: escaped quotes, a line break written as character
// references, a raw line feed in d3, a non-numeric fSize2 and a second GOODS with few attributes.
// An XML parser keeps the referenced break but turns the raw line feed into a blank.
QByteArray QelProjectRow()
{
    return "<ROWDATA><ROW Sender=\"ООО Отправитель\" Exporter=\"ООО &quot;Экспорт&quot;&#13;&#10;Москва\""
           " Recipient=\"Получатель\" Importer=\"Importer GmbH\" d3=\"Авто\nграница\" d4=\"отметки\""
           " d112=\"12.12.2026\" d121=\"Россия\" d122=\"Германия\" d123=\"11.12.2026\" People13=\"Петров П.П.\""
           " fSize1=\"8\" fSize2=\"abc\" actPresent=\"0\" actNumber=\"A-17\" actDate=\"01.12.2026\">"
           "<uGoodsList><GOODS d6=\"1\" d71=\"10\" d72=\"ящики\" d8=\"Чай чёрный\" d9=\"П\" d101=\"100\" d102=\"кг\" d11=\"INV-1\"/>"
           "<GOODS d6=\"2\" d8=\"Кофе\"/></uGoodsList></ROW></ROWDATA>";
}

// A plain text search, not an XML parser: the tag must appear without prefix or attributes, and
// entities stay undecoded. A missing opening or closing tag gives an empty value.
QByteArray EnvelopeValue(const QByteArray &envelope, const QByteArray &element)
{
    const QByteArray open = "<" + element + ">";
    const qsizetype from = envelope.indexOf(open);
    if (from < 0)
        return {};
    const qsizetype to = envelope.indexOf("</" + element + ">", from);
    // For "<a>17</a>" from is 0, to is 5 and the opening tag has 3 bytes, so 2 bytes are taken
    // from position 3: "17".
    return to < 0 ? QByteArray() : envelope.mid(from + open.size(), to - from - open.size());
}

void RouteProjectService(HttpsStub &stub, const QByteArray &path)
{
    // The URL contains the port of this stub, so the description is valid for this one alone.
    const QByteArray location = stub.url(QString::fromLatin1(path)).toLatin1();
    stub.route("GET", path, StubResponse::xml(QelDescription(location)));
    stub.route("POST", path, [](const StubRequest &r) {
        // The number selects the outcome. 403, 404 and 501 give HTTP 200 with an error inside the
        // packet, and for 501 that inner code is 500; 500 fails at the HTTP level. Other values,
        // even an absent number, get the project row.
        const QByteArray number = EnvelopeValue(r.body, "certNumber");
        if (number == "403")
            return StubResponse::xml(QelReply("<Error>403:Неверный логин или пароль</Error>"));
        if (number == "404")
            return StubResponse::xml(QelReply("<Error>404:нет проекта</Error>"));
        if (number == "500")
            return StubResponse::text("fault", 500);
        if (number == "501")
            return StubResponse::xml(QelReply("<Error>500:Internal</Error>"));
        return StubResponse::xml(QelReply(QelProjectRow()));
    });
}

} // namespace TestStub
