// The preview and print pages over a real store: printing each mode to PDF (read back with
// pdftotext), page lists and offsets, failures reported as such, the font sizes of the preview,
// the timed retries on a busy store, and the register's reports.
#include "PrintingFixture.h"

#include "printing/AskPdfPath.h"
#include "printing/Print.h"
#include "printing/PrintOffsets.h"
#include "printing/RegisterReports.h"
#include "printing/View.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/report/ReportPrinter.h"
#include "Platform/Dialogs.h"
#include "tests/support/KeyboardWalk.h"
#include "tests/support/PdfText.h"
#include "tests/support/PreparedPageText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"
#include "Platform/messages/PrintMessages.h"

namespace {

using PrintingTest::Store;

// A page drawn at 100 dpi on white.
QImage pageImage(const TPreparedPage &page)
{
    // The paper size is in millimetres, so dividing by 25.4 and multiplying by 100 gives pixels: a
    // width of 210 mm becomes 826, the fraction being cut off.
    QImage image(int(page.PaperWidth / 25.4 * 100), int(page.PaperHeight / 25.4 * 100), QImage::Format_RGB32);
    // The painter takes its resolution from the image, so it has to agree with the pixel size
    // above. Otherwise sizes given in points would be scaled for another resolution and no longer
    // fit the page.
    image.setDotsPerMeterX(int(100 / 0.0254));
    image.setDotsPerMeterY(int(100 / 0.0254));
    // A new image holds undefined pixels. Filling it with white before drawing is what lets the
    // ruling test count dark pixels.
    image.fill(Qt::white);
    QPainter p(&image);
    RenderPage(p, page);
    return image;
}

// With QZ7_SHOT_DIR set, pictures of pages and forms are written there to be looked at.
void saveShot(const QImage &image, const QString &name)
{
    // The result of the save is ignored, so a folder that can't be written never fails a test.
    if (qEnvironmentVariableIsSet("QZ7_SHOT_DIR"))
        image.save(qEnvironmentVariable("QZ7_SHOT_DIR") + QLatin1Char('/') + name);
}

// Joins the preview and the print page through their hooks, as the program would, over a store of
// its own for each test. Certificate 1 is issued and runs over two sheets. Output goes to a PDF in
// the store's folder, so a test can read back what was printed.
class PrintPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With 25 rows of goods and about 15 fitting on the first sheet, row 1 and row 25 land on
        // different sheets. The tests tell the sheets apart by these two rows.
        s.certificate(1, csIssued, 25);
        // The hook reads the member each time it is called, so a test changes the certificate by
        // assigning to current, with no need to build the view again.
        view.Hooks.currentId = [this] { return std::optional<qint64>(current); };
        print.Hooks.view = [this] { return &view; };
        print.Hooks.currentBlank = [] { return QStringLiteral("0000101"); };
        print.Hooks.statusText = [this](const QString &text) { status = text; };
        // Tests start in the read-only state, where printing on the blank is open for the issued
        // certificate. The draft test switches this off to see the other state.
        s.run.ReadOnlyView = true;
        s.run.PrinterName = PdfPrinterName;
        Platform::setBatchMode(true);
        // Stands in for the answer of the save dialog: a path is the file chosen, while an empty
        // value counts as a cancelled choice, which the test of the next step relies on.
        qputenv("QZ7_SAVE_AS", QFile::encodeName(pdf));
    }
    // The environment belongs to the whole process, so a path left here would reach later tests
    // and point into a folder that is already gone.
    void TearDown() override { qunsetenv("QZ7_SAVE_AS"); }
    // One print run in the mode; the pages' texts of the PDF written.
    QStringList printed(QToolButton *mode, const QString &pages = QString())
    {
        // Without this a run that wrote nothing could pass on the PDF of the run before it, as
        // several tests print more than once to the same path.
        QFile::remove(pdf);
        // FormShow must come before the choices below, because showing the page sets up its state.
        // It also takes in the stored offsets, which the offsets test changes between two runs.
        print.FormShow();
        mode->click();
        if (pages.isEmpty()) {
            // Set on each run and not left to the default, since an earlier call in the same test
            // may have left the page list chosen.
            print.ButtonPrintAllPages->setChecked(true);
        } else {
            print.ButtonOncePage->setChecked(true);
            print.EditNumberPage->setText(pages);
        }
        // Emptied so that the comparison after printing proves this very run sent its text to the
        // status bar.
        status.clear();
        print.bPrintClick();
        // The page and the status bar name the file written.
        EXPECT_EQ(print.lHelp->text(), QStringLiteral("Сертификат записан в файл PDF: ") + pdf);
        // Only EXPECT checks are possible in this helper: the ASSERT forms return without a value,
        // which a function returning a list can't do.
        EXPECT_EQ(status, print.lHelp->text());
        return TestSupport::PdfPages(pdf);
    }

    // The order of these members matters. The path, the view and the print page are all built from
    // the store, so it is declared first, and being first it is also destroyed last.
    Store s;
    QString status;
    qint64 current = 1;
    QString pdf = s.folder.file(QStringLiteral("out.pdf"));
    TfView view{s.store, RegisterTest::kGuid, nullptr, s.run};
    TfPrint print{s.run};
};

TEST_F(PrintPagesTest, EachModePrintsItsPartsOfBothSheets)
{
    const QStringList copy = printed(print.sbCertCopy);
    ASSERT_EQ(copy.size(), 2);
    EXPECT_TRUE(copy[0].contains(QStringLiteral("СЕРТИФИКАТ")));
    EXPECT_TRUE(copy[0].contains(QStringLiteral("0000101")));
    EXPECT_TRUE(copy[0].contains(QStringLiteral("RUBY 4001000001")));
    // The space after the number keeps this from matching rows 10 to 19, whose texts begin with
    // the same characters.
    EXPECT_TRUE(copy[0].contains(QStringLiteral("Товарпозиция1 ")));
    EXPECT_TRUE(copy[0].contains(QStringLiteral("Автомобильный")));
    EXPECT_TRUE(copy[1].contains(QStringLiteral("Дополнительный")));
    EXPECT_TRUE(copy[1].contains(QStringLiteral("RUBY 4001000001")));
    EXPECT_TRUE(copy[1].contains(QStringLiteral("Товарпозиция25")));
    for (const QString &p : copy)
        EXPECT_TRUE(p.contains(QStringLiteral("Сидоров")));
    // A copy is logged once for the run, not once for each of its two sheets.
    EXPECT_EQ(s.log.withId(evIssuedCopyPrinted).size(), 1);

    const QStringList blank = printed(print.sbCert);
    ASSERT_EQ(blank.size(), 2);
    for (const QString &p : blank) {
        // On the blank the titles and the blank's own number must stay out, while the texts filled
        // in for the certificate still appear on both sheets.
        EXPECT_FALSE(p.contains(QStringLiteral("СЕРТИФИКАТ")));
        EXPECT_FALSE(p.contains(QStringLiteral("Дополнительный")));
        EXPECT_FALSE(p.contains(QStringLiteral("0000101")));
        EXPECT_TRUE(p.contains(QStringLiteral("RUBY 4001000001")));
        EXPECT_TRUE(p.contains(QStringLiteral("Сидоров")));
    }
    EXPECT_TRUE(blank[0].contains(QStringLiteral("Товарпозиция1 ")));
    EXPECT_TRUE(blank[1].contains(QStringLiteral("Товарпозиция25")));
    // After a run on the blank the page is back in copy mode.
    EXPECT_TRUE(print.sbCertCopy->isChecked());

    const QStringList imprint = printed(print.sbVirt);
    ASSERT_EQ(imprint.size(), 2);
    for (const QString &p : imprint) {
        EXPECT_TRUE(p.contains(QStringLiteral("RUBY 4001000001")));
        // The imprint puts the certificate's number on both sheets and nothing else, so a text
        // from each other kind of content is looked for: goods, signature, title, blank number and
        // transport.
        for (const char *absent : {"Товарпозиция", "Сидоров", "СЕРТИФИКАТ", "0000101", "Автомобильный"})
            EXPECT_FALSE(p.contains(QString::fromUtf8(absent))) << absent;
    }
    // Two events after two runs, the blank and the imprint. The copy printed first is not among
    // them, as it is logged under an event of its own.
    EXPECT_EQ(s.log.withId(evPrintedOnBlank).size(), 2);
    const QJsonArray strings = s.log.withId(evPrintedOnBlank).first().value(QStringLiteral("strings")).toArray();
    // The log holds the number without the space it has on paper, and the blank 0000101 without
    // its leading zeros, as 101.
    EXPECT_EQ(strings.at(1).toString(), QStringLiteral("RUBY4001000001"));
    EXPECT_EQ(strings.at(2).toString(), QStringLiteral("101"));
}

TEST_F(PrintPagesTest, PageListsAndOffsetsHaveTheirEffect)
{
    // A page list of one number gives a PDF of one page, which must be the second sheet: it has
    // the last row of goods and lacks the title of the first.
    const QStringList second = printed(print.sbCertCopy, QStringLiteral("2"));
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(second[0].contains(QStringLiteral("Товарпозиция25")));
    EXPECT_FALSE(second[0].contains(QStringLiteral("СЕРТИФИКАТ")));

    printed(print.sbCertCopy, QStringLiteral("1"));
    const QPointF at0 = TestSupport::PdfWordPos(pdf, QStringLiteral("Товарпозиция1"));
    // The first value moves the print to the right and the second down, so 10 and -5 mean right
    // and up. They are written between two otherwise equal runs, which leaves the offsets as the
    // only cause of a difference.
    WritePrintOffsets({10, -5});
    printed(print.sbCertCopy, QStringLiteral("1"));
    EXPECT_EQ(print.udLeft->value(), 10);
    EXPECT_EQ(print.udTop->value(), -5);
    const QPointF moved = TestSupport::PdfWordPos(pdf, QStringLiteral("Товарпозиция1"));
    ASSERT_GE(at0.x(), 0);
    // Offsets are in millimetres and PDF positions in points, 72 to the inch: 10 / 25.4 * 72 =
    // 28.35, and -5 gives -14.17. The half point of tolerance takes up rounding.
    EXPECT_NEAR(moved.x() - at0.x(), 28.35, 0.5);
    EXPECT_NEAR(moved.y() - at0.y(), -14.17, 0.5);
    // Typed values are held to -40..40 and stored when the page is left.
    print.udTop->setValue(99);
    EXPECT_EQ(print.udTop->value(), 40);
    // Hiding is the moment of storing, so the value read back is the limited 40 and not the 99
    // that was asked for.
    print.FormHide();
    EXPECT_EQ(ReadPrintOffsets()->top, 40);
}

TEST_F(PrintPagesTest, FailuresAreReportedAsFailures)
{
    print.FormShow();
    print.ButtonOncePage->setChecked(true);
    print.EditNumberPage->setText(QStringLiteral("9"));   // the certificate has two sheets
    print.bPrintClick();
    EXPECT_EQ(print.lHelp->text(), QStringLiteral("Произошла ошибка при добавлении задания в очередь"));
    // A refused page list must not leave an empty or partial file behind.
    EXPECT_FALSE(QFile::exists(pdf));
    bool logged = false;
    // One fitting entry is enough, wherever it stands, since other errors may be logged in the
    // same run.
    for (const QJsonObject &e : s.log.withId(evCaughtError))
        logged |= e.value(QStringLiteral("strings")).toArray().at(1).toString().startsWith(QStringLiteral("Ошибка fView.PrintReport"));
    EXPECT_TRUE(logged);

    // A template without a box's memo is refused at loading, so no size is saved over NULL.
    const QString path = s.folder.data() + QStringLiteral("/QZ7.fr3");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray xml = file.readAll();
    file.close();
    // Renaming the memo leaves the template well-formed, so loading can fail only because box 13
    // has no memo under the expected name.
    xml.replace("name=\"M13_1\"", "name=\"X13_1\"");
    s.folder.write(QStringLiteral("data/QZ7.fr3"), xml);
    view.FormShow();
    EXPECT_FALSE(view.Filled());
    EXPECT_TRUE(view.lFailure->text().contains(QStringLiteral("M13_1")));
    // Saving after a failed showing must leave the stored size at 10. The sizes come from the
    // memos, so there is none to save for this box.
    view.aSaveFontExecute();
    EXPECT_EQ(s.column(1, "fSize13").toInt(), 10);

    // A missing template fails at once, and says so.
    auto fillAttempts = [&] {
        // Each failed attempt to fill the report logs one error with this beginning, so counting
        // those entries counts the attempts.
        int n = 0;
        for (const QJsonObject &e : s.log.withId(evCaughtError))
            n += e.value(QStringLiteral("strings")).toArray().at(1).toString().startsWith(QStringLiteral("[aSetDataForPrintExecute:"));
        return n;
    };
    // The failures above may already have logged such entries, so only the growth of the count is
    // compared.
    const int attemptsBefore = fillAttempts();
    QFile::remove(s.folder.data() + QStringLiteral("/QZ7.fr3"));
    // Page 1 exists, unlike the 9 entered before, so this failure can come only from the missing
    // template.
    print.EditNumberPage->setText(QStringLiteral("1"));
    print.bPrintClick();
    EXPECT_EQ(print.lHelp->text(), QStringLiteral("Произошла ошибка при добавлении задания в очередь"));
    // Exactly one more attempt: a file that is missing won't appear by waiting, unlike a store
    // that is busy, which is tried again on a timer.
    EXPECT_EQ(fillAttempts(), attemptsBefore + 1);
    view.FormShow();
    // The view itself was never shown, so plain visibility would be false for both widgets. Asking
    // relative to the view tells whether each would be seen: the failure text takes the place of
    // the preview.
    EXPECT_TRUE(view.lFailure->isVisibleTo(&view));
    EXPECT_FALSE(view.frxPreview1->isVisibleTo(&view));
    EXPECT_TRUE(view.lFailure->text().contains(QStringLiteral("QZ7.fr3")));
}

TEST_F(PrintPagesTest, DraftsPrintOnlyCopies)
{
    // With neither read-only viewing nor the editing of a duplicate in force, the two modes that
    // print on a real blank are closed.
    s.run.ReadOnlyView = false;
    s.run.DuplicateEdit = false;
    print.FormShow();
    EXPECT_FALSE(print.sbCert->isEnabled());
    EXPECT_FALSE(print.sbVirt->isEnabled());
    // Calls the handler past the disabled button, to show that the page holds to the rule by
    // itself: printing is switched off and the reason is given.
    print.sbCertClick();
    EXPECT_FALSE(print.bPrint->isEnabled());
    EXPECT_EQ(print.lHelp->text(), GetCaption(msgBlankPrintNotAllowed));

    s.certificate(2, csDraft, 1);
    current = 2;
    s.run.ReadOnlyView = true;   // the copy of a draft is logged as such
    printed(print.sbCertCopy);
    // The draft's copy has an event of its own, distinct from the one logged for the copy of an
    // issued certificate.
    EXPECT_EQ(s.log.withId(evCopyPrinted).size(), 1);
}

TEST_F(PrintPagesTest, PreviewSizesOfADraftAreFittedStoredOnHideAndSavedWithTheStatus)
{
    s.certificate(2, csDraft, 1);
    // The sizes another editor stored for the draft.
    s.db().exec(QStringLiteral("UPDATE mcod SET fSize1 = 7, fSize2 = 7, fSize3 = 7, fSize4 = 7, fSize5 = 7, fSize6 = 7, "
                               "fSize7 = 7, fSize8 = 7, fSize9 = 7, fSize10 = 7, fSize11 = 7, fSize12 = 7, fSize13 = 7 WHERE id = 2"));
    // Reads the sizes of boxes 1 to 13 in order, so one comparison shows both that the wanted size
    // changed and that the other twelve did not.
    auto storedSizes = [&] {
        QList<int> sizes;
        for (int box = 1; box <= 13; ++box)
            sizes += s.column(2, QStringLiteral("fSize%1").arg(box).toLatin1().constData()).toInt();
        return sizes;
    };
    current = 2;
    view.show();
    ASSERT_TRUE(view.Filled());
    EXPECT_TRUE(view.mbmSave->isEnabled());
    // No sizes are handed over for a draft. The preview fits them itself, which is why box 1
    // stands at 10 although 7 is stored.
    EXPECT_TRUE(view.FontSizes().isEmpty());
    EXPECT_EQ(view.Report().FindObject(QStringLiteral("M1_1"))->FontSize, 10);   // fitted for the preview
    view.hide();
    EXPECT_EQ(storedSizes(), QList<int>(13, 7));   // a look changes nothing stored

    // Only the size picked here is written on hide.
    view.show();
    view.UpdateFont(7, 8);
    view.hide();
    QList<int> expected(13, 7);
    // Boxes count from 1 and the list from 0, so box 7 is at index 6.
    expected[6] = 8;
    EXPECT_EQ(storedSizes(), expected);
    // Storing on hide leaves the status alone. Only the explicit save further down changes it.
    EXPECT_EQ(s.column(2, "STATUS").toInt(), 6);

    // Under another run's marker hiding writes nothing and saving stops the run.
    s.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{other}"));
    view.show();
    view.UpdateFont(7, 6);
    view.hide();
    // The 6 picked here is dropped and the 8 stored by the earlier hide stays.
    EXPECT_EQ(s.column(2, "fSize7").toInt(), 8);
    Platform::ScriptedDialogs dialogs;
    // The scripted answers take the message that saving shows, so it can be checked without a
    // window. The responder is a pointer to a local object and is taken back right after the call.
    Platform::setDialogResponder(&dialogs);
    view.aSaveFontExecute();
    Platform::setDialogResponder(nullptr);
    EXPECT_TRUE(s.run.WorkStopped);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].text, GetCaptionFmt(msgDatabaseTakenOver, {}));
    EXPECT_EQ(s.column(2, "STATUS").toInt(), 6);
    // The stop would carry over to the steps below, which need a working run, so it is lifted by
    // hand before the marker is restored.
    s.run.WorkStopped = false;

    s.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), RegisterTest::kGuid);
    view.UpdateFont(7, 9);
    view.aSaveFontExecute();
    EXPECT_EQ(s.column(2, "fSize7").toInt(), 9);
    // The explicit save writes the size and moves the status from 6 to 66, which GetTextStatus
    // still words as a draft.
    EXPECT_EQ(s.column(2, "STATUS").toInt(), 66);

    // An issued certificate's sizes are the stored ones, and are not saved.
    current = 1;
    view.FormShow();
    // All 13 stored sizes are handed over here, where a draft gives an empty list: an issued
    // certificate must look as it did when it was issued.
    EXPECT_EQ(view.FontSizes().size(), 13);
    EXPECT_FALSE(view.mbmSave->isEnabled());
    view.UpdateFont(7, 6);
    view.aSaveFontExecute();
    EXPECT_EQ(s.column(1, "fSize7").toInt(), 10);
}

TEST_F(PrintPagesTest, ABusyStoreIsTriedAgainOnATimer)
{
    // Without a wait inside the database a locked store is reported at once, so the retries seen
    // here are those of the view's own timer.
    s.db().setBusyTimeout(0);
    Platform::Sql::Connection other(s.store.path());
    // The second connection holds the store locked until the commit below, so the first attempt
    // can't succeed.
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    // The spy is set up before the showing starts, so no signal can slip by unseen and the count
    // of 0 below means something.
    QSignalSpy done(&view, &TfView::showingDone);
    view.FormShow();
    EXPECT_FALSE(view.Filled());
    EXPECT_EQ(done.count(), 0);   // waiting for the next attempt, the window keeps working
    // The lock is released 200 ms after the retry interval, while the wait below runs the event
    // loop that serves both this timer and the view's retries.
    QTimer::singleShot(TfView::RetryMs + 200, [&] { other.exec(QStringLiteral("COMMIT")); });
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done.first().first().toBool());
    EXPECT_TRUE(view.Filled());
    // At least one retry must have happened, while the upper bound shows that the attempts are
    // spaced out. The range leaves room for timers that fire late.
    EXPECT_GE(view.Attempts(), 2);
    EXPECT_LE(view.Attempts(), 4);
}

TEST_F(PrintPagesTest, RegisterReportsListTheCertificatesAndOneBlankEach)
{
    s.certificate(2, csIssued, 1);
    s.certificate(3, csIssued, 1);
    // One size above 10 and one below it, to see at the end of the test which of them the report
    // changes.
    Platform::Sql::Statement u(s.db(), QStringLiteral("UPDATE mcod SET fSize3 = 12, fSize12 = 6 WHERE id = 2"));
    u.exec();
    TListConditions conditions;
    conditions.statusText = QStringLiteral("выдан");
    const TConditionRows rows = ConditionRows(s.store, 2, conditions);
    // Two counts, the heading and the status, the only condition set. Conditions left empty give
    // no row.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].first, QStringLiteral("Всего сертификатов: 3"));
    EXPECT_EQ(rows[1].first, QStringLiteral("Выбрано сертификатов: 2"));

    const TPreparedPages list = BuildListReport(s.store, {2, 3}, rows);
    ASSERT_EQ(list.size(), 1u);
    const QString text = TestSupport::PreparedPageText(list[0]);
    for (const char *t : {"Список найденных сертификатов QZ7", "Выбрано сертификатов: 2", "выдан", "RUBY4001000002",
                          "RUBY4001000003", "ООО «Ромашка», Тверь, ул.", "01.03.2024"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t;
    // Certificate 1 is part of the total of 3 but was not selected, so it must not be listed.
    EXPECT_FALSE(text.contains(QStringLiteral("RUBY4001000001")));
    saveShot(pageImage(list[0]), QStringLiteral("report-list.png"));

    const TPreparedPages certs = BuildCertsReport(s.store, {2, 3}, rows);
    // One page comes before the certificates, which then follow in the order of the ids. Each has
    // a single row of goods and so needs no second sheet.
    ASSERT_EQ(certs.size(), 3u);
    EXPECT_TRUE(TestSupport::PreparedPageText(certs[1]).contains(QStringLiteral("RUBY 4001000002")));
    EXPECT_TRUE(TestSupport::PreparedPageText(certs[2]).contains(QStringLiteral("RUBY 4001000003")));
    // fSize3 = 12 prints at 10, fSize12 = 6 as it is.
    for (const TPreparedItem &item : certs[1].Items) {
        // A text may be wrapped over several lines, so they are joined before its beginning is
        // compared. Box 3 is known by its transport text and box 12 by its signature.
        const QString t = item.Lines.join(QString());
        if (t.startsWith(QStringLiteral("Автомобильный"))) {
            EXPECT_EQ(item.FontSize, 10);
        } else if (t.startsWith(QStringLiteral("Сидоров"))) {
            EXPECT_EQ(item.FontSize, 6);
        }
    }
}

// The list report's header names each condition as the search form does, a list under one label.
TEST_F(PrintPagesTest, ReportHeaderNamesTheSearchConditions)
{
    TListConditions c;
    c.search.rr = QStringLiteral("RU");
    c.search.x = QStringLiteral("00012?");
    c.chamberText = QStringLiteral("001");
    c.search.paper = QStringLiteral("40000??");
    c.search.begin = QDate(2024, 3, 1);
    c.search.end = QDate(2024, 3, 31);
    c.search.exporter = QStringLiteral("Ромашка");
    c.search.importer = QStringLiteral("Лютик");
    c.search.marks = QStringLiteral("срочно");
    c.search.critery = QStringLiteral("П");
    c.search.countries = {QStringLiteral("Беларусь"), QStringLiteral("Казахстан")};
    // The empty entry in the middle must vanish from the rows, leaving no blank line between the
    // two goods.
    c.search.goods = {QStringLiteral("стулья"), QString(), QStringLiteral("столы")};
    c.statusText = QStringLiteral("нет данных");
    c.expertText = QStringLiteral("Иванов");
    const TConditionRows expected = {
        {QStringLiteral("Всего сертификатов: 1"), QString()},
        {QStringLiteral("Выбрано сертификатов: 1"), QString()},
        {QStringLiteral("Список поисковых условий, накладываемых при отборе"), QString()},
        {QStringLiteral("ReferenceNo"), QStringLiteral("RU???00100012?")},
        {QStringLiteral("Бланк"), QStringLiteral("40000??")},
        {QStringLiteral("период (с)"), QStringLiteral("01.03.2024")},
        {QStringLiteral("период (по)"), QStringLiteral("31.03.2024")},
        {QStringLiteral("Экспортёр"), QStringLiteral("Ромашка")},
        {QStringLiteral("Импортёр"), QStringLiteral("Лютик")},
        {QStringLiteral("Для служебных отметок"), QStringLiteral("срочно")},
        {QStringLiteral("Статус"), QStringLiteral("нет данных")},
        {QStringLiteral("Эксперт"), QStringLiteral("Иванов")},
        {QStringLiteral("Критерии происхождения"), QStringLiteral("П")},
        {QStringLiteral("Для представления в ..."), QString()},
        {QString(), QStringLiteral("Беларусь")},
        {QString(), QStringLiteral("Казахстан")},
        {QStringLiteral("Товар"), QString()},
        {QString(), QStringLiteral("стулья")},
        {QString(), QStringLiteral("столы")},
    };
    // The order of the rows counts too. A list gives one row with its label and no value, then a
    // row with an empty label for each entry.
    EXPECT_EQ(ConditionRows(s.store, 1, c), expected);
    // Without the search form only the counts and the heading.
    EXPECT_EQ(ConditionRows(s.store, 1, std::nullopt), expected.mid(0, 3));

    const QString text = TestSupport::PreparedPageText(BuildListReport(s.store, {1}, expected)[0]);
    for (const char *t : {"Бланк", "период (с)", "31.03.2024", "Для представления в ...", "Казахстан", "столы"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t;
    // The label stands once above both goods and is not repeated for the second.
    EXPECT_EQ(text.count(QStringLiteral("Товар")), 1);
}

// The save dialog opens in the documents folder even before anything was saved there.
TEST_F(PrintPagesTest, PdfIsSuggestedInTheDocumentsFolder)
{
    const QByteArray home = qgetenv("HOME");
    // Kept as an optional because a variable that is unset differs from one that is empty, and
    // each has to be put back as it was.
    const std::optional<QByteArray> config =
        qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? std::optional(qgetenv("XDG_CONFIG_HOME")) : std::nullopt;
    const QString root = s.folder.file(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(root));
    // Both variables are redirected, as the user's own folder settings are read from the
    // configuration folder and could otherwise name another documents folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/.config")));
    const QString suggested = PdfSuggestion(QStringLiteral("Список на печать.pdf"));
    // The environment is restored before anything is checked, so a failed check can't leave the
    // rest of the process with a false home folder.
    qputenv("HOME", home);
    if (config)
        qputenv("XDG_CONFIG_HOME", *config);
    else
        qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(suggested, root + QStringLiteral("/Documents/Список на печать.pdf"));
    // The suggestion has to see to the folder itself, since the test makes none under the new
    // home.
    EXPECT_TRUE(QFileInfo(suggested).dir().exists());
}

// What follows the print step (the duplicate's editor) waits until it printed or was left.
TEST_F(PrintPagesTest, TheNextStepWaitsForThePrintOrTheLeftPage)
{
    int ran = 0;
    print.WhenDone([&] { ++ran; });
    qputenv("QZ7_SAVE_AS", QByteArray());   // the file choice cancelled: nothing printed
    print.FormShow();
    print.bPrintClick();
    // The next step may be queued and not run at once, so pending events are handled before each
    // look at the counter. Without this the 0 would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    qputenv("QZ7_SAVE_AS", QFile::encodeName(pdf));
    EXPECT_FALSE(printed(print.sbCertCopy).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    // The step was used up by the run before it, so a second print with none registered leaves the
    // counter at 1.
    printed(print.sbCertCopy);   // once only
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);

    print.WhenDone([&] { ++ran; });
    print.show();
    // Leaving the page without printing also lets the step go on, so the counter reaches 2.
    print.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 2);
}

// The page by keyboard alone: from its first control Tab and Shift+Tab go round every control,
// and Enter presses the button that has the focus as Space does: a document mode, "Отправить на
// печать" (which writes the PDF) and "Закрыть".
TEST_F(PrintPagesTest, AKeyboardAloneReachesAndPressesEveryAction)
{
    int closed = 0;
    print.Hooks.close = [&] { ++closed; };
    print.FormShow();
    // Keys and focus go to the active window only, so the walk can't start before the page is
    // active.
    ASSERT_TRUE(TestSupport::ShowActive(print, {900, 700}));
    EXPECT_EQ(TestSupport::RoundsBothWays({QStringLiteral("Сертификат"), QStringLiteral("Копия"),
                                           QStringLiteral("Впечатывание номера"), QStringLiteral("Принтер"),
                                           QStringLiteral("Отправить на печать"), QStringLiteral("Закрыть")}),
              "");

    const auto press = [&](const QString &name, Qt::Key key) {
        // Each walk starts from the same control, so reaching a button doesn't depend on which one
        // was pressed before.
        print.cbPrinters->setFocus();
        QWidget *button = TestSupport::TabTo(name);
        // Inside the lambda a failed ASSERT ends only this press. It keeps the key from being sent
        // to a null widget, but the test itself goes on.
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::keyClick(button, key);
    };
    press(QStringLiteral("Сертификат"), Qt::Key_Return);
    EXPECT_TRUE(print.sbCert->isChecked());
    // Return is the main key and Enter the one on the number pad. Qt reports them as different
    // keys, so both are tried.
    press(QStringLiteral("Копия"), Qt::Key_Enter);
    EXPECT_TRUE(print.sbCertCopy->isChecked());
    print.ButtonPrintAllPages->setChecked(true);
    QFile::remove(pdf);
    press(QStringLiteral("Отправить на печать"), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(print.lHelp->text(), QStringLiteral("Сертификат записан в файл PDF: ") + pdf);
    EXPECT_EQ(TestSupport::PdfPages(pdf).size(), 2);
    press(QStringLiteral("Закрыть"), Qt::Key_Return);
    EXPECT_EQ(closed, 1);
    print.hide();
}

TEST_F(PrintPagesTest, ZoomStepsStopAtTheirLimitsAndAreKeptForTheRun)
{
    view.show();
    view.SetZoom(200);
    EXPECT_DOUBLE_EQ(view.PreviewZoom, 2.0);
    view.frxPreview1->setZoomFactor(3.9);
    view.aZoomPlusExecute();
    // A step multiplies by 1.25, so 3.9 becomes 4.875. From there the next step changes nothing.
    EXPECT_NEAR(view.PreviewZoom, 4.875, 1e-9);
    view.aZoomPlusExecute();
    EXPECT_NEAR(view.PreviewZoom, 4.875, 1e-9);
    view.frxPreview1->setZoomFactor(0.26);
    view.aZoomMinusExecute();
    // Dividing 0.26 by 1.25 would give 0.208, so the result is held at the lower limit of 0.25.
    EXPECT_DOUBLE_EQ(view.PreviewZoom, 0.25);
    view.aZoomMinusExecute();
    EXPECT_DOUBLE_EQ(view.PreviewZoom, 0.25);
    view.SetZoom(-2);
    // Positive values are percentages and are divided by 100, while a negative one such as -2
    // names a mode and is kept as it is.
    EXPECT_EQ(view.PreviewZoom, -2);
    view.SetZoom(5);   // no such step: nothing changes
    EXPECT_EQ(view.PreviewZoom, -2);
    // A new showing keeps the run's zoom.
    view.SetZoom(75);
    view.FormShow();
    // Checks the preview itself and not just the stored number, so the zoom must have been applied
    // again by the new showing.
    EXPECT_DOUBLE_EQ(view.frxPreview1->zoomFactor(), 0.75);
}

TEST_F(PrintPagesTest, PreviewOpensAtTheTopOfTheFirstSheetAndMarksTheZoomInForce)
{
    view.resize(1024, 768);
    view.show();
    // The range of the scroll bar is known only after the window has been laid out, which needs
    // the event loop to run for a moment.
    QTest::qWait(50);
    ASSERT_TRUE(view.Filled());
    QScrollBar *bar = view.frxPreview1->PageView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), bar->minimum());   // the sheet is taller than the pane at 100 %
    EXPECT_EQ(bar->value(), bar->minimum());

    // The wheel moves the sheet by the page's step: a third of the delta decides the direction.
    struct Wheel { int delta; int moved; };
    // The order keeps the bar clear of its upper end: from the top it goes to 20, 40, back to 20
    // and stays. Twice the delta moves no further, and 2 / 3 is 0 in whole numbers, so nothing
    // moves.
    for (const Wheel w : {Wheel{-120, 20}, Wheel{-240, 20}, Wheel{120, -20}, Wheel{2, 0}}) {
        const int before = bar->value();
        // The event goes to the viewport, where a scroll area gets its wheel input, and carries
        // only an angle delta, with the pixel delta left empty.
        QWheelEvent e(QPointF(100, 100), view.frxPreview1->PageView()->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, w.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.frxPreview1->PageView()->viewport(), &e);
        EXPECT_EQ(bar->value() - before, w.moved) << w.delta;
    }

    auto marked = [&] {
        QStringList names;
        for (QAction *a : view.SubbmZoom->actions())
            if (a->isChecked())
                names += a->objectName();
        return names;
    };
    EXPECT_EQ(marked(), QStringList{QStringLiteral("mbiZoom100")});
    // The items for fitting the width and the page are in the menu but stay hidden.
    for (QAction *a : view.SubbmZoom->actions())
        EXPECT_EQ(a->isVisible(), a->objectName() != QStringLiteral("mbiZoomWidth") &&
                                      a->objectName() != QStringLiteral("mbiZoomPage")) << a->objectName().toStdString();
    view.SetZoom(50);
    EXPECT_EQ(marked(), QStringList{QStringLiteral("mbiZoom50")});
    // 50 * 1.25 is 62.5, and the step back divides by the same factor, so it lands on 50 again and
    // the mark returns.
    view.aZoomPlusExecute();   // 62.5 %: no item of the menu
    EXPECT_TRUE(marked().isEmpty());
    view.aZoomMinusExecute();
    EXPECT_EQ(marked(), QStringList{QStringLiteral("mbiZoom50")});
    view.PreviewZoom = 1.5;   // another showing's zoom is shown and marked
    view.FormShow();
    EXPECT_EQ(marked(), QStringList{QStringLiteral("mbiZoom150")});
}

// The preview looks like the form: the copy carries the ruling, the blank only the texts.
TEST_F(PrintPagesTest, CopyPageCarriesTheRulingOfTheForm)
{
    auto render = [&](quint8 mode) {
        QImage image;
        // The callback gets the prepared pages in place of a printer and fills the local image, so
        // it has to run before PrintReport returns.
        view.PrintReport(mode, QString(), 1, true,
                         [&](const TPreparedPages &pages, const TPrintOptions &) { image = pageImage(pages[0]); });
        return image;
    };
    auto dark = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    view.resize(1024, 768);
    view.show();
    ASSERT_TRUE(view.Filled());
    const QImage copy = render(pmCopy);
    const QImage blank = render(pmBlank);
    // The ruling must add at least half as many dark pixels again: with 1000 on the blank, the
    // copy needs more than 1500.
    EXPECT_GT(dark(copy), dark(blank) * 3 / 2);
    // The form's left border runs down the page in the copy only.
    const int x = int((15 + 0.1) / 25.4 * 100);
    EXPECT_LT(qGray(copy.pixel(x, 400)), 128);
    EXPECT_GT(qGray(blank.pixel(x, 400)), 128);
    saveShot(copy, QStringLiteral("page-copy.png"));
    saveShot(blank, QStringLiteral("page-blank.png"));
    saveShot(view.grab().toImage(), QStringLiteral("view.png"));
    print.resize(1024, 768);
    print.FormShow();
    saveShot(print.grab().toImage(), QStringLiteral("print.png"));
}

} // namespace
