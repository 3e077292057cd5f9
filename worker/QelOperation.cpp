// The pieces every operation of TQel uses.
#include "worker/QelOperation.h"

#include "Globals/net/bnMsInternet.h"
#include "worker/Qel.h"
#include "worker/WorkerCommand.h"

#include <string_view>

namespace QelOperation {

QString LogText(const QByteArray &answer)
{
    constexpr qsizetype kMax = 8192;
    if (answer.size() <= kMax)
        return QString::fromUtf8(answer);
    return QString::fromUtf8(answer.left(kMax)) + QStringLiteral("…");
}

bool ParseXml(const QByteArray &answer, pugi::xml_document &document)
{
    const pugi::xml_parse_result parsed = document.load_buffer(answer.constData(), static_cast<size_t>(answer.size()),
                                                               pugi::parse_default, pugi::encoding_auto);
    return parsed && document.document_element();
}

namespace {

// Media types an XML answer may come with; an HTML page or a picture is no server answer.
bool XmlContentType(const QByteArray &type)
{
    if (type.isEmpty() || type == "text/xml" || type == "application/xml" || type == "text/plain"
        || type == "application/octet-stream")
        return true;
    return type.endsWith("+xml") && type != "application/xhtml+xml";
}

// The name of an element without its prefix ("wsdl:definitions" -> "definitions").
std::string_view LocalName(const pugi::xml_node node)
{
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace

QByteArray ReadAnswer(THttpsConnection &connection, const QString &endpoint)
{
    try {
        return connection.ReadResponseBytes();
    } catch (const EbnHttpsException &) {
        TQel::NoteFailure(connection, endpoint);
        throw;
    }
}

QString AnswerProblem(Answer kind, const QByteArray &contentType, const QByteArray &answer)
{
    if (!XmlContentType(contentType))
        return QStringLiteral("ответ пришёл как «%1», а не как XML").arg(QString::fromLatin1(contentType));
    pugi::xml_document document;
    if (!ParseXml(answer, document))
        return QStringLiteral("ответ — не документ XML");
    const pugi::xml_node root = document.document_element();
    const std::string_view name = root.name();
    if (QByteArray(name.data(), static_cast<qsizetype>(name.size())).compare("html", Qt::CaseInsensitive) == 0)
        return QStringLiteral("ответ — страница HTML, а не ответ сервера");
    if (kind != Answer::Save && kind != Answer::Description && IsServerErrorPacket(answer))
        return {};
    bool fits = true;
    switch (kind) {
    case Answer::Hello:
        fits = name == "hello";
        break;
    case Answer::Version:
        fits = root.child("certificate") || root.child("versions");
        break;
    case Answer::Changes:
        fits = true; // the change list's element has no fixed name; both its parts are optional
        break;
    case Answer::Save:
        fits = SaveAnswerStatus(answer).has_value();
        break;
    case Answer::Description:
        fits = LocalName(root) == "definitions";
        break;
    }
    if (!fits)
        return QStringLiteral("корневой элемент ответа <%1> — не тот, что ожидался")
            .arg(QString::fromUtf8(root.name()));
    return {};
}

} // namespace QelOperation
