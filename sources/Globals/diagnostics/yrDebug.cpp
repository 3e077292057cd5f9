// Diagnostics over the platform layer: the event log, errno texts, the message catalogue and the
// single-instance lock, each wrapped so that a failure gives an empty or default result.
#include "Globals/diagnostics/yrDebug.h"

#include "Platform/EventLog.h"
#include "Platform/MessageCatalogue.h"
#include "Platform/SingleInstance.h"

#include <climits>
#include <cstring>

namespace {

// The catalogue holds Russian texts only: a neutral language id means "search", any other
// primary language finds nothing.
bool languageServed(quint16 languageId)
{
    const quint16 primary = languageId & 0x3FF;
    return primary == 0 || primary == (kMessageLanguage & 0x3FF);
}

// The raw text of a message, or nothing when the lookup must give the default.
std::optional<QString> usableText(const MessageTextSource &source, quint32 messageId, quint16 languageId)
{
    if (!languageServed(languageId))
        return std::nullopt;
    std::optional<QString> text = source(messageId);
    if (!text || text->size() < 2)
        return std::nullopt;
    return text;
}

QString fillInserts(const QString &text, const QStringList &inserts)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        if (next.unicode() < '1' || next.unicode() > '9') {
            out += c;
            continue;
        }
        int number = next.unicode() - '0';
        qsizetype end = i + 2;
        if (end < n && text.at(end).unicode() >= '0' && text.at(end).unicode() <= '9') {
            number = number * 10 + (text.at(end).unicode() - '0');
            ++end;
        }
        if (number <= inserts.size())
            out += inserts.at(number - 1);
        else
            out += QStringView(text).mid(i, end - i);
        i = end - 1;
    }
    return out;
}

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer).
[[maybe_unused]] const char *strerrorResult(const char *text, const char *) { return text; }
[[maybe_unused]] const char *strerrorResult(int status, const char *buffer) { return status == 0 ? buffer : nullptr; }

} // namespace

TyrEventLoggerW::TyrEventLoggerW(const QString &sourceName) : m_sourceName(sourceName) {}

TyrEventLoggerW::~TyrEventLoggerW() = default;

void TyrEventLoggerW::Write(const QStringList &strings, quint32 eventType, quint16 category, quint32 eventId) noexcept
{
    try {
        if (eventType > 0xFFFF || strings.size() > 0xFFFF)
            return;
        Platform::EventEntry entry;
        entry.source = m_sourceName;
        entry.type = eventType;
        entry.category = category;
        entry.id = eventId;
        entry.strings = strings;
        Platform::writeEvent(entry);
    } catch (...) {
        // The log is the last resort: nothing is left to tell.
    }
}

void LogEvent(const QString &source, quint32 eventType, quint16 category, quint32 eventId, const QStringList &strings)
{
    if (strings.size() > 0xFFFF)
        throw ELogEventRange("LogEvent: more than 65535 texts in one entry");
    TyrEventLoggerW writer(source);
    writer.Write(strings, eventType, category, eventId);
}

QString SysErrorText(quint32 code)
{
    try {
        if (code > static_cast<quint32>(INT_MAX))
            return {};
        const int err = static_cast<int>(code);
        // Known codes have a symbolic name; strerror_r alone would invent "Unknown error n".
        if (!strerrorname_np(err))
            return {};
        char buffer[512] = {};
        const char *text = strerrorResult(strerror_r(err, buffer, sizeof buffer), buffer);
        if (!text || !*text)
            return {};
        return QString::fromLocal8Bit(text) + QLatin1Char('\n');
    } catch (...) {
        return {};
    }
}

QString GetMessageText(const QString &, quint32 messageId, quint16 languageId, const QString &defaultText)
{
    return GetMessageTextFrom(Platform::catalogueText, messageId, languageId, defaultText);
}

QString FormatMessageText(const QString &, quint32 messageId, quint16 languageId, const QStringList &inserts)
{
    return FormatMessageTextFrom(Platform::catalogueText, messageId, languageId, inserts);
}

QString GetMessageTextFrom(const MessageTextSource &source, quint32 messageId, quint16 languageId,
                           const QString &defaultText)
{
    try {
        return usableText(source, messageId, languageId).value_or(defaultText);
    } catch (...) {
        return defaultText;
    }
}

QString FormatMessageTextFrom(const MessageTextSource &source, quint32 messageId, quint16 languageId,
                              const QStringList &inserts)
{
    try {
        const std::optional<QString> text = usableText(source, messageId, languageId);
        return text ? fillInserts(*text, inserts) : QString();
    } catch (...) {
        return {};
    }
}

quint32 CreateGlobalMutex(const QString &name)
{
    try {
        return static_cast<quint32>(Platform::acquireSingleInstance(name));
    } catch (...) {
        return 1;
    }
}
