// The statistics page: counts on a small register under each condition, a busy database, the
// page during a count, and the workbook and printout read back by other programs.
#include "printing/statistics/StatisticPrintout.h"
#include "printing/statistics/StatisticQuery.h"
#include "printing/statistics/StatisticWorkbook.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/report/ReportPrinter.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "resources/DataResources.h"
#include "tests/support/KeyboardWalk.h"
#include "tests/support/OfficeReader.h"
#include "tests/support/PdfText.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/StatisticsMessages.h"
#include "Platform/Today.h"

using Platform::Sql::Statement;

namespace {

// Exercises the path from register rows through the count and the page to the workbook and the
// PDF. The Register tests insert certificates into a fresh database, then either call a
// TStatisticCounter directly or drive a TfStatisticQuery page, whose last count becomes the report
// for both outputs. The StatisticOutputs tests need no database: they build a TStatisticReport in
// memory and check what is written from it. Expected values are worked out by hand from kRegister
// and wideReport(), so changing a row there means recalculating the cases that use it.
struct Cert
{
    qint64 id;
    int status;
    // Two text forms occur in the register, "10.01.2024" and "2024-01-15"; the period cases rely
    // on both being understood.
    QString created;   // x1 as stored
    // Either may be empty, as the exporter of rows 3 and 11 is.
    QString sender, exporter;
    // May be a code the dictionary lacks, such as XZ, whose count then appears under the code
    // itself.
    QString code;      // RefNumCC
    // One dcod row is written for each entry; an empty list gives a certificate without goods
    // rows, as in row 11.
    QStringList goods;
};

// Issued (7), issued in place (11) and duplicates (10) count; drafts, spoiled and annulled
// blanks and replacements in preparation never do.
const QList<Cert> kRegister = {
    {1, 7, "10.01.2024", "ООО Ромашка", "АО Лютик", "BY", {"Сахар белый", "Мёд липовый"}},
    {2, 11, "2024-01-15", "ИП Петров", "ООО Ромашка", "KZ", {"Мёд"}},
    {3, 10, "20.01.2024", "ООО Василёк", "", "BY", {"Сахар"}},
    {4, 7, "31.01.2024", "ЗАО Ромашка-Трейд", "ИП Петров", "ТМ", {"Чай"}},
    {5, 7, "01.02.2024", "ООО Ромашка", "АО Лютик", "XZ", {"Сахар"}},
    {6, 6, "10.01.2024", "ООО Ромашка", "АО Лютик", "BY", {"Сахар"}},
    {7, 8, "10.01.2024", "ООО Ромашка", "АО Лютик", "BY", {"Сахар"}},
    {8, 9, "10.01.2024", "ООО Ромашка", "АО Лютик", "KZ", {"Сахар"}},
    {9, 12, "10.01.2024", "ООО Ромашка", "АО Лютик", "KZ", {"Сахар"}},
    {10, 66, "10.01.2024", "ООО Ромашка", "АО Лютик", "KZ", {"Сахар"}},
    {11, 7, "10.01.2024", "ООО Ромашка", "", "RU", {}},
};

// Gives each test its own database in a temporary folder, workstation number 2 and a dictionary of
// four countries. XZ is not among them, so a certificate with that code exercises the column
// without a country name.
class Register : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Heads the number row of each page result as "АРМ 2".
        run.WorkstationNumber = 2;
        store.createDatabase(QStringLiteral("key"));
        store.connect();
        // The field definitions must be in place before the data set is created from them, and the
        // records can only follow after that.
        countries.EditFieldDefs() = CountryFields();
        countries.CreateDataSet();
        for (auto [alpha, name] : {std::pair{"RU", "Российская Федерация"}, std::pair{"BY", "Беларусь"},
                                   std::pair{"KZ", "Казахстан"}, std::pair{"TM", "Туркменистан"}})
            countries.AppendRecord({QString::fromUtf8(alpha), QString::fromUtf8(name), QVariant(), QVariant()});
    }

    // Writes each certificate to mcod and its goods to dcod, linked by idM. Ids come from the
    // caller and must not repeat within one database, since tests tell the rows apart by them.
    void insert(const QList<Cert> &certs)
    {
        // One transaction spans the whole list, so the several hundred rows of the batch test cost
        // a single commit and the counter never sees half of them.
        Platform::Sql::Transaction tr(store.db());
        Statement m(store.db(), QStringLiteral(
            "INSERT INTO mcod (id, STATUS, RefereceNo, d03, x1, x3, NumLocale, Sender, Exporter, RefNumCC, LastDate) "
            "VALUES (:id, :status, :no, 'Российской Федерации', :x1, 1, 2, :sender, :exporter, :cc, 45352)"));
        Statement g(store.db(), QStringLiteral("INSERT INTO dcod (idM, d8) VALUES (?, ?)"));
        for (const Cert &c : certs) {
            // The prepared statement is reused for each certificate, and SQLite takes new bindings
            // only once a stepped statement has been reset.
            m.reset();
            m.bindInt64(QStringLiteral("id"), c.id)
                .bindInt64(QStringLiteral("status"), c.status)
                .bindText(QStringLiteral("no"), QStringLiteral("RU%1").arg(c.id))
                .bindText(QStringLiteral("x1"), c.created)
                .bindWide(QStringLiteral("sender"), c.sender)
                .bindWide(QStringLiteral("exporter"), c.exporter)
                .bindText(QStringLiteral("cc"), c.code);
            m.exec();
            for (const QString &d8 : c.goods) {
                g.reset();
                // Positions count from 0 in this wrapper, unlike the 1-based parameters of
                // SQLite's own interface.
                g.bindInt64(0, c.id).bindWide(1, d8);
                g.exec();
            }
        }
        tr.commit();
    }

    // Makes a counter that reads the fixture's connection and translates country codes through the
    // fixture's dictionary. The lookup captures this, so the counter must not outlive the test
    // object.
    TStatisticCounter counter()
    {
        return TStatisticCounter(store.db(), [this](const QString &code) {
            return countries.Lookup(QStringLiteral("alpha"), code, QStringLiteral("PP")).toString();
        });
    }

    // Flattens a result to strings such as "Беларусь=2". The order of the columns is kept, so
    // comparing two lists checks the order as well as the numbers.
    static QStringList columns(const TStatisticResult &r)
    {
        QStringList out;
        for (const TStatisticColumn &c : r.countries)
            out << QStringLiteral("%1=%2").arg(c.title).arg(c.count);
        return out;
    }

    // Must stay declared before the store: the store's path is built from it, and members are
    // destroyed in reverse order, so the store goes before the folder.
    TestSupport::TempProgramFolder folder;
    LocalStore store{folder.data() + QStringLiteral("/QZ7.sqb")};
    DataSet countries;
    RunContext run;
};

// Accepts only the dd.MM.yyyy form; other text gives an invalid QDate rather than an error.
QDate day(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), QStringLiteral("dd.MM.yyyy"));
}

struct CountCase
{
    // Added to the failure message, since all cases run inside one test.
    const char *name;
    // Written in the order begin, end, goods patterns, whether one matching goods pattern is
    // enough, party rows.
    TStatisticConditions conditions;
    // Columns stand in the order in which their countries first turn up by id: from 15.01 to 31.01
    // rows 2, 3 and 4 match, giving Казахстан, Беларусь, Туркменистан.
    QStringList expected;
};

// Six rows of kRegister have a counted status: 1, 2, 3, 4, 5 and 11. A party row without # is
// looked for in both fields, so "ромашка" finds row 2 by its exporter and leaves out only row 3.
// With # the left part applies to the consignor and the right part to the exporter: "ООО
// Ромашка#АО Лютик" keeps rows 1 and 5, while row 11 drops out because its exporter is empty.
// Matching ignores case and finds a pattern inside a longer name.
TEST_F(Register, CountsByCountryUnderEachCondition)
{
    insert(kRegister);
    // Blank patterns are ignored rather than matching everything: "чай", "", "мёд" with any-match
    // finds rows 1, 2 and 4 only. When every pattern is required, different goods rows of one
    // certificate may satisfy them, as "Сахар белый" and "Мёд липовый" do for row 1. Even "*"
    // needs a goods row to match, which excludes row 11.
    const QList<CountCase> cases = {
        {"no condition", {}, {"Беларусь=2", "Казахстан=1", "Туркменистан=1", "XZ=1", "Российская Федерация=1"}},
        {"both bound days count", {day("15.01.2024"), day("31.01.2024"), {}, false, {}},
         {"Казахстан=1", "Беларусь=1", "Туркменистан=1"}},
        {"begin only", {day("01.02.2024"), std::nullopt, {}, false, {}}, {"XZ=1"}},
        {"end only", {std::nullopt, day("10.01.2024"), {}, false, {}}, {"Беларусь=1", "Российская Федерация=1"}},
        {"party in either field", {{}, {}, {}, false, {"ромашка"}},
         {"Беларусь=1", "Казахстан=1", "Туркменистан=1", "XZ=1", "Российская Федерация=1"}},
        {"consignor only", {{}, {}, {}, false, {"Ромашка#"}}, {"Беларусь=1", "Туркменистан=1", "XZ=1", "Российская Федерация=1"}},
        {"exporter only", {{}, {}, {}, false, {"#петров"}}, {"Туркменистан=1"}},
        {"both parts", {{}, {}, {}, false, {"ООО Ромашка#АО Лютик"}}, {"Беларусь=1", "XZ=1"}},
        {"a lone # matches nothing", {{}, {}, {}, false, {"#"}}, {}},
        {"wildcards", {{}, {}, {}, false, {"ООО ?омашка"}},
         {"Беларусь=1", "Казахстан=1", "XZ=1", "Российская Федерация=1"}},
        {"any row of several", {{}, {}, {}, false, {"#", "", "Петров#", "василёк"}}, {"Казахстан=1", "Беларусь=1"}},
        {"every goods pattern, different rows", {{}, {}, {"сахар", "мёд"}, false, {}}, {"Беларусь=1"}},
        {"any goods pattern", {{}, {}, {"чай", "", "мёд"}, true, {}}, {"Беларусь=1", "Казахстан=1", "Туркменистан=1"}},
        {"without goods rows no goods match", {{}, {}, {"*"}, false, {}},
         {"Беларусь=2", "Казахстан=1", "Туркменистан=1", "XZ=1"}},
        {"all conditions at once", {day("01.01.2024"), day("31.01.2024"), {"сахар"}, true, {"ромашка"}}, {"Беларусь=1"}},
    };
    for (const CountCase &c : cases) {
        // A new counter for each case keeps one case's state out of the next.
        TStatisticCounter count = counter();
        const TStatisticResult r = count.Count(c.conditions);
        EXPECT_EQ(columns(r), c.expected) << c.name;
        // The expected total is taken from the text after "=" in each column, so a case needs no
        // separate figure; without conditions it is 2+1+1+1+1 = 6.
        qint64 sum = 0;
        for (const QString &e : c.expected)
            sum += e.section(QLatin1Char('='), 1).toLongLong();
        EXPECT_EQ(r.Total(), sum) << c.name;
    }
}

// The expected 617 is 3 × 200 + 17, so it holds for a kBatch of 200 and has to change with that
// constant. The last, partly filled batch of 17 shows that the remainder is read too.
TEST_F(Register, BatchesCoverEveryRowAndCountryCodesMapToOneColumn)
{
    QList<Cert> many;
    // Ids cycle through three spellings of one code: Cyrillic letters that look like TM, Latin
    // capitals and Latin lower case. All three must land in the single column Туркменистан instead
    // of making three.
    for (qint64 id = 1; id <= 3 * TStatisticCounter::kBatch + 17; ++id)
        many.append({id, 7, "10.01.2024", "A", "B", id % 3 == 0 ? "ТМ" : (id % 3 == 1 ? "TM" : "tm"), {}});
    insert(many);
    TStatisticCounter count = counter();
    QList<int> progress;
    // Progress arrives once for each batch, in thousandths: 200, 200, 200 and 17 rows make four
    // calls, and the last one reports 1000.
    count.Progress = [&](int permille) { progress << permille; };
    EXPECT_EQ(columns(count.Count({})), QStringList{QStringLiteral("Туркменистан=617")});
    EXPECT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.last(), 1000);
}

// With no rows the count still succeeds. The page then shows just the workstation column and the
// total, and offers its outputs as after any finished count.
TEST_F(Register, EmptyRegisterCountsNothingWithoutFailing)
{
    TStatisticCounter count = counter();
    const TStatisticResult r = count.Count({});
    EXPECT_TRUE(r.countries.isEmpty());
    EXPECT_EQ(r.Total(), 0);

    TfStatisticQuery page(store, countries, run);
    EXPECT_TRUE(page.BitBtnOkClick());
    EXPECT_EQ(page.Report().titles, (QStringList{QString(), QStringLiteral("Всего")}));
    EXPECT_EQ(page.Report().numbers, (QStringList{QStringLiteral("АРМ 2"), QStringLiteral("0")}));
    // Without countries the total moves up to column 1, directly after the workstation column.
    EXPECT_EQ(page.StringGrid1->item(1, 1)->text(), QStringLiteral("0"));
    // isHidden() is asked rather than isVisible() because the page itself is never shown here, and
    // a child of an unshown window is not visible whatever its own state.
    EXPECT_FALSE(page.BitBtnExcel->isHidden());
    EXPECT_FALSE(page.BitBtnPrint->isHidden());
}

// Another program holds the database: the batch is read again at most three times, each after
// SQLite's own busy wait, and the shared connection stays open throughout.
TEST_F(Register, BusyDatabaseIsRetriedThreeTimesOnTheOpenConnection)
{
    insert(kRegister);
    // Each attempt waits out this timeout, so 20 ms keeps the failing counts short.
    store.db().setBusyTimeout(20);
    Platform::Sql::Connection other(store.path());
    // The exclusive lock belongs to a second connection to the same file; while it is held, the
    // store's reads fail as busy.
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));

    TStatisticCounter failing = counter();
    QList<int> attempts;
    // Called after a failed read with the number of the attempt. The list 1, 2, 3 followed by the
    // exception shows that the retries end there.
    failing.Retrying = [&](int attempt, const QString &) {
        attempts << attempt;
        EXPECT_TRUE(store.isConnected());
    };
    EXPECT_THROW(failing.Count({}), EStatisticError);
    EXPECT_EQ(attempts, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(store.isConnected());

    // A separate counter starts again at attempt 1 under the lock that is still held.
    TStatisticCounter recovering = counter();
    recovering.Retrying = [&](int attempt, const QString &) {
        // Releasing the lock inside the second call lets the next read succeed, and the count then
        // yields the full 6 with no row lost or counted twice by the retries.
        if (attempt == 2)
            other.exec(QStringLiteral("ROLLBACK"));
    };
    EXPECT_EQ(recovering.Count({}).Total(), 6);

    // The page says so in the status bar and keeps its buttons as they were.
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    // Captures the event log from here on, so that exactly one caught error can be expected for
    // the failed click, not one for each attempt.
    TestSupport::EventLogCapture log;
    TfStatisticQuery page(store, countries, run);
    QStringList shown;
    page.Hooks.statusText = [&](const QString &t) { shown << t; };
    EXPECT_FALSE(page.BitBtnOkClick());
    EXPECT_EQ(shown.last(), GetCaption(msgStatisticsFailed));
    EXPECT_TRUE(page.BitBtnExcel->isHidden());
    EXPECT_EQ(log.withId(evCaughtError).size(), 1);
    // Ends the lock before the fixture closes its store.
    other.exec(QStringLiteral("ROLLBACK"));
}

// The callback runs in the middle of the count and tries both ways of starting another: the direct
// call, which must return false, and a click, which Qt ignores on a disabled button.
TEST_F(Register, PageIsDisabledWhileCountingAndRefusesASecondCount)
{
    insert(kRegister);
    TfStatisticQuery page(store, countries, run);
    int inside = 0;
    page.DuringCount = [&] {
        ++inside;
        EXPECT_FALSE(page.isEnabled());
        EXPECT_TRUE(page.Counting());
        EXPECT_FALSE(page.BitBtnOkClick());
        page.BitBtnOk->click();
    };
    EXPECT_TRUE(page.BitBtnOkClick());
    // The register fits into one batch, so the callback runs once; a nested count that got through
    // would have raised this number.
    EXPECT_EQ(inside, 1);
    EXPECT_TRUE(page.isEnabled());
    // The outer count's total is intact after the refused attempts.
    EXPECT_EQ(page.Report().numbers.last(), QStringLiteral("6"));
}

// Follows the conditions from the controls into the report. From 15.01.2024 on, with "сахар" or
// "чай", rows 3, 4 and 5 match, while row 2 has only honey and rows 1 and 11 are too early; that
// makes one each for Беларусь, Туркменистан and XZ, and 3 in all.
TEST_F(Register, PageReadsItsConditionsAndFillsTheGrid)
{
    insert(kRegister);
    TfStatisticQuery page(store, countries, run);
    // Called by hand because the page is not shown in this test, and the set-up otherwise runs
    // with the first show.
    page.FormCreate();
    EXPECT_EQ(page.DateTimePickerBegin->date(), day("10.01.2024"));
    EXPECT_EQ(page.DateTimePickerEnd->date(), Platform::today());
    // Takes the end bound out of use, which is why the report holds no end date although the
    // picker had one.
    page.SpeedButtonEnd->click();
    page.DateTimePickerBegin->setDate(day("15.01.2024"));
    // Rows 3 and 5 are filled and the ones around them left empty; the report must hold the two
    // patterns side by side without the gaps.
    page.StringGridGoods->setItem(3, 0, new QTableWidgetItem(QStringLiteral("сахар")));
    page.StringGridGoods->setItem(5, 0, new QTableWidgetItem(QStringLiteral("чай")));
    page.RadioButtonGoodsOr->setChecked(true);
    ASSERT_TRUE(page.BitBtnOkClick());

    const TStatisticReport &r = page.Report();
    // The report keeps the bounds that were in effect for the count, not merely what the pickers
    // show.
    EXPECT_EQ(r.begin, day("15.01.2024"));
    EXPECT_FALSE(r.end);
    EXPECT_EQ(r.goods, (QStringList{QStringLiteral("сахар"), QStringLiteral("чай")}));
    EXPECT_EQ(r.titles, (QStringList{QString(), QStringLiteral("Беларусь"), QStringLiteral("Туркменистан"),
                                     QStringLiteral("XZ"), QStringLiteral("Всего")}));
    EXPECT_EQ(r.numbers, (QStringList{QStringLiteral("АРМ 2"), QStringLiteral("1"), QStringLiteral("1"),
                                      QStringLiteral("1"), QStringLiteral("3")}));
    // Workstation, three countries and total make five columns, so the total stands at index 4.
    ASSERT_EQ(page.StringGrid1->columnCount(), 5);
    EXPECT_EQ(page.StringGrid1->item(0, 3)->text(), QStringLiteral("XZ"));
    EXPECT_EQ(page.StringGrid1->item(1, 4)->text(), QStringLiteral("3"));
}

// ---- outputs ------------------------------------------------------------------------------

// A result wider than the alphabet and longer than one printed block, with a name that needs
// every line of its cell.
TStatisticReport wideReport()
{
    TStatisticReport r;
    r.begin = day("15.01.2024");
    r.goods = {QStringLiteral("сахар"), QStringLiteral("мёд*")};
    r.parties = {QStringLiteral("ООО Ромашка#")};
    r.chamber = QStringLiteral("Тверская торгово-промышленная палата");
    r.made = QDateTime(day("02.03.2024"), QTime(14, 30));
    TStatisticResult result;
    // The count 41 is not part of any other count (102 to 128) or of the total 3146, so finding it
    // in the printed text really means this column.
    result.countries.append({QStringLiteral("Соединённое Королевство Великобритании и Северной Ирландии, "
                                            "Британские Виргинские острова и острова Кайман"), 41});
    // Each name carries its own index and the count is 100 more, which lets a cell be checked
    // against its position: Страна27 has 127.
    for (int i = 2; i <= 28; ++i)
        result.countries.append({QStringLiteral("Страна%1").arg(i), 100 + i});
    r.SetResult(result, 2);
    return r;
}

TEST(StatisticOutputs, WorkbookHoldsTheUsedPeriodConditionsAndEveryColumn)
{
    QTemporaryDir dir;
    // Puts the template into the folder that the workbook path below is built from.
    InstallDataResources(dir.path());
    const TStatisticReport r = wideReport();
    // Stops here if the number of columns differs, because the cell addresses below are fixed for
    // 30 of them.
    ASSERT_EQ(r.titles.size(), 30);
    const QString path = dir.path() + QStringLiteral("/out.xlsx");
    WriteStatisticWorkbook(r, dir.path() + QLatin1Char('/') + StatisticWorkbookTemplate, path);

    const QJsonObject cells = TestSupport::readOffice(path)[QStringLiteral("cells")].toObject();
    // An address absent from the reader's answer also gives empty text, so the checks on F4 and G4
    // pass whether the cell is blank or missing.
    auto cell = [&](const char *a) { return cells.value(QLatin1String(a)).toString(); };
    // The cell holds the time as well, 14:30, but its format shows the day alone.
    EXPECT_EQ(cell("G2"), QStringLiteral("02.03.2024"));
    EXPECT_EQ(cell("D4"), QStringLiteral("с"));
    EXPECT_EQ(cell("E4"), QStringLiteral("15.01.2024"));
    EXPECT_EQ(cell("F4"), QString());   // the end was not used
    EXPECT_EQ(cell("G4"), QString());
    // The backslashes belong to the number format itself, where they mark the dots as literal
    // characters.
    EXPECT_EQ(TestSupport::readOffice(path)[QStringLiteral("formats")].toObject().value(QStringLiteral("E4")).toString(),
              QStringLiteral("dd\\.mm\\.yyyy"));
    // The lists take rows 9 to 13: a heading and two goods patterns, then a heading and one party
    // row. That puts the titles in row 14.
    EXPECT_EQ(cell("B9"), QStringLiteral("Товар"));
    EXPECT_EQ(cell("C10"), QStringLiteral("сахар"));
    EXPECT_EQ(cell("C11"), QStringLiteral("мёд*"));
    EXPECT_EQ(cell("B12"), QStringLiteral("Экспортёр"));
    EXPECT_EQ(cell("C13"), QStringLiteral("ООО Ромашка#"));
    // The result at rows 14 and 15, columns A to AD.
    EXPECT_EQ(cell("A15"), QStringLiteral("АРМ 2"));
    EXPECT_EQ(cell("B14"), r.titles[1]);
    EXPECT_EQ(cell("B15"), QStringLiteral("41"));
    // Column A is the workstation and B the long name, so Страна25 falls in the 26th column, Z,
    // and the next one starts the two-letter addresses at AA.
    EXPECT_EQ(cell("Z14"), QStringLiteral("Страна25"));
    EXPECT_EQ(cell("AA14"), QStringLiteral("Страна26"));
    EXPECT_EQ(cell("AB15"), QStringLiteral("127"));
    EXPECT_EQ(cell("AD14"), QStringLiteral("Всего"));
    EXPECT_EQ(cell("AD15"), r.numbers.last());
    EXPECT_EQ(cell("A16"), QStringLiteral("Ответственный сотрудник"));
    EXPECT_EQ(cell("A17"), QStringLiteral("торгово - промыщленной палаты"));
    const QJsonObject formats = TestSupport::readOffice(path)[QStringLiteral("formats")].toObject();
    // The last column has to carry the number format too, not only the columns the template was
    // drawn with.
    EXPECT_EQ(formats.value(QStringLiteral("AD15")).toString(), QStringLiteral("0"));
}

// The workbook prints one landscape page wide, its wrapped titles in a row of their height.
TEST(StatisticOutputs, WorkbookPrintsOneLandscapePageWide)
{
    // Checks the page set-up as stored in the file first, which needs no other program, and then
    // the real page through a PDF made by LibreOffice.
    QTemporaryDir dir;
    InstallDataResources(dir.path());
    const TStatisticReport r = wideReport();
    const QString path = dir.path() + QStringLiteral("/out.xlsx");
    WriteStatisticWorkbook(r, dir.path() + QLatin1Char('/') + StatisticWorkbookTemplate, path);

    const QJsonObject book = TestSupport::readOffice(path);
    const QJsonObject setup = book[QStringLiteral("pageSetup")].toObject();
    EXPECT_EQ(setup[QStringLiteral("orientation")].toString(), QStringLiteral("landscape"));
    EXPECT_TRUE(setup[QStringLiteral("fitToPage")].toBool());
    EXPECT_EQ(setup[QStringLiteral("fitToWidth")].toInt(), 1);
    // Zero leaves the number of pages in height open; only the width is forced onto one page.
    EXPECT_EQ(setup[QStringLiteral("fitToHeight")].toInt(), 0);
    // The long first title wraps to several lines in its 16 digits: row 14 holds them.
    EXPECT_GE(book[QStringLiteral("heights")].toObject()[QStringLiteral("14")].toDouble(), 4 * 12.75);

    // No value means the converter is not there and the rest is skipped; false means the
    // conversion was tried and failed, which fails the test.
    const std::optional<bool> converted = TestSupport::convertsToPdf(path, dir.path());
    if (!converted)
        GTEST_SKIP() << "LibreOffice is not installed";
    ASSERT_TRUE(*converted);
    const QString pdf = dir.path() + QStringLiteral("/out.pdf");
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    // Unlike LibreOffice, a missing pdfinfo fails the test here instead of skipping it.
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    // The line break in the pattern makes sure that 1 is the whole number and not the start of 10
    // or 12.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << text.toStdString();
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(text);
    ASSERT_TRUE(size.hasMatch()) << text.toStdString();
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());   // landscape
    // With the variable set, the PDF is also kept for looking at; QFile::copy does not overwrite,
    // so an older copy has to be removed first.
    if (const QString shots = qEnvironmentVariable("QZ7_SHOT_DIR"); !shots.isEmpty())
        QFile::copy(pdf, shots + QStringLiteral("/statistics-workbook.pdf"));
    // Every column is on that page, the last one too.
    const QString words = TestSupport::PdfText(pdf);
    EXPECT_TRUE(words.contains(QStringLiteral("Страна28")));
    EXPECT_TRUE(words.contains(QStringLiteral("Всего")));
}

// Prepares and exports the printout under the fixed name out.pdf in the given folder. A caller may
// reopen it by that name, but a second call with the same folder writes to the same path.
QString pdfOf(const TStatisticReport &r, const QString &dir)
{
    const QString path = dir + QStringLiteral("/out.pdf");
    ExportPdf(PrepareStatisticPrintout(r), path);
    return path;
}

TEST(StatisticOutputs, PrintoutShowsEveryColumnInBlocksAndOnlyThePeriodUsed)
{
    QTemporaryDir dir;
    const TStatisticReport r = wideReport();
    // simplified() turns line breaks and runs of spaces into single spaces, so phrases that wrap
    // on paper can still be found.
    const QString text = TestSupport::PdfText(pdfOf(r, dir.path())).simplified();
    ASSERT_FALSE(text.isEmpty());
    for (int i = 2; i <= 28; ++i) {
        EXPECT_TRUE(text.contains(QStringLiteral("Страна%1").arg(i))) << i;
        EXPECT_TRUE(text.contains(QString::number(100 + i))) << i;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Кайман")));
    EXPECT_TRUE(text.contains(QStringLiteral("41")));   // the long name keeps its number
    EXPECT_TRUE(text.contains(QStringLiteral("Всего")));
    EXPECT_TRUE(text.contains(r.numbers.last()));
    EXPECT_TRUE(text.contains(QStringLiteral("АРМ 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("с 15.01.2024")));
    // No "по" followed by a date may appear, since the end bound was not used. The pattern asks
    // for the date so that the word alone does not trip it.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("по \\d\\d\\.\\d\\d\\.\\d{4}"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Тверская торгово-промышленная палата")));
    EXPECT_TRUE(text.contains(QStringLiteral("Дата составления отчёта: 02.03.2024")) ||
                text.contains(QStringLiteral("02.03.2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("ООО Ромашка#")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ответственный сотрудник")));

    // The numbers of a long name stay below it, in the same column.
    const QString pdf = dir.path() + QStringLiteral("/out.pdf");
    // Кайман is the last word of the long name and so marks the name's lowest line. The number
    // must lie below it, with y growing down the page.
    const QPointF name = TestSupport::PdfWordPos(pdf, QStringLiteral("Кайман"));
    const QPointF number = TestSupport::PdfWordPos(pdf, QStringLiteral("41"));
    // A negative coordinate stands for a word that was not found; without this stop the comparison
    // below would mean nothing.
    ASSERT_GE(name.x(), 0);
    ASSERT_GE(number.x(), 0);
    EXPECT_GT(number.y(), name.y());
    const QString shots = qEnvironmentVariable("QZ7_SHOT_DIR");
    if (!shots.isEmpty())
        QFile::copy(pdf, shots + QStringLiteral("/statistics.pdf"));
}

// A last block narrower than a full row draws only the cells it has.
TEST(StatisticOutputs, PrintedTableFramesOnlyTheResultsCells)
{
    // Together with the workstation and the total these give 3, 10, 13 and 20 columns, so rows of
    // different fill are drawn.
    for (int countries : {1, 8, 11, 18}) {
        TStatisticResult result;
        for (int i = 1; i <= countries; ++i)
            result.countries.append({QStringLiteral("Страна%1").arg(i), i});
        TStatisticReport r;
        r.SetResult(result, 2);
        int framed = 0;
        // Counts the framed memo items over all prepared pages, before any PDF is made.
        for (const TPreparedPage &page : PrepareStatisticPrintout(r))
            for (const TPreparedItem &item : page.Items)
                framed += item.Kind == TObjectKind::Memo && item.Frame;
        // Each column has a title cell and a number cell: 11 countries give 2 × 13 = 26 frames.
        // Padding cells at the end of a short row would raise the count.
        EXPECT_EQ(framed, 2 * (countries + 2)) << countries;
    }
}

// A country's name keeps its words whole in its cell; the conditions' heading always prints.
TEST(StatisticOutputs, PrintoutBreaksNoWordAndHeadsTheConditions)
{
    QTemporaryDir dir;
    TStatisticResult result;
    // Long capital words in names that have to wrap between words, not inside them.
    for (const char *name : {"РЕСПУБЛИКА ТАДЖИКИСТАН", "ЕВРОПЕЙСКОГО СОЮЗА", "КЫРГЫЗСКАЯ РЕСПУБЛИКА"})
        result.countries.append({QString::fromUtf8(name), 7});
    TStatisticReport r;
    r.SetResult(result, 2);
    // The report has no conditions at all, which is the case in which the heading could be
    // dropped.
    ASSERT_TRUE(r.goods.isEmpty() && r.parties.isEmpty());
    // The text is kept unsimplified here: a word split over two lines would have a break inside it
    // and not be found.
    const QString text = TestSupport::PdfText(pdfOf(r, dir.path()));
    for (const char *word : {"ТАДЖИКИСТАН", "ЕВРОПЕЙСКОГО", "КЫРГЫЗСКАЯ", "РЕСПУБЛИКА"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word;
    EXPECT_TRUE(text.simplified().contains(QStringLiteral("Список поисковых условий, накладываемых при подсчёте.")));
}

// Removes one bound after the other from the same report: both, the end alone, then none. The
// begin alone is covered by the printout of wideReport().
TEST(StatisticOutputs, PrintoutPeriodTexts)
{
    TStatisticReport r;
    r.begin = day("01.01.2024");
    r.end = day("31.03.2024");
    EXPECT_EQ(r.PeriodText(), QStringLiteral("с 01.01.2024 по 31.03.2024"));
    r.begin.reset();
    EXPECT_EQ(r.PeriodText(), QStringLiteral("по 31.03.2024"));
    r.end.reset();
    EXPECT_EQ(r.PeriodText(), QStringLiteral("за всё время ведения реестра"));
}

// The page's two buttons: the workbook from the data folder's template, the printout through
// the printer dialog onto a landscape PDF page; numbers agree with the grid.
TEST_F(Register, PageExportsAndPrintsTheSameNumbers)
{
    insert(kRegister);
    InstallDataResources(folder.data());
    TfStatisticQuery page(store, countries, run);
    QStringList shown;
    page.Hooks.statusText = [&](const QString &t) { shown << t; };
    page.Hooks.chamberText = [] { return QStringLiteral("Тверская ТПП"); };
    page.Hooks.workbookPath = [&] { return folder.file(QStringLiteral("stat.xlsx")); };
    // These two clicks take both bounds out of use, so the count covers the whole register and the
    // period text must say so.
    page.SpeedButtonBegin->click();
    page.SpeedButtonEnd->click();
    ASSERT_TRUE(page.BitBtnOkClick());

    const std::optional<QString> book = page.BitBtnExcelClick();
    ASSERT_TRUE(book);
    const QJsonObject cells = TestSupport::readOffice(*book)[QStringLiteral("cells")].toObject();
    // Both value cells stay empty, and with no patterns entered either, the grid begins in row 9.
    EXPECT_EQ(cells.value(QStringLiteral("E4")).toString(), QString());   // neither bound used
    EXPECT_EQ(cells.value(QStringLiteral("G4")).toString(), QString());
    QStringList numbers;
    // Reads the numbers from row 10, columns A to G for the seven columns of this result. The
    // letter is computed from a single character and would not work past Z.
    for (int col = 1; col <= page.Report().numbers.size(); ++col)
        numbers << cells.value(QStringLiteral("%1").arg(QChar(u'A' + col - 1)) + QStringLiteral("10")).toString();
    EXPECT_EQ(numbers, page.Report().numbers);
    EXPECT_TRUE(shown.last().contains(*book));

    Platform::ScriptedDialogs dialogs;
    // The responder is global, so it has to be cleared before the local dialogs object goes out of
    // scope.
    Platform::setDialogResponder(&dialogs);
    const QString pdf = folder.file(QStringLiteral("stat.pdf"));
    // Plays the user in the printer dialog: the page must already have set landscape when the
    // dialog opens, and the handler then redirects the output into a PDF file. It answers one
    // dialog only, so the second print below is cancelled.
    dialogs.onModal([&](QDialog &d) {
        QPrinter *printer = static_cast<QPrintDialog &>(d).printer();
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(page.BitBtnPrintClick());
    // Cancelled: nothing printed, and the status bar says so.
    EXPECT_FALSE(page.BitBtnPrintClick());
    Platform::setDialogResponder(nullptr);
    EXPECT_EQ(shown.last(), QStringLiteral("Печать отменена"));

    const QString text = TestSupport::PdfText(pdf).simplified();
    // The same strings as in the grid are looked for on paper, so the workbook, the printout and
    // the page are compared with one report.
    for (const QString &n : page.Report().numbers)
        EXPECT_TRUE(text.contains(n)) << n.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("за всё время ведения реестра")));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    ASSERT_TRUE(size.hasMatch());
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());
}

// From the page's first control the keyboard alone goes round every control, both ways, and
// presses every action: Tab, Shift+Tab and Ctrl+Tab leave the pattern tables and the result
// table, also while a cell is typed into (the typed text stays), and Enter presses the button that
// has the focus as Space does.
TEST_F(Register, AKeyboardAloneReachesAndPressesEveryAction)
{
    insert(kRegister);
    TfStatisticQuery page(store, countries, run);
    QStringList shown;
    page.Hooks.statusText = [&](const QString &t) { shown << t; };
    // The pickers answer at once with fixed values, so no dictionary window takes the focus during
    // the walk.
    page.Hooks.pickGoods = [] { return std::optional<QString>(QStringLiteral("Сахар")); };
    page.Hooks.pickParty = [] {
        return std::optional<std::pair<QString, QString>>({QStringLiteral("ООО Ромашка"), QStringLiteral("АО Лютик")});
    };
    page.Hooks.workbookPath = [&] { return folder.file(QStringLiteral("stat.xlsx")); };
    InstallDataResources(folder.data());
    // With no handler set, a modal dialog ends as cancelled.
    Platform::ScriptedDialogs dialogs;   // the printer dialog: cancelled
    Platform::setDialogResponder(&dialogs);
    // Keyboard focus follows the active window, so the test stops if the page cannot be made
    // active. Showing it also runs the set-up.
    ASSERT_TRUE(TestSupport::ShowActive(page, {1024, 768}));

    const QStringList controls = {QStringLiteral("с"), QStringLiteral("по"), QStringLiteral("Товар"),
                                  QStringLiteral("выбрать товар"), QStringLiteral("очистить товар"),
                                  QStringLiteral("Отправитель/Экспортёр"), QStringLiteral("выбрать отправителя/экспортёра"),
                                  QStringLiteral("очистить отправителя/экспортёра"), QStringLiteral("Сформировать"),
                                  QStringLiteral("Результат")};
    // The helper returns the description of a failure; empty text means the round worked forwards
    // and backwards.
    EXPECT_EQ(TestSupport::RoundsBothWays(controls), "");

    const struct
    {
        const char *what;
        QTableWidget *table;
        // Qt reports Shift+Tab as Key_Backtab, so the backward cases send that key along with the
        // modifier.
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *typed;   // into the third row's cell before the key
    } cases[] = {
        {"goods: Tab", page.StringGridGoods, Qt::Key_Tab, Qt::NoModifier, ""},
        {"goods: Shift+Tab", page.StringGridGoods, Qt::Key_Backtab, Qt::ShiftModifier, ""},
        {"goods: Ctrl+Tab", page.StringGridGoods, Qt::Key_Tab, Qt::ControlModifier, ""},
        {"goods: Ctrl+Shift+Tab", page.StringGridGoods, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, ""},
        {"goods: Tab while typing", page.StringGridGoods, Qt::Key_Tab, Qt::NoModifier, "chai"},
        {"goods: Shift+Tab while typing", page.StringGridGoods, Qt::Key_Backtab, Qt::ShiftModifier, "med"},
        {"goods: Ctrl+Tab while typing", page.StringGridGoods, Qt::Key_Tab, Qt::ControlModifier, "sol"},
        {"parties: Tab", page.StringGridGCFName, Qt::Key_Tab, Qt::NoModifier, ""},
        {"parties: Ctrl+Tab", page.StringGridGCFName, Qt::Key_Tab, Qt::ControlModifier, ""},
        {"parties: Tab while typing", page.StringGridGCFName, Qt::Key_Tab, Qt::NoModifier, "Romashka#"},
        {"result: Tab", page.StringGrid1, Qt::Key_Tab, Qt::NoModifier, ""},
        {"result: Ctrl+Shift+Tab", page.StringGrid1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.table->setFocus();
        // Goes to the third row, or to the last one in a table with fewer rows.
        c.table->setCurrentCell(qMin(2, c.table->rowCount() - 1), 0);
        // The focus widget is asked for again at each character, because the first one opens a
        // cell editor that takes the focus from the table. An empty text types nothing.
        for (const char *ch = c.typed; *ch; ++ch)
            QTest::keyClick(QApplication::focusWidget(), *ch);
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        QWidget *now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        // The focus must be neither on the table nor on anything inside it; a cell editor still
        // open would count as kept.
        EXPECT_FALSE(now == c.table || c.table->isAncestorOf(now)) << "kept by the table";
        if (*c.typed) {
            // A cell that never received text has no item at all, so the pointer is checked before
            // it is used.
            ASSERT_NE(c.table->item(2, 0), nullptr);
            EXPECT_EQ(c.table->item(2, 0)->text(), QString::fromLatin1(c.typed));
        }
        // The next (or previous) control in the round, never one further.
        const bool back = c.key == Qt::Key_Backtab;
        // One step in the opposite direction has to lead back to the table, which proves that the
        // first key moved by exactly one control.
        QTest::keyClick(now, back ? Qt::Key_Tab : Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), c.table);
    }

    // Enter presses: the pickers fill the current row, "x" drops a bound, "Сформировать" counts,
    // and its outputs follow.
    const auto press = [&](const QString &name) {
        // Each walk starts from the first control of the page. Once the begin date is dropped, its
        // picker is hidden and the button that brings it back stands in for it.
        page.DateTimePickerBegin->isVisible() ? page.DateTimePickerBegin->setFocus() : page.SpeedButtonBeginShow->setFocus();
        QWidget *button = TestSupport::TabTo(name);
        // A failed ASSERT leaves only this lambda, not the test; the checks after each press would
        // then fail as well.
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::keyClick(button, Qt::Key_Return);
    };
    // The pickers write into the current row, so it is set to the first one after the typing above
    // left it at the third.
    page.StringGridGoods->setCurrentCell(0, 0);
    page.StringGridGCFName->setCurrentCell(0, 0);
    press(QStringLiteral("выбрать товар"));
    ASSERT_NE(page.StringGridGoods->item(0, 0), nullptr);
    EXPECT_EQ(page.StringGridGoods->item(0, 0)->text(), QStringLiteral("Сахар"));
    press(QStringLiteral("выбрать отправителя/экспортёра"));
    ASSERT_NE(page.StringGridGCFName->item(0, 0), nullptr);
    // Consignor and exporter are joined with #, the same form the count reads as two separate
    // parts.
    EXPECT_EQ(page.StringGridGCFName->item(0, 0)->text(), QStringLiteral("ООО Ромашка#АО Лютик"));
    press(QStringLiteral("очистить отправителя/экспортёра"));
    EXPECT_EQ(page.StringGridGCFName->item(0, 0)->text(), QString());
    // Blanks the rows from the second on, where the typed "sol" and "Romashka#" still stand and
    // would otherwise become conditions. Row 0 keeps the picked goods; the table takes ownership
    // of each new item.
    for (QTableWidget *t : {page.StringGridGoods, page.StringGridGCFName})
        for (int row = 1; row < t->rowCount(); ++row)
            t->setItem(row, 0, new QTableWidgetItem());
    press(QStringLiteral("не учитывать дату начала"));
    EXPECT_FALSE(page.BeginUsed());
    press(QStringLiteral("Сформировать"));
    // Only the picked pattern is left, which shows that blank rows do not reach the report.
    EXPECT_EQ(page.Report().goods, QStringList{QStringLiteral("Сахар")});
    EXPECT_FALSE(page.Report().begin);
    EXPECT_TRUE(page.BitBtnExcel->isVisible());
    press(QStringLiteral("в Excel"));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("stat.xlsx"))));
    press(QStringLiteral("Печать"));
    EXPECT_EQ(shown.last(), QStringLiteral("Печать отменена"));
    // Exactly one modal dialog was opened in the whole test, the printer's, so neither the count
    // nor the workbook asked anything.
    EXPECT_EQ(dialogs.modalsShown(), QList<QString>{QStringLiteral("PrintDialog1")});
    Platform::setDialogResponder(nullptr);
}

TEST_F(Register, PageFitsTheWindowAndNamesItsControls)
{
    insert(kRegister);
    TfStatisticQuery page(store, countries, run);
    page.resize(1024, 768);
    page.show();
    ASSERT_TRUE(page.BitBtnOkClick());
    const QRect area = page.rect();
    for (QWidget *w : page.findChildren<QWidget *>()) {
        // Geometry is relative to the direct parent, so only direct children can be compared with
        // the page's own rectangle. Hidden controls are passed over.
        if (!w->isVisible() || w->parentWidget() != &page)
            continue;
        EXPECT_TRUE(area.contains(w->geometry())) << w->objectName().toStdString();
    }
    QStringList names;
    for (QAbstractButton *b : page.findChildren<QAbstractButton *>()) {
        if (b->objectName().isEmpty())   // the grids' own corner buttons
            continue;
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
        names << b->accessibleName();
    }
    // A set drops duplicates, so equal sizes mean that no two buttons share an accessible name,
    // which a screen reader or the walk by name depends on.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(" | ").toStdString();
    const QString shots = qEnvironmentVariable("QZ7_SHOT_DIR");
    if (!shots.isEmpty())
        page.grab().save(shots + QStringLiteral("/statistics.png"));
}

} // namespace
