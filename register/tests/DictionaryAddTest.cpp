// The editor's "+" buttons: what reaches the dictionaries and which message each case shows.
#include "register/DictionaryAdd.h"

#include "core/store/DataDefs.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/Dialogs.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below: what is typed, the button the scripted user presses, and what must
// follow. The seeded record counts in rowsAfter, so 1 means nothing was added and 2 means one
// record was.
struct PartyCase
{
    const char *what;
    int part;
    const char *nf1;
    const char *nf2;
    // Queued for refused rows too: with Yes waiting there, a question asked by mistake could end
    // in a second record and break the row's result.
    Platform::MsgButton answer;
    DictionaryAddResult expected;
    int rowsAfter;
};

} // namespace

TEST(DictionaryAdd, PartiesAreCheckedThenAddedOnYes)
{
    // The second row differs from the seeded pair only in letter case and outer spaces and still
    // counts as known. The third repeats the seeded texts under part 2 and is added, so part
    // belongs to what makes a pair unique.
    const PartyCase cases[] = {
        {"nothing typed", 1, "  ", "", Platform::MsgButton::Yes, DictionaryAddResult::NothingTyped, 1},
        {"same pair in other case", 1, "ооо «лес»", " ООО «ЛЕС», г. ТВЕРЬ ", Platform::MsgButton::Yes,
         DictionaryAddResult::AlreadyThere, 1},
        {"same pair, other part", 2, "ООО «Лес»", "ООО «Лес», г. Тверь", Platform::MsgButton::Yes,
         DictionaryAddResult::Added, 2},
        {"new pair declined", 1, "АО «Кондитер»", "", Platform::MsgButton::No, DictionaryAddResult::Declined, 1},
        {"new pair, Greek letters kept", 1, "Ελαιόλαδο ΑΕ", "Αθήνα", Platform::MsgButton::Yes,
         DictionaryAddResult::Added, 2},
    };
    for (const PartyCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set for each row keeps an earlier addition from turning a later pair into a
        // known one.
        DataSet ds;
        ds.EditFieldDefs() = CounterpartyFields();
        ds.CreateDataSet();
        ds.AppendRecord({QStringLiteral("ООО «Лес»"), QStringLiteral("ООО «Лес», г. Тверь"), 1});
        // This filter hides records of part 2, so the third row adds a record that the filtered
        // list would not show.
        ds.SetFilter(QStringLiteral("part=1"));
        ds.SetFiltered(true);
        Platform::ScriptedDialogs dialogs;
        dialogs.answerNext(c.answer);
        EXPECT_EQ(AddPartyToDictionary(ds, c.part, QString::fromUtf8(c.nf1), QString::fromUtf8(c.nf2)), c.expected);
        // Refusals show a box as well, so the count is one whatever the outcome.
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_TRUE(ds.Filtered());   // the list's own filter is back
        // Must precede the count and the lookup: under part=1 the third row would count 1 record
        // instead of 2.
        ds.SetFiltered(false);
        EXPECT_EQ(ds.RecordCount(), c.rowsAfter);
        if (c.expected == DictionaryAddResult::Added) {
            // A successful Locate also moves to the record found, and the Nf2 check reads from
            // there. Both names are expected without their outer spaces.
            EXPECT_TRUE(ds.Locate(QStringLiteral("Nf1;part"), QVariantList{QString::fromUtf8(c.nf1).trimmed(), c.part}));
            EXPECT_EQ(ds.FieldByName(QStringLiteral("Nf2")).AsWideString(), QString::fromUtf8(c.nf2).trimmed());
        }
    }
}

TEST(DictionaryAdd, GoodsAndUnitsRefuseEmptyAndKnownNames)
{
    DataSet goods;
    goods.EditFieldDefs() = GoodsFields();
    goods.CreateDataSet();
    goods.AppendRecord({1, QStringLiteral("Мёд натуральный")});
    DataSet units;
    units.EditFieldDefs() = UnitFields();
    units.CreateDataSet();
    units.AppendRecord({QStringLiteral("ящик"), 1});

    // One script serves both dictionaries, so its messages add up over the whole test.
    Platform::ScriptedDialogs dialogs;
    EXPECT_EQ(AddGoodsToDictionary(goods, QStringLiteral("   ")), DictionaryAddResult::NothingTyped);
    EXPECT_EQ(AddGoodsToDictionary(goods, QStringLiteral("МЁД НАТУРАЛЬНЫЙ")), DictionaryAddResult::AlreadyThere);
    dialogs.answerNext(Platform::MsgButton::Yes);
    EXPECT_EQ(AddGoodsToDictionary(goods, QStringLiteral(" Воск пчелиный ")), DictionaryAddResult::Added);
    EXPECT_EQ(goods.RecordCount(), 2);

    EXPECT_EQ(AddUnitToDictionary(units, QStringLiteral("ЯЩИК")), DictionaryAddResult::AlreadyThere);
    dialogs.answerNext(Platform::MsgButton::No);
    // The same name is offered again after this No. Were anything stored here, the next call would
    // give AlreadyThere instead of Added.
    EXPECT_EQ(AddUnitToDictionary(units, QStringLiteral("мешок")), DictionaryAddResult::Declined);
    dialogs.answerNext(Platform::MsgButton::Yes);
    EXPECT_EQ(AddUnitToDictionary(units, QStringLiteral("мешок")), DictionaryAddResult::Added);
    units.SetFiltered(false);
    EXPECT_EQ(units.RecordCount(), 2);
    // The call names no part, yet the new unit must carry part 1.
    EXPECT_TRUE(units.Locate(QStringLiteral("ru;part"), QVariantList{QStringLiteral("мешок"), 1}));
    EXPECT_EQ(dialogs.messages().size(), 6);   // one box for each call
    // A question offers Да and Нет; a refusal asks nothing and offers ОК.
    for (const Platform::MessageRequest &m : dialogs.messages()) {
        // The text decides which buttons are expected: the three calls that reach a question (one
        // for goods, two for "мешок") end in "?", the three refusals do not.
        const QList<Platform::MsgButton> offered = m.text.trimmed().endsWith(QLatin1Char('?'))
                                                       ? QList<Platform::MsgButton>{Platform::MsgButton::Yes, Platform::MsgButton::No}
                                                       : QList<Platform::MsgButton>{Platform::MsgButton::Ok};
        EXPECT_EQ(m.buttons, offered) << m.text.toStdString();
    }
}
