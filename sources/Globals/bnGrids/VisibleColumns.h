// A table's view of its model without the columns it does not show, so that what is not on
// screen is neither drawn nor announced to assistive tools; rows and data pass unchanged.
#pragma once

#include <QSortFilterProxyModel>
#include <QVector>

class TVisibleColumns : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    // hidden: the source's column numbers kept out of the view.
    TVisibleColumns(QAbstractItemModel *source, const QVector<int> &hidden, QObject *parent = nullptr);

    void SetHidden(const QVector<int> &hidden);

    // The view's column of a source column (-1 when it is hidden) and back (-1 when out of range).
    int ViewColumn(int sourceColumn) const;
    int SourceColumn(int viewColumn) const;

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    QVector<int> m_hidden;
};
