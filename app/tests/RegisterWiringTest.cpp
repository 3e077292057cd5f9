// Tests of the register inside the main window, on the demo program folder: the list action
// shows it, the main window follows its current certificate, the edit action after an editor was
// left without saving loads the chosen draft, printing after an issue goes to the print page or
// says it is not there, the preview, the print page and the reports reached from the register,
// the own-certificates filter of the start-up, and the export actions.
#include "register/ListSQLite.h"

#include "app/Main.h"
#include "app/EditorWiring.h"
#include "app/ExportWiring.h"
#include "app/PrintWiring.h"
#include "app/RegisterWiring.h"
#include "app/Startup.h"
#include "editor/EditSQLite.h"
#include "Platform/Dialogs.h"
#include "AppTestSupport.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/PageForm.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/LocalStore.h"
#include "store/ParamQuery.h"
#include "Platform/BlobText.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/editor/WysiwyngEditor.h"
#include "printing/Print.h"
#include "printing/View.h"
#include "resources/DataResources.h"
#include "tests/support/PdfText.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <algorithm>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/PrintMessages.h"
#include "Platform/messages/StatusMessages.h"

namespace {

class StandInPage : public PageForm
{
public:
    explicit StandInPage(const QString &name) { setObjectName(name); }
};

// The demo folder's data module with a few certificates of the demo's countries.
struct Wired
{
    AppTest::DemoStore demo;
    Platform::ScriptedDialogs dialogs;
    TfMain main{demo.run(), &demo.dm()};

    Wired()
    {
        demo.run().ReferMinValue = 1;
        demo.run().ReferMaxValue = 999999;
        demo.run().TppNumber = 5;
        demo.LogInAs(2);
        EXPECT_TRUE(demo.dm().Store()->ClaimNetGuid(SessionGuid()).isEmpty());
    }

    Platform::Sql::Connection &db() { return demo.dm().Store()->db(); }

    void insert(qint64 id, int status, qint64 lastDate, const QString &author)
    {
        AppTest::InsertCertificate(db(), id, status, lastDate, author);
    }

    // printing: the preview and print pages and the reports too, with the shipped templates.
    TfListSQLite &start(bool printing = false)
    {
        WireRegister(main, demo.dm());
        if (printing) {
            InstallDataResources(demo.root().data());
            WirePrinting(main, demo.dm());
        }
        main.ApplyAuthorFilter();
        main.show();
        main.FormShow();
        EXPECT_NE(main.Pages.list, nullptr);
        return *main.Pages.list;
    }
};

TEST(RegisterWiring, TheListActionShowsTheRegisterAndTheMainWindowFollowsIt)
{
    Wired w;
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    w.insert(2, csIssued, 45001, w.demo.run().CurrentUserName);
    TfListSQLite &page = w.start();
    EXPECT_EQ(w.main.ActiveChild(), &page);
    EXPECT_EQ(page.SelectedCount(), 2);
    const RegisterState state = w.main.Links.registerState();
    EXPECT_EQ(state.id, 2);
    EXPECT_EQ(state.status.toInt(), csIssued);
    EXPECT_TRUE(state.goodsOpen);
    // Without an editor page the edit action stays disabled, whatever the certificate.
    ASSERT_TRUE(page.ShowCertificate(1));
    EXPECT_FALSE(w.main.aEdit->isEnabled());
    EXPECT_EQ(w.main.Links.registerState().id, 1);
}

TEST(RegisterWiring, AnEditAfterAnEditorLeftWithoutSavingLoadsTheChosenDraft)
{
    Wired w;
    w.main.SetPageFactory(QStringLiteral("fEditSQLite"), [](TfMain &) { return new StandInPage(QStringLiteral("fEditSQLite")); });
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    w.insert(2, csDraft, 45001, w.demo.run().CurrentUserName);
    TfListSQLite &page = w.start();

    page.aNew->trigger();
    ASSERT_EQ(w.main.ActiveChild()->objectName(), QStringLiteral("fEditSQLite"));
    EXPECT_EQ(w.demo.run().EditMode, emNew);
    EXPECT_EQ(BufferInteger(page.Certificates().Buffer().value(CertParam::id)), 3);

    // Back to the list without saving, then the other draft is edited.
    w.main.aList->trigger();
    EXPECT_EQ(w.main.ActiveChild(), &page);
    ASSERT_TRUE(page.ShowCertificate(1));
    ASSERT_TRUE(w.main.aEdit->isEnabled());
    w.main.aEdit->trigger();
    EXPECT_EQ(w.main.ActiveChild()->objectName(), QStringLiteral("fEditSQLite"));
    EXPECT_EQ(w.demo.run().EditMode, emEdit);
    EXPECT_EQ(w.demo.run().EditId, 1);
    EXPECT_EQ(BufferInteger(page.Certificates().Buffer().value(CertParam::id)), 1);
}

// The program closed (or a test ended) while an editor is shown: the editor's hide hook reaches
// back into the main window, which must still be whole when its pages go.
TEST(RegisterWiring, TheMainWindowGoesCleanlyWhileAnEditorIsShown)
{
    for (const bool layout : {false, true}) {
        SCOPED_TRACE(layout ? "page-layout editor" : "form editor");
        QPointer<QWidget> editor;
        {
            Wired w;
            w.demo.run().PageLayoutSwitch = layout;
            w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
            TfListSQLite &page = w.start();
            WireEditor(w.main, w.demo.dm());
            page.aNew->trigger();
            editor = layout ? static_cast<QWidget *>(w.main.Pages.layoutEditor) : w.main.Pages.editor;
            ASSERT_TRUE(editor);
            ASSERT_EQ(w.main.ActiveChild(), editor.data());
            ASSERT_TRUE(editor->isVisible());
        }
        EXPECT_FALSE(editor) << "the editor page went with its main window";
    }
}

TEST(RegisterWiring, ThePageLayoutSwitchChoosesTheEditorOfTheEditAction)
{
    Wired w;
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    TfListSQLite &page = w.start(true);
    WireEditor(w.main, w.demo.dm());
    for (const bool layout : {false, true, false}) {
        SCOPED_TRACE(layout ? "page-layout editor" : "form editor");
        w.demo.run().PageLayoutSwitch = layout;
        ASSERT_TRUE(page.ShowCertificate(1));
        w.main.SetEnableActions();
        ASSERT_TRUE(w.main.aEdit->isEnabled());
        w.main.aEdit->trigger();
        ASSERT_NE(w.main.ActiveChild(), nullptr);
        EXPECT_EQ(w.main.ActiveChild()->objectName(), layout ? QStringLiteral("fWysiwyngEditor") : QStringLiteral("fEditSQLite"));
        EXPECT_EQ(w.demo.run().EditMode, emEdit);
        if (layout) {
            ASSERT_NE(w.main.Pages.layoutEditor, nullptr);
            EXPECT_EQ(w.main.Pages.layoutEditor->Tree().GlobalGridInfo.Count(), 1) << "the draft's goods row is loaded";
        }
        w.main.aList->trigger();
        EXPECT_EQ(w.main.ActiveChild(), &page);
    }
    w.demo.run().PageLayoutSwitch = false;
}

TEST(RegisterWiring, AnIssueGoesToThePrintPageOrSaysItIsNotThere)
{
    for (const bool printPage : {false, true}) {
        SCOPED_TRACE(printPage ? "print page" : "no print page");
        Wired w;
        int printed = 0;
        if (printPage)
            w.main.SetPageFactory(QStringLiteral("fPrint"), [&printed](TfMain &) {
                auto *page = new StandInPage(QStringLiteral("fPrint"));
                auto *sbCert = new QPushButton(QStringLiteral("Сертификат"), page);
                sbCert->setObjectName(QStringLiteral("sbCert"));
                QObject::connect(sbCert, &QPushButton::clicked, [&printed] { ++printed; });
                return page;
            });
        w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
        TfListSQLite &page = w.start();
        for (int i = 0; i < 2; ++i)
            w.dialogs.onModal([](QDialog &d) {
                if (d.objectName() == QLatin1String("FormDlgPaper"))
                    return 6;
                return 1;
            });
        ASSERT_TRUE(page.aComplete->isEnabled());
        page.aComplete->trigger();
        Platform::Sql::Statement q(w.db(), QStringLiteral("SELECT STATUS FROM mcod WHERE id = 1"));
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.columnInt(0), csIssued) << w.dialogs.messages().value(0).text.toStdString();
        if (printPage) {
            EXPECT_EQ(printed, 1);
            EXPECT_EQ(w.main.ActiveChild()->objectName(), QStringLiteral("fPrint"));
            EXPECT_EQ(w.main.ReturnForm.data(), &page);
        } else {
            EXPECT_EQ(w.main.MainStatusBar->currentMessage(), GetCaption(msgPrintUnavailable));
            EXPECT_EQ(w.main.ActiveChild(), &page);
        }
    }
}

// Looking at a draft in the preview changes none of the sizes the page-layout editor stored.
TEST(RegisterWiring, APreviewOfADraftLeavesTheStoredFontSizes)
{
    Wired w;
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    w.db().exec(QStringLiteral("UPDATE mcod SET fSize1 = 7, fSize2 = 8, fSize3 = 6, fSize4 = 9, fSize5 = 7, fSize6 = 8, "
                               "fSize7 = 9, fSize8 = 7, fSize9 = 8, fSize10 = 6, fSize11 = 9, fSize12 = 8, fSize13 = 7 WHERE id = 1"));
    auto sizes = [&] {
        Platform::Sql::Statement q(w.db(), QStringLiteral(
            "SELECT fSize1, fSize2, fSize3, fSize4, fSize5, fSize6, fSize7, fSize8, fSize9, fSize10, fSize11, fSize12, fSize13 "
            "FROM mcod WHERE id = 1"));
        QList<int> out;
        if (q.step())
            for (int i = 0; i < 13; ++i)
                out += q.columnInt(i);
        return out;
    };
    const QList<int> stored = sizes();
    TfListSQLite &page = w.start(true);
    ASSERT_TRUE(page.ShowCertificate(1));
    w.main.aView->trigger();
    ASSERT_EQ(w.main.ActiveChild(), w.main.Pages.view);
    ASSERT_TRUE(w.main.Pages.view->Filled());
    w.main.Pages.view->aCloseExecute();
    EXPECT_EQ(w.main.ActiveChild(), &page);
    EXPECT_EQ(sizes(), stored);
}

TEST(RegisterWiring, PreviewPrintAndReportsWorkOnTheRegistersCertificateWithoutMovingIt)
{
    Wired w;
    w.insert(1, csIssued, 45000, w.demo.run().CurrentUserName);
    w.insert(2, csDraft, 45001, w.demo.run().CurrentUserName);
    TfListSQLite &page = w.start(true);
    ASSERT_TRUE(page.ShowCertificate(1));
    EXPECT_TRUE(w.main.aView->isEnabled());
    EXPECT_TRUE(w.main.aPrint->isEnabled());
    EXPECT_TRUE(page.aReportListSearch->isEnabled());
    EXPECT_TRUE(page.aReportCerts->isEnabled());

    w.main.aView->trigger();
    ASSERT_EQ(w.main.ActiveChild(), w.main.Pages.view);
    EXPECT_TRUE(w.main.Pages.view->Filled());
    EXPECT_EQ(w.main.Pages.view->CertificateId(), std::optional<qint64>(1));
    w.main.Pages.view->aCloseExecute();
    EXPECT_EQ(w.main.ActiveChild(), &page);

    // An issue opens the print page on the blank; the run writes the PDF and says so.
    const QString pdf = w.demo.root().file(QStringLiteral("blank.pdf"));
    qputenv("QZ7_SAVE_AS", QFile::encodeName(pdf));
    w.demo.run().PrinterName = PdfPrinterName;
    ASSERT_TRUE(page.ShowCertificate(2));
    for (int i = 0; i < 2; ++i)
        w.dialogs.onModal([](QDialog &d) { return d.objectName() == QLatin1String("FormDlgPaper") ? 6 : 1; });
    page.aComplete->trigger();
    ASSERT_EQ(w.main.ActiveChild(), w.main.Pages.print);
    EXPECT_TRUE(w.main.Pages.print->sbCert->isChecked());
    w.main.Pages.print->ButtonPrintAllPages->setChecked(true);
    w.main.Pages.print->bPrintClick();
    qunsetenv("QZ7_SAVE_AS");
    // The page and the status bar name the file written.
    EXPECT_EQ(w.main.Pages.print->lHelp->text(), QStringLiteral("Сертификат записан в файл PDF: ") + pdf);
    EXPECT_EQ(w.main.MainStatusBar->currentMessage(), w.main.Pages.print->lHelp->text());
    const QString text = TestSupport::PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("RUBY 5005000002")));
    EXPECT_FALSE(text.contains(QStringLiteral("СЕРТИФИКАТ")));
    EXPECT_EQ(w.demo.log().withId(evPrintedOnBlank).size(), 1);
    w.main.Pages.print->BitBtnCloseClick();
    EXPECT_EQ(w.main.ActiveChild(), &page);

    // The reports read every listed certificate by id: the register stays where it was.
    const std::optional<qint64> before = page.CurrentId();
    page.aReportCerts->trigger();
    page.aReportListSearch->trigger();
    EXPECT_EQ(page.CurrentId(), before);
    EXPECT_EQ(w.demo.log().withId(evCaughtError).size(), 0);
    EXPECT_EQ(w.dialogs.modalsShown().count(QStringLiteral("ReportPreview")), 2);
    w.demo.run().PrinterName.clear();
}

TEST(RegisterWiring, TheStartUpFilterShowsAUserOnlyHisOwnCertificates)
{
    Wired w;
    w.insert(1, csIssued, 45000, w.demo.run().CurrentUserName);
    w.insert(2, csIssued, 45001, QStringLiteral("Петров Пётр"));
    w.insert(3, csDraft, 45002, w.demo.run().CurrentUserName);
    TfListSQLite &page = w.start();
    EXPECT_EQ(page.SelectedCount(), 2);
    EXPECT_EQ(page.List().AuthorFilter(), std::optional<QString>(w.demo.run().CurrentUserName));
    EXPECT_TRUE(page.aMyOnly->isChecked());
    EXPECT_FALSE(page.aMyOnly->isEnabled());
    // The list action keeps it.
    w.main.aList->trigger();
    EXPECT_EQ(page.SelectedCount(), 2);
}

TEST(RegisterWiring, TheExportActionsWriteTheirDocumentsAndKeepTheCurrentCertificate)
{
    Wired w;
    w.insert(1, csIssued, 45000, w.demo.run().CurrentUserName);
    w.insert(2, csIssued, 45001, w.demo.run().CurrentUserName);
    InstallDataResources(w.demo.root().data());
    qputenv("HOME", QFile::encodeName(w.demo.root().root()));
    TfListSQLite &page = w.start();
    WireExports(w.main, w.demo.dm());
    ASSERT_TRUE(page.ShowCertificate(1));
    for (QAction *a : {page.aPasteList, page.aPasteCertsToWord, page.aExportToWord}) {
        ASSERT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }
    const QStringList written = QDir(w.demo.root().root() + QStringLiteral("/Documents/QZ7")).entryList(QDir::Files);
    EXPECT_EQ(written.size(), 3) << written.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(w.dialogs.messages().isEmpty());
    EXPECT_EQ(page.CurrentId(), std::optional<qint64>(1));
}

// "Дубликат" accepted: the print page opens on the blank of the certificate, as after an issue,
// and the duplicate's editor follows the print run.
TEST(RegisterWiring, ADuplicatesPrintStepOffersTheBlankAndPrintsOnIt)
{
    Wired w;
    w.insert(1, csIssued, 45000, w.demo.run().CurrentUserName);
    TfListSQLite &page = w.start(true);
    WireEditor(w.main, w.demo.dm());
    ASSERT_TRUE(page.ShowCertificate(1));
    ASSERT_TRUE(page.aDuplicate->isEnabled());
    w.dialogs.onModal([](QDialog &d) {
        if (auto *comment = d.findChild<QPlainTextEdit *>(QStringLiteral("comment")))
            comment->setPlainText(QStringLiteral("бланк утерян"));
        return int(QDialog::Accepted);
    });
    page.aDuplicate->trigger();
    TfPrint *print = w.main.Pages.print;
    ASSERT_NE(print, nullptr);
    ASSERT_EQ(w.main.ActiveChild(), print);
    EXPECT_TRUE(print->CanPrintBlank());
    EXPECT_TRUE(print->sbCert->isEnabled());
    EXPECT_TRUE(print->sbVirt->isEnabled());
    EXPECT_TRUE(print->sbCert->isChecked()) << print->lHelp->text().toStdString();
    EXPECT_FALSE(print->sbCertCopy->isChecked());
    EXPECT_TRUE(print->bPrint->isEnabled());
    // The clerk's own click on "Сертификат" keeps the blank.
    print->sbCert->click();
    EXPECT_TRUE(print->sbCert->isChecked());
    EXPECT_EQ(print->lHelp->text(), GetCaptionFmt(msgInsertBlank, {print->Hooks.currentBlank()}));

    const QString pdf = w.demo.root().file(QStringLiteral("duplicate.pdf"));
    qputenv("QZ7_SAVE_AS", QFile::encodeName(pdf));
    w.demo.run().PrinterName = PdfPrinterName;
    print->ButtonPrintAllPages->setChecked(true);
    print->bPrintClick();
    qunsetenv("QZ7_SAVE_AS");
    w.demo.run().PrinterName.clear();
    EXPECT_EQ(w.demo.log().withId(evPrintedOnBlank).size(), 1);
    EXPECT_FALSE(TestSupport::PdfText(pdf).contains(QStringLiteral("СЕРТИФИКАТ"))) << "the blank carries the form";
    // Then the editor opens on the duplicate.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.main.ActiveChild(), w.main.Pages.editor);
    EXPECT_EQ(w.demo.run().EditMode, emDuplicate);
    EXPECT_TRUE(w.demo.run().DuplicateEdit);
}

// The question of an editor left with unsaved edits is a real box that takes the focus: a
// reflexive Enter answers its default, "Отмена", and the editor stays with the edits and the
// focus. At a session end nobody answers: the edits are discarded and the log says so.
TEST(RegisterWiring, EnterOnTheFormEditorsSaveQuestionGoesBackToTheEditor)
{
    Wired w;
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    TfListSQLite &page = w.start();
    WireEditor(w.main, w.demo.dm());
    ASSERT_TRUE(page.ShowCertificate(1));
    w.main.aEdit->trigger();
    TfEditSQLite *editor = w.main.Pages.editor;
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(w.main.ActiveChild(), editor);
    w.main.activateWindow();
    editor->dbeSender->setFocus();
    editor->dbeSender->moveCursor(QTextCursor::End);
    for (const QChar c : QStringLiteral(" и партнёры"))
        QTest::sendKeyEvent(QTest::Click, editor->dbeSender, Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_TRUE(editor->Modified);
    const QString typed = editor->dbeSender->toPlainText();

    struct Seen
    {
        bool asked = false, focused = false;
        QList<QMessageBox::StandardButton> buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    } seen;
    const bool batch = Platform::batchMode();
    Platform::setBatchMode(false);
    Platform::setDialogResponder(nullptr);
    QTimer::singleShot(0, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.asked = true;
        EXPECT_TRUE(QTest::qWaitForWindowActive(box));
        for (QAbstractButton *b : box->buttons())
            seen.buttons << box->standardButton(b);
        seen.defaultButton = box->standardButton(box->defaultButton());
        QWidget *focus = QApplication::focusWidget();
        seen.focused = focus && box->isAncestorOf(focus);
        QTest::keyClick(seen.focused ? focus : box, Qt::Key_Return);
    });
    w.main.aList->trigger();
    Platform::setDialogResponder(&w.dialogs);
    Platform::setBatchMode(batch);

    ASSERT_TRUE(seen.asked);
    EXPECT_TRUE(seen.focused) << "the box has the keyboard";
    std::sort(seen.buttons.begin(), seen.buttons.end());
    EXPECT_EQ(seen.buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}));
    EXPECT_EQ(seen.defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(w.main.ActiveChild(), editor) << "the switch away is refused";
    EXPECT_TRUE(editor->Modified);
    // (Leaving the consignor's box for the question added its closing blank.)
    EXPECT_EQ(editor->dbeSender->toPlainText().trimmed(), typed.trimmed());
    EXPECT_EQ(w.main.focusWidget(), editor->dbeSender) << "the window gets its focus back there";

    // The session ends: the window closes without a question, and the log tells what went.
    const int asked = int(w.dialogs.messages().size());
    w.main.EndSession();
    Platform::setSessionEnding(false);
    EXPECT_FALSE(w.main.isVisible());
    EXPECT_EQ(int(w.dialogs.messages().size()), asked);
    EXPECT_FALSE(editor->Modified);
    bool logged = false;
    for (const QJsonObject &e : w.demo.log().entries())
        logged = logged || e.value(QStringLiteral("strings")).toArray().first().toString()
                               == QStringLiteral("Сеанс завершается: несохранённые изменения сертификата отброшены");
    EXPECT_TRUE(logged);
}

} // namespace
