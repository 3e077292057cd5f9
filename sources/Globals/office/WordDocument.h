// The main part of a .docx as the exports need it: the body's tables, their rows and cells,
// cell texts with a font size, copies and removal of rows, row heights, and pieces of another
// document's body appended at the end.
//
// Rows and cells are counted from 1 as an office program counts them: the r-th row of a table
// and the c-th cell of that row (rows of one table may hold different numbers of cells).
// Lengths are points; the document stores twentieths of a point and half points for sizes.
#pragma once
#include "Globals/office/OoxmlPackage.h"

#include <QString>
#include <optional>

namespace Docx {

inline const QString MainPart = QStringLiteral("word/document.xml");

// The body element of the main part.
pugi::xml_node body(OoxmlPackage &package);

// The tables of the body, its rows and a row's cells, in order: directly in their parent or
// wrapped in content controls, custom XML or tracked insertions (not those of a nested table).
std::vector<pugi::xml_node> tables(pugi::xml_node body);
std::vector<pugi::xml_node> rows(pugi::xml_node table);
std::vector<pugi::xml_node> cells(pugi::xml_node row);
int rowCount(pugi::xml_node table);
pugi::xml_node row(pugi::xml_node table, int r);          // raises EOfficeError when absent
pugi::xml_node cell(pugi::xml_node table, int r, int c);  // raises EOfficeError when absent
// How many columns of the table's grid the cell spans (1 unless merged across columns).
int gridSpan(pugi::xml_node cell);

// The cell's text: paragraphs and line breaks as "\n", tabs as "\t"; every run counts wherever
// it is nested (hyperlinks, content controls, smart tags, tracked insertions, fields), deleted
// text does not.
QString cellText(pugi::xml_node cell);
// Replaces the cell's content by one paragraph holding the text ("\n" starts a new line) with
// the first paragraph's properties kept; a font size, when given, is set on every run.
void setCellText(pugi::xml_node cell, const QString &text, std::optional<double> fontSize = std::nullopt);
// The font size of the cell's first run, else of its paragraph mark; nothing when neither has one.
std::optional<double> cellFontSize(pugi::xml_node cell);
// The cell's width in points (its tcW in twentieths of a point); 0 when not given.
double cellWidth(pugi::xml_node cell);
// The table's left plus right cell margin in points (tblCellMar; the office default otherwise).
double cellMargins(pugi::xml_node table);

// A copy of the row inserted after it with every cell emptied (paragraph and run properties
// kept); returns the copy.
pugi::xml_node insertEmptyRowAfter(pugi::xml_node row);
void removeRow(pugi::xml_node row);
// The row's least height in points ("atLeast"), or its exact height when the row has one.
void setRowHeight(pugi::xml_node row, double points);
// The height the row asks for (any rule) in points; 0 when it asks for none.
double rowHeight(pugi::xml_node row);

// Appends copies of the given body's content (everything but its section properties) at the end
// of the target body, before the target's own section properties.
void appendBody(pugi::xml_node target, pugi::xml_node source);
// A paragraph holding a page break, appended at the end of the body.
void appendPageBreak(pugi::xml_node body);
// A bordered table of the given column widths (points), without rows, appended at the end of the
// body; rows are added with appendRow.
pugi::xml_node appendTable(pugi::xml_node body, const std::vector<double> &widths);
pugi::xml_node appendRow(pugi::xml_node table, const QStringList &texts);

// The page margins of the body's section, in points.
void setPageMargins(pugi::xml_node body, double top, double bottom, double left, double right);

} // namespace Docx
