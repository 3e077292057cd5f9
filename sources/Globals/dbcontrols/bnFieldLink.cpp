// The field tie shared by the data-aware memo and the rich editor.
#include "bnFieldLink.h"

#include <QScopedValueRollback>

TbnFieldLink::TbnFieldLink(std::function<void()> dataChange, QObject *parent)
    : QObject(parent), m_dataChange(std::move(dataChange))
{
}

void TbnFieldLink::SetDataSource(DataSet *dataSet)
{
    if (m_ds == dataSet)
        return;
    // The connections below use this object as their context, so this one call removes them all.
    // Without it the old dataset would go on refreshing the control.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    if (m_ds) {
        for (auto signal : {&DataSet::currentChanged, &DataSet::afterCancel, &DataSet::rowsReset, &DataSet::afterOpen,
                            &DataSet::afterDelete})
            connect(m_ds, signal, this, [this] { m_dataChange(); });
        connect(m_ds, &DataSet::activeChanged, this, [this] { m_dataChange(); });
        // A new record shows its (empty) fields; an edit the control starts itself changes nothing shown.
        connect(m_ds, &DataSet::stateChanged, this, [this](DataSetState state) {
            if (state == DataSetState::Insert && !m_writing)
                m_dataChange();
        });
        connect(m_ds, &DataSet::fieldChanged, this, [this](int field) {
            const Field f = BoundField();
            // Compares indexes, so changes of the record's other fields are ignored, as are
            // changes made inside Write.
            if (!m_writing && f.IsValid() && f.Index() == field)
                m_dataChange();
        });
    }
    // Also runs when the dataset was set to null, so the control can drop what it showed.
    m_dataChange();
}

void TbnFieldLink::SetDataField(const QString &name)
{
    m_fieldName = name;
    m_dataChange();
}

Field TbnFieldLink::BoundField() const
{
    // The checks come before the lookup, so callers test IsValid() rather than the dataset's
    // state.
    if (!m_ds || m_fieldName.isEmpty() || !m_ds->Active())
        return Field();
    return m_ds->FindField(m_fieldName);
}

void TbnFieldLink::Write(const std::function<void()> &write)
{
    // Restores the previous value even if the write throws, and a nested Write keeps the flag set
    // until the outer one ends.
    const QScopedValueRollback writing(m_writing, true);
    write();
}
