// Tests of the expression and callback filters and of the index order, and of how posted
// records move in the filtered, ordered view.
#include "Globals/dataset/DataSet.h"

#include "TestLabel.h"
#include "tests/support/RussianText.h"

#include <gtest/gtest.h>

namespace {

// Counterparties: Nf1 wide text, part, alpha (8-bit, may be null).
void fill(DataSet &ds)
{
    // Values passed to AppendRecord go in by field position, so the order here fixes the order in
    // the rows below. The id is a plain Integer with given values, which lets the expected lists
    // name rows directly.
    ds.EditFieldDefs() = {FieldDef("id", FieldType::Integer), FieldDef("Nf1", FieldType::WideString, 4096),
                      FieldDef("part", FieldType::SmallInt), FieldDef("alpha", FieldType::String, 2)};
    ds.CreateDataSet();
    ds.AppendRecord({1, "ООО Ромашка", 1, "RU"});
    ds.AppendRecord({2, "ао василёк", 2, "UZ"});
    // The one null alpha. It separates "is null", "<>" and the null-first order from plain text
    // comparison.
    ds.AppendRecord({3, "Zeta GmbH", 1, QVariant()});
    ds.AppendRecord({4, "ооо ландыш", 2, "RU"});
    // The apostrophe is there for the filter case that doubles a quote inside a literal.
    ds.AppendRecord({5, "alpha's", 1, "KZ"});
}

// Walks the view from First to Eof, so the result shows both which rows pass and their order. The
// cursor is left at the end, and callers that need a certain row must move to it afterwards.
QList<int> ids(DataSet &ds)
{
    QList<int> out;
    ds.First();
    while (!ds.Eof()) {
        out << ds.FieldByName("id").AsInteger();
        ds.Next();
    }
    return out;
}

struct ExpressionCase
{
    const char *expression;
    bool caseInsensitive;
    QList<int> ids;
};
QZ7_TEST_LABEL(ExpressionCase, expression)

class FilterExpression : public ::testing::TestWithParam<ExpressionCase>
{
};

// Setting the text and switching filtering on are separate steps. The count stays 5 after
// SetFilter, changes with SetFiltered(true), and returns to 5 when filtering is switched off,
// because hidden rows stay stored.
TEST_P(FilterExpression, KeepsTheMatchingRows)
{
    const ExpressionCase &c = GetParam();
    DataSet ds;
    fill(ds);
    ds.SetFilterCaseInsensitive(c.caseInsensitive);
    ds.SetFilter(c.expression);
    EXPECT_EQ(ds.RecordCount(), 5) << "a filter applies only while filtering is on";
    ds.SetFiltered(true);
    EXPECT_EQ(ids(ds), c.ids) << c.expression;
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 5);
}

// "not" binds tighter than "or": "not part=1 or id<2" gives rows 2 and 4 from the first half and
// row 1 from the second, whereas negating the whole would give only 2 and 4. In '%ас_л%' the
// underscore stands for exactly one character, the "и" of "василёк". A quoted number compares with
// a SmallInt field, a doubled quote stands for one quote, and an empty expression keeps every row.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterExpression,
    ::testing::Values(ExpressionCase{"part=1", false, {1, 3, 5}},
                      ExpressionCase{"part = '2'", false, {2, 4}},
                      ExpressionCase{"alpha<>'UZ'", false, {1, 4, 5}}, // a null alpha is not <> 'UZ'
                      ExpressionCase{"alpha <> 'uz'", true, {1, 4, 5}},
                      ExpressionCase{"alpha = 'ru'", false, {}},
                      ExpressionCase{"alpha = 'ru'", true, {1, 4}},
                      ExpressionCase{"Nf1 like 'ооо%'", false, {4}},
                      ExpressionCase{"Nf1 like 'ооо%'", true, {1, 4}},
                      ExpressionCase{"Nf1 like '%ас_л%'", false, {2}},
                      ExpressionCase{"Nf1 not like '%о%'", true, {3, 5}},
                      ExpressionCase{"Nf1 = 'alpha''s'", false, {5}},
                      ExpressionCase{"alpha is null", false, {3}},
                      ExpressionCase{"alpha is not null and part >= 2", false, {2, 4}},
                      ExpressionCase{"part=1 and (alpha='RU' or alpha is null)", false, {1, 3}},
                      ExpressionCase{"not part=1 or id<2", false, {1, 2, 4}},
                      ExpressionCase{"[part] > 1", false, {2, 4}},
                      ExpressionCase{"", false, {1, 2, 3, 4, 5}}));

TEST(Filter, SyntaxErrorsAndUnknownFieldsKeepTheOldFilter)
{
    DataSet ds;
    fill(ds);
    ds.SetFilter("part=1");
    ds.SetFiltered(true);
    // The first five break the grammar: a missing operand, an open quote, an open bracket, an
    // unknown operator and a dangling "and". The last one parses but names a field the dataset
    // lacks, and must be refused in the same way.
    for (const char *bad : {"part=", "part = 'x", "(part=1", "part ! 1", "part=1 and", "nofield=1"}) {
        try {
            ds.SetFilter(bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const EDataSetError &e) {
            // What is wrong is said in Russian; the quoted expression and names are the user's own.
            const QString ours = QString::fromUtf8(e.what()).remove(QRegularExpression(QStringLiteral("[\"'][^\"']*[\"']")));
            EXPECT_TRUE(RussianText::IsRussian(ours)) << e.what();
        }
    }
    // Both the stored text and the rows shown must survive a refused expression, since filtering
    // is on while each bad one is tried.
    EXPECT_EQ(ds.Filter(), "part=1");
    EXPECT_EQ(ids(ds), QList<int>({1, 3, 5}));
}

TEST(Filter, CallbackAndExpressionBothApply)
{
    DataSet ds;
    fill(ds);
    // Written as escapes because Cyrillic О looks the same as Latin O, and the Latin letter would
    // match none of these names.
    QString wanted = QStringLiteral("\u041E\u041E\u041E"); // Cyrillic OOO
    // The lambda holds wanted by reference, so the later assignment changes what it looks for
    // without setting the callback again.
    ds.SetOnFilterRecord([&wanted](DataSet &d) {
        return d.FieldByName("Nf1").AsString().toUpper().contains(wanted);
    });
    ds.SetFilter("part=2");
    ds.SetFiltered(true);
    // Row 1 also contains "ООО" but has part 2 nowhere, and row 2 has part 2 but reads "АО
    // ВАСИЛЁК". Only row 4 passes both tests.
    EXPECT_EQ(ids(ds), QList<int>({4}));
    wanted = QStringLiteral("\u0410"); // Cyrillic A
    // Assigning to the captured string tells the dataset nothing, so Refresh is what has the rows
    // judged again. Both part=2 names contain an "А" in upper case, which brings row 2 back.
    ds.Refresh();
    EXPECT_EQ(ids(ds), QList<int>({2, 4}));
}

TEST(Filter, PostedRecordThatFailsTheFilterLeavesTheView)
{
    DataSet ds;
    fill(ds);
    ds.SetFilter("part=1");
    ds.SetFiltered(true);
    // Record numbers count positions in the filtered view, here 1, 3, 5, so position 2 is id 3.
    ds.SetRecNo(2); // id 3
    ds.Edit();
    ds.FieldByName("part").SetAsInteger(2);
    ds.Post();
    EXPECT_EQ(ids(ds), QList<int>({1, 5}));
    // With id 3 gone from the view, position 2 now belongs to id 5.
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 5);

    ds.AppendRecord({6, "new", 2}); // stored, but not shown
    EXPECT_EQ(ds.RecordCount(), 2);
    // Shows that the hidden append was kept: five original rows and the new one.
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 6);
}

struct OrderCase
{
    const char *index;
    QList<int> ids;
};
QZ7_TEST_LABEL(OrderCase, index)

class IndexOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(IndexOrder, OrdersTheView)
{
    DataSet ds;
    fill(ds);
    ds.SetIndexFieldNames(GetParam().index);
    EXPECT_EQ(ids(ds), GetParam().ids) << GetParam().index;
}

// For "part;Nf1" the second field only decides within equal parts: part 1 gives 5, 3, 1 and part 2
// gives 2, 4. An empty index falls back to the order in which the rows were added.
INSTANTIATE_TEST_SUITE_P(Cases, IndexOrder,
                         ::testing::Values(OrderCase{"Nf1", {5, 3, 2, 4, 1}}, // Latin before Cyrillic, case ignored
                                           OrderCase{"alpha", {3, 5, 1, 4, 2}}, // null first, ties in physical order
                                           OrderCase{"part;Nf1", {5, 3, 1, 2, 4}},
                                           OrderCase{"", {1, 2, 3, 4, 5}}));

// Expected is a, B, b, C. Ordering by character code would put both capitals first (2, 4, 3, 1),
// and a comparison that stopped at ignoring case would leave "b" before "B" in the order they were
// added. Case therefore breaks the tie, capital first.
TEST(IndexOrder, TextsCompareWithoutCaseFirst)
{
    DataSet ds({FieldDef("id", FieldType::Integer), FieldDef("Nf1", FieldType::WideString)});
    ds.CreateDataSet();
    ds.AppendRecord({1, "b"});
    ds.AppendRecord({2, "B"});
    ds.AppendRecord({3, "a"});
    ds.AppendRecord({4, "C"});
    ds.SetIndexFieldNames("Nf1");
    EXPECT_EQ(ids(ds), QList<int>({3, 2, 1, 4}));
}

TEST(IndexOrder, PostedRowsTakeTheirPlace)
{
    DataSet ds;
    fill(ds);
    ds.SetIndexFieldNames("Nf1");
    ds.AppendRecord({7, "Бета", 1});
    // The appended record stays current although the index places it in the middle of the view.
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 7);
    EXPECT_EQ(ds.RecNo(), 4); // after "alpha's", "Zeta GmbH", "ао василёк"
    // The first row in index order is id 5, "alpha's". Renaming it to "яяя" sends it past all the
    // Cyrillic names.
    ds.First();
    ds.Edit();
    ds.FieldByName("Nf1").SetAsString("яяя");
    ds.Post();
    EXPECT_EQ(ds.RecNo(), ds.RecordCount()); // moved to the end and still current
    EXPECT_EQ(ids(ds), QList<int>({3, 2, 7, 4, 1, 5}));
    // As with a refused filter, an index on an unknown field raises and the previous index stays
    // in force.
    EXPECT_THROW(ds.SetIndexFieldNames("nofield"), EDataSetError);
    EXPECT_EQ(ds.IndexFieldNames(), "Nf1");
}

} // namespace
