// The list workbook: certificate rows, counts and search conditions written into the template.
#include "printing/export/ListToExcel.h"

#include "Globals/office/XlsxSheet.h"
#include "Platform/sqlite/SqlValues.h"
#include "Platform/Today.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/CertificateReads.h"
#include "store/LocalStore.h"
#include "printing/export/ExportSource.h"
#include "printing/export/RowHeights.h"

#include <QDate>

namespace {

// The template's only data row. Inserting rows pushes everything below it down, so an address
// under the list must be computed from the row where the list ended; only cells above row 7, such
// as A1, E3 and I4, can be fixed.
constexpr int FirstListRow = 7;
constexpr int ListColumns = 10;   // A to J
// Used twice: the cell takes today's date, and its number format is copied to the period dates in
// the conditions block.
const QString DateFormatCell = QStringLiteral("I4");

// The space is added even when one side is empty, so a sender without an exporter comes out with a
// trailing space.
QString joined(const QString &a, const QString &b)
{
    return a + QLatin1Char(' ') + b;
}

// Takes a single column letter and a row counted from 1: 'E' and 15 give "E15".
QString cellAt(char column, int row)
{
    return QLatin1Char(column) + QString::number(row);
}

} // namespace

std::optional<QString> ListStatusWord(qint64 status)
{
    // Narrowing to a signed byte makes 255 read as -1. That case returns an empty text, which the
    // caller writes over the cell, while the default returns nothing and the caller leaves the
    // cell alone.
    switch (qint8(status)) {
    case -1: return QString();
    case csDraft:
    case csInsteadDraft:
    case csCopyDraft: return QStringLiteral("шаблон");
    case csIssued: return QStringLiteral("выдан");
    case csSpoiled: return QStringLiteral("испорчен");
    case csAnnulled: return QStringLiteral("аннулирован");
    case csDuplicate: return QStringLiteral("дубликат");
    case csIssuedInstead: return QStringLiteral("выдан взамен");
    default: return std::nullopt;
    }
}

QList<TConditionRow> ListConditionRows(const TListConditions &conditions)
{
    const TSearchConditions &c = conditions.search;
    QList<TConditionRow> rows;
    // A row needs both the flag and at least one value. A list holding one empty text counts as a
    // value, so for single texts the flag alone decides; for the countries the flag is fixed and
    // an empty list drops the row.
    const auto add = [&rows](bool set, const QString &label, const QStringList &values) {
        if (set && !values.isEmpty())
            rows.append({label, values, std::nullopt});
    };
    // A field of nothing but question marks means no condition. The whole text is compared, so a
    // partly filled "R?" still gives a row.
    add(c.rr != QLatin1String("??"), QStringLiteral("ReferenceNo (RR)"), {c.rr});
    add(c.cc != QLatin1String("??"), QStringLiteral("ReferenceNo (СС)"), {c.cc});
    add(c.g != QLatin1String("?"), QStringLiteral("ReferenceNo (Г)"), {c.g});
    add(c.x != QLatin1String("??????"), QStringLiteral("ReferenceNo (XXXXXX)"), {c.x});
    add(c.paper != QLatin1String("???????"), QStringLiteral("бланк"), {c.paper});
    // The text here only makes the value list one entry long, which gives the date its row; the
    // writer takes the cell's content from the date itself.
    for (const auto &[label, date] : {std::pair{QStringLiteral("период (с)"), c.begin},
                                      std::pair{QStringLiteral("период (по)"), c.end}})
        if (date)
            rows.append({label, {Platform::Sql::dateText(*date)}, date});
    add(!c.sender.isEmpty() || !c.exporter.isEmpty(), QStringLiteral("Грузоотправитель/экспортёр"),
        {joined(c.sender, c.exporter)});
    add(!c.recipient.isEmpty() || !c.importer.isEmpty(), QStringLiteral("Грузополучатель/импортёр"),
        {joined(c.recipient, c.importer)});
    add(true, QStringLiteral("Для представления в ..."), c.countries);
    // Empty titles are dropped first, so "сахар", "" and "мёд" give two adjacent rows and no blank
    // one.
    QStringList goods;
    for (const QString &g : c.goods)
        if (!g.isEmpty())
            goods.append(g);
    // Every goods title repeats its label.
    for (const QString &g : goods)
        rows.append({QStringLiteral("Товар"), {g}, std::nullopt});
    add(!c.marks.isEmpty(), QStringLiteral("Отметки"), {c.marks});
    add(!conditions.statusText.isEmpty(), QStringLiteral("Статус"), {conditions.statusText});
    add(!conditions.expertText.isEmpty(), QStringLiteral("Эксперт"), {conditions.expertText});
    add(!c.critery.isEmpty(), QStringLiteral("Происхождение"), {c.critery});
    return rows;
}

// Only references are kept: the store, the list and the run context must outlive this object.
TListToExcel::TListToExcel(LocalStore &store, const TRegisterList &shown, const RunContext &run)
    : m_store(store), m_run(run), m_shown(shown)
{
}

// Counts the register and not the shown list, drafts included. An empty name sets no restriction
// to one expert.
qint64 TListToExcel::registerCount(const QByteArray &expertUtf8)
{
    return CertificateReads::CountCertificates(m_store.db(), expertUtf8, CertificateReads::TDrafts::Counted);
}

int TListToExcel::Write(const QString &templatePath, const QString &target,
                        const std::optional<TListConditions> &conditions)
{
    OoxmlPackage book = OoxmlPackage::open(templatePath);
    XlsxSheet sheet(book.xml(XlsxSheet::firstSheetPart(book)));

    // Everything is read before the first cell is written, because the number of rows to insert is
    // known only once each certificate's goods are counted.
    const QList<qint64> ids = ListedCertificateIds(m_store, m_shown);
    QList<CertificateRow> certs;
    QList<QStringList> goods;
    int rows = 0;
    for (qint64 id : ids) {
        certs.append(ReadCertificate(m_store, id));
        QStringList names;
        for (const TGoodsTexts &g : ReadGoods(m_store, id))
            names.append(g.d8);
        // A certificate without goods still takes one row: goods counts of 1, 3 and 0 make 1 + 3 +
        // 1 = 5 rows, of which the template already has one.
        rows += qMax<int>(1, int(names.size()));
        goods.append(names);
    }
    // Room for every row after the template's data row, made at once: rows below move down.
    sheet.insertRows(FirstListRow + 1, rows - 1);

    int r = FirstListRow;
    for (qsizetype i = 0; i < certs.size(); ++i) {
        const CertificateRow &c = certs[i];
        sheet.setText(cellAt('A', r), c.text(QStringLiteral("RefereceNo")));
        sheet.setNumber(cellAt('B', r), double(c.integer(QStringLiteral("d01"))));
        const QDate created = c.date(QStringLiteral("x1"));
        sheet.setText(cellAt('C', r), created.isValid() ? Platform::Sql::dateText(created) : QString());
        sheet.setText(cellAt('D', r), joined(c.wide(QStringLiteral("Sender")), c.wide(QStringLiteral("Exporter"))));
        sheet.setText(cellAt('E', r), joined(c.wide(QStringLiteral("Recipient")), c.wide(QStringLiteral("Importer"))));
        sheet.setText(cellAt('F', r), c.text(QStringLiteral("d122")));
        sheet.setText(cellAt('H', r), c.wide(QStringLiteral("d4")));
        sheet.setText(cellAt('I', r), c.text(QStringLiteral("x2")));
        if (const std::optional<QString> word = ListStatusWord(c.integer(QStringLiteral("STATUS"))))
            sheet.setText(cellAt('J', r), *word);
        // Goods run down column G from the certificate's own row; the other columns are left
        // unfilled on the further rows.
        for (qsizetype g = 0; g < goods[i].size(); ++g)
            sheet.setText(cellAt('G', r + int(g)), goods[i][g]);
        // Must advance by the same amount as was summed for the insertion, or the list would run
        // into the captions below it or leave a gap.
        r += qMax<int>(1, int(goods[i].size()));
    }
    // Has to follow the filling, since heights are measured from the cell texts. For an empty list
    // the range is 7 to 6 and nothing is set.
    FitRowHeights(sheet, FirstListRow, r - 1, ListColumns);

    sheet.setText(QStringLiteral("A1"), m_run.AddressTPP);
    sheet.setNumber(QStringLiteral("E3"), m_run.WorkstationNumber);
    sheet.setDate(DateFormatCell, Platform::today());

    // With no certificates the template's data row is still there, so it is stepped over: 7
    // becomes 8, and the counts land in E11 and E12. Five list rows end at r = 12 and give E15 and
    // E16.
    if (certs.isEmpty())
        ++r;
    r += 3;
    sheet.setNumber(cellAt('E', r), double(registerCount(conditions ? conditions->searchedExpertUtf8 : QByteArray())));
    ++r;
    sheet.setNumber(cellAt('E', r), double(certs.size()));
    r += 2;
    if (conditions)
        for (const TConditionRow &row : ListConditionRows(*conditions)) {
            sheet.setText(cellAt('D', r), row.label);
            // The label stands beside the first value only; each value moves one row down, so two
            // countries take two rows under one label.
            for (const QString &value : row.values) {
                if (row.date) {
                    sheet.copyFormat(DateFormatCell, cellAt('F', r));
                    sheet.setDate(cellAt('F', r), *row.date);
                } else {
                    sheet.setText(cellAt('F', r), value);
                }
                ++r;
            }
        }
    book.save(target);
    return int(certs.size());
}
