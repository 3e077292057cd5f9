// DataSetModel: follows the dataset's row signals with the matching model signals.
#include "Globals/dataset/DataSetModel.h"

#include "Platform/BlobText.h"

// Presents a dataset's rows to Qt views as a flat table and writes cell edits back through the
// dataset's own edit and post cycle. Row values are not cached: they are read from the dataset on
// each request, and m_columns translates between model columns and dataset fields. Structural
// changes arrive as before/after signal pairs, and m_resetting marks a reset that has begun but
// not ended. A model row is the dataset's RecNo less one.
DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent) : QAbstractTableModel(parent), m_ds(dataSet)
{
    rebuildColumns();
    if (!m_ds)
        return;
    connect(m_ds, &DataSet::rowsAboutToBeReset, this, &DataSetModel::onAboutToReset);
    connect(m_ds, &DataSet::rowsReset, this, &DataSetModel::onReset);
    // Qt wants the begin call before the rows change and the end call after, hence two connections
    // for one insertion; first and last are the same row.
    connect(m_ds, &DataSet::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(m_ds, &DataSet::rowInserted, this, [this] { endInsertRows(); });
    connect(m_ds, &DataSet::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(m_ds, &DataSet::rowRemoved, this, [this] { endRemoveRows(); });
    connect(m_ds, &DataSet::rowUpdated, this, [this](int row) {
        // With no visible column the last index would be column -1, so nothing is sent.
        if (!m_columns.empty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    connect(m_ds, &DataSet::fieldChanged, this, &DataSetModel::onFieldChanged);
    connect(m_ds, &DataSet::currentChanged, this, [this] { emit currentRowChanged(currentRow()); });
}

// With fields 0, 1 and 2, of which 1 is hidden, the map becomes {0, 2}: column 1 shows field 2,
// and columnOfField(1) gives -1.
void DataSetModel::rebuildColumns()
{
    m_columns.clear();
    if (!m_ds)
        return;
    for (int i = 0; i < m_ds->FieldCount(); ++i)
        if (m_ds->FieldDefs()[size_t(i)].visible)
            m_columns.push_back(i);
}

void DataSetModel::onAboutToReset()
{
    // A second announcement before the reset ends is dropped, since one endResetModel() must match
    // one beginResetModel().
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void DataSetModel::onReset()
{
    // A reset that was not announced is begun here, so that the endResetModel() below has its
    // partner.
    if (!m_resetting)
        beginResetModel();
    // Rebuilt inside the reset, so views that ask for columns after endResetModel() get the new
    // structure.
    rebuildColumns();
    m_resetting = false;
    endResetModel();
}

void DataSetModel::onFieldChanged(int field)
{
    // This is -1 while a record is being inserted, so typing into a new record repaints no
    // existing row.
    const int row = currentRow();
    const int column = columnOfField(field);
    if (row >= 0 && column >= 0 && m_ds->State() == DataSetState::Edit)
        emit dataChanged(index(row, column), index(row, column));
}

int DataSetModel::fieldOfColumn(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)] : -1;
}

int DataSetModel::columnOfField(int field) const
{
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c] == field)
            return int(c);
    return -1;
}

int DataSetModel::currentRow() const
{
    if (!m_ds || !m_ds->Active() || m_ds->State() == DataSetState::Insert)
        return -1;
    return m_ds->RecNo() - 1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent has no rows.
    if (parent.isValid() || !m_ds || !m_ds->Active())
        return 0;
    return m_ds->RecordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds || !m_ds->Active())
        return {};
    const int field = fieldOfColumn(index.column());
    if (field < 0 || index.row() >= m_ds->RecordCount())
        return {};
    const FieldDef &def = m_ds->FieldDefs()[size_t(field)];
    switch (role) {
    case Qt::DisplayRole:
        return m_ds->RowDisplayText(index.row(), field);
    case Qt::EditRole: {
        const QVariant v = m_ds->RowValue(index.row(), field);
        // A null blob gives the editor an empty string; other values go out as the dataset returns
        // them.
        if (def.type == FieldType::Blob && def.blobSubtype == BlobSubtype::WideText)
            return v.isValid() ? QVariant(Platform::blobToWide(v.toByteArray())) : QVariant(QString());
        return v;
    }
    case Qt::TextAlignmentRole:
        switch (def.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::AutoInc:
        case FieldType::Float:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    default:
        return {};
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // flags() grants editing only when a dataset exists and the column maps to a field, so neither
    // is checked again below.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int field = fieldOfColumn(index.column());
    try {
        m_ds->SetRecNo(index.row() + 1);
        // If the dataset did not land on the requested row, stop before Edit(), or another record
        // would be changed.
        if (m_ds->RecNo() != index.row() + 1)
            return false;
        m_ds->Edit();
        m_ds->Fields(field).SetValue(value);
        m_ds->Post();
    } catch (const std::exception &e) {
        m_lastError = QString::fromUtf8(e.what());
        // Ends the edit that a refused value or post left open; an inactive dataset has none to
        // cancel.
        if (m_ds->State() != DataSetState::Inactive)
            m_ds->Cancel();
        return false;
    }
    m_lastError.clear();
    return true;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int field = fieldOfColumn(index.column());
    if (m_editable && m_ds && field >= 0) {
        const FieldDef &def = m_ds->FieldDefs()[size_t(field)];
        if (!def.readOnly && def.type != FieldType::AutoInc && def.type != FieldType::Nested)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_ds)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const int field = fieldOfColumn(section);
    return field < 0 ? QVariant() : QVariant(m_ds->Fields(field).DisplayLabel());
}
