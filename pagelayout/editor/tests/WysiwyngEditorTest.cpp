// The page-layout editor page: a certificate whose goods run over two sheets opened, edited and
// saved, the rows read back and compared with what the form editor stores for the same content;
// leaving with unsaved edits.
#include "pagelayout/editor/tests/LayoutFixture.h"

#include "core/store/Certificates.h"
#include "core/store/ParamQuery.h"
#include "core/common/CommonQZ7.h"
#include "pagelayout/InplRichEdit.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/MainHeader.h"
#include "pagelayout/forms/SheetForms.h"
#include "pagelayout/tests/GoodsTexts.h"
#include "Platform/Dialogs.h"
#include "register/tests/RegisterFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using namespace RegisterTest;
using Platform::MsgButton;

namespace {

using namespace LayoutTestSupport;

struct LayoutTest : ::testing::Test, Layout
{
};

TEST_F(LayoutTest, GoodsOverTwoSheetsAreEditedSavedAndReadBack)
{
    insertLong(1, 30);
    openLayout(1);
    TbnRtfTree &tree = ed->Tree();
    ASSERT_GE(tree.PageCount(), 2);
    ASSERT_EQ(tree.GlobalGridInfo.Count(), 30);
    EXPECT_FALSE(ed->Changed());
    TfMainHeader *header = FirstHeader(tree);
    ASSERT_NE(header, nullptr);
    header->MemoTransport->setPlainText(QStringLiteral("Авто"));
    EXPECT_TRUE(ed->Changed());

    // The last row goes, a new one is added and filled, the first two change places.
    tree.CellEditor->DocRow = 29;
    ed->aDeleteMacroExecute();
    settle();
    ed->aAddMacroExecute();
    settle();
    ASSERT_EQ(tree.GlobalGridInfo.Count(), 30);
    tree.GlobalGridInfo.Row(29).Fields[2] = rtfOf(QStringLiteral("Новый\nтовар"));
    tree.CellEditor->DocRow = 0;
    ed->MoveMacro(1);
    settle();
    tree.CellEditor->Column = 2;
    ed->SetColumnFontSize(7);
    settle();
    EXPECT_EQ(tree.GlobalGridInfo.FontSize(2), 7);
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    EXPECT_EQ(EditMode, emEdit);
    EXPECT_EQ(wide(1, "d3"), QStringLiteral("Авто"));
    const QStringList d6 = goods(1, "d6");
    ASSERT_EQ(d6.size(), 30);
    EXPECT_EQ(d6.mid(0, 3), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(goods(1, "d8").last(), QStringLiteral("Новый\r\nтовар"));
    EXPECT_EQ(goods(1, "d71").mid(0, 2), (QStringList{QStringLiteral("5"), QString()})) << "the joined column splits back";
    EXPECT_EQ(goods(1, "d72").mid(0, 2), (QStringList{QStringLiteral("ящиков"), QStringLiteral("ящиков")}));
    EXPECT_EQ(column(1, "fSize8").toInt(), 7);
    EXPECT_EQ(column(1, "fSize7").toInt(), 10);
    EXPECT_FALSE(log.withId(0x40007301).isEmpty());
    const QDir dir(QString::fromLocal8Bit(qgetenv("QZ7_RENDER_DIR")));
    if (!dir.path().isEmpty() && dir.exists())
        ed->grab().save(dir.filePath(QStringLiteral("wysiwyng-editor.png")));
}

TEST_F(LayoutTest, AnUnchangedSaveStoresTheGoodsAsTheFormEditorDoes)
{
    insertLong(1, 12);
    EditMode = emEdit;
    ASSERT_TRUE(certs.SetEditFields(1));
    EditId = 1;
    form->FormShow();
    form->aOKExecute();
    ASSERT_FALSE(form->Modified) << lastMessage().toStdString();
    const QStringList byForm = allGoods(1);
    openLayout(1);
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    EXPECT_EQ(allGoods(1), byForm);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), 1);
}

struct ModeCase
{
    quint8 mode;
    int sourceStatus;
    int savedStatus;
    bool newRow;
};

class LayoutModes : public ::testing::TestWithParam<ModeCase>, public Layout
{
};

TEST_P(LayoutModes, OpenEditSaveAndReadBack)
{
    const ModeCase c = GetParam();
    insertLong(1, 25);
    Platform::Sql::Statement(db(), QStringLiteral("UPDATE mcod SET STATUS = ?")).bindInt64(0, c.sourceStatus).exec();
    EditMode = c.mode;
    DuplicateEdit = c.mode == emDuplicate;
    if (c.mode == emNew)
        ASSERT_TRUE(certs.NewCertificate());
    else if (c.mode == emEdit) {
        ASSERT_TRUE(certs.SetEditFields(1));
        EditId = 1;
    } else
        ASSERT_TRUE(certs.Template(1, c.mode == emDuplicate));
    ed->show();
    settle();
    const int rows = c.mode == emNew ? 1 : 25;
    ASSERT_EQ(ed->Tree().GlobalGridInfo.Count(), rows);
    EXPECT_EQ(ed->Changed(), c.mode != emEdit) << "a certificate not yet stored is unsaved from the start";
    TfMainHeader *header = FirstHeader(ed->Tree());
    ASSERT_NE(header, nullptr);
    // The sheets have no box 14: the buffer's is what the certificate keeps.
    certs.Buffer().setValue(CertParam::actPresent14, true);
    if (c.mode == emNew) {
        header->MemoExporter->setPlainText(QStringLiteral("ООО «Ромашка»"));
        header->MemoImporter->setPlainText(QStringLiteral("ОАО «Минск»"));
        header->EditShowCountru->setText(QStringLiteral("Беларусь"));
        header->EditCC->setText(QStringLiteral("BY"));
        header->EditNumberPaper->setText(QStringLiteral("0000123"));
        FirstFooter(ed->Tree())->EditPeople13->setText(QStringLiteral("Петров"));
    }
    ed->Tree().GlobalGridInfo.Row(rows - 1).Fields[5] = rtfOf(QStringLiteral("счёт 2"));
    if (c.mode == emDuplicate)
        dialogs.answerNext(MsgButton::Yes);   // a duplicate cannot be changed once saved
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    const qint64 id = EditId;
    EXPECT_EQ(id != 1, c.newRow);
    EXPECT_EQ(column(id, "STATUS").toInt(), c.savedStatus);
    const QStringList d11 = goods(id, "d11");
    ASSERT_EQ(d11.size(), rows);
    EXPECT_EQ(d11.last(), QStringLiteral("счёт 2"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mcod")), c.newRow ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, LayoutModes,
                         ::testing::Values(ModeCase{emNew, csDraft, csDraft, true},
                                           ModeCase{emEdit, csDraft, csDraft, false},
                                           ModeCase{emEdit, csCopyDraft, csCopyDraft, false},
                                           ModeCase{emTemplate, csIssued, csCopyDraft, true},
                                           ModeCase{emInsteadAnnulled, csAnnulled, csInsteadDraft, true},
                                           ModeCase{emDuplicate, csIssued, csDuplicate, true}));

TEST_F(LayoutTest, AGoodsCellPicksFromItsColumnsDictionaryAndAddsToIt)
{
    insertLong(1, 3);
    QList<int> asked;
    QStringList added;
    ed->Picks.goods = [&](int column, const QString &) {
        asked << column;
        return std::optional<QString>(QStringLiteral("мешки"));
    };
    ed->Picks.addGoods = [&](int column, const QString &text) { added << QString::number(column) + text; };
    openLayout(1);
    TbnQoxInplRichEdit &cell = *ed->Tree().CellEditor;
    cell.DocRow = 1;
    cell.Column = 0;
    ed->aSelectFromDictionaryExecute();
    EXPECT_TRUE(asked.isEmpty()) << "box 6 has no dictionary";
    cell.Column = 1;
    ed->aSelectFromDictionaryExecute();
    settle();
    EXPECT_EQ(asked, QList<int>{1});
    EXPECT_TRUE(ed->Changed());
    cell.DocRow = 0;
    cell.Column = 2;
    ed->aAddToDictionaryExecute();
    EXPECT_EQ(added.size(), 1);
    EXPECT_TRUE(added.value(0).startsWith(QStringLiteral("2товар0 "))) << added.value(0).toStdString();
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << lastMessage().toStdString();
    EXPECT_EQ(goods(1, "d72"), (QStringList{QStringLiteral("ящиков"), QStringLiteral("мешки"), QStringLiteral("ящиков")}));
    EXPECT_EQ(goods(1, "d71"), (QStringList{QString(), QString(), QString()})) << "the picked kind replaces the count too";
}

TEST_F(LayoutTest, LeavingWithUnsavedEditsAsks)
{
    const struct
    {
        const char *what;
        MsgButton answer;
        bool saved;
    } cases[] = {{"Yes saves", MsgButton::Yes, true}, {"No discards", MsgButton::No, false}};
    insertLong(1, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openLayout(1);
        EXPECT_TRUE(ed->canLeave()) << "nothing changed: nothing asked";
        FirstHeader(ed->Tree())->MemoTransport->setPlainText(QString::fromLatin1(c.what));
        const int asked = int(dialogs.messages().size());
        dialogs.answerNext(c.answer);
        EXPECT_TRUE(ed->canLeave());
        EXPECT_EQ(int(dialogs.messages().size()), asked + 1);
        EXPECT_FALSE(ed->Changed());
        EXPECT_EQ(wide(1, "d3") == QString::fromLatin1(c.what), c.saved);
        ed->hide();
    }
}

TEST_F(LayoutTest, ATemplateWithoutItsObjectsIsRefused)
{
    insertLong(1, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QZ7.fr3"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>");
    f.close();
    ed->TemplatePath = [path] { return path; };
    openLayout(1);
    EXPECT_TRUE(lastMessage().startsWith(GetCaption(0x40001413).left(20))) << lastMessage().toStdString();
    EXPECT_EQ(ed->Tree().PageCount(), 0);
}

} // namespace
