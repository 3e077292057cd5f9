// Test fixtures shared by the suites: a private program folder and a captured event log.
#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace TestSupport {

// Serves the thread's events until done() holds (true) or the time is up (false): for work
// that answers on this thread once it has ended aside.
bool ServeUntil(const std::function<bool()> &done, int timeoutMs = 30000);

// A fresh program folder (QZ7_ROOT) with an empty data/ folder, removed afterwards.
class TempProgramFolder
{
public:
    TempProgramFolder();
    ~TempProgramFolder();
    QString root() const { return m_dir.path(); }
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }
    QString file(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Writes a file under the program folder, creating its folders.
    void write(const QString &relative, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousRoot;
};

// Points QZ7_EVENT_LOG at a temporary file and reads back the entries written since.
class EventLogCapture
{
public:
    EventLogCapture();
    ~EventLogCapture();
    QList<QJsonObject> entries() const;
    // Entries with the given id ("0x40000103" form or number).
    QList<QJsonObject> withId(quint32 id) const;
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_previous;
};

} // namespace TestSupport
