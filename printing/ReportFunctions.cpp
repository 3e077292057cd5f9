// The report functions GetTextStatus and GetTextOfObj, and their entry into the report engine.
#include "ReportFunctions.h"

#include "Globals/report/Report.h"
#include "store/CertStatus.h"
#include "Platform/sqlite/SqlValues.h"

namespace {

// A null data set raises EReportError here instead of being dereferenced; GetTextOfObj then puts
// the box number in front of the message.
QString field(const TReportDataSet *ds, const char *name)
{
    if (!ds)
        throw EReportError(QStringLiteral("набор данных закрыт"));
    return ds->Value(QString::fromLatin1(name)).toString();
}

// Two texts joined by one carriage return when both are there.
QString joined(const QString &a, const QString &b)
{
    // When either text is empty the sum is just the other one, so no stray break is printed: "12"
    // and "" give "12".
    return !a.isEmpty() && !b.isEmpty() ? a + QChar(0x0D) + b : a + b;
}

// Boxes 1 to 14 read only r and 1006 to 1011 only g, so a certificate box can be asked for with a
// null g and a goods box with a null r.
QString textOf(const TReportDataSet *r, const TReportDataSet *g, int n)
{
    switch (n) {
    // The two columns are run together with nothing between them, so any separator has to be part
    // of the stored text.
    case 1: return field(r, "Sender") + field(r, "Exporter");
    case 2: return field(r, "Recipient") + field(r, "Importer");
    case 3: return field(r, "d3");
    case 4: return field(r, "d122");
    case 5: return field(r, "d03");
    case 6: return field(r, "d4");
    case 7: return field(r, "d111");
    case 8: return field(r, "People");
    case 9: return field(r, "d114");
    case 10: return field(r, "d121");
    case 11: return field(r, "Locale13");
    case 12: return field(r, "People13");
    case 13: {
        // The null test is repeated because this case bypasses field(): the date conversion needs
        // the raw value, not its text.
        if (!r)
            throw EReportError(QStringLiteral("набор данных закрыт"));
        const QDate date = Platform::Sql::dateFromValue(r->Value(QStringLiteral("x1")));
        // A value that yields no valid date leaves the box empty; 5 March 2024 prints as
        // 05.03.2024.
        return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
    }
    case 14: return field(r, "x2");
    case 1006: return field(g, "d6");
    case 1007: return joined(field(g, "d71"), field(g, "d72"));
    case 1008: return field(g, "d8");
    case 1009: return field(g, "d9");
    case 1010: return joined(field(g, "d101"), field(g, "d102"));
    case 1011: return field(g, "d11");
    default: return {};
    }
}

int intArg(const QVariantList &args)
{
    // An empty argument list gives an invalid QVariant, whose toInt also clears ok, so a missing
    // argument and a non-numeric one raise the same error.
    bool ok = false;
    const int value = args.value(0).toInt(&ok);
    if (!ok)
        throw EReportError(QStringLiteral("ожидался целый аргумент"));
    return value;
}

} // namespace

QString GetTextStatus(int status)
{
    return CertStatusText(status);
}

QString GetTextOfObj(const TReportDataSet *record, const TReportDataSet *goods, int n)
{
    try {
        return textOf(record, goods, n);
    } catch (const std::exception &e) {
        // The number is filled in before the cause, so a percent sign inside the cause cannot be
        // taken for a place marker.
        throw EReportError(QStringLiteral("{GetTextOfObj(%1)%2}").arg(n).arg(QString::fromUtf8(e.what())));
    }
}

void RegisterReportFunctions(TReport &report)
{
    report.RegisterFunction({QStringLiteral("GetTextStatus"),
                            QStringLiteral("function GetTextStatus(nStatus: Integer): WideString"),
                            QStringLiteral("Halvern"), QStringLiteral("Текстовое описание статуса документа по коду"),
                            [](const TReport &, const QVariantList &args) { return QVariant(GetTextStatus(intArg(args))); }});
    report.RegisterFunction({QStringLiteral("GetTextOfObj"),
                            QStringLiteral("function GetTextOfObj(nObj: Integer): WideString"),
                            QStringLiteral("Halvern"), QStringLiteral("Итоговый текст объекта"),
                            [](const TReport &report, const QVariantList &args) {
                                // The data sets are looked up by name at each call, in the report
                                // that makes the call, so they may be entered or replaced after
                                // the registration.
                                return QVariant(GetTextOfObj(report.DataSet(CertificateDataSetName),
                                                             report.DataSet(GoodsDataSetName), intArg(args)));
                            }});
}
