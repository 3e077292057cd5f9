// Tests of the sheet forms: the template check, the header and footer filled from the edit
// buffer, fitted fonts, typed text normalised, dictionary picks and the footer's dates.
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/MainHeader.h"
#include "SheetFixture.h"
#include "store/ParamQuery.h"
#include "Globals/report/Report.h"
#include "Platform/Dialogs.h"
#include "tests/support/PdfText.h"
#include "store/CertEditBuffer.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace RegisterTest;

namespace {

// Drives the sheet forms through their widgets: an edit buffer with awkward values goes into the
// header and footer, and the tests read back the boxes, the painted captions and the buffer
// itself. The base fixture loads the template and empties the buffer, the constructor here fills
// it, and only then are header() and footer() called, since the forms take their boxes from it.
// Tests that need forms make the fixture first, so the forms are gone before the buffer and
// template they were given. Dates are judged against kToday, which is 2 March 2024.
struct Forms : SheetStore
{
    // Fields not set here stay empty from the base constructor, and tests lean on that: d123 has
    // no value, so box 13 of the footer falls back to kToday.
    Forms()
    {
        // Nine digits, of which the paper number box shows the last seven, 3456789.
        buffer.setValue(CertParam::d01, 123456789);
        // The fifth character is the year digit 1. It differs from the 4 of kToday's year, so the
        // digit replaced by the header can be seen in the buffer.
        buffer.setValue(CertParam::RefereceNo, QStringLiteral("RUBY1001000042"));
        buffer.setValue(CertParam::RefNumCC, QStringLiteral("BY"));
        buffer.setValue(CertParam::RefNumG, 1);
        // Seven digits, one more than the box shows: 1234567 appears as 234567.
        buffer.setValue(CertParam::RefNumNum, 1234567);
        // The stored line break is what parts the consignor from the exporter, as both are shown
        // in one box.
        buffer.setValue(CertParam::Sender, QStringLiteral("ООО «Ромашка»\r\n"));
        buffer.setValue(CertParam::Exporter, QStringLiteral("Тверь"));
        buffer.setValue(CertParam::Importer, QStringLiteral("ОАО «Минск»"));
        buffer.setValue(CertParam::d3, QStringLiteral("Автомобиль"));
        buffer.setValue(CertParam::d4, QStringLiteral("Отметки"));
        buffer.setValue(CertParam::d122, QStringLiteral("Беларусь"));
        buffer.setValue(CertParam::fSize1 + 1, 9);
        buffer.setValue(CertParam::People, QStringLiteral("Петров"));
        buffer.setValue(CertParam::d121, QStringLiteral("Российской Федерации"));
        // Reads like a date but names no day of the calendar, so it must stay text: the footer
        // shows it as it is and the date actions have to cope with it.
        buffer.setValue(CertParam::d112, QStringLiteral("31.02.2024"));
        buffer.setValue(CertParam::People13, QStringLiteral("Сидоров"));
    }
    std::unique_ptr<TfMainHeader> header()
    {
        auto h = std::make_unique<TfMainHeader>(report, buffer, kToday, run.TppNumber);
        h->resize(800, 400);
        h->SetLeftMargin(50);
        h->SetTopMargin(50);
        return h;
    }
    // Without `first` the footer is the first sheet's live one; with it, a copy for a continuation
    // sheet, so the caller keeps `first` alive beside the copy.
    std::unique_ptr<TfCommonFooter> footer(const TfCommonFooter *first = nullptr)
    {
        auto f = std::make_unique<TfCommonFooter>(report, buffer, kToday, run.AddressTPP, first);
        f->resize(800, 300);
        f->SetLeftMargin(50);
        return f;
    }
};

TEST(SheetTemplate, ListsTheObjectsATemplateLacks)
{
    TReport report;
    report.LoadFromFile(QStringLiteral(QZ7_TEMPLATE));
    EXPECT_TRUE(TSheetTemplate::MissingObjects(report).isEmpty());
    // Loading again has to replace the shipped template's objects, not add to them, or M12_4 would
    // still be found below.
    report.LoadFromXml(R"(<Report><Page name="Page1"><Band name="ReportTitle1" type="Title" Height="100">
        <Memo name="M1_1" Left="1" Top="1" Width="10" Height="5"/></Band></Page></Report>)");
    const QStringList missing = TSheetTemplate::MissingObjects(report);
    EXPECT_TRUE(missing.contains(QStringLiteral("PageFooter1")));
    EXPECT_TRUE(missing.contains(QStringLiteral("M12_4")));
    EXPECT_FALSE(missing.contains(QStringLiteral("M1_1")));
    // Has to exist before the check runs, since it takes the message that would otherwise go to
    // the user.
    Platform::ScriptedDialogs dialogs;
    EXPECT_FALSE(TSheetTemplate::CheckObjects(report));
    // One message names all the missing objects together, however many there are.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().last().text.contains(QStringLiteral("M12_4")));
}

TEST(SheetHeader, FillsTheBoxesFromTheBuffer)
{
    Forms f;
    auto h = f.header();
    // Sender and Exporter are joined into one box, and the stored "\r\n" between them becomes the
    // memo's single "\n".
    EXPECT_EQ(h->MemoExporter->toPlainText(), QStringLiteral("ООО «Ромашка»\nТверь"));
    // A box whose font size was never stored keeps its text.
    EXPECT_EQ(h->MemoImporter->toPlainText(), QStringLiteral("ОАО «Минск»"));
    EXPECT_EQ(h->EditNumberPaper->text(), QStringLiteral("3456789"));
    EXPECT_EQ(h->EditRefNumNum->text(), QStringLiteral("234567"));
    // Built from the boxes, not from the stored RefereceNo: the year digit 1 comes from EditG and
    // the last six digits are 234567, not 000042.
    EXPECT_EQ(h->GetRefNumText(), QStringLiteral("RUBY1001234567"));
    // The registration number takes the current year digit; the year box keeps the stored one.
    EXPECT_EQ(BufferText(f.buffer.value(CertParam::RefereceNo)), QStringLiteral("RUBY4001000042"));
    EXPECT_EQ(h->EditG->text(), QStringLiteral("1"));
    EXPECT_EQ(h->EditShowCountru->text(), QStringLiteral("Беларусь"));
}

TEST(SheetHeader, FitsMemoFontsBetweenTenAndSix)
{
    Forms f;
    auto h = f.header();
    h->MemoTransport->setPlainText(QString());
    // The size is refitted by the change of text itself; no call asks for it. An empty memo fits
    // at once, so it gets the largest size.
    EXPECT_EQ(ControlFontSize(h->MemoTransport), 10);
    // repeated(8) binds before the plus, so the 40 wide letters stand only in the first line and
    // seven short lines follow. That is too much for 10 points yet should not force the search
    // past its lower end.
    h->MemoTransport->setPlainText(QString(40, QChar(u'ш')) + QStringLiteral(" строка\n").repeated(8));
    const int some = ControlFontSize(h->MemoTransport);
    EXPECT_LT(some, 10);
    EXPECT_GE(some, 6);
    // 20 characters 200 times over make 4000, which fit at no size, so the search ends at its
    // floor of 6.
    h->MemoTransport->setPlainText(QStringLiteral("очень длинный текст ").repeated(200));
    EXPECT_EQ(ControlFontSize(h->MemoTransport), 6);
}

TEST(SheetHeader, NormalisesTypedTextAndReportsEveryChange)
{
    Forms f;
    auto h = f.header();
    QSignalSpy changed(h.get(), &TfMainHeader::Changed);
    // A memo turns the tab into a space and drops the vertical tab, but keeps the line break.
    h->MemoExporter->setPlainText(QStringLiteral("а\tб\x0b\nв"));
    EXPECT_EQ(h->MemoExporter->toPlainText(), QStringLiteral("а б\nв"));
    // A one-line box also drops the line break, without a space in its place: "12", "3", tab, "4"
    // gives "123 4".
    h->EditNumberPaper->setText(QStringLiteral("12\n3\t4"));
    EXPECT_EQ(h->EditNumberPaper->text(), QStringLiteral("123 4"));
    // Only a lower bound, because putting the cleaned text back may report a further change.
    EXPECT_GE(changed.count(), 2);
}

TEST(SheetHeader, PicksFromTheDictionaries)
{
    Forms f;
    auto h = f.header();
    TSheetPicks picks;
    picks.country = [](const QString &) { return std::optional(std::pair{QStringLiteral("Казахстан"), QStringLiteral("KZ")}); };
    // Answers for part 1 alone, the part asked for by MemoTransport. Other parts get nullopt,
    // which stands for a cancelled pick.
    picks.phrase = [](int part, const QString &) { return part == 1 ? std::optional(QStringLiteral("авиа")) : std::nullopt; };
    picks.party = [](int) { return std::optional(std::pair{QStringLiteral("Фирма"), QStringLiteral("Адрес")}); };
    h->Picks = &picks;
    // The control passed in decides which dictionary is asked and which boxes are filled.
    h->aSelectFromDictionaryExecute(h->EditShowCountru);
    EXPECT_EQ(h->EditShowCountru->text(), QStringLiteral("Казахстан"));
    EXPECT_EQ(h->EditCC->text(), QStringLiteral("KZ"));
    // Picking a country also renews the year digit, from the stored 1 to the 4 of kToday's year.
    EXPECT_EQ(h->EditG->text(), QStringLiteral("4"));
    h->MemoTransport->setPlainText(QStringLiteral("абв"));
    QTextCursor c = h->MemoTransport->textCursor();
    // The phrase goes in at the caret with a space on either side: after one letter, " авиа " adds
    // six characters and leaves the caret at 1 + 6 = 7.
    c.setPosition(1);
    h->MemoTransport->setTextCursor(c);
    h->aSelectFromDictionaryExecute(h->MemoTransport);
    EXPECT_EQ(h->MemoTransport->toPlainText(), QStringLiteral("а авиа бв"));
    EXPECT_EQ(h->MemoTransport->textCursor().position(), 7);
    h->aSelectFromDictionaryExecute(h->MemoOfficialUse);   // cancelled: nothing changes
    EXPECT_EQ(h->MemoOfficialUse->toPlainText(), QStringLiteral("Отметки"));
    h->aSelectFromDictionaryExecute(h->MemoImporter);
    // Unlike a phrase, a party replaces the whole text of the box, with the name and the address
    // on lines of their own.
    EXPECT_EQ(h->MemoImporter->toPlainText(), QStringLiteral("Фирма\nАдрес"));
}

TEST(SheetFooter, ShowsAnUnreadableDateAsStoredAndANoneAsToday)
{
    Forms f;
    auto foot = f.footer();
    EXPECT_EQ(foot->EditDate12->text(), QStringLiteral("31.02.2024"));
    EXPECT_EQ(foot->EditDate13->text(), QStringLiteral("02.03.2024"));
    EXPECT_EQ(foot->EditPeople->text(), QStringLiteral("Петров"));
    EXPECT_EQ(foot->MemoTpp->toPlainText(), f.run.AddressTPP);
    auto second = f.footer(foot.get());
    EXPECT_FALSE(second->IsFirst());
    // The footer is never shown, so isVisible() would be false for every box; isVisibleTo() tells
    // whether the box was hidden within the footer itself.
    EXPECT_FALSE(second->EditPeople->isVisibleTo(second.get()));
}

TEST(SheetFooter, CertificationDateCalendarBounds)
{
    struct Case { QDate box13; QDate shown; QDate earliest; };
    // The earliest date allowed is the later of box 13 and two months before today, 2 January
    // 2024. The calendar opens at today, or at the earliest date when that lies ahead: with box 13
    // on 1 May both are 1 May, and with 20 February it opens at 2 March.
    const Case cases[] = {
        {QDate(2024, 5, 1), QDate(2024, 5, 1), QDate(2024, 5, 1)},     // box 13 in the future
        {QDate(2023, 11, 1), kToday, QDate(2024, 1, 2)},               // more than two months back
        {QDate(2024, 2, 20), kToday, QDate(2024, 2, 20)},
    };
    for (const Case &c : cases) {
        // A fresh fixture for each case puts the unreadable date back into box 12, which the
        // action of the case before overwrote.
        Forms f;
        auto foot = f.footer();
        foot->EditDate13->setText(FooterDateText(c.box13));
        QDate shown, earliest;
        // Notes what the calendar was opened with, then picks the earliest day; returning 1
        // accepts the pick, so that day must land in box 12.
        foot->SelectDate = [&](QDate &d, const QDate &e) { shown = d; earliest = e; d = e; return 1; };
        foot->aDate112Execute();
        EXPECT_EQ(shown, c.shown) << c.box13.toString().toStdString();
        EXPECT_EQ(earliest, c.earliest);
        EXPECT_EQ(foot->EditDate12->text(), FooterDateText(c.earliest));
    }
}

TEST(SheetFooter, ApplicationDateMovesTheCertificationDate)
{
    Forms f;
    auto foot = f.footer();
    QSignalSpy changed(foot.get(), &TfCommonFooter::Changed);
    QDate pick = QDate(2024, 3, 10);
    // Captures `pick` by reference, so assigning it later changes what the next call chooses.
    foot->SelectDate = [&](QDate &d, const QDate &) { d = pick; return 1; };
    // Box 12 is no date: neither box changes.
    foot->aDate123Execute();
    EXPECT_EQ(foot->EditDate12->text(), QStringLiteral("31.02.2024"));
    EXPECT_EQ(foot->EditDate13->text(), QStringLiteral("02.03.2024"));
    // With a real date in box 12 the action goes through. 1 March would now precede the
    // application date of 10 March, so box 12 is moved up to it.
    foot->EditDate12->setText(QStringLiteral("01.03.2024"));
    foot->aDate123Execute();
    EXPECT_EQ(foot->EditDate13->text(), QStringLiteral("10.03.2024"));
    EXPECT_EQ(foot->EditDate12->text(), QStringLiteral("10.03.2024"));
    // An old certification date is brought to two months back.
    foot->EditDate12->setText(QStringLiteral("01.01.2023"));
    // The picked date is itself older than two months, so box 12 stops at 2 January 2024 and does
    // not follow it to June 2023.
    pick = QDate(2023, 6, 1);
    foot->aDate123Execute();
    EXPECT_EQ(foot->EditDate12->text(), QStringLiteral("02.01.2024"));
    EXPECT_GE(changed.count(), 3);
}

TEST(SheetHeader, PaintsTheBlanksCaptionsAsTheFormGivesThem)
{
    Forms f;
    const auto h = f.header();
    // The continuation header gets no number of its own but a function that asks the first header
    // for it.
    TfContinueHeader c(f.report, [&h] { return h->GetRefNumText(); });
    c.resize(800, 100);
    c.SetLeftMargin(50);
    c.SetTopMargin(20);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("headers.pdf"));
    {
        // Leaving this block destroys the painter first and the writer after it, which completes
        // the PDF before it is read back.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        h->render(&painter);
        // Puts the continuation header on a page of its own, so that each form's captions can be
        // looked for, or ruled out, separately.
        writer.newPage();
        c.render(&painter);
    }
    const QStringList pages = TestSupport::PdfPages(pdf);
    ASSERT_EQ(pages.size(), 2);
    // simplified() turns line breaks and runs of blanks into single spaces, so a caption wrapped
    // in its rectangle is still found.
    const auto has = [](const QString &page, const QString &text) { return page.simplified().contains(text); };
    // A word hyphenated over two lines is not rejoined in the page text, so its halves are looked
    // for as separate entries.
    for (const char *caption : {"1. Грузоотправитель/экспортёр (наименование и почтовый адрес)",
                                "2. Грузополучатель/импортёр (наименование и почтовый адрес)",
                                "3. Средства транспорта и маршрут следования", "(насколько это известно)", "СЕРТИФИКАТ",
                                "О ПРОИСХОЖДЕНИИ ТОВАРА", "форма QZ-7", "5. Для служебных отметок", "10. Вес брут-",
                                "то/нетто", "Российской Федерации"})
        EXPECT_TRUE(has(pages[0], QString::fromUtf8(caption))) << caption;
    for (const char *caption : {"ДОПОЛНИТЕЛЬНЫЙ ЛИСТ СЕРТИФИКАТА №", "О ПРОИСХОЖДЕНИИ ТОВАРА ФОРМЫ QZ-7", "9. Критерии",
                                "происхож-", "11. Номер и"})
        EXPECT_TRUE(has(pages[1], QString::fromUtf8(caption))) << caption;
    EXPECT_TRUE(has(pages[1], h->GetRefNumText())) << "the continuation shows the first sheet's number";
    // The print template's own wording is the printout's, not the sheets'.
    EXPECT_FALSE(has(pages[1], QStringLiteral("Дополнительный лист к сертификату")));
    EXPECT_FALSE(has(pages[0], QStringLiteral("10. Количество товара")));
}

TEST(SheetForms, RenderOffscreen)
{
    Forms f;
    QWidget page;
    page.resize(1024, 768);
    // The forms made with `new` belong to `page`, which deletes them; it is declared after the
    // fixture and so goes before the buffer does.
    auto *h = new TfMainHeader(f.report, f.buffer, kToday, f.run.TppNumber, &page);
    h->setGeometry(0, 0, 1024, 400);
    h->SetLeftMargin(100);
    h->SetTopMargin(20);
    auto *c = new TfContinueHeader(f.report, [h] { return h->GetRefNumText(); }, &page);
    c->setGeometry(0, 400, 1024, 90);
    c->SetLeftMargin(100);
    auto *foot = new TfCommonFooter(f.report, f.buffer, kToday, f.run.AddressTPP, nullptr, &page);
    foot->setGeometry(0, 490, 1024, 278);
    foot->SetLeftMargin(100);
    page.show();
    const QImage image = page.grab().toImage();
    EXPECT_FALSE(image.isNull());
    // A continuation sheet's footer paints what the first sheet's footer holds.
    foot->EditPeople->setText(QStringLiteral("Кузнецов"));
    TfCommonFooter copy(f.report, f.buffer, kToday, f.run.AddressTPP, foot);
    copy.resize(1024, 278);
    copy.SetLeftMargin(100);
    QImage first = foot->grab().toImage(), second = copy.grab().toImage();
    // Only the sizes are compared. The copy paints its texts while the first footer shows edit
    // boxes, so the pixels need not agree.
    EXPECT_EQ(second.size(), first.size());
    const QDir dir(QString::fromLocal8Bit(qgetenv("QZ7_RENDER_DIR")));
    if (!dir.path().isEmpty() && dir.exists()) {
        image.save(dir.filePath(QStringLiteral("sheet-forms.png")));
        second.save(dir.filePath(QStringLiteral("sheet-footer-copy.png")));
    }
}

} // namespace
