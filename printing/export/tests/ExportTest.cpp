// The exports on a real register, read back with Debian's OOXML readers: the list workbook with
// its counts and conditions, certificates on Word sheets with their goods carried over sheets,
// and the exports as the user starts them (failures told, the register left as it was).
#include "ExportFixture.h"
#include "Globals/office/WordDocument.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/Today.h"
#include "Globals/common/ProgramState.h"
#include "printing/export/CertsToWord.h"
#include "printing/export/ListToExcel.h"
#include "printing/export/OfficeExports.h"
#include "register/ListSQLite.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ExportTest;

namespace {

const QString ListTemplate = QStringLiteral("список сертификатов QZ7.xlsx");
const QString First = QStringLiteral("QZ7PageFirst.docx");
const QString Next = QStringLiteral("QZ7PageNext.docx");

// Gives the list tests a fixed layout: with one, three and one goods rows, certificate 1 stands on
// row 7, certificate 2 on rows 8 to 10 and certificate 3 on row 11.
struct ListRegister : Register
{
    // Certificates 1, 2, 3 listed in this order (newest first); 4 is not listed.
    ListRegister()
    {
        for (qint64 id : {1, 2, 3, 4}) {
            RegisterTest::Cert c;
            c.id = id;
            c.status = id == 3 ? csAnnulled : csIssued;
            // A higher id gets a lower number, which is what puts the certificates in the order 1,
            // 2, 3 under the default sorting.
            c.lastDate = 45360 - id;
            // Certificate 2 gets no goods from the fixture, so the three added below are its only
            // ones and their rows can be counted exactly.
            c.goods = id != 2;
            // Keeps certificate 4 out of the list but in the register, so the two counts under the
            // list differ: 3 and 4.
            c.sel = id == 4 ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
            insert(c);
        }
        for (const char *name : {"сахар", "мёд", "чай"})
            goods(2, {QStringLiteral("1"), {}, {}, QString::fromUtf8(name), {}, {}, {}, {}});
        list.SetDefaultOrder();
    }

    // Each call overwrites the same file, so a test can write several workbooks in turn. The
    // result maps addresses such as "A7" to the text read back.
    QJsonObject cells(const std::optional<TListConditions> &conditions)
    {
        const QString target = out(QStringLiteral("list.xlsx"));
        TListToExcel(store, list, run).Write(templ(ListTemplate), target, conditions);
        return TestSupport::readOffice(target)[QStringLiteral("cells")].toObject();
    }

    // Built from the base class's store, which exists by then, but before the constructor's body
    // inserts any certificates.
    TRegisterList list{store};
};

// A missing cell also reads as an empty text. Where a cell must be absent, the tests ask
// contains() instead.
QString at(const QJsonObject &cells, const char *address)
{
    return cells[QLatin1String(address)].toString();
}

TEST(ListToExcel, EveryListedCertificateWithItsGoodsCountsAndConditions)
{
    ListRegister r;
    TListConditions c;
    // The conditions not set here keep their defaults and must give no rows, which is why the
    // period's start is expected directly under the RR row.
    c.search.rr = QStringLiteral("RU");
    c.search.begin = QDate(2024, 1, 1);
    c.search.countries = {QStringLiteral("Беларусь"), QStringLiteral("Казахстан")};
    // The empty title in the middle must vanish: the two goods are expected on the adjacent rows
    // 22 and 23.
    c.search.goods = {QStringLiteral("сахар"), QString(), QStringLiteral("мёд")};
    c.statusText = QStringLiteral("выдан");
    const QJsonObject cells = r.cells(c);

    EXPECT_EQ(at(cells, "A1"), r.run.AddressTPP);
    EXPECT_EQ(at(cells, "E3"), QStringLiteral("2"));
    EXPECT_EQ(at(cells, "I4"), Platform::today().toString(QStringLiteral("dd.MM.yyyy")));
    // Certificate 2's goods take rows 8 to 10; certificate 3 follows on row 11.
    EXPECT_EQ(at(cells, "A7"), RegisterTest::Store::numberOf(1));
    EXPECT_EQ(at(cells, "G7"), QStringLiteral("Товар\nвторая строка"));
    // The trailing space comes from joining the sender with an empty exporter.
    EXPECT_EQ(at(cells, "D7"), QStringLiteral("ООО «Ромашка» "));
    EXPECT_EQ(at(cells, "J7"), QStringLiteral("выдан"));
    EXPECT_EQ(at(cells, "A8"), RegisterTest::Store::numberOf(2));
    EXPECT_EQ(QStringList({at(cells, "G8"), at(cells, "G9"), at(cells, "G10")}),
              QStringList({QStringLiteral("сахар"), QStringLiteral("мёд"), QStringLiteral("чай")}));
    // A further goods row fills column G alone; the certificate's number is not repeated.
    EXPECT_EQ(at(cells, "A9"), QString());
    EXPECT_EQ(at(cells, "A11"), RegisterTest::Store::numberOf(3));
    EXPECT_EQ(at(cells, "J11"), QStringLiteral("аннулирован"));
    EXPECT_EQ(at(cells, "C11"), QStringLiteral("01.03.2024"));
    EXPECT_FALSE(cells.contains(QStringLiteral("A12")));
    // The template's captions moved down with the rows; the whole register, then the list.
    EXPECT_EQ(at(cells, "D15"), QStringLiteral("Всего сертификатов в реестре:"));
    // The register's count includes the unlisted certificate 4, as no expert was searched for. The
    // list ends with r = 12, and three rows further is 15.
    EXPECT_EQ(at(cells, "E15"), QStringLiteral("4"));
    EXPECT_EQ(at(cells, "E16"), QStringLiteral("3"));
    // D21 is blank because the second country shares the label in D20, and D25 is blank because
    // nothing may follow the last condition.
    const QList<std::pair<const char *, const char *>> conditions = {
        {"D18", "ReferenceNo (RR)"}, {"F18", "RU"}, {"D19", "период (с)"}, {"F19", "01.01.2024"},
        {"D20", "Для представления в ..."}, {"F20", "Беларусь"}, {"D21", ""}, {"F21", "Казахстан"},
        {"D22", "Товар"}, {"F22", "сахар"}, {"D23", "Товар"}, {"F23", "мёд"}, {"D24", "Статус"}, {"F24", "выдан"},
        {"D25", ""}};
    for (const auto &[address, text] : conditions)
        EXPECT_EQ(at(cells, address), QString::fromUtf8(text)) << address;
}

// LibreOffice prints a wrapped row without a height at one line: every list row carries the
// height its tallest text needs; the blank number is a number.
TEST(ListToExcel, WrappedRowsCarryTheirHeightsAndTheBlankIsANumber)
{
    ListRegister r;
    // The phrase has 41 characters, so eight of them make 328. It is stored as a wide-text blob,
    // the form in which the export reads this column.
    r.set(3, "Sender", Platform::wideToBlob(QString(QStringLiteral("Общество с ограниченной ответственностью ")).repeated(8)));
    const QString target = r.out(QStringLiteral("list.xlsx"));
    TListToExcel(r.store, r.list, r.run).Write(r.templ(ListTemplate), target, std::nullopt);
    const QJsonObject book = TestSupport::readOffice(target);
    const QJsonObject heights = book[QStringLiteral("heights")].toObject();
    auto height = [&](int row) { return heights[QString::number(row)].toDouble(); };
    // 10 points times 1.275. The result is already a whole number of quarter points, so rounding
    // up changes nothing and one-line rows can be compared for equality.
    const double line = 12.75;   // one line of the sheet's 10-point font
    EXPECT_GE(height(7), 2 * line);   // "Товар" and its second line
    for (int row : {8, 9, 10})
        EXPECT_EQ(height(row), line) << row;
    // About 330 characters in a column 30 digits wide: ten lines or more.
    EXPECT_GE(height(11), 10 * line);
    // The bounds are wide because the wrapping depends on the metrics of the font found on the
    // machine. The upper one catches a text wrapped far too narrowly.
    EXPECT_LE(height(11), 20 * line);
    EXPECT_EQ(heights[QStringLiteral("6")].toDouble(), 27);   // the template's own
    // Row 12 is the first below the list. A height here would mean that the fitted range ran one
    // row too far.
    EXPECT_FALSE(heights.contains(QStringLiteral("12")));

    const QJsonObject types = book[QStringLiteral("types")].toObject();
    const QJsonObject cells = book[QStringLiteral("cells")].toObject();
    // The type is checked apart from the text, since a number stored as text would read back with
    // the same digits.
    for (const auto &[address, blank] : {std::pair{"B7", "101"}, std::pair{"B8", "102"}, std::pair{"B11", "103"}}) {
        EXPECT_EQ(types[QLatin1String(address)].toString(), QStringLiteral("number")) << address;
        EXPECT_EQ(at(cells, address), QLatin1String(blank)) << address;
    }
}

TEST(ListToExcel, EmptyListAndTheSearchedAuthorsCountBound)
{
    ListRegister r;
    // Empties the list while all four certificates stay in the register, so the two counts can be
    // told apart.
    r.db().exec(QStringLiteral("UPDATE mcod SET sel = 'FALSE'"));
    // Certificate 4 becomes the only one by this author. The count has to find it although it is
    // not listed.
    r.set(4, "x2", QStringLiteral("Петров"));
    const QList<std::pair<QByteArray, QString>> authors = {
        {QByteArray(), QStringLiteral("4")},
        {QByteArrayLiteral("Петров"), QStringLiteral("1")},
        // A name is a value, never part of the statement.
        {QByteArrayLiteral("x\" OR \"1\"=\"1"), QStringLiteral("0")},
    };
    for (const auto &[author, count] : authors) {
        TListConditions searched;
        searched.searchedExpertUtf8 = author;
        const QJsonObject cells = r.cells(searched);
        // An empty list still leaves the template's data row in place: 7 + 1 + 3 gives row 11 for
        // the register's count and row 12 for the list's.
        EXPECT_EQ(at(cells, "E11"), count) << author.constData();
        EXPECT_EQ(at(cells, "E12"), QStringLiteral("0"));
        EXPECT_FALSE(cells.contains(QStringLiteral("A7")));
        // Row 14 is where the first condition would stand. An expert's name used only for counting
        // adds no condition row, since the row is made from the separate display text.
        EXPECT_FALSE(cells.contains(QStringLiteral("D14")));
    }
}

TEST(ListToExcel, StatusWordsOfTheList)
{
    // 255 must behave as -1, because the status is narrowed to a signed byte. An empty text and no
    // value are different results: the first blanks the template's cell, the second keeps it.
    const QList<std::pair<qint64, std::optional<QString>>> cases = {
        {-1, QString()}, {255, QString()}, {6, QStringLiteral("шаблон")}, {66, QStringLiteral("шаблон")},
        {12, QStringLiteral("шаблон")}, {7, QStringLiteral("выдан")}, {8, QStringLiteral("испорчен")},
        {9, QStringLiteral("аннулирован")}, {10, QStringLiteral("дубликат")}, {11, QStringLiteral("выдан взамен")},
        {5, std::nullopt}, {0, std::nullopt}};
    for (const auto &[status, word] : cases)
        EXPECT_EQ(ListStatusWord(status), word) << status;
}

// ---- Word --------------------------------------------------------------------------------

struct WordRegister : Register
{
    // Leaving the header out writes certificates alone; an empty option list would still write a
    // header. The header is set before Write, and the sheet counts are fetched after it.
    QJsonObject write(const QList<qint64> &ids, std::optional<QList<QPair<QString, QString>>> header = std::nullopt)
    {
        TCertsToWord word(store, templ(First), templ(Next));
        if (header)
            word.SetReportHeader(run.TppNumber, run.WorkstationNumber, *header);
        const QString target = out(QStringLiteral("certs.docx"));
        word.Write(ids, target);
        sheets = word.SheetCounts();
        return TestSupport::readOffice(target);
    }
    QList<int> sheets;
};

// The goods rows of a sheet's table: after the caption row, before the four rows of the boxes.
QList<QStringList> goodsRows(const QJsonObject &doc, int table)
{
    // Goods start at row 7 on a certificate's first sheet and at row 3 on its next ones. A report
    // header's table is not recognised here, so documents with one need another way in.
    const int first = rowOf(doc, table, 0).size() == 3 ? 7 : 3;   // the first sheet's row 1 has 3 cells
    QList<QStringList> rows;
    for (int r = first; r < rowCount(doc, table) - 4; ++r)
        rows.append(rowOf(doc, table, r));
    return rows;
}

// The texts of one goods column over all sheets, pieces of one line joined, lines in order.
QStringList columnLines(const QJsonObject &doc, int column, int firstTable = 0)
{
    // Pieces are joined without a separator, so a text cut at a sheet's end becomes whole again
    // and can be compared with its source. It also means that neighbouring goods rows run together
    // in the expected texts.
    QString all;
    for (int t = firstTable; t < tableCount(doc); ++t)
        for (const QStringList &row : goodsRows(doc, t))
            all += row.value(column);
    return {all};
}

// One goods text of 150 lines stands between two short ones and is carried over at least four
// sheets. The test checks that nothing is lost, doubled or reordered, and that each sheet is
// filled to its own capacity.
TEST(CertsToWord, LongGoodsRunOverNextSheetsOnceInOrderEachSheetFilledToItsOwnLimit)
{
    WordRegister r;
    RegisterTest::Cert c;
    c.goods = false;
    r.insert(c);
    QStringList positions;
    // Padding to three digits gives "Позиция 001 партии", so all lines are equally long and every
    // full next sheet should take the same number of them.
    for (int i = 1; i <= 150; ++i)
        positions << QStringLiteral("Позиция %1 партии").arg(i, 3, 10, QLatin1Char('0'));
    const QString longText = positions.join(QStringLiteral("\r\n"));
    r.goods(1, {QStringLiteral("1"), QStringLiteral("2 места"), QStringLiteral("коробки"), QStringLiteral("Сахар белый"),
                QStringLiteral("П"), {}, {}, {}});
    r.goods(1, {QStringLiteral("2"), {}, QStringLiteral("навалом"), longText, QStringLiteral("П"),
                QStringLiteral("150"), QStringLiteral("шт"), QStringLiteral("№ 1 от 01.03.2024")});
    r.goods(1, {QStringLiteral("3"), {}, {}, QStringLiteral("Мёд"), QStringLiteral("П"), {}, {}, {}});
    const QJsonObject doc = r.write({1});

    // Asserted, not just expected: the checks below index sheets by number. A single certificate
    // has one entry in the sheet counts, equal to the number of tables.
    ASSERT_EQ(r.sheets, QList<int>{tableCount(doc)});
    ASSERT_GE(tableCount(doc), 4);
    EXPECT_EQ(doc[QStringLiteral("pageBreaks")].toInt(), tableCount(doc) - 1);
    // The source's CR LF breaks read back as plain line feeds. As the pieces are joined bare, the
    // break at a sheet's boundary has to survive in one of them.
    EXPECT_EQ(columnLines(doc, 2), QStringList{QStringLiteral("Сахар белый") + QString(longText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QStringLiteral("Мёд")});
    // The two quantity texts are joined by a space, but an empty first one adds none: the second
    // goods row gives "навалом" without a leading space.
    EXPECT_EQ(columnLines(doc, 1), QStringList{QStringLiteral("2 места коробкинавалом")});
    EXPECT_EQ(columnLines(doc, 4), QStringList{QStringLiteral("150 шт")});

    // Lines of the long text on each sheet: every next sheet but the last holds as many as its
    // own (taller) goods area takes, more than the first sheet could.
    QList<int> lines;
    for (int t = 0; t < tableCount(doc); ++t) {
        int n = 0;
        for (const QStringList &row : goodsRows(doc, t))
            n += int(row.value(2).count(QStringLiteral("Позиция")));
        lines << n;
    }
    // The sum alone shows that no line was dropped at a sheet's end or repeated at the next one's
    // top.
    EXPECT_EQ(std::accumulate(lines.begin(), lines.end(), 0), 150);
    // The first sheet is left out because its boxes take more room, and the last because it holds
    // only the remainder. The sheets between them must match sheet 2.
    for (int t = 2; t < tableCount(doc) - 1; ++t)
        EXPECT_EQ(lines[t], lines[1]) << "sheet " << t + 1;
    EXPECT_GT(lines[1], lines[0] + 10);
    EXPECT_LE(lines.last(), lines[1]);
    // Next sheets carry the certificate's number in their second cell, while the first sheet has
    // it in the third.
    for (int t = 1; t < tableCount(doc); ++t) {
        EXPECT_EQ(rowOf(doc, t, 0).value(1), RegisterTest::Store::numberOf(1));
        EXPECT_EQ(goodsRows(doc, t).last().join(QString()), QString()) << "the empty row closes sheet " << t + 1;
    }
}

// A line a sheet takes whole is moved whole to the next sheet, never split into a lone fragment
// (the second line of an invoice) at the top of it.
TEST(CertsToWord, ShortLinesAreNotSplitAcrossSheets)
{
    WordRegister r;
    RegisterTest::Cert c;
    c.goods = false;
    r.insert(c);
    for (int i = 1; i <= 30; ++i) {
        // Item 12 is 40 characters repeated 35 times, 1400 in all. It is much taller than its
        // neighbours but still has to stay in one piece.
        const QString d8 = i == 12 ? QString(QStringLiteral("Длинное описание товара с подробностями ")).repeated(35)
                                   : QStringLiteral("Товарпозиция%1 стулья деревянные").arg(i);
        // Number and invoice are made from the same i, so a row holding only a fragment shows up
        // as a mismatch between its first and last cells.
        r.goods(1, {QString::number(i), QStringLiteral("%1 мест").arg(i), QStringLiteral("ящики"), d8, QStringLiteral("П"),
                    QStringLiteral("брутто %1 кг").arg(i * 10), QStringLiteral("нетто %1 кг").arg(i * 9),
                    QStringLiteral("счёт %1 от 01.03.2024").arg(i)});
    }
    const QJsonObject doc = r.write({1});
    ASSERT_GE(tableCount(doc), 3);
    QStringList numbers;
    for (int t = 0; t < tableCount(doc); ++t)
        for (const QStringList &row : goodsRows(doc, t)) {
            if (row.join(QString()).isEmpty())
                continue;   // the row that closes a sheet
            // A split item would add an extra entry here, so comparing with exactly 1 to 30 proves
            // that every item takes one row and keeps its order.
            numbers += row.value(0);
            EXPECT_EQ(row.value(5), QStringLiteral("счёт %1 от 01.03.2024").arg(row.value(0))) << "sheet " << t + 1;
        }
    QStringList expected;
    for (int i = 1; i <= 30; ++i)
        expected += QString::number(i);
    EXPECT_EQ(numbers, expected);
}

TEST(CertsToWord, EmptyLinesArePlacedAndALineThatFitsNowhereStillEnds)
{
    WordRegister r;
    RegisterTest::Cert c;
    c.goods = false;
    r.insert(c);
    r.set(1, "fSize8", 500);   // one line of 500 points is taller than any sheet's goods area
    // A goods line with every text empty. It must be placed like any other and not be skipped.
    r.goods(1, {});
    r.goods(1, {QStringLiteral("1"), {}, {}, QStringLiteral("Ого"), {}, {}, {}, {}});
    r.goods(1, {QStringLiteral("2"), {}, {}, QStringLiteral("Хв"), {}, {}, {}, {}});
    const QJsonObject doc = r.write({1});

    // Sheet 1 keeps the empty line; each letter (wider than the column, taller than any sheet)
    // then takes a sheet of its own, and the export ends.
    ASSERT_EQ(tableCount(doc), 6);
    // The empty goods line and the empty row that closes the sheet.
    EXPECT_EQ(goodsRows(doc, 0).size(), 2);
    EXPECT_EQ(goodsRows(doc, 0).first().join(QString()), QString());
    QStringList pieces;
    // Three letters of "Ого" and two of "Хв" make five sheets after the first. Each holds one
    // letter and the closing row, so the layout must advance even when a piece fits nowhere.
    for (int t = 1; t < 6; ++t) {
        ASSERT_EQ(goodsRows(doc, t).size(), 2) << "sheet " << t + 1;
        pieces << goodsRows(doc, t).first().value(2);
    }
    EXPECT_EQ(pieces, QStringList({QStringLiteral("О"), QStringLiteral("г"), QStringLiteral("о"), QStringLiteral("Х"),
                                   QStringLiteral("в")}));
}

TEST(CertsToWord, BoxesOfTheFirstSheet)
{
    WordRegister r;
    // The blank's number is written with seven digits: 4321 is padded to 0004321, and 123456789
    // keeps its last seven, 3456789.
    for (const auto &[id, blank] : {std::pair{qint64(1), qint64(4321)}, std::pair{qint64(2), qint64(123456789)}}) {
        RegisterTest::Cert c;
        c.id = id;
        c.d01 = blank;
        r.insert(c);
    }
    // One size above the range, one below it and one inside, so both limits and the unchanged case
    // are covered.
    r.set(1, "fSize1", 14);
    r.set(1, "fSize2", 0);
    r.set(1, "fSize3", 7);
    r.set(1, "fSize8", 0);
    const QJsonObject doc = r.write({1, 2});
    ASSERT_EQ(tableCount(doc), 2);
    EXPECT_EQ(rowOf(doc, 0, 0).value(2), RegisterTest::Store::numberOf(1));
    // Box sizes outside 1..10 are written at 10 points; a goods size of 0 at 9.
    OoxmlPackage written = OoxmlPackage::open(r.out(QStringLiteral("certs.docx")));
    const pugi::xml_node t = Docx::tables(Docx::body(written)).front();
    // Rows and columns count from 1 here but from 0 in rowOf: {8, 3} is the first goods row's
    // name, which rowOf finds at row 7, cell 2.
    const QList<std::pair<std::pair<int, int>, double>> sizes = {{{2, 1}, 10}, {{4, 1}, 10}, {{6, 1}, 7}, {{8, 3}, 9}};
    for (const auto &[cell, size] : sizes)
        EXPECT_EQ(Docx::cellFontSize(Docx::cell(t, cell.first, cell.second)), size) << cell.first << "," << cell.second;
    EXPECT_EQ(rowOf(doc, 0, 1), QStringList({QStringLiteral("ООО «Ромашка»"), QStringLiteral("0004321")}));
    EXPECT_EQ(rowOf(doc, 1, 1).value(1), QStringLiteral("3456789"));
    EXPECT_EQ(rowOf(doc, 0, 3), QStringList({QStringLiteral("ОАО «Минск»"),
                                             QStringLiteral("Выдан в   Российской Федерации\n\nДля представления в  Беларусь")}));
    EXPECT_EQ(rowOf(doc, 0, 5).value(1), QStringLiteral("Отметки"));
    // The closing boxes are addressed from the table's end, because the number of goods rows above
    // them varies.
    EXPECT_EQ(rowOf(doc, 0, rowCount(doc, 0) - 3), QStringList({QStringLiteral("Тверская ТПП"), QStringLiteral("Российской Федерации")}));
    EXPECT_EQ(rowOf(doc, 0, rowCount(doc, 0) - 2), QStringList({QStringLiteral("Эксперт"), QStringLiteral("Петров")}));
    EXPECT_EQ(rowOf(doc, 0, rowCount(doc, 0) - 1), QStringList({QStringLiteral("01.03.2024"), QStringLiteral("01.03.2024")}));
    EXPECT_EQ(goodsRows(doc, 0).first().value(2), QStringLiteral("Товар\nвторая строка"));
    EXPECT_EQ(doc[QStringLiteral("margins")].toArray().toVariantList(),
              QVariantList({1.0, 1.0, 1.45, 1.45}));
}

TEST(CertsToWord, ReportHeaderBeforeTheListedCertificates)
{
    WordRegister r;
    for (qint64 id : {1, 2}) {
        RegisterTest::Cert c;
        c.id = id;
        r.insert(c);
    }
    // The first value begins with its own label and must be cut to "2". The second label has
    // leading spaces, so its value does not begin with it and stays whole.
    const QList<QPair<QString, QString>> options = {{QStringLiteral("Найдено сертификатов:"), QStringLiteral("Найдено сертификатов: 2")},
                                                     {QStringLiteral("    Экспортёр"), QStringLiteral("Экспортёр «Ромашка»")}};
    QJsonObject doc = r.write({1, 2}, options);
    ASSERT_EQ(tableCount(doc), 3);
    EXPECT_EQ(rowOf(doc, 0, 0), QStringList({QStringLiteral("Палата"), QStringLiteral("1")}));
    EXPECT_EQ(rowOf(doc, 0, 1), QStringList({QStringLiteral("АРМ"), QStringLiteral("2")}));
    EXPECT_EQ(rowOf(doc, 0, 2), QStringList({QStringLiteral("Дата составления отчёта"),
                                             Platform::today().toString(QStringLiteral("dd.MM.yyyy"))}));
    // A count's label is not repeated in its value; other values stand as they are.
    EXPECT_EQ(rowOf(doc, 0, 3), QStringList({options[0].first, QStringLiteral("2")}));
    EXPECT_EQ(rowOf(doc, 0, 4), QStringList({options[1].first, options[1].second}));
    EXPECT_EQ(rowOf(doc, 2, 0).value(2), RegisterTest::Store::numberOf(2));
    // Three tables need two breaks: one after the header and one between the certificates.
    EXPECT_EQ(doc[QStringLiteral("pageBreaks")].toInt(), 2);

    doc = r.write({}, options);   // an empty list: the header alone
    EXPECT_EQ(tableCount(doc), 1);
}

TEST(CertsToWord, LibreOfficeOpensTheDocumentAndTheWorkbook)
{
    ListRegister r;
    // 120 lines make certificate 1 long, so the document handed to LibreOffice has goods carried
    // over sheets as well as a plain certificate.
    r.goods(1, {QStringLiteral("2"), {}, {}, QStringLiteral("Позиция\r\n").repeated(120), {}, {}, {}, {}});
    TCertsToWord word(r.store, r.templ(First), r.templ(Next));
    word.Write({1, 2}, r.out(QStringLiteral("certs.docx")));
    TListToExcel(r.store, r.list, r.run).Write(r.templ(ListTemplate), r.out(QStringLiteral("list.xlsx")), std::nullopt);
    for (const QString &name : {QStringLiteral("certs.docx"), QStringLiteral("list.xlsx")}) {
        // No value means there is no LibreOffice to ask, which skips the test. False means the
        // conversion itself failed, which fails it.
        const std::optional<bool> converted = TestSupport::convertsToPdf(r.out(name), r.folder.root());
        if (!converted)
            GTEST_SKIP() << "LibreOffice is not installed";
        EXPECT_TRUE(*converted) << name.toStdString();
    }
}

// ---- as the user starts them ---------------------------------------------------------------

struct UserExports : ListRegister
{
    // Joins a real register page to the exports through the callbacks, the way the program's user
    // would reach them.
    UserExports()
    {
        qputenv("QZ7_NO_OPEN", "1");
        // Redirects the user's documents folder into the fixture's folder, so that the exports
        // land where the tests look for them.
        qputenv("HOME", QFile::encodeName(folder.root()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.root() + QStringLiteral("/config")));
        page = std::make_unique<TfListSQLite>(store, countries, run);
        page->resize(1000, 700);
        page->show();
        // The callbacks for conditions and search options stay unset, so these tests also run the
        // exports with those parts absent.
        TOfficeExportSource source;
        source.store = [this] { return &store; };
        source.list = [this] { return &page->List(); };
        source.currentId = [this] { return page->CurrentId(); };
        source.statusText = [this](const QString &text) { status = text; };
        source.run = &run;
        exports = std::make_unique<TOfficeExports>(source);
    }
    Platform::ScriptedDialogs dialogs;
    std::unique_ptr<TfListSQLite> page;
    // Declared after the page, so it is destroyed first, while the page its callbacks use still
    // exists.
    std::unique_ptr<TOfficeExports> exports;
    QString status;
};

TEST(OfficeExports, WrittenIntoTheDocumentsFolderAndTheRegistersCurrentCertificateKept)
{
    UserExports u;
    // Certificate 2 is not the first in the list, so an export that reset the register to its top
    // would be noticed below.
    ASSERT_TRUE(u.page->ShowCertificate(2));
    const int row = u.page->CurrentRow();

    const QString word = u.exports->ExportToWord();
    ASSERT_FALSE(word.isEmpty());
    EXPECT_TRUE(word.startsWith(u.folder.root() + QStringLiteral("/Documents/QZ7/Сертификат QZ7 ")));
    EXPECT_EQ(u.status, QStringLiteral("Документ записан: ") + word);
    EXPECT_EQ(rowOf(TestSupport::readOffice(word), 0, 0).value(2), RegisterTest::Store::numberOf(2));
    // Goes through every listed certificate, which is the case most likely to move the register's
    // current one.
    const QString all = u.exports->SendCertsToWord();
    EXPECT_EQ(tableCount(TestSupport::readOffice(all)), 4);   // header and three certificates
    const QString list = u.exports->SendListCertsToExcel();
    EXPECT_TRUE(list.endsWith(QStringLiteral(".xlsx")));
    EXPECT_NE(list, word);

    EXPECT_EQ(u.page->CurrentId(), std::optional<qint64>(2));
    EXPECT_EQ(u.page->CurrentRow(), row);
    // No message at all: neither an error nor the warning that a written document could not be
    // opened.
    EXPECT_TRUE(u.dialogs.messages().isEmpty());
}

TEST(OfficeExports, FailuresAreLoggedAndToldToTheUser)
{
    UserExports u;
    // Only the next-sheet template is removed. The export must fail for it even though the
    // first-page template is still there.
    QFile::remove(u.templ(Next));
    QFile::remove(u.templ(ListTemplate));
    for (const auto &run : {std::function<QString()>([&u] { return u.exports->SendCertsToWord(); }),
                            std::function<QString()>([&u] { return u.exports->SendListCertsToExcel(); })})
        EXPECT_EQ(run(), QString());
    ASSERT_EQ(u.dialogs.messages().size(), 2);
    for (const Platform::MessageRequest &m : u.dialogs.messages()) {
        EXPECT_EQ(m.icon, Platform::MsgIcon::Error);
        EXPECT_TRUE(m.text.startsWith(QStringLiteral("Документ не создан.\nНет шаблона документа: "))) << m.text.toStdString();
    }
    // At least two, one for each failed export; other entries in the log do not matter to this
    // test.
    EXPECT_GE(u.log.entries().size(), 2);
    // A failed export must leave no file behind. If the folder was never created, the entry list
    // is empty as well.
    EXPECT_FALSE(QDir(u.folder.root() + QStringLiteral("/Documents/QZ7")).entryList(QDir::Files).size() > 0);

    // An author nobody has empties the list, so no certificate is current.
    u.page->List().SetAuthorFilter(QStringLiteral("никто"));
    u.page->UpdatePageTabs(true);
    EXPECT_EQ(u.exports->ExportToWord(), QString());
    ASSERT_EQ(u.dialogs.messages().size(), 3);
    // The next-sheet template is still missing, yet the message speaks of the selection: the
    // current certificate is checked before any template is looked up.
    EXPECT_EQ(u.dialogs.messages().last().text, QStringLiteral("Документ не создан.\nВ реестре не выбран сертификат."));
}

} // namespace
