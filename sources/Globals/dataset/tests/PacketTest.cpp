// Tests of the packet writer and reader: the layout and value encodings, a round trip of every
// field type, a hand-written packet, refused packets and the root's version.
#include "Globals/dataset/DataSetText.h"
#include "Globals/dataset/Packet.h"

#include <QFile>

#include "TestLabel.h"
#include "tests/support/RussianText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The directory macro must be a string literal, as it is joined to "/" at compile time. A file
// that cannot be opened is recorded as a failure, and the empty content is still returned to the
// caller.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(QZ7_DATASET_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The order matters to the round trip, whose rows give values by position. The auto-increment id
// comes after all the plain values, and the nested field is last, with a second level inside it.
std::vector<FieldDef> allTypes()
{
    return {FieldDef("s", FieldType::String, 20, true),
            FieldDef("w", FieldType::WideString, 4096),
            FieldDef("i2", FieldType::SmallInt),
            FieldDef("i4", FieldType::Integer),
            FieldDef("i8", FieldType::LargeInt),
            FieldDef("b", FieldType::Boolean),
            FieldDef("f", FieldType::Float),
            FieldDef("d", FieldType::Date),
            FieldDef("t", FieldType::DateTime),
            FieldDef::blob("bin", BlobSubtype::Binary),
            FieldDef::blob("txt", BlobSubtype::WideText),
            FieldDef("id", FieldType::AutoInc),
            FieldDef::nested("u", {FieldDef("id", FieldType::AutoInc), FieldDef("n", FieldType::WideString, 64),
                                   FieldDef::nested("deep", {FieldDef("x", FieldType::Integer)})})};
}

void expectSameDefs(const std::vector<FieldDef> &a, const std::vector<FieldDef> &b)
{
    // Stops before the loop, which indexes both lists by the size of the first. An ASSERT leaves
    // only this function, so the calling test carries on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].type, b[i].type) << a[i].name.toStdString();
        EXPECT_EQ(a[i].required, b[i].required) << a[i].name.toStdString();
        // Size and blob subtype are compared only for the types they belong to, since the packet
        // carries a WIDTH for text fields and none for numbers.
        if (a[i].type == FieldType::String || a[i].type == FieldType::WideString) {
            EXPECT_EQ(a[i].size, b[i].size) << a[i].name.toStdString();
        }
        if (a[i].type == FieldType::Blob) {
            EXPECT_EQ(a[i].blobSubtype, b[i].blobSubtype) << a[i].name.toStdString();
        }
        // Nested fields hold their own definitions, so the comparison goes down as many levels as
        // there are.
        expectSameDefs(a[i].children, b[i].children);
    }
}

// Every row and nested row of two datasets, value by value (floats compared exactly).
void expectSameRows(DataSet &a, DataSet &b)
{
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    a.First();
    b.First();
    while (!a.Eof()) {
        for (int i = 0; i < a.FieldCount(); ++i) {
            // Rows inside a nested field are not compared here. The caller has to place both
            // masters on the same row and call this again with the attached nested datasets.
            if (a.Fields(i).DataType() == FieldType::Nested)
                continue;
            EXPECT_EQ(a.Fields(i).Value(), b.Fields(i).Value()) << a.Fields(i).FieldName().toStdString() << " row "
                                                                << a.RecNo();
        }
        // Both cursors advance together and end past the last row, so a caller must call First
        // before it looks at nested rows.
        a.Next();
        b.Next();
    }
}

TEST(Packet, RoundTripOfEveryFieldType)
{
    DataSet src(allTypes());
    DataSet srcU, srcDeep;
    // Each nested dataset follows the current row of the one it is attached to, so appends to srcU
    // land in the row of src that is current at that moment.
    srcU.SetDataSetField(&src, "u");
    srcDeep.SetDataSetField(&srcU, "deep");
    src.CreateDataSet();

    // The values sit at the edges: the lowest SmallInt, the highest Integer, a leap day, and a
    // text with markup, line breaks and a control character that XML cannot carry as they are. The
    // trailing null leaves the id to be generated, and the nested field has no value here because
    // its rows are appended separately.
    src.AppendRecord({QString::fromUtf8("Палата №5 «x»"),
                      QString::fromUtf8("Ωmega \"q\" <a> & 'b'\r\n\ttab \x01 end"),
                      -32768, std::numeric_limits<int>::max(), qlonglong(-9000000000123LL), true, 0.1,
                      QDate(2024, 2, 29), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 7)),
                      QByteArray("\x00\x01\xFF", 3), Platform::wideToBlob(QString::fromUtf8("Привет")), QVariant()});
    // Goes under the row of src just appended, and the 7 below goes under "Иванов" in turn.
    srcU.AppendRecord({QVariant(), QString::fromUtf8("Иванов")});
    srcDeep.AppendRecord({7});
    srcU.AppendRecord({QVariant(), QString::fromUtf8("")});
    // Holds empty texts, empty blobs, zeros and false, which must all come back as values and not
    // as nulls.
    src.AppendRecord({"", "", 0, 0, 0, false, -1.5e300, QDate(1, 1, 1), QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
                      QByteArray(""), QByteArray("")});
    src.AppendRecord({"only"}); // every other field null
    src.AppendRecord({"floats", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 123456789.125});
    // The smallest positive double comes back only if the written text has enough digits and the
    // reader accepts the extreme exponent.
    src.AppendRecord({"tiny", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                      std::numeric_limits<double>::denorm_min()});

    const QByteArray packet = DataSetToPacket(src);
    DataSet dst;
    DataSet dstU;
    DataSet dstDeep;
    // Attached before loading and without definitions of their own; the load gives them both
    // fields and rows.
    dstU.SetDataSetField(&dst, "u");
    dstDeep.SetDataSetField(&dstU, "deep");
    DataSetFromPacket(dst, packet);

    expectSameDefs(src.FieldDefs(), dst.FieldDefs());
    expectSameRows(src, dst);
    // The empty text and the empty blob stay distinct from null.
    dst.SetRecNo(2);
    // expectSameRows compares values only, so the difference between empty and null is checked
    // here directly.
    EXPECT_FALSE(dst.FieldByName("s").IsNull());
    EXPECT_FALSE(dst.FieldByName("bin").IsNull());
    dst.SetRecNo(3);
    EXPECT_TRUE(dst.FieldByName("w").IsNull());

    // Comparing the rows left both masters at the end. Returning to the first record brings its
    // user list into the nested datasets.
    src.First();
    dst.First();
    expectSameDefs(srcU.FieldDefs(), dstU.FieldDefs());
    expectSameRows(srcU, dstU);
    // The same step one level down: the first user is the one that has a row in deep.
    srcU.First();
    dstU.First();
    expectSameRows(srcDeep, dstDeep);
    // The comparisons would also agree if both sides were empty, so one count and one id are
    // checked against fixed numbers.
    EXPECT_EQ(dstDeep.RecordCount(), 1);
    EXPECT_EQ(dstU.FieldByName("id").AsInteger(), 1);
    // Covers what the value checks leave out, such as attribute order and the nesting of rows.
    EXPECT_EQ(DataSetToPacket(dst), packet); // written again: the same bytes
}

struct Encoding
{
    const char *what;
    FieldDef def;
    QVariant value;
    // An empty string means that the row must have no attributes at all.
    const char *attribute; // the exact attribute text in the row
};
QZ7_TEST_LABEL(Encoding, what)

class ValueEncoding : public ::testing::TestWithParam<Encoding>
{
};

TEST_P(ValueEncoding, WritesTheDocumentedForm)
{
    const Encoding &e = GetParam();
    DataSet ds({e.def});
    ds.CreateDataSet();
    ds.AppendRecord({e.value});
    const QByteArray packet = DataSetToPacket(ds);
    // The match covers the whole ROW element from its opening to "/>", so an extra attribute or a
    // different spelling fails.
    const QByteArray row = *e.attribute ? QByteArray("<ROW ") + e.attribute + "/>" : QByteArray("<ROW/>");
    EXPECT_TRUE(packet.contains(row)) << e.what << "\n" << packet.constData();
}

// Milliseconds follow the seconds without a separator: 10 seconds and 123 ms become "10123". The
// bytes 00 01 FF give "AAH/" in base64. "ab" is first turned into 61 00 62 00 and then encoded as
// "YQBiAA==". Test names allow only letters, digits and underscores, so the cases are named by
// index and the readable label appears in the failure text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueEncoding,
    ::testing::Values(
        Encoding{"integer", FieldDef("v", FieldType::Integer), -42, "v=\"-42\""},
        Encoding{"boolean true", FieldDef("usersOld", FieldType::Boolean), true, "usersOld=\"TRUE\""},
        Encoding{"boolean false", FieldDef("usersOld", FieldType::Boolean), false, "usersOld=\"FALSE\""},
        Encoding{"float with a point", FieldDef("v", FieldType::Float), 1234.5, "v=\"1234.5\""},
        Encoding{"date", FieldDef("v", FieldType::Date), QDate(2024, 1, 31), "v=\"20240131\""},
        Encoding{"date-time", FieldDef("v", FieldType::DateTime), QDateTime(QDate(2024, 1, 31), QTime(8, 9, 10, 123)),
                 "v=\"20240131T08:09:10123\""},
        Encoding{"binary blob as base64", FieldDef::blob("v", BlobSubtype::Binary), QByteArray("\x00\x01\xFF", 3),
                 "v=\"AAH/\""},
        Encoding{"wide blob as its UTF-16LE bytes", FieldDef::blob("v", BlobSubtype::WideText), "ab",
                 "v=\"YQBiAA==\""},
        Encoding{"Cyrillic as UTF-8", FieldDef("v", FieldType::WideString), QString::fromUtf8("Жё"),
                 "v=\"\xD0\x96\xD1\x91\""},
        Encoding{"markup escaped", FieldDef("v", FieldType::WideString), "a<b&\"c\"", "v=\"a&lt;b&amp;&quot;c&quot;\""},
        Encoding{"null leaves the attribute out", FieldDef("v", FieldType::Integer), QVariant(), ""}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(Packet, LayoutOfTheRootAndFields)
{
    DataSet ds({FieldDef("id", FieldType::AutoInc), FieldDef("n", FieldType::String, 64, true),
                FieldDef::blob("p", BlobSubtype::Binary), FieldDef("Nf1", FieldType::WideString, 4096),
                FieldDef::nested("u", {FieldDef("r", FieldType::SmallInt)})});
    ds.CreateDataSet();
    ds.AppendRecord({QVariant(), "x"});
    // The second argument becomes the root's Ver attribute, which stands beside the fixed format
    // number in Version.
    const QByteArray stamped = DataSetToPacket(ds, 5);
    // The compared text runs to the closing tag, so it fixes the whole packet. Null fields and the
    // empty nested list leave nothing in the ROW, and the id of 1 was generated because the append
    // passed null.
    EXPECT_TRUE(stamped.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                   "<DATAPACKET Version=\"2.0\" Ver=\"5\"><METADATA><FIELDS>"
                                   "<FIELD attrname=\"id\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/>"
                                   "<FIELD attrname=\"n\" fieldtype=\"string\" WIDTH=\"64\" required=\"true\"/>"
                                   "<FIELD attrname=\"p\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
                                   "<FIELD attrname=\"Nf1\" fieldtype=\"string.uni\" WIDTH=\"4096\"/>"
                                   "<FIELD attrname=\"u\" fieldtype=\"nested\"><FIELDS>"
                                   "<FIELD attrname=\"r\" fieldtype=\"i2\"/></FIELDS></FIELD>"
                                   "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW id=\"1\" n=\"x\"/></ROWDATA></DATAPACKET>"))
        << stamped.constData();
    // Without a version the attribute is left out entirely, not written as zero.
    EXPECT_TRUE(DataSetToPacket(ds).contains("<DATAPACKET Version=\"2.0\"><METADATA>"));
}

TEST(Packet, ReadsAHandWrittenPacket)
{
    DataSet cdsK;
    DataSet cdsIus;
    // Attached before the load, so that the nested user list opens together with the packet.
    cdsIus.SetDataSetField(&cdsK, "u");
    DataSetFromPacket(cdsK, fixture("config.xml"));

    ASSERT_EQ(cdsK.FieldCount(), 10);
    EXPECT_EQ(cdsK.FieldByName("tppa").Size(), 512);
    EXPECT_EQ(cdsK.FieldByName("Sity12").DataType(), FieldType::WideString);
    EXPECT_TRUE(cdsK.FieldByName("Sity12").Required());
    EXPECT_EQ(cdsK.FieldByName("note").Def().blobSubtype, BlobSubtype::WideText);
    ASSERT_EQ(cdsK.RecordCount(), 2);

    cdsK.First();
    EXPECT_EQ(cdsK.FieldByName("tppa").AsString(), QString::fromUtf8("Торгово-промышленная палата РФ"));
    EXPECT_EQ(cdsK.FieldByName("ReferMin").AsInteger(), 100);
    EXPECT_TRUE(cdsK.FieldByName("beginSave").AsBoolean());
    EXPECT_EQ(cdsK.FieldByName("rate").AsFloat(), 0.25);
    EXPECT_EQ(cdsK.FieldByName("since").Value(), QVariant(QDate(2024, 1, 31)));
    EXPECT_EQ(cdsK.FieldByName("stamp").AsDateTime(), QDateTime(QDate(2024, 1, 31), QTime(8, 9, 10, 123)));
    EXPECT_EQ(cdsK.FieldByName("big").AsLargeInt(), -9000000000LL);
    EXPECT_EQ(cdsK.FieldByName("Sity12").AsString(), QString::fromUtf8("Москва"));
    EXPECT_EQ(cdsK.FieldByName("note").AsString(), QString::fromUtf8("Привет"));

    // Nobody opened cdsIus explicitly: loading the master did so and placed it on the first user.
    ASSERT_TRUE(cdsIus.Active());
    ASSERT_EQ(cdsIus.RecordCount(), 2);
    EXPECT_EQ(cdsIus.FieldByName("id").DataType(), FieldType::AutoInc);
    EXPECT_EQ(cdsIus.FieldByName("n").AsString(), QString::fromUtf8("Aдминистратор"));
    EXPECT_EQ(cdsIus.FieldByName("p").AsAnsiString(), QByteArray("D41D8CD98F00B204E9800998ECF8427E"));
    // Zero as a value, in contrast to the next user, where the same field is null.
    EXPECT_EQ(cdsIus.FieldByName("r").Value(), QVariant(0));
    cdsIus.Next();
    EXPECT_EQ(cdsIus.FieldByName("n").AsString(), QString::fromUtf8("Кассир"));
    EXPECT_TRUE(cdsIus.FieldByName("p").IsNull());
    EXPECT_TRUE(cdsIus.FieldByName("r").IsNull());
    // Two users came with the packet, so the generated id continues after theirs instead of
    // starting again at 1.
    cdsIus.AppendRecord({QVariant(), "new"});
    EXPECT_EQ(cdsIus.FieldByName("id").AsInteger(), 3);

    cdsK.Next(); // fields the row leaves out are null; the user list is empty
    EXPECT_EQ(cdsK.FieldByName("tppa").AsString(), "second");
    EXPECT_FALSE(cdsK.FieldByName("beginSave").AsBoolean());
    // A null could read as false too, so this check shows that the value itself was in the packet.
    EXPECT_FALSE(cdsK.FieldByName("beginSave").IsNull());
    EXPECT_TRUE(cdsK.FieldByName("ReferMin").IsNull());
    EXPECT_TRUE(cdsK.FieldByName("note").IsNull());
    EXPECT_EQ(cdsK.FieldByName("stamp").AsDateTime(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)));
    // Moving the master was enough to switch the nested dataset to the second row's list.
    EXPECT_TRUE(cdsIus.IsEmpty());
}

TEST(Packet, LoadsIntoAFilteredOrderedDataSet)
{
    // The dictionaries are set up before they are loaded: filter text, record filter, index.
    DataSet cdsC;
    // The dataset has no fields yet, so neither the filter nor the index can be tied to a field
    // before the packet brings them.
    cdsC.SetFilter("part=1");
    cdsC.SetFilterCaseInsensitive(true);
    cdsC.SetOnFilterRecord([](DataSet &ds) { return !ds.FieldByName("Nf1").AsString().contains("skip"); });
    cdsC.SetFiltered(true);
    cdsC.SetIndexFieldNames("Nf1");
    // Of the four rows, the expression drops "a" with part 2 and the callback drops "skip". "A"
    // and "b" remain, in that order.
    DataSetFromPacket(cdsC, "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                            "<FIELD attrname=\"Nf1\" fieldtype=\"string.uni\" WIDTH=\"4096\"/>"
                            "<FIELD attrname=\"part\" fieldtype=\"i2\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
                            "<ROW Nf1=\"b\" part=\"1\"/><ROW Nf1=\"a\" part=\"2\"/><ROW Nf1=\"skip\" part=\"1\"/>"
                            "<ROW Nf1=\"A\" part=\"1\"/></ROWDATA></DATAPACKET>");
    ASSERT_EQ(cdsC.RecordCount(), 2);
    // No First is needed: the load leaves the cursor on the first row of the ordered view, not on
    // the first row of the packet.
    EXPECT_EQ(cdsC.FieldByName("Nf1").AsString(), "A");
    cdsC.SetFiltered(false);
    EXPECT_EQ(cdsC.RecordCount(), 4);
}

TEST(Packet, ByteOrderMarkAndPresentationSettings)
{
    DataSet ds({FieldDef("ru", FieldType::String, 64)});
    // Label and visibility are not part of a packet, so they have to be carried over from the
    // definitions already present.
    ds.EditFieldDefs()[0].displayLabel = QString::fromUtf8("Русское наименование");
    ds.EditFieldDefs()[0].visible = false;
    // The field is called RU here and ru in the dataset, so keeping its settings depends on
    // matching names without case. The packet also starts with the three bytes of the UTF-8 byte
    // order mark.
    const QByteArray packet = "\xEF\xBB\xBF<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                              "<FIELD attrname=\"RU\" fieldtype=\"string\" WIDTH=\"32\"/><FIELD attrname=\"part\" fieldtype=\"i2\"/>"
                              "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW RU=\"\xD1\x88\xD1\x82\" part=\"1\"/></ROWDATA>"
                              "</DATAPACKET>";
    DataSetFromPacket(ds, packet);
    EXPECT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields(0).DisplayLabel(), QString::fromUtf8("Русское наименование"));
    EXPECT_FALSE(ds.Fields(0).Visible());
    // Width comes from the packet, 32 in place of 64, while the label and the hidden state stay
    // from the dataset.
    EXPECT_EQ(ds.Fields(0).Size(), 32);
    EXPECT_EQ(ds.FieldByName("ru").AsString(), QString::fromUtf8("шт"));
}

struct Refused
{
    const char *what;
    const char *packet;
};
QZ7_TEST_LABEL(Refused, what)

class RefusedPacket : public ::testing::TestWithParam<Refused>
{
};

// The dataset starts open with one row, so a load that cleared or replaced anything before it
// found the fault would show in the last two checks. Only EPacketError is caught; another
// exception type fails the test.
TEST_P(RefusedPacket, RaisesAndLeavesTheDataSetAsItWas)
{
    DataSet ds({FieldDef("keep", FieldType::Integer)});
    ds.CreateDataSet();
    ds.AppendRecord({1});
    try {
        DataSetFromPacket(ds, GetParam().packet);
        ADD_FAILURE() << "accepted: " << GetParam().what;
    } catch (const EPacketError &e) {
        // The values and names the text quotes are the packet's own.
        const QString ours = QString::fromUtf8(e.what()).remove(QRegularExpression(QStringLiteral("[\"'][^\"']*[\"']")));
        EXPECT_TRUE(RussianText::IsRussian(ours)) << e.what();
    }
    // Stops here if the dataset was closed, since the next check reads a field of the current
    // record.
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldByName("keep").AsInteger(), 1);
}

// This packet is well formed, and the trouble is that the index names a field it does not bring.
// Fields, rows and open state must all be as before, even though the packet as such could be read.
TEST(Packet, PacketWithoutTheIndexFieldLeavesTheDataSetAsItWas)
{
    DataSet ds({FieldDef("keep", FieldType::Integer)});
    ds.SetIndexFieldNames(QStringLiteral("keep"));
    ds.CreateDataSet();
    ds.AppendRecord({7});
    const QByteArray other = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"other\" fieldtype=\"i4\"/>"
                             "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW other=\"1\"/></ROWDATA></DATAPACKET>";
    // Accepts any exception type: what matters is that the load fails and what is left afterwards.
    EXPECT_ANY_THROW(DataSetFromPacket(ds, other));
    ASSERT_TRUE(ds.Active());
    // FindField reports a missing field through IsValid, so the absence of "other" can be checked
    // without an exception.
    ASSERT_TRUE(ds.FindField(QStringLiteral("keep")).IsValid());
    EXPECT_FALSE(ds.FindField(QStringLiteral("other")).IsValid());
    EXPECT_EQ(ds.FieldByName("keep").AsInteger(), 7);
}

// Joins string literals and leaves DATAPACKET open, so each case adds its own ROWDATA and closing
// tag. The "cut short" case leaves both unclosed on purpose.
#define META(fields) "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" fields "</FIELDS><PARAMS/></METADATA>"
// Values must fit their type exactly: 40000 exceeds the SmallInt limit of 32767, 30 February is no
// date, a date-time needs "T" and not a blank, and booleans are TRUE or FALSE. The fields "a" and
// "A" count as the same name. A nested field without a field list is refused even when no row uses
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPacket,
    ::testing::Values(
        Refused{"empty", ""},
        Refused{"not XML", "garbage"},
        Refused{"cut short", META("<FIELD attrname=\"a\" fieldtype=\"i4\"/>") "<ROWDATA><ROW a=\"1\"/>"},
        Refused{"another root", "<ROOT/>"},
        Refused{"no field list", "<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>"},
        Refused{"no fields", META("") "<ROWDATA/></DATAPACKET>"},
        Refused{"unknown type", META("<FIELD attrname=\"a\" fieldtype=\"money\"/>") "<ROWDATA/></DATAPACKET>"},
        Refused{"field without name", META("<FIELD fieldtype=\"i4\"/>") "<ROWDATA/></DATAPACKET>"},
        Refused{"field twice", META("<FIELD attrname=\"a\" fieldtype=\"i4\"/><FIELD attrname=\"A\" fieldtype=\"i2\"/>")
                "<ROWDATA/></DATAPACKET>"},
        Refused{"nested without fields", META("<FIELD attrname=\"u\" fieldtype=\"nested\"/>") "<ROWDATA/></DATAPACKET>"},
        Refused{"bad integer", META("<FIELD attrname=\"a\" fieldtype=\"i4\"/>") "<ROWDATA><ROW a=\"1x\"/></ROWDATA></DATAPACKET>"},
        Refused{"small integer out of range", META("<FIELD attrname=\"a\" fieldtype=\"i2\"/>")
                "<ROWDATA><ROW a=\"40000\"/></ROWDATA></DATAPACKET>"},
        Refused{"bad boolean", META("<FIELD attrname=\"a\" fieldtype=\"boolean\"/>")
                "<ROWDATA><ROW a=\"yes\"/></ROWDATA></DATAPACKET>"},
        Refused{"float with a comma", META("<FIELD attrname=\"a\" fieldtype=\"r8\"/>")
                "<ROWDATA><ROW a=\"1,5\"/></ROWDATA></DATAPACKET>"},
        Refused{"bad date", META("<FIELD attrname=\"a\" fieldtype=\"date\"/>")
                "<ROWDATA><ROW a=\"20240230\"/></ROWDATA></DATAPACKET>"},
        Refused{"bad date-time", META("<FIELD attrname=\"a\" fieldtype=\"dateTime\"/>")
                "<ROWDATA><ROW a=\"20240101 10:00:00\"/></ROWDATA></DATAPACKET>"},
        Refused{"bad base64", META("<FIELD attrname=\"a\" fieldtype=\"bin.hex\"/>")
                "<ROWDATA><ROW a=\"@@@\"/></ROWDATA></DATAPACKET>"}),
    [](const auto &info) { return std::to_string(info.index); });
#undef META

struct VersionCase
{
    const char *what;
    QByteArray packet;
    // No value means that no version could be read. A number could not serve for this, since -1 is
    // itself accepted as a version.
    std::optional<int> version;
};
QZ7_TEST_LABEL(VersionCase, what)

class PacketVersionCases : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(PacketVersionCases, ReadsTheRootsVerAttribute)
{
    EXPECT_EQ(PacketVersion(GetParam().packet), GetParam().version) << GetParam().what;
}

// The whole attribute must be a number: "5a" gives nothing, while blanks around 8 are dropped. Ver
// counts only on a DATAPACKET root, not on a child or another root. In the "cut short" case the
// root tag is complete and has a Ver, yet there is no result, so the packet must be well formed to
// its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketVersionCases,
    ::testing::Values(
        VersionCase{"stamped", "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\" Ver=\"5\"><METADATA/></DATAPACKET>", 5},
        // Without a declaration the second "<" opens METADATA; the version is still the root's.
        VersionCase{"no declaration", "<DATAPACKET Ver=\"17\" Version=\"2.0\"><METADATA/></DATAPACKET>", 17},
        VersionCase{"Version is not Ver", "<DATAPACKET Version=\"2.0\"><METADATA/></DATAPACKET>", std::nullopt},
        VersionCase{"Ver of another element", "<DATAPACKET Version=\"2.0\"><METADATA Ver=\"3\"/></DATAPACKET>",
                    std::nullopt},
        VersionCase{"not a number", "<DATAPACKET Ver=\"5a\"/>", std::nullopt},
        VersionCase{"spaces around", "<DATAPACKET Ver=\" 8 \"/>", 8},
        VersionCase{"negative", "<DATAPACKET Ver=\"-1\"/>", -1},
        VersionCase{"byte-order mark", "\xEF\xBB\xBF<DATAPACKET Ver=\"9\"/>", 9},
        VersionCase{"another root", "<ROOT Ver=\"4\"/>", std::nullopt},
        VersionCase{"garbage", "Ver=\"4\" <<<", std::nullopt},
        VersionCase{"cut short", "<DATAPACKET Ver=\"4\"><METADATA>", std::nullopt},
        VersionCase{"empty", "", std::nullopt}),
    [](const auto &info) { return std::to_string(info.index); });

// Ties writer and reader together: 42 comes back as 42, and a packet written without a version
// gives no value rather than 0.
TEST(Packet, WrittenVersionReadsBack)
{
    DataSet ds({FieldDef("ru", FieldType::String, 64)});
    ds.CreateDataSet();
    EXPECT_EQ(PacketVersion(DataSetToPacket(ds, 42)), 42);
    EXPECT_EQ(PacketVersion(DataSetToPacket(ds)), std::nullopt);
    // Has definitions but was never created, so it is not open. Writing it must raise instead of
    // giving a packet without rows.
    DataSet closed({FieldDef("ru", FieldType::String, 64)});
    EXPECT_THROW(DataSetToPacket(closed), EDataSetError);
}

} // namespace
