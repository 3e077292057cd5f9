// Fuzzes what the program takes from the project service: the service description (namespace,
// location, the address the credentials may go to) and the project reply with its goods.
#include "Globals/qelproject/QelProject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace QelProject;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    WsdlObjectPath(text);
    TargetNamespace(text);
    try {
        CheckedServiceAddress(ServiceLocation(text));
    } catch (const EProjectError &) {
    }
    try {
        const Reply reply = ParseReply(bytes);
        if (reply.errorCode)
            ErrorMessage(*reply.errorCode, reply.errorText);
        for (int n = 1; n <= 13; ++n)
            reply.project.fontSize(n);
        reply.project.noAct();
    } catch (const EProjectError &) {
    }
    GetRequest request;
    request.expertLogin = text;
    request.expertName = text;
    MaskedForLog(GetEnvelope(text, request));
    return 0;
}
