// Tests of the page-layout save's reading of the sheets: the boxes into the edit buffer through
// the editors' shared checks, the stored font sizes, and the joined goods columns.
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/MainHeader.h"
#include "pagelayout/forms/SheetSave.h"
#include "SheetFixture.h"
#include "Globals/common/CommonQZ7.h"
#include "store/ParamQuery.h"
#include "Globals/report/Report.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include "Platform/messages/EditorMessages.h"
#include "store/CertEditBuffer.h"

using namespace RegisterTest;

namespace {

// Follows texts from the sheets back into storage. The fixture fills the buffer, builds a header
// and footer from it, and the tests edit their boxes; SheetBoxes gathers these and
// FillBoxesFirstPass writes them over the same buffer, while WriteSheetFontSizes adds the fitted
// sizes. The remaining tests need no forms: they check that texts joined for display split back
// into their two stored parts, and that a goods row reaches the database in that shape. Text that
// cannot be stored is refused with a message or an ECertificateSave exception.
struct Sheet : SheetStore
{
    Platform::ScriptedDialogs dialogs;
    std::unique_ptr<TfMainHeader> header;
    std::unique_ptr<TfCommonFooter> footer;
    // The buffer is filled before the forms are made, so that their boxes start from these values.
    // No Recipient, Importer or d123 is set, and the tests rely on their absence.
    Sheet()
    {
        buffer.setValue(CertParam::d01, 77);
        // The year digit is already the 4 of kToday's year, so the number must come through
        // filling and saving unchanged.
        buffer.setValue(CertParam::RefereceNo, QStringLiteral("RUBY4001000042"));
        buffer.setValue(CertParam::RefNumCC, QStringLiteral("BY"));
        buffer.setValue(CertParam::RefNumG, 4);
        buffer.setValue(CertParam::RefNumNum, 42);
        buffer.setValue(CertParam::Sender, QStringLiteral("ООО «Ромашка»\r\n"));
        buffer.setValue(CertParam::Exporter, QStringLiteral("Тверь"));
        buffer.setValue(CertParam::d112, QDate(2024, 3, 1));
        header = std::make_unique<TfMainHeader>(report, buffer, kToday, run.TppNumber);
        header->resize(800, 400);
        header->SetLeftMargin(0);
        footer = std::make_unique<TfCommonFooter>(report, buffer, kToday, run.AddressTPP, nullptr);
        footer->resize(800, 300);
        footer->SetLeftMargin(0);
    }
};

TEST(SheetSave, BoxesReachTheBufferAsTheFormEditorStoresThem)
{
    Sheet s;
    s.header->MemoImporter->setPlainText(QStringLiteral("ОАО «Минск»\nМинск"));
    s.footer->EditPeople13->setText(QStringLiteral("Сидоров"));
    ASSERT_TRUE(FillBoxesFirstPass(s.buffer, SheetBoxes(*s.header, *s.footer)));
    EXPECT_EQ(BufferInteger(s.buffer.value(CertParam::d01)), 77);
    EXPECT_EQ(BufferText(s.buffer.value(CertParam::RefereceNo)), QStringLiteral("RUBY4001000042"));
    EXPECT_EQ(BufferText(s.buffer.value(CertParam::d03)), QStringLiteral("Российской Федерации"));
    // The memo held a bare "\n"; saving restores "\r\n" and leaves it at the end of Sender, where
    // it was loaded from, not at the start of Exporter.
    EXPECT_EQ(BufferWide(s.buffer.value(CertParam::Sender)), QStringLiteral("ООО «Ромашка»\r\n"));
    EXPECT_EQ(BufferWide(s.buffer.value(CertParam::Exporter)), QStringLiteral("Тверь"));
    // Neither part of this party was loaded, so there is nothing to split by and the whole box
    // goes to Importer.
    EXPECT_EQ(BufferWide(s.buffer.value(CertParam::Recipient)), QString());
    EXPECT_EQ(BufferWide(s.buffer.value(CertParam::Importer)), QStringLiteral("ОАО «Минск»\r\nМинск"));
    EXPECT_EQ(BufferDate(s.buffer.value(CertParam::d112)), QDate(2024, 3, 1));
    // Never stored before: box 13 showed today's date for want of one, and saving makes that date
    // the stored value.
    EXPECT_EQ(BufferDate(s.buffer.value(CertParam::d123)), kToday);
    EXPECT_EQ(BufferText(s.buffer.value(CertParam::People13)), QStringLiteral("Сидоров"));
    EXPECT_EQ(BufferInteger(s.buffer.value(CertParam::RefNumNum)), 42);
}

TEST(SheetSave, RefusesWhatCannotBeStored)
{
    Sheet s;
    // A letter in the paper number is refused softly: the user sees a message and the call returns
    // false.
    s.header->EditNumberPaper->setText(QStringLiteral("12a"));
    EXPECT_FALSE(FillBoxesFirstPass(s.buffer, SheetBoxes(*s.header, *s.footer)));
    ASSERT_FALSE(s.dialogs.messages().isEmpty());
    EXPECT_EQ(s.dialogs.messages().last().text, GetCaption(msgBlankNotDigits));
    // Puts the number right first, or the save would stop there and never come to the date.
    s.header->EditNumberPaper->setText(QStringLiteral("12"));
    s.footer->EditDate12->setText(QStringLiteral("31.02.2024"));
    // An unreadable date is refused by an exception and not by false, so callers have to handle
    // both ways.
    EXPECT_THROW(FillBoxesFirstPass(s.buffer, SheetBoxes(*s.header, *s.footer)), ECertificateSave);
}

TEST(SheetSave, FontSizesAreStoredNeverBelowSix)
{
    Sheet s;
    s.header->MemoTransport->setPlainText(QStringLiteral("очень длинный текст ").repeated(300));
    s.footer->EditPeople->setText(QStringLiteral("Очень-очень длинная фамилия ").repeated(10));
    // Takes the sizes the controls have already been fitted to, so it depends on the texts set
    // just above.
    WriteSheetFontSizes(s.buffer, *s.header, *s.footer);
    // Offset 2 from fSize1 is the transport memo and offset 11 the signatory's line; both texts
    // are far too long and stop at 6. The box at offset 0 has a short text and keeps 10.
    EXPECT_EQ(BufferInteger(s.buffer.value(CertParam::fSize1 + 2)), 6);
    EXPECT_EQ(BufferInteger(s.buffer.value(CertParam::fSize1 + 11)), 6);
    EXPECT_EQ(BufferInteger(s.buffer.value(CertParam::fSize1)), 10);
}

TEST(SheetSave, GoodsColumnsJoinAndSplitWithoutStrayBlanks)
{
    struct Case { QString first, second, cell; };
    // A space is put between the parts only when both are there, so an empty part leaves no blank
    // at either end of the cell.
    const Case cases[] = {
        {QString(), QStringLiteral("ящики"), QStringLiteral("ящики")},
        {QStringLiteral("5"), QString(), QStringLiteral("5")},
        {QStringLiteral("5"), QStringLiteral("ящиков"), QStringLiteral("5 ящиков")},
        {QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(JoinGoodsColumn(c.first, c.second), c.cell);
        // Loading and saving again and again gives the same stored texts.
        auto stored = std::pair{c.first, c.second};
        // The first text as loaded tells where to cut: "5 ящиков" with "5" gives "5" and "ящиков",
        // the joining space dropped. Were that space kept, the second part would grow by one blank
        // each round.
        for (int round = 0; round < 3; ++round)
            stored = SplitGoodsColumn(JoinGoodsColumn(stored.first, stored.second), c.first);
        EXPECT_EQ(stored.first, c.first);
        EXPECT_EQ(stored.second, c.second);
    }
    // An edit that took the first text away leaves the whole cell to the second.
    EXPECT_EQ(SplitGoodsColumn(QStringLiteral("10 мешков"), QStringLiteral("5")),
              (std::pair{QString(), QStringLiteral("10 мешков")}));
}

TEST(SheetSave, APartyBoxSplitsBackIntoTheTextsItWasFilledFrom)
{
    // The exporter starts with a comma and has a line break further on, so a cut at the first line
    // break would part the texts wrongly; only the loaded texts show the border.
    const QString sender = QStringLiteral("ЗАО «Мсталес»"), exporter = QStringLiteral(", Российская Федерация\r\nТверь");
    struct Case { const char *what; QString box, first, second; };
    // One unchanged part is enough to find the cut: a box that still begins with the consignor
    // leaves the rest to the exporter, and one that still ends with the exporter leaves the rest
    // to the consignor. With neither left, the whole box becomes the second text.
    const Case cases[] = {
        {"unchanged", sender + exporter, sender, exporter},
        {"the exporter edited", sender + QStringLiteral(", Тверь"), sender, QStringLiteral(", Тверь")},
        {"the consignor edited", QStringLiteral("ООО «Лес»") + exporter, QStringLiteral("ООО «Лес»"), exporter},
        {"the memo cleaned by an edit", sender + QStringLiteral(", Российская Федерация\r\nТверь"), sender, exporter},
        {"both replaced", QStringLiteral("ИП Петров"), QString(), QStringLiteral("ИП Петров")},
        {"emptied", QString(), QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitPartyBox(c.box, sender, exporter), (std::pair{c.first, c.second})) << c.what;
    // A consignor typed with a tab comes back cleaned from an edit of the box and still splits.
    EXPECT_EQ(SplitPartyBox(QStringLiteral("А Б\r\nВ"), QStringLiteral("А\tБ"), QStringLiteral("\r\nВ")),
              (std::pair{QStringLiteral("А Б"), QStringLiteral("\r\nВ")}));
    // Nothing loaded: the whole box is the second text, as a new certificate's box is.
    EXPECT_EQ(SplitPartyBox(QStringLiteral("ООО «Ромашка»"), QString(), QString()),
              (std::pair{QString(), QStringLiteral("ООО «Ромашка»")}));
}

TEST(SheetSave, GoodsRowsAreStoredSplitBackAndWithinTheirLimits)
{
    SheetStore s;
    const auto [d71, d72] = SplitGoodsColumn(JoinGoodsColumn(QStringLiteral("5"), QStringLiteral("ящиков")), QStringLiteral("5"));
    // No first text was loaded, so d101 stays empty and both lines go to d102.
    const auto [d101, d102] = SplitGoodsColumn(QStringLiteral("10 кг\r\n8 кг"), QString());
    // The values stand in column order after the certificate's id, 7. The vertical tab in the
    // goods name is to be dropped with nothing put in its place, and the empty QVariant is to be
    // stored as NULL.
    InsertGoodsRow(s.db(), s.store.QueryInsertD(), 7,
                   {QStringLiteral("1"), d71, d72, QStringLiteral("Станок\vтокарный"), QStringLiteral("П"), d101, d102, QVariant()});
    Platform::Sql::Statement q(s.db(), QStringLiteral("SELECT d71, d72, d8, d101, d102, d11 FROM dcod WHERE idM = 7"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.columnWide(0), QStringLiteral("5"));
    EXPECT_EQ(q.columnWide(1), QStringLiteral("ящиков"));
    EXPECT_EQ(q.columnWide(2), QStringLiteral("Станоктокарный"));
    EXPECT_EQ(q.columnWide(3), QString());
    EXPECT_EQ(q.columnWide(4), QStringLiteral("10 кг\r\n8 кг"));
    EXPECT_TRUE(q.columnValue(5).isNull());
    // Ends the read before the same connection is used for another insert.
    q.finalize();
    // Five characters are over the limit of the first column, which took "1" above; the row is
    // refused, not cut short.
    EXPECT_THROW(InsertGoodsRow(s.db(), s.store.QueryInsertD(), 7, {QStringLiteral("12345")}), ECertificateSave);
}

} // namespace
