// The store shows no window: what it has to tell or ask the person at the screen travels up as
// a message value, and the window that started the operation shows it.
#pragma once
#include "Globals/common/ProgramState.h"
#include "Platform/MessageRequest.h"

#include <QStringList>
#include <functional>

using StoreMessage = Platform::MessageRequest;

// Shows a message and returns once it has been read: handed down by the window for messages
// that come in the middle of an operation that then goes on (a load, an upgrade).
using StoreTell = std::function<void(const StoreMessage &)>;

// A numbered message of the program (caption "QZ7", one OK button): the plain text when there are
// no inserts, else the text with them.
StoreMessage ProgramMessage(quint32 messageId, const QStringList &inserts, Platform::MsgIcon icon,
                            Platform::MsgButton defaultButton = Platform::MsgButton::Ok);
// A message of the program whose text has no number.
StoreMessage ProgramMessage(const QString &text, Platform::MsgIcon icon);
// The message msgDatabaseTakenOver, with its one Yes button: this run no longer holds the
// database-in-use marker.
StoreMessage DatabaseTakenOver();
// This run's work stops (WorkStopped) once another run holds the marker; the caller that found
// it tells the user with DatabaseTakenOver().
void StopWorkOnTakeOver(RunContext &run);
