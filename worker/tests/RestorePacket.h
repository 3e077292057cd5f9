// Restore packets for the tests of the restore road: certificates written by the system's own
// packet writer, so that what a round trip keeps is what the system sends.
#pragma once
#include "Globals/certpacket/CertificatePacket.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <algorithm>

namespace RestoreTest {

// An issued certificate with three goods rows; with an act of box 14 when act is set.
inline CertPacket::CertificateValues Cert(const QString &referenceNo, bool act)
{
    CertPacket::CertificateValues v;
    v.comment = QStringLiteral("примечание");
    v.status = qlonglong(7);
    v.blankNumber = qlonglong(42);
    v.referenceNo = referenceNo;
    v.issuedIn = QStringLiteral("Москва");
    v.created = QStringLiteral("05.02.2024");
    v.expert = QStringLiteral("Иванов И. И.");
    v.tppNumber = qlonglong(500);
    v.armNumber = qlonglong(1);
    v.sender = QStringLiteral("ООО \"Ромашка\"\r\nМосква");
    v.exporter = QStringLiteral("ООО \"Ромашка\"");
    v.recipient = QStringLiteral("Fa. Linde");
    v.importer = QStringLiteral("Fa. Linde");
    v.issued = QStringLiteral("06.02.2024");
    v.madeIn = QStringLiteral("Россия");
    v.forCountry = QStringLiteral("Германия");
    v.declaration = QStringLiteral("04.02.2024");
    v.declaratorFio = QStringLiteral("Петров П. П.");
    v.issueExpert = QStringLiteral("Сидоров С. С.");
    for (int i = 0; i < 13; ++i)
        v.fontSizes[size_t(i)] = qlonglong(8 + i % 3);
    v.actPresent = qlonglong(act ? 0 : 1);
    if (act) {
        v.actDate = qlonglong(45330); // 08.02.2024
        v.actNumber = QStringLiteral("А-17");
        v.modified = QStringLiteral("07.02.2024");
        v.modifierExpert = QStringLiteral("Кузнецов К. К.");
        v.modificationComment = QStringLiteral("исправлено\r\nтак");
    }
    for (int g = 1; g <= 3; ++g)
        v.goods.append({QString::number(g), QStringLiteral("%1 мест").arg(g), QStringLiteral("ящик"),
                        QStringLiteral("Чай\r\nсорт %1").arg(g), QStringLiteral("RU"), QStringLiteral("10"),
                        QStringLiteral("9"), QStringLiteral("счёт %1").arg(g)});
    return v;
}

inline QByteArray Packet(const QList<CertPacket::CertificateValues> &rows, const QString &lastKnownChange = {})
{
    QByteArray out;
    CertPacket::Writer writer([&](const QByteArray &b) { out += b; });
    CertPacket::Header header;
    header.numTpp = 500;
    header.numArm = 1;
    header.dateOfCreate = QStringLiteral("12.12.2026");
    CertPacket::Workstation workstation;
    workstation.lastKnownChange = lastKnownChange;
    writer.Begin(header, workstation);
    for (const auto &r : rows)
        writer.Row(r);
    writer.End();
    return out;
}

// The packet without the goods list of its row that has no goods (the only "<uGoodsList/>").
inline QByteArray WithoutEmptyGoodsList(QByteArray packet)
{
    return packet.replace("<uGoodsList/>", "");
}

// The packet as the restore download is saved: zipped, enciphered with the chamber key.
inline QByteArray Saved(const QByteArray &packet, const QByteArray &key)
{
    QByteArray file = ZipSingleEntry(QStringLiteral("restore.xml"), packet, QByteArray());
    EncryptDataStream(file, key);
    return file;
}

// Files that are no saved packet of the chamber of that key, by what is wrong with them.
inline QList<QPair<QString, QByteArray>> NotThePacket(const QByteArray &key)
{
    const QByteArray packet = Packet({Cert(QStringLiteral("RUDE4500000001"), true)});
    QByteArray otherKey = key;
    std::reverse(otherKey.begin(), otherKey.end());
    return {{QStringLiteral("another chamber's key"), Saved(packet, otherKey)},
            {QStringLiteral("plain packet"), packet},
            {QStringLiteral("plain archive"), ZipSingleEntry(QStringLiteral("restore.xml"), packet, QByteArray())},
            {QStringLiteral("empty"), QByteArray()},
            {QStringLiteral("an archive of this key holding no packet"), Saved("<html><body>404</body></html>", key)}};
}

// How a registration number stands in a plain packet (a store holds the number, never this).
inline QByteArray PlainMark(const QString &referenceNo)
{
    return "referenceNo=\"" + referenceNo.toUtf8() + '"';
}

// The files under the folder that hold the bytes.
inline QStringList FilesHolding(const QString &folder, const QByteArray &bytes)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes))
            out << f.fileName();
    }
    return out;
}

} // namespace RestoreTest
