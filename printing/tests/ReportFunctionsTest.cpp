// GetTextStatus and GetTextOfObj, directly and called by name from a report.
#include "printing/ReportFunctions.h"

#include "Globals/report/Report.h"

#include <gtest/gtest.h>

namespace {

// Builds a certificate data set of one row. The values go by position, so they must follow the
// order of the field names. The set bears the name shared with the report functions, which get no
// data set as an argument when a report calls them.
std::shared_ptr<TReportDataSet> record(const QVariantList &values)
{
    static const QStringList fields = {
        QStringLiteral("Sender"), QStringLiteral("Exporter"), QStringLiteral("Recipient"), QStringLiteral("Importer"),
        QStringLiteral("d3"), QStringLiteral("d122"), QStringLiteral("d03"), QStringLiteral("d4"), QStringLiteral("d111"),
        QStringLiteral("People"), QStringLiteral("d114"), QStringLiteral("d121"), QStringLiteral("Locale13"),
        QStringLiteral("People13"), QStringLiteral("x1"), QStringLiteral("x2")};
    auto ds = std::make_shared<TReportDataSet>(CertificateDataSetName, fields);
    ds->Append(values);
    return ds;
}

// Builds one row of goods with the number 1. The two arguments fill d71 and d72 and again d101 and
// d102, so a single call serves the tests of both two-part boxes, 1007 and 1010.
std::shared_ptr<TReportDataSet> goods(const QString &d71, const QString &d72)
{
    auto ds = std::make_shared<TReportDataSet>(
        GoodsDataSetName, QStringList{QStringLiteral("d6"), QStringLiteral("d71"), QStringLiteral("d72"), QStringLiteral("d8"),
                                      QStringLiteral("d9"), QStringLiteral("d101"), QStringLiteral("d102"), QStringLiteral("d11")});
    ds->Append({QStringLiteral("1"), d71, d72, QStringLiteral("стулья"), QStringLiteral("П"), d71, d72, QStringLiteral("сч")});
    return ds;
}

TEST(ReportFunctions, StatusWordsByTheLowEightBits)
{
    struct Case { int status; const char *word; };
    // 262 is 256 + 6, so its low eight bits give 6 and the word for a draft. 66 fits within eight
    // bits and is a draft in its own right. 0 and 13 have no word of their own and come out as
    // unknown.
    const Case cases[] = {{6, "проект"},  {12, "проект"},        {66, "проект"},      {262, "проект"},
                          {7, "выдан"},   {8, "запорчен бланк"}, {9, "аннулирован"},  {10, "дубликат"},
                          {11, "выдан взамен аннулированного"},  {0, "неизвестен"},   {13, "неизвестен"}};
    for (const Case &c : cases)
        EXPECT_EQ(GetTextStatus(c.status), QString::fromUtf8(c.word)) << c.status;
}

TEST(ReportFunctions, BoxTextsOfTheRecordAndTheGoodsRow)
{
    // The address fields are appended to the names just as they are: an empty second field leaves
    // the name alone, and the comma in box 2 comes from the stored text.
    const auto r = record({QStringLiteral("ООО А"), QString(), QStringLiteral("ОАО Б"), QStringLiteral(", Минск"),
                           QStringLiteral("авто"), QStringLiteral("Беларусь"), QStringLiteral("РФ"), QStringLiteral("отм"),
                           QStringLiteral("ТПП"), QStringLiteral("Сидоров"), QStringLiteral("Тверь"), QStringLiteral("России"),
                           QStringLiteral("Ромашка"), QStringLiteral("Петров"), QStringLiteral("2024-03-01"),
                           QStringLiteral("Иванов")});
    const auto both = goods(QStringLiteral("2 мест"), QStringLiteral("ящики"));
    struct Case { int n; QString text; };
    // Numbers 1 to 14 read the certificate, and those from 1006 to 1011 the row of goods. Box 13
    // turns 2024-03-01 into 01.03.2024. Numbers outside these ranges, such as 0, 15 and 1012, give
    // an empty text and no error.
    const Case cases[] = {
        {1, QStringLiteral("ООО А")},        {2, QStringLiteral("ОАО Б, Минск")}, {3, QStringLiteral("авто")},
        {4, QStringLiteral("Беларусь")},     {5, QStringLiteral("РФ")},           {6, QStringLiteral("отм")},
        {7, QStringLiteral("ТПП")},          {8, QStringLiteral("Сидоров")},      {9, QStringLiteral("Тверь")},
        {10, QStringLiteral("России")},      {11, QStringLiteral("Ромашка")},     {12, QStringLiteral("Петров")},
        {13, QStringLiteral("01.03.2024")},  {14, QStringLiteral("Иванов")},      {1006, QStringLiteral("1")},
        {1007, QStringLiteral("2 мест\rящики")}, {1008, QStringLiteral("стулья")}, {1011, QStringLiteral("сч")},
        {0, QString()},                      {15, QString()},                     {1012, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetTextOfObj(r.get(), both.get(), c.n), c.text) << c.n;

    // The line break joins two parts only when both have text, so a missing first or second part
    // leaves no stray break.
    EXPECT_EQ(GetTextOfObj(r.get(), goods(QString(), QStringLiteral("ящики")).get(), 1007), QStringLiteral("ящики"));
    EXPECT_EQ(GetTextOfObj(r.get(), goods(QStringLiteral("2"), QString()).get(), 1010), QStringLiteral("2"));

    // A missing data set or field names the box in braces.
    for (int n : {1, 13, 1006}) {
        try {
            GetTextOfObj(nullptr, nullptr, n);
            FAIL() << n;
        } catch (const EReportError &e) {
            const QString m = QString::fromUtf8(e.what());
            // The message must open with the call and its number, as in {GetTextOfObj(13), and
            // close with a brace, so the failing box can be found from the text alone.
            EXPECT_TRUE(m.startsWith(QStringLiteral("{GetTextOfObj(%1)").arg(n)) && m.endsWith(QLatin1Char('}'))) << m.toStdString();
        }
    }
}

TEST(ReportFunctions, ReportsCallThemByNameInAnyCase)
{
    TReport report;
    RegisterReportFunctions(report);
    RegisterReportFunctions(report);   // a second entry changes nothing
    // The lookup ignores case, while the entry found keeps its declaration in the spelling it was
    // registered with.
    const TReportFunctionInfo *f = report.FindFunction(QStringLiteral("gettextofobj"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Category, QStringLiteral("Halvern"));
    EXPECT_EQ(f->Declaration, QStringLiteral("function GetTextOfObj(nObj: Integer): WideString"));

    // Only the first two fields are filled. Box 1 joins them, which gives the АБ expected below.
    report.SetDataSet(record({QStringLiteral("А"), QStringLiteral("Б"), QString(), QString(), QString(), QString(), QString(),
                              QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                              QString()}));
    report.SetDataSet(goods(QStringLiteral("x"), QStringLiteral("y")));
    // Each bracketed part is evaluated and the slashes between them stay as they are. The
    // semicolon in the first call is accepted, and the last call reads d8 from the goods set, so
    // both sets are found by the report.
    EXPECT_EQ(report.EvaluateText(QStringLiteral("[GETTEXTOFOBJ(1);]/[gettextstatus(7)]/[GetTextOfObj(1008)]")),
              QStringLiteral("АБ/выдан/стулья"));
}

} // namespace
