// The register search without its dialog: the conditions a user fills in, tested against every
// admitted certificate in one pass over mcod (and one indexed read of the goods rows of the
// remaining candidates when a goods condition is set), the outcome kept among the run's search
// marks (SearchMarks: never in the store file; the few found, or the failures), all inside one
// transaction that is rolled back on any failure.
#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class LocalStore;

// Certificate statuses the status box offers, by its item index (0: no condition).
int SearchStatusCode(int item);

struct TSearchConditions
{
    // The number and blank boxes' edit texts; "?" marks a position not filled in.
    QString rr = QStringLiteral("??");
    QString cc = QStringLiteral("??");
    QString g = QStringLiteral("?");
    QString x = QStringLiteral("??????");
    QString paper = QStringLiteral("???????");
    std::optional<QDate> begin;   // issued on or after (x1)
    std::optional<QDate> end;     // last changed on or before (LastDate)
    QString sender, exporter, recipient, importer, marks;   // contained, any case
    QString expert;               // author x2 or annulling user AuthorBad contains it, any case
    int status = 0;               // STATUS code; 0: any
    QString critery;              // some goods row's d9 contains it
    QStringList goods;            // goods titles (d8); empty entries are skipped
    bool goodsOr = false;         // one title suffices; otherwise every title must occur
    QStringList countries;        // d122 equals one of them; empty entries are skipped

    bool IsEmpty() const;
};

struct TSearchResult
{
    qint64 total = 0;   // certificates the filter admits
    qint64 found = 0;   // of those, the ones marked 'TRUE' afterwards
};

class TRegisterSearch
{
public:
    explicit TRegisterSearch(LocalStore &store) : m_store(store) {}

    // Tests every certificate the author filter admits (every certificate without one) and
    // clears the mark of those that fail; certificates outside the filter keep their mark.
    // Raises on any failure, after the transaction was rolled back (nothing is marked then).
    // A search that finds nothing is an ordinary result.
    TSearchResult Run(const TSearchConditions &conditions, const std::optional<QString> &author);

    // The counts of the admitted and of the listed certificates.
    TSearchResult Count(const std::optional<QString> &author);

private:
    LocalStore &m_store;
};
