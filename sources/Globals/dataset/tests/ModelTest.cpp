// Tests of the table model over a dataset: filtered and ordered rows, visible columns, editing,
// and model signals that stay consistent with the rows (checked by Qt's model tester).
#include "Globals/dataset/DataSetModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The model is attached while the dataset still has no fields, so SetUp's creation and appends
// already run under the model tester.
class Model : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.EditFieldDefs() = {FieldDef("id", FieldType::AutoInc), FieldDef("Nf1", FieldType::WideString, 4096),
                          FieldDef("part", FieldType::SmallInt)};
        // Affects only what the model shows. The field still takes values and can be used in
        // filters.
        ds.EditFieldDefs()[2].visible = false;
        ds.EditFieldDefs()[1].displayLabel = QString::fromUtf8("Грузоотправитель");
        ds.CreateDataSet();
        ds.AppendRecord({QVariant(), "Зета", 1});
        ds.AppendRecord({QVariant(), "Альфа", 2});
        ds.AppendRecord({QVariant(), "Бета", 1});
        ds.AppendRecord({QVariant(), "Гамма", 1});
    }

    // Reads through the model and not the dataset, so the result shows what a view would display,
    // in row order.
    QStringList column(int c)
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r, c)).toString();
        return out;
    }

    // Declaration order matters: the model takes the address of the dataset and the tester that of
    // the model. Members are destroyed in reverse, so each goes before the one it points to.
    DataSet ds;
    DataSetModel model{&ds};
    // In Fatal mode an inconsistent signal or index ends the run at once, which checks every
    // change in these tests without a separate expectation.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(Model, ShowsTheFilteredRowsInIndexOrder)
{
    EXPECT_EQ(model.columnCount(), 2); // "part" is hidden
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Грузоотправитель"));
    EXPECT_EQ(column(1), QStringList({"Зета", "Альфа", "Бета", "Гамма"}));

    ds.SetFilter("part=1");
    ds.SetFiltered(true);
    EXPECT_EQ(column(1), QStringList({"Зета", "Бета", "Гамма"}));
    ds.SetIndexFieldNames("Nf1");
    EXPECT_EQ(column(1), QStringList({"Бета", "Гамма", "Зета"}));

    ds.AppendRecord({QVariant(), "Вега", 1});
    ds.AppendRecord({QVariant(), "Дельта", 2}); // filtered out
    EXPECT_EQ(column(1), QStringList({"Бета", "Вега", "Гамма", "Зета"}));
    // Model rows count from 0, so "Вега" in second place is row 1. The filtered-out append after
    // it did not take the current row away.
    EXPECT_EQ(model.currentRow(), 1); // the posted "Вега" is current

    // Deletes the current record, "Вега", as the remaining names show.
    ds.Delete();
    EXPECT_EQ(column(1), QStringList({"Бета", "Гамма", "Зета"}));

    // Visibility can change while the dataset is open, and the model gains the column at once.
    ds.FieldByName("part").SetVisible(true);
    EXPECT_EQ(model.columnCount(), 3);
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(Model, EditsThroughTheDataSetWhenEditable)
{
    ds.SetIndexFieldNames("Nf1");
    // In index order "Зета" is last of four, so its row is 3 until the edit moves it.
    const QModelIndex zeta = model.index(3, 1);
    EXPECT_FALSE(model.flags(zeta) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(zeta, "Аааа"));

    model.setEditable(true);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable); // auto-increment
    // One call edits and posts. The new name sorts first, so the row moves from 3 to 0, and the
    // checks below read the column and the current record instead of the old index.
    EXPECT_TRUE(model.setData(zeta, "Аааа"));
    EXPECT_EQ(column(1), QStringList({"Аааа", "Альфа", "Бета", "Гамма"}));
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.FieldByName("Nf1").AsString(), "Аааа");
}

TEST_F(Model, RefusedValueCancelsTheEdit)
{
    // Column 2 exists in the model only once the hidden field is shown.
    ds.FieldByName("part").SetVisible(true);
    model.setEditable(true);
    // A SmallInt cannot take this text. The model reports failure, keeps a message in lastError
    // and leaves the dataset out of edit state with the old value.
    EXPECT_FALSE(model.setData(model.index(0, 2), "много"));
    EXPECT_FALSE(model.lastError().isEmpty());
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "1");
}

TEST_F(Model, FollowsTheCurrentRowAndTheEditBuffer)
{
    QSignalSpy current(&model, &DataSetModel::currentRowChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ds.SetRecNo(3);
    // Must stop the test when it fails, since last() on an empty list is not allowed. The dataset
    // counts records from 1 and the signal counts rows from 0, hence 3 and 2.
    ASSERT_FALSE(current.isEmpty());
    EXPECT_EQ(current.last().at(0).toInt(), 2);
    ds.Edit();
    ds.FieldByName("Nf1").SetAsString("Бета-2");
    // The spy has run since before SetRecNo, so the count shows that the move and Edit report no
    // changed data and the assignment reports it once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "Бета-2"); // the buffer shows while editing
    ds.Cancel();
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "Бета");
}

} // namespace
