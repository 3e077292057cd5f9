// Event log sinks: syslog by default, JSON lines appended to QZ7_EVENT_LOG when it is set.
#include "EventLog.h"

#include <QDateTime>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace Platform {
namespace {

std::mutex g_mutex;
QByteArray g_identity = "QZ7";
bool g_syslogOpen = false;

// The log file kept open while EventLogHold objects live; guarded by g_mutex.
struct HeldFile
{
    int holds = 0;
    int fd = -1;
    QByteArray path;
};

HeldFile &heldFile()
{
    static HeldFile held;
    return held;
}

int syslogPriority(quint32 type)
{
    switch (type) {
    case 1: return LOG_ERR;
    case 2: return LOG_WARNING;
    case 16: return LOG_NOTICE;
    default: return LOG_INFO;
    }
}

// JSON text of a string: quotes, backslashes and control characters escaped, everything else
// (Cyrillic included) kept as UTF-8 so the log stays readable.
void appendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (b < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(b, 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

// The local time as "yyyy-MM-ddThh:mm:ss.zzz". Taken from the C library rather than through
// QDateTime and its formatter: a restore writes a line per certificate, millions in a run.
QByteArray localTimeText()
{
    timespec now{};
    tm local{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !localtime_r(&now.tv_sec, &local))
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz")).toUtf8();
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                int(now.tv_nsec / 1000000));
    return QByteArray(text, n);
}

// One entry as one line; the keys keep this order (readers and people scan the log by it).
QByteArray jsonLine(const EventEntry &e)
{
    QByteArray out = "{\"time\":\"" + localTimeText() + '"';
    out += ",\"source\":";
    appendJsonString(out, e.source);
    out += ",\"type\":" + QByteArray::number(e.type);
    out += ",\"category\":" + QByteArray::number(e.category);
    out += ",\"id\":\"0x" + QByteArray::number(e.id, 16).toUpper().rightJustified(8, '0') + '"';
    out += ",\"strings\":[";
    for (qsizetype i = 0; i < e.strings.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJsonString(out, e.strings.at(i));
    }
    out += "]}\n";
    return out;
}

int openLog(const QByteArray &path)
{
    return ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void releaseHeldFile(HeldFile &h)
{
    if (h.fd >= 0)
        ::close(h.fd);
    h.fd = -1;
    h.path.clear();
}

bool appendToFile(const QByteArray &path, const QByteArray &line)
{
    HeldFile &h = heldFile();
    const bool held = h.holds > 0;
    if (held && (h.fd < 0 || h.path != path)) {
        releaseHeldFile(h);
        h.fd = openLog(path);
        if (h.fd >= 0)
            h.path = path;
    }
    const int fd = held ? h.fd : openLog(path);
    if (fd < 0)
        return false;
    // One write() per entry: O_APPEND keeps lines of concurrent writers (QZ7 and Quillon) whole.
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    const bool ok = written == line.size();
    if (held)
        return ok;
    return ::close(fd) == 0 && ok;
}

QByteArray plainText(const EventEntry &e)
{
    // One arg() call: a '%' in the source name must not swallow the numbers after it.
    QString text = QStringLiteral("%1 type=%2 category=%3 id=0x%4")
                       .arg(e.source, QString::number(e.type), QString::number(e.category),
                            QStringLiteral("%1").arg(e.id, 8, 16, QLatin1Char('0')).toUpper());
    for (const QString &s : e.strings)
        text += QStringLiteral(" | ") + s;
    return text.toUtf8();
}

} // namespace

void setEventLogIdentity(const QString &identity)
{
    std::lock_guard lock(g_mutex);
    g_identity = identity.toUtf8();
    if (g_syslogOpen) {
        closelog();
        g_syslogOpen = false;
    }
}

EventLogHold::EventLogHold() noexcept
{
    std::lock_guard lock(g_mutex);
    ++heldFile().holds;
}

EventLogHold::~EventLogHold()
{
    std::lock_guard lock(g_mutex);
    HeldFile &h = heldFile();
    if (--h.holds == 0)
        releaseHeldFile(h);
}

bool writeEvent(const EventEntry &entry) noexcept
{
    try {
        std::lock_guard lock(g_mutex);
        const QByteArray path = qgetenv("QZ7_EVENT_LOG");
        if (!path.isEmpty()) {
            const QByteArray line = jsonLine(entry);
            if (appendToFile(path, line))
                return true;
            std::fprintf(stderr, "%s: журнал событий %s недоступен для записи: %s", g_identity.constData(), path.constData(),
                         line.constData());
            return false;
        }
        if (!g_syslogOpen) {
            openlog(g_identity.constData(), LOG_PID, LOG_USER);
            g_syslogOpen = true;
        }
        syslog(syslogPriority(entry.type), "%s", plainText(entry).constData());
        return true;
    } catch (...) {
        std::fputs("журнал событий: запись потеряна\n", stderr);
        return false;
    }
}

} // namespace Platform
