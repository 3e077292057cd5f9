// Diagnostics shared by both programs: event-log entries, system error texts, the numbered
// message texts and the named single-instance mutex. None of them lets an exception out.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

// Event types as callers pass them.
inline constexpr quint32 kEventSuccess = 0;
inline constexpr quint32 kEventError = 1;
inline constexpr quint32 kEventWarning = 2;
inline constexpr quint32 kEventInformation = 4;
inline constexpr quint32 kEventAuditFailure = 16;

// Status of CreateGlobalMutex when another process (or an earlier call) holds the name.
inline constexpr quint32 kErrorAlreadyExists = 183;

// The language of the numbered message texts (Russian).
inline constexpr quint16 kMessageLanguage = 0x419;

// Raised by LogEvent alone, when it is handed more texts than an entry can carry (65535).
class ELogEventRange : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes entries under one event source through Platform::writeEvent (syslog, or the JSON-lines
// file QZ7_EVENT_LOG names). Entries carry no user identity: Linux logs have no per-entry user
// SID; syslog and the journal record the process, and the journal its user.
class TyrEventLoggerW
{
public:
    explicit TyrEventLoggerW(const QString &sourceName);
    ~TyrEventLoggerW();
    TyrEventLoggerW(const TyrEventLoggerW &) = delete;
    TyrEventLoggerW &operator=(const TyrEventLoggerW &) = delete;

    const QString &SourceName() const { return m_sourceName; }

    // Writes one entry. An event type above 0xFFFF, or more than 65535 texts, writes nothing;
    // a failed write (the log file unwritable) falls back to standard error. Never raises.
    void Write(const QStringList &strings, quint32 eventType, quint16 category, quint32 eventId) noexcept;

private:
    QString m_sourceName;
};

// Writes one entry under the source with a writer of its own. Raises ELogEventRange when
// strings holds more than 65535 texts; otherwise never raises.
void LogEvent(const QString &source, quint32 eventType, quint16 category, quint32 eventId,
              const QStringList &strings = {});

// The system's text of an errno code, ending with a line break; empty for a code the system
// does not know.
QString SysErrorText(quint32 code);

// The text of a numbered message with its inserts (%1, %2, ...) left as they are; defaultText
// when the id is unknown, its text is empty or a single character, or the language is neither
// Russian nor neutral. The library path is accepted for the callers' sake and not used: the
// texts are compiled into the program.
QString GetMessageText(const QString &libraryPath, quint32 messageId, quint16 languageId,
                       const QString &defaultText);

// As GetMessageText with %1..%99 replaced by the inserts in order ("%%" gives one "%"), in one
// pass, so an insert's own "%2" stays as it is; an insert the caller did not pass keeps its
// "%n". Every failure gives the empty text.
QString FormatMessageText(const QString &libraryPath, quint32 messageId, quint16 languageId,
                          const QStringList &inserts);

// Takes the named single-instance lock for the rest of the process's life: 0 when taken,
// 183 when it is held already (by another process or an earlier call), another errno value
// when the lock file cannot be opened, 1 when anything else went wrong. Never raises.
quint32 CreateGlobalMutex(const QString &name);

// The same two lookups over another source of texts than the compiled-in catalogue (the tests'
// fixed texts, a source that fails).
using MessageTextSource = std::function<std::optional<QString>(quint32 messageId)>;
QString GetMessageTextFrom(const MessageTextSource &source, quint32 messageId, quint16 languageId,
                           const QString &defaultText);
QString FormatMessageTextFrom(const MessageTextSource &source, quint32 messageId, quint16 languageId,
                              const QStringList &inserts);
