// The register search without its dialog: the conditions a user fills in, tested against every
// admitted certificate in one pass over mcod, or only against those the sequence number's index
// names when the number is typed (and one indexed read of the goods rows of the remaining
// candidates when a goods condition is set), the outcome kept among the run's search marks
// (SearchMarks: never in the store file; the found or the failures, whichever are fewer), written
// in one transaction that is rolled back on any failure.
#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

class LocalStore;

// The caller stopped the search: nothing was marked.
class ESearchStopped : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Called now and then while a pass reads many certificates, with the share read in thousandths;
// false stops the search. It may serve the window's events: the pass holds no transaction then.
using TSearchWorking = std::function<bool(int permille)>;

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
    // Raises on any failure, after the transaction was rolled back (nothing is marked then), and
    // ESearchStopped when working said to stop. A search that finds nothing is an ordinary result.
    TSearchResult Run(const TSearchConditions &conditions, const std::optional<QString> &author,
                      const TSearchWorking &working = {});

    // The counts of the admitted and of the listed certificates.
    TSearchResult Count(const std::optional<QString> &author);

private:
    LocalStore &m_store;
};
