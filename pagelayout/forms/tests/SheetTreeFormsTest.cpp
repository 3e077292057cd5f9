// The sheet forms on a real sheet tree: the first sheet's live header and footer, the
// continuation sheets' header and footer copy, and the changes they report.
#include "SheetFixture.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/TemplateSheets.h"
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/MainHeader.h"
#include "pagelayout/forms/SheetForms.h"
#include "pagelayout/tests/GoodsTexts.h"
#include "store/CertEditBuffer.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using namespace RegisterTest;

namespace {

// Builds a whole sheet tree from the template and checks which forms its pages get and that their
// edits are reported. The forms are attached first, then rows, columns and page size are given,
// and the tree is shown. Pages are looked at only after settle(), which runs the event loop a
// fixed 400 times so that layout work queued as events can finish.
void settle()
{
    for (int i = 0; i < 400; ++i)
        QCoreApplication::processEvents();
}

TEST(SheetTreeForms, FirstSheetEditsAndFurtherSheetsShowItsNumberAndFooter)
{
    SheetStore s;
    s.buffer.setValue(CertParam::RefereceNo, QStringLiteral("RUBY1001000042"));
    s.buffer.setValue(CertParam::RefNumCC, QStringLiteral("BY"));
    s.buffer.setValue(CertParam::RefNumNum, 42);
    s.buffer.setValue(CertParam::RefNumG, 1);
    int changes = 0;
    TbnRtfTree tree;
    tree.resize(1024, 768);
    // The callback counts every reported change into `changes`, which is declared before the tree
    // and so outlives it.
    AttachSheetForms(tree, {&s.report, &s.buffer, kToday, nullptr, [&] { ++changes; }, s.run.TppNumber, s.run.AddressTPP});
    const std::optional<TemplateSheets> geometry = SheetsFromTemplate(s.report);
    ASSERT_TRUE(geometry);
    // Forty rows of thirty words each are more than one page holds, which forces a continuation
    // sheet.
    for (int r = 0; r < 40; ++r)
        tree.GlobalGridInfo.Add({rtfOf(QString::number(r + 1)), rtfOf(words(30, "товар")), rtfOf("0902"), rtfOf("П"),
                                 rtfOf("3 кг"), rtfOf("счёт")});
    tree.SetGridColumns(geometry->ColWidths, 2, 2, 1, 1);
    tree.SetPageSize(geometry->PageWidth, geometry->PageHeight);
    tree.show();
    settle();
    // Has to be an assertion that stops the test, as Page(1) is used below.
    ASSERT_GE(tree.PageCount(), 2);
    TfMainHeader *header = FirstHeader(tree);
    ASSERT_NE(header, nullptr);
    // The second page gets the other header class, but the same footer class in its copy role.
    EXPECT_NE(qobject_cast<TfContinueHeader *>(tree.Page(1)->Header), nullptr);
    auto *copy = qobject_cast<TfCommonFooter *>(tree.Page(1)->Footer);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsFirst());
    ASSERT_NE(FirstFooter(tree), nullptr);
    EXPECT_TRUE(FirstFooter(tree)->IsFirst());
    // The number 42 is padded to six digits, and the year digit stays the stored 1.
    EXPECT_EQ(header->GetRefNumText(), QStringLiteral("RUBY1001000042"));
    header->MemoTransport->setPlainText(QStringLiteral("Авто"));
    FirstFooter(tree)->EditPeople->setText(QStringLiteral("Петров"));
    // One edit in the header and one in the footer, so both forms must be wired to the callback.
    EXPECT_GE(changes, 2);
    const QDir dir(QString::fromLocal8Bit(qgetenv("QZ7_RENDER_DIR")));
    if (!dir.path().isEmpty() && dir.exists()) {
        tree.grab().save(dir.filePath(QStringLiteral("sheet-tree-first.png")));
        tree.Page(1)->grab().save(dir.filePath(QStringLiteral("sheet-tree-second.png")));
    }
}

} // namespace
