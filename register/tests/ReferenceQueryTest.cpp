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
#include "Platform/sqlite/SqlValues.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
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
    // "Найти" pressed, and the search waited for however long it reads: true when it ended in a
    // result (the dialog closed with OK).
    bool search()
    {
        const int before = searches;
        dlg->BitBtnOk->click();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !dlg->Searching(); }, 60000));
        return searches > before;
    }
    // A scripted modal run of the dialog: "Найти" pressed and the search waited for.
    std::function<int(QDialog &)> pressFind()
    {
        return [this](QDialog &d) {
            search();
            return d.result();
        };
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
    ASSERT_TRUE(search()) << status.toStdString();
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
    ASSERT_TRUE(search());
    EXPECT_EQ(listed(), (std::set<qint64>{1, 4}));
    // The reports count the certificates of the expert searched for.
    EXPECT_EQ(dlg->SearchedExpertUtf8(), kUser.toUtf8());
}

TEST_F(SearchTest, AuthorFilterNamedLikeAColumnAdmitsOnlyThatAuthor)
{
    dlg->Hooks.authorFilter = [] { return std::optional<QString>(QStringLiteral("x2")); };
    dlg->ComboBoxStatus->setCurrentIndex(1);
    ASSERT_TRUE(search());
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
        // It reads aside; its end closes the dialog.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->Searching(); }, 60000));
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
    script.onModal(pressFind());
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
    script.onModal(pressFind());
    EXPECT_FALSE(dlg->Execute());
    Platform::setDialogResponder(nullptr);
    EXPECT_EQ(searches, 0);
    EXPECT_EQ(status, GetCaption(msgSearchConditionsRefused));
    EXPECT_EQ(listed(), (std::set<qint64>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(s.db().inTransaction());
    EXPECT_FALSE(s.log.entries().isEmpty());
    // The next search begins its own transaction and works.
    s.db().exec(QStringLiteral("DROP TRIGGER boom"));
    ASSERT_TRUE(search());
    EXPECT_EQ(listed(), (std::set<qint64>{1}));
}

// The marks of a search never touch the store file, survive a reconnect (the backup copy),
// let certificates saved afterwards be listed and count exactly when one is deleted.
TEST_F(SearchTest, MarksStayOutOfTheStoreFileAndFollowTheRegister)
{
    dlg->ComboBoxStatus->setCurrentIndex(2);   // "испорчен": certificate 5 only
    ASSERT_TRUE(search());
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

// A certificate saved while the search keeps no few (before any search, after every certificate
// was listed again, or while it keeps the failures) is not among the few a later search keeps
// unless found; one saved after that search joins them.
TEST_F(SearchTest, ACertificateSavedBeforeAFewFoundSearchIsListedOnlyWhenFound)
{
    auto status = [](int code) {
        TSearchConditions c;
        c.status = code;
        return c;
    };
    TSearchConditions manyFound;
    manyFound.sender = QStringLiteral("ромашка");
    struct Before
    {
        const char *name;
        std::optional<TSearchConditions> search;
        bool listedAgain;   // every certificate listed again after that search
        std::set<qint64> listedAfterFew;
    };
    const Before cases[] = {
        {"NoSearchBefore", std::nullopt, false, {5}},
        {"EveryOneListedAgainBefore", status(9), true, {5}},
        {"FailuresKeptBefore", manyFound, false, {}},   // 5 failed the first search
        {"FewKeptBefore", status(9), false, {}},        // 4 only, and 4 is not 5
    };
    for (const Before &b : cases) {
        SCOPED_TRACE(b.name);
        s.store.resetSearchMarks();
        if (b.search)
            TRegisterSearch(s.store).Run(*b.search, std::nullopt);
        if (b.listedAgain)
            s.store.resetSearchMarks();
        Cert before;
        before.id = 6;
        before.status = csIssued;
        s.insert(before);
        TRegisterSearch(s.store).Run(status(8), std::nullopt);
        ASSERT_TRUE(s.store.searchMarks().KeepsListed());
        EXPECT_EQ(listed(), b.listedAfterFew);
        Cert after;
        after.id = 7;
        s.insert(after);
        std::set<qint64> withAfter = b.listedAfterFew;
        withAfter.insert(7);
        EXPECT_EQ(listed(), withAfter);
        s.db().exec(QStringLiteral("DELETE FROM mcod WHERE id IN (6, 7)"));
    }
}

TEST_F(SearchTest, OptionsRowsRecordTheConditions)
{
    dlg->ComboBoxStatus->setCurrentIndex(1);
    type(dlg->EditSender, QStringLiteral("Ромашка"));
    goods({QStringLiteral("Сахар"), QString(), QStringLiteral("Мука")});
    ASSERT_TRUE(search());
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
    ASSERT_TRUE(search());
    TRegisterList list(s.store);
    EXPECT_EQ(list.Count(), 2);
    const TRegisterPage page = list.Page(0, 10, 2);
    std::set<qint64> ids;
    for (const TRegisterRow &r : page.rows)
        ids.insert(r.at(page.column(QStringLiteral("id"))).toLongLong());
    EXPECT_EQ(ids, (std::set<qint64>{1, 4}));
}

// --- the dialog as it opens: its period in effect --------------------------------------------

// The period from 01.01.2000 to today covers every certificate but one issued before it; a
// typed number or year digit is looked up in the number's index and every other condition is
// decided on what it names.
class OpeningPeriodCases : public SearchTest, public ::testing::WithParamInterface<Case>
{
public:
    void SetUp() override
    {
        SearchTest::SetUp();
        Cert old;
        old.id = 6;
        old.status = csIssued;
        old.x2 = QStringLiteral("Петров");
        old.lastDate = Platform::Sql::dayNumber(QDate(1999, 12, 31));
        old.goods = false;
        s.insert(old);
        Statement(s.db(), QStringLiteral("UPDATE mcod SET x1 = '31.12.1999' WHERE id = 6")).exec();
        dlg->SetBeginUsed(true);
        dlg->SetEndUsed(true);
    }
};

TEST_P(OpeningPeriodCases, ListsExactlyTheCertificatesFound)
{
    ASSERT_EQ(dlg->DateTimePickerBegin->date(), QDate(2000, 1, 1));
    GetParam().fill(*this, *dlg);
    ASSERT_TRUE(search()) << status.toStdString();
    EXPECT_EQ(listed(), GetParam().expected);
    EXPECT_EQ(done.total, 6);
    EXPECT_EQ(done.found, qint64(GetParam().expected.size()));
    EXPECT_FALSE(s.db().inTransaction());
}

void asClerk(SearchTest &t, TfReferenceQuery &d)
{
    t.s.run.CurrentUserId = 2;
    t.s.run.CurrentUserName = kUser;
    d.PrepareShow();
}

const Case kOpeningCases[] = {
    {"NumberWithinThePeriod", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateX, QStringLiteral("000002")); }, {2}},
    {"NumberIssuedBeforeThePeriod", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateX, QStringLiteral("000006")); }, {}},
    {"NumberNobodyHas", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateX, QStringLiteral("000007")); }, {}},
    {"NumbersTypedInPart", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateX, QStringLiteral("00000")); },
     {1, 2, 3, 4, 5}},
    {"NumbersTypedInPartIssuedFromLater", [](SearchTest &t, TfReferenceQuery &d) {
         t.type(d.MaskEditCertificateX, QStringLiteral("00000"));
         d.DateTimePickerBegin->setDate(QDate(2024, 1, 1));
     }, {1, 2, 3, 5}},
    {"NumbersTypedInPartChangedUntilEarlier", [](SearchTest &t, TfReferenceQuery &d) {
         t.type(d.MaskEditCertificateX, QStringLiteral("00000"));
         d.DateTimePickerEnd->setDate(QDate(2023, 12, 31));
     }, {4}},
    // A certificate without a number shows zeros; one without a year digit is found by its number.
    {"WithoutNumberFoundByZeros", [](SearchTest &t, TfReferenceQuery &d) {
         t.s.db().exec(QStringLiteral("UPDATE mcod SET RefNumNum = NULL WHERE id = 3"));
         t.type(d.MaskEditCertificateX, QStringLiteral("000000"));
     }, {3}},
    {"WithoutNumberNotFoundByItsFormerNumber", [](SearchTest &t, TfReferenceQuery &d) {
         t.s.db().exec(QStringLiteral("UPDATE mcod SET RefNumNum = NULL WHERE id = 3"));
         t.type(d.MaskEditCertificateX, QStringLiteral("000003"));
     }, {}},
    {"WithoutYearFoundByNumber", [](SearchTest &t, TfReferenceQuery &d) {
         t.s.db().exec(QStringLiteral("UPDATE mcod SET RefNumG = NULL WHERE id = 3"));
         t.type(d.MaskEditCertificateX, QStringLiteral("000003"));
     }, {3}},
    {"YearDigit", [](SearchTest &t, TfReferenceQuery &d) { t.type(d.MaskEditCertificateG, QStringLiteral("3")); }, {4}},
    {"YearDigitAndAnotherYearsNumber", [](SearchTest &t, TfReferenceQuery &d) {
         t.type(d.MaskEditCertificateG, QStringLiteral("4"));
         t.type(d.MaskEditCertificateX, QStringLiteral("000004"));
     }, {}},
    {"OwnNameWithNumbersTypedInPart", [](SearchTest &t, TfReferenceQuery &d) {
         asClerk(t, d);
         t.type(d.MaskEditCertificateX, QStringLiteral("00000"));
     }, {1, 4}},
    {"OwnNameAlone", [](SearchTest &t, TfReferenceQuery &d) { asClerk(t, d); }, {1, 4}},
    {"PeriodAlone", [](SearchTest &, TfReferenceQuery &) {}, {1, 2, 3, 4, 5}},
};

INSTANTIATE_TEST_SUITE_P(Search, OpeningPeriodCases, ::testing::ValuesIn(kOpeningCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- a search over the whole register: stopped, or run to its end -----------------------------

struct StopCase
{
    const char *name;
    // What reaches the dialog while the search runs (posted before "Найти").
    std::function<void(TfReferenceQuery &)> meanwhile;
    bool stops;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

// 12,000 certificates, 5,500 more of them Petrov's: the expert condition is decided on every
// one, and finds more than the few kept as a short list but fewer than it drops.
class LongSearch : public SearchTest
{
public:
    void SetUp() override
    {
        SearchTest::SetUp();
        s.bulk(6, 6495, [](qint64) { return qint64(45352); });
        s.bulk(6501, 5500, [](qint64) { return qint64(45352); }, QStringLiteral("Петров"));
    }
};

class StopCases : public LongSearch, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(StopCases, StoppedLeavesTheMarksAsTheyWere)
{
    // An earlier search cleared certificates 2 and 5, Petrov's without the sender searched for.
    TSearchConditions earlier;
    earlier.sender = QStringLiteral("ромашка");
    TRegisterSearch(s.store).Run(earlier, std::nullopt);
    const std::set<qint64> before = listed();
    ASSERT_EQ(before.size(), 11998u);

    dlg->SetBeginUsed(true);
    dlg->SetEndUsed(true);
    type(dlg->EditExpert, QStringLiteral("петров"));
    GetParam().meanwhile(*dlg);
    Platform::ScriptedDialogs script;
    script.onModal(pressFind());
    const bool accepted = dlg->Execute();
    Platform::setDialogResponder(nullptr);
    QCoreApplication::processEvents();

    std::set<qint64> found;
    for (qint64 id = 6501; id <= 12000; ++id)
        found.insert(id);
    const bool stops = GetParam().stops;
    EXPECT_EQ(accepted, !stops);
    EXPECT_EQ(searches, stops ? 0 : 1);
    EXPECT_EQ(listed(), stops ? before : found);
    EXPECT_TRUE(status.isEmpty());
    EXPECT_FALSE(s.db().inTransaction());
    // Found more than a short list but fewer than dropped: the found are what is written.
    EXPECT_EQ(s.count(QStringLiteral("SELECT count(*) FROM temp.qz7_listed")), stops ? 0 : 5500);
    EXPECT_EQ(s.count(QStringLiteral("SELECT count(*) FROM temp.qz7_marks")), stops ? 2 : 0);
    if (stops) {
        // The dialog stays, and its next search runs to the end.
        ASSERT_TRUE(search());
        EXPECT_EQ(listed(), found);
    }
}

const StopCase kStopCases[] = {
    {"Escape",
     [](TfReferenceQuery &d) { QCoreApplication::postEvent(&d, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)); },
     true},
    {"Cancel", [](TfReferenceQuery &d) { QMetaObject::invokeMethod(d.BitBtnCancel, &QPushButton::click, Qt::QueuedConnection); }, true},
    {"FindAgain", [](TfReferenceQuery &d) { QMetaObject::invokeMethod(d.BitBtnOk, &QPushButton::click, Qt::QueuedConnection); }, false},
    {"Nothing", [](TfReferenceQuery &) {}, false},
};

INSTANTIATE_TEST_SUITE_P(Search, StopCases, ::testing::ValuesIn(kStopCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- work of the run that comes while a search over the whole register reads -------------------

struct MeanwhileCase
{
    const char *name;
    // Posted before "Найти": it reaches the window while the search reads.
    std::function<void(Store &)> meanwhile;
    std::set<qint64> gone, added;   // against the found of a search left alone
};

void PrintTo(const MeanwhileCase &c, std::ostream *os) { *os << c.name; }

class MeanwhileCases : public LongSearch, public ::testing::WithParamInterface<MeanwhileCase>
{
};

// Whatever reaches the window while a search reads (a chain's step, a worker's reply, the damage
// check's stop, a write of the run) waits for the window's loop and never runs inside the
// search; the run's writes made meanwhile commit, and the search's outcome follows them: a
// certificate deleted is neither listed nor counted, one saved is listed as any saved after a
// search.
TEST_P(MeanwhileCases, WorkThatComesMeanwhileRunsOutsideTheSearchAndItsWritesCommit)
{
    dlg->SetBeginUsed(true);
    dlg->SetEndUsed(true);
    type(dlg->EditExpert, QStringLiteral("петров"));
    bool ran = false;
    QMetaObject::invokeMethod(
        dlg.get(),
        [this, &ran] {
            // Inside the search, its marks' transaction or read would be open on this connection.
            EXPECT_FALSE(s.db().inTransaction());
            GetParam().meanwhile(s);
            ran = true;
        },
        Qt::QueuedConnection);
    QTest::keyClick(dlg->BitBtnOk, Qt::Key_Space);
    EXPECT_FALSE(ran) << "what was posted ran inside the search";
    EXPECT_TRUE(dlg->Searching());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dlg->Searching(); }, 60000));
    EXPECT_TRUE(ran);
    EXPECT_EQ(searches, 1) << status.toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    // Petrov's: two of the first five and the last 5,500.
    std::set<qint64> found{2, 5};
    for (qint64 id = 6501; id <= 12000; ++id)
        if (!GetParam().gone.count(id))
            found.insert(id);
    found.insert(GetParam().added.begin(), GetParam().added.end());
    EXPECT_EQ(listed(), found);
    EXPECT_EQ(done.found, qint64(found.size()));
    EXPECT_EQ(done.total, 12000 - qint64(GetParam().gone.size()) + qint64(GetParam().added.size()));
    EXPECT_FALSE(s.db().inTransaction());
}

const MeanwhileCase kMeanwhileCases[] = {
    {"NothingWritten", [](Store &) {}, {}, {}},
    // The first found, one in the middle and the last.
    {"FoundDeleted",
     [](Store &s) { s.db().exec(QStringLiteral("DELETE FROM mcod WHERE id IN (6501, 9000, 12000)")); },
     {6501, 9000, 12000}, {}},
    {"OneSaved", [](Store &s) { s.bulk(12001, 1, [](qint64) { return qint64(45352); }, QStringLiteral("Петров")); }, {}, {12001}},
    {"SavedAndDeleted",
     [](Store &s) {
         s.bulk(12001, 2, [](qint64) { return qint64(45352); }, QStringLiteral("Петров"));
         s.db().exec(QStringLiteral("DELETE FROM mcod WHERE id IN (12000, 12002)"));
     },
     {12000}, {12001}},
};

INSTANTIATE_TEST_SUITE_P(Search, MeanwhileCases, ::testing::ValuesIn(kMeanwhileCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
