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

} // namespace Platform
