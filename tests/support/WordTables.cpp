// Word documents of tables for tests.
#include "tests/support/WordTables.h"

#include "Globals/office/WordDocument.h"
#include "resources/DataResources.h"

#include <string_view>

namespace TestSupport {

// Empties the body of a template document and appends the given tables, so the result keeps the
// template's other parts.
void WriteWordTables(const QString &path, const QList<QList<QStringList>> &tables, const QString &folder)
{
    InstallDataResources(folder);
    OoxmlPackage doc = OoxmlPackage::open(folder + QStringLiteral("/QZ7PageNext.docx"));
    pugi::xml_node body = Docx::body(doc);
    for (pugi::xml_node n = body.first_child(); n;) {
        // Taken before the removal, after which n no longer leads to its sibling.
        const pugi::xml_node next = n.next_sibling();
        if (std::string_view(n.name()) != "w:sectPr")
            body.remove_child(n);
        n = next;
    }
    for (const QList<QStringList> &rows : tables) {
        // Six columns of equal width, however many cells the rows have.
        pugi::xml_node t = Docx::appendTable(body, std::vector<double>(6, 60.0));
        for (const QStringList &r : rows)
            Docx::appendRow(t, r);
        // Without a paragraph between them, Word shows neighbouring tables as one.
        body.append_child("w:p");
    }
    doc.save(path);
}

} // namespace TestSupport
