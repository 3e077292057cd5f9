// Filling the statistics workbook through the office layer.
#include "StatisticWorkbook.h"

#include "Globals/office/OoxmlPackage.h"
#include "Globals/office/XlsxSheet.h"
#include "printing/export/RowHeights.h"

namespace {

// Fills the template's first sheet from top to bottom and saves the package under the new path.
// One running row number carries the layout: each condition list pushes the result grid down, and
// the grid pushes the signature lines. A time is stored as days since 30.12.1899 plus the fraction
// of the day, so 14:30 adds about 0.604.
double dayValue(const QDateTime &t)
{
    const qint64 days = QDate(1899, 12, 30).daysTo(t.date());
    return double(days) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

void WriteStatisticWorkbook(const TStatisticReport &report, const QString &templatePath, const QString &path)
{
    OoxmlPackage package = OoxmlPackage::open(templatePath);
    XlsxSheet sheet(package.xml(XlsxSheet::sheetPart(package, 0)));
    const XlsxSheet formats(package.xml(XlsxSheet::sheetPart(package, 1)));

    sheet.setNumber(QStringLiteral("G2"), dayValue(report.made));
    auto bound = [&sheet](const char *label, const char *value, const QString &word, const std::optional<QDate> &day) {
        if (day) {
            sheet.setText(QLatin1String(label), word);
            sheet.setDate(QLatin1String(value), *day);
        } else {
            // Blanking both cells keeps anything the template holds there from reading as a
            // period.
            sheet.setText(QLatin1String(label), QString());
            sheet.setText(QLatin1String(value), QString());
        }
    };
    bound("D4", "E4", QStringLiteral("с"), report.begin);
    bound("F4", "G4", QStringLiteral("по"), report.end);

    int r = 9;
    auto list = [&](const QString &heading, const QStringList &items) {
        // An empty list takes no row, heading included; with neither list the grid's titles stand
        // in row 9 and its numbers in row 10.
        if (items.isEmpty())
            return;
        sheet.setText(XlsxSheet::address(2, r++), heading);
        for (const QString &item : items)
            sheet.setText(XlsxSheet::address(3, r++), item);
    };
    list(QStringLiteral("Товар"), report.goods);
    list(QStringLiteral("Экспортёр"), report.parties);

    for (int j = 0; j < report.titles.size(); ++j) {
        const QString title = XlsxSheet::address(j + 1, r), number = XlsxSheet::address(j + 1, r + 1);
        sheet.copyFormat(formats, QStringLiteral("A1"), title);
        sheet.copyFormat(formats, QStringLiteral("A2"), number);
        sheet.setText(title, report.titles[j]);
        bool isNumber = false;
        // "АРМ 2" does not parse and stays text, while the counts and the total become numeric
        // cells.
        const qint64 n = report.numbers.value(j).toLongLong(&isNumber);
        if (isNumber)
            sheet.setNumber(number, double(n));
        else
            sheet.setText(number, report.numbers.value(j));
    }
    // The titles wrap in their cells: their row gets the height of the longest.
    if (!report.titles.isEmpty())
        FitRowHeights(sheet, r, r, int(report.titles.size()), TSheetFont{QStringLiteral("Arial"), 10, true});
    // Steps past the title row and the number row.
    r += 2;
    for (const QString &line : {QStringLiteral("Ответственный сотрудник"), QStringLiteral("торгово - промыщленной палаты")}) {
        const QString a = XlsxSheet::address(1, r++);
        sheet.copyFormat(formats, QStringLiteral("A3"), a);
        sheet.setText(a, line);
    }
    package.save(path);
}
