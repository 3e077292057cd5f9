// Measures of the writes a user makes most: saving a certificate of 10 goods rows through the
// form editor's save, and a status change (annulment) from the register; each beside the bare
// statements that store the same values in one transaction with the same settings. Every step
// puts the certificate back as it was afterwards (untimed), so the register stays as made.
#include "../BenchHarness.h"
#include "Bare.h"

#include "Globals/common/ProgramState.h"
#include "store/Certificates.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "store/StoreSchema.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "Platform/BlobText.h"
#include "Platform/Today.h"
#include "editor/EditSQLite.h"
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <optional>

using Platform::Sql::Connection;
using Platform::Sql::Statement;
using Platform::Sql::Transaction;

namespace {

// Times two writes, saving a draft with ten goods rows and annulling an issued certificate, each
// through the program and through bare SQLite statements. All four timed functions follow one
// path: a Run opens the store and claims the marker, newest picks the certificate, snapshot keeps
// its rows, the write is timed, written and agree compare the stored values with the other side's,
// and restore puts the rows back. The marker must be claimed before a bare write, since BareChecks
// looks for it, and the comparison must come before restore wipes out the result.
const QString kGuid = QStringLiteral("{0B3E5C7A-9D1F-4E2B-8A6C-3D5F7E9A1B2C}");
constexpr int kGoodsRows = 10;
// The order is shared by the SELECT in snapshot, the INSERTs and the goods lists of
// bareSaveCertificate, which rely on d6 at index 1 and d8 at index 4. The INSERTs have nine
// placeholders, so a new column needs one more in each.
const QStringList kGoodsColumns{QStringLiteral("idM"), QStringLiteral("d6"),   QStringLiteral("d71"),
                                QStringLiteral("d72"), QStringLiteral("d8"),   QStringLiteral("d9"),
                                QStringLiteral("d101"), QStringLiteral("d102"), QStringLiteral("d11")};

// A certificate row and its goods rows as stored, to put back after a step.
struct Snapshot
{
    // The id is kept apart because it goes into the WHERE clauses. The values in row follow
    // StoreSchema::mcodColumns(), and each goods list follows kGoodsColumns.
    qint64 id = 0;
    QList<QVariant> row;
    QList<QList<QVariant>> goods;
};

QList<QVariant> values(Statement &q)
{
    // Takes the row the statement stands on, so step() must have returned true just before.
    QList<QVariant> v;
    for (int i = 0; i < q.columnCount(); ++i)
        v.append(q.columnValue(i));
    return v;
}

QString assignments(const QStringList &columns)
{
    // For columns a and b this gives "a" = ?, "b" = ?. With one placeholder per column, value i
    // binds at place i and whatever follows in the statement comes after them.
    QStringList parts;
    for (const QString &c : columns)
        parts.append(QLatin1Char('"') + c + QStringLiteral("\" = ?"));
    return parts.join(QStringLiteral(", "));
}

Snapshot snapshot(Connection &db, qint64 id)
{
    Snapshot s;
    s.id = id;
    Statement m(db, QStringLiteral("SELECT \"") + StoreSchema::mcodColumns().join(QStringLiteral("\", \""))
                        + QStringLiteral("\" FROM mcod WHERE id = ?"));
    // Statement counts its parameters from 0, whereas the sqlite3_bind calls further down count
    // from 1.
    m.bindInt64(0, id);
    if (!m.step())
        throw std::runtime_error("no certificate to work on");
    s.row = values(m);
    // Reading in rowid order lets restore insert the goods again in the same sequence.
    Statement g(db, QStringLiteral("SELECT ") + kGoodsColumns.join(QStringLiteral(", ")) + QStringLiteral(" FROM dcod WHERE idM = ? ORDER BY rowid"));
    g.bindInt64(0, id);
    while (g.step())
        s.goods.append(values(g));
    return s;
}

void restore(Connection &db, const Snapshot &s)
{
    // One transaction covers the row and its goods, so another connection never sees the
    // certificate with its goods deleted and not yet put back.
    Transaction tr(db);
    Statement m(db, QStringLiteral("UPDATE mcod SET ") + assignments(StoreSchema::mcodColumns()) + QStringLiteral(" WHERE id = ?"));
    for (int i = 0; i < s.row.size(); ++i)
        m.bindValue(i, s.row.at(i));
    // The id takes the place after the last column: with 3 columns the values use 0 to 2 and the
    // id 3.
    m.bindInt64(int(s.row.size()), s.id);
    m.exec();
    // All goods rows are deleted rather than updated, because a step may have left a different
    // number of them than the snapshot holds.
    Statement d(db, QStringLiteral("DELETE FROM dcod WHERE idM = ?"));
    d.bindInt64(0, s.id);
    d.exec();
    Statement ins(db, QStringLiteral("INSERT INTO dcod (") + kGoodsColumns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QList<QVariant> &g : s.goods) {
        for (int i = 0; i < g.size(); ++i)
            ins.bindValue(i, g.at(i));
        ins.exec();
    }
    tr.commit();
}

// The store of a run that holds the database-in-use marker, with the program's inserts.
struct Run
{
    // Members are destroyed in reverse order, so certs, declared last, goes before the store,
    // countries and context it was made from.
    LocalStore store;
    DataSet countries{CountryFields()};
    RunContext context;
    // Optional because it can be made only after the store is loaded and the marker claimed, which
    // happens in the constructor's body.
    std::optional<TCertificates> certs;

    explicit Run(Bench::Context &ctx) : store(ctx.program().storePath)
    {
        const BenchGen::ProgramFolderSpec folder;
        context.ReferMinValue = folder.referMin;
        context.ReferMaxValue = folder.referMax;
        context.TppNumber = folder.chamber;
        context.WorkstationNumber = folder.workstation;
        context.CurrentUserName = BenchGen::TextPools::experts().first();
        const StoreLoadResult r = store.loadStore({QString::fromLatin1(BenchGen::InstallationKey), BenchGen::ProgramFolderSpec().addressTpp},
                                                  InsertDefaults{context.CurrentUserName, 5, 1, Platform::today()});
        if (r.workStopped)
            throw std::runtime_error("the store did not open");
        LoadDataSetFromFile(ctx.program().dataDir + QStringLiteral("/a.cod"), countries, false);
        // An empty answer means the claim succeeded. Throwing here leaves the constructor, so ~Run
        // does not run and the other run's marker is not cleared.
        if (!store.ClaimNetGuid(kGuid).isEmpty())
            throw std::runtime_error("another run holds the store");
        certs.emplace(store, countries, context);
        certs->SessionGuid = kGuid;
    }
    ~Run()
    {
        // Releases the marker also when a measure throws, so that the next Run can claim it. Each
        // timed function makes its own Run, and two must not overlap.
        store.ClearNetGuid();
    }
    qint64 newest(int status)
    {
        Statement q(store.db(), QStringLiteral("SELECT max(id) FROM mcod WHERE STATUS = ?"));
        q.bindInt64(0, status);
        // max() gives one row even when nothing matches, with NULL in it, so isNull is the test
        // that finds an empty result.
        if (!q.step() || q.isNull(0))
            throw std::runtime_error("no certificate of the status to work on");
        return q.columnInt64(0);
    }
};

// What a side left: a text of the columns the step writes, compared between the sides.
Bench::Agreement<std::pair<QString, qint64>, QString> results;

void agree(const QString &measure, qint64 size, const QString &got)
{
    // A null pointer means there is no disagreement; otherwise it points to the other side's text.
    // Both sides must pass the same measure name and size, or their results are never compared.
    if (const QString *other = results.differs({measure, size}, got))
        throw std::runtime_error(measure.toStdString() + ": the two sides stored different values:\n" + got.toStdString() + "\n" + other->toStdString());
}

QString written(Connection &db, qint64 id, const QString &columns, const char *goodsColumns)
{
    // Every value ends with a bar, so the values 1 and abc give "1|abc|". Goods rows simply follow
    // on, and a missing or extra row still changes the text. With a null goodsColumns the goods
    // are left out.
    QString out;
    Statement m(db, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM mcod WHERE id = ?"));
    m.bindInt64(0, id);
    if (m.step())
        for (int i = 0; i < m.columnCount(); ++i)
            out += m.columnWide(i) + QLatin1Char('|');
    if (goodsColumns) {
        Statement g(db, QStringLiteral("SELECT ") + QLatin1String(goodsColumns) + QStringLiteral(" FROM dcod WHERE idM = ? ORDER BY rowid"));
        g.bindInt64(0, id);
        while (g.step())
            for (int i = 0; i < g.columnCount(); ++i)
                out += g.columnWide(i) + QLatin1Char('|');
    }
    return out;
}

QString goodsName(Bench::Context &ctx, int i)
{
    // The product is taken before the remainder, which spreads the picks over the list: with 1000
    // names, rows 0, 1 and 2 take entries 0, 919 and 838. The choice depends on i alone, so both
    // sides store the same names. The list must not be empty.
    return ctx.texts().goods().at(i * 7919 % ctx.texts().goods().size());
}

// --- save_certificate ------------------------------------------------------------------------

double saveCertificate(Bench::Context &ctx)
{
    Run run(ctx);
    const qint64 id = run.newest(csDraft);
    const Snapshot before = snapshot(run.store.db(), id);
    TfEditSQLite editor(*run.certs);
    // There is no register window here, so the hooks answer for it: the current certificate is the
    // chosen one, and showing it succeeds.
    editor.Hooks.registerCurrent = [id] { return std::optional<qint64>(id); };
    editor.Hooks.showInRegister = [](qint64) { return true; };
    run.context.EditMode = emEdit;
    if (!run.certs->SetEditFields(id).done)
        throw std::runtime_error("save_certificate: the certificate cannot be edited");
    run.context.EditId = int(id);
    editor.FormShow();
    // What the user typed: box 12 of today (an old project's date would bring the check's
    // question), and the goods rows replaced by 10 new ones.
    const QString today = Platform::today().toString(QStringLiteral("dd.MM.yyyy"));
    editor.dbm111->setPlainText(BenchGen::ProgramFolderSpec().chamberName);
    editor.dbe112->setText(today);
    editor.dbe123->setText(today);
    // Deletes until no row is left, so the draft ends with exactly ten goods rows however many it
    // had.
    while (editor.cdsD().RecordCount() > 0)
        editor.pDelClick();
    for (int i = 0; i < kGoodsRows; ++i) {
        editor.pAddClick();
        // The numbers 1 to 10 and the names from goodsName are the values bareSaveCertificate puts
        // into d6 and d8; agree would reject any difference.
        editor.dbe6->setPlainText(QString::number(i + 1));
        editor.dbm8->setPlainText(goodsName(ctx, i));
    }
    // A run's first save also compiles the save's statements and reads the pages it writes:
    // the clerk's next saves find them ready. That first save is made untimed, and the box it
    // leaves is typed into again, as before the next save.
    editor.aOKExecute();
    // A successful save clears Modified, so a flag still set shows that the save did not go
    // through.
    if (editor.Modified)
        throw std::runtime_error("save_certificate: the editor's first save did not save");
    // The tenth row was already given 10, so this sets Modified without changing the text to be
    // stored.
    editor.dbe6->setPlainText(QString::number(kGoodsRows));
    // Without this check the timed call could find nothing to save and report a time for no work.
    if (!editor.Modified)
        throw std::runtime_error("save_certificate: typing after the save changed nothing");
    Bench::settle();
    const double t = Bench::time([&] { editor.aOKExecute(); });
    // A transaction left open would mean that the commit was not part of the time, and restore
    // could not begin its own.
    if (editor.Modified || run.store.db().inTransaction())
        throw std::runtime_error("save_certificate: the editor did not save");
    agree(QStringLiteral("save"), ctx.size(), written(run.store.db(), id, QStringLiteral("STATUS, Sender"), "d6, d8"));
    restore(run.store.db(), before);
    run.context.EditMode = emNone;
    Bench::settle();
    return t;
}

void bindVariant(sqlite3_stmt *st, int i, const QVariant &v)
{
    // Tested first, because an invalid variant has no type to choose by. The branches below keep
    // integers, reals and blobs in their own storage class, so a row read from the store goes back
    // with the same types; anything else is bound as text.
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(st, i);
    } else if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since b is gone before the statement runs.
        sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        sqlite3_bind_int64(st, i, v.toLongLong());
    } else if (v.typeId() == QMetaType::Double) {
        sqlite3_bind_double(st, i, v.toDouble());
    } else {
        const QByteArray u = v.toString().toUtf8();
        sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
}

// The two reads before any write: the run's marker and the stored status, prepared once.
class BareChecks
{
public:
    explicit BareChecks(sqlite3 *db)
        : m_marker(db, "SELECT Value FROM Options2 WHERE UserName = ?1 AND ParamName = ?2"),
          m_status(db, "SELECT STATUS FROM mcod WHERE id = ?1")
    {
    }
    void run(qint64 id)
    {
        static const char16_t common[] = u"COMMON_USER";
        static const char16_t netGuid[] = u"NetGuid";
        // The 2 bytes taken off are the UTF-16 terminator: the 7 characters of NetGuid bind as 14
        // bytes.
        sqlite3_bind_blob(m_marker, 1, common, int(sizeof(common) - 2), SQLITE_STATIC);
        sqlite3_bind_blob(m_marker, 2, netGuid, int(sizeof(netGuid) - 2), SQLITE_STATIC);
        const bool marker = m_marker.step();
        // The answer is kept in marker first, then the reset ends the read. That lets the
        // statement be bound and run again, and leaves no read pending at the commit.
        sqlite3_reset(m_marker);
        if (!marker)
            throw std::runtime_error("bare: no marker");
        sqlite3_bind_int64(m_status, 1, id);
        const bool found = m_status.step();
        sqlite3_reset(m_status);
        if (!found)
            throw std::runtime_error("bare: no certificate");
    }

private:
    Bare::Stmt m_marker;
    Bare::Stmt m_status;
};

// In one write transaction: the marker and the status read, the row written with every value,
// the goods rows replaced; the statements prepared once on the connection, which has made the
// same save once before, as the program's has.
double bareSaveCertificate(Bench::Context &ctx)
{
    Run run(ctx);
    const qint64 id = run.newest(csDraft);
    const Snapshot before = snapshot(run.store.db(), id);
    QList<QList<QVariant>> goods;
    for (int i = 0; i < kGoodsRows; ++i) {
        // The id and the row number fill places 0 and 1, so the loop below starts at 2. Row 0
        // becomes the id, 1, two empty values, the goods name and four more empty values.
        QList<QVariant> g{id, Platform::wideToBlob(QString::number(i + 1))};
        // An empty byte array is bound as a blob of zero length, not as NULL.
        for (int c = 2; c < kGoodsColumns.size(); ++c)
            g.append(c == 4 ? Platform::wideToBlob(goodsName(ctx, i)) : QByteArray(""));
        goods.append(g);
    }
    // A second connection to the file Run has open. It is declared after run, so it closes before
    // ~Run clears the marker.
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    const QByteArray update = (QStringLiteral("UPDATE mcod SET ") + assignments(StoreSchema::mcodColumns()) + QStringLiteral(" WHERE id = ?")).toUtf8();
    const QByteArray insert = (QStringLiteral("INSERT INTO dcod (") + kGoodsColumns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")).toUtf8();
    BareChecks checks(db);
    Bare::Stmt m(db, update.constData());
    Bare::Stmt d(db, "DELETE FROM dcod WHERE idM = ?1");
    Bare::Stmt ins(db, insert.constData());
    const auto save = [&] {
        // IMMEDIATE takes the write lock before the checks read anything, so no other connection
        // can change the marker or the status between the checks and the update.
        db.exec("BEGIN IMMEDIATE");
        checks.run(id);
        // The certificate gets its own stored values back: the content stays the same, but every
        // listed column is written.
        for (int i = 0; i < before.row.size(); ++i)
            bindVariant(m, i + 1, before.row.at(i));
        sqlite3_bind_int64(m, int(before.row.size()) + 1, id);
        m.run();
        sqlite3_bind_int64(d, 1, id);
        d.run();
        for (const QList<QVariant> &g : goods) {
            for (int i = 0; i < g.size(); ++i)
                bindVariant(ins, i + 1, g.at(i));
            // run() resets the statement at its end; without that, SQLite would refuse the
            // bindings of the next row.
            ins.run();
        }
        db.exec("COMMIT");
    };
    // Untimed first save, which leaves ten goods rows for the timed one to replace, just as the
    // editor's first save does.
    save();
    Bench::settle();
    const double t = Bench::time(save);
    // Read through the store's own connection, which sees the bare side's rows because they are
    // committed.
    agree(QStringLiteral("save"), ctx.size(), written(run.store.db(), id, QStringLiteral("STATUS, Sender"), "d6, d8"));
    restore(run.store.db(), before);
    return t;
}

// --- status_change -----------------------------------------------------------------------------

const QString kComment = QStringLiteral("Ошибка в графе 8");

double statusChange(Bench::Context &ctx)
{
    Run run(ctx);
    const qint64 id = run.newest(csIssued);
    const Snapshot before = snapshot(run.store.db(), id);
    Bench::settle();
    // Set inside the timed call and tested after it, so that a refused annulment does not pass as
    // a fast one.
    bool done = false;
    const double t = Bench::time([&] { done = run.certs->SetStatusCertificate(id, csAnnulled, kComment, {}).done; });
    if (!done)
        throw std::runtime_error("status_change: the annulment was refused");
    agree(QStringLiteral("status"), ctx.size(), written(run.store.db(), id, QStringLiteral("STATUS, AuthorBad, DateBad, LastDate, TextBad"), nullptr));
    restore(run.store.db(), before);
    return t;
}

double bareStatusChange(Bench::Context &ctx)
{
    Run run(ctx);
    const qint64 id = run.newest(csIssued);
    const Snapshot before = snapshot(run.store.db(), id);
    // The day is read once, so DateBad and LastDate cannot fall on different days if midnight
    // passes in between.
    const QDate today = Platform::today();
    // These three byte arrays are bound with SQLITE_STATIC, so SQLite reads them in place and they
    // must outlive the UPDATE. Making them here also keeps the conversions out of the time.
    const QByteArray author = run.context.CurrentUserName.toUtf8();
    const QByteArray date = today.toString(QStringLiteral("dd.MM.yyyy")).toUtf8();
    const QByteArray text = Platform::wideToBlob(kComment);
    Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READWRITE);
    Bare::storeSettings(db);
    Bench::settle();
    const double t = Bench::time([&] {
        db.exec("BEGIN IMMEDIATE");
        // The checks are prepared, run and finalized within the timed step, as is the UPDATE,
        // whereas bareSaveCertificate prepares its statements beforehand.
        BareChecks(db).run(id);
        {
            // The 9 has to equal csAnnulled, which the program's side passes: agree compares
            // STATUS along with the other four columns.
            Bare::Stmt u(db, "UPDATE mcod SET STATUS = 9, AuthorBad = ?1, DateBad = ?2, LastDate = ?3, TextBad = ?4 WHERE id = ?5");
            sqlite3_bind_text(u, 1, author.constData(), int(author.size()), SQLITE_STATIC);
            sqlite3_bind_text(u, 2, date.constData(), int(date.size()), SQLITE_STATIC);
            // LastDate is a count of days from 30 December 1899, so 1 January 1900 is 2.
            sqlite3_bind_int64(u, 3, QDate(1899, 12, 30).daysTo(today));
            sqlite3_bind_blob(u, 4, text.constData(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_int64(u, 5, id);
            u.run();
        }
        db.exec("COMMIT");
    });
    agree(QStringLiteral("status"), ctx.size(), written(run.store.db(), id, QStringLiteral("STATUS, AuthorBad, DateBad, LastDate, TextBad"), nullptr));
    restore(run.store.db(), before);
    return t;
}

// Both measures are registered during static initialization, the second only if the first was
// accepted. In each list the program's function comes before the bare one, and swapping them would
// exchange the measure and its baseline.
const bool registered = Bench::addMeasure({
                            QStringLiteral("save_certificate"),
                            90,
                            QStringLiteral("form editor's save of a project with 10 new goods rows (checks, one transaction)"),
                            QStringLiteral("bare marker and status read, UPDATE of the row, goods rows replaced, one transaction"),
                            saveCertificate,
                            bareSaveCertificate,
                        })
                        && Bench::addMeasure({
                            QStringLiteral("status_change"),
                            91,
                            QStringLiteral("register's annulment of an issued certificate (TCertificates::SetStatusCertificate)"),
                            QStringLiteral("bare marker and status read, one UPDATE, one transaction"),
                            statusChange,
                            bareStatusChange,
                        });

} // namespace
