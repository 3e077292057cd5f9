// Fixture of the printing suites: the register's store fixture with the shipped data files
// (the report templates among them) in its data folder and certificates whose goods run over two sheets.
#pragma once
#include "tests/support/RegisterFixture.h"
#include "resources/DataResources.h"

#include <QString>

namespace PrintingTest {

using RegisterTest::Cert;

class Store : public RegisterTest::Store
{
public:
    Store() { InstallDataResources(folder.data()); }

    // A certificate with its boxes filled and `goods` rows of goods (about 15 fill the first sheet).
    void certificate(qint64 id, int status, int goods)
    {
        Cert c;
        c.id = id;
        c.status = status;
        c.goods = false;
        insert(c);
        Platform::Sql::Statement u(db(), QStringLiteral(
            "UPDATE mcod SET Exporter = ?, Importer = ?, d3 = ?, People = 'Сидоров', d114 = 'Тверь', "
            "Locale13 = 'ООО Ромашка, Тверь', x1 = '01.03.2024' WHERE id = ?"));
        u.bindWide(0, QStringLiteral(", Тверь, ул. Лесная 1"))
            .bindWide(1, QStringLiteral(", Минск"))
            .bindWide(2, QStringLiteral("Автомобильный транспорт Тверь — Минск"))
            .bindInt64(3, id)
            .exec();
        Platform::Sql::Statement g(db(), QStringLiteral(
            "INSERT INTO dcod (idM, d6, d71, d72, d8, d9, d101, d102, d11) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 1; i <= goods; ++i) {
            g.reset();
            g.bindInt64(0, id)
                .bindWide(1, QString::number(i))
                .bindWide(2, QStringLiteral("%1 мест").arg(i))
                .bindWide(3, QStringLiteral("ящики"))
                .bindWide(4, QStringLiteral("Товарпозиция%1 стулья деревянные").arg(i))
                .bindWide(5, QStringLiteral("П"))
                .bindWide(6, QStringLiteral("брутто %1 кг").arg(i * 10))
                .bindWide(7, QStringLiteral("нетто %1 кг").arg(i * 9))
                .bindWide(8, QStringLiteral("счёт %1").arg(i))
                .exec();
        }
    }
};

} // namespace PrintingTest
