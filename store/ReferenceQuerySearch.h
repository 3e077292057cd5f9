// The register search without its dialog: the conditions a user fills in, tested against every
// admitted certificate in one pass over mcod, or only against those the sequence number's index
// names when the number is typed (and one indexed read of the goods rows of the remaining
// candidates when a goods condition is set), the outcome kept among the run's search marks
// (SearchMarks: never in the store file; the found or the failures, whichever are fewer).
//
// A pass over many certificates reads in short read transactions resumed by rowid, so that a
// write of the run waits a few milliseconds at most; it may run on a thread of its own over a
// connection of its own (Read), its outcome then marked on the store's connection (Mark), which
// holds the marks' temporary tables. The marks are written in one transaction, rolled back on any
// failure.
#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class LocalStore;

// The caller stopped the search: nothing was marked.
class ESearchStopped : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Called now and then while a pass reads many certificates, with the share read in thousandths;
// false stops the search. The pass holds no read transaction then. Called on the thread that reads.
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

// What a search's passes found, before it is marked: handed from the thread that read it to the
// store's connection that marks it.
struct TSearchRead
{
    std::vector<qint64> found;    // rowids, ascending
    std::vector<qint64> failed;   // rowids read that failed
    qint64 admitted = 0;          // certificates read
    bool candidatesOnly = false;  // only those a typed number names were read, not every admitted
    qint64 readUpTo = 0;          // the last rowid of the register when the reading ended
};

// The store's connection and its register as a search began to read aside: the marking compares.
struct TSearchStart
{
    const void *connection = nullptr;
    std::pair<qint64, qint64> stamp;
};

class TRegisterSearch
{
public:
    explicit TRegisterSearch(LocalStore &store) : m_store(store) {}

    // Tests every certificate the author filter admits (every certificate without one) and
    // clears the mark of those that fail; certificates outside the filter keep their mark.
    // Raises on any failure, after the transaction was rolled back (nothing is marked then), and
    // ESearchStopped when working said to stop. A search that finds nothing is an ordinary result.
    // Reads on the store's connection: RunAtOnce, Begin, Read and Mark in one.
    TSearchResult Run(const TSearchConditions &conditions, const std::optional<QString> &author,
                      const TSearchWorking &working = {});

    // A search that reads no more than a few certificates (none, or those a typed number names)
    // is run whole at once, in one transaction; any other is left (nothing read or marked) to
    // Begin, Read and Mark.
    std::optional<TSearchResult> RunAtOnce(const TSearchConditions &conditions, const std::optional<QString> &author);
    // Before a search is read aside: the state Mark compares with.
    TSearchStart Begin();
    // The passes of a search on a read-only connection of its own to the store file (any thread).
    static TSearchRead Read(const QString &storePath, const TSearchConditions &conditions,
                            const std::optional<QString> &author, const TSearchWorking &working);
    // Marks on the store's connection what Read found. What changed since start (a certificate
    // saved or deleted meanwhile) is taken into account; a connection opened anew since (the
    // backup copy, an import) raises and marks nothing.
    TSearchResult Mark(const TSearchRead &read, const std::optional<QString> &author, const TSearchStart &start);

    // The counts of the admitted and of the listed certificates.
    TSearchResult Count(const std::optional<QString> &author);

private:
    // The marking in the caller's transaction; changed: the register may differ from what was
    // read. The counts, or nothing when they are to be counted once the marks are the run's.
    std::optional<TSearchResult> mark(TSearchRead read, const std::optional<QString> &author, bool changed);

    LocalStore &m_store;
};
