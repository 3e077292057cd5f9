// Fixtures of the register's suites: a real store in a private program folder with private
// layout and settings folders, the countries the checks need, and certificate rows made to order
// (the defaults make an issuable project of the current user).
#pragma once
#include "Globals/common/ProgramState.h"
#include "store/CertStatus.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/BlobText.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace RegisterTest {

// Builds a real register database in temporary folders, which a test fills with made-up
// certificates and reads back. The constructor of Store redirects the environment, creates and
// connects the database, writes the default rows and loads three countries into memory. A test
// then describes a row as a Cert, changing just the fields it cares about, and passes it to
// insert, or lets bulk make many. The reading methods go to the same connection by plain SQL, so
// they show what the tables hold and not what the program's own code says of them.
inline const QString kGuid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
inline const QString kUser = QStringLiteral("Иванов");
inline const QDate kToday(2024, 3, 2);   // year digit 4

// A certificate row; the defaults make an issuable project of kUser.
struct Cert
{
    qint64 id = 1;
    int status = csDraft;
    QString number{};               // empty: "RUBY4001" + the id as six digits
    QVariant d01{};                 // empty: 100 + id
    QString x2 = kUser;
    qint64 lastDate = 45352;        // 01.03.2024
    // Stored as the text TRUE, not as a number, so a test that changes it has to give text as
    // well.
    QString sel = QStringLiteral("TRUE");
    QVariant comment{};             // wide text
    // Bound exactly as given: left alone they are null, and a test that sets one also picks the
    // type that is stored.
    QVariant goDuplicate{}, goInstead{}, goCancel{}, goTrue{};
    QVariant sender = QStringLiteral("ООО «Ромашка»");
    bool goods = true;              // one goods row with an origin criterion
};

class Store
{
public:
    // The members are built before this body runs, so the program folder and the event log are
    // already redirected here.
    Store()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_xdg.path() + QStringLiteral("/data")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_xdg.path() + QStringLiteral("/system")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_xdg.path() + QStringLiteral("/config")));
        run.CurrentUserName = kUser;
        run.CurrentUserId = 2;
        run.TppNumber = 1;
        run.WorkstationNumber = 2;
        run.ReferMinValue = 1;
        run.ReferMaxValue = 999;
        run.AddressTPP = QStringLiteral("Тверская торгово-промышленная палата");

        // The order matters: the database has to exist and be connected before the default rows
        // and the option can be written to it.
        store.createDatabase(QStringLiteral("key"));
        store.connect();
        InsertDefaults defaults;
        defaults.currentUserName = kUser;
        defaults.today = kToday;
        store.SupportInsert(defaults);
        store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), kGuid);

        // The columns are the two-letter code, name, full name and Latin name; the last two stay
        // null. The names for RU and BY are spelled exactly as insert writes them to d03, d121 and
        // d122.
        countries.CreateDataSet();
        countries.AppendRecord({QStringLiteral("RU"), QStringLiteral("Российской Федерации"), QVariant(), QVariant()});
        countries.AppendRecord({QStringLiteral("BY"), QStringLiteral("Беларусь"), QVariant(), QVariant()});
        countries.AppendRecord({QStringLiteral("KZ"), QStringLiteral("Казахстан"), QVariant(), QVariant()});
    }
    Platform::Sql::Connection &db() { return store.db(); }

    // Id 7 gives RUBY4001000007. Six digits is a minimum width, so an id above 999999 makes a
    // longer number, of which insert would store only the first six digits in RefNumNum.
    static QString numberOf(qint64 id)
    {
        return QStringLiteral("RUBY4001%1").arg(id, 6, 10, QLatin1Char('0'));
    }

    // Writes one mcod row and, if asked, one dcod row. The parts of the number are cut out by
    // position: RUBY4001000007 gives BY for RefNumCC, 4 for RefNumG and 7 for RefNumNum, so a
    // number set by hand must keep this layout.
    void insert(const Cert &c)
    {
        using Platform::Sql::Statement;
        const QString number = c.number.isEmpty() ? numberOf(c.id) : c.number;
        Statement q(db(), QStringLiteral(
            "INSERT INTO mcod (id, comment, STATUS, d01, RefereceNo, d03, x1, x2, x3, NumLocale, Sender, Recipient, d4, d111, "
            "d112, d121, d122, d123, People, RefNumCC, RefNumG, RefNumNum, sel, People13, goDuplicate, goInstead, goCancel, "
            "goTrue, LastDate, fSize1, fSize2, fSize3, fSize4, fSize5, fSize6, fSize7, fSize8, fSize9, fSize10, fSize11, "
            "fSize12, fSize13, actPresent14) VALUES (:id, :comment, :status, :d01, :no, 'Российской Федерации', '01.03.2024', "
            ":x2, 1, 2, :sender, :recipient, :d4, :d111, '01.03.2024', 'Российской Федерации', 'Беларусь', '01.03.2024', "
            "'Эксперт', :cc, :g, :n, :sel, 'Петров', :gd, :gi, :gc, :gt, :ld, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, "
            "10, 10, 1)"));
        // The comment and the sender go in as wide-text blobs, and a null one stays null instead
        // of becoming an empty blob. d01 falls back to 100 + id only when its variant is invalid:
        // id 7 gives 107.
        q.bindInt64(QStringLiteral("id"), c.id)
            .bindValue(QStringLiteral("comment"),
                       c.comment.isNull() ? QVariant() : QVariant(Platform::wideToBlob(c.comment.toString())))
            .bindInt64(QStringLiteral("status"), c.status)
            .bindValue(QStringLiteral("d01"), c.d01.isValid() ? c.d01 : QVariant(100 + c.id))
            .bindText(QStringLiteral("no"), number)
            .bindText(QStringLiteral("x2"), c.x2)
            .bindValue(QStringLiteral("sender"),
                       c.sender.isNull() ? QVariant() : QVariant(Platform::wideToBlob(c.sender.toString())))
            .bindWide(QStringLiteral("recipient"), QStringLiteral("ОАО «Минск»"))
            .bindWide(QStringLiteral("d4"), QStringLiteral("Отметки"))
            .bindWide(QStringLiteral("d111"), QStringLiteral("Тверская ТПП"))
            .bindText(QStringLiteral("cc"), number.mid(2, 2))
            .bindInt64(QStringLiteral("g"), number.mid(4, 1).toInt())
            .bindInt64(QStringLiteral("n"), number.mid(8, 6).toInt())
            .bindText(QStringLiteral("sel"), c.sel)
            .bindValue(QStringLiteral("gd"), c.goDuplicate)
            .bindValue(QStringLiteral("gi"), c.goInstead)
            .bindValue(QStringLiteral("gc"), c.goCancel)
            .bindValue(QStringLiteral("gt"), c.goTrue)
            .bindInt64(QStringLiteral("ld"), c.lastDate);
        q.exec();
        if (c.goods) {
            // The goods row refers to its certificate by idM. Its d8 has two lines on purpose, so
            // a reader of this column meets a line break inside a value.
            Statement g(db(), QStringLiteral("INSERT INTO dcod (idM, d6, d8, d9) VALUES (?, ?, ?, ?)"));
            g.bindInt64(0, c.id).bindWide(1, QStringLiteral("1")).bindWide(2, QStringLiteral("Товар\r\nвторая строка"))
                .bindWide(3, QStringLiteral("П"))
                .exec();
        }
    }

    // Many plain certificates at once: ids from `first`, LastDate by `day(i)`.
    template<typename Day>
    void bulk(qint64 first, qint64 count, Day day, const QString &author = kUser)
    {
        // One transaction around the whole batch; otherwise SQLite would commit after each insert,
        // which is slow for large counts.
        Platform::Sql::Transaction tr(db());
        // The function day gets the index from 0, not the id: first = 500 and count = 3 write ids
        // 500 to 502 with day(0) to day(2).
        for (qint64 i = 0; i < count; ++i) {
            Cert c;
            c.id = first + i;
            c.status = csIssued;
            c.lastDate = day(i);
            c.x2 = author;
            c.goods = false;
            // Far from the default of 100 + id, so bulk rows do not share a d01 with single rows
            // of small ids.
            c.d01 = QVariant(1000000 + c.id);
            insert(c);
        }
        tr.commit();
    }

    // The name is pasted into the statement, as a column name cannot be bound. A missing row gives
    // the text <no row>, which keeps it apart from a null value.
    QVariant column(qint64 id, const char *name)
    {
        Platform::Sql::Statement q(db(), QStringLiteral("SELECT %1 FROM mcod WHERE id = ?").arg(QLatin1String(name)));
        q.bindInt64(0, id);
        return q.step() ? q.columnValue(0) : QVariant(QStringLiteral("<no row>"));
    }
    // Decodes a blob as wide text and takes other values as they print, so a null reads as an
    // empty text and a missing row still as <no row>.
    QString wide(qint64 id, const char *name)
    {
        const QVariant v = column(id, name);
        return v.typeId() == QMetaType::QByteArray ? Platform::blobToWide(v.toByteArray()) : v.toString();
    }
    // One goods column of a certificate, in row order.
    QStringList goods(qint64 id, const char *column)
    {
        Platform::Sql::Statement q(db(), QStringLiteral("SELECT %1 FROM dcod WHERE idM = ? ORDER BY rowid").arg(QLatin1String(column)));
        q.bindInt64(0, id);
        QStringList r;
        while (q.step())
            r << q.columnWide(0);
        return r;
    }
    // Every row of both tables, every column: the database as a text to compare.
    QString dump()
    {
        QString out;
        for (const char *sql : {"SELECT * FROM mcod ORDER BY id", "SELECT * FROM dcod ORDER BY rowid"}) {
            Platform::Sql::Statement q(db(), QString::fromLatin1(sql));
            while (q.step()) {
                // Each value is written both as text and as the hex of its raw bytes, so blobs
                // that look alike as text still differ in the dump.
                for (int i = 0; i < q.columnCount(); ++i)
                    out += q.columnValue(i).toString() + QLatin1Char('|') + QString::fromLatin1(q.columnBlob(i).toHex()) + QLatin1Char(';');
                out += QLatin1Char('\n');
            }
        }
        return out;
    }
    // For queries that give a row, such as SELECT COUNT(*): it reads the first column of the first
    // row and does not check that there is one.
    int count(const QString &sql)
    {
        Platform::Sql::Statement q(db(), sql);
        q.step();
        return q.columnInt(0);
    }

private:
    QTemporaryDir m_xdg;

public:
    // The order of the members matters: store takes its path from folder, so folder must be
    // declared before it. Destruction runs backwards, so store goes before its folder is removed.
    TestSupport::TempProgramFolder folder;
    TestSupport::EventLogCapture log;
    LocalStore store{folder.data() + QStringLiteral("/QZ7.sqb")};
    DataSet countries{CountryFields()};
    // The run's context as the program entry would set it for kUser.
    RunContext run;
};

} // namespace RegisterTest
