// Tests of the locate routines with their options, and of the blob text conversions.
#include "Globals/dataset/DataSetText.h"

#include "TestLabel.h"

#include <gtest/gtest.h>

namespace {

// Counterparties as the dictionary holds them, with a null and an empty name among them.
class Counterparties : public ::testing::Test
{
protected:
    // Rebuilds the same six rows before each test. The trailing numbers are record numbers, which
    // the case tables use as expected results.
    void SetUp() override
    {
        ds.EditFieldDefs() = {FieldDef("part", FieldType::SmallInt), FieldDef("Nf1", FieldType::WideString, 4096),
                          FieldDef("Nf2", FieldType::WideString, 4096), FieldDef("code", FieldType::String, 64),
                          FieldDef("id", FieldType::AutoInc), FieldDef::blob("ru", BlobSubtype::WideText)};
        ds.CreateDataSet();
        add(1, QVariant(), "null name", "A1");            // 1
        add(1, "", "empty name", "a1");                   // 2
        add(1, "ООО Ромашка", "Москва", "Ёлка");          // 3
        add(2, "ромашка-2", "Тверь", "ёлКА");             // 4
        // Holds nulls in Nf2 and code, and a run of "a" that makes a partial match overlap the
        // real one.
        add(2, "Зао aaab", QVariant(), QVariant());       // 5
        add(QVariant(), "без части", "x", "x");           // 6
        // Searches start from row 2, so a failed one can be told from one that moved to the first
        // or last row. A hit on row 1 also shows that the search does not begin at the current
        // record.
        ds.SetRecNo(2);
    }

    // An invalid QVariant stores null, while "" stores an empty text. Rows 1 and 2 differ in just
    // this way, and several cases depend on it.
    void add(const QVariant &part, const QVariant &nf1, const QVariant &nf2, const QVariant &code)
    {
        ds.Append();
        ds.FieldByName("part").SetValue(part);
        ds.FieldByName("Nf1").SetValue(nf1);
        ds.FieldByName("Nf2").SetValue(nf2);
        ds.FieldByName("code").SetValue(code);
        // The wide blob repeats Nf1, so blob searches can expect the same rows as text searches.
        // It is left unset for a null name, while an empty name still writes an empty blob.
        if (nf1.isValid())
            WideStrToBlobField(nf1.toString(), ds.FieldByName("ru"));
        ds.Post();
    }

    DataSet ds;
};

struct TextCase
{
    const char *what;
    const char *key;
    // Zero means whole-text equality that minds case. The lt flags are combined with a bitwise or.
    TLocateTextOptions options;
    int recNo; // 0: not found, the dataset stays on row 2
};
QZ7_TEST_LABEL(TextCase, what)

class LocateTextCases : public Counterparties, public ::testing::WithParamInterface<TextCase>
{
};

// The return value and the position are checked separately, because a hit on row 2 leaves the
// cursor where a miss would leave it. The empty-key case needs the first check to tell the two
// apart.
TEST_P(LocateTextCases, StopsOnTheFirstMatch)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(LocateText(ds, "Nf1", QString::fromUtf8(c.key), c.options), c.recNo != 0) << c.what;
    EXPECT_EQ(ds.RecNo(), c.recNo != 0 ? c.recNo : 2) << c.what;
}

// With "ромашка", starts-with passes over row 3, "ООО Ромашка", and takes row 4, while contains
// takes row 3 and ignores case without being asked to. "маш" starts none of the names, so a hit
// with both flags shows that contains wins. For "aab" in "aaab" the match begins at the second
// "a": a search that resumed after the failed partial match would miss it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateTextCases,
    ::testing::Values(
        TextCase{"equal", "ромашка-2", 0, 4},
        TextCase{"equality minds case", "РОМАШКА-2", 0, 0},
        TextCase{"ignore case", "РОМАШКА-2", ltIgnoreCase, 4},
        TextCase{"starts with, any case", "ооо ром", ltIgnoreCase | ltStartsWith, 3},
        TextCase{"starts with does not take a later occurrence", "ромашка", ltIgnoreCase | ltStartsWith, 4},
        TextCase{"starts with finds without case by itself", "ооо", ltStartsWith, 3},
        TextCase{"contains takes a later occurrence", "ромашка", ltContains, 3},
        TextCase{"contains is tested before starts with", "маш", ltContains | ltStartsWith, 3},
        TextCase{"an occurrence inside a partial match is found", "aab", ltContains, 5},
        TextCase{"empty key stops on an empty text, never on null", "", ltIgnoreCase | ltContains, 2},
        TextCase{"nothing matches", "нет такого", ltIgnoreCase | ltContains, 0}),
    [](const auto &info) { return std::to_string(info.index); });

TEST_F(Counterparties, LocateTextNeverStopsOnNull)
{
    // SetUp left the cursor on row 2, so this edit removes the only empty name. An empty key then
    // has no row to stop on.
    ds.Edit();
    ds.FieldByName("Nf1").Clear();
    ds.Post(); // now rows 1 and 2 are null
    // Moves off row 2, so that staying in place is seen at a different row.
    ds.Last();
    EXPECT_FALSE(LocateText(ds, "Nf1", "", 0));
    EXPECT_EQ(ds.RecNo(), 6);
}

TEST_F(Counterparties, LocateFieldsAcceptsEverySeparator)
{
    // The third key is in lower case and the stored text is "Тверь", so the search depends on
    // ltIgnoreCase. The number 2 is compared with a SmallInt field in the same call.
    const QVariantList keys{2, "ромашка-2", "тверь"};
    // Semicolons, commas and blanks all separate names, and empty pieces between them are dropped,
    // so the last list still gives three fields for the three keys.
    for (const char *list : {"part;Nf1;Nf2", "part, Nf1 Nf2", " ;part,,Nf1 ; Nf2;"}) {
        // Leaves row 4 after the previous round, so each list has to find it again.
        ds.First();
        EXPECT_TRUE(LocateFields(ds, list, keys, ltIgnoreCase)) << list;
        EXPECT_EQ(ds.RecNo(), 4) << list;
    }
    // These lists hold separators at most and so name no field. The exact message is compared, and
    // the cursor must stay on row 3.
    for (const char *list : {"", " ;, ", ";;"}) {
        ds.SetRecNo(3);
        try {
            LocateFields(ds, list, keys, 0);
            ADD_FAILURE() << "no exception for \"" << list << "\"";
        } catch (const EDataSetError &e) {
            EXPECT_STREQ(e.what(), "invalid KeyFields");
        }
        EXPECT_EQ(ds.RecNo(), 3);
    }
}

TEST_F(Counterparties, LocateFieldsRefusesAnAutoIncrementKey)
{
    ds.SetRecNo(3);
    try {
        // Row 1 has part 1 and the first generated id, so the keys as such could match. The call
        // is refused for the type of the id field, not for want of a matching row.
        LocateFields(ds, "part;id", QVariantList{1, 1}, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EDataSetError &e) {
        EXPECT_STREQ(e.what(), "unsupported DataType for field id");
    }
    EXPECT_EQ(ds.RecNo(), 3);
}

struct FieldsCase
{
    const char *what;
    const char *fields;
    // Either a single value for one field or a QVariantList with one value for each field. An
    // invalid QVariant stands for null.
    QVariant keys;
    TLocateTextOptions options;
    int recNo;
};
QZ7_TEST_LABEL(FieldsCase, what)

class LocateFieldsCases : public Counterparties, public ::testing::WithParamInterface<FieldsCase>
{
};

// All the keys must match within one row. A miss leaves the cursor on row 2, where SetUp put it.
TEST_P(LocateFieldsCases, StopsOnTheFirstRowMatchingAllKeys)
{
    const FieldsCase &c = GetParam();
    EXPECT_EQ(LocateFields(ds, c.fields, c.keys, c.options), c.recNo != 0) << c.what;
    EXPECT_EQ(ds.RecNo(), c.recNo != 0 ? c.recNo : 2) << c.what;
}

// "без части" is in row 6, whose part is null, so a number key of 1 finds nothing there. A null
// key does match a null field, and for 8-bit text an empty key matches one too: row 5 has part 2
// and a null code. That differs from LocateText, which passes over nulls. The key "x" for a number
// field is a plain miss and raises nothing. Without case "ёлка" stops at row 3, "Ёлка"; with case
// "ёлКА" goes on to row 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateFieldsCases,
    ::testing::Values(
        FieldsCase{"null key matches a null field", "Nf1", QVariant(), 0, 1},
        FieldsCase{"null key on two fields", "part;Nf2", QVariantList{2, QVariant()}, 0, 5},
        FieldsCase{"number never matches a null field", "part;Nf1", QVariantList{1, "без части"}, 0, 0},
        FieldsCase{"a number given as text", "part", "2", 0, 4},
        FieldsCase{"a key the field cannot hold", "part", "x", 0, 0},
        FieldsCase{"8-bit text without case (Ё)", "code", QString::fromUtf8("ёлка"), ltIgnoreCase, 3},
        FieldsCase{"8-bit text with case", "code", QString::fromUtf8("ёлКА"), 0, 4},
        FieldsCase{"8-bit empty key matches a null field's empty text", "part;code", QVariantList{2, ""}, 0, 5},
        FieldsCase{"wide blob starts with", "ru", QString::fromUtf8("РОМ"), ltIgnoreCase | ltStartsWith, 4},
        FieldsCase{"wide blob contains", "ru", QString::fromUtf8("aaa"), ltContains, 5},
        FieldsCase{"wide string equal", "Nf2", QString::fromUtf8("Москва"), 0, 3},
        FieldsCase{"nothing", "Nf2", QString::fromUtf8("Киев"), ltIgnoreCase, 0}),
    [](const auto &info) { return std::to_string(info.index); });

TEST_F(Counterparties, TooFewKeyValuesRaiseAndKeepThePlace)
{
    // One value for two fields is an error rather than a search on the first field alone.
    EXPECT_THROW(LocateFields(ds, "part;Nf1", 1, 0), EDataSetError);
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST(BlobText, WideTextIsUtf16LittleEndian)
{
    DataSet ds({FieldDef::blob("ru", BlobSubtype::Binary)});
    ds.CreateDataSet();
    ds.Append();
    // The same Field object is used through all the steps below, including after Post, and shows
    // the current content of the record each time.
    Field ru = ds.Fields(0);
    WideStrToBlobField("abc", ru);
    // The length is given because the text holds zero bytes; without it the array would end after
    // "a".
    EXPECT_EQ(ru.AsBytes(), QByteArray("a\0b\0c\0", 6));
    EXPECT_EQ(BlobFieldToWideStr(ru), "abc");
    WideStrToBlobField(QString::fromUtf8("Жё"), ru);
    // Ж is U+0416 and ё is U+0451, so with the low byte first they are stored as 16 04 51 04.
    EXPECT_EQ(ru.AsBytes(), QByteArray("\x16\x04\x51\x04", 4));
    EXPECT_EQ(BlobFieldToWideStr(ru), QString::fromUtf8("Жё"));

    WideStrToBlobField("", ru);
    EXPECT_FALSE(ru.IsNull()); // zero bytes, not null
    EXPECT_EQ(ru.AsBytes().size(), 0);
    ru.Clear();
    // A null blob and an empty one both read as empty text, so a caller that must tell them apart
    // has to ask IsNull.
    EXPECT_EQ(BlobFieldToWideStr(ru), "");

    const QByteArray param = WideStrToParam("abc");
    EXPECT_EQ(param, QByteArray("a\0b\0c\0", 6));
    EXPECT_EQ(ParamToWideStr(param), "abc");
    // QByteArray treats null and empty as equal in ==, so isNull is checked on its own here and
    // for BlobFieldToParam below. The field is null at this point, yet its parameter comes out
    // empty and not null.
    EXPECT_FALSE(WideStrToParam("").isNull());
    EXPECT_EQ(BlobFieldToParam(ru), QByteArray(""));
    EXPECT_FALSE(BlobFieldToParam(ru).isNull());

    WideStrToBlobField("xy", ru);
    ds.Post();
    DataSet other({FieldDef::blob("d8", BlobSubtype::Binary)});
    other.CreateDataSet();
    other.Append();
    // Copies the bytes between fields of two datasets. The target record is still being inserted,
    // and the value is read back from it before any Post.
    CopyBlobField(ru, other.Fields(0));
    EXPECT_EQ(other.Fields(0).AsBytes(), QByteArray("x\0y\0", 4));
}

// Applies to reading too: a WideString field has text, but the blob routine raises rather than
// return it.
TEST(BlobText, NonBlobFieldsHaveNoBlobText)
{
    DataSet ds({FieldDef("s", FieldType::WideString)});
    ds.CreateDataSet();
    ds.AppendRecord({"x"});
    EXPECT_THROW(BlobFieldToWideStr(ds.Fields(0)), EDataSetError);
}

} // namespace
