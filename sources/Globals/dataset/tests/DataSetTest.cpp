// Tests of the dataset: editing states, cursor, auto-increment, value conversions, nested user
// lists following their master row, change log, bookmarks and held change signals.
#include "Globals/dataset/DataSet.h"

#include <QSignalSpy>

#include "TestLabel.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The order of the fields matters: AppendRecord and InsertRecord in the tests below fill them by
// position as id, n, p, r. A null given for id lets the dataset number the row, and n is required,
// so a row without a name cannot be posted.
std::vector<FieldDef> userFields()
{
    return {FieldDef("id", FieldType::AutoInc), FieldDef("n", FieldType::String, 64, true),
            FieldDef::blob("p", BlobSubtype::Binary, 1024), FieldDef("r", FieldType::SmallInt)};
}

// tppa comes first, so a one-value AppendRecord on the master fills it and leaves the rest null.
// The users of a row live in the nested field u, with the same layout as userFields().
std::vector<FieldDef> configFields()
{
    return {FieldDef("tppa", FieldType::String, 512), FieldDef("ReferMin", FieldType::Integer),
            FieldDef("ReferMax", FieldType::Integer), FieldDef("beginSave", FieldType::Boolean),
            FieldDef::nested("u", userFields())};
}

// A list of names as the cursor sees them, from the first row on.
QStringList names(DataSet &ds, const QString &field = QStringLiteral("n"))
{
    // The walk moves the cursor and leaves it at Eof, so a test that depends on the current row
    // must position it again afterwards.
    QStringList out;
    ds.First();
    while (!ds.Eof()) {
        out << ds.FieldByName(field).AsString();
        ds.Next();
    }
    return out;
}

// Sets the name alone; id comes from the auto-increment. The cursor ends on the last row added.
void addNames(DataSet &ds, const QStringList &list)
{
    for (const QString &n : list) {
        ds.Append();
        ds.FieldByName("n").SetAsString(n);
        ds.Post();
    }
}

// Walks one record through insert, cancelled edit and posted edit, checking the state and the
// visible value after the steps.
TEST(DataSetEditing, StatesOfAppendEditPostCancel)
{
    DataSet ds(userFields());
    EXPECT_EQ(ds.State(), DataSetState::Inactive);
    // Navigation needs an open dataset; on a closed one it raises instead of doing nothing.
    EXPECT_THROW(ds.First(), EDataSetError);
    ds.CreateDataSet();
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());

    // A value cannot be set outside edit and insert.
    EXPECT_THROW(ds.FieldByName("n").SetAsString("x"), EDataSetError);

    ds.Append();
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    EXPECT_FALSE(ds.Modified());
    ds.FieldByName("n").SetAsString("Иванов");
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("n").AsString(), "Иванов");

    ds.Edit();
    ds.FieldByName("n").SetAsString("Петров");
    EXPECT_EQ(ds.FieldByName("n").AsString(), "Петров"); // the buffer is read while editing
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("n").AsString(), "Иванов");

    // The same edit as before, now posted: the value stays, and the count of 1 shows that the row
    // was replaced and not added again.
    ds.Edit();
    ds.FieldByName("n").SetAsString("Петров");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("n").AsString(), "Петров");
    EXPECT_EQ(ds.RecordCount(), 1);
}

// A refused Post must leave the record in Insert, so that the missing value can be filled in and
// Post called again without losing the record.
TEST(DataSetEditing, RequiredFieldKeepsTheRecordInInsert)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    ds.Append();
    EXPECT_THROW(ds.Post(), EDataSetError);
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    ds.FieldByName("n").SetAsString("x");
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DataSetEditing, EditOnEmptyInsertsAndNavigationPostsOrCancels)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    ds.Edit();
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    ds.FieldByName("n").SetAsString("a");
    ds.First(); // a modified record is posted
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 1);

    ds.Append(); // an untouched new record is dropped
    // n is still null here, so an attempt to post would raise as in the test above. Passing
    // without an exception shows that the record was dropped.
    ds.Last();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DataSetEditing, InsertPlacesBeforeCurrentAndAppendAtEnd)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    addNames(ds, {"a", "c"});
    ds.Last();
    ds.Insert();
    ds.FieldByName("n").SetAsString("b");
    ds.Post();
    // The new row took the place of c, which moved to 3.
    EXPECT_EQ(ds.RecNo(), 2);
    // The cursor is on row 2, yet the row goes to the end: appending does not depend on the
    // current row.
    ds.AppendRecord({QVariant(), "d"});
    EXPECT_EQ(names(ds), QStringList({"a", "b", "c", "d"}));
}

TEST(DataSetEditing, DeleteKeepsPositionAndInsertStateCancels)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    // With no row to delete, the call raises.
    EXPECT_THROW(ds.Delete(), EDataSetError);
    addNames(ds, {"a", "b", "c"});
    ds.SetRecNo(2);
    // Row 2 was b; c moves up into its place and becomes current.
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("n").AsString(), "c");
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("n").AsString(), "a"); // the last row went: back to the new last
    ds.Append();
    ds.FieldByName("n").SetAsString("z");
    // In Insert the pending record z is discarded and the stored row a is not touched.
    ds.Delete();
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(names(ds), QStringList({"a"}));
}

TEST(DataSetCursor, BofAndEofFollowTheCursor)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    addNames(ds, {"a", "b"});
    ds.First();
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    // Moving back from the first row leaves the cursor where it is.
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    EXPECT_FALSE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Next(); // past the last row: Eof, the cursor stays
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    // MoveBy returns the signed number of rows really moved: five back from row 2 reaches row 1
    // after one step, hence -1.
    EXPECT_EQ(ds.MoveBy(-5), -1);
    EXPECT_TRUE(ds.Bof());
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST(DataSetAutoInc, NumbersFromOneAndMaxPlusOne)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    ds.Append();
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 1); // visible while inserting
    ds.FieldByName("n").SetAsString("a");
    ds.Post();
    ds.InsertRecord({QVariant(), "b"});
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 2);
    ds.AppendRecord({10, "c"}); // a given number is kept
    ds.AppendRecord({QVariant(), "d"});
    // The ids present are 1, 2 and 10, so the next is 10 + 1 = 11.
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 11);
    // Removes d, the row just appended, with id 11. The highest remaining id is 10 again, so e
    // receives 11 too: a number freed at the top is given out again.
    ds.Delete();
    ds.AppendRecord({QVariant(), "e"});
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 11);
}

// One conversion: the value set, the value expected in the field and its text. When refused is
// true, stored and text are not looked at, and the set must raise instead.
struct Conversion
{
    const char *what;
    FieldDef def;
    QVariant in;
    QVariant stored;
    QString text;
    bool refused = false;
};
QZ7_TEST_LABEL(Conversion, what)

class FieldConversion : public ::testing::TestWithParam<Conversion>
{
};

// Each case gets a dataset with a single field and an inserted record that is never posted, so the
// values are read back from the edit buffer.
TEST_P(FieldConversion, StoresInTheFieldsTypeAndShowsText)
{
    const Conversion &c = GetParam();
    DataSet ds({c.def});
    ds.CreateDataSet();
    ds.Append();
    Field f = ds.Fields(0);
    if (c.refused) {
        EXPECT_THROW(f.SetValue(c.in), EDataSetError) << c.what;
        // A refused value must not leave a partial result behind.
        EXPECT_TRUE(f.IsNull());
        return;
    }
    f.SetValue(c.in);
    EXPECT_EQ(f.Value(), c.stored) << c.what;
    // QVariant compares numbers of different types by value, so an int 42 equals a qlonglong 42.
    // The type is therefore checked apart from the value.
    EXPECT_EQ(f.Value().typeId(), c.stored.typeId()) << c.what;
    EXPECT_EQ(f.AsString(), c.text) << c.what;
}

// The refusals are "4x", which is not a number, and 40000, which is above the SmallInt maximum of
// 32767. Ω has no place in Windows-1251 and turns into "?", while Ж and № have one and stay. The
// wide blob is built with an explicit length of 4, because a plain C string would end at its first
// zero byte. The index serves as the test name, since GoogleTest does not accept the spaces and
// commas of the labels there.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldConversion,
    ::testing::Values(
        Conversion{"string cut to size", FieldDef("s", FieldType::String, 3), "abcdef", "abc", "abc"},
        Conversion{"string keeps Windows-1251 only", FieldDef("s", FieldType::String, 10), QString::fromUtf8("ЖΩ№"),
                   QString::fromUtf8("Ж?№"), QString::fromUtf8("Ж?№")},
        Conversion{"wide string keeps all", FieldDef("s", FieldType::WideString, 10), QString::fromUtf8("ЖΩ"),
                   QString::fromUtf8("ЖΩ"), QString::fromUtf8("ЖΩ")},
        Conversion{"integer from text", FieldDef("i", FieldType::Integer), " 42 ", 42, "42"},
        Conversion{"integer refuses letters", FieldDef("i", FieldType::Integer), "4x", QVariant(), "", true},
        Conversion{"small integer range", FieldDef("i", FieldType::SmallInt), 40000, QVariant(), "", true},
        Conversion{"large integer", FieldDef("i", FieldType::LargeInt), "9000000000", qlonglong(9000000000LL),
                   "9000000000"},
        Conversion{"boolean from text", FieldDef("b", FieldType::Boolean), "TRUE", true, "True"},
        Conversion{"float with comma", FieldDef("f", FieldType::Float), "2,5", 2.5, "2.5"},
        Conversion{"date from short format", FieldDef("d", FieldType::Date), "31.12.2024", QDate(2024, 12, 31),
                   "31.12.2024"},
        Conversion{"date-time text", FieldDef("t", FieldType::DateTime), "01.02.2023 04:05:06.789",
                   QDateTime(QDate(2023, 2, 1), QTime(4, 5, 6, 789)), "01.02.2023 04:05:06.789"},
        Conversion{"wide blob from text", FieldDef::blob("w", BlobSubtype::WideText), "ab", QByteArray("a\0b\0", 4),
                   "ab"},
        Conversion{"empty text clears a number", FieldDef("i", FieldType::Integer), "", QVariant(), ""}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(DataSetFields, NullReadsAndLookup)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    ds.AppendRecord({QVariant(), "x"});
    Field r = ds.FieldByName("R"); // names are found without regard to case
    EXPECT_TRUE(r.IsNull());
    // Null reads as 0 or as empty text, so only IsNull tells it from a stored 0.
    EXPECT_EQ(r.AsInteger(), 0);
    EXPECT_EQ(r.AsString(), "");
    // The two lookups differ on an unknown name: FindField returns an invalid field to be tested,
    // FieldByName raises.
    EXPECT_FALSE(ds.FindField("nope").IsValid());
    EXPECT_THROW(ds.FieldByName("nope"), EDataSetError);
}

TEST(DataSetFields, DefaultsAndNewRecordHandler)
{
    DataSet ds({FieldDef("ru", FieldType::String, 64), FieldDef("part", FieldType::SmallInt)});
    // The default is text, set before the dataset opens; the new record shows it as the number 1.
    ds.EditFieldDefs()[1].defaultExpression = "1";
    ds.CreateDataSet();
    // The handler runs inside Append. Its SetAsString does not count as a change, although the
    // same call made after Append sets Modified.
    QObject::connect(&ds, &DataSet::newRecord, [&ds] { ds.FieldByName("ru").SetAsString("шт"); });
    ds.Append();
    EXPECT_EQ(ds.FieldByName("part").Value(), QVariant(1));
    EXPECT_EQ(ds.FieldByName("ru").AsString(), "шт");
    EXPECT_FALSE(ds.Modified()); // defaults alone do not make a change
}

// The configuration with its user list: the detail shows the users of the master's current row.
class NestedUsers : public ::testing::Test
{
protected:
    // The master needs its field list, with u in it, before it is opened. Opening cdsK also opens
    // the bound cdsIus, which no test opens itself.
    void SetUp() override
    {
        cdsK.setObjectName("cdsK");
        cdsIus.setObjectName("cdsIus");
        cdsK.EditFieldDefs() = configFields();
        cdsIus.SetDataSetField(&cdsK, "u"); // bound while the master is closed
        cdsK.CreateDataSet();
    }

    // The detail is declared after its master, so it is destroyed first, while the master still
    // exists.
    DataSet cdsK;
    DataSet cdsIus{userFields()};
};

TEST_F(NestedUsers, DetailFollowsTheMasterRow)
{
    ASSERT_TRUE(cdsIus.Active());
    EXPECT_THROW(cdsIus.Append(), EDataSetError); // no master row yet

    cdsK.AppendRecord({"first"});
    cdsIus.AppendRecord({QVariant(), "Aдминистратор"});
    cdsIus.AppendRecord({QVariant(), "user"});
    // The appended row becomes the master's current one, so the detail switches to that row's
    // list, which is still empty.
    cdsK.AppendRecord({"second"});
    EXPECT_TRUE(cdsIus.IsEmpty());
    cdsIus.AppendRecord({QVariant(), "other"});
    EXPECT_EQ(cdsIus.FieldByName("id").AsInteger(), 1); // numbering is per list

    cdsK.First();
    EXPECT_EQ(names(cdsIus), QStringList({"Aдминистратор", "user"}));
    cdsK.Next();
    EXPECT_EQ(names(cdsIus), QStringList({"other"}));

    // The second row was the last, so the cursor falls back to the first and the detail shows its
    // users again.
    cdsK.Delete();
    EXPECT_EQ(names(cdsIus), QStringList({"Aдминистратор", "user"}));
    cdsK.Close();
    EXPECT_FALSE(cdsIus.Active());
}

// An edit left open in the detail must be stored under the master row it belongs to before the
// master moves on; otherwise it would be lost or land in another row's list.
TEST_F(NestedUsers, MovingTheMasterPostsTheDetailAndScrollsIt)
{
    cdsK.AppendRecord({"first"});
    cdsIus.AppendRecord({QVariant(), "a"});
    cdsK.AppendRecord({"second"});
    cdsK.First();
    // Created after the setup moves, so that their signals are not counted.
    QSignalSpy scrolled(&cdsIus, &DataSet::currentChanged);
    cdsIus.Edit();
    cdsIus.FieldByName("n").SetAsString("edited");
    // Posts the pending "edited" into the first row's list, then shows the empty list of the
    // second.
    cdsK.Next();
    EXPECT_EQ(cdsIus.State(), DataSetState::Browse);
    EXPECT_GE(scrolled.count(), 1); // the user list shows another record's users
    EXPECT_TRUE(cdsIus.IsEmpty());
    cdsK.First();
    EXPECT_EQ(names(cdsIus), QStringList({"edited"}));
}

TEST_F(NestedUsers, RebuiltConfigurationGetsTheAdministrator)
{
    // The configuration rebuilt from the user list's own fields, as start-up does it.
    DataSet k;
    k.EditFieldDefs() = {FieldDef("tppa", FieldType::String, 512), FieldDef("u", FieldType::Nested)};
    // Name, type, size and required are copied; the blob subtype is not among the arguments
    // passed.
    for (const FieldDef &d : cdsIus.FieldDefs())
        k.EditFieldDefs()[1].children.push_back(FieldDef(d.name, d.type, d.size, d.required));
    DataSet users;
    // This detail has no field definitions of its own. After binding and opening it works with
    // those of the nested field, which is why "id" is found below.
    users.SetDataSetField(&k, "u");
    k.CreateDataSet();
    // On an open dataset with no rows, First is allowed and does nothing harmful to the insert
    // that follows.
    k.First();
    k.InsertRecord({""});
    users.First();
    users.InsertRecord({QVariant(), "Aдминистратор", QByteArray("D41D8CD98F00B204E9800998ECF8427E"), 0});
    EXPECT_EQ(users.FieldByName("id").AsInteger(), 1);
    EXPECT_EQ(users.RecordCount(), 1);
}

TEST_F(NestedUsers, DetailRowsOfARecordBeingInserted)
{
    // An unposted master record is enough to hold detail rows, whereas an empty master refuses
    // them, as DetailFollowsTheMasterRow shows.
    cdsK.Append();
    cdsIus.AppendRecord({QVariant(), "new"});
    EXPECT_EQ(cdsIus.RecordCount(), 1);
    cdsK.Cancel(); // the record and its users are gone
    EXPECT_TRUE(cdsK.IsEmpty());
    EXPECT_TRUE(cdsIus.IsEmpty());

    cdsK.Append();
    cdsK.FieldByName("tppa").SetAsString("x");
    cdsIus.AppendRecord({QVariant(), "kept"});
    // Posting the master keeps the users added while it was being inserted.
    cdsK.Post();
    EXPECT_EQ(names(cdsIus), QStringList({"kept"}));
}

TEST_F(NestedUsers, DetailEditsAreInTheMastersChangeLog)
{
    cdsK.AppendRecord({"cfg"});
    cdsIus.AppendRecord({QVariant(), "a"});
    // Makes cfg and a the base state, so the later CancelUpdates returns to them and not to an
    // empty dataset.
    cdsK.MergeChangeLog();
    EXPECT_EQ(cdsK.ChangeCount(), 0);

    cdsIus.AppendRecord({QVariant(), "b"});
    // Moves from the new b to the merged a, so the edit is a change to a merged row.
    cdsIus.First();
    cdsIus.Edit();
    cdsIus.FieldByName("n").SetAsString("renamed");
    cdsIus.Post();
    // The appended b and the renamed a make two changes. Master and detail report the same count
    // because they share one log.
    EXPECT_EQ(cdsK.ChangeCount(), 2);
    EXPECT_EQ(cdsIus.ChangeCount(), 2);

    // Called on the detail, it also brings the master's count to 0.
    cdsIus.CancelUpdates();
    EXPECT_EQ(cdsK.ChangeCount(), 0);
    EXPECT_EQ(names(cdsIus), QStringList({"a"}));
}

TEST(DataSetChangeLog, CancelUpdatesRestoresTheMergedState)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    addNames(ds, {"a", "b"});
    ds.MergeChangeLog();
    ds.First();
    ds.Edit();
    ds.FieldByName("n").SetAsString("changed");
    ds.Post();
    ds.Last();
    ds.Delete();
    addNames(ds, {"new"});
    // One change each for the edited a, the deleted b and the added row. Cancelling must undo all
    // three kinds, bringing b back in its old place.
    EXPECT_EQ(ds.ChangeCount(), 3);
    EXPECT_EQ(names(ds), QStringList({"changed", "new"}));
    ds.CancelUpdates();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(names(ds), QStringList({"a", "b"}));
}

// What moves the content generation (a saver's "changed since the file"): every change of the
// rows, a nested row's included; never looking, filtering or merging the change log.
TEST(DataSetChangeLog, ContentGenerationMovesWithTheRowsOnly)
{
    // The steps below run in order on this one dataset and build on each other: "revert" needs the
    // change made by "post" and the base set by "merge", and "delete" needs the rows that "revert"
    // leaves. Moving a step can change what the others prove.
    DataSet ds(userFields());
    ds.CreateDataSet();
    addNames(ds, {"a", "b", "c"});
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool moves;
    };
    const Step steps[] = {
        {"merge", [&] { ds.MergeChangeLog(); }, false},
        {"navigate", [&] { ds.Last(); ds.First(); }, false},
        {"filter", [&] { ds.SetFilter(QStringLiteral("n = 'a'")); ds.SetFiltered(true); ds.SetFiltered(false); }, false},
        {"edit without post", [&] { ds.Edit(); ds.Cancel(); }, false},
        {"post", [&] { ds.Edit(); ds.FieldByName("n").SetAsString("x"); ds.Post(); }, true},
        {"revert", [&] { ds.CancelUpdates(); }, true},
        {"delete", [&] { ds.Delete(); }, true},
        {"append", [&] { addNames(ds, {"d"}); }, true},
        {"empty", [&] { ds.EmptyDataSet(); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Read anew before each step, so a step is judged by its own effect. Only a difference is
        // tested, not the size of the jump.
        const quint64 before = ds.ContentGeneration();
        step.act();
        EXPECT_EQ(ds.ContentGeneration() != before, step.moves);
    }
}

TEST_F(NestedUsers, DetailEditsMoveTheMastersContentGeneration)
{
    cdsK.AppendRecord({"cfg"});
    // Taken after the master row is stored, so only the detail's append can move it.
    const quint64 before = cdsK.ContentGeneration();
    cdsIus.AppendRecord({QVariant(), "a"});
    EXPECT_NE(cdsK.ContentGeneration(), before);
}

TEST(DataSetCursor, BookmarksReturnToTheirRow)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    addNames(ds, {"a", "b", "c"});
    ds.SetRecNo(2);
    const Bookmark b = ds.GetBookmark();
    ds.First();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.FieldByName("n").AsString(), "b");
    // The function in the argument moves the cursor to the last row and takes its bookmark. b
    // marks row 2, which comes before row 3, so the result is negative. The cursor has moved,
    // hence the GotoBookmark that follows.
    EXPECT_LT(ds.CompareBookmarks(b, [&] { ds.Last(); return ds.GetBookmark(); }()), 0);
    ds.GotoBookmark(b);
    ds.Delete();
    // A bookmark belongs to its row and not to a position: once the row is gone, going to it
    // raises, although c now stands in its place.
    EXPECT_FALSE(ds.BookmarkValid(b));
    EXPECT_THROW(ds.GotoBookmark(b), EDataSetError);
}

TEST(DataSetSignals, HeldWhileControlsAreDisabled)
{
    DataSet ds(userFields());
    ds.CreateDataSet();
    addNames(ds, {"a", "b", "c"});
    // The spies are made after the rows are filled, so they start from zero.
    QSignalSpy moved(&ds, &DataSet::currentChanged);
    QSignalSpy reset(&ds, &DataSet::rowsReset);
    QSignalSpy inserted(&ds, &DataSet::rowInserted);
    ds.DisableControls();
    ds.First();
    ds.Next();
    ds.AppendRecord({QVariant(), "d"});
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    // First, Next and the append were held back; releasing them gives one currentChanged and one
    // rowsReset in place of the separate signals.
    ds.EnableControls();
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(reset.count(), 1);

    ds.First();
    EXPECT_EQ(moved.count(), 2);
    ds.AppendRecord({QVariant(), "e"});
    // The count of 1 is for e alone: the insertion of d was covered by rowsReset and is not
    // reported afterwards.
    EXPECT_EQ(inserted.count(), 1);
}

// One search and the row it should end on. With recNo 0, Locate must return false and leave the
// cursor alone.
struct LocateCase
{
    const char *what;
    const char *fields;
    QVariant keys;
    LocateOptions options;
    int recNo; // 0: not found
};
QZ7_TEST_LABEL(LocateCase, what)

class DataSetLocate : public ::testing::TestWithParam<LocateCase>
{
};

TEST_P(DataSetLocate, FindsTheFirstMatchingRow)
{
    const LocateCase &c = GetParam();
    DataSet ds(userFields());
    ds.CreateDataSet();
    ds.AppendRecord({QVariant(), "Иванов", QVariant(), 1});
    ds.AppendRecord({QVariant(), "иванова", QVariant(), 2});
    ds.AppendRecord({QVariant(), "Петров", QVariant(), QVariant()});
    // Starting on row 2 proves two things: a match on row 1 shows that the search does not begin
    // at the current row, and a failed search must still leave RecNo at 2.
    ds.SetRecNo(2);
    EXPECT_EQ(ds.Locate(c.fields, c.keys, c.options), c.recNo != 0) << c.what;
    EXPECT_EQ(ds.RecNo(), c.recNo != 0 ? c.recNo : 2) << c.what;
}

// The partial key "Иван" matches the start of row 1. "ИВАНОВА" is longer than the name in row 1,
// so the first match is row 2. In the two-field case the text "2" matches the SmallInt 2. In the
// last case r is 1 in row 1 only, whose name differs, and the row named "Петров" has a null r, so
// no row fits both keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataSetLocate,
    ::testing::Values(LocateCase{"exact", "n", "Петров", 0, 3},
                      LocateCase{"exact is case-sensitive", "n", "петров", 0, 0},
                      LocateCase{"case-insensitive", "n", "петров", loCaseInsensitive, 3},
                      LocateCase{"partial", "n", "Иван", loPartialKey, 1},
                      LocateCase{"partial, case-insensitive", "n", "ИВАНОВА", loPartialKey | loCaseInsensitive, 2},
                      LocateCase{"two fields", "n;r", QVariantList{"иванова", "2"}, 0, 2},
                      LocateCase{"null key", "r", QVariant(), 0, 3},
                      LocateCase{"number never null", "r;n", QVariantList{1, "Петров"}, 0, 0}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(DataSetLookup, GivesTheResultFieldWithoutMoving)
{
    DataSet ds({FieldDef("alpha", FieldType::String, 2), FieldDef("PP", FieldType::String, 32)});
    ds.CreateDataSet();
    ds.AppendRecord({"RU", "Россия"});
    ds.AppendRecord({"UZ", "Узбекистан"});
    // Puts the cursor on RU, so the match for UZ lies on another row and a Lookup that moved the
    // cursor would show in RecNo.
    ds.First();
    EXPECT_EQ(ds.Lookup("alpha", "UZ", "PP").toString(), "Узбекистан");
    // A key that is not found gives an invalid QVariant and no exception.
    EXPECT_FALSE(ds.Lookup("alpha", "KZ", "PP").isValid());
    EXPECT_EQ(ds.RecNo(), 1);
}

} // namespace
