// The central server's answers for the stub.
#include "tests/stub/CentralServerScenario.h"

namespace TestStub {

// Builds fixed-shape XML answers as byte strings and picks single fields out of a posted form
// body. The builders paste their text arguments in as given, so a caller passes text that already
// fits inside XML. The functions keep no state and do not call each other.
QByteArray HelloAnswer(const QList<CdbServer> &servers, int protocolVersion, bool qelLast)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><hello><exchangeProtocol version=\""
                     + QByteArray::number(protocolVersion) + "\"/><message>Добрый день</message>";
    for (const CdbServer &s : servers)
        out += "<cdb host=\"" + s.host + "\" port=\"" + QByteArray::number(s.port) + "\" path=\"" + s.path + "\"/>";
    if (qelLast)
        out += "<qel host=\"127.0.0.1\" path=\"/qel/service.asmx\" port=\"9444\"/>";
    return out + "</hello>";
}

QByteArray SaveAnswer(int status)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><saveResult><status>" + QByteArray::number(status)
           + "</status><errors/></saveResult>";
}

QByteArray VersionAnswer()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate><lastdate>01.12.2026</lastdate>"
           "</certificate><versions><version name=\"a.cod\" url=\"/files/a.cod\" version=\"3\"/></versions></version>";
}

QByteArray RefusalAnswer(const QByteArray &reason)
{
    return "<dataPacket name=\"authfailed\"><message>" + reason + "</message></dataPacket>";
}

QByteArray FormValue(const QByteArray &body, const QByteArray &name)
{
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Names are compared as sent, undecoded, and the first match wins.
        if (eq < 0 || pair.left(eq) != name)
            continue;
        QByteArray value = pair.mid(eq + 1);
        // Plus signs must go before the percent decoding, or a decoded "%2B" would turn into a
        // blank too: "a%2Bb+c" gives "a+b c".
        value.replace('+', ' ');
        return QByteArray::fromPercentEncoding(value);
    }
    return QByteArray();
}

} // namespace TestStub
