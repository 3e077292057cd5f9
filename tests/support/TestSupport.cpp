// Shared test fixtures.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

namespace TestSupport {

// Gives tests a private environment and a way to wait for work that answers through the event
// loop. TempProgramFolder and EventLogCapture each point an environment variable at a temporary
// folder and put the former value back when destroyed, so nested ones must end in reverse order.
// ServeUntil asks done() before it looks at the clock, so a condition that already holds succeeds
// even with no time left.
bool ServeUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

TempProgramFolder::TempProgramFolder() : m_previousRoot(qgetenv("QZ7_ROOT"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    qputenv("QZ7_ROOT", QFile::encodeName(m_dir.path()));
}

TempProgramFolder::~TempProgramFolder()
{
    // An unset variable and an empty one both read as empty, so either is unset afterwards.
    if (m_previousRoot.isEmpty())
        qunsetenv("QZ7_ROOT");
    else
        qputenv("QZ7_ROOT", m_previousRoot);
}

void TempProgramFolder::write(const QString &relative, const QByteArray &bytes) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

EventLogCapture::EventLogCapture()
    : m_path(m_dir.path() + QStringLiteral("/events.jsonl")), m_previous(qgetenv("QZ7_EVENT_LOG"))
{
    qputenv("QZ7_EVENT_LOG", QFile::encodeName(m_path));
}

EventLogCapture::~EventLogCapture()
{
    if (m_previous.isEmpty())
        qunsetenv("QZ7_EVENT_LOG");
    else
        qputenv("QZ7_EVENT_LOG", m_previous);
}

QList<QJsonObject> EventLogCapture::entries() const
{
    QList<QJsonObject> out;
    QFile f(m_path);
    // No file means nothing was logged yet: the list is empty, not an error.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

QList<QJsonObject> EventLogCapture::withId(quint32 id) const
{
    // Eight digits with a small x: 0x1a becomes 0x0000001A. An entry whose id is written without
    // the leading zeros does not match.
    const QString key = QStringLiteral("0x%1").arg(id, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
    QList<QJsonObject> out;
    for (const QJsonObject &e : entries())
        if (e.value(QStringLiteral("id")).toString().compare(key, Qt::CaseInsensitive) == 0)
            out.append(e);
    return out;
}

} // namespace TestSupport
