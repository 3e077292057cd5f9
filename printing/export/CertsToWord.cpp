// The Word export of certificates over the office layer.
#include "printing/export/CertsToWord.h"

#include "Globals/office/WordDocument.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/sqlite/SqlValues.h"
#include "Platform/Today.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "printing/export/CellFitting.h"
#include "printing/export/ExportSource.h"

#include <QDate>

#include <algorithm>

namespace {

constexpr int GoodsColumns = 6;
// Heights of the goods areas, their caption rows included.
constexpr double FirstSheetGoodsCm = 10.2;
constexpr double NextSheetGoodsCm = 18.8;
// Rows of the templates' tables: the caption row above the goods and the first goods row.
constexpr int FirstCaptionRow = 7, FirstGoodsRow = 8;
constexpr int NextCaptionRow = 3, NextGoodsRow = 4;

double boxSize(const CertificateRow &c, int n)
{
    const qint64 size = c.integer(QStringLiteral("fSize%1").arg(n));
    return size >= 1 && size <= 10 ? double(size) : 10.0;
}

double goodsSize(const CertificateRow &c, int n)
{
    const qint64 size = c.integer(QStringLiteral("fSize%1").arg(n));
    return size == 0 ? 9.0 : double(size);
}

// The search's count rows repeat their label, colon and all, in the value ("Всего сертификатов:
// 61"): the value column shows only what follows it.
QString valueAfterLabel(const QString &name, const QString &value)
{
    const QString label = name.trimmed();
    return label.endsWith(QLatin1Char(':')) && value.startsWith(label) ? value.mid(label.size()).trimmed() : value;
}

QString joinedPair(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() ? a + QLatin1Char(' ') + b : a + b;
}

// One certificate's sheets in the document.
class CertificateSheets
{
public:
    CertificateSheets(pugi::xml_node body, pugi::xml_node firstBody, pugi::xml_node nextBody,
                      const CertificateRow &cert)
        : m_body(body), m_firstBody(firstBody), m_nextBody(nextBody), m_cert(cert)
    {
        const pugi::xml_node next = Docx::tables(m_nextBody).back();
        m_nextLimit = CmToPoints(NextSheetGoodsCm) - RowExtent(next, Docx::row(next, NextCaptionRow));
    }

    int Write(const QList<TGoodsTexts> &goods)
    {
        startFirstSheet();
        for (const TGoodsTexts &g : goods)
            placeLine(g);
        stretchFiller();
        return m_sheets;
    }

private:
    void setBox(int r, int c, int sizeOf, const QString &text)
    {
        Docx::setCellText(Docx::cell(m_table, r, c), text, boxSize(m_cert, sizeOf));
    }
    QString present(int r, int c) const { return Docx::cellText(Docx::cell(m_table, r, c)); }
    QString box(int n) const { return CertificateBoxText(m_cert, n); }

    void appendSheet(pugi::xml_node templateBody)
    {
        Docx::appendBody(m_body, templateBody);
        m_table = Docx::tables(m_body).back();
        ++m_sheets;
    }

    void startFirstSheet()
    {
        appendSheet(m_firstBody);
        Docx::setCellText(Docx::cell(m_table, 1, 3), m_cert.text(QStringLiteral("RefereceNo")));
        setBox(2, 1, 1, box(1));
        const QString blank = QString::fromLatin1(PadLeft(m_cert.text(QStringLiteral("d01")).toLatin1(), '0', 7));
        Docx::setCellText(Docx::cell(m_table, 2, 2), blank + present(2, 2));
        setBox(4, 1, 2, box(2));
        setBox(6, 1, 3, box(3));
        setBox(4, 2, 4, QStringLiteral("Выдан в   ") + box(5) + QStringLiteral("\n\nДля представления в  ") + box(4));
        setBox(6, 2, 5, box(6));
        writeFooter(10);
        m_limit = CmToPoints(FirstSheetGoodsCm) - RowExtent(m_table, Docx::row(m_table, FirstCaptionRow));
        m_filler = Docx::row(m_table, FirstGoodsRow);
        m_used = 0;
    }

    void startNextSheet()
    {
        Docx::appendPageBreak(m_body);
        appendSheet(m_nextBody);
        m_limit = CmToPoints(NextSheetGoodsCm) - RowExtent(m_table, Docx::row(m_table, NextCaptionRow));
        Docx::setCellText(Docx::cell(m_table, 1, 2), m_cert.text(QStringLiteral("RefereceNo")));
        writeFooter(6);
        m_filler = Docx::row(m_table, NextGoodsRow);
        m_used = 0;
    }

    // Boxes 7, 8 and d112 on the left, 10, 12 and d123 on the right, from row `top` down.
    void writeFooter(int top)
    {
        setBox(top, 1, 12, box(7));
        setBox(top + 1, 1, 12, box(8));
        setBox(top + 2, 1, 12, m_cert.text(QStringLiteral("d112")));
        setBox(top, 2, 13, box(10) + present(top, 2));
        setBox(top + 1, 2, 13, box(12));
        setBox(top + 2, 2, 13, m_cert.text(QStringLiteral("d123")));
    }

    // A new goods row before the filler (the empty row that closes the goods area).
    pugi::xml_node newGoodsRow(std::vector<TOneCell> &cells)
    {
        pugi::xml_node row = m_filler;
        m_filler = Docx::insertEmptyRowAfter(row);
        const double margins = Docx::cellMargins(m_table);
        pugi::xml_node tc = row.child("w:tc");
        for (TOneCell &c : cells) {
            c.Cell = tc;
            c.Width = Docx::cellWidth(tc) - margins;
            tc = tc.next_sibling("w:tc");
        }
        return row;
    }

    void placeLine(const TGoodsTexts &g)
    {
        const QString texts[GoodsColumns] = {g.d6, joinedPair(g.d71, g.d72), g.d8, g.d9, joinedPair(g.d101, g.d102), g.d11};
        std::vector<TOneCell> cells(GoodsColumns);
        for (int i = 0; i < GoodsColumns; ++i) {
            cells[size_t(i)].Text = QString(texts[i]).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            cells[size_t(i)].FontSize = goodsSize(m_cert, 6 + i);
        }
        pugi::xml_node row = newGoodsRow(cells);
        // A line that a next sheet takes whole is not split: split, the rest of a short line (the
        // last line of an invoice, say) would stand alone at the top of the next sheet.
        if (m_used > 0 && !fitsWhole(cells, m_limit - m_used) && fitsWhole(cells, m_nextLimit)) {
            removeRowBeforeFiller(row);
            stretchFiller();
            startNextSheet();
            row = newGoodsRow(cells);
        }
        // A sheet with nothing on it yet takes at least a line, so every line ends somewhere.
        FitResult res = FitCells(cells, m_limit - m_used, m_used == 0 && m_sheets > 1);
        while (res != FitResult::Placed) {
            if (res == FitResult::Nothing)
                removeRowBeforeFiller(row);
            else
                m_used += RowExtent(m_table, row);
            stretchFiller();
            startNextSheet();
            row = newGoodsRow(cells);
            res = FitCells(cells, m_limit, true);
        }
        m_used += RowExtent(m_table, row);
    }

    static bool fitsWhole(const std::vector<TOneCell> &cells, double limit)
    {
        return std::all_of(cells.begin(), cells.end(), [limit](const TOneCell &c) {
            return TTextColumn(c.Width).fit(c.Text, c.Position, c.FontSize, limit) == c.Text.size();
        });
    }

    void removeRowBeforeFiller(pugi::xml_node row)
    {
        // The row took nothing: the filler that followed it closes the sheet's goods instead.
        Docx::removeRow(m_filler);
        m_filler = row;
    }

    // The empty row after the goods fills the rest of the sheet's goods area.
    void stretchFiller() { Docx::setRowHeight(m_filler, qMax(0.0, m_limit - m_used)); }

    pugi::xml_node m_body, m_firstBody, m_nextBody;
    const CertificateRow &m_cert;
    pugi::xml_node m_table, m_filler;
    double m_limit = 0, m_used = 0;
    double m_nextLimit = 0;   // a next sheet's goods area
    int m_sheets = 0;
};

} // namespace

QString CertificateBoxText(const CertificateRow &c, int box)
{
    const auto wide = [&c](const char *name) { return c.wide(QLatin1String(name)); };
    const auto text = [&c](const char *name) { return c.text(QLatin1String(name)); };
    switch (box) {
    case 1: return wide("Sender") + wide("Exporter");
    case 2: return wide("Recipient") + wide("Importer");
    case 3: return wide("d3");
    case 4: return text("d122");
    case 5: return text("d03");
    case 6: return wide("d4");
    case 7: return wide("d111");
    case 8: return text("People");
    case 9: return text("d114");
    case 10: return text("d121");
    case 11: return text("Locale13");
    case 12: return text("People13");
    case 13: {
        const QDate d = c.date(QStringLiteral("x1"));
        return d.isValid() ? Platform::Sql::dateText(d) : QString();
    }
    case 14: return text("x2");
    default: return {};
    }
}

TCertsToWord::TCertsToWord(LocalStore &store, const QString &firstTemplate, const QString &nextTemplate)
    : m_store(store), m_first(firstTemplate), m_next(nextTemplate)
{
}

void TCertsToWord::SetReportHeader(int tppNumber, int workstationNumber,
                                   const QList<QPair<QString, QString>> &searchOptions)
{
    m_header = searchOptions;
    m_tppNumber = tppNumber;
    m_workstationNumber = workstationNumber;
}

void TCertsToWord::Write(const QList<qint64> &ids, const QString &target)
{
    m_sheets.clear();
    OoxmlPackage doc = OoxmlPackage::open(m_first);
    OoxmlPackage first = OoxmlPackage::open(m_first);
    OoxmlPackage next = OoxmlPackage::open(m_next);
    pugi::xml_node body = Docx::body(doc);
    for (pugi::xml_node n = body.first_child(); n;) {
        pugi::xml_node following = n.next_sibling();
        if (std::string_view(n.name()) != "w:sectPr")
            body.remove_child(n);
        n = following;
    }
    Docx::setPageMargins(body, CmToPoints(1), CmToPoints(1), CmToPoints(1.45), CmToPoints(1.45));

    if (m_header) {
        const double half = CmToPoints(21.0 - 2 * 1.45) / 2;
        pugi::xml_node t = Docx::appendTable(body, {half, half});
        Docx::appendRow(t, {QStringLiteral("Палата"), QString::number(m_tppNumber)});
        Docx::appendRow(t, {QStringLiteral("АРМ"), QString::number(m_workstationNumber)});
        Docx::appendRow(t, {QStringLiteral("Дата составления отчёта"),
                            Platform::today().toString(QStringLiteral("dd.MM.yyyy"))});
        for (const auto &[name, value] : *m_header)
            Docx::appendRow(t, {name, valueAfterLabel(name, value)});
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // Every certificate starts on a page of its own.
        if (m_header || i > 0)
            Docx::appendPageBreak(body);
        const CertificateRow cert = ReadCertificate(m_store, ids[i]);
        CertificateSheets sheets(body, Docx::body(first), Docx::body(next), cert);
        m_sheets.append(sheets.Write(ReadGoods(m_store, ids[i])));
    }
    doc.save(target);
}
