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

#include <QKeyEvent>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace LayoutTestSupport;

constexpr qint64 kId = 1;
constexpr int kRows = 30;
constexpr int kLongRow = 11;

// The description of goods row r: words that name their row and place ("t11w042"), of varied
// lengths; row kLongRow about 1,400 characters long.
QString description(int r)
{
    const int count = r == kLongRow ? 160 : 4 + (r * 7) % 23;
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

    // Keys as the window delivers them, each to whatever has the focus when it arrives; the event
    // queue runs one step after every `keysPerStep` of them.
    void deliverKeys(const std::vector<TestKey> &keys, int keysPerStep)
    {
        QWindow *window = ed->window()->windowHandle();
        ASSERT_NE(window, nullptr);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const TestKey &k = keys[i];
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, k.key, k.modifiers, k.text));
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, k.key, k.modifiers, k.text));
            if ((i + 1) % std::size_t(keysPerStep) == 0)
                QCoreApplication::sendPostedEvents();
        }
    }

    // The description of a goods row as the editor holds it now.
    QString descriptionShown(int row)
    {
        QTextDocument text;
        LoadRichText(text, ed->Tree().GlobalGridInfo.Row(row).Fields.value(2));
        return text.toPlainText();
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
// session delivering its buffer) into a description that runs on to the next sheet: at its start,
// in its middle, at the sheet's break and at its end. Every character is stored in its order, the
// editor stays on the typed text, and the sheets are the printed pages however fast the keys come.
TEST_F(SheetsArePages, KeysFasterThanTheLayoutAreStoredInOrderAndTheSheetsStayThePages)
{
    enum class Where { Start, Middle, Break, End };
    const struct
    {
        const char *what;
        Where where;
    } places[] = {{"Ctrl+Home: the text's start", Where::Start},
                  {"Ctrl+Home, then words on: the middle of the first sheet's part", Where::Middle},
                  {"clicked on the next sheet: where the text breaks", Where::Break},
                  {"Ctrl+End: the text's end", Where::End}};
    const struct
    {
        const char *what;
        int keysPerStep; // keys delivered before one step of the event queue runs
    } speeds[] = {{"a key a step", 1}, {"three keys a step", 3}, {"eight keys a step", 8}, {"every key at once", 100000}};
    QStringList typedWords;
    for (int i = 0; i < 40; ++i)
        typedWords << QStringLiteral("t99w%1").arg(i, 3, 10, QLatin1Char('0'));
    const QString typed = QLatin1Char(' ') + typedWords.join(QLatin1Char(' ')) + QLatin1Char(' ');

    for (const auto &place : places) {
        for (const auto &speed : speeds) {
            SCOPED_TRACE(std::string(place.what) + ", " + speed.what);
            Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM dcod")).exec();
            Platform::Sql::Statement(db(), QStringLiteral("DELETE FROM mcod")).exec();
            insertDraft(10);
            openLayout(kId);
            TbnRtfTree &tree = ed->Tree();
            int sheet = -1;
            TCellParam part;
            for (int s = 0; s + 1 < tree.PageCount() && sheet < 0; ++s) {
                const TbnGridOfPage *grid = tree.Page(s)->Grid;
                part = grid->GetCellsParam(2, grid->RowCount() - 1);
                if (part.NextRow == part.DocRow && part.NextChar > part.FirstChar)
                    sheet = s;
            }
            ASSERT_GE(sheet, 0) << "a description runs on to the next sheet";
            ASSERT_EQ(part.FirstChar, 0);
            const QString before = descriptionShown(part.DocRow);
            TbnGridOfPage *next = tree.Page(sheet + 1)->Grid;
            QTest::mouseClick(next, Qt::LeftButton, {}, next->CellRect(2, 0).center());
            settle();
            TbnQoxInplRichEdit &cell = *tree.CellEditor;
            ASSERT_EQ(cell.DocRow, part.DocRow);
            ASSERT_EQ(cell.Caret(), part.NextChar);

            std::vector<TestKey> keys;
            int at = part.NextChar;
            if (place.where == Where::Start || place.where == Where::Middle) {
                keys.push_back({Qt::Key_Home, Qt::ControlModifier, QString()});
                at = 0;
            }
            if (place.where == Where::Middle) {
                const QStringList firstPart = before.left(part.NextChar).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                for (int w = 0; w < firstPart.size() / 2; ++w) {
                    keys.push_back({Qt::Key_Right, Qt::ControlModifier, QString()});
                    at += int(firstPart[w].size()) + 1;
                }
            }
            if (place.where == Where::End) {
                keys.push_back({Qt::Key_End, Qt::ControlModifier, QString()});
                at = int(before.size());
            }
            for (const QChar ch : typed)
                keys.push_back({int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch)});
            deliverKeys(keys, speed.keysPerStep);
            settle();

            EXPECT_TRUE(cell.isVisible()) << "the editor stays on the typed text";
            EXPECT_EQ(ed->window()->focusWidget(), &cell);
            EXPECT_EQ(cell.Caret(), at + typed.size()) << "the caret stays after the typed text";
            if (auto *grid = qobject_cast<TbnGridOfPage *>(cell.parentWidget())) {
                int row = 0;
                while (row + 1 < grid->RowCount() && grid->CellRect(2, row + 1).top() <= cell.y())
                    ++row;
                const TCellParam shown = grid->GetCellsParam(2, row);
                EXPECT_EQ(shown.DocRow, cell.DocRow);
                EXPECT_LE(shown.FirstChar, cell.Caret());
                if (shown.NextRow == shown.DocRow && shown.NextChar >= 0) {
                    EXPECT_LT(cell.Caret(), shown.NextChar) << "on the sheet that shows the caret's part";
                }
            } else {
                ADD_FAILURE() << "the editor is on no sheet";
            }
            ed->aOKExecute();
            ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
            EXPECT_EQ(goods(kId, "d8").value(part.DocRow).toStdString(), (before.left(at) + typed + before.mid(at)).toStdString())
                << "every key stored, in its order";

            const std::vector<QStringList> sheets = editorSheets();
            ed->hide();
            const std::vector<QStringList> pages = printedPages();
            ASSERT_EQ(pages.size(), sheets.size()) << "as many pages print as the editor shows sheets";
            for (std::size_t s = 0; s < sheets.size(); ++s)
                EXPECT_EQ(pages[s].join(' ').toStdString(), sheets[s].join(' ').toStdString())
                    << "sheet " << s + 1 << " prints as page " << s + 1;
        }
    }
}

} // namespace
