// String-grid helpers; header items count as the grid's fixed cells.
#include "GridHelpers.h"

#include <QTableWidget>

namespace {

QString cellText(const QTableWidgetItem *item)
{
    // QTableWidget gives null for a cell or header never set; it reads as empty text here.
    return item ? item->text() : QString();
}

} // namespace

bool GridIsEmpty(const QTableWidget &grid)
{
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (!cellText(grid.horizontalHeaderItem(c)).isEmpty())
            return false;
        for (int r = 0; r < grid.rowCount(); ++r)
            if (!cellText(grid.item(r, c)).isEmpty())
                return false;
    }
    // Row headers are checked apart from the columns, so they count even in a grid with no
    // columns.
    for (int r = 0; r < grid.rowCount(); ++r)
        if (!cellText(grid.verticalHeaderItem(r)).isEmpty())
            return false;
    return true;
}

void GridColumnToList(const QTableWidget &grid, QStringList &list)
{
    if (grid.columnCount() == 0)
        return;
    for (int r = 0; r < grid.rowCount(); ++r) {
        // Text is not trimmed, so a lone space is appended; duplicates and the list's earlier
        // entries stay.
        const QString text = cellText(grid.item(r, 0));
        if (!text.isEmpty())
            list.append(text);
    }
}
