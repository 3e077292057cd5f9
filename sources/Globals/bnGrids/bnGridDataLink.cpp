// The grid's model over its dataset: follows the dataset's row signals, and shows the record
// being inserted as a row of its own.
#include "bnGridDataLink.h"

#include "bnExtraDBGrids.h"
#include "Globals/layout/FormParams.h"

// Presents the dataset as a Qt table model, turning its row signals into model signals and reading
// cells either from the live fields or from a row by number. Model columns follow the grid's
// column collection through a map of field indexes that is rebuilt with each reset. A record being
// inserted is an extra model row at m_insertRow, so row numbers must pass through modelRow and
// ViewRow between model and dataset. While that row exists, single-row signals are ignored, and
// the model is reset when the insertion starts or ends. The m_resetting flag keeps each begin of a
// reset paired with one end.
TbnGridDataLink::TbnGridDataLink(TbnDBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

void TbnGridDataLink::SetDataSet(DataSet *dataSet)
{
    if (m_ds == dataSet)
        return;
    // Drops every connection from the old dataset at once; its signals would otherwise keep
    // changing the rows of the new one.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    if (m_ds) {
        connect(m_ds, &DataSet::rowsAboutToBeReset, this, [this] {
            // A reset may already be open, and Qt needs begin and end in pairs, so a second
            // announcement is swallowed.
            if (!m_resetting) {
                m_resetting = true;
                beginResetModel();
            }
        });
        // New rows or fields: the grid lays its columns out again, which maps them anew.
        connect(m_ds, &DataSet::rowsReset, this, &TbnGridDataLink::layoutFromDataSet);
        connect(m_ds, &DataSet::activeChanged, this, &TbnGridDataLink::layoutFromDataSet);
        connect(m_ds, &DataSet::rowAboutToBeInserted, this, [this](int row) {
            // With the insert row showing, the dataset's row numbers differ from the model's. The
            // state change that ends the insertion resets the model and brings in the posted row.
            if (m_insertRow < 0)
                beginInsertRows({}, row, row);
        });
        connect(m_ds, &DataSet::rowInserted, this, [this] {
            if (m_insertRow < 0)
                endInsertRows();
        });
        connect(m_ds, &DataSet::rowAboutToBeRemoved, this, [this](int row) {
            if (m_insertRow < 0)
                beginRemoveRows({}, row, row);
        });
        connect(m_ds, &DataSet::rowRemoved, this, [this] {
            if (m_insertRow < 0)
                endRemoveRows();
        });
        connect(m_ds, &DataSet::rowUpdated, this, &TbnGridDataLink::onRowUpdated);
        connect(m_ds, &DataSet::fieldChanged, this, &TbnGridDataLink::onFieldChanged);
        connect(m_ds, &DataSet::stateChanged, this, &TbnGridDataLink::onStateChanged);
        connect(m_ds, &DataSet::currentChanged, this, &TbnGridDataLink::currentMoved);
    }
    // Also runs for a null dataset, which leaves the model with no rows and each column mapped to
    // -1.
    DefineFieldMap();
}

void TbnGridDataLink::DefineFieldMap()
{
    if (!m_resetting) {
        m_resetting = true;
        beginResetModel();
    }
    resetRows();
}

void TbnGridDataLink::layoutFromDataSet()
{
    m_grid->LayoutChanged();
    // If the layout call has not closed the reset opened by rowsAboutToBeReset, it is closed here;
    // views would otherwise wait for an end that never comes.
    if (m_resetting)
        resetRows();
}

void TbnGridDataLink::resetRows()
{
    if (!m_resetting)
        beginResetModel();
    m_fieldMap.clear();
    const TbnDBGridColumns &columns = m_grid->Columns();
    // One entry per grid column, hidden ones included, so model column and collection index are
    // the same number. On a closed dataset the columns stay but map to no field.
    for (int c = 0; c < columns.Count(); ++c)
        m_fieldMap.push_back(Active() ? m_ds->FieldIndex(columns[c]->FieldName()) : -1);
    m_insertRow = Active() ? m_ds->InsertPosition() : -1;
    m_resetting = false;
    endResetModel();
    // Views lose their current index in a reset, so the grid is told to take the dataset's
    // position again.
    emit currentMoved();
}

void TbnGridDataLink::onStateChanged(DataSetState state)
{
    // The inserted record comes and goes as a row; a posted one then sits where the dataset's
    // order puts it.
    const bool inserting = state == DataSetState::Insert;
    // Only entering or leaving insertion changes the number of rows. Switching between browsing
    // and editing keeps them, and a notice about the current row is enough.
    if (inserting != (m_insertRow >= 0))
        DefineFieldMap();
    else
        emit currentMoved();
}

void TbnGridDataLink::onRowUpdated(int viewRow)
{
    // Without columns there is no valid index to report, as the last column would be -1.
    if (m_insertRow >= 0 || m_fieldMap.empty())
        return;
    const int row = modelRow(viewRow);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TbnGridDataLink::onFieldChanged(int)
{
    // The whole current row is reported, whichever field changed, since several columns may show
    // the same field.
    const int row = CurrentRow();
    if (row >= 0 && !m_fieldMap.empty())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TbnGridDataLink::modelRow(int viewRow) const
{
    // Dataset rows at or after the insert row sit one lower in the model. With the insert row at
    // 2, dataset row 1 stays 1 and dataset row 2 becomes 3.
    return (m_insertRow >= 0 && viewRow >= m_insertRow) ? viewRow + 1 : viewRow;
}

// The reverse of modelRow: with the insert row at 2, model row 3 is dataset row 2, and model row 2
// gives -1 because the dataset has no such row yet.
int TbnGridDataLink::ViewRow(int row) const
{
    if (m_insertRow < 0 || row < m_insertRow)
        return row;
    return row == m_insertRow ? -1 : row - 1;
}

int TbnGridDataLink::CurrentRow() const
{
    if (!Active())
        return -1;
    if (m_insertRow >= 0)
        return m_insertRow;
    // RecNo counts from 1 and the model from 0; a RecNo of 0 means there is no current record.
    const int recNo = m_ds->RecNo();
    return recNo > 0 ? modelRow(recNo - 1) : -1;
}

int TbnGridDataLink::FieldIndexOfColumn(int column) const
{
    return column >= 0 && column < int(m_fieldMap.size()) ? m_fieldMap[size_t(column)] : -1;
}

Field TbnGridDataLink::FieldOfColumn(int column) const
{
    const int field = FieldIndexOfColumn(column);
    return field >= 0 && Active() ? m_ds->Fields(field) : Field();
}

QVariant TbnGridDataLink::RawValue(int row, int column) const
{
    const int field = FieldIndexOfColumn(column);
    if (field < 0 || !Active())
        return {};
    // The inserted record has no row number in the dataset, so its values can only come from the
    // live fields.
    if (IsInsertRow(row))
        return m_ds->Fields(field).Value();
    return m_ds->RowValue(ViewRow(row), field);
}

QString TbnGridDataLink::lookupText(int column, const QVariant &key) const
{
    // Callers check IsSet first, which guarantees the lookup dataset used below. An invalid key
    // gives an empty text without a search.
    const TbnLookupList &lookup = m_grid->Columns()[column]->Lookup();
    if (!key.isValid())
        return {};
    return lookup.dataSet->Lookup(lookup.keyField, key, lookup.ListFields().value(0)).toString();
}

QString TbnGridDataLink::WideDisplayText(int row, int column) const
{
    const int field = FieldIndexOfColumn(column);
    if (field < 0 || !Active())
        return {};
    if (m_grid->Columns()[column]->Lookup().IsSet())
        return lookupText(column, RawValue(row, column));
    if (IsInsertRow(row))
        return GetFieldWideDisplay(m_ds->Fields(field));
    return m_ds->RowDisplayText(ViewRow(row), field);
}

QString TbnGridDataLink::WideEditText(int row, int column) const
{
    const int field = FieldIndexOfColumn(column);
    if (field < 0 || !Active())
        return {};
    // The live field serves the current row as well, so an editor opens on what the record holds
    // now, unposted changes included.
    if (IsInsertRow(row) || row == CurrentRow())
        return GetFieldWideEdit(m_ds->Fields(field));
    const FieldDef &def = m_ds->FieldDefs()[size_t(field)];
    if (def.type == FieldType::Blob)
        return BlobValueWideTyped(def, RawValue(row, column), edsString);
    const QVariant v = RawValue(row, column);
    return def.type == FieldType::WideString ? v.toString() : m_ds->RowDisplayText(ViewRow(row), field);
}

bool TbnGridDataLink::SetWideEditText(int row, int column, const QString &text)
{
    const Field f = FieldOfColumn(column);
    if (!f.IsValid())
        return false;
    try {
        // Only the current record can be edited, so the dataset is moved first. The position is
        // checked again because the move may not end on the wanted row, and the text must not land
        // in another record.
        if (row != CurrentRow()) {
            m_ds->SetRecNo(ViewRow(row) + 1);
            if (row != CurrentRow())
                return false;
        }
        if (m_ds->State() == DataSetState::Browse) {
            // Closing an editor without a change must not put the record into edit state. In edit
            // or insert state the text is written without this comparison.
            if (GetFieldWideEdit(f) == text)
                return true;
            m_ds->Edit();
        }
        SetFieldWideEdit(f, text);
    } catch (const std::exception &e) {
        // The caller is usually a Qt item delegate, which expects a result and not an exception;
        // the message is kept for the grid.
        m_lastError = QString::fromUtf8(e.what());
        return false;
    }
    m_lastError.clear();
    return true;
}

int TbnGridDataLink::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0.
    if (parent.isValid() || !Active())
        return 0;
    return m_ds->RecordCount() + (m_insertRow >= 0 ? 1 : 0);
}

int TbnGridDataLink::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fieldMap.size());
}

QVariant TbnGridDataLink::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return WideDisplayText(index.row(), index.column());
    case Qt::EditRole:
        return WideEditText(index.row(), index.column());
    case RawValueRole:
        return RawValue(index.row(), index.column());
    default:
        return {};
    }
}

bool TbnGridDataLink::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Views check the flags before opening an editor, but code can call setData directly, so the
    // same conditions are applied here.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    return SetWideEditText(index.row(), index.column(), value.toString());
}

Qt::ItemFlags TbnGridDataLink::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const TbnColumn *column = m_grid->Columns()[index.column()];
    const Field field = FieldOfColumn(index.column());
    // All must agree: column, grid option and dataset. Auto-increment and nested fields are shut
    // out even when nothing marks them read-only.
    if (column && field.IsValid() && !column->ReadOnly() && (m_grid->Options() & dgEditing) && m_grid->CanModify()
        && field.DataType() != FieldType::AutoInc && field.DataType() != FieldType::Nested)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TbnGridDataLink::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
        const QString tip = m_grid->TitleToolTip(section);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    // For a vertical header the section is a row number and may lie beyond the columns; the
    // collection then returns null, and the next test rejects that orientation anyway.
    const TbnColumn *column = m_grid->Columns()[section];
    if (orientation != Qt::Horizontal || !column)
        return {};
    if (role == kFieldNameRole)
        return column->FieldName();
    return role == Qt::DisplayRole ? QVariant(column->TitleCaption()) : QVariant();
}
