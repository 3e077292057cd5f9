// The grid's link to its dataset as a Qt table model: one row per record of the dataset's view,
// plus the record being inserted at the place it will take, and one column per grid column,
// mapped to its field by name. Cells give the field's wide display text and wide edit text;
// setting a cell puts the record into edit state and stores the text into the field (the
// record is posted when the grid moves on, as the dataset's navigation does).
#pragma once
#include "Globals/dataset/DataSet.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <utility>
#include <vector>

class TbnDBGrid;

class TbnGridDataLink : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The stored value of a cell (a blob's bytes), for the cells drawn from the field itself.
    static constexpr int RawValueRole = Qt::UserRole + 1;

    explicit TbnGridDataLink(TbnDBGrid *grid);

    DataSet *dataSet() const { return m_ds; }
    void SetDataSet(DataSet *dataSet);
    bool Active() const { return m_ds && m_ds->Active(); }

    // Maps the grid's columns to the dataset's fields and resets the rows.
    void DefineFieldMap();
    // The dataset's field index shown in a grid column; -1 for none.
    int FieldIndexOfColumn(int column) const;
    Field FieldOfColumn(int column) const;
    // The model row of the dataset's current record (the inserted one while inserting).
    int CurrentRow() const;
    bool IsInsertRow(int row) const { return row >= 0 && row == m_insertRow; }
    // A model row's position in the dataset's view; -1 for the inserted record.
    int ViewRow(int row) const;

    QString WideDisplayText(int row, int column) const;
    QString WideEditText(int row, int column) const;
    QVariant RawValue(int row, int column) const;
    // Stores a cell's text (putting the record into edit state); false with the refusal kept
    // for takeLastError().
    bool SetWideEditText(int row, int column, const QString &text);
    // Why the last store was refused (empty: it was not); the next call gives it no more.
    QString takeLastError() { return std::exchange(m_lastError, QString()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The cursor moved, or the record's state changed (the grid follows it).
    void currentMoved();

private:
    void layoutFromDataSet();
    void resetRows();
    void onStateChanged(DataSetState state);
    void onRowUpdated(int viewRow);
    void onFieldChanged(int field);
    int modelRow(int viewRow) const;
    QString lookupText(int column, const QVariant &key) const;

    TbnDBGrid *m_grid;
    QPointer<DataSet> m_ds;
    std::vector<int> m_fieldMap;
    int m_insertRow = -1;
    bool m_resetting = false;
    QString m_lastError;
};
