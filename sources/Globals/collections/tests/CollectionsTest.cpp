// Tests of the shared list classes: ownership and freeing order, number search, text-list bounds
// and the comma text.
#include "Globals/collections/YRCollect.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Records the order in which the objects of a list are freed.
struct Tracked
{
    Tracked(int id, std::vector<int> &log) : id(id), log(log) {}
    ~Tracked() { log.push_back(id); }
    int id;
    // Held by reference, so the vector must outlive each object that logs to it. The tests declare
    // the log before the list for that reason.
    std::vector<int> &log;
};

using TrackedList = TbnObjectCollect<Tracked>;

// On an empty list the ids equal the indexes, so the numbers in the log can be read as original
// positions.
void fill(TrackedList &list, std::vector<int> &log, int n)
{
    for (int i = 0; i < n; ++i)
        list.Add(std::make_unique<Tracked>(i, log));
}

TEST(ObjectCollect, DestroyFreesEveryObjectLastFirst)
{
    std::vector<int> log;
    {
        TrackedList list;
        fill(list, log, 4);
        // Adding moves the pointers, also when the vector grows, so no object may be freed while
        // the list is being filled.
        EXPECT_TRUE(log.empty());
    }
    // Checked after the inner scope has ended, because here the list's destructor does the
    // freeing.
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1, 0}));
}

TEST(ObjectCollect, ClearFreesLastFirstAndEmpties)
{
    std::vector<int> log;
    TrackedList list;
    fill(list, log, 3);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // The list is still alive at this point, so these entries come from Clear and not from the
    // destructor.
    EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));
}

TEST(ObjectCollect, DeleteFreesOnlyThatObject)
{
    std::vector<int> log;
    TrackedList list;
    fill(list, log, 3);
    list.Delete(1);
    EXPECT_EQ(log, std::vector<int>{1});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->id, 0);
    // The entry behind the removed one moves down, so id 2 is now found at index 1.
    EXPECT_EQ(list.Items(1)->id, 2);
}

TEST(ObjectCollect, InsertPlacesAndOwns)
{
    std::vector<int> log;
    {
        TrackedList list;
        fill(list, log, 2);
        list.Insert(1, std::make_unique<Tracked>(9, log));
        // After the first insertion the ids are 0, 9, 1. Index 3 equals Count() and is still
        // allowed, so 8 goes to the end, giving 0, 9, 1, 8 and the reverse of that when the list
        // is freed.
        list.Insert(3, std::make_unique<Tracked>(8, log));
        ASSERT_EQ(list.Count(), 4);
        EXPECT_EQ(list[1]->id, 9);
        EXPECT_EQ(list[3]->id, 8);
        EXPECT_EQ(list.IndexOf(list[3]), 3);
    }
    EXPECT_EQ(log, (std::vector<int>{8, 1, 9, 0}));
}

TEST(ObjectCollect, IndexOutsideTheListRaisesAndChangesNothing)
{
    std::vector<int> log;
    TrackedList list;
    fill(list, log, 2);
    EXPECT_THROW(list.Items(-1), EListError);
    EXPECT_THROW(list.Items(2), EListError);
    EXPECT_THROW(list.Delete(2), EListError);
    // Insert accepts index 2 here as an append, so 3 is the first index it refuses. The pointer is
    // passed by value, so object 7 dies with the failed call instead of leaking.
    EXPECT_THROW(list.Insert(3, std::make_unique<Tracked>(7, log)), EListError);
    // The refused object is freed, the list keeps its own.
    EXPECT_EQ(log, std::vector<int>{7});
    EXPECT_EQ(list.Count(), 2);
}

TEST(ObjectCollect, TextTagStartsEmpty)
{
    TrackedList list;
    EXPECT_TRUE(list.Text.isEmpty());
}

struct MinMaxCase
{
    const char *name;
    std::vector<quint32> values;
    bool noComparison;
    // The expected results are indexes, not values; -1 stands for an empty list.
    int min;
    int max;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MinMaxCase. Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(const MinMaxCase &c, std::ostream *os) { *os << c.name; }

class ListNumericMinMax : public ::testing::TestWithParam<MinMaxCase>
{
};

TEST_P(ListNumericMinMax, FindsFirstOfEqualValues)
{
    const MinMaxCase &c = GetParam();
    TbnListNumeric list(c.noComparison);
    for (quint32 v : c.values)
        list.Add(v);
    EXPECT_EQ(list.IndexOfMin(), c.min);
    EXPECT_EQ(list.IndexOfMax(), c.max);
}

// UnsignedTopIsMaximum tells the two kinds of comparison apart: read as signed numbers, 0x80000000
// at index 2 would be the minimum and 1 at index 0 the maximum. The last argument turns each case
// name into a part of the test's name, so the names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListNumericMinMax,
    ::testing::Values(MinMaxCase{"Empty", {}, false, -1, -1},
                      MinMaxCase{"EmptyNoComparison", {}, true, -1, -1},
                      MinMaxCase{"One", {42}, false, 0, 0},
                      MinMaxCase{"FirstOfEqualMinimum", {5, 3, 3}, false, 1, 0},
                      MinMaxCase{"FirstOfEqualMaximum", {7, 7}, false, 0, 0},
                      MinMaxCase{"UnsignedTopIsMaximum", {1, 0xFFFFFFFFu, 0x80000000u, 0}, false, 3, 1},
                      MinMaxCase{"NoComparisonGivesFirst", {5, 1, 9}, true, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ListNumeric, CompareIsUnsignedAndNoComparisonAlwaysEqual)
{
    TbnListNumeric list;
    list.Add(1);
    list.Add(0xFFFFFFFFu);
    list.Add(1);
    EXPECT_EQ(list.Compare(0, 1), TbnListNumeric::kSmaller);
    EXPECT_EQ(list.Compare(1, 0), TbnListNumeric::kGreater);
    EXPECT_EQ(list.Compare(0, 2), TbnListNumeric::kEqual);

    // The values differ and are compared in both directions, so kEqual can only come from the
    // option.
    TbnListNumeric flat(true);
    flat.Add(1);
    flat.Add(2);
    EXPECT_EQ(flat.Compare(0, 1), TbnListNumeric::kEqual);
    EXPECT_EQ(flat.Compare(1, 0), TbnListNumeric::kEqual);
}

TEST(ListNumeric, IndexOfSearchesTheWholeUnsignedRange)
{
    TbnListNumeric list;
    EXPECT_EQ(list.IndexOf(5), -1);
    EXPECT_EQ(list.Add(0x80000001u), 0);
    EXPECT_EQ(list.Add(5), 1);
    EXPECT_EQ(list.Add(5), 2);
    // The value 5 is stored at 1 and 2, and the lower index is the one reported.
    EXPECT_EQ(list.IndexOf(5), 1);
    EXPECT_EQ(list.IndexOf(0x80000001u), 0);
    EXPECT_EQ(list.IndexOf(6), -1);
}

TEST(ListNumeric, DeleteAndClear)
{
    TbnListNumeric list;
    for (quint32 v : {10u, 20u, 30u})
        list.Add(v);
    // IndexOf gives 1 here. Were the value missing, its -1 would make Delete throw.
    list.Delete(list.IndexOf(20));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], 30u);
    // Index 2 was valid before the deletion; with two entries left it is the first one past the
    // end.
    EXPECT_THROW(list.Delete(2), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfMin(), -1);
}

TEST(WideStrings, GetOutsideTheListGivesEmptyText)
{
    TyrWideStrings list;
    EXPECT_EQ(list.Add(QStringLiteral("Пётр")), 0);
    EXPECT_EQ(list.Add(QString()), 1);
    EXPECT_EQ(list.Get(0), QStringLiteral("Пётр"));
    // An empty text stored at index 1 reads just like a missing entry, so the loop leaves that
    // index out and takes 2, which equals Count(), as the first one beyond the end.
    for (int index : {-1, 2, 1000})
        EXPECT_TRUE(list.Get(index).isEmpty()) << index;
}

TEST(WideStrings, DeleteOutsideTheListRaises)
{
    TyrWideStrings list;
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    for (int index : {-1, 2}) {
        // EXPECT_THROW would check only the type, and the message matters here as well.
        // ADD_FAILURE does not end the test, so the second index is still tried if the first
        // raises nothing.
        try {
            list.Delete(index);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const EListError &e) {
            EXPECT_STREQ(e.what(), "WideString index out of bounds");
        }
    }
    // Exactly "b" remains only if the refused deletions above removed nothing.
    list.Delete(0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), QStringLiteral("b"));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, GetOutsideTheListRaisesAndClearEmpties)
{
    TYRStringList list;
    EXPECT_EQ(list.Add(QStringLiteral("a.cod%/files/a.cod*15")), 0);
    EXPECT_EQ(list.Add(QString()), 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), QStringLiteral("a.cod%/files/a.cod*15"));
    EXPECT_EQ(list[1], QString());
    for (int index : {-1, 2, 1000})
        EXPECT_THROW(list.Get(index), EListError) << index;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Index 0 was readable before Clear, so the check must follow the current count.
    EXPECT_THROW(list.Get(0), EListError);
}

TEST(StringList, CommaTextQuotesOnlyWhatWouldNotSplitBack)
{
    struct Case
    {
        const char *name;
        QStringList items;
        QString expected;
    };
    // An item is quoted when it holds a character up to U+0020, a comma or a double quote. A quote
    // alone thus becomes four: one pair encloses it and the inner one is doubled. Tab, line break
    // and NUL fall under the first rule, while U+007F and the no-break space U+00A0 lie above the
    // limit and stay unquoted. Empty items among others need no quotes, since the commas around
    // them already mark their places.
    const Case cases[] = {
        {"no items", {}, QString()},
        {"one empty item", {QString()}, QStringLiteral("\"\"")},
        {"empty items among others stay empty", {QString(), QStringLiteral("a"), QString()}, QStringLiteral(",a,")},
        {"plain items", {QStringLiteral("a.cod%/files/a.cod*15"), QStringLiteral("QZ7.exe%/u/QZ7.exe*1.6.1.8")},
         QStringLiteral("a.cod%/files/a.cod*15,QZ7.exe%/u/QZ7.exe*1.6.1.8")},
        {"a blank", {QStringLiteral("Program Files"), QStringLiteral("x")}, QStringLiteral("\"Program Files\",x")},
        {"a comma", {QStringLiteral("a,b")}, QStringLiteral("\"a,b\"")},
        {"a double quote is doubled", {QStringLiteral("say \"hi\"")}, QStringLiteral("\"say \"\"hi\"\"\"")},
        {"a quote alone", {QStringLiteral("\"")}, QStringLiteral("\"\"\"\"")},
        {"a tab", {QStringLiteral("a\tb")}, QStringLiteral("\"a\tb\"")},
        {"a line break", {QStringLiteral("a\r\nb")}, QStringLiteral("\"a\r\nb\"")},
        {"a NUL character", {QString(QChar(u'\0')) + u'x'}, u'"' + QString(QChar(u'\0')) + QStringLiteral("x\"")},
        {"other characters are kept as they are", {QStringLiteral("Пётр;№1\u00a0\u007f")},
         QStringLiteral("Пётр;№1\u00a0\u007f")},
    };
    for (const Case &c : cases) {
        // Adds the row's name to a failure message, which would otherwise not tell which row was
        // running.
        SCOPED_TRACE(c.name);
        TYRStringList list;
        for (const QString &item : c.items)
            list.Add(item);
        EXPECT_EQ(list.CommaText(), c.expected);
    }
}

TEST(WideStrings, AddStoresACopy)
{
    TyrWideStrings list;
    QString text = QStringLiteral("abc");
    list.Add(text);
    // QString shares its data between copies until one is written to. This write detaches text,
    // and the list must keep the old characters.
    text[0] = u'x';
    EXPECT_EQ(list.Get(0), QStringLiteral("abc"));
}

} // namespace
