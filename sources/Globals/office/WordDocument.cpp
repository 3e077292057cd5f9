// The .docx body edits of the exports, over pugixml trees of our own templates' markup.
#include "Globals/office/WordDocument.h"

#include "Globals/office/OfficeXml.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace Docx {

namespace {

using OfficeXml::attr;
using OfficeXml::raise;

// An office program's cell margins when a table states none: 0.19 cm left and right.
constexpr double DefaultCellMargins = 2 * 108 / 20.0;

// Direct children only, with no look inside wrappers. The list is complete before the caller
// touches it, so nodes can be removed from the parent while looping over the result.
std::vector<pugi::xml_node> children(pugi::xml_node parent, const char *name)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node n = parent.child(name); n; n = n.next_sibling(name))
        out.push_back(n);
    return out;
}

// A null node or a missing attribute gives 0, so callers can chain child() calls without testing
// each step. A stored 1134 comes back as 56.7 points.
double twips(pugi::xml_node n, const char *attr = "w:w")
{
    return n ? n.attribute(attr).as_double() / 20.0 : 0.0;
}

// Pass first when the schema wants the element ahead of its siblings, as with row properties
// before cells. An existing child is returned where it stands and is not moved.
pugi::xml_node ensure(pugi::xml_node parent, const char *name, bool first = false)
{
    pugi::xml_node n = parent.child(name);
    if (!n)
        n = first ? parent.prepend_child(name) : parent.append_child(name);
    return n;
}

// Sizes are stored in whole half points: 10.5 becomes 21, and 10.3 is rounded to 21 as well.
// w:szCs carries the same size for complex scripts such as Arabic, which ignore w:sz.
void setSize(pugi::xml_node rPr, double size)
{
    const QByteArray half = QByteArray::number(qRound(size * 2));
    attr(ensure(rPr, "w:sz"), "w:val").set_value(half.constData());
    attr(ensure(rPr, "w:szCs"), "w:val").set_value(half.constData());
}

void appendText(pugi::xml_node run, const QString &text)
{
    pugi::xml_node t = run.append_child("w:t");
    // Without this attribute Word drops spaces at the start and end of the text.
    t.append_attribute("xml:space").set_value("preserve");
    t.text().set(text.toUtf8().constData());
}

// Elements that only wrap content where a table, row, cell or paragraph may stand: content
// controls, custom XML, smart tags, tracked insertions and moves, and hyperlinks and simple
// fields inside a paragraph.
bool isWrapper(std::string_view name)
{
    static constexpr std::string_view wrappers[] = {"w:sdt", "w:sdtContent", "w:customXml", "w:smartTag",
                                                    "w:ins", "w:moveTo", "w:hyperlink", "w:fldSimple",
                                                    "w:dir", "w:bdo"};
    return std::find(std::begin(wrappers), std::end(wrappers), name) != std::end(wrappers);
}

// Visits the nodes below the root in document order, going into a node's children only when the
// visit says so. The walk keeps its place in the tree itself instead of on the call stack, so a
// file nested a hundred thousand levels deep is read like any other.
template <typename Visit>
void walk(pugi::xml_node root, Visit visit)
{
    pugi::xml_node n = root.first_child();
    while (n) {
        // The position is held in n alone, so a visit must not remove the node it is given.
        if (visit(n) && n.first_child()) {
            n = n.first_child();
            continue;
        }
        // Climbs past every ancestor that has no further sibling, stopping at the root at the
        // latest.
        while (n != root && !n.next_sibling())
            n = n.parent();
        // The root has to be tested before its sibling is taken: it may have siblings of its own,
        // and following them would carry the walk out of the subtree.
        n = n == root ? pugi::xml_node() : n.next_sibling();
    }
}

// The elements of that name in the parent, found also inside wrappers (not inside other kinds,
// so a nested table's rows are not its parent's).
void collect(pugi::xml_node parent, std::string_view name, std::vector<pugi::xml_node> &out)
{
    walk(parent, [&](pugi::xml_node n) {
        const std::string_view own = n.name();
        if (own == name) {
            out.push_back(n);
            return false;
        }
        return isWrapper(own);
    });
}

std::vector<pugi::xml_node> nested(pugi::xml_node parent, std::string_view name)
{
    std::vector<pugi::xml_node> out;
    collect(parent, name, out);
    return out;
}

// The text of a paragraph's content: every run wherever it is wrapped; deleted and moved-away
// text, field instructions and properties are not text.
void appendParagraphText(pugi::xml_node node, QString &out)
{
    // Only runs and wrappers are entered. Since w:pPr is not, the w:tab elements that define tab
    // stops there are never mistaken for tab characters in a run.
    walk(node, [&out](pugi::xml_node n) {
        const std::string_view name = n.name();
        if (name == "w:t")
            out += QString::fromUtf8(n.text().get());
        else if (name == "w:br" || name == "w:cr")
            out += QLatin1Char('\n');
        else if (name == "w:tab")
            out += QLatin1Char('\t');
        else if (name == "w:noBreakHyphen")
            out += QChar(0x2011);
        else
            return name == "w:r" || isWrapper(name);
        return false;
    });
}

// The cell's w:tcPr stays, so its width and span survive the replacement of the text.
void clearCellContent(pugi::xml_node cell)
{
    for (pugi::xml_node p : children(cell, "w:p"))
        cell.remove_child(p);
    for (pugi::xml_node t : children(cell, "w:tbl"))
        cell.remove_child(t);
}

} // namespace

// The node points into the tree the package owns, so it is usable only while that package lives.
// Edits made through it are written out when the package is saved.
pugi::xml_node body(OoxmlPackage &package)
{
    pugi::xml_node b = package.xml(MainPart).child("w:document").child("w:body");
    if (!b)
        raise(QStringLiteral("в документе нет основного текста"));
    return b;
}

std::vector<pugi::xml_node> tables(pugi::xml_node body)
{
    return nested(body, "w:tbl");
}

std::vector<pugi::xml_node> rows(pugi::xml_node table)
{
    return nested(table, "w:tr");
}

std::vector<pugi::xml_node> cells(pugi::xml_node row)
{
    return nested(row, "w:tc");
}

int rowCount(pugi::xml_node table)
{
    return int(rows(table).size());
}

// The rows are gathered anew on each call, so r follows the current order after rows are inserted
// or removed. A loop over a long table is cheaper over one rows() result.
pugi::xml_node row(pugi::xml_node table, int r)
{
    const std::vector<pugi::xml_node> all = rows(table);
    if (r < 1 || r > int(all.size()))
        raise(QStringLiteral("в таблице нет строки %1").arg(r));
    return all[size_t(r - 1)];
}

// c counts cells, not grid columns: after a first cell that spans three columns, the next cell is
// still number 2. A missing row is reported by row() before the column is checked.
pugi::xml_node cell(pugi::xml_node table, int r, int c)
{
    const std::vector<pugi::xml_node> all = cells(row(table, r));
    if (c < 1 || c > int(all.size()))
        raise(QStringLiteral("в таблице нет ячейки (строка %1, столбец %2)").arg(r).arg(c));
    return all[size_t(c - 1)];
}

// An absent span reads as 1, and a stored zero or negative one is raised to 1, so sums of spans
// always advance.
int gridSpan(pugi::xml_node cell)
{
    return std::max(1, cell.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
}

QString cellText(pugi::xml_node cell)
{
    QString out;
    // A flag rather than a test for empty output: an empty first paragraph followed by "B" must
    // give "\nB", not "B".
    bool firstParagraph = true;
    for (pugi::xml_node p : nested(cell, "w:p")) {
        if (!firstParagraph)
            out += QLatin1Char('\n');
        firstParagraph = false;
        appendParagraphText(p, out);
    }
    return out;
}

// Only sizes written directly on the run or the paragraph mark are seen; one that comes from a
// style yields nothing. A stored 21 is returned as 10.5.
std::optional<double> cellFontSize(pugi::xml_node cell)
{
    pugi::xml_node p = cell.child("w:p");
    for (pugi::xml_node sz : {p.child("w:r").child("w:rPr").child("w:sz"), p.child("w:pPr").child("w:rPr").child("w:sz")})
        if (sz)
            return sz.attribute("w:val").as_double() / 2.0;
    return std::nullopt;
}

void setCellText(pugi::xml_node cell, const QString &text, std::optional<double> fontSize)
{
    pugi::xml_node oldP = cell.child("w:p");
    pugi::xml_node pPr = oldP.child("w:pPr");
    pugi::xml_node rPr = oldP.child("w:r").child("w:rPr");
    if (!rPr)
        rPr = pPr.child("w:rPr");
    // Clearing the cell destroys the old paragraph and leaves handles into it dangling, so its
    // properties are first copied into a scratch document that lives until the end of the call.
    pugi::xml_document keep;
    pugi::xml_node keptPPr = pPr ? keep.append_copy(pPr) : pugi::xml_node();
    pugi::xml_node keptRPr = rPr ? keep.append_copy(rPr) : pugi::xml_node();
    clearCellContent(cell);

    pugi::xml_node p = cell.append_child("w:p");
    // Paragraph properties must come before the runs, hence the copy ahead of the new run.
    if (keptPPr)
        p.append_copy(keptPPr);
    pugi::xml_node run = p.append_child("w:r");
    pugi::xml_node runPr = keptRPr ? run.append_copy(keptRPr) : pugi::xml_node();
    if (fontSize) {
        if (!runPr)
            runPr = run.prepend_child("w:rPr");
        setSize(runPr, *fontSize);
        // The paragraph mark gets the size too, because it sets the line height when the text is
        // empty. w:pPr is prepended since the run already stands in the paragraph.
        setSize(ensure(p.child("w:pPr") ? p.child("w:pPr") : p.prepend_child("w:pPr"), "w:rPr"), *fontSize);
    }
    // Dropping "\r" makes "\r\n" a single break. "a\r\n\nb" splits into "a", "" and "b", written
    // as a, two w:br and b, all in one run.
    const QStringList lines = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            run.append_child("w:br");
        if (!lines[i].isEmpty())
            appendText(run, lines[i]);
    }
}

double cellWidth(pugi::xml_node cell)
{
    return twips(cell.child("w:tcPr").child("w:tcW"));
}

// Each side falls back on its own: a left margin stated as 0 with no right margin gives 0 + 5.4 =
// 5.4 points, while a table that states none gets 10.8.
double cellMargins(pugi::xml_node table)
{
    pugi::xml_node mar = table.child("w:tblPr").child("w:tblCellMar");
    if (!mar)
        return DefaultCellMargins;
    const auto side = [&mar](const char *a, const char *b) {
        // w:start and w:end are the other names the format allows for the left and right sides.
        pugi::xml_node n = mar.child(a) ? mar.child(a) : mar.child(b);
        return n ? twips(n) : DefaultCellMargins / 2;
    };
    return side("w:left", "w:start") + side("w:right", "w:end");
}

// Each cell keeps its first paragraph and that paragraph's runs, stripped of text and breaks, so a
// later setCellText() on the copy still finds the formatting to carry over.
pugi::xml_node insertEmptyRowAfter(pugi::xml_node row)
{
    pugi::xml_node copy = row.parent().insert_copy_after(row, row);
    for (pugi::xml_node c : children(copy, "w:tc")) {
        pugi::xml_node p = c.child("w:p");
        // The next sibling is asked of p each time, because extra no longer exists once removed.
        for (pugi::xml_node extra = p.next_sibling("w:p"); extra; extra = p.next_sibling("w:p"))
            c.remove_child(extra);
        for (pugi::xml_node r : children(p, "w:r")) {
            for (pugi::xml_node n : children(r, "w:t"))
                r.remove_child(n);
            for (pugi::xml_node n : children(r, "w:br"))
                r.remove_child(n);
        }
    }
    return copy;
}

// The handle is dead afterwards, and the rows below move up by one number.
void removeRow(pugi::xml_node row)
{
    row.parent().remove_child(row);
}

void setRowHeight(pugi::xml_node row, double points)
{
    pugi::xml_node trPr = ensure(row, "w:trPr", true);
    pugi::xml_node h = ensure(trPr, "w:trHeight");
    // Twentieths of a point, never negative: 14.2 points is stored as 284.
    const QByteArray v = QByteArray::number(qMax(0, qRound(points * 20)));
    attr(h, "w:val").set_value(v.constData());
    // An exact rule is left alone, so such a row keeps cutting off what does not fit.
    if (QByteArray(h.attribute("w:hRule").value()) != "exact")
        attr(h, "w:hRule").set_value("atLeast");
}

double rowHeight(pugi::xml_node row)
{
    return twips(row.child("w:trPr").child("w:trHeight"), "w:val");
}

// Only markup is copied. Styles, numbering and relationship ids named in it are resolved in the
// target's package, which therefore has to hold matching ones.
void appendBody(pugi::xml_node target, pugi::xml_node source)
{
    pugi::xml_node sect = target.child("w:sectPr");
    for (pugi::xml_node n : source.children()) {
        if (std::string_view(n.name()) == "w:sectPr")
            continue;
        // The section properties must remain the body's last child; inserting each copy just
        // before them also keeps the source order.
        sect ? target.insert_copy_before(n, sect) : target.append_copy(n);
    }
}

namespace {

pugi::xml_node appendBlock(pugi::xml_node body, const char *name)
{
    pugi::xml_node sect = body.child("w:sectPr");
    return sect ? body.insert_child_before(name, sect) : body.append_child(name);
}

pugi::xml_node widthNode(pugi::xml_node parent, const char *name, double points)
{
    pugi::xml_node w = parent.append_child(name);
    w.append_attribute("w:w").set_value(qRound(points * 20));
    w.append_attribute("w:type").set_value("dxa");
    return w;
}

} // namespace

void appendPageBreak(pugi::xml_node body)
{
    pugi::xml_node p = appendBlock(body, "w:p");
    p.append_child("w:r").append_child("w:br").append_attribute("w:type").set_value("page");
}

pugi::xml_node appendTable(pugi::xml_node body, const std::vector<double> &widths)
{
    pugi::xml_node t = appendBlock(body, "w:tbl");
    pugi::xml_node pr = t.append_child("w:tblPr");
    pugi::xml_node borders = pr.append_child("w:tblBorders");
    for (const char *side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        pugi::xml_node b = borders.append_child(side);
        b.append_attribute("w:val").set_value("single");
        // Border widths are in eighths of a point, so 4 draws a half-point line.
        b.append_attribute("w:sz").set_value(4);
    }
    pugi::xml_node grid = t.append_child("w:tblGrid");
    for (double w : widths)
        grid.append_child("w:gridCol").append_attribute("w:w").set_value(qRound(w * 20));
    // A paragraph after the table keeps what follows from joining it.
    appendBlock(body, "w:p");
    return t;
}

// Column widths come from the table's own w:tblGrid, matched to the texts in order. With more
// texts than grid columns, col becomes null and the extra cells get a width of 0.
pugi::xml_node appendRow(pugi::xml_node table, const QStringList &texts)
{
    pugi::xml_node tr = table.append_child("w:tr");
    pugi::xml_node grid = table.child("w:tblGrid");
    pugi::xml_node col = grid.child("w:gridCol");
    for (const QString &text : texts) {
        pugi::xml_node tc = tr.append_child("w:tc");
        widthNode(tc.append_child("w:tcPr"), "w:tcW", col.attribute("w:w").as_double() / 20.0);
        tc.append_child("w:p");
        setCellText(tc, text);
        col = col.next_sibling("w:gridCol");
    }
    return tr;
}

void setPageMargins(pugi::xml_node body, double top, double bottom, double left, double right)
{
    pugi::xml_node sect = ensure(body, "w:sectPr");
    pugi::xml_node mar = ensure(sect, "w:pgMar");
    for (const auto &[name, value] : {std::pair{"w:top", top}, std::pair{"w:bottom", bottom},
                                      std::pair{"w:left", left}, std::pair{"w:right", right}}) {
        attr(mar, name).set_value(qRound(value * 20));
    }
    // The format requires these attributes on w:pgMar, so absent ones are filled with 0 and
    // existing values are kept.
    for (const char *name : {"w:header", "w:footer", "w:gutter"})
        if (!mar.attribute(name))
            mar.append_attribute(name).set_value(0);
}

} // namespace Docx
