// TQel: the version (choice of the central database server), the changes, and the upload of
// one day's certificate packet.
#include "worker/Qel.h"
#include "worker/QelOperation.h"
#include "worker/WorkerCommand.h"

#include "store/CentralCopy.h"
#include "store/CertificateRows.h"
#include "store/LocalStore.h"
#include "store/WorkstationFacts.h"
#include "Globals/certpacket/CertificatePacket.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/net/ServerAnswerCheck.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/StoreFileName.h"
#include "Platform/sqlite/SqlValues.h"

#include <QDate>
#include <QFile>
#include "Platform/messages/EventIds.h"
#include "Platform/Today.h"

using namespace QelOperation;

namespace {

const QString kVersionContext = QStringLiteral("TQel.ExecuteVersion");
const QString kChangeContext = QStringLiteral("TQel.ExecuteChange");
const QString kPostDayContext = QStringLiteral("TQel.ExecutePostDay");

const QString kTextA = QStringLiteral("\"hello\". Невнятный ответ сервера: ");
const QString kTextB = QStringLiteral("\"hello\"exchangeProtocol");
const QString kTextC = QStringLiteral("\"hello\"");
const QString kTextD = QStringLiteral("exchangeProtocol version=\"2\"");
const QString kTextE = QStringLiteral("\"version\". ответ сервера: ");
const QString kTextF = QStringLiteral("\"change\". ответ сервера: ");

// Builds of a day's packet that meet a busy store are tried again; a certificate that cannot be
// written fails the same way every time and is not.
constexpr int kBuildAttempts = 9;

// An attribute or element text that must be a decimal integer.
bool IsDecimal(const char *text, int &value)
{
    const std::optional<qint32> number = Quillon::DecimalInteger(QString::fromUtf8(text));
    if (number)
        value = *number;
    return number.has_value();
}

// The answer of a GET to the central server that has the shape of its kind: the bytes, or nothing
// after a failure (logged as the step that failed, or as the answer that is not the one asked
// for; thrown when the answer breaks off).
std::optional<QByteArray> FetchAnswer(const TQel &qel, const TServerEntry &server, const QString &context,
                                      const ExchangeNote::Endpoint &endpoint, const QByteArray &query, const QByteArray &body,
                                      Answer kind, const QString &wrongAnswerText)
{
    THttpsConnection connection;
    TQel::PrepareRequest(connection, server, body);
    connection.ObjectName = TQel::RequestObject(server, endpoint.path, query);
    if (!qel.OpenAndSend(connection, QStringLiteral("GET"), context, endpoint))
        return std::nullopt;
    const QByteArray answer = ReadAnswer(connection, endpoint);
    // The server's refusal, or another word of its own, ends the step with the server named.
    if (TellServerMessage(connection, context, wrongAnswerText, endpoint, answer))
        return std::nullopt;
    // An empty change list is handed on: the window says that the server sent nothing.
    if (kind == Answer::Changes && answer.isEmpty())
        return answer;
    if (const QString problem = AnswerProblem(kind, connection.ResponseContentType(), answer); !problem.isEmpty()) {
        // A page that is not the server's answer (a proxy's, a broken one) is this server's
        // failure, and the answer file of the last good exchange stays.
        ServerFailure({context, wrongAnswerText + problem, LogText(answer)});
        TQel::NoteFailure(connection, endpoint, kWrongAnswer);
        return std::nullopt;
    }
    return answer;
}

} // namespace


int TQel::ExecuteVersion(const QString &programVersion, int ordinal)
{
    int result = ordinal;
    try {
        const QByteArray hello = LoadFileToStr(DataFile(QStringLiteral("hello.xml")));
        const QString helloText = LogText(hello);
        const ServerAnswerCheck::HelloProtocol protocol = ServerAnswerCheck::CheckHelloProtocol(hello);
        switch (protocol.fault) {
        case ServerAnswerCheck::HelloProtocol::Fault::None:
            break;
        case ServerAnswerCheck::HelloProtocol::Fault::NotXml:
            ServerFailure({kVersionContext, kTextA, helloText});
            break;
        case ServerAnswerCheck::HelloProtocol::Fault::NoProtocol:
            Quillon::WriteEventLog(evError, ecExchange, evNoExchangeProtocol, {kVersionContext, kTextB, helloText});
            break;
        case ServerAnswerCheck::HelloProtocol::Fault::NoVersion:
            Quillon::WriteEventLog(evError, ecExchange, evNoProtocolVersion, {kVersionContext, kTextC, kTextD});
            break;
        case ServerAnswerCheck::HelloProtocol::Fault::WrongVersion:
            Quillon::WriteEventLog(evError, ecExchange, evWrongProtocolVersion,
                                   {kVersionContext, kTextC, kTextD, QString::number(protocol.version)});
            break;
        }
        if (!protocol.error.isEmpty())
            throw EQelError(protocol.error);
        pugi::xml_document document;
        ParseXml(hello, document);
        const pugi::xml_node root = document.document_element();

        int seen = 0;
        pugi::xml_node chosen;
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element && std::string_view(child.name()) == "cdb" && ++seen == ordinal) {
                chosen = child;
                break;
            }
        }
        if (!chosen)
            return kVersionNoServer;

        bool done = false;
        try {
            TServerEntry server;
            THttpsConnection probe;
            probe.SetServerName(QString::fromUtf8(chosen.attribute("host").value()));
            server.host = probe.ServerName();
            if (!IsDecimal(chosen.attribute("port").value(), server.port))
                throw EQelError(QStringLiteral("cdb: порт сервера — не число"));
            server.path = QString::fromUtf8(chosen.attribute("path").value());
            // Written before the request, whatever its outcome: the later steps ask this server.
            WriteServerParams(server);
            const QByteArray query = IdentityQuery(programVersion);
            if (const auto answer = FetchAnswer(*this, server, kVersionContext, ExchangeNote::EndpointOf(ExchangeNote::Request::Version), query, query,
                                                Answer::Version, kTextE)) {
                SaveStrToFile(*answer, DataFile(QStringLiteral("version.xml")));
                done = true;
            }
        } catch (const std::exception &e) {
            Error(QStringLiteral("ошибка = ") + QString::fromUtf8(e.what()));
        }
        if (done)
            return kVersionDone;
        // No further server after the last cdb of the answer (what follows it is no server).
        if (!chosen.next_sibling("cdb"))
            return kVersionNoServer;
        return result;
    } catch (const std::exception &e) {
        Error(QStringLiteral("ошибка = ") + QString::fromUtf8(e.what()));
        result = kVersionNoServer;
    }
    return result;
}

int TQel::ExecuteChange(const QString &programVersion, qint32 lastKnownChange)
{
    int result = kChangeDone;
    Trace(QStringLiteral("[TQel.ExecuteChange] Вошли с LastChange = ") + QString::number(lastKnownChange));
    try {
        const QByteArray identity = IdentityQuery(programVersion);
        const TServerEntry server = ReadServerParams();
        const QByteArray query = identity + "&lastKnownChange=" + QByteArray::number(lastKnownChange);
        const auto answer = FetchAnswer(*this, server, kChangeContext, ExchangeNote::EndpointOf(ExchangeNote::Request::Changes), query, identity,
                                        Answer::Changes, kTextF);
        if (!answer) {
            result = kChangeFailed;
        } else {
            Trace(QStringLiteral("[TQel.ExecuteChange] changes.xml = ") + LogText(*answer));
            SaveStrToFile(*answer, DataFile(QStringLiteral("change.xml")));
        }
    } catch (const std::exception &e) {
        result = kChangeFailed;
        Error(QStringLiteral("ошибка = ") + QString::fromUtf8(e.what()));
    }
    Trace(QStringLiteral("[TQel.ExecuteChange] the end"));
    return result;
}

QByteArray TQel::GetXMLData(Platform::Sql::Connection &db, qint64 day, const QString &programVersion,
                            QList<CertificateStamp> *written) const
{
    CertPacket::Header header;
    header.programVersion = QStringLiteral("14");
    header.programFullVersion = programVersion;
    header.numTpp = m_tppn;
    header.numArm = m_numLocale;
    header.dateOfCreate = Platform::Sql::dateText(Platform::today());

    CertificateRows rows(db);
    CertPacket::Workstation workstation = WorkstationFacts(db);
    rows.CountStatuses(workstation);
    QByteArray packet = rows.DayPacket(header, workstation, day);
    if (written)
        *written = rows.Written();
    return packet;
}

int TQel::ExecutePostDay(const QString &programVersion, qint32 day)
{
    Trace(QStringLiteral("[TQel.ExecutePostDay] start"));
    int result = kPostDayError;
    const QString errorFile = DataFile(QStringLiteral("sync.err"));
    const QString acceptedFile = CentralCopy::AcceptedPath(Platform::dataDir());
    try {
        QFile::remove(errorFile);
        QFile::remove(acceptedFile);
        const QByteArray identity = IdentityQuery(programVersion);
        QByteArray packet;
        QList<CertificateStamp> carried;
        qint64 sent = 0;
        {
            // Read-only: the worker never creates or changes the store.
            Platform::Sql::Connection db = LocalStore::openReadOnly(DataFile(Platform::kStoreFileName));
            const std::optional<qint64> next = CertificateRows(db).NextDay(day);
            if (!next) {
                result = kPostDayNoDay;
                Trace(QStringLiteral("[TQel.ExecutePostDay] the end"));
                return result;
            }
            sent = *next;
            for (int attempt = 1;; ++attempt) {
                try {
                    packet = GetXMLData(db, sent, programVersion, &carried);
                    break;
                } catch (const CertPacket::ERowError &e) {
                    // No part of a day is sent; the certificate that stops it is named.
                    SaveStrToFile(QByteArray(e.what()), errorFile);
                    throw;
                } catch (const Platform::Sql::ESQLiteError &) {
                    if (attempt >= kBuildAttempts)
                        throw;
                }
            }
        }
        if (packet.isEmpty()) {
            result = static_cast<int>(sent + 1);
        } else {
            SaveStrToFile(packet, DataFile(QStringLiteral("sync.xml")));
            const TServerEntry server = ReadServerParams();
            THttpsConnection connection;
            // The packet goes up with a transfer's time; what comes back is a message.
            PrepareRequest(connection, server, identity + "&certBody=" + UrlEncode(packet, true),
                           NetLimits::RequestKind::Transfer);
            connection.MaxAnswerBytes = NetLimits::For(NetLimits::RequestKind::Message).maxAnswerBytes;
            const ExchangeNote::Endpoint save = ExchangeNote::EndpointOf(ExchangeNote::Request::Save);
            connection.ObjectName = RequestObject(server, save.path, QByteArray());
            if (OpenAndSend(connection, QStringLiteral("POST"), kPostDayContext, save)) {
                const QByteArray answer = ReadAnswer(connection, save);
                Quillon::WriteEventLog(evInformation, ecProgress, evTextEntry,
                                       {QStringLiteral("[TQel.ExecutePostDay] ответ сервера на отправку = ")
                                        + LogText(answer)});
                const QString saveLabel = QStringLiteral("submit certs (Скрипт сообщает об ошибке):");
                if (TellServerMessage(connection, kPostDayContext, saveLabel, save, answer))
                    throw EQelError(QStringLiteral("ответ на отправку — отказ сервера"));
                if (const QString problem = AnswerProblem(Answer::Save, connection.ResponseContentType(), answer);
                    !problem.isEmpty()) {
                    NoteFailure(connection, save, kWrongAnswer);
                    throw EQelError(QStringLiteral("ответ на отправку — не ответ сервера обмена: ") + problem);
                }
                const int status = *SaveAnswerStatus(answer);
                if (status != 0) {
                    ServerFailure({kPostDayContext, saveLabel, LogText(answer)});
                    // The window shows what the server said with the certificates it names,
                    // whether it accepted the day or not.
                    const auto nameOf = [&carried](const QString &blank) { return ReferenceOfBlank(carried, blank); };
                    const QStringList remarks = SaveAnswerRemarks(answer, nameOf);
                    try {
                        SaveStrToFile(remarks.join(QLatin1Char('\n')).toUtf8(), errorFile);
                    } catch (const std::exception &e) {
                        Error(QStringLiteral("[TQel.ExecutePostDay] ошибка = ") + QString::fromUtf8(e.what()));
                    }
                    if (status != 1) {
                        pugi::xml_document document;
                        ParseXml(answer, document);
                        const QString said = QString::fromUtf8(document.document_element().child("status-text").text().get())
                                                 .simplified();
                        NoteFailure(connection, save,
                                    QStringLiteral("сервер не принял сертификаты (статус %1)").arg(status)
                                        + (said.isEmpty() ? QString() : QStringLiteral(": ") + said));
                        throw EQelError(QStringLiteral("неприемлемые ошибки в сертификатах"));
                    }
                }
                // Accepted: these states are recorded as held by the central database. Not handed
                // over, they only wait for the next upload before a clean may take them.
                try {
                    CentralCopy::WriteAccepted(acceptedFile, carried);
                } catch (const std::exception &e) {
                    Error(QStringLiteral("[TQel.ExecutePostDay] ошибка = ") + QString::fromUtf8(e.what()));
                }
                result = static_cast<int>(sent + 1);
            }
        }
    } catch (const std::exception &e) {
        result = kPostDayError;
        Error(QStringLiteral("[TQel.ExecutePostDay] ошибка = ") + QString::fromUtf8(e.what()));
    }
    Trace(QStringLiteral("[TQel.ExecutePostDay] the end"));
    return result;
}
