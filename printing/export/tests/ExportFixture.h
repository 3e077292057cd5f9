// The exports' fixture: the register's store with the shipped templates in its data folder,
// goods rows made to order, and the written documents read back by Debian's OOXML readers.
#pragma once
#include "tests/support/RegisterFixture.h"
#include "printing/export/ExportSource.h"
#include "resources/DataResources.h"
#include "tests/support/OfficeReader.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ExportTest {

struct Register : RegisterTest::Store
{
    Register() { InstallDataResources(folder.data()); }

    QString templ(const QString &name) const { return folder.data() + QLatin1Char('/') + name; }
    QString out(const QString &name) const { return folder.root() + QLatin1Char('/') + name; }

    void goods(qint64 id, const TGoodsTexts &g)
    {
        Platform::Sql::Statement q(db(), QStringLiteral(
            "INSERT INTO dcod (idM, d6, d71, d72, d8, d9, d101, d102, d11) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.bindInt64(0, id);
        int i = 1;
        for (const QString *t : {&g.d6, &g.d71, &g.d72, &g.d8, &g.d9, &g.d101, &g.d102, &g.d11})
            q.bindWide(i++, *t);
        q.exec();
    }
    void set(qint64 id, const char *column, const QVariant &value)
    {
        Platform::Sql::Statement q(db(), QStringLiteral("UPDATE mcod SET %1 = ? WHERE id = ?").arg(QLatin1String(column)));
        q.bindValue(0, value).bindInt64(1, id).exec();
    }
};

// The text of every w:tc of row `row` (0-based) of table `table`.
inline QStringList rowOf(const QJsonObject &doc, int table, int row)
{
    QStringList out;
    for (const QJsonValue &v : doc[QStringLiteral("tables")].toArray()[table].toArray()[row].toArray())
        out << v.toString();
    return out;
}

inline int tableCount(const QJsonObject &doc)
{
    return int(doc[QStringLiteral("tables")].toArray().size());
}

inline int rowCount(const QJsonObject &doc, int table)
{
    return int(doc[QStringLiteral("tables")].toArray()[table].toArray().size());
}

} // namespace ExportTest
