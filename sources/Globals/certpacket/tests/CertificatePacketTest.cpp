// The exchange packet: what each attribute becomes, which are left out, the rows that cannot be
// written, and the round trip writer -> strict XML parser -> reader.
#include "Globals/certpacket/CertificatePacket.h"

#include <QBuffer>

#include <pugixml.hpp>

#include <gtest/gtest.h>

using namespace CertPacket;

namespace {

// A row the writer accepts as it stands, so a test that changes a field can put any difference
// down to that field. Its dates come in three forms on purpose (day-first text, year-first text
// and a day number), and the tests expect each of them back as day-first text.
CertificateValues Issued(const QString &ref = QStringLiteral("RU5001/0000042"))
{
    CertificateValues v;
    v.status = qlonglong(10);
    v.blankNumber = qlonglong(42);
    v.referenceNo = ref;
    v.issuedIn = QStringLiteral("Москва");
    v.created = QStringLiteral("01.02.2024");
    v.expert = QStringLiteral("Иванов И. И.");
    v.tppNumber = qlonglong(5);
    v.armNumber = qlonglong(1);
    v.issued = QStringLiteral("2024-02-03"); // the store's other date form
    // Days are counted from 30.12.1899: 01.01.2024 is day 45292, and 33 days more give 3 February.
    v.declaration = qlonglong(45325);        // a day number: 03.02.2024
    v.actPresent = qlonglong(1);
    return v;
}

Header SomeHeader()
{
    Header h;
    h.numTpp = 5;
    h.numArm = 1;
    h.dateOfCreate = QStringLiteral("12.12.2026");
    return h;
}

// Runs the writer's whole sequence, Begin, a Row for each certificate, then End. The writer hands
// its bytes over in pieces, so the callback appends them, and the result is a whole document only
// after End.
QByteArray Packet(const QList<CertificateValues> &rows, const Workstation &w = {})
{
    QByteArray out;
    Writer writer([&](const QByteArray &b) { out += b; });
    writer.Begin(SomeHeader(), w);
    for (const auto &r : rows)
        writer.Row(r);
    writer.End();
    return out;
}

// The packet through a strict parser first, then through our reader.
QList<PacketRow> ReadBack(const QByteArray &packet)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(packet.constData(), static_cast<size_t>(packet.size()));
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function that returns a
    // list cannot do. Reading therefore goes on after a failed parse, and both findings are
    // reported.
    EXPECT_TRUE(parsed) << parsed.description();
    Reader reader(packet);
    QList<PacketRow> rows;
    // One row object serves each call and append copies it, so a value the reader failed to clear
    // would show up in the rows after it.
    PacketRow row;
    while (reader.NextRow(row))
        rows.append(row);
    return rows;
}

PacketRow ReadOne(const CertificateValues &v)
{
    const QList<PacketRow> rows = ReadBack(Packet({v}));
    EXPECT_EQ(rows.size(), 1);
    // Gives a default row when none was read, so a packet without rows fails the test on its size
    // and does not index past the end.
    return rows.value(0);
}

// Keeps the order of the attributes, so comparing the result checks their order as well as their
// presence.
QStringList Names(const Attributes &a)
{
    QStringList out;
    for (const auto &p : a)
        out << p.first;
    return out;
}

} // namespace

TEST(CertificatePacket, TextsRoundTripUnderTheirConversions)
{
    // One character outside the basic plane, held in a QString as two UTF-16 units. It must pass
    // whole where lone halves of such pairs do not.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    CertificateValues v = Issued();
    v.comment = QStringLiteral("a\u0001b\u001Fc\td\r\ne \"q\" & <x> &#xA;typed");
    v.sender = QStringLiteral("ООО \"Ромашка\"\r\nМосква");
    v.modificationComment = QStringLiteral("fix\u0007ed\r\nline");
    // Between x and y stand two noncharacters and a lone high surrogate, and one U+FFFD is
    // expected for the three of them. The lone low surrogate comes right before a valid pair, so
    // the writer must replace it without taking the pair apart.
    v.transport = QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00)
                  + pair;
    // The control character goes without leaving a blank, and CR LF gives one blank, not two.
    v.referenceNo = QStringLiteral("RU\u0002 1\r\n2");
    // 200000 Cyrillic letters take 400000 bytes in UTF-8. The line break stands after them, so the
    // conversion has to hold up to the very end of a long value.
    const QString longText = QString(200000, u'ж') + QStringLiteral("\r\nend");
    v.supportInfo = longText;
    v.goods.append({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("ящик"), QStringLiteral("A\r\nB"),
                    QStringLiteral("RU"), QStringLiteral("10,5"), QStringLiteral("9"), QStringLiteral("&#xA;")});

    const PacketRow row = ReadOne(v);
    // Control characters go, TAB stays, CR LF is one line feed, typed text stays as typed.
    EXPECT_EQ(row.value(QStringLiteral("comment")), QStringLiteral("abc\td\ne \"q\" & <x> &#xA;typed"));
    EXPECT_EQ(row.value(QStringLiteral("sender")), QStringLiteral("ООО \"Ромашка\"\nМосква"));
    EXPECT_EQ(row.value(QStringLiteral("modificationComment")), QStringLiteral("fixed\nline"));
    EXPECT_EQ(row.value(QStringLiteral("transport")),
              QStringLiteral("x") + QChar(0xFFFD) + QStringLiteral("y") + QChar(0xFFFD) + pair);
    // Outside the texts that carry line breaks a break reaches the reader as a blank.
    EXPECT_EQ(row.value(QStringLiteral("referenceNo")), QStringLiteral("RU 1 2"));
    EXPECT_EQ(row.value(QStringLiteral("supportInfo")), QString(200000, u'ж') + QStringLiteral("\nend"));
    // The lines below index goods[0], so the test must stop here if the item is missing.
    ASSERT_EQ(row.goods.size(), 1);
    EXPECT_EQ(Names(row.goods[0]), QStringList({"itemOrder", "packageCount", "packageType", "title", "origin",
                                                "brutto", "netto", "documents"}));
    EXPECT_EQ(row.goods[0].value(3).second, QStringLiteral("A\nB"));
    EXPECT_EQ(row.goods[0].value(7).second, QStringLiteral("&#xA;"));

    // Only real line feeds are written as references.
    const QByteArray bytes = Packet({v});
    // A raw line feed in an attribute value is read as a blank, so a real break has to be written
    // as a reference. The typed one has its ampersand escaped, and that is what keeps the two
    // apart for a reader.
    EXPECT_TRUE(bytes.contains("title=\"A&#xA;B\""));
    EXPECT_TRUE(bytes.contains("documents=\"&amp;#xA;\""));
}

// The limit counts UTF-16 units. 69 letters and a pair make 71, and a cut at 70 would split the
// pair, so the pair goes whole and 69 units remain. 68 letters and a pair make exactly 70, so only
// the z is lost.
TEST(CertificatePacket, NamesAreCutTo70NeverInsideAPair)
{
    const QString pair = QString::fromUcs4(U"\U0001F600");
    const struct
    {
        QString given, expected;
    } cases[] = {
        {QString(75, u'я'), QString(70, u'я')},
        {QString(70, u'я'), QString(70, u'я')},
        {QString(69, u'я') + pair + QStringLiteral("z"), QString(69, u'я')},
        {QString(68, u'я') + pair + QStringLiteral("z"), QString(68, u'я') + pair},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given.size());
        CertificateValues v = Issued();
        v.expert = c.given;
        v.issueExpert = c.given;
        // For 70 letters the text is 71 units long here. Cut before cleaning, it would come back
        // with 69 letters instead of 70.
        v.declaratorFio = QStringLiteral("\u0001") + c.given; // cleaned first, then cut
        const PacketRow row = ReadOne(v);
        EXPECT_EQ(row.value(QStringLiteral("expert")), c.expected);
        EXPECT_EQ(row.value(QStringLiteral("issueExpert")), c.expected);
        EXPECT_EQ(row.value(QStringLiteral("declaratorFio")), c.expected);
    }
}

TEST(CertificatePacket, AttributesInOrderAndTheOnesLeftOut)
{
    CertificateValues full = Issued();
    full.modified = QStringLiteral("05.02.2024");
    full.replacementFor = QStringLiteral("RU5001/0000001");
    full.fontSizes[0] = qlonglong(8);
    // Index i becomes fSize(i+1), so 0 and 12 give fSize1 and fSize13. The unset sizes between
    // them are passed over and do not end the list, unlike the text that is no number in the
    // sparse row below.
    full.fontSizes[12] = qlonglong(9);
    full.actPresent = qlonglong(0);
    full.actDate = qlonglong(45325);
    full.actNumber = QStringLiteral("акт\r\n7");
    const PacketRow row = ReadOne(full);
    // Texts the row never set, such as comment and sender, are in this list too: a missing text
    // does not leave its attribute out. Dates and numbers differ, as the sparse row shows with
    // created and tppNumber.
    EXPECT_EQ(Names(row.attributes),
              QStringList({"comment", "status", "blankNo", "referenceNo", "issuedIn", "created", "expert",
                           "tppNumber", "armNumber", "sender", "exporter", "recipient", "importer", "transport",
                           "supportInfo", "tppInfo", "issued", "madeIn", "forCountry", "declaration", "declaratorFio",
                           "modified", "modifierExpert", "modificationComment", "issueExpert", "hasDuplicate",
                           "replacedBy", "replacementFor", "duplicateFor", "fSize1", "fSize13", "actPresent",
                           "actDate", "actNumber"}));
    // The number is padded with zeros to seven digits; a missing one is written as seven zeros, as
    // checked further down.
    EXPECT_EQ(row.value(QStringLiteral("blankNo")), QStringLiteral("0000042"));
    EXPECT_EQ(row.value(QStringLiteral("created")), QStringLiteral("01.02.2024"));
    EXPECT_EQ(row.value(QStringLiteral("issued")), QStringLiteral("03.02.2024"));
    EXPECT_EQ(row.value(QStringLiteral("declaration")), QStringLiteral("03.02.2024"));
    EXPECT_EQ(row.value(QStringLiteral("actPresent")), QStringLiteral("1")); // the column is false
    EXPECT_EQ(row.value(QStringLiteral("actDate")), QStringLiteral("03.02.2024"));
    EXPECT_EQ(row.value(QStringLiteral("actNumber")), QStringLiteral("акт 7")); // no line-feed reference

    CertificateValues sparse = Issued();
    // The full row has status 10 and writes replacementFor; this one has the same text in that
    // field but status 7, and the attribute must be absent.
    sparse.status = qlonglong(7);
    sparse.replacementFor = QStringLiteral("RU5001/0000001");
    sparse.blankNumber = QVariant();
    sparse.created = QVariant();
    sparse.tppNumber = QVariant();
    // Day 0 of the day count stands for no date, so the attribute is left out and not written as
    // 1899.
    sparse.modified = QStringLiteral("30.12.1899");
    sparse.fontSizes[0] = qlonglong(8);
    sparse.fontSizes[1] = QStringLiteral("abc"); // ends the sizes
    sparse.fontSizes[2] = qlonglong(9);
    const PacketRow s = ReadOne(sparse);
    // A null string is asked for, which is stricter than an empty one.
    for (const char *absent : {"created", "tppNumber", "modified", "replacementFor", "fSize2", "fSize3", "actDate",
                               "actNumber"})
        EXPECT_TRUE(s.value(QLatin1String(absent)).isNull()) << absent;
    EXPECT_EQ(s.value(QStringLiteral("blankNo")), QStringLiteral("0000000"));
    EXPECT_EQ(s.value(QStringLiteral("fSize1")), QStringLiteral("8"));
    // The attribute is the opposite of the column: Issued sets 1 and "0" is written, while the
    // full row's 0 gave "1".
    EXPECT_EQ(s.value(QStringLiteral("actPresent")), QStringLiteral("0"));
    EXPECT_TRUE(s.goods.isEmpty());
    // An empty goods list still has its element, so a row keeps the same shape with or without
    // goods.
    EXPECT_TRUE(Packet({sparse}).contains("<uGoodsList/>"));
}

TEST(CertificatePacket, ARowThatCannotBeWrittenNamesItsCertificateAndWritesNothing)
{
    const struct
    {
        const char *label;
        // Spoils one field of an otherwise good row, so the error label can only come from that
        // field. 31.02.2024 has the right form but is no day of the calendar, so checking the form
        // alone would let it through.
        std::function<void(CertificateValues &)> spoil;
    } cases[] = {
        {"error 01", [](CertificateValues &v) { v.status = QVariant(); }},
        {"error 14", [](CertificateValues &v) { v.issued = QVariant(); }},
        {"error 17", [](CertificateValues &v) { v.declaration = QStringLiteral("31.02.2024"); }},
        {"error 18", [](CertificateValues &v) { v.actPresent = QVariant(); }},
        {"error 03", [](CertificateValues &v) { v.created = QStringLiteral("когда-то"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CertificateValues v = Issued(QStringLiteral("RU5001/0000777"));
        c.spoil(v);
        QByteArray out;
        Writer writer([&](const QByteArray &b) { out += b; });
        writer.Begin(SomeHeader(), {});
        try {
            writer.Row(v);
            // FAIL returns from the test function and throws nothing, so the catch below does not
            // see it and the remaining cases are not run.
            FAIL() << "no failure";
        } catch (const ERowError &e) {
            EXPECT_EQ(e.referenceNo(), QStringLiteral("RU5001/0000777"));
            EXPECT_TRUE(e.reason().startsWith(QLatin1String(c.label))) << e.reason().toStdString();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("RU5001/0000777")));
        }
        // A refused row is not counted and leaves no bytes behind. The writer can still be ended,
        // and what it wrote is a well-formed packet without rows.
        EXPECT_EQ(writer.RowCount(), 0);
        writer.End();
        EXPECT_TRUE(ReadBack(out).isEmpty());
    }
}

TEST(CertificatePacket, HeaderAndWorkstation)
{
    Workstation w;
    w.programPath = QStringLiteral("/opt/R&D/qz7");
    w.cpu = QStringLiteral("Intel\r\n4\r\n3000~MHz");
    w.stat7 = 3;
    w.stat9 = 1;
    const QByteArray bytes = Packet({}, w);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    EXPECT_TRUE(bytes.contains("programPath=\"/opt/R&amp;D/qz7\""));

    Reader reader(bytes);
    // The header can be asked for before any call of NextRow. The comparison is of ordered pairs,
    // so a moved attribute fails as surely as a wrong value.
    EXPECT_EQ(reader.HeaderAttributes(),
              Attributes({{"version", "2.0"}, {"name", "mcod"}, {"Program", "QZ7.exe"}, {"ProgramVersion", "12"},
                          {"ProgramFullVersion", "1.6.1.8"}, {"NumTPP", "5"}, {"NumARM", "1"},
                          {"DateOfCreate", "12.12.2026"}}));
    const Attributes arm = reader.WorkstationAttributes();
    EXPECT_EQ(Names(arm), QStringList({"lastKnownChange", "netVersion", "programPath", "memory", "driveCapacity",
                                       "freeSpace", "cpu", "defaultBrowser", "osVersion", "stat7", "stat8", "stat9",
                                       "stat10", "stat11"}));
    // The indexes below follow the list of names just checked: 0 is lastKnownChange, 6 is cpu, 9
    // is stat7 and 11 is stat9.
    EXPECT_EQ(arm.value(0).second, QStringLiteral("0"));
    EXPECT_EQ(arm.value(6).second, QStringLiteral("Intel 4 3000~MHz"));
    EXPECT_EQ(arm.value(9).second, QStringLiteral("3"));
    EXPECT_EQ(arm.value(11).second, QStringLiteral("1"));
    PacketRow row;
    EXPECT_FALSE(reader.NextRow(row));
}

TEST(CertificatePacket, WriterHandsOverBytesAsItGoes)
{
    int pieces = 0;
    qint64 total = 0;
    Writer writer([&](const QByteArray &b) { ++pieces; total += b.size(); });
    writer.Begin(SomeHeader(), {});
    CertificateValues v = Issued();
    // 2000 Cyrillic letters are 4000 bytes in UTF-8, so 400 rows come to more than 1600000 bytes
    // from the comments alone, which is the bound checked at the end.
    v.comment = QString(2000, u'ж');
    for (int i = 0; i < 400; ++i)
        writer.Row(v);
    EXPECT_GE(pieces, 2); // before the end
    writer.End();
    EXPECT_EQ(writer.RowCount(), 400);
    EXPECT_GT(total, 400 * 4000);
}

TEST(CertificatePacket, ReaderRefusesWhatIsNotAPacket)
{
    // In turn: a row closed by the wrong tag, another root, a row where the arm element is due, a
    // document type declaration with an entity, and a second root. The last is met only if the
    // reader goes on past the packet's closing tag.
    const QByteArray bad[] = {
        "<dataPacket><arm/><row></dataPacket>",
        "<other><arm/></other>",
        "<dataPacket><row/></dataPacket>",
        "<!DOCTYPE dataPacket [<!ENTITY x \"y\">]><dataPacket><arm/><row comment=\"&x;\"/></dataPacket>",
        "<dataPacket><arm/></dataPacket><dataPacket/>",
    };
    for (const QByteArray &b : bad) {
        SCOPED_TRACE(b.constData());
        // Built outside EXPECT_THROW, so the constructor itself must not throw; the refusal is due
        // from NextRow, which is called until it comes.
        Reader reader(b);
        PacketRow row;
        EXPECT_THROW(
            {
                while (reader.NextRow(row)) {
                }
            },
            EReadError);
    }
}

// Read from a device, a packet may not run on for megabytes without markup (the XML reader would
// hold the run whole); long values and blanks short of the bound read as before.
TEST(CertificatePacket, ADeviceRunningOnWithoutMarkupIsRefused)
{
    const QByteArray head = "<dataPacket Version=\"2.0\"><arm lastKnownChange=\"1\"/>";
    const QByteArray row = "<row referenceNo=\"RUDE4500000001\"><uGoodsList/></row>";
    // The accepted runs go up to 4 << 20 (4194304) bytes and the refused ones are 17 << 20
    // (17825792), so the reader's bound has to lie between them. Blanks and attribute values are
    // both tried, since either can run on without markup.
    const struct
    {
        const char *name;
        QByteArray packet;
        int rows;            // -1: refused
    } cases[] = {
        {"a megabyte of blanks between rows", head + row + QByteArray(1 << 20, ' ') + row + "</dataPacket>", 2},
        {"a long value", head + "<row comment=\"" + QByteArray(4 << 20, 'x') + "\"><uGoodsList/></row></dataPacket>", 1},
        {"17 megabytes of blanks", head + row + QByteArray(17 << 20, ' ') + row + "</dataPacket>", -1},
        {"a 17-megabyte value", head + "<row comment=\"" + QByteArray(17 << 20, 'x') + "\"/></dataPacket>", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer device;
        device.setData(c.packet);
        device.open(QIODevice::ReadOnly);
        CertPacket::Reader reader(&device);
        int rows = 0;
        try {
            CertPacket::PacketRow r;
            while (reader.NextRow(r))
                ++rows;
        } catch (const CertPacket::EReadError &e) {
            EXPECT_EQ(c.rows, -1) << e.what();
            // The message is checked as well, so a refusal for some other reason, such as bad
            // nesting, does not pass for this one.
            EXPECT_NE(std::string(e.what()).find("без разметки"), std::string::npos) << e.what();
            // Rows read before the refusal do not matter: the third case yields one row first.
            // Without a refusal the count below can never equal -1, so a packet wrongly accepted
            // fails there.
            continue;
        }
        EXPECT_EQ(rows, c.rows);
    }
}
