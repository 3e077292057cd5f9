// A real store seeded with a few certificates and their goods rows, and change lists written
// the way the central server writes them, for the tests of the change readers.
#pragma once
#include "store/CentralCopy.h"
#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ChangeFixtures {

using Platform::Sql::Connection;
using Platform::Sql::Statement;

// Gives the change tests a seeded database, change lists to feed it and the text to expect back.
// Store creates the database in its own folder and inserts one mcod row and one dcod row for each
// Cert. A test builds its input with change and listOf, applies it to db(), then compares rows(),
// goodsOwners() and lastChange() with what it expects. The function row writes an expected line in
// the same column order as rows(), so the two must be changed together.
struct Cert
{
    qint64 id;
    qint64 d01;
    QString number;
    int status;
    qint64 lastDate = 45000;
};

// The seeded register: two issued certificates and a project.
inline const QList<Cert> kSeed{
    {1, 100, QStringLiteral("RUBY4001000001"), 7},
    {2, 101, QStringLiteral("RUBY4001000002"), 7},
    {3, 102, QStringLiteral("RUBY4001000003"), 6},
};

// The member order matters: store takes its path from folder and so must be declared after it.
// Destruction runs the other way, so the store goes before the folder that holds its file.
struct Store
{
    TestSupport::TempProgramFolder folder;
    TestSupport::EventLogCapture log;
    LocalStore store{folder.data() + QStringLiteral("/QZ7.sqb")};

    // The database has to be created and connected before the inserts, which run over the store's
    // own connection.
    explicit Store(const QList<Cert> &certs = kSeed)
    {
        store.createDatabase(QStringLiteral("key"));
        store.connect();
        for (const Cert &c : certs)
            insert(c);
    }
    Connection &db() { return store.db(); }

    // The central database holds these certificates as they stand now (as after an accepted upload).
    void hold(const QList<qint64> &ids)
    {
        for (const qint64 id : ids)
            CentralCopy::RecordPresent(db(), id);
    }

    void insert(const Cert &c)
    {
        Statement q(db(), QStringLiteral(
            "INSERT INTO mcod (id, STATUS, d01, RefereceNo, d03, x3, NumLocale, RefNumCC, RefNumG, RefNumNum, LastDate) "
            "VALUES (?, ?, ?, ?, 'Российской Федерации', 1, 1, ?, ?, ?, ?)"));
        // The number's parts are cut by position: "RUBY4001000001" gives RefNumCC "BY" (from 2),
        // RefNumG 4 (at 4) and RefNumNum 1 (from 8, "000001"). Bind indexes start at 0 and count
        // just the question marks, not the constants among the values.
        q.bindInt64(0, c.id).bindInt64(1, c.status).bindInt64(2, c.d01).bindText(3, c.number)
            .bindText(4, c.number.mid(2, 2)).bindInt64(5, c.number.mid(4, 1).toInt())
            .bindInt64(6, c.number.mid(8, 6).toInt()).bindInt64(7, c.lastDate);
        q.exec();
        // One goods row for each certificate, so that a test can see whether goods went or stayed
        // with their owner.
        Statement g(db(), QStringLiteral("INSERT INTO dcod (idM, d8) VALUES (?, x'00')"));
        g.bindInt64(0, c.id).exec();
    }

    // id, d01, RefereceNo, STATUS, RefNumG, RefNumNum, RefNumCC of every certificate, in id order.
    QStringList rows()
    {
        QStringList out;
        // The typeof columns catch a number stored as text, which would look the same once the
        // columns are joined into one line.
        Statement q(db(), QStringLiteral("SELECT id, d01, RefereceNo, STATUS, RefNumG, RefNumNum, RefNumCC, "
                                         "typeof(d01), typeof(RefNumG), typeof(RefNumNum) FROM mcod ORDER BY id"));
        while (q.step()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i)
                cols << q.columnText(i);
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    }
    // An owner appears once for each of its goods rows, so a doubled row shows as a repeated id.
    QList<qint64> goodsOwners()
    {
        QList<qint64> out;
        Statement q(db(), QStringLiteral("SELECT idM FROM dcod ORDER BY idM"));
        while (q.step())
            out << q.columnInt64(0);
        return out;
    }
    // "-" stands for an option that is not there, which keeps it apart from one stored empty.
    QString lastChange()
    {
        return LocalStore::readOptionOn(db(), LocalStore::CommonUser, QStringLiteral("lastChange")).value_or(QStringLiteral("-"));
    }
};

// The line rows() gives for an untouched or correctly changed certificate: row(1, 100,
// "RUBY4001000001", 7) is "1|100|RUBY4001000001|7|4|1|BY|integer|integer|integer".
inline QString row(qint64 id, qint64 d01, const QString &number, int status)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|integer|integer|integer")
        .arg(id).arg(d01).arg(number).arg(status)
        .arg(number.mid(4, 1).toInt()).arg(number.mid(8, 6).toInt()).arg(number.mid(2, 2));
}

// The clean argument is a whole element, placed before the changes; left empty, the answer has
// none.
inline QByteArray listOf(const QByteArray &changes, const QByteArray &clean = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><answer>" + clean + "<changes>" + changes + "</changes></answer>";
}

// Values go in as they are, without escaping, so a test can pass empty or malformed ones but must
// itself escape markup characters.
inline QByteArray change(const QByteArray &id, const QByteArray &newBlank, const QByteArray &newRef, const QByteArray &newStatus,
                  const QByteArray &oldBlank, const QByteArray &oldRef, const QByteArray &oldStatus)
{
    return "<certificate-change id=\"" + id + "\" newBlankNo=\"" + newBlank + "\" newReferenceNo=\"" + newRef +
           "\" newStatus=\"" + newStatus + "\" oldBlankNo=\"" + oldBlank + "\" oldReferenceNo=\"" + oldRef +
           "\" oldStatus=\"" + oldStatus + "\"/>";
}

} // namespace ChangeFixtures
