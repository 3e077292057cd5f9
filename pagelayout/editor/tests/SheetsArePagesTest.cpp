// The page-layout editor's sheets are the printed pages: a draft's goods laid out in the editor
// and printed to PDF (read back with pdftotext) break onto the same pages at the same words.
#include "pagelayout/editor/tests/LayoutFixture.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/report/ReportPrinter.h"
#include "pagelayout/PageGrid.h"
#include "pagelayout/RtfTree.h"
#include "printing/CertificateTemplate.h"
#include "printing/Print.h"
#include "printing/View.h"
#include "resources/DataResources.h"
#include "tests/support/PdfText.h"

#include "Globals/bnGrids/bnRichText.h"
#include "pagelayout/InplRichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QWindow>

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace LayoutTestSupport;

constexpr qint64 kId = 1;
constexpr int kRows = 30;
constexpr int kLongRow = 11;
constexpr int kHugeRow = 20;

// The description of goods row r: words that name their row and place ("t11w042"), of varied
// lengths; row kLongRow about 1,400 characters long.
QString description(int r)
{
    const int count = r == kLongRow ? 160 : r == kHugeRow ? 330 : 4 + (r * 7) % 23;
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QStringLiteral("t%1w%2").arg(r).arg(i, 3, 10, QLatin1Char('0')) + QString(i % 3, QLatin1Char('x'));
    return words.join(QLatin1Char(' '));
}

// The description words of a text, in reading order.
QStringList tokens(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("\\bt\\d+w\\d{3}x*\\b"));
    QStringList found;
    for (auto it = word.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

struct TestKey
{
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// The goods row a burst of keys goes into, and where the clerk clicks it: a description over two
// sheets and one over three (clicked where the next sheet takes it on, or on its first sheet), the
// last row of a sheet that ends there, and the first row of the second sheet.
enum class Row { OverTwoSheets, OverThreeSheets, FirstSheetOfThree, LastOfASheet, FirstOfTheSecondSheet };

struct Clicked
{
    TbnGridOfPage *grid = nullptr;
    int row = -1;
};

// A burst of the clerk's: keys, and what the clerk does between them that is no key (a menu pick,
// a command), which takes its turn in the event queue after the keys before it.
struct Burst
{
    std::vector<TestKey> keys;
    std::vector<std::pair<std::size_t, std::function<void()>>> steps; // before key n
};

void typeText(Burst &burst, const QString &text)
{
    for (const QChar ch : text)
        burst.keys.push_back(ch == QLatin1Char('\n') ? TestKey{Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")}
                                                     : TestKey{int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch)});
}

void press(Burst &burst, int key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (int i = 0; i < times; ++i)
        burst.keys.push_back({key, modifiers, QString()});
}

// Words that name their burst and place ("t99w007"), blank-separated.
QString typedWords(int count, int burst = 99)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QStringLiteral("t%1w%2").arg(burst).arg(i, 3, 10, QLatin1Char('0'));
    return QLatin1Char(' ') + words.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

struct SheetsArePages : ::testing::Test, Layout
{
    SheetsArePages() { InstallDataResources(folder.data()); }

    // Every goods box (fSize6..fSize11) stored as `goodsSize` (null when not valid).
    void insertDraft(const QVariant &goodsSize)
    {
        Cert c;
        c.id = kId;
        c.status = csDraft;
        c.goods = false;
        insert(c);
        Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET fSize6 = :s, fSize7 = :s, fSize8 = :s, fSize9 = :s, "
                                                      "fSize10 = :s, fSize11 = :s WHERE id = :id"))
            .bindValue(QStringLiteral("s"), goodsSize).bindInt64(QStringLiteral("id"), kId).exec();
        for (int r = 0; r < kRows; ++r) {
            Platform::Sql::Statement g(db(), QStringLiteral(
                "INSERT INTO dcod (idM, d6, d71, d72, d8, d9, d101, d102, d11) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            g.bindInt64(0, kId).bindWide(1, QString::number(r + 1)).bindWide(2, r % 2 ? QStringLiteral("5") : QString())
                .bindWide(3, QStringLiteral("ящиков")).bindWide(4, description(r)).bindWide(5, QStringLiteral("П"))
                .bindWide(6, QStringLiteral("10 кг")).bindWide(7, r % 3 ? QStringLiteral("9 кг") : QString())
                .bindWide(8, QStringLiteral("счёт %1").arg(r))
                .exec();
        }
    }

    // Per sheet of the editor: the description words its cells show.
    std::vector<QStringList> editorSheets()
    {
        TbnRtfTree &tree = ed->Tree();
        std::vector<QStringList> sheets;
        for (int s = 0; s < tree.PageCount(); ++s) {
            const TbnGridOfPage *grid = tree.Page(s)->Grid;
            QStringList words;
            for (int r = 0; r < grid->RowCount(); ++r) {
                const TCellParam p = grid->GetCellsParam(2, r);
                if (p.FirstChar < 0 || !tree.GlobalGridInfo.IsRow(p.DocRow))
                    continue;
                const QString text = descriptionShown(p.DocRow);
                const int end = p.NextChar >= 0 && p.NextRow == p.DocRow ? p.NextChar : int(text.size());
                words += tokens(text.mid(p.FirstChar, end - p.FirstChar));
            }
            sheets.push_back(words);
        }
        return sheets;
    }

    // The description of a goods row as the editor holds it now.
    QString descriptionShown(int row)
    {
        QTextDocument text;
        LoadRichText(text, ed->Tree().GlobalGridInfo.Row(row).Fields.value(2));
        return text.toPlainText();
    }

    // The cell of `row`'s description the clerk clicks.
    Clicked findRow(Row row)
    {
        TbnRtfTree &tree = ed->Tree();
        const auto sheetsShowing = [&tree](int goodsRow) {
            int n = 0;
            for (int s = 0; s < tree.PageCount(); ++s)
                n += tree.Page(s)->Grid->RowShowing(goodsRow) >= 0 ? 1 : 0;
            return n;
        };
        for (int s = 0; s < tree.PageCount(); ++s) {
            TbnGridOfPage *grid = tree.Page(s)->Grid;
            for (int r = 0; r < grid->RowCount(); ++r) {
                const TCellParam p = grid->GetCellsParam(2, r);
                const bool continued = r == 0 && p.FirstChar > 0;
                const bool found = (row == Row::OverTwoSheets && continued && sheetsShowing(p.DocRow) == 2)
                                   || (row == Row::OverThreeSheets && continued && sheetsShowing(p.DocRow) == 3
                                       && tree.Page(s + 1) && tree.Page(s + 1)->Grid->RowShowing(p.DocRow) == 0)
                                   || (row == Row::FirstSheetOfThree && r == grid->RowCount() - 1 && p.FirstChar == 0
                                       && sheetsShowing(p.DocRow) == 3)
                                   || (row == Row::LastOfASheet && r == grid->RowCount() - 1 && s + 1 < tree.PageCount()
                                       && p.FirstChar == 0 && sheetsShowing(p.DocRow) == 1)
                                   || (row == Row::FirstOfTheSecondSheet && s == 1 && r == 0 && p.FirstChar == 0);
                if (found)
                    return {grid, r};
            }
        }
        return {};
    }

    // Opens the draft, clicks `row`'s description, delivers `burst` with `keysPerStep` keys to a
    // step of the event queue, and checks what a clerk would: the editor stays on the sheet that
    // shows its caret, the description holds what a plain text box given the same keys holds,
    // the save (the burst's own, or one made afterwards) stores it and says so, and the sheets are
    // the printed pages. A burst that inserts a blank row before the typed one moves it one down.
    void typeFast(Row row, const std::function<Burst(const QString &before, int caret)> &makeBurst, int keysPerStep,
                  bool burstSaves = false, bool insertsRowBefore = false)
    {
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM dcod")).exec();
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM mcod")).exec();
        insertDraft(10);
        openLayout(kId);
        TbnRtfTree &tree = ed->Tree();
        const Clicked clicked = findRow(row);
        ASSERT_NE(clicked.grid, nullptr) << "the draft has such a row";
        const int goodsRow = clicked.grid->GetCellsParam(2, clicked.row).DocRow;
        const QString before = descriptionShown(goodsRow);
        QTest::mouseClick(clicked.grid, Qt::LeftButton, {}, clicked.grid->CellRect(2, clicked.row).center());
        settle();
        TbnQoxInplRichEdit &cell = *tree.CellEditor;
        ASSERT_EQ(cell.DocRow, goodsRow);
        const Burst burst = makeBurst(before, cell.Caret());

        // What a plain text box holds after the same keys, each handled before the next comes.
        QTextEdit plain;
        plain.setTabChangesFocus(true);
        plain.document()->setDocumentMargin(0);
        plain.document()->setDefaultFont(cell.document()->defaultFont());
        plain.setPlainText(before);
        plain.setFixedWidth(cell.width());
        plain.show();
        QTextCursor start(plain.document());
        start.setPosition(cell.Caret());
        plain.setTextCursor(start);
        for (const TestKey &k : burst.keys) {
            QKeyEvent event(QEvent::KeyPress, k.key, k.modifiers, k.text);
            QCoreApplication::sendEvent(&plain, &event);
        }
        plain.hide();

        deliver(burst, keysPerStep);

        EXPECT_TRUE(cell.isVisible()) << "the editor stays on the typed text";
        EXPECT_EQ(ed->window()->focusWidget(), &cell);
        const int typedRow = goodsRow + (insertsRowBefore ? 1 : 0);
        EXPECT_EQ(cell.DocRow, typedRow);
        EXPECT_EQ(cell.Caret(), plain.textCursor().position());
        if (auto *grid = qobject_cast<TbnGridOfPage *>(cell.parentWidget())) {
            int shownRow = 0;
            while (shownRow + 1 < grid->RowCount() && grid->CellRect(2, shownRow + 1).top() <= cell.y())
                ++shownRow;
            const TCellParam shown = grid->GetCellsParam(2, shownRow);
            EXPECT_EQ(shown.DocRow, cell.DocRow);
            EXPECT_LE(shown.FirstChar, cell.Caret());
            if (shown.NextRow == shown.DocRow && shown.NextChar >= 0) {
                EXPECT_LT(cell.Caret(), shown.NextChar) << "on the sheet that shows the caret's part";
            }
        } else {
            ADD_FAILURE() << "the editor is on no sheet";
        }
        if (!burstSaves)
            ed->aOKExecute();
        ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
        QString expected = plain.toPlainText();
        expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        QStringList rows;
        for (int r = 0; r < kRows; ++r)
            rows << (r == goodsRow ? expected : description(r));
        if (insertsRowBefore)
            rows.insert(goodsRow, QString());
        const QStringList stored = goods(kId, "d8");
        ASSERT_EQ(stored.size(), rows.size());
        for (int r = 0; r < stored.size(); ++r)
            EXPECT_EQ(stored[r].toStdString(), rows[r].toStdString())
                << "goods row " << r << ": every key stored, in its order, into its own row";

        const std::vector<QStringList> sheets = editorSheets();
        ed->hide();
        expectPrintedAs(sheets);
    }

    // Delivers the burst to the editor's window as the desktop delivers keys: `keysPerStep` keys,
    // then `stepsBetween` steps of the event queue (the layout goes on a message a step), and so
    // on; what the queue holds afterwards is run.
    void deliver(const Burst &burst, int keysPerStep, int stepsBetween = 1)
    {
        QWindow *window = ed->window()->windowHandle();
        ASSERT_NE(window, nullptr);
        for (std::size_t i = 0; i <= burst.keys.size(); ++i) {
            for (const auto &[at, step] : burst.steps)
                if (at == i)
                    QMetaObject::invokeMethod(ed.get(), step, Qt::QueuedConnection);
            if (i == burst.keys.size())
                break;
            const TestKey &k = burst.keys[i];
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, k.key, k.modifiers, k.text));
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, k.key, k.modifiers, k.text));
            if ((i + 1) % std::size_t(keysPerStep) == 0)
                for (int step = 0; step < stepsBetween; ++step)
                    QCoreApplication::sendPostedEvents();
        }
        settle();
    }

    // The sheets of the editor are the pages the stored certificate prints on, word for word.
    void expectPrintedAs(const std::vector<QStringList> &sheets)
    {
        const std::vector<QStringList> pages = printedPages();
        ASSERT_EQ(pages.size(), sheets.size()) << "as many pages print as the editor shows sheets";
        for (std::size_t s = 0; s < sheets.size(); ++s)
            EXPECT_EQ(pages[s].join(' ').toStdString(), sheets[s].join(' ').toStdString())
                << "sheet " << s + 1 << " prints as page " << s + 1;
    }

    // Per page of the printed copy: the description words on it.
    std::vector<QStringList> printedPages()
    {
        run.PrinterName = PdfPrinterName;
        const QString pdf = folder.file(QStringLiteral("draft.pdf"));
        TfView view(store, kGuid, nullptr, run);
        view.Hooks.currentId = [] { return std::optional<qint64>(kId); };
        view.show();
        view.PrintReport(pmCopy, QString(), 1, true,
                         [&](const TPreparedPages &pages, const TPrintOptions &options) { ExportPdf(pages, pdf, options); });
        view.hide();
        run.PrinterName.clear();
        std::vector<QStringList> pages;
        for (const QString &page : TestSupport::PdfPages(pdf))
            pages.push_back(tokens(page));
        return pages;
    }
};

// Sizes outside the font menu's 6 to 10 (never stored, a restore's 0, a project's 11 or 12) lay
// out as they print.
TEST_F(SheetsArePages, ADraftsSheetsArePrintedPagesAtTheSizesItStores)
{
    const QVariant sizes[] = {10, 8, QVariant(), 0, 11, 12};
    for (const QVariant &size : sizes) {
        SCOPED_TRACE(size.isNull() ? std::string("NULL") : size.toString().toStdString());
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM dcod")).exec();
        Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM mcod")).exec();
        insertDraft(size);
        openLayout(kId);
        const std::vector<QStringList> sheets = editorSheets();
        ed->hide();
        const std::vector<QStringList> pages = printedPages();

        ASSERT_GE(sheets.size(), 3u) << "the goods flow over sheets";
        ASSERT_EQ(pages.size(), sheets.size()) << "as many pages print as the editor shows sheets";
        QStringList all;
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            EXPECT_EQ(pages[s].join(' ').toStdString(), sheets[s].join(' ').toStdString())
                << "sheet " << s + 1 << " prints as page " << s + 1;
            all += pages[s];
        }
        QStringList expected;
        for (int r = 0; r < kRows; ++r)
            expected += tokens(description(r));
        EXPECT_EQ(all.join(' ').toStdString(), expected.join(' ').toStdString()) << "every word prints once, in order";
    }
}

// Keys that come faster than the sheets are laid out again (a scanner, a text expander, a remote
// session delivering its buffer) into descriptions that run on over sheets and beside the breaks:
// at the start, middle and end of a description over two sheets and of one over three, at the end
// of a sheet's last row and the start of the second sheet's first. Every character is stored in
// its order into its own row, the editor stays on the typed text, and the sheets are the printed
// pages however fast the keys come.
TEST_F(SheetsArePages, KeysFasterThanTheLayoutAreStoredInOrderAndTheSheetsStayThePages)
{
    // The keys that take the caret from where the click put it to where the typing goes.
    enum class Lead { None, TextStart, TextEnd, HalfTheFirstPart, TenWordsOn };
    const struct
    {
        const char *what;
        Row row;
        Lead lead;
    } places[] = {{"over two sheets, Ctrl+Home: the text's start", Row::OverTwoSheets, Lead::TextStart},
                  {"over two sheets, Ctrl+Home, then words on: the middle of the first sheet's part", Row::OverTwoSheets,
                   Lead::HalfTheFirstPart},
                  {"over two sheets, clicked on the next sheet: where the text breaks", Row::OverTwoSheets, Lead::None},
                  {"over two sheets, Ctrl+End: the text's end", Row::OverTwoSheets, Lead::TextEnd},
                  {"over three sheets, Ctrl+Home: the text's start", Row::OverThreeSheets, Lead::TextStart},
                  {"over three sheets, clicked on the middle sheet, then words on: its part's middle",
                   Row::OverThreeSheets, Lead::TenWordsOn},
                  {"over three sheets, Ctrl+End: the text's end", Row::OverThreeSheets, Lead::TextEnd},
                  {"a sheet's last row, which ends there: its start", Row::LastOfASheet, Lead::TextStart},
                  {"a sheet's last row, which ends there: its end", Row::LastOfASheet, Lead::TextEnd},
                  {"the second sheet's first row: its start", Row::FirstOfTheSecondSheet, Lead::TextStart}};
    const struct
    {
        const char *what;
        int keysPerStep; // keys delivered before one step of the event queue runs
    } speeds[] = {{"a key a step", 1}, {"three keys a step", 3}, {"eight keys a step", 8}, {"every key at once", 100000}};

    for (const auto &place : places) {
        for (const auto &speed : speeds) {
            SCOPED_TRACE(std::string(place.what) + ", " + speed.what);
            typeFast(place.row, [lead = place.lead](const QString &before, int caret) {
                Burst b;
                if (lead == Lead::TextStart || lead == Lead::HalfTheFirstPart)
                    press(b, Qt::Key_Home, 1, Qt::ControlModifier);
                if (lead == Lead::HalfTheFirstPart)
                    press(b, Qt::Key_Right, int(before.left(caret).split(QLatin1Char(' '), Qt::SkipEmptyParts).size()) / 2,
                          Qt::ControlModifier);
                if (lead == Lead::TenWordsOn)
                    press(b, Qt::Key_Right, 10, Qt::ControlModifier);
                if (lead == Lead::TextEnd)
                    press(b, Qt::Key_End, 1, Qt::ControlModifier);
                typeText(b, typedWords(40));
                return b;
            }, speed.keysPerStep);
        }
    }
}

// The neighbours of fast typing: keys that delete (so that a sheet must go, or across the break),
// Ctrl+Z and Ctrl+Y, Enter, a paste, caret moves between the words, a font size picked, and a save
// or a leave right after the burst. What is stored is what the keys make of the text, into the
// row they were typed in, the save telling the truth, and the sheets stay the printed pages.
TEST_F(SheetsArePages, KeysThatDeleteUndoMoveAndSaveFasterThanTheLayoutLoseNothing)
{
    const auto typing = [](std::function<void(Burst &)> keys) {
        return [keys](const QString &, int) {
            Burst b;
            keys(b);
            return b;
        };
    };
    // Ctrl+`lead`, `first` typed, the clerk's `step`, then `then` typed.
    const auto aroundStep = [](int lead, const QString &first, const std::function<void()> &step, const QString &then) {
        return [=](const QString &, int) {
            Burst b;
            press(b, lead, 1, Qt::ControlModifier);
            typeText(b, first);
            b.steps.push_back({b.keys.size(), step});
            typeText(b, then);
            return b;
        };
    };
    const struct
    {
        const char *what;
        Row row;
        std::function<Burst(const QString &, int)> burst;
        bool burstSaves;
        bool insertsRowBefore = false;
    } cases[] = {
        {"Ctrl+End on a text's first sheet of three, nothing typed: the editor goes to the last", Row::FirstSheetOfThree,
         typing([](Burst &b) { press(b, Qt::Key_End, 1, Qt::ControlModifier); }), false},
        {"Ctrl+End, then Ctrl+Home, nothing typed: the editor comes back to the first", Row::FirstSheetOfThree,
         typing([](Burst &b) { press(b, Qt::Key_End, 1, Qt::ControlModifier); press(b, Qt::Key_Home, 1, Qt::ControlModifier); }),
         false},
        {"Backspace held at the end of a text over two sheets: the text and a sheet go", Row::OverTwoSheets,
         typing([](Burst &b) { press(b, Qt::Key_End, 1, Qt::ControlModifier); press(b, Qt::Key_Backspace, 600); }), false},
        {"Delete held at the start of a text over three sheets", Row::OverThreeSheets,
         typing([](Burst &b) { press(b, Qt::Key_Home, 1, Qt::ControlModifier); press(b, Qt::Key_Delete, 600); }), false},
        {"Backspace held where the text breaks: back across the break", Row::OverTwoSheets,
         typing([](Burst &b) { press(b, Qt::Key_Backspace, 80); }), false},
        {"Delete held before the break: on across it", Row::OverTwoSheets,
         typing([](Burst &b) { press(b, Qt::Key_Left, 30); press(b, Qt::Key_Delete, 80); }), false},
        {"Ctrl+Z right after the click, with nothing typed", Row::OverTwoSheets,
         typing([](Burst &b) { press(b, Qt::Key_Z, 5, Qt::ControlModifier); typeText(b, QStringLiteral("t98w000 ")); }), false},
        {"typed at a sheet's last row, then Ctrl+Z, Ctrl+Y and more typed", Row::LastOfASheet, typing([](Burst &b) {
             press(b, Qt::Key_Home, 1, Qt::ControlModifier);
             typeText(b, typedWords(40));
             press(b, Qt::Key_Z, 3, Qt::ControlModifier);
             press(b, Qt::Key_Y, 1, Qt::ControlModifier);
             typeText(b, QStringLiteral("t98w000 "));
         }), false},
        {"typed at a text's start over two sheets, then Ctrl+Z", Row::OverTwoSheets, typing([](Burst &b) {
             press(b, Qt::Key_Home, 1, Qt::ControlModifier);
             typeText(b, typedWords(40));
             press(b, Qt::Key_Z, 1, Qt::ControlModifier);
         }), false},
        {"Enter after every word at a text's start", Row::OverTwoSheets, typing([](Burst &b) {
             press(b, Qt::Key_Home, 1, Qt::ControlModifier);
             typeText(b, typedWords(40, 97).trimmed().replace(QLatin1Char(' '), QLatin1Char('\n')) + QLatin1Char('\n'));
         }), false},
        {"7,000 characters pasted at a text's start over three sheets", Row::OverThreeSheets, typing([](Burst &b) {
             QGuiApplication::clipboard()->setText(typedWords(1000, 96).left(7000));
             press(b, Qt::Key_Home, 1, Qt::ControlModifier);
             press(b, Qt::Key_V, 1, Qt::ControlModifier);
             typeText(b, QStringLiteral("t98w000 "));
         }), false},
        {"Down and Up between the typed words", Row::OverTwoSheets, typing([](Burst &b) {
             press(b, Qt::Key_Home, 1, Qt::ControlModifier);
             typeText(b, typedWords(10, 95));
             press(b, Qt::Key_Down, 12);
             typeText(b, typedWords(10, 94));
             press(b, Qt::Key_Up, 5);
             typeText(b, typedWords(10, 93));
         }), false},
        {"a column's font size picked in the middle of the typing", Row::OverTwoSheets,
         aroundStep(Qt::Key_Home, typedWords(20), [this] { ed->aFontSize[1]->trigger(); }, typedWords(20, 98)), false},
        {"a column's font size picked, then Ctrl+V and typing at once", Row::OverTwoSheets,
         [this, aroundStep](const QString &, int) {
             QGuiApplication::clipboard()->setText(typedWords(30, 92));
             Burst b = aroundStep(Qt::Key_Home, typedWords(5), [this] { ed->aFontSize[3]->trigger(); }, QString())({}, 0);
             press(b, Qt::Key_V, 1, Qt::ControlModifier);
             typeText(b, typedWords(20, 98));
             return b;
         }, false},
        {"\"Вставить макростроку\" in the middle of the typing: a blank row before the typed one", Row::OverTwoSheets,
         aroundStep(Qt::Key_End, typedWords(20), [this] { ed->aInsertMacro->trigger(); }, typedWords(20, 98)), false, true},
        {"\"Сохранить\" right after the typing", Row::OverTwoSheets,
         aroundStep(Qt::Key_Home, typedWords(40), [this] { ed->aOk->trigger(); }, QString()), true},
        {"the page left right after the typing, its question answered as it stands", Row::OverThreeSheets,
         aroundStep(Qt::Key_End, typedWords(40), [this] { EXPECT_TRUE(ed->canLeave()) << "the page is left"; }, QString()), true},
    };
    const struct
    {
        const char *what;
        int keysPerStep;
    } speeds[] = {{"a key a step", 1}, {"three keys a step", 3}, {"every key at once", 100000}};

    for (const auto &c : cases) {
        for (const auto &speed : speeds) {
            SCOPED_TRACE(std::string(c.what) + ", " + speed.what);
            typeFast(c.row, c.burst, speed.keysPerStep, c.burstSaves, c.insertsRowBefore);
        }
    }
}

// A description over three sheets loses or gets back more than a sheet's text a key at a time:
// Delete held at its start, where the middle sheet takes it on and before its end, Backspace held
// at its end, a cut of a selection over a sheet's break made either way, its undo and its redo.
// However fast the keys come (the layout caught up between keys, ever behind, all keys at once), after every burst and the Ctrl+S that follows it the
// row stores what the keys made of it and the sheets are the printed pages: keys that leave the
// caret where it is (Delete, a cut of a selection made backwards) lay the sheets out as keys that
// move it do.
TEST_F(SheetsArePages, MoreThanASheetDeletedCutOrUndoneKeyByKeyLeavesTheSheetsThePages)
{
    const auto keys = [](std::initializer_list<std::tuple<int, int, Qt::KeyboardModifiers>> presses) {
        Burst b;
        for (const auto &[key, times, modifiers] : presses)
            press(b, key, times, modifiers);
        return b;
    };
    constexpr auto none = Qt::NoModifier;
    constexpr auto ctrl = Qt::ControlModifier;
    const auto cutAndUndo = [&](int selectKey, int moveFirst) {
        return std::vector<Burst>{keys({{Qt::Key_Home, 1, ctrl}, {Qt::Key_Right, moveFirst, none},
                                        {selectKey, 1800, Qt::ShiftModifier}, {Qt::Key_X, 1, ctrl}}),
                                  keys({{Qt::Key_Z, 1, ctrl}}), keys({{Qt::Key_Y, 1, ctrl}})};
    };
    const struct
    {
        const char *what;
        Row row;
        std::vector<Burst> bursts;
    } cases[] = {
        {"Delete held at the text's start", Row::FirstSheetOfThree,
         {keys({{Qt::Key_Home, 1, ctrl}, {Qt::Key_Delete, 1000, none}}), keys({{Qt::Key_Delete, 1000, none}})}},
        {"Delete held where the middle sheet takes the text on", Row::OverThreeSheets,
         {keys({{Qt::Key_Delete, 1000, none}}), keys({{Qt::Key_Delete, 1000, none}})}},
        {"Delete held 2,000 characters before the text's end", Row::FirstSheetOfThree,
         {keys({{Qt::Key_End, 1, ctrl}, {Qt::Key_Left, 2000, none}}), keys({{Qt::Key_Delete, 1000, none}}),
          keys({{Qt::Key_Delete, 1000, none}})}},
        {"Backspace held at the text's end", Row::FirstSheetOfThree,
         {keys({{Qt::Key_End, 1, ctrl}, {Qt::Key_Backspace, 1000, none}}), keys({{Qt::Key_Backspace, 1000, none}})}},
        {"1,800 characters over a break selected backwards, cut, the cut undone and done again", Row::FirstSheetOfThree,
         cutAndUndo(Qt::Key_Left, 1800)},
        {"the same selected forwards", Row::FirstSheetOfThree, cutAndUndo(Qt::Key_Right, 0)},
    };
    const struct
    {
        const char *what;
        int keysPerStep;
        int stepsBetween;
    } speeds[] = {{"a key once the layout is done", 1, 40}, {"eight keys a step: the layout ever behind", 8, 1},
                  {"every key at once", 100000, 1}};

    for (const auto &c : cases) {
        for (const auto &speed : speeds) {
            SCOPED_TRACE(std::string(c.what) + ", " + speed.what);
            Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM dcod")).exec();
            Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM mcod")).exec();
            insertDraft(10);
            openLayout(kId);
            QApplication::setActiveWindow(ed.get());
            const Clicked clicked = findRow(c.row);
            ASSERT_NE(clicked.grid, nullptr) << "the draft has such a row";
            const int goodsRow = clicked.grid->GetCellsParam(2, clicked.row).DocRow;
            QTest::mouseClick(clicked.grid, Qt::LeftButton, {}, clicked.grid->CellRect(2, clicked.row).center());
            settle();
            TbnQoxInplRichEdit &cell = *ed->Tree().CellEditor;
            ASSERT_EQ(cell.DocRow, goodsRow);
            const std::size_t sheetsBefore = editorSheets().size();
            std::size_t fewestSheets = sheetsBefore;

            // What a plain text box holds after the same keys, each handled before the next comes.
            QTextEdit plain;
            plain.setPlainText(descriptionShown(goodsRow));
            QTextCursor start(plain.document());
            start.setPosition(cell.Caret());
            plain.setTextCursor(start);
            for (std::size_t b = 0; b < c.bursts.size(); ++b) {
                SCOPED_TRACE("after burst " + std::to_string(b + 1));
                for (const TestKey &k : c.bursts[b].keys) {
                    QKeyEvent event(QEvent::KeyPress, k.key, k.modifiers, k.text);
                    QCoreApplication::sendEvent(&plain, &event);
                }
                deliver(c.bursts[b], speed.keysPerStep, speed.stepsBetween);
                ASSERT_EQ(QApplication::focusWidget(), &cell);
                QTest::keyClick(&cell, Qt::Key_S, Qt::ControlModifier);
                settle();
                ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
                EXPECT_EQ(goods(kId, "d8").value(goodsRow).toStdString(), plain.toPlainText().toStdString());
                const std::vector<QStringList> sheets = editorSheets();
                expectPrintedAs(sheets);
                fewestSheets = std::min(fewestSheets, sheets.size());
                // The printout's window gone, the clerk is back in the editor.
                settle();
                QApplication::setActiveWindow(ed.get());
                settle();
            }
            EXPECT_LT(fewestSheets, sheetsBefore) << "the keys take more than a sheet's text away";
            ed->hide();
        }
    }
}

} // namespace
