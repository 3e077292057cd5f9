// Fuzzes the exchange packet's way out and back: texts of every kind are written, the packet
// must pass a strict XML parser, and the reader must give back each text as its conversion
// promises (line-break texts whole, other texts with their line breaks as blanks).
#include "FuzzInput.h"
#include "Globals/certpacket/CertificatePacket.h"

#include <pugixml.hpp>


using namespace CertPacket;

namespace {

// What the reader gives back for a text written with its line breaks as references.
QString WithLineBreaks(const QString &text)
{
    return CleanXmlText(text).remove(QLatin1Char('\r'));
}

// What the reader gives back for a text written with its line breaks as they are.
QString WithoutLineBreaks(const QString &text)
{
    return CleanXmlText(text)
        .replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    CertificateValues v;
    v.status = qlonglong(in.Byte() % 12);
    v.blankNumber = qlonglong(in.Byte());
    v.tppNumber = qlonglong(5);
    v.armNumber = qlonglong(1);
    v.created = QStringLiteral("01.02.2024");
    v.referenceNo = in.Text();
    v.comment = in.Text();
    v.transport = in.Text();
    v.sender = in.Text();
    v.expert = in.Text();
    v.issuedIn = in.Text();
    const int goodsRows = in.Byte() % 4;
    for (int r = 0; r < goodsRows; ++r) {
        GoodsValues goods;
        for (QString &value : goods)
            value = in.Text();
        v.goods.append(goods);
    }

    QByteArray packet;
    Writer writer([&](const QByteArray &bytes) { packet += bytes; });
    Header header;
    header.dateOfCreate = QStringLiteral("12.12.2026");
    writer.Begin(header, Workstation{});
    try {
        writer.Row(v);
    } catch (const ERowError &) {
        return 0;
    }
    writer.End();

    pugi::xml_document strict;
    FuzzExpect(bool(strict.load_buffer(packet.constData(), static_cast<size_t>(packet.size()))), "strict parse");

    Reader reader(packet);
    PacketRow row;
    FuzzExpect(reader.NextRow(row), "the row");
    FuzzExpect(row.value(QStringLiteral("comment")) == WithLineBreaks(v.comment), "comment");
    FuzzExpect(row.value(QStringLiteral("transport")) == WithLineBreaks(v.transport), "transport");
    FuzzExpect(row.value(QStringLiteral("sender")) == WithLineBreaks(v.sender), "sender");
    FuzzExpect(row.value(QStringLiteral("referenceNo")) == WithoutLineBreaks(v.referenceNo), "referenceNo");
    FuzzExpect(row.goods.size() == v.goods.size(), "goods rows");
    for (qsizetype r = 0; r < row.goods.size(); ++r)
        for (qsizetype i = 0; i < row.goods[r].size() && i < 8; ++i)
            if (row.goods[r][i].first == GoodsAttributeNames()[size_t(i)])
                FuzzExpect(row.goods[r][i].second == WithLineBreaks(v.goods[r][size_t(i)]), "goods value");
    FuzzExpect(!reader.NextRow(row), "one row only");
    return 0;
}
