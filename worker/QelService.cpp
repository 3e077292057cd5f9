// TQel: the project service's description (WSDL) and the project get call.
#include "worker/Qel.h"
#include "worker/QelOperation.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/qelproject/QelProject.h"
#include "Platform/Cp1251.h"
#include "Platform/Dialogs.h"

namespace {

// Every step of the project call is reported to the user; in batch runs the box becomes a log entry.
void ShowBox(const QString &text)
{
    Platform::showMessage(text, QStringLiteral("Quillon"), Platform::MsgIcon::Error);
}

// A qel element's port; the request is never aimed at a port that is no number.
int PortOf(const pugi::xml_node qel)
{
    // A missing port attribute reads as an empty string, which is no number either, so it throws
    // as well. The exception is caught inside the loop of ExecuteWSDL and costs only this one
    // address.
    bool ok = false;
    const int port = QString::fromUtf8(qel.attribute("port").value()).toInt(&ok, 10);
    if (!ok)
        throw EQelError(QStringLiteral("порт qel «%1» — не целое число").arg(QString::fromUtf8(qel.attribute("port").value())));
    return port;
}

} // namespace

// Goes through the qel elements of the stored hello.xml in document order and stops at the first
// address that gives a service description. That description becomes wsdl.xml, which GetProject
// reads, so hello.xml must be in place before this call and wsdl.xml before the project call.
int TQel::ExecuteWSDL()
{
    try {
        const QByteArray hello = LoadFileToStr(DataFile(QStringLiteral("hello.xml")));
        pugi::xml_document document;
        if (!QelOperation::ParseXml(hello, document))
            throw EQelError(QStringLiteral("hello.xml — не документ XML"));
        for (pugi::xml_node qel = document.document_element().first_child(); qel; qel = qel.next_sibling()) {
            // Text and other nodes between the elements are passed over, and so is an element with
            // a prefix, because the whole name is compared here.
            if (qel.type() != pugi::node_element || std::string_view(qel.name()) != "qel")
                continue;
            // This inner try makes a failure local to one address: a bad port, a refused
            // connection, a broken answer or a failed save ends up in the catch below, and the
            // loop goes on with the next qel.
            try {
                const QString host = QString::fromUtf8(qel.attribute("host").value());
                QelOperation::Trace(QStringLiteral("GetQelWSDLByHelo:host ") + host);
                const QString path = QString::fromUtf8(qel.attribute("path").value());
                QelOperation::Trace(QStringLiteral("GetQelWSDLByHelo:path ") + path);
                const QString object = QelProject::WsdlObjectPath(path);
                QelOperation::Trace(QStringLiteral("GetQelWSDLByHelo:ObjectName ") + object);
                QelOperation::Trace(QStringLiteral("GetQelWSDLByHelo:port ") + QString::fromUtf8(qel.attribute("port").value()));

                // Each address gets a connection of its own, so neither settings nor error state
                // of a failed attempt reach the next one.
                THttpsConnection connection;
                connection.ApplyLimits(NetLimits::RequestKind::Message);
                connection.UserAgent = QStringLiteral("QZ7");
                connection.CertSubject = QStringLiteral("QZ7");
                connection.Headers.clear();
                connection.SetServerName(host);
                connection.Port = PortOf(qel);
                connection.ObjectName = object;
                const ExchangeNote::Endpoint endpoint = ExchangeNote::EndpointAt(object);
                // Each address that fails leaves its note (the server, what failed) for the editor.
                if (!connection.ConnectToHttpsServer(QStringLiteral("GET"))) {
                    // The note has to be made before the throw, because the connection is
                    // destroyed as soon as the exception leaves this block.
                    NoteFailure(connection, endpoint);
                    throw EQelError(QStringLiteral("ConnectToHttpsServer: ") + connection.LastErrorMessage());
                }
                if (!connection.SendHttpsRequest()) {
                    NoteFailure(connection, endpoint);
                    throw EQelError(QStringLiteral("SendHttpsRequest: ") + connection.LastErrorMessage());
                }
                // ReadAnswer makes its own note when the reading breaks off, so there is no
                // NoteFailure here as there is for the two steps above.
                const QByteArray description = QelOperation::ReadAnswer(connection, endpoint);
                const QString problem = QelOperation::AnswerProblem(QelOperation::Answer::Description,
                                                                    connection.ResponseContentType(), description);
                if (!problem.isEmpty()) {
                    // The clerk gets the general wording, while the exact problem travels in the
                    // exception and is written to the log by the catch below.
                    NoteFailure(connection, endpoint, QelOperation::kWrongAnswer);
                    throw EQelError(QStringLiteral("ReadResponseBytes: ") + problem);
                }
                // The file is written only after the answer has passed the check, so an error page
                // sent in place of a description does not replace the wsdl.xml of an earlier run.
                SaveStrToFile(description, DataFile(QStringLiteral("wsdl.xml")));
                return kWsdlDone;
            } catch (const std::exception &e) {
                // The next service address is tried; this one's failure stays in the log.
                QelOperation::Error(QStringLiteral("GetQelWSDLByHelo: ") + QString::fromUtf8(e.what()));
            }
        }
        // The old description stays: the project call must not run against a fresh empty one.
        throw EQelError(QStringLiteral("ни один адрес службы проектов не ответил"));
    } catch (const std::exception &e) {
        // Control comes here when hello.xml is no XML document, when it has no qel element at all,
        // or when every address in it has failed.
        QelOperation::Error(QStringLiteral("ошибка TQel.ExecuteWSDL = ") + QString::fromUtf8(e.what()));
        return kWsdlFailed;
    }
}

// Asks the project service for one project and keeps its answer as serv.xml. Both the namespace of
// the request and the address it goes to are taken from wsdl.xml, not from the qel elements of
// hello.xml, so a successful ExecuteWSDL has to come first.
int TQel::GetProject(const TProjectCall &call)
{
    try {
        const QString wsdl = QString::fromUtf8(LoadFileToStr(DataFile(QStringLiteral("wsdl.xml"))));
        const QString targetNamespace = QelProject::TargetNamespace(wsdl);
        const QelProject::ServiceAddress address = QelProject::CheckedServiceAddress(QelProject::ServiceLocation(wsdl));

        QelProject::GetRequest request;
        request.chamberNumber = m_tppn;
        request.workstationNumber = m_numLocale;
        // The key is held as CP1251 bytes and is decoded to a QString for the request.
        request.chamberKey = Platform::fromCp1251(m_tppk);
        request.expertLogin = call.expertLogin;
        request.expertPassword = call.expertPassword;
        request.expertName = call.expertName;
        request.userLogin = call.userLogin;
        request.certNumber = call.certNumber;
        const QByteArray body = QelProject::GetEnvelope(targetNamespace, request);
        // The envelope carries the expert's password and the chamber's key, so only its masked
        // form may go into the log; never trace body itself.
        QelOperation::Trace(QStringLiteral("запрос проекта: ") + QelProject::MaskedForLog(body));

        THttpsConnection connection;
        connection.ApplyLimits(NetLimits::RequestKind::Message);
        connection.UserAgent = QStringLiteral("QZ7");
        connection.CertSubject = QStringLiteral("QZ7");
        connection.Headers = QByteArrayLiteral("Content-Type: text/xml; charset=utf-8");
        connection.SetRequestBody(body);
        connection.SetServerName(address.host);
        connection.Port = address.port;
        connection.ObjectName = address.path;

        if (!connection.ConnectToHttpsServer(QStringLiteral("POST"))) {
            // A failed connect or send is shown in a box and ends the call at once. An exception,
            // such as one from ReadResponseBytes or from parsing, is only logged by the catch at
            // the end.
            ShowBox(QStringLiteral("ConnectToHttpsServer: ") + connection.LastErrorText());
            return kProjectFailed;
        }
        if (!connection.SendHttpsRequest()) {
            ShowBox(QStringLiteral("SendHttpsRequest: ") + connection.LastErrorText());
            return kProjectFailed;
        }
        const QByteArray answer = connection.ReadResponseBytes();
        // The answer is logged before it is parsed, so its text, up to the limit of LogText, is in
        // the log even when ParseReply throws.
        QelOperation::Trace(QStringLiteral("проект с сервера: ") + QelOperation::LogText(answer));

        const QelProject::Reply reply = QelProject::ParseReply(answer);
        // The presence of a code decides, not its value: a reply that carries the code 0 is also
        // treated as an error.
        if (reply.errorCode) {
            ShowBox(QelProject::ErrorMessage(*reply.errorCode, reply.errorText));
            return kProjectFailed;
        }
        // The bytes are stored as they came, and only for a reply without an error code; after a
        // refusal the previous serv.xml is left as it was.
        SaveStrToFile(answer, DataFile(QStringLiteral("serv.xml")));
        return kProjectDone;
    } catch (const std::exception &e) {
        QelOperation::Error(QStringLiteral("ошибка TQel.GetProject = ") + QString::fromUtf8(e.what()));
        return kProjectFailed;
    }
}
