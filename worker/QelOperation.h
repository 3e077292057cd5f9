// Small pieces every operation of TQel uses: its trace and error entries, the text of an answer
// for the log, and a strict look at whether an answer is XML.
#pragma once
#include "worker/WorkerLog.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

namespace QelOperation {

// A progress line of an operation (0x40000101, category 4, audit success).
inline void Trace(const QString &text)
{
    Quillon::WriteEventLog(Quillon::evAuditSuccess, 4, Quillon::kEventText, {text});
}

// An error an operation caught (0x40000101, category 4, error).
inline void Error(const QString &text)
{
    Quillon::WriteEventLog(Quillon::evError, 4, Quillon::kEventText, {text});
}

// An error answer or a failed step of the central server (0x40007500, category 2, error).
inline void ServerFailure(const QStringList &strings)
{
    Quillon::WriteEventLog(Quillon::evError, 2, Quillon::kEventServerFailure, strings);
}

// An answer as it goes into a log entry: decoded from UTF-8 and cut, so that a large answer
// never makes a huge entry.
QString LogText(const QByteArray &answer);

// Parses an answer without its document type and without entity expansion; false when it is
// not one well-formed document.
bool ParseXml(const QByteArray &answer, pugi::xml_document &document);

} // namespace QelOperation
