// A worksheet part of an .xlsx as the exports need it: cells written by their A1 address as text,
// number or date, whole rows inserted with the format of the row above, a cell's format copied.
//
// Texts are written as inline strings, so the shared-strings part is never touched; a cell keeps
// its style when its value changes.
#pragma once
#include "Globals/office/OoxmlPackage.h"

#include <QDate>
#include <QString>

class XlsxSheet
{
public:
    // The first worksheet of the workbook package (as listed in the workbook).
    static QString firstSheetPart(OoxmlPackage &package);
    // The worksheet part of the sheet at that position of the workbook's list (0-based);
    // raises EOfficeError when there is none.
    static QString sheetPart(OoxmlPackage &package, int index);

    explicit XlsxSheet(pugi::xml_document &sheet);

    // Line breaks of a cell are line feeds: a CR LF pair is written as one.
    void setText(const QString &address, const QString &text);
    void setNumber(const QString &address, double value);
    // A date as its serial day number (days since 30.12.1899); the cell's format shows it.
    void setDate(const QString &address, const QDate &date);
    // The shown value of a cell: the inline or plain text, or the number as written; empty when
    // the cell is absent or holds a shared string.
    QString text(const QString &address) const;
    // Copies the style (number format, font, borders) of one cell onto another.
    void copyFormat(const QString &from, const QString &to);
    // The same from a cell of another sheet of the workbook (styles are the workbook's).
    void copyFormat(const XlsxSheet &source, const QString &from, const QString &to);
    // Inserts `count` empty rows before row `at` (1-based): rows from `at` move down, merged
    // ranges and the sheet's dimension with them; the new rows take the cell formats of the row
    // above them.
    void insertRows(int at, int count);
    // A column's width in characters as the sheet's column list gives it (the sheet's default,
    // else 8.43, otherwise).
    double columnWidth(int column) const;
    // Fixes a row's height in points: every reader, LibreOffice too, then gives a row of wrapped
    // text the room it needs instead of one line.
    void setRowHeight(int row, double points);

    // "B12" -> column 2, row 12; raises EOfficeError for anything else.
    static std::pair<int, int> parseAddress(const QString &address);
    static QString address(int column, int row);

private:
    pugi::xml_node data() const;
    pugi::xml_node rowNode(int r, bool create);
    pugi::xml_node cellNode(const QString &address, bool create);

    pugi::xml_document &m_doc;
};
