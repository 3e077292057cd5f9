// The pieces every operation of TQel uses.
#include "worker/QelOperation.h"

#include "Globals/net/ServerAnswerCheck.h"
#include "Globals/net/bnMsInternet.h"
#include "worker/Qel.h"
#include "worker/WorkerCommand.h"

#include <string_view>

namespace QelOperation {

QString LogText(const QByteArray &answer)
{
    constexpr qsizetype kMax = 8192;
    // The limit counts bytes, not letters: Cyrillic takes two bytes a letter in UTF-8, so about
    // 4096 letters fit. An answer of exactly 8192 bytes is shown whole, one of 8193 bytes is cut
    // and gets the ellipsis.
    if (answer.size() <= kMax)
        return QString::fromUtf8(answer);
    // The bytes are cut before they are decoded, so a letter split at the limit shows up as a
    // replacement character.
    return QString::fromUtf8(answer.left(kMax)) + QStringLiteral("…");
}

bool ParseXml(const QByteArray &answer, pugi::xml_document &document)
{
    // load_buffer parses its own copy of the bytes, so the nodes stay usable after the answer is
    // gone.
    const pugi::xml_parse_result parsed = document.load_buffer(answer.constData(), static_cast<size_t>(answer.size()),
                                                               pugi::parse_default, pugi::encoding_auto);
    return parsed && document.document_element();
}

namespace {

// The name of an element without its prefix ("wsdl:definitions" -> "definitions").
std::string_view LocalName(const pugi::xml_node node)
{
    // The view points into the node's own name and is good only while the document lives.
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace

QByteArray ReadAnswer(THttpsConnection &connection, const ExchangeNote::Endpoint &endpoint)
{
    try {
        return connection.ReadResponseBytes();
    } catch (const EbnHttpsException &) {
        // Only an EbnHttpsException gets a note; any other exception passes through without one.
        TQel::NoteFailure(connection, endpoint);
        throw;
    }
}

bool TellServerMessage(const THttpsConnection &connection, const QString &context, const QString &label,
                       const ExchangeNote::Endpoint &endpoint, const QByteArray &answer)
{
    const std::optional<ServerPacketMessage> said = ServerMessageIn(answer);
    if (!said)
        return false;
    ServerFailure({context, label, LogText(answer)});
    TQel::NoteFailure(connection, endpoint, said->ForClerk());
    return true;
}

QString AnswerProblem(Answer kind, const QByteArray &contentType, const QByteArray &answer)
{
    // The checks go from the outside in: media type, then the text as a document, then the shape
    // that only Save and Description have.
    if (!ServerAnswerCheck::XmlContentType(contentType))
        return QStringLiteral("ответ пришёл как «%1», а не как XML").arg(QString::fromLatin1(contentType));
    if (const QString problem = ServerAnswerCheck::DocumentProblem(answer); !problem.isEmpty())
        return problem;
    if (kind == Answer::Save)
        return ReadSaveAnswer(answer).problem;
    // Hello, version and change list: every document their readers take (their document
    // element has no fixed name, each part of them may be missing), the refusal packet too.
    if (kind != Answer::Description)
        return {};
    pugi::xml_document document;
    ParseXml(answer, document);
    const pugi::xml_node root = document.document_element();
    // The prefix is the server's choice, so "definitions" and "wsdl:definitions" both pass; the
    // namespace behind the prefix is not compared.
    if (LocalName(root) != "definitions")
        return QStringLiteral("корневой элемент ответа <%1> — не тот, что ожидался")
            .arg(QString::fromUtf8(root.name()));
    return {};
}

} // namespace QelOperation
