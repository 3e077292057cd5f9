// The main program's conventions for the event log and numbered messages, and the logged file copy.
#pragma once
#include <QString>
#include <QStringList>

#include <exception>
#include "Platform/messages/EventIds.h"

// Event source of every entry the main program writes.
inline const QString EventSourceName = QStringLiteral("Сертификат QZ-7");

void WriteEventLog(quint32 eventType, quint16 category, quint32 eventId, const QStringList &strings = {});

// The error entry: evError, ecProgram, id evCaughtError, strings [context, message].
void LogError(const QString &context, const QString &message);

// An exception's text as the log and the message boxes show it.
inline QString messageOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Numbered message texts: "xz" for an unknown plain text, "" for an unknown text with inserts.
QString GetCaption(quint32 messageId);
QString GetCaptionFmt(quint32 messageId, const QStringList &inserts);

// Copies one file (target name "*" keeps the file name), replacing the target atomically,
// and logs the outcome. Returns 0 or the system error code.
int CopyFileLogged(const QString &sourceFolder, const QString &fileName, const QString &targetFolder,
                   const QString &targetName);
