// The benchmark's report: a measure that failed keeps its row, saying why, beside the others.
#include "BenchHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Puts one finished and one failed result, filled in by hand, through the text table and the JSON
// form, and expects both outputs to keep the two in the order given.
TEST(BenchReport, AFailedMeasureIsReportedBesideTheOthers)
{
    Bench::Result done;
    done.measure = QStringLiteral("search");
    done.n = 1000;
    // 0.2 seconds against a baseline of 0.1 give the ratio looked for below: 2.00 in the table,
    // 2.0 in the JSON.
    done.seconds = 0.2;
    done.baselineSeconds = 0.1;
    done.repetitions = 3;
    Bench::Result failed;
    failed.measure = QStringLiteral("restore");
    failed.n = 1000;
    failed.failure = QStringLiteral("the restore wrote other rows");

    const QStringList table = Bench::formatTable({done, failed}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line comes ahead of the two result rows; a shorter table ends the test before it is
    // indexed.
    ASSERT_EQ(table.size(), 3);
    EXPECT_TRUE(table[1].startsWith(QStringLiteral("search"))) << table[1].toStdString();
    EXPECT_TRUE(table[1].contains(QStringLiteral("2.00")));
    EXPECT_TRUE(table[2].startsWith(QStringLiteral("restore"))) << table[2].toStdString();
    EXPECT_TRUE(table[2].contains(QStringLiteral("FAILED: the restore wrote other rows")));

    const QJsonArray json = QJsonDocument::fromJson(Bench::formatJson({done, failed})).array();
    ASSERT_EQ(json.size(), 2);
    EXPECT_EQ(json[0].toObject().value(QStringLiteral("ratio")).toDouble(), 2.0);
    EXPECT_EQ(json[1].toObject().value(QStringLiteral("failure")).toString(), failed.failure);
    // The key is absent, not zero, so a failure cannot be read as a measured ratio.
    EXPECT_FALSE(json[1].toObject().contains(QStringLiteral("ratio")));
}
