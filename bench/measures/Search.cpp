// Measure of the register search: conditions on the status, the expert and the recipient over
// every certificate, the failures marked; beside one bare pass over the same columns deciding
// the same conditions and keeping the same marks the same way (the rowids of the failures in a
// temporary table of the connection). Both sides must mark the same certificates, and neither
// leaves anything in the store: the marks go with the connection.
// And a selective search (a registration number that a few certificates share) with the
// register's first page after it, beside one bare pass listing the few matches and reading their
// page. And two searches through the conditions dialog as it opens (its period from 01.01.2000
// to today): a number typed by a clerk who is not the administrator (his own name a condition
// too), beside the bare lookup of the number in its index, the found rows read and decided, the
// found kept and the register counted; and the year digit that about a sixth of the register
// has, beside one bare pass over the same conditions keeping the found (the smaller side).
#include "../BenchHarness.h"
#include "Bare.h"

#include "Globals/common/ProgramState.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/Today.h"
#include "Platform/sqlite/SqlValues.h"
#include "register/ReferenceQuery.h"
#include "register/RegisterModel.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "store/ReferenceQuerySearch.h"
#include "store/RegisterList.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QEventLoop>
#include <QLineEdit>

#include <algorithm>
#include <stdexcept>

namespace {

const QString kLetter = QStringLiteral("а");   // a letter nearly every recipient and expert has

TSearchConditions conditions()
{
    TSearchConditions c;
    c.status = 7;   // "выдан"
    c.recipient = kLetter;
    c.expert = kLetter;
    return c;
}

// The marks a side kept: how many, and the sum of their rowids.
struct Marks
{
    qint64 count = 0;
    qint64 sum = 0;
    qint64 found = 0;
    bool operator==(const Marks &) const = default;
};
Bench::Agreement<qint64, Marks> expected;

void agree(qint64 size, const Marks &got, const char *side)
{
    if (const Marks *other = expected.differs(size, got))
        throw std::runtime_error(std::string(side) + ": the two sides marked different certificates ("
                                 + std::to_string(got.count) + " against " + std::to_string(other->count) + ")");
}

Marks marksOf(Platform::Sql::Connection &db)
{
    Platform::Sql::Statement q(db, QStringLiteral("SELECT count(*), total(rid) FROM temp.qz7_marks"));
    q.step();
    return {q.columnInt64(0), qint64(q.columnDouble(1)), 0};
}

void checkStoreUntouched(const QString &path)
{
    Bare::Db db(path, SQLITE_OPEN_READONLY);
    Bare::Stmt q(db, "SELECT 1 FROM mcod WHERE sel IS NOT 'TRUE' LIMIT 1");
    if (q.step())
        throw std::runtime_error("search: the store itself was marked");
}

double search(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    LocalStore store(path);
    store.connect();
    TSearchResult r;
    const double t = Bench::time([&] { r = TRegisterSearch(store).Run(conditions(), std::nullopt); });
    if (r.found <= 0 || r.found >= r.total)
        throw std::runtime_error("search: the conditions should keep some certificates and drop others");
    Marks got = marksOf(store.db());
    got.found = r.found;
    agree(ctx.size(), got, "search");
    store.disconnect();
    checkStoreUntouched(path);
    return t;
}

bool containsLetter(const QString &text)
{
    return text.contains(kLetter, Qt::CaseInsensitive);
}

double bareSearch(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    Bare::Db db(path, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    qint64 found = 0;
    const double t = Bench::time([&] {
        db.exec("CREATE TEMP TABLE IF NOT EXISTS marks (rid INTEGER PRIMARY KEY); BEGIN");
        std::vector<qint64> failed;
        {
            Bare::Stmt q(db, "SELECT rowid, STATUS, x2, AuthorBad, Recipient FROM mcod");
            while (q.step()) {
                const auto utf8 = [&](int c) {
                    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, c)), sqlite3_column_bytes(q, c));
                };
                const QString recipient = QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_blob(q, 4)),
                                                             sqlite3_column_bytes(q, 4) / 2);
                const bool passes = sqlite3_column_type(q, 1) != SQLITE_NULL && sqlite3_column_int(q, 1) == 7
                                    && containsLetter(recipient) && (containsLetter(utf8(2)) || containsLetter(utf8(3)));
                if (passes)
                    ++found;
                else
                    failed.push_back(sqlite3_column_int64(q, 0));
            }
        }
        Bare::Stmt ins(db, "INSERT INTO marks (rid) VALUES (?1)");
        for (const qint64 rid : failed) {
            sqlite3_bind_int64(ins, 1, rid);
            ins.run();
        }
        db.exec("COMMIT");
    });
    Marks got;
    {
        Bare::Stmt q(db, "SELECT count(*), total(rid) FROM temp.marks");
        q.step();
        got = {sqlite3_column_int64(q, 0), qint64(sqlite3_column_double(q, 1)), found};
    }
    agree(ctx.size(), got, "bare search");
    return t;
}

// --- a selective search: a sequence number of every year, a few certificates -------------

const QString kNumber = QStringLiteral("001234");

// The ids listed after a selective search, in the register's order, and the counts the menu
// shows (found of total).
struct Selected
{
    std::vector<qint64> ids;
    qint64 found = 0;
    qint64 total = 0;
    bool operator==(const Selected &) const = default;
};
Bench::Agreement<qint64, Selected> expectedSelective;

void agreeSelective(qint64 size, const Selected &got, const char *side)
{
    if (got.ids.empty() || got.found != qint64(got.ids.size()))
        throw std::runtime_error(std::string(side) + ": the number should be found and every found listed");
    if (const Selected *other = expectedSelective.differs(size, got))
        throw std::runtime_error(std::string(side) + ": the two sides listed different certificates ("
                                 + std::to_string(got.found) + " of " + std::to_string(got.total) + " against "
                                 + std::to_string(other->found) + " of " + std::to_string(other->total) + ")");
}

double selectiveSearch(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    LocalStore store(path);
    store.connect();
    // The store as the register page opens it, with the list's indexes.
    TRegisterList::EnsureIndexes(store.db());
    TRegisterList list(store);
    list.SetColumns(MasterPageColumns());
    Selected got;
    const double t = Bench::time([&] {
        TSearchConditions c;
        c.x = kNumber;
        const TSearchResult result = TRegisterSearch(store).Run(c, std::nullopt);
        got.found = result.found;
        got.total = result.total;
        const qint64 listed = list.Count();
        const TRegisterPage page = list.Page(0, 1000, listed);
        const int id = page.column(QStringLiteral("id"));
        for (const TRegisterRow &r : page.rows)
            got.ids.push_back(r.int64(id));
    });
    agreeSelective(ctx.size(), got, "selective search");
    store.disconnect();
    checkStoreUntouched(path);
    return t;
}

// The temporary table of the listed, laid out before the time as the program's is.
void layOutListed(Bare::Db &db)
{
    db.exec("CREATE TEMP TABLE IF NOT EXISTS listed (rid INTEGER PRIMARY KEY)");
}

// The found kept as the listed, as the program keeps the smaller side.
void keepListed(Bare::Db &db, const std::vector<qint64> &rowids)
{
    Bare::Stmt ins(db, "INSERT INTO listed (rid) VALUES (?1)");
    for (const qint64 rid : rowids) {
        sqlite3_bind_int64(ins, 1, rid);
        ins.run();
    }
}

double bareSelectiveSearch(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    Bare::Db db(path, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    layOutListed(db);
    QByteArray columns = "rowid";
    for (const QString &c : MasterPageColumns())
        columns += ", \"" + c.toUtf8() + '"';
    Selected got;
    const double t = Bench::time([&] {
        // The year digits are 0 to 9: the number's index is entered once for each. The found
        // are kept as the listed, as the program keeps them for the later pages.
        std::vector<qint64> found;
        db.exec("BEGIN");
        {
            Bare::Stmt q(db, "SELECT rowid FROM mcod WHERE RefNumG IN (0, 1, 2, 3, 4, 5, 6, 7, 8, 9) AND RefNumNum = ?1");
            sqlite3_bind_int64(q, 1, kNumber.toLongLong());
            while (q.step())
                found.push_back(sqlite3_column_int64(q, 0));
        }
        std::sort(found.begin(), found.end());
        keepListed(db, found);
        // The register counted for the menu's total, as the program's search counts it.
        Bare::Stmt count(db, "SELECT count(*) FROM mcod");
        count.step();
        got.total = sqlite3_column_int64(count, 0);
        db.exec("COMMIT");
        // The page of the matches, newest change first as the register lists them.
        struct Row
        {
            qint64 lastDate, rowid, id;
        };
        std::vector<Row> rows;
        Bare::Stmt q(db, ("SELECT LastDate, " + columns + " FROM mcod WHERE rowid = ?1").constData());
        for (const qint64 rid : found) {
            sqlite3_reset(q);
            sqlite3_bind_int64(q, 1, rid);
            if (q.step()) {
                for (int i = 0; i < sqlite3_column_count(q); ++i)
                    sqlite3_column_bytes(q, i);
                rows.push_back({sqlite3_column_int64(q, 0), rid, sqlite3_column_int64(q, 2 + int(MasterPageColumns().indexOf(QStringLiteral("id"))))});
            }
        }
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            return a.lastDate != b.lastDate ? a.lastDate > b.lastDate : a.rowid < b.rowid;
        });
        for (const Row &r : rows)
            got.ids.push_back(r.id);
        got.found = qint64(found.size());
    });
    agreeSelective(ctx.size(), got, "bare selective search");
    return t;
}

// --- the conditions dialog as it opens ----------------------------------------------------

// The listed after a search through the dialog (rowids, ascending) and the menu's counts.
struct Listed
{
    std::vector<qint64> rowids;
    qint64 total = 0;
    qint64 found = 0;
    bool operator==(const Listed &) const = default;
};
Bench::Agreement<std::pair<qint64, int>, Listed> expectedDialog;

void agreeDialog(qint64 size, int which, const Listed &got, const char *side)
{
    if (got.rowids.empty() || qint64(got.rowids.size()) != got.found)
        throw std::runtime_error(std::string(side) + ": the search should find some certificates and keep them as the listed");
    if (const Listed *other = expectedDialog.differs({size, which}, got))
        throw std::runtime_error(std::string(side) + ": the two sides listed different certificates ("
                                 + std::to_string(got.found) + " of " + std::to_string(got.total) + " against "
                                 + std::to_string(other->found) + " of " + std::to_string(other->total) + ")");
}

// The dialog's period: from its begin picker's first date to today.
const QDate kPeriodBegin(2000, 1, 1);
const QString kYearDigit = QStringLiteral("4");
enum Which { NumberByClerk, MiddleShare };

// The clerk: the author of the newest certificate with the number (UTF-8 as stored).
QByteArray clerkOf(const QString &path)
{
    Bare::Db db(path, SQLITE_OPEN_READONLY);
    Bare::Stmt q(db, "SELECT x2 FROM mcod WHERE RefNumNum = 1234 ORDER BY RefNumG DESC LIMIT 1");
    if (!q.step() || sqlite3_column_type(q, 0) == SQLITE_NULL)
        throw std::runtime_error("search: no certificate has the number");
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)), sqlite3_column_bytes(q, 0));
}

// The search through the dialog: typed as the user types and run by its OK step.
double dialogSearch(Bench::Context &ctx, Which which)
{
    const QString path = ctx.program().storePath;
    LocalStore store(path);
    store.connect();
    // The run's temporary tables of the marks laid out, as after its first search.
    store.searchMarks().Prepare();
    RunContext run;
    run.TppNumber = 1;
    run.CurrentUserId = which == NumberByClerk ? 2 : 1;
    run.CurrentUserName = which == NumberByClerk ? QString::fromUtf8(clerkOf(path)) : QStringLiteral("Администратор");
    DataSet options(SearchOptionFields());
    options.CreateDataSet();
    TfReferenceQuery dialog(store, &options, run);
    dialog.PrepareShow();
    if (dialog.DateTimePickerBegin->date() != kPeriodBegin || !dialog.BeginUsed() || !dialog.EndUsed())
        throw std::runtime_error("search: the dialog no longer opens with the period both sides decide");
    if (which == NumberByClerk)
        dialog.MaskEditCertificateX->setText(kNumber);
    else
        dialog.MaskEditCertificateG->setText(kYearDigit);
    bool done = false;
    dialog.Hooks.searchDone = [&done](const TSearchResult &) { done = true; };
    // Until the search has marked its outcome: a search that reads many certificates reads
    // aside and marks when the window's loop hands its result back.
    const double t = Bench::time([&] {
        dialog.BitBtnOkClick();
        while (dialog.Searching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    if (!done || !store.searchMarks().KeepsListed())
        throw std::runtime_error("search: the dialog's search failed or kept the failures");
    Listed got{{}, dialog.LastResult().total, dialog.LastResult().found};
    Platform::Sql::Statement q(store.db(), QStringLiteral("SELECT rid FROM temp.qz7_listed ORDER BY rid"));
    while (q.step())
        got.rowids.push_back(q.columnInt64(0));
    agreeDialog(ctx.size(), which, got, which == NumberByClerk ? "number search" : "middle search");
    store.disconnect();
    checkStoreUntouched(path);
    return t;
}

// The period's test on a bare row: issued on or after its begin, changed no later than today.
bool inPeriod(sqlite3_stmt *q, int x1, int lastDate, qint64 today)
{
    const QDate issued = Platform::Sql::dateFromText(
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, x1)), sqlite3_column_bytes(q, x1)));
    return issued.isValid() && issued >= kPeriodBegin && sqlite3_column_type(q, lastDate) != SQLITE_NULL
           && sqlite3_column_int64(q, lastDate) <= today;
}

double bareNumberSearch(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    const QString clerk = QString::fromUtf8(clerkOf(path));
    Bare::Db db(path, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    const int number = kNumber.toInt();
    layOutListed(db);
    Listed got;
    const double t = Bench::time([&] {
        db.exec("BEGIN");
        {
            // The year digits are 0 to 9: the index is entered once for each.
            Bare::Stmt q(db, "SELECT rowid, x1, LastDate, x2, AuthorBad FROM mcod "
                             "WHERE RefNumG IN (0, 1, 2, 3, 4, 5, 6, 7, 8, 9) AND RefNumNum = ?1");
            sqlite3_bind_int(q, 1, number);
            const auto text = [&q](int c) {
                return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, c)), sqlite3_column_bytes(q, c));
            };
            while (q.step())
                if (inPeriod(q, 1, 2, today)
                    && (text(3).contains(clerk, Qt::CaseInsensitive) || text(4).contains(clerk, Qt::CaseInsensitive)))
                    got.rowids.push_back(sqlite3_column_int64(q, 0));
        }
        std::sort(got.rowids.begin(), got.rowids.end());
        keepListed(db, got.rowids);
        Bare::Stmt count(db, "SELECT count(*) FROM mcod");
        count.step();
        got.total = sqlite3_column_int64(count, 0);
        db.exec("COMMIT");
    });
    got.found = qint64(got.rowids.size());
    agreeDialog(ctx.size(), NumberByClerk, got, "bare number search");
    return t;
}

double bareMiddleSearch(Bench::Context &ctx)
{
    const QString path = ctx.program().storePath;
    Bare::Db db(path, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    const int year = kYearDigit.toInt();
    layOutListed(db);
    Listed got;
    const double t = Bench::time([&] {
        db.exec("BEGIN");
        qint64 failed = 0;
        {
            Bare::Stmt q(db, "SELECT rowid, x1, LastDate, RefNumG FROM mcod");
            while (q.step()) {
                ++got.total;
                if (sqlite3_column_type(q, 3) != SQLITE_NULL && sqlite3_column_int(q, 3) == year && inPeriod(q, 1, 2, today))
                    got.rowids.push_back(sqlite3_column_int64(q, 0));
                else
                    ++failed;
            }
        }
        if (qint64(got.rowids.size()) >= failed)
            throw std::runtime_error("bare middle search: the found should be the smaller side");
        keepListed(db, got.rowids);
        db.exec("COMMIT");
    });
    got.found = qint64(got.rowids.size());
    agreeDialog(ctx.size(), MiddleShare, got, "bare middle search");
    return t;
}

const bool registeredNumber = Bench::addMeasure({
    QStringLiteral("search_number_dialog"),
    72,
    QStringLiteral("the conditions dialog as it opens (period 01.01.2000 to today, a clerk's own name) with a number typed, its OK step"),
    QStringLiteral("bare lookup of the number in its index, the found rows read and decided, kept in a temporary table, the register counted"),
    [](Bench::Context &ctx) { return dialogSearch(ctx, NumberByClerk); },
    bareNumberSearch,
    // A millisecond or two on a machine that builds beside it: a steadier median.
    31,
});

const bool registeredMiddle = Bench::addMeasure({
    QStringLiteral("search_middle"),
    73,
    QStringLiteral("the conditions dialog as it opens (period 01.01.2000 to today) with a year digit a sixth of the register has, its OK step"),
    QStringLiteral("bare single SELECT of the same columns, the same conditions, the found (the smaller side) into a temporary table"),
    [](Bench::Context &ctx) { return dialogSearch(ctx, MiddleShare); },
    bareMiddleSearch,
});

const bool registeredSelective = Bench::addMeasure({
    QStringLiteral("search_selective"),
    71,
    QStringLiteral("register search of a registration number a few certificates have, and the register's first page after it"),
    QStringLiteral("bare lookup of the number in its index, the found kept in a temporary table, the register counted, their rows read and ordered as the page"),
    selectiveSearch,
    bareSelectiveSearch,
});

const bool registered = Bench::addMeasure({
    QStringLiteral("search"),
    70,
    QStringLiteral("register search: status, expert and recipient conditions over every certificate, failures marked"),
    QStringLiteral("bare single SELECT of the same columns, the same conditions, the failures' rowids into a temporary table"),
    search,
    bareSearch,
});

} // namespace
