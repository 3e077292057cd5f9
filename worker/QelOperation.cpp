// The pieces every operation of TQel uses.
#include "worker/QelOperation.h"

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

} // namespace QelOperation
