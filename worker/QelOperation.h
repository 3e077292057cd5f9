// Small pieces every operation of TQel uses: its trace and error entries, the text of an answer
// for the log, and a strict look at whether an answer is XML.
#pragma once
#include "worker/WorkerLog.h"

#include "Globals/net/ExchangeNote.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <optional>
#include "Platform/messages/EventIds.h"

class THttpsConnection;

namespace QelOperation {

// A progress line of an operation (evTextEntry, ecProgress, audit success).
inline void Trace(const QString &text)
{
    Quillon::WriteEventLog(evAuditSuccess, ecProgress, evTextEntry, {text});
}

// An error an operation caught (evTextEntry, ecProgress, error).
inline void Error(const QString &text)
{
    Quillon::WriteEventLog(evError, ecProgress, evTextEntry, {text});
}

// An error answer or a failed step of the central server (evServerFailure, ecExchange, error).
inline void ServerFailure(const QStringList &strings)
{
    Quillon::WriteEventLog(evError, ecExchange, evServerFailure, strings);
}

// An answer as it goes into a log entry: decoded from UTF-8 and cut, so that a large answer
// never makes a huge entry.
QString LogText(const QByteArray &answer);

// Parses an answer without its document type and without entity expansion; false when it is
// not one well-formed document.
bool ParseXml(const QByteArray &answer, pugi::xml_document &document);

// The answers whose shape is checked before they are stored or taken as done.
enum class Answer { Hello, Version, Changes, Save, Description };

// Why the answer is not the one the request asks for (empty when it is): a content type that is
// no XML's, text that is not one XML document or an HTML or XHTML page
// (ServerAnswerCheck::DocumentProblem); a save answer must also say one status (ReadSaveAnswer)
// and a service description be a definitions element. Any other document is a hello, version or change
// answer: their readers take what they find in it (the central server's refusal packet too).
// contentType is the answer's media type (empty: none was sent).
QString AnswerProblem(Answer kind, const QByteArray &contentType, const QByteArray &answer);

// The clerk's words for an answer that is not the one asked for.
inline const QString kWrongAnswer = QStringLiteral("сервер прислал не тот ответ, что ожидался (страницу или "
                                                   "повреждённый текст)");

// The central server's own message in an answer (its refusal or another of its packets): logged
// as the server's failure (the context and label, then the answer) and noted for the clerk with
// the server and the message (TQel::NoteFailure); false, and nothing done, for any other answer.
bool TellServerMessage(const THttpsConnection &connection, const QString &context, const QString &label,
                       const ExchangeNote::Endpoint &endpoint, const QByteArray &answer);

// The whole answer of the connection; when it breaks off, the failure is noted for the clerk
// (TQel::NoteFailure with the endpoint) and the exception passed on.
QByteArray ReadAnswer(THttpsConnection &connection, const ExchangeNote::Endpoint &endpoint);

} // namespace QelOperation
