// The tie of a data-aware control to one field of a dataset: the dataset, the field's name, and
// a call whenever what the control shows may have changed (another record, a reset, a cancel,
// a new record, the field changed by someone other than the control itself).
#pragma once
#include "Globals/dataset/DataSet.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TbnFieldLink : public QObject
{
    Q_OBJECT
public:
    TbnFieldLink(std::function<void()> dataChange, QObject *parent);

    DataSet *DataSource() const { return m_ds; }
    void SetDataSource(DataSet *dataSet);
    const QString &DataField() const { return m_fieldName; }
    void SetDataField(const QString &name);
    // Invalid when nothing is bound or the dataset is closed.
    Field BoundField() const;

    // Runs a write of the control into the field without the change coming back to it.
    void Write(const std::function<void()> &write);

private:
    std::function<void()> m_dataChange;
    QPointer<DataSet> m_ds;
    QString m_fieldName;
    bool m_writing = false;
};
