// Counting the issued certificates of the register by destination country under the statistics
// page's conditions: a creation period, goods patterns and consignor/exporter patterns.
//
// The register is read in batches of rows in storage order, each batch a statement of its own,
// so that no read lock is held across the whole count (the exchange worker writes meanwhile) and
// a batch that meets a busy database can be read again from its first row. The connection's own
// busy time-out does the waiting; a batch is tried again at most kMaxRetries times, and the
// shared connection is never closed.
#pragma once
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

#include "Platform/sqlite/Sqlite.h"

struct TStatisticConditions
{
    std::optional<QDate> begin;   // counted from this creation day on (x1); none: no bound
    std::optional<QDate> end;     // counted up to this creation day
    QStringList goods;            // goods patterns in row order; empty entries are skipped
    bool goodsOr = false;         // one pattern suffices; otherwise each must match some goods row
    QStringList parties;          // consignor/exporter rows ("text", "consignor#exporter"); empty skipped
};

struct TStatisticColumn
{
    QString title;   // the country's name, or its code when the dictionary does not know it
    qint64 count = 0;
};

struct TStatisticResult
{
    QList<TStatisticColumn> countries;   // in the order the countries are first met
    qint64 Total() const;
};

class EStatisticError : public std::runtime_error
{
public:
    explicit EStatisticError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class TStatisticCounter
{
public:
    static constexpr int kBatch = 200;
    static constexpr int kMaxRetries = 3;

    // The countries dictionary: the name of an alpha code, empty when it has none. Asked once
    // for each code met.
    using CountryNames = std::function<QString(const QString &code)>;
    TStatisticCounter(Platform::Sql::Connection &db, CountryNames countryNames);

    // After each batch: the share of the register done, 0..1000.
    std::function<void(int permille)> Progress;
    // Before a batch is read again after a busy database: the attempt (1..kMaxRetries) and why.
    std::function<void(int attempt, const QString &reason)> Retrying;

    // Counts; raises EStatisticError when a batch stays busy, ESQLiteError for other failures.
    TStatisticResult Count(const TStatisticConditions &conditions);

    // The conditions of the last count as applied (empty patterns left out).
    const TStatisticConditions &Conditions() const { return m_c; }

    // A consignor/exporter row against a certificate's two parties (see the page's hint).
    static bool PartyRowMatches(const QString &row, const QString &sender, const QString &exporter);
    // The code a stored destination code counts under (the Cyrillic "ТМ" is the Latin "TM").
    static QString CountryCode(const QString &refNumCC);
    // The column title of a code: its dictionary name, else the code itself.
    QString CountryTitle(const QString &code) const;

private:
    struct Row
    {
        qint64 id;
        QByteArray code;   // RefNumCC as stored
    };
    // Reads and tests one batch from rowid `after` on; the rows that meet the conditions go to
    // `counted`. Returns the last rowid read (`after` when the batch was empty).
    qint64 readBatch(qint64 after, QList<Row> &counted);
    bool goodsMatch(qint64 id);
    // Runs a read; a busy database gets it run again, at most kMaxRetries times.
    void retrying(const std::function<void()> &read);

    Platform::Sql::Connection &m_db;
    CountryNames m_countryNames;
    TStatisticConditions m_c;
    QStringList m_goodsMasks;
    QStringList m_pending;   // goods masks not yet matched for the certificate under test
    Platform::Sql::Statement m_goodsQuery;
    Platform::Sql::Statement m_batchQuery;
};
