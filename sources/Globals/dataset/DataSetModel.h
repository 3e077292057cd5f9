// Qt table model over a DataSet: one row per row of the dataset's view (filtered, in index
// order), one column per visible field, editable when asked.
//
// DisplayRole gives the field's display text; EditRole its value (a WideText blob as its text,
// so editors see text); the horizontal header the field's display label. Setting data moves
// the dataset to the row, edits, sets the value and posts; a refused value cancels the edit,
// leaves the text in lastError() and returns false. A record being inserted is not a row of
// the model until it is posted.
#pragma once

#include "Globals/dataset/DataSet.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataSetModel(DataSet *dataSet, QObject *parent = nullptr);

    DataSet *dataSet() const { return m_ds; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    // The dataset's field index shown in a column, -1 for none.
    int fieldOfColumn(int column) const;
    int columnOfField(int field) const;
    // The model row of the dataset's current record; -1 when none.
    int currentRow() const;
    QString lastError() const { return m_lastError; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void currentRowChanged(int row);

private:
    void rebuildColumns();
    void onAboutToReset();
    void onReset();
    void onFieldChanged(int field);

    QPointer<DataSet> m_ds;
    std::vector<int> m_columns;
    bool m_editable = false;
    bool m_resetting = false;
    QString m_lastError;
};
