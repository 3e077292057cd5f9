// A table's view of its model without the columns the table does not show.
#include "Globals/bnGrids/VisibleColumns.h"

TVisibleColumns::TVisibleColumns(QAbstractItemModel *source, const QVector<int> &hidden, QObject *parent)
    : QSortFilterProxyModel(parent), m_hidden(hidden)
{
    // The rows keep the source's order: the source orders them itself.
    setDynamicSortFilter(false);
    setSourceModel(source);
}

void TVisibleColumns::SetHidden(const QVector<int> &hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    invalidateColumnsFilter();
}

int TVisibleColumns::ViewColumn(int sourceColumn) const
{
    if (sourceColumn < 0 || m_hidden.contains(sourceColumn) || !sourceModel() || sourceColumn >= sourceModel()->columnCount())
        return -1;
    int view = 0;
    for (int c = 0; c < sourceColumn; ++c)
        view += m_hidden.contains(c) ? 0 : 1;
    return view;
}

int TVisibleColumns::SourceColumn(int viewColumn) const
{
    if (viewColumn < 0 || !sourceModel())
        return -1;
    for (int c = 0, view = 0; c < sourceModel()->columnCount(); ++c)
        if (!m_hidden.contains(c) && view++ == viewColumn)
            return c;
    return -1;
}

bool TVisibleColumns::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    return !m_hidden.contains(sourceColumn);
}
