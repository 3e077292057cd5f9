// Two helpers over string grids (the search and statistics conditions).
#pragma once
#include <QStringList>

class QTableWidget;

// True when no cell (header cells included) holds text.
// Kept with the grid helpers; no caller in this build.
bool GridIsEmpty(const QTableWidget &grid);

// Appends the non-empty texts of column 0, top to bottom.
void GridColumnToList(const QTableWidget &grid, QStringList &list);
