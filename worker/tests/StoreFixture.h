// A register for the worker's tests: a store of this installation with certificates written
// column by column, so that each test shows the rows it relies on.
#pragma once

#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"

#include <QVariant>

namespace WorkerTest {

// Fills a certificate store with rows a test chooses, using plain SQL inserts. A test calls
// CreateStore first, because InsertCertificates opens the same path and expects the tables mcod
// and dcod in it. Cert shortens the making of rows; fields it does not take keep the defaults
// below and can be set on the result.
struct CertRow
{
    qint64 id = 1;
    int status = 7;
    qint64 lastDate = 45000;
    QString referenceNo = QStringLiteral("RU5001/0000001");
    // A QVariant, so that a test can put an invalid value or another type in place of the date
    // text.
    QVariant d112 = QStringLiteral("01.02.2024");
    QString comment = QStringLiteral("примечание");
    QString textBad;
    QList<QString> goodsTitles; // one goods row each
};

inline CertRow Cert(qint64 id, int status, qint64 lastDate, const QString &referenceNo = QString(),
                    const QVariant &d112 = QStringLiteral("01.02.2024"))
{
    CertRow r;
    r.id = id;
    r.status = status;
    r.lastDate = lastDate;
    // An empty number is derived from the id padded to seven digits: id 12 gives RU5001/0000012. A
    // row without a number therefore needs the field cleared after this call.
    r.referenceNo = referenceNo.isEmpty() ? QStringLiteral("RU5001/%1").arg(id, 7, 10, QLatin1Char('0')) : referenceNo;
    r.d112 = d112;
    return r;
}

inline void CreateStore(const QString &path, const QString &key)
{
    LocalStore(path).createDatabase(key);
}

inline void InsertCertificates(const QString &path, const QList<CertRow> &rows)
{
    // Declared before the statements, so that it is destroyed after them.
    Platform::Sql::Connection db(path);
    Platform::Sql::Statement m(
        db, QStringLiteral("INSERT INTO mcod (id, comment, STATUS, d01, RefereceNo, d03, x1, x2, x3, NumLocale, Sender, "
                           "d112, d123, TextBad, People, LastDate, actPresent14) VALUES (:id, :comment, :status, :d01, "
                           ":ref, 'Москва', '01.02.2024', 'Иванов', 5, 1, :sender, :d112, '02.02.2024', :textBad, "
                           "'Петров', :lastDate, 1)"));
    Platform::Sql::Statement d(db, QStringLiteral("INSERT INTO dcod (idM, d6, d8) VALUES (:idM, :d6, :d8)"));
    for (const CertRow &r : rows) {
        // SQLite refuses new bindings on a statement that has run until it is reset.
        m.reset();
        m.bindInt64(QStringLiteral("id"), r.id)
            .bindWide(QStringLiteral("comment"), r.comment)
            .bindInt64(QStringLiteral("status"), r.status)
            .bindInt64(QStringLiteral("d01"), r.id + 100)
            .bindText(QStringLiteral("ref"), r.referenceNo)
            .bindWide(QStringLiteral("sender"), QStringLiteral("ООО \"Ромашка\"\r\nМосква"))
            .bindValue(QStringLiteral("d112"), r.d112)
            .bindWide(QStringLiteral("textBad"), r.textBad)
            .bindInt64(QStringLiteral("lastDate"), r.lastDate);
        m.exec();
        // Goods are numbered from 1 within each certificate, and the number is stored as text.
        int order = 0;
        for (const QString &title : r.goodsTitles) {
            d.reset();
            d.bindInt64(QStringLiteral("idM"), r.id)
                .bindWide(QStringLiteral("d6"), QString::number(++order))
                .bindWide(QStringLiteral("d8"), title);
            d.exec();
        }
    }
}

} // namespace WorkerTest
