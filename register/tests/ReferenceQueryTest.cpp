// The search conditions dialog against a real store: which certificates stay listed for each
// condition, a search that finds nothing, a failed search that marks nothing, the options rows.
#include "tests/support/RegisterFixture.h"
#include "tests/support/KeyboardWalk.h"
#include "Globals/common/CommonQZ7.h"
#include "store/DataDefs.h"
#include "register/ReferenceQuery.h"
#include "store/ReferenceQuerySearch.h"
#include "store/RegisterList.h"
#include "Platform/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <set>
#include "Platform/messages/StatisticsMessages.h"

using namespace RegisterTest;
using Platform::Sql::Statement;

namespace {

struct Row
{
    qint64 id;
    int status;
    QString number;
    QString x2;
    QString authorBad;
    QString sender;
    QString d122;
    QString x1;
    qint64 lastDate;
    QVariant d01;
    QStringList goods;   // d8 of each goods row
    QString d9;
};

const QList<Row> kRows = {
    {1, csIssued, QStringLiteral("RUBY4001000001"), kUser, {}, QStringLiteral("ООО «Ромашка»"),
     QStringLiteral("Беларусь"), QStringLiteral("01.03.2024"), 45352, {}, {QStringLiteral("Сахар белый")}, QStringLiteral("П")},
    {2, csDraft, QStringLiteral("RUKZ4001000002"), QStringLiteral("Петров"), {}, QStringLiteral("ЗАО Лютик"),
     QStringLiteral("Казахстан"), QStringLiteral("2024-03-01"), 45352, {},
     {QStringLiteral("сахар"), QStringLiteral("Мука пшеничная")}, QStringLiteral("П")},
    {3, 66, QStringLiteral("RUBY4001000003"), QStringLiteral("x2"), {}, QStringLiteral("ООО «Ромашка»"),
     QStringLiteral("Беларусь"), QStringLiteral("01.03.2024"), 45352, {}, {QStringLiteral("Мука")}, QStringLiteral("ПС")},
    {4, 9, QStringLiteral("RUBY3001000004"), kUser, QStringLiteral("Сидоров"), QStringLiteral("ООО «Ромашка»"),
     QStringLiteral("Беларусь"), QStringLiteral("15.02.2023"), 44972, 1234567, {QStringLiteral("Соль")}, QStringLiteral("П")},
    {5, 8, QStringLiteral("RUBY4001000005"), QStringLiteral("Петров"), {}, {}, QStringLiteral("Беларусь"),
     QStringLiteral("01.03.2024"), 45352, 42, {}, {}},
};

class SearchTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        for (const Row &r : kRows) {
            Cert c;
            c.id = r.id;
            c.status = r.status;
            c.number = r.number;
            c.x2 = r.x2;
            c.lastDate = r.lastDate;
            c.d01 = r.d01;
            c.sender = r.sender.isEmpty() ? QVariant() : QVariant(r.sender);
            c.goods = false;
            s.insert(c);
            Statement u(s.db(), QStringLiteral("UPDATE mcod SET AuthorBad = ?, d122 = ?, x1 = ? WHERE id = ?"));
            u.bindText(0, r.authorBad).bindText(1, r.d122).bindText(2, r.x1).bindInt64(3, r.id).exec();
            for (const QString &g : r.goods) {
                Statement d(s.db(), QStringLiteral("INSERT INTO dcod (idM, d8, d9) VALUES (?, ?, ?)"));
                d.bindInt64(0, r.id).bindWide(1, g).bindWide(2, r.d9).exec();
            }
        }
        options.CreateDataSet();
        dlg = std::make_unique<TfReferenceQuery>(s.store, &options, s.run);
        dlg->Hooks.statusText = [this](const QString &t) { status = t; };
        dlg->Hooks.searchDone = [this](const TSearchResult &r) { done = r; ++searches; };
        s.run.CurrentUserId = 1;
        s.run.CurrentUserName = QStringLiteral("Aдминистратор");
        dlg->PrepareShow();
        dlg->SetBeginUsed(false);
        dlg->SetEndUsed(false);
    }

    // What the register lists now.
    std::set<qint64> listed()
    {
        TRegisterList list(s.store);
        const qint64 n = list.Count();
        const TRegisterPage page = list.Page(0, int(n), n);
        std::set<qint64> ids;
        for (const TRegisterRow &r : page.rows)
            ids.insert(r.at(page.column(QStringLiteral("id"))).toLongLong());
        EXPECT_EQ(qint64(ids.size()), n);
        return ids;
    }

    static void type(QLineEdit *e, const QString &text)
    {
        e->setFocus();
        e->setCursorPosition(0);
        // Key clicks carry Latin-1 only; other text goes in as typed text would.
        bool latin = true;
        for (QChar ch : text)
            latin = latin && ch.unicode() < 0x80;
        if (latin)
            QTest::keyClicks(e, text);
        else
            e->insert(text);
    }
    void goods(const QStringList &cells)
    {
        for (int i = 0; i < cells.size(); ++i)
            dlg->StringGridGoods->setItem(i, 0, new QTableWidgetItem(cells[i]));
    }

    Store s;
    DataSet options{SearchOptionFields()};
    std::unique_ptr<TfReferenceQuery> dlg;
    QString status;
    TSearchResult done;
    int searches = 0;
};

struct Case
{
    const char *name;
    std::function<void(SearchTest &, TfReferenceQuery &)> fill;
    std::set<qint64> expected;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class SearchCases : public SearchTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(SearchCases, ListsExactlyTheCertificatesFound)
{
    GetParam().fill(*this, *dlg);
    ASSERT_TRUE(dlg->BitBtnOkClick()) << status.toStdString();
    EXPECT_EQ(listed(), GetParam().expected);
    EXPECT_EQ(done.total, 5);
    EXPECT_EQ(done.found, qint64(GetParam().expected.size()));
    EXPECT_FALSE(s.db().inTransaction());
}

const Case kCases[] = {
    {"NoCondition", [](SearchTest &, TfReferenceQuery &) {}, {1, 2, 3, 4, 5}},
    {"StatusIssued", [](SearchTest &, TfReferenceQuery &d) { d.ComboBoxStatus->setCurrentIndex(1); }, {1}},
    {"StatusDraftIsSixOnly", [](SearchTest &, TfReferenceQuery &d) { d.ComboBoxStatus->setCurrentIndex(6); }, {2}},
    {"FoundNothing", [](SearchTest &, TfReferenceQuery &d) { d.ComboBoxStatus->setCurrentIndex(4); }, {}},
    {"ExpertIsAnnullingUser", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.EditExpert, QStringLiteral("сидор")); }, {4}},
    {"ExpertNamedLikeAColumn", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.EditExpert, QStringLiteral("x2")); }, {3}},
    {"ExpertAnyCase", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.EditExpert, QStringLiteral("ИВАНОВ")); }, {1, 4}},
    {"ExpertWithQuote", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.EditExpert, QStringLiteral("\"x2\" or '1'='1")); }, {}},
    {"SenderContains", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.EditSender, QStringLiteral("ромашка")); }, {1, 3, 4}},
    {"CountryCode", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateCC, QStringLiteral("kz")); }, {2}},
    {"YearDigit", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateG, QStringLiteral("3")); }, {4}},
    {"SequenceNumber", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateX, QStringLiteral("000002")); }, {2}},
    {"SequencePartlyTyped", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateX, QStringLiteral("00000")); },
     {1, 2, 3, 4, 5}},
    {"BlankFirstDigits", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditPaper, QStringLiteral("12")); }, {4}},
    {"BlankWholeNumber", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditPaper, QStringLiteral("1234567")); }, {4}},
    // Blank 42 is shown as 0000042 and found by what the register shows.
    {"BlankShortNumberAsShown", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditPaper, QStringLiteral("00000")); }, {5}},
    {"BlankShortNumberWhole", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditPaper, QStringLiteral("0000042")); }, {5}},
    {"IssuedFrom", [](SearchTest &, TfReferenceQuery &d) {
         d.SetBeginUsed(true);
         d.DateTimePickerBegin->setDate(QDate(2024, 1, 1));
     }, {1, 2, 3, 5}},
    {"ChangedUntil", [](SearchTest &, TfReferenceQuery &d) {
         d.SetEndUsed(true);
         d.DateTimePickerEnd->setDate(QDate(2023, 12, 31));
     }, {4}},
    {"Countries", [](SearchTest &, TfReferenceQuery &d) { d.ListBoxCountry->addItems({QStringLiteral("Казахстан"), QString()}); }, {2}},
    {"GoodsAnd", [](SearchTest &t, TfReferenceQuery &) { t.goods({QStringLiteral("сахар"), QString(), QStringLiteral("мука")}); }, {2}},
    {"GoodsOr", [](SearchTest &t, TfReferenceQuery &d) {
         t.goods({QStringLiteral("сахар"), QString(), QStringLiteral("мука")});
         d.RadioButtonGoodsOr->setChecked(true);
     }, {1, 2, 3}},
    {"OriginCriterion", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.EditCritery, QStringLiteral("пс")); }, {3}},
    {"ConditionsCombine", [](SearchTest &t, TfReferenceQuery &d) {
         t.type(d.EditCritery, QStringLiteral("П"));
         d.ComboBoxStatus->setCurrentIndex(1);
     }, {1}},
};

INSTANTIATE_TEST_SUITE_P(Search, SearchCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SearchTest, NonAdministratorSearchesWithOwnName)
{
    s.run.CurrentUserId = 2;
    s.run.CurrentUserName = kUser;
    dlg->PrepareShow();
    EXPECT_FALSE(dlg->EditExpert->isEnabled());
    EXPECT_EQ(dlg->EditExpert->text(), kUser);
    ASSERT_TRUE(dlg->BitBtnOkClick());
    EXPECT_EQ(listed(), (std::set<qint64>{1, 4}));
    // The reports count the certificates of the expert searched for.
    EXPECT_EQ(dlg->SearchedExpertUtf8(), kUser.toUtf8());
}

TEST_F(SearchTest, AuthorFilterNamedLikeAColumnAdmitsOnlyThatAuthor)
{
    dlg->Hooks.authorFilter = [] { return std::optional<QString>(QStringLiteral("x2")); };
    dlg->ComboBoxStatus->setCurrentIndex(1);
    ASSERT_TRUE(dlg->BitBtnOkClick());
    // Certificate 3 is the only one admitted and fails; the others keep their mark.
    EXPECT_EQ(listed(), (std::set<qint64>{1, 2, 4, 5}));
    EXPECT_EQ(done.total, 1);
    EXPECT_EQ(done.found, 0);
    EXPECT_TRUE(dlg->SearchedExpertUtf8().isEmpty());
}

// The dialog on the screen, by keyboard alone from its first control: Tab and Shift+Tab go round
// every control (the goods table lets them go on, also while a cell is typed into), Enter on a
// "..." button picks from its list and leaves the dialog open, and Enter on "Найти" searches.
TEST_F(SearchTest, AKeyboardAloneReachesAndPressesEveryControl)
{
    dlg->Hooks.pickGoods = [] { return std::optional<QString>(QStringLiteral("Мука")); };
    dlg->Hooks.pickCritery = [] { return std::optional<QString>(QStringLiteral("П")); };
    const bool batch = Platform::batchMode();
    Platform::setBatchMode(false);
    Platform::setDialogResponder(nullptr);
    bool walked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *shown = qobject_cast<TfReferenceQuery *>(modal);
        if (!shown)
            return;
        walked = true;
        const TestSupport::ClosesAfterwards closes(shown);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(shown->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(TestSupport::RoundsBothWays({QStringLiteral("Товар"), QStringLiteral("Критерии происхождения"),
                                               dlg->SpeedButtonGoodsSelect->accessibleName(), QStringLiteral("Найти"),
                                               QStringLiteral("Отмена")}),
                  "");
        // Typed into the goods table's second row, Tab leaves it with the text kept.
        dlg->StringGridGoods->setFocus();
        dlg->StringGridGoods->setCurrentCell(1, 0);
        for (const char *ch = "sol"; *ch; ++ch)
            QTest::keyClick(QApplication::focusWidget(), *ch);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(dlg->StringGridGoods->isAncestorOf(QApplication::focusWidget()));
        EXPECT_NE(QApplication::focusWidget(), dlg->StringGridGoods);
        ASSERT_NE(dlg->StringGridGoods->item(1, 0), nullptr);
        EXPECT_EQ(dlg->StringGridGoods->item(1, 0)->text(), QStringLiteral("sol"));

        const auto press = [&](QWidget *from, const QString &name) {
            from->setFocus();
            QWidget *button = TestSupport::TabTo(name);
            ASSERT_NE(button, nullptr) << name.toStdString();
            QTest::keyClick(button, Qt::Key_Return);
        };
        dlg->StringGridGoods->setCurrentCell(0, 0);
        press(dlg->StringGridGoods, dlg->SpeedButtonGoodsSelect->accessibleName());
        press(dlg->EditCritery, dlg->ButtonCriterySelect->accessibleName());
        EXPECT_TRUE(shown->isVisible()) << "Enter on a picker is not the dialog's \"Найти\"";
        EXPECT_EQ(searches, 0);
        press(dlg->StringGridGoods, QStringLiteral("Найти"));
    });
    const bool accepted = dlg->Execute();
    Platform::setBatchMode(batch);
    EXPECT_TRUE(walked);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(dlg->EditCritery->text(), QStringLiteral("П"));
    // "Мука" in the first row, "sol" in the second, either found ("И" by default: both).
    EXPECT_EQ(dlg->GetCustomQuery().goods.mid(0, 2), (QStringList{QStringLiteral("Мука"), QStringLiteral("sol")}));
}

TEST_F(SearchTest, FoundNothingIsAnOrdinaryResultAndClosesWithOk)
{
    dlg->ComboBoxStatus->setCurrentIndex(4);
    Platform::ScriptedDialogs script;
    Platform::setDialogResponder(&script);
    script.onModal([](QDialog &d) {
        d.findChild<QPushButton *>(QStringLiteral("BitBtnOk"))->click();
        return d.result();
    });
    EXPECT_TRUE(dlg->Execute());
    Platform::setDialogResponder(nullptr);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(done.found, 0);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(status.isEmpty());
}

TEST_F(SearchTest, FailedSearchMarksNothingRollsBackAndKeepsTheDialogOpen)
{
    // The marking of certificate 1, the one found (kept as listed), fails.
    s.store.searchMarks().Prepare();
    s.db().exec(QStringLiteral("CREATE TEMP TRIGGER boom BEFORE INSERT ON qz7_listed "
                               "WHEN NEW.rid = (SELECT rowid FROM main.mcod WHERE id = 1) "
                               "BEGIN SELECT RAISE(ABORT, 'boom'); END"));
    dlg->ComboBoxStatus->setCurrentIndex(1);
    Platform::ScriptedDialogs script;
    Platform::setDialogResponder(&script);
    script.onModal([](QDialog &d) {
        d.findChild<QPushButton *>(QStringLiteral("BitBtnOk"))->click();
        return d.result();
    });
    EXPECT_FALSE(dlg->Execute());
    Platform::setDialogResponder(nullptr);
    EXPECT_EQ(searches, 0);
    EXPECT_EQ(status, GetCaption(msgSearchConditionsRefused));
    EXPECT_EQ(listed(), (std::set<qint64>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(s.db().inTransaction());
    EXPECT_FALSE(s.log.entries().isEmpty());
    // The next search begins its own transaction and works.
    s.db().exec(QStringLiteral("DROP TRIGGER boom"));
    ASSERT_TRUE(dlg->BitBtnOkClick());
    EXPECT_EQ(listed(), (std::set<qint64>{1}));
}

// The marks of a search never touch the store file, survive a reconnect (the backup copy),
// let certificates saved afterwards be listed and count exactly when one is deleted.
TEST_F(SearchTest, MarksStayOutOfTheStoreFileAndFollowTheRegister)
{
    dlg->ComboBoxStatus->setCurrentIndex(2);   // "испорчен": certificate 5 only
    ASSERT_TRUE(dlg->BitBtnOkClick());
    EXPECT_EQ(listed(), (std::set<qint64>{5}));
    EXPECT_EQ(s.count(QStringLiteral("SELECT count(*) FROM mcod WHERE sel = 'TRUE'")), 5);

    s.store.disconnect();
    s.store.connect();
    EXPECT_EQ(listed(), (std::set<qint64>{5}));

    Cert later;
    later.id = 6;
    s.insert(later);
    s.db().exec(QStringLiteral("DELETE FROM mcod WHERE id = 2"));
    EXPECT_EQ(listed(), (std::set<qint64>{5, 6}));
    EXPECT_EQ(TRegisterSearch(s.store).Count(std::nullopt).total, 5);

    // A second search adds its marks to those in effect, as the search marks always did.
    ASSERT_EQ(TRegisterSearch(s.store).Run([] { TSearchConditions c; c.status = 7; return c; }(), std::nullopt).found, 0);
    EXPECT_TRUE(listed().empty());

    s.store.resetSearchMarks();
    EXPECT_EQ(listed(), (std::set<qint64>{1, 3, 4, 5, 6}));
    EXPECT_FALSE(TRegisterList::AnySearchMarkCleared(s.store));
}

// A search that lets few through keeps them as the listed; one that lets many through keeps
// the failures. Searches one after another, with or without an author, list the same
// certificates in the same order either way.
TEST_F(SearchTest, FewFoundAreKeptAsListedAndListAsTheClearedMarksWould)
{
    auto ordered = [this](const std::set<qint64> &among) {
        TRegisterList list(s.store);
        list.SetOrder(QStringLiteral("Sender"), false);
        const qint64 n = list.Count();
        const TRegisterPage page = list.Page(0, int(n), n);
        std::vector<qint64> ids;
        for (const TRegisterRow &r : page.rows)
            if (const qint64 id = r.at(page.column(QStringLiteral("id"))).toLongLong(); among.contains(id))
                ids.push_back(id);
        return ids;
    };
    const std::vector<qint64> all = ordered({1, 2, 3, 4, 5});
    auto marked = [this](const char *table) {
        return s.count(QStringLiteral("SELECT count(*) FROM temp.") + QLatin1String(table));
    };
    auto status = [](int code) {
        TSearchConditions c;
        c.status = code;
        return c;
    };
    auto sender = [](const QString &text) {
        TSearchConditions c;
        c.sender = text;
        return c;
    };
    struct Step
    {
        TSearchConditions conditions;
        std::optional<QString> author;
        std::set<qint64> listed;
        bool keptListed;
    };
    struct Chain
    {
        const char *name;
        std::vector<Step> steps;
    };
    const Chain chains[] = {
        {"FewFound", {{status(8), std::nullopt, {5}, true}}},
        {"ManyFound", {{sender(QStringLiteral("ромашка")), std::nullopt, {1, 3, 4}, false}}},
        {"FewAfterMany",
         {{sender(QStringLiteral("ромашка")), std::nullopt, {1, 3, 4}, false}, {status(7), std::nullopt, {1}, true}}},
        {"FewAmongTheListedBefore", {{status(8), std::nullopt, {5}, true}, {status(7), std::nullopt, {}, true}}},
        {"ByAuthorAfterFew",
         {{sender(QStringLiteral("ромашка")), std::nullopt, {1, 3, 4}, false},
          {status(7), std::nullopt, {1}, true},
          {status(9), kUser, {}, true}}},
        {"FewOfAnAuthorStayCleared", {{status(8), QStringLiteral("Петров"), {1, 3, 4, 5}, false}}},
    };
    for (const Chain &chain : chains) {
        SCOPED_TRACE(chain.name);
        s.store.resetSearchMarks();
        for (const Step &step : chain.steps) {
            TRegisterSearch(s.store).Run(step.conditions, step.author);
            EXPECT_EQ(listed(), step.listed);
            std::vector<qint64> inOrder;
            std::copy_if(all.begin(), all.end(), std::back_inserter(inOrder), [&](qint64 id) { return step.listed.contains(id); });
            EXPECT_EQ(ordered({1, 2, 3, 4, 5}), inOrder);
            EXPECT_EQ(s.store.searchMarks().KeepsListed(), step.keptListed);
            // Only the smaller side is written: the few found, or the failures.
            EXPECT_EQ(marked("qz7_marks") == 0, step.keptListed);
        }
        // A certificate saved after the search is listed either way, and so is every one after the reset.
        Cert later;
        later.id = 6;
        s.insert(later);
        std::set<qint64> withLater = chain.steps.back().listed;
        withLater.insert(6);
        EXPECT_EQ(listed(), withLater);
        s.store.disconnect();
        s.store.connect();
        EXPECT_EQ(listed(), withLater);
        s.db().exec(QStringLiteral("DELETE FROM mcod WHERE id = 6"));
        s.store.resetSearchMarks();
        EXPECT_EQ(ordered({1, 2, 3, 4, 5}), all);
    }
}

TEST_F(SearchTest, OptionsRowsRecordTheConditions)
{
    dlg->ComboBoxStatus->setCurrentIndex(1);
    type(dlg->EditSender, QStringLiteral("Ромашка"));
    goods({QStringLiteral("Сахар"), QString(), QStringLiteral("Мука")});
    ASSERT_TRUE(dlg->BitBtnOkClick());
    QStringList rows;
    for (options.First(); !options.Eof(); options.Next())
        rows << options.FieldByName(QStringLiteral("OptionName")).AsWideString() + QLatin1Char('=')
                    + options.FieldByName(QStringLiteral("Value")).AsWideString();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Всего сертификатов:=Всего сертификатов: 5"),
                                 QStringLiteral("Найдено сертификатов:=Найдено сертификатов: 0"),
                                 QStringLiteral("Список поисковых условий, накладываемых при отборе.="),
                                 QStringLiteral("    Грузоотправитель=Ромашка"), QStringLiteral("    Статус=выдан"),
                                 QStringLiteral("    Товар=Сахар"), QStringLiteral("    Товар=Мука")}));
}

TEST_F(SearchTest, TheRegisterListsOnlyTheFound)
{
    type(dlg->EditExpert, QStringLiteral("иванов"));
    ASSERT_TRUE(dlg->BitBtnOkClick());
    TRegisterList list(s.store);
    EXPECT_EQ(list.Count(), 2);
    const TRegisterPage page = list.Page(0, 10, 2);
    std::set<qint64> ids;
    for (const TRegisterRow &r : page.rows)
        ids.insert(r.at(page.column(QStringLiteral("id"))).toLongLong());
    EXPECT_EQ(ids, (std::set<qint64>{1, 4}));
}

} // namespace
