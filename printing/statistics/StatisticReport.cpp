// The result grid of a count and the period text both outputs print.
#include "StatisticReport.h"

namespace {

// Builds a result as two parallel string lists, titles and numbers, and words the period from
// whichever bounds are set. The workbook pairs the lists by index, so a column added to one must
// be added to the other.
QString dayText(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

void TStatisticReport::SetResult(const TStatisticResult &result, int workstation)
{
    // Assigning here, where the later lines append, drops the columns of an earlier count.
    titles = {QString()};
    numbers = {QStringLiteral("АРМ ") + QString::number(workstation)};
    for (const TStatisticColumn &c : result.countries) {
        titles.append(c.title);
        numbers.append(QString::number(c.count));
    }
    titles.append(QStringLiteral("Всего"));
    numbers.append(QString::number(result.Total()));
}

QString TStatisticReport::PeriodText() const
{
    if (begin && end)
        return QStringLiteral("с ") + dayText(*begin) + QStringLiteral(" по ") + dayText(*end);
    if (begin)
        return QStringLiteral("с ") + dayText(*begin);
    if (end)
        return QStringLiteral("по ") + dayText(*end);
    return QStringLiteral("за всё время ведения реестра");
}
