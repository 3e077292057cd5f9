// The shipped certificate template with its modes, numbers, offsets and font sizes, and the
// store of the sizes.
#include "PrintingFixture.h"

#include "printing/CertificateData.h"
#include "printing/CertificateTemplate.h"
#include "store/FontSizeStore.h"
#include "printing/ReportFunctions.h"

#include "Globals/report/Report.h"

#include <gtest/gtest.h>

namespace {

using PrintingTest::Store;

// Each test gets a fresh store with certificate 1 in it and the template file loaded into its own
// report, so changes to margins, sizes or data in one test don't reach the next.
class CertificateTemplateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterReportFunctions(report);
        s.certificate(1, csIssued, 3);
        report.LoadFromFile(s.folder.data() + QStringLiteral("/QZ7.fr3"));
        load(1);
    }
    // Reads the certificate and its goods from the database again and hands both to the report. It
    // replaces cert, so a test must pass the current *cert after each call rather than keep an
    // older reference.
    void load(qint64 id)
    {
        cert = LoadCertificates(s.db(), {id}, CertificateDataSetName);
        report.SetDataSet(cert);
        report.SetDataSet(LoadGoods(s.db(), id, GoodsDataSetName));
    }
    void set(const char *column, const QVariant &value)
    {
        // A column name can't be bound as a parameter, so it is put into the SQL text, while the
        // value is bound. The id is fixed, so this changes certificate 1 only; the reload
        // afterwards lets the report see the new value.
        Platform::Sql::Statement u(s.db(), QStringLiteral("UPDATE mcod SET %1 = ? WHERE id = 1").arg(QLatin1String(column)));
        u.bindValue(0, value).exec();
        load(1);
    }
    // The result of FindObject is dereferenced directly, so the name must exist in the loaded
    // template.
    bool visible(const char *name) { return report.FindObject(QString::fromLatin1(name))->Visible; }

    Store s;
    TReport report;
    // Members are built in declaration order, so report must stay above tmpl, which is constructed
    // from it.
    TCertificateTemplate tmpl{report};
    std::shared_ptr<TReportDataSet> cert;
};

TEST_F(CertificateTemplateTest, ShippedTemplateHoldsEveryObjectAndModesShowTheirParts)
{
    EXPECT_TRUE(tmpl.MissingObjects().isEmpty()) << tmpl.MissingObjects().join(QLatin1Char(' ')).toStdString();
    struct Case { quint8 mode; bool lines, captions, boxes, number, blank; };
    // The last column is the expected visibility of M4_2, not a sign of blank mode: it is true for
    // pmCopy and false for pmBlank.
    const Case cases[] = {{pmCopy, true, true, true, true, true},
                          {pmBlank, false, false, true, true, false},
                          {pmImprint, false, false, false, true, false}};
    for (const Case &c : cases) {
        tmpl.SetPrintMode(c.mode);
        EXPECT_EQ(visible("Line1"), c.lines);
        EXPECT_EQ(visible("Line20"), c.lines);
        EXPECT_EQ(visible("k1"), c.captions);
        EXPECT_EQ(visible("k30"), c.captions);
        for (const char *m : {"M1_1", "M4_3", "M8_1", "M12_4", "M13_3"})
            EXPECT_EQ(visible(m), c.boxes) << m << int(c.mode);
        EXPECT_TRUE(visible("M4_1"));
        EXPECT_TRUE(visible("M4_5"));
        EXPECT_EQ(visible("M4_2"), c.blank);
    }
    // A template that lacks an object the program needs is named as such.
    report.LoadFromXml(QByteArrayLiteral("<Report><Page name=\"Page1\"><Band name=\"PageFooter1\" type=\"PageFooter\">"
                                         "<Memo name=\"M1_1\"/></Band></Page></Report>"));
    const QStringList missing = tmpl.MissingObjects();
    EXPECT_TRUE(missing.contains(QStringLiteral("Line5")));
    EXPECT_TRUE(missing.contains(QStringLiteral("M13_1")));
    EXPECT_FALSE(missing.contains(QStringLiteral("M1_1")));
    // With most boxes absent there is no full set of sizes to read, so the result is an empty
    // optional rather than partial values.
    EXPECT_FALSE(tmpl.CurrentSizes().has_value());
}

TEST_F(CertificateTemplateTest, NumbersAreSplitAndPadded)
{
    struct Case { const char *number; QVariant d01; const char *m41; const char *m42; };
    // The reference number gets a space after its fourth character; the three characters of "RUB"
    // still get it, giving "RUB " with a trailing space. d01 becomes exactly seven digits: 101 is
    // padded to 0000101, and 123456789 keeps its last seven, 3456789.
    const Case cases[] = {
        {"RUBY4001000123", 101, "RUBY 4001000123", "0000101"},
        {"RUB", 123456789, "RUB ", "3456789"},
        {"RUBY4001000124", 1234567, "RUBY 4001000124", "1234567"},
    };
    for (const Case &c : cases) {
        set("RefereceNo", QString::fromUtf8(c.number));
        set("d01", c.d01);
        tmpl.FillCertificateData(*cert);
        EXPECT_EQ(report.FindObject(QStringLiteral("M4_1"))->Text, QString::fromUtf8(c.m41));
        EXPECT_EQ(report.FindObject(QStringLiteral("M4_5"))->Text, QString::fromUtf8(c.m41));
        EXPECT_EQ(report.FindObject(QStringLiteral("M4_2"))->Text, QString::fromUtf8(c.m42));
    }
    EXPECT_EQ(report.FindObject(QStringLiteral("M12_4"))->Text, QStringLiteral("01.03.2024"));
}

TEST_F(CertificateTemplateTest, OffsetsAddToTheFirstMarginsWithinFortyMillimetres)
{
    // Starts empty and goes into both calls, so the second one still counts from the margins found
    // by the first.
    std::optional<std::pair<double, double>> base;
    tmpl.ApplySpace(base, 5, -3);
    EXPECT_DOUBLE_EQ(report.FindPage(QStringLiteral("Page1"))->LeftMargin, 20);
    EXPECT_DOUBLE_EQ(report.FindPage(QStringLiteral("Page1"))->TopMargin, 7);
    // The footer ends where the form's left border ends.
    EXPECT_DOUBLE_EQ(report.FindBand(QStringLiteral("PageFooter1"))->Height,
                     report.EnginePageHeight() - report.FindObject(QStringLiteral("Line5"))->Height);
    tmpl.ApplySpace(base, 99, -500);   // held to 40 and -40, never accumulated
    // The first call gave 20 and 7 with offsets 5 and -3, so the starting margins are 15 and 10.
    // Now 15 + 40 = 55 and 10 - 40 = -30; adding to the current left margin would give 60.
    EXPECT_DOUBLE_EQ(report.FindPage(QStringLiteral("Page1"))->LeftMargin, 55);
    EXPECT_DOUBLE_EQ(report.FindPage(QStringLiteral("Page1"))->TopMargin, -30);
}

TEST_F(CertificateTemplateTest, StoredSizesOutsideSixToTwelveCountAsTwelve)
{
    set("fSize1", 0);
    set("fSize3", 11);
    set("fSize5", 5);
    set("fSize4", 8);
    set("fSize12", QVariant());
    // The list is indexed by box number minus one, so fSize5 is applied[4] and fSize12 is
    // applied[11]. The stored 0, 5 and NULL all become 12, while 11 and 8 are kept.
    const QList<int> applied = tmpl.ApplyStoredSizes(*cert);
    ASSERT_EQ(applied.size(), 13);
    EXPECT_EQ(applied[0], 12);
    EXPECT_EQ(applied[2], 11);
    EXPECT_EQ(applied[4], 12);
    EXPECT_EQ(applied[11], 12);
    for (const char *m : {"M4_3", "M4_4"})
        EXPECT_EQ(report.FindObject(QString::fromLatin1(m))->FontSize, 8) << m;
    for (const char *m : {"M12_1", "M12_2", "M12_3"})
        EXPECT_EQ(report.FindObject(QString::fromLatin1(m))->FontSize, 12) << m;
    EXPECT_NE(report.FindObject(QStringLiteral("M4_1"))->FontSize, 8);   // numbers keep theirs
    EXPECT_NO_THROW(tmpl.CheckFontSizes(applied));

    // One differing memo is enough to fail the check, though M12_2 and M12_3 still have the listed
    // 12.
    report.FindObject(QStringLiteral("M12_1"))->FontSize = 9;
    EXPECT_THROW(tmpl.CheckFontSizes(applied), EReportError);
    // M12_1 and the list now hold -12 while the other two memos of box 12 remain at 12, and the
    // check must accept this mix.
    report.FindObject(QStringLiteral("M12_1"))->FontSize = -12;
    QList<int> negative = applied;
    negative[11] = -12;
    EXPECT_NO_THROW(tmpl.CheckFontSizes(negative));
}

TEST_F(CertificateTemplateTest, AutomaticSizesFitTheBoxOrStopAtSix)
{
    tmpl.ApplyAutoSizes();
    EXPECT_EQ(report.FindObject(QStringLiteral("M1_1"))->FontSize, 10);   // a short text fits at 10

    set("Sender", QVariant(Platform::wideToBlob(QString(QStringLiteral("Общество с ограниченной ответственностью ")).repeated(6))));
    tmpl.SetBoxSize(1, std::nullopt);
    // This pointer stays usable through the later set call, which reloads data but not the
    // template.
    TReportObject *m1 = report.FindObject(QStringLiteral("M1_1"));
    EXPECT_LT(m1->FontSize, 10);
    EXPECT_GE(m1->FontSize, 6);
    EXPECT_LE(report.CalcHeight(*m1), m1->Height);

    set("Sender", QVariant(Platform::wideToBlob(QString(QStringLiteral("Очень длинный текст ")).repeated(200))));
    tmpl.SetBoxSize(1, std::nullopt);
    // At the lower limit fitting stops even if the text is still too tall, so the height isn't
    // checked here.
    EXPECT_EQ(m1->FontSize, 6);

    // A given size is applied as it is; only nullopt asks for fitting.
    tmpl.SetBoxSize(4, 8);
    EXPECT_EQ(report.FindObject(QStringLiteral("M4_4"))->FontSize, 8);
    tmpl.SetBoxSize(8, std::nullopt);   // no fitting for the goods boxes
    EXPECT_EQ(report.FindObject(QStringLiteral("M8_1"))->FontSize, 10);
}

TEST_F(CertificateTemplateTest, SizesAndTheDraftStatusAreStoredTogetherUnderOurMarker)
{
    s.certificate(2, csDraft, 1);
    TFontSizes sizes{};
    // Gives 6 to 10 in rotation, so sizes[12] is 6 + 12 % 5 = 8. The first is 6, unlike the 10 a
    // new certificate has in fSize1, so an unwanted write would show below.
    for (int i = 0; i < 13; ++i)
        sizes[size_t(i)] = 6 + i % 5;
    EXPECT_EQ(SaveFontSizes(s.store, 2, sizes, true, RegisterTest::kGuid), TSizeSave::Saved);
    EXPECT_EQ(s.column(2, "STATUS").toInt(), 66);
    EXPECT_EQ(s.column(2, "fSize13").toInt(), sizes[12]);

    // Another run's marker: nothing is stored.
    s.certificate(3, csDraft, 1);
    // A foreign marker is reported through the return value, not an exception, and leaves
    // certificate 3 unchanged for the next step.
    EXPECT_EQ(SaveFontSizes(s.store, 3, sizes, true, QStringLiteral("{other}")), TSizeSave::ForeignMarker);
    EXPECT_EQ(s.column(3, "STATUS").toInt(), 6);
    EXPECT_EQ(s.column(3, "fSize1").toInt(), 10);

    // A failing status change takes the sizes back with it.
    s.db().exec(QStringLiteral("CREATE TRIGGER no66 BEFORE UPDATE OF STATUS ON mcod BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger fires only for updates of STATUS, and ABORT undoes just the failing statement.
    // Sizes written by an earlier statement would therefore survive unless both writes share one
    // transaction that is rolled back.
    EXPECT_THROW(SaveFontSizes(s.store, 3, sizes, true, RegisterTest::kGuid), std::exception);
    EXPECT_EQ(s.column(3, "STATUS").toInt(), 6);
    EXPECT_EQ(s.column(3, "fSize1").toInt(), 10);
}

} // namespace
