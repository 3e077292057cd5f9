// Measures of the register page's list, through the models and the pager as the window asks
// them: the first page as the page shows it (count, the pager, the newest 1000 certificates,
// the cells a screen shows, the goods rows of the current one), the step to the next tab, the
// jump to a tab in the middle of the list, the middle tab in a text column's order, the first sort
// by that column and by the column of the longest values (their index made), and the first page of one user's own certificates; each beside the same rows read with bare SQLite
// over the same index.
#include "../BenchHarness.h"
#include "Bare.h"

#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "register/PageTabs.h"
#include "store/RegisterList.h"
#include "register/RegisterModel.h"
#include "Platform/StoreFileName.h"

#include <QFile>

#include <map>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kPage = 1000;

// The columns a page of the register reads, as bare SQL: the same as the page's own.
QByteArray pageColumns()
{
    QStringList names{QStringLiteral("rowid")};
    for (const QString &c : MasterPageColumns())
        names.append(QLatin1Char('"') + c + QLatin1Char('"'));
    return names.join(QStringLiteral(", ")).toUtf8();
}

// Where the bare statements find the id.
int idColumn()
{
    return int(MasterPageColumns().indexOf(QStringLiteral("id"))) + 1;
}

QByteArray bareSelect(const char *rest)
{
    return "SELECT " + pageColumns() + " FROM mcod" + rest;
}

// The store as the page opens it, with the list's indexes (a store made before them gets them
// when the register is first shown; that one-time build is not part of any measure).
void ensureIndexes(Bench::Context &ctx)
{
    Platform::Sql::Connection db(ctx.program().storePath);
    TRegisterList::EnsureIndexes(db);
}

QString expert()
{
    return BenchGen::TextPools::experts().first();
}

// The rows and columns a screen of 1024 x 768 shows of each grid.
constexpr int kVisibleRows = 30;
constexpr int kVisibleGoodsRows = 8;

// The cells the grid asks for: the visible columns of the rows on the screen.
qint64 visibleCells(const QAbstractItemModel &model, int rows, const QList<TGridColumn> &columns)
{
    qint64 chars = 0;
    for (int r = 0; r < std::min(rows, model.rowCount()); ++r)
        for (int c = 0; c < columns.size(); ++c)
            if (!columns.at(c).hidden)
                chars += model.data(model.index(r, c)).toString().size();
    return chars;
}

// A page shown: the model takes it, the screen's cells are drawn, the goods rows of the
// current (first) certificate are read and drawn.
void show(LocalStore &store, TRegisterModel &model, TGoodsModel &goods, TRegisterPage page)
{
    model.SetPage(std::move(page));
    visibleCells(model, kVisibleRows, MasterColumns());
    if (model.rowCount() > 0)
        goods.Load(store, model.Id(0));
    visibleCells(goods, kVisibleGoodsRows, DetailColumns());
}

struct Shown
{
    qint64 count = 0;
    qint64 rows = 0;
    qint64 first = 0;
};
// What both sides showed, per register size: the first side measured sets it, the other must agree.
using Expected = std::map<qint64, Shown>;
Expected expectedFirst, expectedOwn, expectedNext, expectedMiddle;

void agree(Expected &bySize, qint64 size, const Shown &got, const char *what)
{
    Shown &expected = bySize[size];
    if (expected.rows == 0) {
        expected = got;
        return;
    }
    if (got.count != expected.count || got.rows != expected.rows || got.first != expected.first)
        throw std::runtime_error(std::string(what) + ": the two sides show different rows ("
                                 + std::to_string(got.count) + "/" + std::to_string(got.rows) + "/" + std::to_string(got.first)
                                 + " against " + std::to_string(expected.count) + "/" + std::to_string(expected.rows) + "/"
                                 + std::to_string(expected.first) + ")");
}

// The bare page read: every column's bytes of the rows, the first id noted, its goods rows read.
void readPage(sqlite3 *db, Bare::Stmt &q, Shown &got)
{
    const int columns = sqlite3_column_count(q);
    while (q.step()) {
        for (int i = 0; i < columns; ++i)
            sqlite3_column_bytes(q, i);
        if (got.rows++ == 0)
            got.first = sqlite3_column_int64(q, idColumn());
    }
    Bare::Stmt goods(db, "SELECT * FROM dcod WHERE idM = ?1");
    sqlite3_bind_int64(goods, 1, got.first);
    goods.run();
}

// What the page does when it is first shown: count, the pager, the last tab (the first rows of
// the order), the screen's cells, the goods rows of its first certificate.
Shown showFirst(LocalStore &store, TRegisterList &list, TPageTabs &tabs)
{
    Shown s;
    s.count = list.Count();
    const qint64 pages = (s.count + kPage - 1) / kPage;
    tabs.SetRowCount(s.count);
    tabs.SetCurrentPage(pages - 1);
    const qint64 start = s.count - pages * kPage;
    TRegisterModel model;
    TGoodsModel goods;
    show(store, model, goods,
         start < 0 ? list.Page(0, int(s.count - (pages - 1) * kPage), s.count) : list.Page(start, kPage, s.count));
    s.rows = model.rowCount();
    s.first = model.Id(0);
    return s;
}

double firstPage(Bench::Context &ctx, const std::optional<QString> &author, Expected &expected)
{
    ensureIndexes(ctx);
    LocalStore store(ctx.program().storePath);
    store.connect();
    TRegisterList list(store);
    list.SetColumns(MasterPageColumns());
    list.SetAuthorFilter(author);
    TPageTabs tabs(kPage);
    Shown got;
    const double t = Bench::time([&] { got = showFirst(store, list, tabs); });
    agree(expected, ctx.size(), got, "first page");
    return t;
}

// The bare reads: count, the rows of the last tab in order with every column, the goods of the first.
Shown bareFirst(sqlite3 *db, const std::optional<QString> &author)
{
    Shown s;
    const QByteArray a = author.value_or(QString()).toUtf8();
    {
        Bare::Stmt q(db, author ? "SELECT count(*) FROM mcod WHERE x2 = ?1" : "SELECT count(*) FROM mcod");
        if (author)
            sqlite3_bind_text(q, 1, a.constData(), int(a.size()), SQLITE_STATIC);
        q.step();
        s.count = sqlite3_column_int64(q, 0);
    }
    {
        // The last tab, which the page shows first, holds what is left over the full tabs.
        const qint64 limit = s.count % kPage == 0 ? kPage : s.count % kPage;
        Bare::Stmt q(db, author ? bareSelect(" WHERE x2 = ?1 ORDER BY LastDate DESC, rowid LIMIT ?2").constData()
                                : bareSelect(" ORDER BY LastDate DESC, rowid LIMIT ?2").constData());
        if (author)
            sqlite3_bind_text(q, 1, a.constData(), int(a.size()), SQLITE_STATIC);
        sqlite3_bind_int64(q, 2, limit);
        readPage(db, q, s);
    }
    return s;
}

double bareFirstPage(Bench::Context &ctx, const std::optional<QString> &author, Expected &expected)
{
    ensureIndexes(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    Shown got;
    const double t = Bench::time([&] { got = bareFirst(db, author); });
    agree(expected, ctx.size(), got, "bare first page");
    return t;
}

// The tab before the last one: read by the key of the last row shown.
double nextPage(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    LocalStore store(ctx.program().storePath);
    store.connect();
    TRegisterList list(store);
    list.SetColumns(MasterPageColumns());
    const qint64 total = list.Count();
    TPageTabs tabs(kPage);
    tabs.SetRowCount(total);
    list.Page(0, kPage, total);
    TRegisterModel model;
    TGoodsModel goods;
    Shown got;
    const double t = Bench::time([&] {
        tabs.SetCurrentPage(tabs.CurrentPage() - 1);
        show(store, model, goods, list.Page(kPage, kPage, total));
        got = {total, model.rowCount(), model.Id(0)};
    });
    agree(expectedNext, ctx.size(), got, "next page");
    return t;
}

double bareNextPage(Bench::Context &ctx)
{
    ensureIndexes(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    sqlite3_int64 total = 0, lastDate = 0, lastRowid = 0;
    {
        Bare::Stmt q(db, "SELECT count(*) FROM mcod");
        q.step();
        total = sqlite3_column_int64(q, 0);
        Bare::Stmt page(db, "SELECT LastDate, rowid FROM mcod ORDER BY LastDate DESC, rowid LIMIT 1 OFFSET 999");
        page.step();
        lastDate = sqlite3_column_int64(page, 0);
        lastRowid = sqlite3_column_int64(page, 1);
    }
    Shown got{total, 0, 0};
    const double t = Bench::time([&] {
        Bare::Stmt q(db, bareSelect(" WHERE LastDate <= ?1 AND (LastDate < ?1 OR rowid > ?2) "
                                    "ORDER BY LastDate DESC, rowid LIMIT 1000").constData());
        sqlite3_bind_int64(q, 1, lastDate);
        sqlite3_bind_int64(q, 2, lastRowid);
        readPage(db, q, got);
    });
    agree(expectedNext, ctx.size(), got, "bare next page");
    return t;
}

// A tab in the middle of the list, where neither end is near: the worst jump; in the default
// order, or in the order of a text column (its index made on the first sort, before the time).
double middlePage(Bench::Context &ctx, const QString &field, Expected &expected)
{
    ensureIndexes(ctx);
    LocalStore store(ctx.program().storePath);
    store.connect();
    TRegisterList list(store);
    list.SetColumns(MasterPageColumns());
    list.SetOrder(field, true);
    const qint64 total = list.Count();
    const qint64 offset = total / 2 / kPage * kPage;
    TPageTabs tabs(kPage);
    tabs.SetRowCount(total);
    TRegisterModel model;
    TGoodsModel goods;
    Shown got;
    const double t = Bench::time([&] {
        tabs.SetCurrentPage((total - offset) / kPage - 1);
        show(store, model, goods, list.Page(offset, kPage, total));
        got = {total, model.rowCount(), model.Id(0)};
    });
    agree(expected, ctx.size(), got, "middle page");
    return t;
}

// `where` states what the program's read in that order states, so that the same index serves.
double bareMiddlePage(Bench::Context &ctx, const char *where, const char *order, Expected &expected)
{
    ensureIndexes(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    sqlite3_int64 total = 0;
    {
        Bare::Stmt q(db, "SELECT count(*) FROM mcod");
        q.step();
        total = sqlite3_column_int64(q, 0);
    }
    Shown got{total, 0, 0};
    const double t = Bench::time([&] {
        Bare::Stmt q(db, bareSelect((QByteArray(where) + " ORDER BY " + order + " LIMIT 1000 OFFSET ?1").constData()).constData());
        sqlite3_bind_int64(q, 1, total / 2 / kPage * kPage);
        readPage(db, q, got);
    });
    agree(expected, ctx.size(), got, "bare middle page");
    return t;
}

Expected expectedSorted, expectedFirstSort, expectedFirstSortLongest;

// --- the first sort by a column: its index made, then the page shown in its order ------------

QByteArray sortKeyOf(const QString &field)
{
    return "ifnull(\"" + field.toUtf8() + "\", -9223372036854775807)";
}

// The sortable column whose values are longest on average (in a sample of the register): the
// costliest first sort.
QString longestSortable(Bench::Context &ctx)
{
    static std::map<qint64, QString> chosen;
    if (const auto it = chosen.find(ctx.size()); it != chosen.end())
        return it->second;
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READONLY);
    QString longest;
    double most = -1;
    for (const TGridColumn &c : MasterColumns()) {
        if (c.hidden || IsDateField(c.field) || c.field == TRegisterList::DefaultOrderField)
            continue;
        Bare::Stmt q(db, ("SELECT avg(length(\"" + c.field.toUtf8() + "\")) FROM (SELECT \"" + c.field.toUtf8()
                          + "\" FROM mcod LIMIT 20000)").constData());
        if (q.step() && sqlite3_column_double(q, 0) > most) {
            most = sqlite3_column_double(q, 0);
            longest = c.field;
        }
    }
    chosen[ctx.size()] = longest;
    return longest;
}

// Each side begins from a store without the column's index (as a register that was never
// sorted by it), and leaves the index made, as the other measures find it.
void dropSortIndex(Bench::Context &ctx, const QString &field)
{
    ensureIndexes(ctx);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    db.exec(("DROP INDEX IF EXISTS \"mcodSort" + field.toUtf8() + '"').constData());
    Bench::settle();
}

double firstSort(Bench::Context &ctx, const QString &field, Expected &expected)
{
    dropSortIndex(ctx, field);
    LocalStore store(ctx.program().storePath);
    store.connect();
    TRegisterList list(store);
    list.SetColumns(MasterPageColumns());
    TPageTabs tabs(kPage);
    Shown got;
    const double t = Bench::time([&] {
        list.SetOrder(field, true);
        got = showFirst(store, list, tabs);
    });
    agree(expected, ctx.size(), got, "first sort");
    return t;
}

double bareFirstSort(Bench::Context &ctx, const QString &field, Expected &expected)
{
    dropSortIndex(ctx, field);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    const QByteArray key = sortKeyOf(field);
    Shown got;
    const double t = Bench::time([&] {
        db.exec(("CREATE INDEX \"mcodSort" + field.toUtf8() + "\" ON mcod(" + key + " DESC)").constData());
        {
            Bare::Stmt q(db, "SELECT count(*) FROM mcod");
            q.step();
            got.count = sqlite3_column_int64(q, 0);
        }
        Bare::Stmt q(db, bareSelect((" ORDER BY " + key + " DESC, rowid LIMIT ?1").constData()).constData());
        sqlite3_bind_int64(q, 1, got.count % kPage == 0 ? kPage : got.count % kPage);
        readPage(db, q, got);
    });
    agree(expected, ctx.size(), got, "bare first sort");
    return t;
}

// --- peak memory of a start ----------------------------------------------------------------

// A start in a process of its own: the data module's load (identity, dictionaries, store) and
// the register's first page as shown; left without the exit's save.
double startChild(const QString &root)
{
    qputenv("QZ7_ROOT", QFile::encodeName(root));
    RunContext run;
    std::optional<TDM> dm;
    dm.emplace(run, Platform::showNotice);
    dm->LoadAll();
    if (run.WorkStopped)
        throw std::runtime_error("the start stopped");
    TRegisterList::EnsureIndexes(dm->Store()->db());
    TRegisterList list(*dm->Store());
    list.SetColumns(MasterPageColumns());
    TPageTabs tabs(kPage);
    showFirst(*dm->Store(), list, tabs);
    // The start then reads the goods aside, and the run holds them from there on.
    dm->ReadGoodsAside();
    if (dm->Goods().RecordCount() == 0)
        throw std::runtime_error("the start read no goods");
    run.WorkStopped = true;
    dm.reset();
    return 0;
}

// The bare start: the data files parsed, the store opened, the first page and its goods read.
double bareStartChild(const QString &root)
{
    const Bare::Dictionaries d = Bare::parseDataFiles(root + QStringLiteral("/data"));
    const QString store = root + QStringLiteral("/data/") + Platform::kStoreFileName;
    Bare::openStore(store, true);
    Bare::Db db(store, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    if (d.goods.empty() || bareFirst(db, std::nullopt).rows == 0)
        throw std::runtime_error("the bare start read nothing");
    return 0;
}

double startMemory(Bench::Context &ctx, const char *child)
{
    ensureIndexes(ctx);
    return Bench::runChildProcess(QLatin1String(child), ctx.program().root).peakMiB;
}


const bool registered =
    Bench::addChild(QStringLiteral("start"), startChild) && Bench::addChild(QStringLiteral("bare_start"), bareStartChild)
    && Bench::addMeasure({
        QStringLiteral("start_peak_memory"),
        35,
        QStringLiteral("peak resident memory of a start: identity, dictionaries, store, the register's first page, "
                       "the goods read aside after it"),
        QStringLiteral("peak of a process that parses the same data files, opens the store, reads the first page"),
        [](Bench::Context &ctx) { return startMemory(ctx, "start"); },
        [](Bench::Context &ctx) { return startMemory(ctx, "bare_start"); },
        3,
        3,
        QStringLiteral("MiB"),
    })
    && Bench::addMeasure({
        QStringLiteral("register_first_page"),
        60,
        QStringLiteral("register page first shown: count, newest 1000 certificates with their cell texts, goods of the first"),
        QStringLiteral("bare count(*), the same columns ORDER BY LastDate DESC LIMIT 1000, goods of the first"),
        [](Bench::Context &ctx) { return firstPage(ctx, std::nullopt, expectedFirst); },
        [](Bench::Context &ctx) { return bareFirstPage(ctx, std::nullopt, expectedFirst); },
    })
    && Bench::addMeasure({
        QStringLiteral("register_first_page_own"),
        61,
        QStringLiteral("register page first shown with the own-certificates filter (one expert's)"),
        QStringLiteral("bare count and first 1000 rows WHERE x2 = ? over the same index"),
        [](Bench::Context &ctx) { return firstPage(ctx, expert(), expectedOwn); },
        [](Bench::Context &ctx) { return bareFirstPage(ctx, expert(), expectedOwn); },
    })
    && Bench::addMeasure({
        QStringLiteral("register_next_page"),
        62,
        QStringLiteral("register page step to the next tab (read by the key of the page shown)"),
        QStringLiteral("bare keyset SELECT of the same columns after the last row, LIMIT 1000"),
        nextPage,
        bareNextPage,
    })
    && Bench::addMeasure({
        QStringLiteral("register_middle_page"),
        63,
        QStringLiteral("register page jump to the tab in the middle of the list"),
        QStringLiteral("bare SELECT of the same columns ORDER BY LastDate DESC LIMIT 1000 OFFSET n/2, goods of the first"),
        [](Bench::Context &ctx) { return middlePage(ctx, QStringLiteral("LastDate"), expectedMiddle); },
        [](Bench::Context &ctx) { return bareMiddlePage(ctx, "", "LastDate DESC, rowid", expectedMiddle); },
    })
    && Bench::addMeasure({
        QStringLiteral("register_sorted_page"),
        64,
        QStringLiteral("register page jump to the middle tab sorted by Sender (a text column)"),
        QStringLiteral("bare SELECT of the same columns in the same order over the same index, OFFSET n/2"),
        [](Bench::Context &ctx) { return middlePage(ctx, QStringLiteral("Sender"), expectedSorted); },
        [](Bench::Context &ctx) {
            return bareMiddlePage(ctx, " WHERE ifnull(\"Sender\", -9223372036854775807) IS NOT NULL",
                                  "ifnull(\"Sender\", -9223372036854775807) DESC, rowid", expectedSorted);
        },
    })
    && Bench::addMeasure({
        QStringLiteral("first_sort"),
        65,
        QStringLiteral("first sort by Sender (a text column): its index made, the first page shown in that order"),
        QStringLiteral("bare CREATE INDEX on the same key, count, the first rows in that order, goods of the first"),
        [](Bench::Context &ctx) { return firstSort(ctx, QStringLiteral("Sender"), expectedFirstSort); },
        [](Bench::Context &ctx) { return bareFirstSort(ctx, QStringLiteral("Sender"), expectedFirstSort); },
    })
    && Bench::addMeasure({
        QStringLiteral("first_sort_longest"),
        66,
        QStringLiteral("first sort by the sortable column of the longest values (Exporter): its index made, the first page shown"),
        QStringLiteral("bare CREATE INDEX on the same key, count, the first rows in that order, goods of the first"),
        [](Bench::Context &ctx) { return firstSort(ctx, longestSortable(ctx), expectedFirstSortLongest); },
        [](Bench::Context &ctx) { return bareFirstSort(ctx, longestSortable(ctx), expectedFirstSortLongest); },
    });

} // namespace
