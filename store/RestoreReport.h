// What one run of the worker's restore of a packet into the work copy "data/temp.sqb" did: the
// rows it met, wrote and rolled back (with their registration numbers). The worker writes it
// before it replies; the main window adds the runs up and shows the counts before it replaces
// the store.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct RestoreReport
{
    struct Failure
    {
        qint64 position = 0;  // place of the row among the packet's children
        QString referenceNo;
        QString reason;
    };

    qint64 start = 0;   // the run's start index
    qint64 next = -1;   // where the next run goes on; -1: the packet is done
    qint64 seen = 0;    // rows met from the start index on
    qint64 written = 0; // rows written with their goods
    qint64 repeated = 0; // rows that repeat a certificate written already, row for row (not written again)
    QList<Failure> rolledBack;

    // Adds a later run's counts and failures to these.
    void Add(const RestoreReport &later);

    QByteArray ToJson() const;
    // Nothing for a text that is not such a report.
    static std::optional<RestoreReport> FromJson(const QByteArray &json);

    // The work copy the rows go into (its file name, and its path in the data folder), and the
    // report beside it.
    static QString WorkBaseName();
    static QString WorkBasePath();
    static QString Path();
    // Writes the report atomically (mode 0600); raises EFileError.
    void Save(const QString &path = Path()) const;
    // Nothing when the file is missing or not a report.
    static std::optional<RestoreReport> Load(const QString &path = Path());
};
