// Reading a project from a Word document: documents made here from our own template with
// tables of our own, as .docx and (through LibreOffice) as .doc.
#include "Globals/office/WordProject.h"
#include "tests/support/WordTables.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own fixture object, and so its own temporary directory, which QTemporaryDir
// removes with its contents when the test ends.
class WordProjectRead : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    // Each call hands back the same p.docx path, so a test has to read one document before it
    // makes the next.
    QString document(const QList<QList<QStringList>> &tables)
    {
        TestSupport::WriteWordTables(path(QStringLiteral("p.docx")), tables, path(QStringLiteral("template")));
        return path(QStringLiteral("p.docx"));
    }

    QTemporaryDir dir;
};

// Labels stand in rows 0, 2 and 4, and the value for a label is in the same column one row below.
// The trailing blanks, \x01 and \x1f are there to be cleaned away; the line break and tab inside a
// value must survive.
const QList<QStringList> kHeader = {
    {"1 Экспортёр", "№"},
    {"ООО «Ромашка»\nг. Тверь  \t ", "RU"},
    {"2 Импортёр", "4 Для представления в"},
    {"Importer GmbH\x01", "Германия"},
    {"3 Транспорт", "5 Отметки"},
    {"Авто\tграница", "нет\x1f"},
};
// Row 0 holds the column numbers and must not come back as goods. The trailing blank in "INV-1 "
// tests trimming, the empty cells test that gaps are kept.
const QList<QStringList> kGoods = {
    {"6", "7", "8", "9", "10", "11"},
    {"1", "ящики", "Чай чёрный", "П", "100 кг", "INV-1 "},
    {"2", "", "Кофе", "П", "", ""},
};
const QList<QStringList> kBox13 = {
    {"13", ""},
    {"Страна", "Россия"},
    {"Заявитель", "Петров П.П."},
    {"Дата", "11.12.2026"},
};

} // namespace

TEST_F(WordProjectRead, BoxesAndGoodsComeFromTheirCellsCleaned)
{
    const WordProject p = ReadWordProject(document({kHeader, kGoods, kBox13}));
    EXPECT_EQ(p.exporter, QStringLiteral("ООО «Ромашка»\nг. Тверь"));
    EXPECT_EQ(p.importer, QStringLiteral("Importer GmbH"));
    EXPECT_EQ(p.presentedIn, QStringLiteral("Германия"));
    EXPECT_EQ(p.transport, QStringLiteral("Авто\tграница"));
    EXPECT_EQ(p.marks, QStringLiteral("нет"));
    EXPECT_EQ(p.country, QStringLiteral("Россия"));
    EXPECT_EQ(p.applicant, QStringLiteral("Петров П.П."));
    EXPECT_EQ(p.date, QStringLiteral("11.12.2026"));
    // ASSERT rather than EXPECT, because indexing a shorter list below would be out of range.
    ASSERT_EQ(p.goods.size(), 2);
    EXPECT_EQ(p.goods[0], QStringList({"1", "ящики", "Чай чёрный", "П", "100 кг", "INV-1"}));
    EXPECT_EQ(p.goods[1], QStringList({"2", "", "Кофе", "П", "", ""}));
}

TEST_F(WordProjectRead, DocumentsNotLaidOutAsTheFormAreRefusedWhole)
{
    QList<QStringList> shortGoods = kGoods;
    // Row 1 stays whole, so this case shows that one short row refuses the entire document.
    shortGoods[2] = QStringList{"2", "", "Кофе"};
    // Each case breaks one thing: mid(0, 3) drops the date row of box 13, and mid(0, 5) drops the
    // header row with the transport and marks values.
    const struct
    {
        const char *name;
        QList<QList<QStringList>> tables;
    } cases[] = {
        {"two tables", {kHeader, kGoods}},
        {"goods row short of cells", {kHeader, shortGoods, kBox13}},
        {"box 13 short of rows", {kHeader, kGoods, kBox13.mid(0, 3)}},
        {"header short of rows", {kHeader.mid(0, 5), kGoods, kBox13}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadWordProject(document(c.tables)), EOfficeError);
    }
    QFile junk(path(QStringLiteral("junk.docx")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a zip");
    // Closing flushes the bytes to disk before the reader opens the file.
    junk.close();
    EXPECT_THROW(ReadWordProject(junk.fileName()), EOfficeError);
}

TEST_F(WordProjectRead, OldWordFilesGoThroughLibreOfficeOrAreRefusedWithoutIt)
{
    // XML cannot carry the control characters of the other fixture; an office program refuses them.
    QList<QStringList> header = kHeader;
    header[3][0] = QStringLiteral("Importer GmbH");
    header[5][1] = QStringLiteral("нет");
    const QString docx = document({header, kGoods, kBox13});
    const QByteArray savedPath = qgetenv("PATH");
    // The search path now names a directory without programs, so no converter can be found through
    // it.
    qputenv("PATH", dir.path().toLocal8Bit());
    try {
        ReadWordProject(path(QStringLiteral("p.doc")));
        // ADD_FAILURE does not leave the test, so PATH is still put back below.
        ADD_FAILURE() << "a .doc was read without a converter";
    } catch (const EOfficeError &e) {
        // p.doc does not exist yet, so the message is checked to tell a missing converter from a
        // missing file.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("LibreOffice"))) << e.what();
    }
    // Restored before the converter is looked up for the second half.
    qputenv("PATH", savedPath);

    if (OfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    QProcess soffice;
    // A profile inside the temporary directory keeps this run apart from a LibreOffice the user
    // may have open.
    soffice.start(OfficeConverter(), {QStringLiteral("-env:UserInstallation=file://") + dir.path() + QStringLiteral("/profile"),
                                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("doc"),
                                      QStringLiteral("--outdir"), dir.path(), docx});
    // Up to three minutes, since a first start has to build the new profile; false also when the
    // program did not start.
    ASSERT_TRUE(soffice.waitForFinished(180000));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("p.doc")))) << soffice.readAllStandardError().constData()
                                                              << soffice.readAllStandardOutput().constData();
    const WordProject p = ReadWordProject(path(QStringLiteral("p.doc")));
    EXPECT_EQ(p.importer, QStringLiteral("Importer GmbH"));
    EXPECT_EQ(p.country, QStringLiteral("Россия"));
    ASSERT_EQ(p.goods.size(), 2);
    // value(2) gives an empty text for a short row, so the check fails instead of reading out of
    // range.
    EXPECT_EQ(p.goods[0].value(2), QStringLiteral("Чай чёрный"));
}
