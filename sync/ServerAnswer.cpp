// Parsing the central server's answer files; see ServerAnswer.h.
#include "sync/ServerAnswer.h"

#include "Globals/net/ServerAnswerCheck.h"

namespace {

// Without parse_doctype a document type is skipped; entities other than the five predefined ones
// stay as they are written.
pugi::xml_parse_result readAnswer(const QByteArray &bytes, pugi::xml_document &document)
{
    return document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default,
                                pugi::encoding_auto);
}

} // namespace

// The returned node is only a handle into document, so the caller must keep document alive while
// using it.
pugi::xml_node LoadServerAnswer(const QByteArray &bytes, pugi::xml_document &document, const QString &what)
{
    const pugi::xml_parse_result parsed = readAnswer(bytes, document);
    const pugi::xml_node root = document.document_element();
    // Both are tested because pugixml keeps what it read before a syntax error, so a root may
    // exist in a broken answer.
    if (!parsed || !root)
        throw EServerAnswerError(QStringLiteral("%1 не читается: %2")
                                     .arg(what, parsed ? QStringLiteral("нет корневого элемента")
                                                       : QStringLiteral("ошибка разбора XML в позиции %1").arg(parsed.offset))
                                     .toStdString());
    if (const QString page = ServerAnswerCheck::DocumentProblem(bytes); !page.isEmpty())
        throw EServerAnswerError(QStringLiteral("%1 не принят: %2").arg(what, page).toStdString());
    return root;
}

bool parseXml(const QByteArray &bytes, pugi::xml_document &document)
{
    // The same three conditions as in LoadServerAnswer, without saying which one failed.
    return readAnswer(bytes, document) && document.document_element()
           && ServerAnswerCheck::DocumentProblem(bytes).isEmpty();
}

QString AttributeText(const pugi::xml_node &node, const char *name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

std::optional<qint64> DecimalValue(const QString &text)
{
    const QString t = text.trimmed();
    // The largest qint64 has 19 digits, so 18 always fit and the conversion below cannot overflow.
    if (t.isEmpty() || t.size() > 18)
        return std::nullopt;
    // Signs are refused as well, so the result is never negative: "007" gives 7, while "-7" and
    // "+7" give nothing.
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return t.toLongLong();
}
