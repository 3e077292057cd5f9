// Fuzzes what the worker does with a central server's answer before it keeps it: the strict XML
// look and the refusal of pages both programs share, the refusal packet and its message, the text
// for the log, the protocol check and server list of hello, the status of the save answer, and
// the check of an update item.
#include "worker/Qel.h"
#include "worker/QelOperation.h"
#include "worker/WorkerCommand.h"
#include "Globals/net/ServerAnswerCheck.h"
#include "Globals/net/UpdateItem.h"
#include "Globals/net/bnMsInternet.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QelOperation::LogText(answer);
    ServerAnswerCheck::DocumentProblem(answer);
    ServerAnswerCheck::CheckHelloProtocol(answer);
    IsServerErrorPacket(answer);
    try {
        TQel::GetErrorFromServer(QString::fromUtf8(answer));
    } catch (const EQelError &) {
    }
    pugi::xml_document document;
    if (QelOperation::ParseXml(answer, document)) {
        const pugi::xml_node root = document.document_element();
        Quillon::DecimalInteger(QString::fromUtf8(root.child("status").child_value()));
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element || std::string_view(child.name()) != "cdb")
                continue;
            TServerEntry server;
            server.host = QString::fromUtf8(child.attribute("host").value());
            server.path = QString::fromUtf8(child.attribute("path").value());
            Quillon::DecimalInteger(QString::fromUtf8(child.attribute("port").value()));
            TQel::RequestObject(server, QStringLiteral("/version"), QByteArrayLiteral("tppn=1"));
        }
    }
    QString why;
    ParseUpdateItem(QString::fromUtf8(answer), why);
    return 0;
}
