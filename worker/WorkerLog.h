// The worker's event-log writer and the message-box responder of its batch runs: everything the
// worker tells the outside world besides its reply line goes through here.
#pragma once
#include <QString>
#include <QStringList>
#include "Platform/messages/EventIds.h"

namespace Quillon {

// The event source of both programs.
inline const QString kEventSource = QStringLiteral("Сертификат QZ-7");

// The entries the worker writes.

// Writes one entry under the system's event source. Never raises.
void WriteEventLog(quint32 eventType, quint16 category, quint32 eventId, const QStringList &strings) noexcept;

// Installs, for the rest of the process, the responder of a run without a screen: every message
// box is answered with its default button and becomes an event-log entry (evTextEntry, ecProgress,
// the type after its icon, the text "caption: text"), besides the batch line on standard error; a
// dialog that needs input is cancelled.
void InstallBatchResponder();

} // namespace Quillon
