// Measures of what the user waits for: the program's own start (login answered) until its main
// window is shown with the register's first page painted and the event loop has nothing left
// to do, and the exit from the main window's close to the end of the run, each in a process of
// its own as a real run is.
#include "../BenchHarness.h"
#include "Bare.h"

#include "app/Main.h"
#include "app/Startup.h"
#include "app/UserList.h"
#include "app/tests/DialogScripts.h"
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "Globals/codfile/CodFile.h"
#include "Platform/Dialogs.h"
#include "register/ListSQLite.h"
#include "register/RegisterModel.h"
#include "Platform/StoreFileName.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <pugixml.hpp>

namespace {

// One of the register's experts: the list shows his certificates from the start.
const QString &user()
{
    return BenchGen::TextPools::experts().first();
}
const QString kPassword = QStringLiteral("пароль");
const QString kReached = QStringLiteral("/reached.txt");

// What a start must have reached: its users and the rows of the dictionaries it serves at once.
QString reachedText(const QStringList &users, qint64 countries, qint64 goods, qint64 supplements)
{
    return QStringLiteral("users %1\ncountries %2\ngoods %3\nsupplements %4\n")
        .arg(users.join(QLatin1Char(',')))
        .arg(countries)
        .arg(goods)
        .arg(supplements);
}

// A copy of the size's program folder whose configuration holds one user with a password (the
// runs claim and release the store's marker, so they work on a copy of their own). Made once per size.
QString runFolder(Bench::Context &ctx)
{
    static qint64 madeFor = -1;
    static QString root;
    if (madeFor == ctx.size() && QFileInfo::exists(root + QStringLiteral("/data/") + Platform::kStoreFileName))
        return root;
    root = ctx.scratchDir(QStringLiteral("run"));
    const QString data = root + QStringLiteral("/data");
    QDir().mkpath(data);
    for (const QFileInfo &f : QDir(ctx.program().dataDir).entryInfoList(QDir::Files))
        if (!QFile::copy(f.absoluteFilePath(), data + QLatin1Char('/') + f.fileName()))
            throw std::runtime_error("cannot copy " + f.fileName().toStdString());
    qputenv("QZ7_ROOT", QFile::encodeName(root));
    {
        RunContext setUp;
        TDM dm(setUp, Platform::showNotice);
        LoadDataSetFromFile(data + QStringLiteral("/k.cod"), dm.cdsK, true, BenchGen::InstallationKey);
        dm.cdsK.First();
        dm.cdsIus.AppendRecord({1, user(), PasswordDigest(kPassword), 0});
        dm.Save(dm.cdsIus);
        WriteConfigurationFile(dm);
        setUp.WorkStopped = true;   // nothing else is written on the way out
    }
    madeFor = ctx.size();
    return root;
}

using Clock = std::chrono::steady_clock;

// Notes the register grid's first paint with rows in it.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QTableView *grid) : m_grid(grid) { grid->viewport()->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_grid->model() && m_grid->model()->rowCount() > 0)
            painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView *m_grid;
};

// The program's run in this process with the login answered; atIdle is called once the main
// window is shown with the register's first page painted and the event loop is about to wait,
// with the run still going.
// The run's main window while it is on the screen.
TfMain *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<TfMain *>(w); main && main->isVisible())
            return main;
    return nullptr;
}

void runProgram(const QString &root, const std::function<void(TfMain &)> &atIdle)
{
    qputenv("QZ7_ROOT", QFile::encodeName(root));
    // The layout file and other per-user files stay inside the run's folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/home/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/home/config")));
    Platform::ScriptedDialogs script;
    script.onModal(AppTest::LoginScript(0, {kPassword}));
    bool shown = false;
    std::unique_ptr<FirstPaint> paint;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp, [&] {
        TfMain *main = shown ? nullptr : mainWindow();
        if (!main)
            return;
        if (!paint) {
            TfListSQLite *list = main->Pages.list;
            if (!list || !list->dbgM)
                return;
            paint = std::make_unique<FirstPaint>(list->dbgM);
        }
        if (!paint->painted)
            return;
        shown = true;
        atIdle(*main);
    });
    const int code = RunProgram(*qApp);
    if (!shown || code != 0)
        throw std::runtime_error("the run did not reach its main window");
}

void writeReached(const QString &root, TDM &dm)
{
    QStringList users;
    for (int row = 0; row < dm.cdsIus.RecordCount(); ++row)
        users << dm.cdsIus.RowValue(row, dm.cdsIus.FieldIndex(QStringLiteral("n"))).toString();
    QFile out(root + kReached);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write what the run reached");
    out.write(reachedText(users, dm.cdsA.RecordCount(), dm.Goods().RecordCount(), dm.cdsF.RecordCount()).toUtf8());
}

double startChild(const QString &root)
{
    double seconds = 0;
    runProgram(root, [&](TfMain &main) {
        seconds = Bench::sinceExec();
        writeReached(root, *main.DataModule());
        QTimer::singleShot(0, &main, &QWidget::close);
    });
    return seconds;
}

double exitChild(const QString &root)
{
    Clock::time_point closed;
    runProgram(root, [&](TfMain &main) {
        QTimer::singleShot(0, &main, [&closed, &main] {
            closed = Clock::now();
            main.close();
        });
    });
    return std::chrono::duration<double>(Clock::now() - closed).count();
}

QString readReached(const QString &root)
{
    QFile in(root + kReached);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("the run left no account of what it reached");
    return QString::fromUtf8(in.readAll());
}

// The user names in the deciphered configuration: the rows of its nested user list.
QStringList bareUsers(const QByteArray &configuration)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(configuration.constData(), size_t(configuration.size())))
        throw std::runtime_error("bare start: the configuration does not parse");
    QStringList users;
    for (const pugi::xpath_node &row : doc.select_nodes("/DATAPACKET/ROWDATA/ROW/u/ROWu[@n]"))
        users << QString::fromUtf8(row.node().attribute("n").value());
    return users;
}

// Both sides of a size must reach the same: the first to finish says what, the other agrees.
void agree(Bench::Context &ctx, const QString &reached, const char *side)
{
    static Bench::Agreement<qint64, QString> first;
    const QString *other = first.differs(ctx.size(), reached);
    if (!reached.startsWith(QStringLiteral("users ") + user() + QLatin1Char('\n')) || reached.contains(QStringLiteral(" 0\n")))
        throw std::runtime_error(std::string(side) + " reached " + reached.toStdString());
    if (other)
        throw std::runtime_error(std::string(side) + " reached " + reached.toStdString() + ", the other side " + other->toStdString());
}

double startToIdle(Bench::Context &ctx)
{
    const QString root = runFolder(ctx);
    QFile::remove(root + kReached);
    Bench::settle();
    const double t = Bench::runChildProcess(QStringLiteral("start_to_idle"), root).seconds;
    agree(ctx, readReached(root), "start_to_idle");
    return t;
}

// The bare start in a process of its own: the identity, configuration and dictionaries read
// and parsed, the store open, the user's first page read into a plain table shown in a window
// until it is painted and the event loop waits.
double bareStartChild(const QString &root)
{
    const QString data = root + QStringLiteral("/data");
    // The goods wait for their first use, as the program's do: counted after the time.
    Bare::Dictionaries d = Bare::parseDataFiles(data, false);
    const QStringList users = bareUsers(Bare::cfb8(Bare::readFile(data + QStringLiteral("/k.cod")), BenchGen::InstallationKey, false));
    const QString store = data + QLatin1Char('/') + Platform::kStoreFileName;
    if (Bare::openStore(store, false).isEmpty())
        throw std::runtime_error("bare start: no owner key");
    Bare::Db db(store, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    QStandardItemModel model;
    {
        const QByteArray author = user().toUtf8();
        qint64 count = 0;
        {
            Bare::Stmt q(db, "SELECT count(*) FROM mcod WHERE x2 = ?1");
            sqlite3_bind_text(q, 1, author.constData(), int(author.size()), SQLITE_STATIC);
            q.step();
            count = sqlite3_column_int64(q, 0);
        }
        // The last tab, which the page shows first, holds what is left over the full tabs.
        QByteArray columns;
        for (const QString &c : MasterPageColumns())
            columns += (columns.isEmpty() ? "\"" : ", \"") + c.toUtf8() + '"';
        Bare::Stmt q(db, ("SELECT " + columns + " FROM mcod WHERE x2 = ?1 ORDER BY LastDate DESC, rowid LIMIT ?2").constData());
        sqlite3_bind_text(q, 1, author.constData(), int(author.size()), SQLITE_STATIC);
        sqlite3_bind_int64(q, 2, count % 1000 == 0 ? 1000 : count % 1000);
        const int n = sqlite3_column_count(q);
        model.setColumnCount(n);
        while (q.step()) {
            QList<QStandardItem *> row;
            for (int i = 0; i < n; ++i)
                row << new QStandardItem(sqlite3_column_type(q, i) == SQLITE_BLOB
                                             ? QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_blob(q, i)),
                                                                  sqlite3_column_bytes(q, i) / 2)
                                             : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, i))));
            model.appendRow(row);
        }
    }
    QMainWindow window;
    auto *grid = new QTableView;
    grid->setModel(&model);
    window.setCentralWidget(grid);
    window.resize(1024, 768);
    FirstPaint paint(grid);
    double seconds = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &window, [&] {
        if (!paint.painted || seconds > 0)
            return;
        seconds = Bench::sinceExec();
        QTimer::singleShot(0, &window, &QWidget::close);
    });
    window.show();
    qApp->exec();
    if (seconds <= 0 || model.rowCount() == 0)
        throw std::runtime_error("bare start: the page was not shown");
    Bare::parseGoods(data, d);
    QFile out(root + kReached);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write what the run reached");
    out.write(reachedText(users, qint64(d.countries.size()), qint64(d.goods.size()), qint64(d.supplements.size())).toUtf8());
    return seconds;
}

double bareStart(Bench::Context &ctx)
{
    const QString root = runFolder(ctx);
    QFile::remove(root + kReached);
    Bench::settle();
    const double t = Bench::runChildProcess(QStringLiteral("bare_start_to_idle"), root).seconds;
    agree(ctx, readReached(root), "bare start");
    return t;
}

QStringList dataFileStamps(const QString &data)
{
    QStringList stamps;
    for (const QFileInfo &f : QDir(data).entryInfoList({QStringLiteral("*.cod")}, QDir::Files, QDir::Name))
        stamps << f.fileName() + QLatin1Char(' ') + QString::number(f.lastModified().toMSecsSinceEpoch());
    return stamps;
}

// The workstation's marker of the run holding the store (UTF-16 blobs, as the program keeps options).
const char16_t kCommon[] = u"COMMON_USER";
const char16_t kNetGuid[] = u"NetGuid";
// The machine of the run, written beside the marker and cleared with it.
const char16_t kNetHolder[] = u"NetHolder";
const char16_t kSession[] = u"{5C1E0B7D-2A4F-4B8E-9D3C-6F0A1E2B3C4D}";

void bindOptionKey(sqlite3_stmt *st, const char16_t *name)
{
    sqlite3_bind_blob(st, 1, kCommon, int(sizeof(kCommon) - 2), SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, name, int(std::char_traits<char16_t>::length(name) * 2), SQLITE_STATIC);
}

void bindMarkerKey(sqlite3_stmt *st)
{
    bindOptionKey(st, kNetGuid);
}

// Every option row of the store as text: what both exits must leave the same (the marker released).
QString optionRows(const QString &storePath)
{
    Bare::Db db(storePath, SQLITE_OPEN_READONLY);
    Bare::Stmt q(db, "SELECT quote(UserName) || ' ' || quote(ParamName) || ' ' || quote(Value) FROM Options2 ORDER BY 1");
    QStringList rows;
    while (q.step())
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
    return rows.join(QLatin1Char('\n'));
}

void agreeOnExit(Bench::Context &ctx, const QString &storePath, const char *side)
{
    static Bench::Agreement<qint64, QString> first;
    const QString rows = optionRows(storePath);
    Bare::Db db(storePath, SQLITE_OPEN_READONLY);
    Bare::Stmt marker(db, "SELECT length(Value) FROM Options2 WHERE UserName = ?1 AND ParamName = ?2");
    bindMarkerKey(marker);
    if (marker.step() && sqlite3_column_int(marker, 0) != 0)
        throw std::runtime_error(std::string(side) + ": the exit left the run's marker in the store");
    if (first.differs(ctx.size(), rows))
        throw std::runtime_error(std::string(side) + ": the two exits left different options");
}

double exitToEnd(Bench::Context &ctx)
{
    const QString root = runFolder(ctx);
    const QString data = root + QStringLiteral("/data");
    const QStringList before = dataFileStamps(data);
    Bench::settle();
    const double t = Bench::runChildProcess(QStringLiteral("exit_to_end"), root).seconds;
    if (dataFileStamps(data) != before)
        throw std::runtime_error("exit_to_end: a run that changed nothing wrote a data file");
    agreeOnExit(ctx, data + QLatin1Char('/') + Platform::kStoreFileName, "exit_to_end");
    return t;
}

// The bare exit of a run that holds the store: the configuration read and deciphered, the
// marker checked and released in one write transaction, the store closed.
double bareExit(Bench::Context &ctx)
{
    const QString data = runFolder(ctx) + QStringLiteral("/data");
    const QString storePath = data + QLatin1Char('/') + Platform::kStoreFileName;
    std::optional<Bare::Db> db;
    db.emplace(storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(*db);
    const auto writeOption = [&](const char16_t *name, const char16_t *value, int bytes) {
        Bare::Stmt del(*db, "DELETE FROM Options2 WHERE UserName = ?1 AND ParamName = ?2");
        bindOptionKey(del, name);
        del.run();
        Bare::Stmt ins(*db, "INSERT INTO Options2 (UserName, ParamName, Value) VALUES (?1, ?2, ?3)");
        bindOptionKey(ins, name);
        sqlite3_bind_blob(ins, 3, value ? static_cast<const void *>(value) : "", bytes, SQLITE_STATIC);
        ins.run();
    };
    const auto writeMarker = [&](const char16_t *value, int bytes) {
        writeOption(kNetGuid, value, bytes);
        writeOption(kNetHolder, value, bytes);
    };
    db->exec("BEGIN IMMEDIATE");
    writeMarker(kSession, int(sizeof(kSession) - 2));   // as the start claimed it (untimed)
    db->exec("COMMIT");
    Bench::settle();
    const double t = Bench::time([&] {
        if (Bare::cfb8(Bare::readFile(data + QStringLiteral("/k.cod")), BenchGen::InstallationKey, false).isEmpty())
            throw std::runtime_error("bare exit: no configuration");
        db->exec("BEGIN IMMEDIATE");
        {
            Bare::Stmt marker(*db, "SELECT Value FROM Options2 WHERE UserName = ?1 AND ParamName = ?2");
            bindMarkerKey(marker);
            if (!marker.step() || sqlite3_column_bytes(marker, 0) != int(sizeof(kSession) - 2))
                throw std::runtime_error("bare exit: not the run's marker");
        }
        writeMarker(nullptr, 0);
        db->exec("COMMIT");
        db.reset();
    });
    agreeOnExit(ctx, storePath, "bare exit");
    return t;
}

const bool registered = Bench::addChild(QStringLiteral("start_to_idle"), startChild)
                        && Bench::addChild(QStringLiteral("bare_start_to_idle"), bareStartChild)
                        && Bench::addChild(QStringLiteral("exit_to_end"), exitChild)
                        && Bench::addMeasure({
                            QStringLiteral("start_to_idle"),
                            96,
                            QStringLiteral("from the exec: RunProgram (own process, login answered) until the main window is shown and idle"),
                            QStringLiteral("from the exec: bare parse of the data files and users, store open, the user's first page in a plain table shown and idle"),
                            startToIdle,
                            bareStart,
                        })
                        && Bench::addMeasure({
                            QStringLiteral("exit_to_end"),
                            97,
                            QStringLiteral("the main window closed through the exit steps to the run's end (own process), nothing changed"),
                            QStringLiteral("bare read and decipher of k.cod, the run's marker released in one transaction, store closed"),
                            exitToEnd,
                            bareExit,
                        });

} // namespace
