// Worksheet cell edits over the sheet part's pugixml tree.
#include "Globals/office/XlsxSheet.h"

#include "Globals/office/OfficeXml.h"

#include <QRegularExpression>

namespace {

using OfficeXml::attr;
using OfficeXml::raise;

// Empties a cell before a new value is written, leaving its style attribute `s` in place. Each
// name is removed until none is left, so a formula or a repeated element cannot survive beside the
// new value.
void clearValue(pugi::xml_node c)
{
    for (const char *name : {"v", "is", "f"})
        while (pugi::xml_node n = c.child(name))
            c.remove_child(n);
    // Without `t` a cell counts as numeric, which setNumber relies on; setText sets its own type
    // afterwards.
    c.remove_attribute("t");
}

// "A1:C3" with every row number from `at` on moved down by `count`.
QString shiftRange(const QString &range, int at, int count)
{
    // A lone address such as "B5" has one part and is shifted the same way. Each end moves by
    // itself, so a range that straddles `at` grows: "A2:J5" with `at` 4 and `count` 2 becomes
    // "A2:J7".
    QStringList parts = range.split(QLatin1Char(':'));
    for (QString &p : parts) {
        auto [col, row] = XlsxSheet::parseAddress(p);
        if (row >= at)
            row += count;
        p = XlsxSheet::address(col, row);
    }
    return parts.join(QLatin1Char(':'));
}

} // namespace

QString XlsxSheet::firstSheetPart(OoxmlPackage &package)
{
    return sheetPart(package, 0);
}

QString XlsxSheet::sheetPart(OoxmlPackage &package, int index)
{
    // pugixml gives null nodes for missing children, so a workbook without a sheet list ends in
    // the same refusal as an index past its end.
    pugi::xml_node sheet = package.xml(QStringLiteral("xl/workbook.xml")).child("workbook").child("sheets").child("sheet");
    for (int i = 0; i < index && sheet; ++i)
        sheet = sheet.next_sibling("sheet");
    if (!sheet)
        raise(QStringLiteral("в книге нет листа %1").arg(index + 1));
    // The workbook names a sheet's part only through a relationship id; the path itself stands in
    // the relationships part.
    const QString id = QString::fromUtf8(sheet.attribute("r:id").value());
    for (pugi::xml_node rel : package.xml(QStringLiteral("xl/_rels/workbook.xml.rels")).child("Relationships").children("Relationship"))
        if (QString::fromUtf8(rel.attribute("Id").value()) == id) {
            const QString target = QString::fromUtf8(rel.attribute("Target").value());
            // A target with a leading slash counts from the package root, any other from the
            // workbook's folder: "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give
            // "xl/worksheets/sheet1.xml".
            return target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
        }
    raise(QStringLiteral("в книге нет ни одного листа"));
}

// Only a reference to the document is kept, so it must outlive this object. An empty sheetData
// element is enough, since rowNode can add rows to it.
XlsxSheet::XlsxSheet(pugi::xml_document &sheet) : m_doc(sheet)
{
    if (!data())
        raise(QStringLiteral("на листе нет данных"));
}

std::pair<int, int> XlsxSheet::parseAddress(const QString &a)
{
    // Dollar signs are accepted and dropped, lower-case letters are refused, and seven digits at
    // most keep the row within an int.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Z]{1,3})\\$?([0-9]{1,7})$"));
    const QRegularExpressionMatch m = re.match(a);
    if (!m.hasMatch())
        raise(QStringLiteral("это не адрес ячейки: ") + a);
    int col = 0;
    // Letters are digits 1 to 26 with no zero: "AB" gives 1 * 26 + 2 = 28.
    for (QChar ch : m.captured(1))
        col = col * 26 + (ch.unicode() - 'A' + 1);
    return {col, m.captured(2).toInt()};
}

QString XlsxSheet::address(int column, int row)
{
    QString letters;
    // The inverse of parseAddress. Taking one off before dividing makes up for the missing zero:
    // 28 gives 'B' and leaves 1, which gives 'A'; 26 gives 'Z' and leaves 0, which ends the loop.
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

double XlsxSheet::columnWidth(int column) const
{
    const pugi::xml_node sheet = m_doc.child("worksheet");
    // One col element covers all columns from min to max; an element without a width is passed
    // over.
    for (pugi::xml_node c = sheet.child("cols").child("col"); c; c = c.next_sibling("col"))
        if (column >= c.attribute("min").as_int() && column <= c.attribute("max").as_int() && c.attribute("width"))
            return c.attribute("width").as_double();
    return sheet.child("sheetFormatPr").attribute("defaultColWidth").as_double(8.43);
}

void XlsxSheet::setRowHeight(int r, double points)
{
    pugi::xml_node row = rowNode(r, true);
    // An attribute already there is reused, as XML forbids the same attribute twice in one
    // element.
    pugi::xml_attribute ht = row.attribute("ht");
    (ht ? ht : row.append_attribute("ht")).set_value(points);
    pugi::xml_attribute custom = row.attribute("customHeight");
    (custom ? custom : row.append_attribute("customHeight")).set_value("1");
}

pugi::xml_node XlsxSheet::data() const
{
    return m_doc.child("worksheet").child("sheetData");
}

// Finds row `r`, or adds it when `create` is set. The search relies on rows standing in ascending
// order and keeps that order: with rows 1, 3 and 7, a new row 5 goes after 3. With no smaller row
// it goes first.
pugi::xml_node XlsxSheet::rowNode(int r, bool create)
{
    pugi::xml_node d = data();
    pugi::xml_node after;
    for (pugi::xml_node row = d.child("row"); row; row = row.next_sibling("row")) {
        const int n = row.attribute("r").as_int();
        if (n == r)
            return row;
        if (n > r)
            break;
        after = row;
    }
    if (!create)
        return {};
    pugi::xml_node row = after ? d.insert_child_after("row", after) : d.prepend_child("row");
    row.append_attribute("r").set_value(r);
    return row;
}

// Works like rowNode, one level down. With `create` unset neither a row nor a cell is added, and a
// null node means the cell is absent.
pugi::xml_node XlsxSheet::cellNode(const QString &a, bool create)
{
    const auto [col, r] = parseAddress(a);
    pugi::xml_node row = rowNode(r, create);
    if (!row)
        return {};
    pugi::xml_node after;
    for (pugi::xml_node c = row.child("c"); c; c = c.next_sibling("c")) {
        // Columns are compared as numbers because as text "AA1" would sort before "B1".
        const int n = parseAddress(QString::fromUtf8(c.attribute("r").value())).first;
        if (n == col)
            return c;
        if (n > col)
            break;
        after = c;
    }
    if (!create)
        return {};
    pugi::xml_node c = after ? row.insert_child_after("c", after) : row.prepend_child("c");
    c.append_attribute("r").set_value(address(col, r).toUtf8().constData());
    return c;
}

void XlsxSheet::setText(const QString &a, const QString &text)
{
    pugi::xml_node c = cellNode(a, true);
    clearValue(c);
    attr(c, "t").set_value("inlineStr");
    pugi::xml_node t = c.append_child("is").append_child("t");
    // Without this, a reader may drop spaces at the start or end of the text.
    t.append_attribute("xml:space").set_value("preserve");
    t.text().set(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8().constData());
}

void XlsxSheet::setNumber(const QString &a, double value)
{
    pugi::xml_node c = cellNode(a, true);
    clearValue(c);
    c.append_child("v").text().set(value);
}

void XlsxSheet::setDate(const QString &a, const QDate &date)
{
    // For example, 2 March 2024 is stored as 45353. Counting from this day agrees with Excel's
    // serial numbers from 1 March 1900 on.
    setNumber(a, double(QDate(1899, 12, 30).daysTo(date)));
}

QString XlsxSheet::text(const QString &a) const
{
    // cellNode is not const because it can add nodes; with `create` false it changes nothing, so
    // the cast keeps the promise of a const method.
    pugi::xml_node c = const_cast<XlsxSheet *>(this)->cellNode(a, false);
    // For type "s" the v element holds an index into the shared strings, not the text.
    if (!c || QByteArray(c.attribute("t").value()) == "s")
        return {};
    if (pugi::xml_node is = c.child("is"))
        return QString::fromUtf8(is.child("t").text().get());
    return QString::fromUtf8(c.child("v").text().get());
}

void XlsxSheet::copyFormat(const QString &from, const QString &to)
{
    copyFormat(*this, from, to);
}

void XlsxSheet::copyFormat(const XlsxSheet &sourceSheet, const QString &from, const QString &to)
{
    pugi::xml_node source = const_cast<XlsxSheet &>(sourceSheet).cellNode(from, false);
    pugi::xml_node target = cellNode(to, true);
    // A source cell that is absent or has no style puts the target back to the default style
    // instead of leaving its old one.
    if (source && source.attribute("s"))
        attr(target, "s").set_value(source.attribute("s").value());
    else
        target.remove_attribute("s");
}

void XlsxSheet::insertRows(int at, int count)
{
    if (count <= 0)
        return;
    // Rows are moved from the bottom up so that no two rows ever share a number.
    std::vector<pugi::xml_node> moved;
    for (pugi::xml_node row = data().child("row"); row; row = row.next_sibling("row"))
        if (row.attribute("r").as_int() >= at)
            moved.push_back(row);
    // Only the numbers change, not the places of the nodes. All these rows grow by the same count,
    // so the ascending order that rowNode needs holds and `at` to `at + count - 1` become free.
    // Each cell repeats its row number in its own address and has to follow.
    for (pugi::xml_node row : moved) {
        const int r = row.attribute("r").as_int() + count;
        row.attribute("r").set_value(r);
        for (pugi::xml_node c = row.child("c"); c; c = c.next_sibling("c")) {
            const int col = parseAddress(QString::fromUtf8(c.attribute("r").value())).first;
            c.attribute("r").set_value(address(col, r).toUtf8().constData());
        }
    }
    for (pugi::xml_node m : m_doc.child("worksheet").child("mergeCells").children("mergeCell"))
        m.attribute("ref").set_value(shiftRange(QString::fromUtf8(m.attribute("ref").value()), at, count).toUtf8().constData());
    if (pugi::xml_node dim = m_doc.child("worksheet").child("dimension"))
        dim.attribute("ref").set_value(shiftRange(QString::fromUtf8(dim.attribute("ref").value()), at, count).toUtf8().constData());

    // The row above lies before `at`, so the renumbering has not touched it. When `at` is 1, or
    // that row is absent from the sheet, the new rows are left bare.
    pugi::xml_node above = at > 1 ? rowNode(at - 1, false) : pugi::xml_node();
    for (int r = at; r < at + count; ++r) {
        pugi::xml_node row = rowNode(r, true);
        if (!above)
            continue;
        for (const char *a : {"s", "customFormat", "ht", "customHeight"})
            if (above.attribute(a))
                attr(row, a).set_value(above.attribute(a).value());
        // Only styles are copied, never values, so cells without a style are not needed. The new
        // row starts empty, and appending in the source's order keeps its columns in the order
        // cellNode expects.
        for (pugi::xml_node c = above.child("c"); c; c = c.next_sibling("c"))
            if (c.attribute("s")) {
                const int col = parseAddress(QString::fromUtf8(c.attribute("r").value())).first;
                pugi::xml_node n = row.append_child("c");
                n.append_attribute("r").set_value(address(col, r).toUtf8().constData());
                n.append_attribute("s").set_value(c.attribute("s").value());
            }
    }
}
