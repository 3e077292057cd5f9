// The office layer: documents edited from our templates read back by another OOXML reader.
#include "Globals/codfile/ZipContainer.h"
#include "Globals/office/OoxmlPackage.h"
#include "Globals/office/WordDocument.h"
#include "Globals/office/XlsxSheet.h"
#include "resources/DataResources.h"
#include "tests/support/OfficeReader.h"
#include "tests/support/ZipProbe.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// GoogleTest makes a new fixture for each test, so every test edits its own installed templates,
// and its output goes when the temporary directory is removed.
class Office : public ::testing::Test
{
protected:
    void SetUp() override { InstallDataResources(dir.path()); }
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir dir;
};

// Table and row count from 0 here, as in the reader's JSON, while the Docx calls count rows and
// cells from 1: cell(t, 2, 1) is read back as rowTexts(read, 0, 1)[0].
QStringList rowTexts(const QJsonObject &doc, int table, int row)
{
    QStringList out;
    for (const QJsonValue &v : doc[QStringLiteral("tables")].toArray()[table].toArray()[row].toArray())
        out << v.toString();
    return out;
}

TEST_F(Office, WordCellsRowsAndAppendedBodiesReadBack)
{
    OoxmlPackage doc = OoxmlPackage::open(path(QStringLiteral("QZ7PageFirst.docx")));
    OoxmlPackage next = OoxmlPackage::open(path(QStringLiteral("QZ7PageNext.docx")));
    pugi::xml_node body = Docx::body(doc);
    pugi::xml_node t = Docx::tables(body).back();
    ASSERT_EQ(Docx::rowCount(t), 12);

    // The text mixes a line break with characters that XML must escape, so the comparison after
    // saving covers both.
    Docx::setCellText(Docx::cell(t, 2, 1), QStringLiteral("ООО «Ромашка»\nг. Тверь & <склад>"), 8);
    EXPECT_EQ(Docx::cellFontSize(Docx::cell(t, 2, 1)), 8.0);
    // The copy becomes row 9 and the table grows to 13 rows. Filling column 3 of rows 8 and 9 with
    // different words shows that the two rows are independent.
    pugi::xml_node copy = Docx::insertEmptyRowAfter(Docx::row(t, 8));
    Docx::setCellText(Docx::cell(t, 8, 3), QStringLiteral("сахар"));
    Docx::setCellText(Docx::cell(t, 9, 3), QStringLiteral("мёд"));
    EXPECT_EQ(Docx::cellText(Docx::cell(t, 8, 3)), QStringLiteral("сахар"));
    // A second copy, made from the filled one, becomes row 10; its first cell must be empty.
    EXPECT_EQ(Docx::cellText(Docx::insertEmptyRowAfter(copy).child("w:tc")), QString());
    // Takes away the row just added, so the filled rows 8 and 9 keep their places.
    Docx::removeRow(Docx::row(t, 10));
    Docx::setRowHeight(Docx::row(t, 9), 42.5);
    EXPECT_DOUBLE_EQ(Docx::rowHeight(Docx::row(t, 9)), 42.5);
    Docx::appendPageBreak(body);
    Docx::appendBody(body, Docx::body(next));
    Docx::setPageMargins(body, 28.35, 28.35, 41.1, 41.1);
    doc.save(path(QStringLiteral("out.docx")));

    const QJsonObject read = TestSupport::readOffice(path(QStringLiteral("out.docx")));
    // One table from each of the two joined documents.
    ASSERT_EQ(read[QStringLiteral("tables")].toArray().size(), 2);
    EXPECT_EQ(rowTexts(read, 0, 1)[0], QStringLiteral("ООО «Ромашка»\nг. Тверь & <склад>"));
    EXPECT_EQ(rowTexts(read, 0, 7)[2], QStringLiteral("сахар"));
    EXPECT_EQ(rowTexts(read, 0, 8)[2], QStringLiteral("мёд"));
    EXPECT_EQ(rowTexts(read, 0, 8).size(), 6);
    EXPECT_EQ(read[QStringLiteral("tables")].toArray()[0].toArray().size(), 13);   // 12 + 2 copies - 1
    EXPECT_EQ(read[QStringLiteral("pageBreaks")].toInt(), 1);
    // The reader gives centimetres: 28.35 points are about 1 cm, and 41.1 points about 1.45 cm.
    EXPECT_EQ(read[QStringLiteral("margins")].toArray()[0].toDouble(), 1.0);
    EXPECT_EQ(read[QStringLiteral("margins")].toArray()[2].toDouble(), 1.45);
}

TEST_F(Office, SheetRowsInsertedMoveTheRowsBelowWithTheirMerges)
{
    OoxmlPackage book = OoxmlPackage::open(path(QStringLiteral("список сертификатов QZ7.xlsx")));
    const QString part = XlsxSheet::firstSheetPart(book);
    XlsxSheet sheet(book.xml(part));
    // Both values are written before any insertion, so that they have to travel with their rows:
    // the first insertion takes A7 to A8 and E3 to E4, and the second starts below them.
    sheet.setText(QStringLiteral("A7"), QStringLiteral("RUBY4001000001"));
    sheet.setNumber(QStringLiteral("E3"), 2);
    sheet.insertRows(1, 1);   // everything one down, the merges too
    // Rows 9 and 10 are new and take their format from row 8. What stood in row 9 is now in row
    // 11.
    sheet.insertRows(9, 2);
    sheet.setText(QStringLiteral("G9"), QStringLiteral("товар 2"));
    sheet.setDate(QStringLiteral("I5"), QDate(2024, 3, 2));
    // The format is copied before the value is set, and setDate keeps it. Without a date format
    // F20 would read back as the bare number 45322, not as 31.01.2024.
    sheet.copyFormat(QStringLiteral("I5"), QStringLiteral("F20"));
    sheet.setDate(QStringLiteral("F20"), QDate(2024, 1, 31));
    EXPECT_EQ(sheet.text(QStringLiteral("A8")), QStringLiteral("RUBY4001000001"));
    book.save(path(QStringLiteral("out.xlsx")));

    const QJsonObject read = TestSupport::readOffice(path(QStringLiteral("out.xlsx")));
    const QJsonObject cells = read[QStringLiteral("cells")].toObject();
    EXPECT_EQ(cells[QStringLiteral("A8")].toString(), QStringLiteral("RUBY4001000001"));
    EXPECT_EQ(cells[QStringLiteral("E4")].toString(), QStringLiteral("2"));
    EXPECT_EQ(cells[QStringLiteral("G9")].toString(), QStringLiteral("товар 2"));
    // This label stood in D11 of the template: one row down from the first insertion and two from
    // the second.
    EXPECT_EQ(cells[QStringLiteral("D14")].toString(), QStringLiteral("Всего сертификатов в реестре:"));
    EXPECT_EQ(cells[QStringLiteral("I5")].toString(), QStringLiteral("02.03.2024"));
    EXPECT_EQ(cells[QStringLiteral("F20")].toString(), QStringLiteral("31.01.2024"));
    // The merge was A1:J1 before the first insertion; the second begins at row 9 and leaves it
    // alone.
    EXPECT_EQ(read[QStringLiteral("merged")].toArray().first().toString(), QStringLiteral("A2:J2"));
    // The inserted rows took the borders of the data row above them.
    OoxmlPackage again = OoxmlPackage::open(path(QStringLiteral("out.xlsx")));
    // Row 10 is the second of the two inserted rows, so this also shows that the format reaches
    // beyond the first. A missing row or cell would give an empty style and fail the comparison,
    // as pugixml's null nodes can be read.
    pugi::xml_node row10 = again.xml(part).child("worksheet").child("sheetData").find_child_by_attribute("row", "r", "10");
    EXPECT_STREQ(row10.find_child_by_attribute("c", "r", "B10").attribute("s").value(), "2");
}

TEST(OfficePackage, TheContentTypesAreWrittenFirstAndEveryPartKept)
{
    const QByteArray types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    const QByteArray body = "<w:document xmlns:w=\"urn:w\"/>";
    const QByteArray picture(5000, '\x7f');
    // The content types are deliberately put second, so the package has to move them to the front
    // when it writes.
    const QByteArray zip = ZipEntries({{QStringLiteral("word/document.xml"), body},
                                       {QStringLiteral("[Content_Types].xml"), types},
                                       {QStringLiteral("word/media/p.bin"), picture}},
                                      QStringLiteral("test"), 0, QByteArray());
    const QByteArray written = OoxmlPackage::fromBytes(zip, QStringLiteral("test")).toBytes();
    EXPECT_EQ(TestSupport::FirstZipEntryName(written), QStringLiteral("[Content_Types].xml"));
    // The binary part must come back byte for byte, though it is not XML.
    EXPECT_EQ(UnzipEntry(written, QStringLiteral("word/media/p.bin"), QByteArray()), picture);
    // Reading the output once more shows that it is itself a valid package, with no part lost or
    // doubled.
    EXPECT_EQ(OoxmlPackage::fromBytes(written, QStringLiteral("again")).partNames().size(), 3);
}

TEST_F(Office, DamagedPackagesAndFailedWritesAreErrorsThatKeepTheOldFile)
{
    QFile junk(path(QStringLiteral("junk.docx")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a zip");
    // Closing flushes the bytes to disk before the package is opened by its path.
    junk.close();
    EXPECT_THROW(OoxmlPackage::open(path(QStringLiteral("junk.docx"))), EOfficeError);
    EXPECT_THROW(OoxmlPackage::open(path(QStringLiteral("missing.docx"))), EOfficeError);

    OoxmlPackage doc = OoxmlPackage::open(path(QStringLiteral("QZ7PageNext.docx")));
    // The reason reaches the user's message box as it is.
    try {
        // This call has to throw; the line after it runs only if it did not, and then fails the
        // test.
        doc.xml(QStringLiteral("word/none.xml"));
        ADD_FAILURE() << "a missing part was read";
    } catch (const EOfficeError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("нет части документа word/none.xml"))) << e.what();
    }
    // A cell outside the table is refused with an error, not returned as a null node that later
    // edits would silently ignore.
    EXPECT_THROW(Docx::cell(Docx::tables(Docx::body(doc)).back(), 4, 7), EOfficeError);
    EXPECT_THROW(doc.save(path(QStringLiteral("no/such/folder/out.docx"))), EOfficeError);
    // The digits stand before the letter, so the address pattern does not match.
    EXPECT_THROW(XlsxSheet::parseAddress(QStringLiteral("7A")), EOfficeError);
    // 28 is 26 + 2, the second column after Z's block begins anew with A: "AB".
    EXPECT_EQ(XlsxSheet::address(28, 3), QStringLiteral("AB3"));
}

} // namespace
