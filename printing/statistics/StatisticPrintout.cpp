// Data sets of the statistics printout and its output.
#include "StatisticPrintout.h"

#include "Globals/report/ReportPrinter.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

std::shared_ptr<TReportDataSet> textRows(const QString &name, const QStringList &texts)
{
    auto ds = std::make_shared<TReportDataSet>(name, QStringList{QStringLiteral("text")});
    for (const QString &t : texts)
        ds->Append({t});
    return ds;
}

// A data set of one row when the list is not empty: its caption band prints once or not at all.
std::shared_ptr<TReportDataSet> captionRow(const QString &name, bool shown)
{
    auto ds = std::make_shared<TReportDataSet>(name, QStringList{QStringLiteral("text")});
    if (shown)
        ds->Append({QString()});
    return ds;
}

std::shared_ptr<TReportDataSet> tableRows(const TStatisticReport &report)
{
    QStringList fields;
    for (int i = 1; i <= kStatisticPrintColumns; ++i)
        fields.append(QStringLiteral("c%1").arg(i));
    auto ds = std::make_shared<TReportDataSet>(QStringLiteral("Table"), fields);
    for (qsizetype first = 0; first < report.titles.size(); first += kStatisticPrintColumns) {
        for (const QStringList *row : {&report.titles, &report.numbers}) {
            QVariantList cells;
            for (qsizetype i = first; i < first + kStatisticPrintColumns; ++i)
                cells.append(i < report.titles.size() ? row->value(i) : QString());
            ds->Append(cells);
        }
    }
    return ds;
}

// The last block is narrower than the template's row: its unused framed cells are left out.
// The framed memos are the table's cells, ten a row in printing order; the last block's two
// rows are the last twenty of them.
void dropUnusedCells(TPreparedPages &pages, qsizetype columns)
{
    const qsizetype used = columns % kStatisticPrintColumns;
    if (used == 0)
        return;
    qsizetype cells = 0;
    for (const TPreparedPage &page : pages)
        cells += std::count_if(page.Items.begin(), page.Items.end(),
                               [](const TPreparedItem &item) { return item.Kind == TObjectKind::Memo && item.Frame; });
    const qsizetype lastBlock = cells - 2 * kStatisticPrintColumns;
    qsizetype index = 0;
    for (TPreparedPage &page : pages)
        page.Items.erase(std::remove_if(page.Items.begin(), page.Items.end(),
                                        [&](const TPreparedItem &item) {
                                            if (item.Kind != TObjectKind::Memo || !item.Frame)
                                                return false;
                                            const qsizetype i = index++;
                                            return i >= lastBlock && i % kStatisticPrintColumns >= used;
                                        }),
                         page.Items.end());
}

// The table's font: the largest of the cells' size down to 6 points at which every word of the
// titles fits its cell, so that no country's name is broken inside a word ("ТАДЖИКИСТА/Н").
void fitTableFont(TReport &r, const QStringList &titles)
{
    QList<TReportObject *> cells;
    for (int i = 1; i <= kStatisticPrintColumns; ++i)
        if (TReportObject *cell = r.FindObject(QStringLiteral("Cell%1").arg(i)))
            cells += cell;
    if (cells.isEmpty())
        return;
    const TReportObject &model = *cells.first();
    QStringList words;
    for (const QString &title : titles)
        words += title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    int size = model.FontSize;
    const auto fits = [&](int points) {
        const QFont font = MemoFont(model.FontName, points, model.Bold, model.Italic);
        return std::all_of(words.begin(), words.end(), [&](const QString &word) {
            return WrapText(word, font, model.Width - 2 * kMemoGapX).size() <= 1;
        });
    };
    while (size > 6 && !fits(size))
        --size;
    for (TReportObject *cell : cells)
        cell->FontSize = size;
}

} // namespace

TPreparedPages PrepareStatisticPrintout(const TStatisticReport &report)
{
    QFile file(QStringLiteral(":/statistics/StatisticPrintout.xml"));
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("нет шаблона печати статистики"));
    TReport r;
    r.LoadFromXml(file.readAll());

    auto heading = std::make_shared<TReportDataSet>(
        QStringLiteral("Heading"), QStringList{QStringLiteral("chamber"), QStringLiteral("made"), QStringLiteral("period")});
    heading->Append({report.chamber, report.made.date().toString(QStringLiteral("dd.MM.yyyy")), report.PeriodText()});
    r.SetDataSet(heading);
    r.SetDataSet(tableRows(report));
    fitTableFont(r, report.titles);
    // The heading of the conditions stands on every printout, with or without conditions.
    r.SetDataSet(captionRow(QStringLiteral("ConditionsCaption"), true));
    r.SetDataSet(captionRow(QStringLiteral("GoodsCaption"), !report.goods.isEmpty()));
    r.SetDataSet(textRows(QStringLiteral("Goods"), report.goods));
    r.SetDataSet(captionRow(QStringLiteral("PartiesCaption"), !report.parties.isEmpty()));
    r.SetDataSet(textRows(QStringLiteral("Parties"), report.parties));
    if (!r.PrepareReport())
        throw EReportError(QStringLiteral("шаблон печати статистики без страниц"));
    TPreparedPages pages = r.PreparedPages();
    dropUnusedCells(pages, report.titles.size());
    return pages;
}

void PrintStatistic(const TStatisticReport &report, QPrinter &printer)
{
    PrintPreparedPages(PrepareStatisticPrintout(report), printer, TPrintOptions());
}
