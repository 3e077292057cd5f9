// The program's log: entries go to syslog, or as JSON lines to the file QZ7_EVENT_LOG names.
// Writing never raises; a failed write falls back to standard error.
#pragma once
#include <QString>
#include <QStringList>

namespace Platform {

struct EventEntry
{
    QString source;       // event source, e.g. "Сертификат QZ-7"
    quint32 type = 4;     // 0 success, 1 error, 2 warning, 4 information, 16 audit failure
    quint16 category = 0;
    quint32 id = 0;       // 0x4000xxxx
    QStringList strings;
};

// Identity of the running program for syslog ("QZ7" or "Quillon"); set once at start.
void setEventLogIdentity(const QString &identity);

// Writes one entry; returns false when it had to fall back to standard error.
bool writeEvent(const EventEntry &entry) noexcept;

// While one lives, the log file stays open between entries (each entry is still one write that
// reaches the file at once): for bursts of many entries, a restore's line per certificate. The
// file is reopened when QZ7_EVENT_LOG names another one.
class EventLogHold
{
public:
    EventLogHold() noexcept;
    ~EventLogHold();
    EventLogHold(const EventLogHold &) = delete;
    EventLogHold &operator=(const EventLogHold &) = delete;
};

} // namespace Platform
