// The store's certificate save on a real store: a new certificate, an edited project, a
// duplicate that marks its source, and saves that write nothing at all (a goods box over its
// limit, a source that cannot be marked, the register taken over by another run); and the rule
// that chooses, by edit mode, the status a save gives and the certificate it replaces.
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/CertificateSave.h"
#include "store/Certificates.h"
#include "store/LocalStore.h"
#include "store/ParamQuery.h"
#include "Platform/messages/EditorMessages.h"

#include "tests/support/RegisterFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using RegisterTest::kGuid;

namespace {

enum class Expect { Saved, ForeignMarker, Refused };

struct SaveFixture : RegisterTest::Store
{
    TCertificates certs{store, countries, run};

    SaveFixture()
    {
        certs.SessionGuid = kGuid;
        certs.Today = [] { return RegisterTest::kToday; };
        insert({});   // 1: a project with one goods row
        RegisterTest::Cert issued;
        issued.id = 2;
        issued.status = csIssued;
        insert(issued);
    }

    // The editor opened for `mode` (an edit on `from`), its buffer as it leaves it: the values
    // of stored certificate `from`, then `id`, its number and status.
    void open(quint8 mode, qint64 from, qint64 id, int status)
    {
        run.EditMode = mode;
        run.EditId = mode == emEdit ? int(from) : 0;
        const QList<QVariant> values = CertificateRow::read(db(), from)->bufferValues();
        ParamQuery &b = certs.Buffer();
        for (int i = 0; i < values.size(); ++i)
            b.setValue(i, values.at(i));
        b.setValue(CertParam::id, id);
        b.setValue(CertParam::RefereceNo, numberOf(id));
        b.setValue(CertParam::RefNumNum, int(id));
        b.setValue(CertParam::status, status);
    }
};

TGoodsRow goodsRow(const QString &d6, const QString &d8)
{
    return {d6, QString(), QString(), d8, QStringLiteral("П"), QString(), QString(), QVariant()};
}

struct Case
{
    const char *name;   // the case's test name
    const char *what;
    std::function<void(SaveFixture &)> prepare;   // the run's edit mode and the buffer
    QList<TGoodsRow> goods;
    Expect expect;
    std::function<void(SaveFixture &)> check;     // what a save that went through stored
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

class CertificateSave : public ::testing::TestWithParam<Case>
{
};

TEST_P(CertificateSave, StoresAllOrNothing)
{
    const Case &c = GetParam();
    SCOPED_TRACE(c.what);
    SaveFixture s;
    c.prepare(s);
    const QString before = s.dump();
    switch (c.expect) {
    case Expect::Saved:
        EXPECT_EQ(StoreCertificate(s.certs, c.goods), TCertSave::Saved);
        c.check(s);
        break;
    case Expect::ForeignMarker:
        EXPECT_EQ(StoreCertificate(s.certs, c.goods), TCertSave::ForeignMarker);
        EXPECT_EQ(s.dump(), before);
        break;
    case Expect::Refused:
        EXPECT_THROW(StoreCertificate(s.certs, c.goods), ECertificateSave);
        EXPECT_EQ(s.dump(), before);
        break;
    }
    EXPECT_FALSE(s.db().inTransaction());
}

const QList<TGoodsRow> kTwoRows = {goodsRow(QStringLiteral("1"), QStringLiteral("Станок\vтокарный")),
                                   goodsRow(QStringLiteral("2"), QStringLiteral("Фреза"))};

const Case kCases[] = {
    Case{"New", "a new certificate is added with its goods rows, the others stay",
         [](SaveFixture &s) {
             s.open(emNew, 1, 3, csDraft);
         },
         kTwoRows, Expect::Saved,
         [](SaveFixture &s) {
             EXPECT_EQ(s.column(3, "STATUS").toInt(), csDraft);
             EXPECT_EQ(s.goods(3, "d6"), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
             EXPECT_EQ(s.goods(3, "d8"), (QStringList{QStringLiteral("Станоктокарный"), QStringLiteral("Фреза")}));
             EXPECT_EQ(s.goods(1, "d6"), QStringList{QStringLiteral("1")});
             EXPECT_EQ(s.count(QStringLiteral("SELECT count(*) FROM mcod")), 3);
         }},
    Case{"Edit", "an edited project replaces its row and its goods rows",
         [](SaveFixture &s) {
             s.open(emEdit, 1, 1, csDraft);
             s.certs.Buffer().setValue(CertParam::Sender, Platform::wideToBlob(QStringLiteral("ИП Петров")));
         },
         kTwoRows, Expect::Saved,
         [](SaveFixture &s) {
             EXPECT_EQ(s.wide(1, "Sender"), QStringLiteral("ИП Петров"));
             EXPECT_EQ(s.goods(1, "d6"), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
             EXPECT_EQ(s.count(QStringLiteral("SELECT count(*) FROM mcod")), 2);
         }},
    Case{"DuplicateMarksItsSource", "a duplicate is stored and marks the certificate it duplicates",
         [](SaveFixture &s) {
             s.open(emDuplicate, 2, 3, csDuplicate);
             s.certs.Buffer().setValue(CertParam::goTrue, RegisterTest::Store::numberOf(2));
         },
         {goodsRow(QStringLiteral("1"), QStringLiteral("Товар"))}, Expect::Saved,
         [](SaveFixture &s) {
             EXPECT_EQ(s.column(3, "STATUS").toInt(), csDuplicate);
             EXPECT_EQ(s.column(2, "goDuplicate").toString(), RegisterTest::Store::numberOf(3));
             EXPECT_TRUE(s.wide(2, "TextBad").contains(QStringLiteral("Выдан дубликат ") + RegisterTest::Store::numberOf(3)));
             EXPECT_EQ(s.column(2, "AuthorBad").toString(), RegisterTest::kUser);
         }},
    Case{"DuplicateWithoutSource", "a duplicate whose source is not found writes nothing",
         [](SaveFixture &s) {
             s.open(emDuplicate, 2, 3, csDuplicate);
             s.certs.Buffer().setValue(CertParam::goTrue, QStringLiteral("RUBY4001999999"));
         },
         kTwoRows, Expect::Refused, nullptr},
    Case{"GoodsRowOverItsLimit", "a goods row over its limit rolls back the old rows' delete and the rows before it",
         [](SaveFixture &s) {
             s.open(emEdit, 1, 1, csDraft);
         },
         {goodsRow(QStringLiteral("1"), QStringLiteral("Станок")), goodsRow(QStringLiteral("12345"), QStringLiteral("Фреза"))},
         Expect::Refused, nullptr},
    Case{"IssuedIsNotReplaced", "an issued certificate is never replaced under its id",
         [](SaveFixture &s) {
             s.open(emEdit, 2, 2, csIssued);
         },
         kTwoRows, Expect::Refused, nullptr},
    Case{"ForeignMarker", "the register taken over by another run: nothing is written",
         [](SaveFixture &s) {
             s.open(emEdit, 1, 1, csDraft);
             s.store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QStringLiteral("{another run}"));
         },
         kTwoRows, Expect::ForeignMarker, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, CertificateSave, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The rule of a save by edit mode: the status given, whether the log records an addition, the id
// replaced, or the refusal. The stored certificate is a project unless the case says otherwise;
// the buffer holds id 3, the run's EditId is 1.
struct RuleCase
{
    quint8 mode;
    std::optional<int> stored;          // the stored status of the id asked
    std::optional<int> registerStatus;  // the register's current certificate's
    quint32 refusal;
    std::optional<int> status;
    bool added;
    std::optional<qint64> replacedId;
};

void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << "mode " << int(c.mode) << ", stored " << c.stored.value_or(-1) << ", register " << c.registerStatus.value_or(-1);
}

class SaveRule : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(SaveRule, GivesTheStatusAndReplacedIdOfItsMode)
{
    const RuleCase &c = GetParam();
    TSaveInputs in;
    in.editMode = c.mode;
    in.editId = 1;
    in.bufferId = 3;
    in.bufferStatus = csCopyDraft;
    QList<qint64> asked;
    in.storedStatus = [&](qint64 id) {
        asked << id;
        return c.stored;
    };
    in.registerStatus = [&] { return c.registerStatus; };
    const TSaveRule rule = SaveRuleOf(in);
    EXPECT_EQ(rule.refusal, c.refusal);
    EXPECT_EQ(rule.status, c.status);
    EXPECT_EQ(rule.added, c.added);
    // The store deletes what the rule names; a refused mode that reached it anyway replaces the buffer's id.
    const std::optional<qint64> replaced = ReplacedIdOf(c.mode, 1, 3);
    EXPECT_EQ(replaced, c.refusal ? std::optional<qint64>(3) : c.replacedId);
    for (qint64 id : asked)
        EXPECT_EQ(std::optional<qint64>(id), replaced) << "the stored status read is the replaced certificate's";
    // A certificate is made anew by every savable mode that does not store the edited row again.
    EXPECT_EQ(MakesCertificateAnew(c.mode), c.refusal == 0 && replaced != std::optional<qint64>(1));
}

constexpr std::optional<int> kNone;
constexpr std::optional<qint64> kNothing;

INSTANTIATE_TEST_SUITE_P(
    Modes, SaveRule,
    ::testing::Values(RuleCase{emNone, csDraft, csDraft, msgNoEditModeToSave, kNone, false, kNothing},
                      RuleCase{emNew, csIssued, csIssued, 0, csDraft, true, kNothing},
                      RuleCase{emEdit, csDraft, kNone, 0, csDraft, false, 1},
                      RuleCase{emEdit, csInsteadDraft, kNone, 0, csInsteadDraft, false, 1},
                      RuleCase{emEdit, csIssued, kNone, 0, kNone, false, 1},
                      RuleCase{emEdit, kNone, kNone, 0, csCopyDraft, false, 1},
                      RuleCase{emTemplate, kNone, csDraft, 0, csDraft, true, 3},
                      RuleCase{emTemplate, kNone, csIssued, 0, csCopyDraft, true, 3},
                      RuleCase{emTemplate, kNone, kNone, 0, csCopyDraft, true, 3},
                      RuleCase{emDuplicate, csIssued, csIssued, 0, csDuplicate, false, 3},
                      RuleCase{emUnsupported, csDraft, csDraft, msgEditModeNotSavable, kNone, false, kNothing},
                      RuleCase{emInsteadDraft, csInsteadDraft, kNone, msgEditModeNotSavable, kNone, false, kNothing},
                      RuleCase{emInsteadAnnulled, csAnnulled, csDraft, 0, csInsteadDraft, true, 3},
                      RuleCase{quint8(8), csDraft, csDraft, msgEditModeNotSavable, kNone, false, kNothing}));

} // namespace
