// The strict reader of the requests the tests receive (Qt's stream reader refuses what a
// lenient DOM parser lets pass, such as a second XML declaration).
#include "tests/stub/StrictXml.h"

#include <QXmlStreamReader>

namespace TestStub {

QString StrictXmlProblem(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    bool sawElement = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            sawElement = true;
    }
    if (reader.hasError())
        return QStringLiteral("%1 (line %2, column %3)")
            .arg(reader.errorString())
            .arg(reader.lineNumber())
            .arg(reader.columnNumber());
    return sawElement ? QString() : QStringLiteral("no document element");
}

} // namespace TestStub
