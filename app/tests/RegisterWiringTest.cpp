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
#include "app/SearchWiring.h"
#include "app/Startup.h"
#include "app/StoreDamageWatch.h"
#include "editor/EditSQLite.h"
#include "register/Dict.h"
#include "register/ReferenceQuery.h"
#include "Platform/RunAside.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "Platform/Dialogs.h"
#include "AppTestSupport.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/PageForm.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/CertificateSave.h"
#include "store/DataDefs.h"
#include "Globals/codfile/CodFile.h"
#include "Platform/sqlite/Sqlite.h"
#include "store/LocalStore.h"
#include "store/ParamQuery.h"
#include "Platform/BlobText.h"
#include "pagelayout/InplRichEdit.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/editor/WysiwyngEditor.h"
#include "pagelayout/forms/MainHeader.h"
#include "pagelayout/forms/SheetForms.h"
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
#include <QElapsedTimer>
#include <QLabel>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EventIds.h"
#include "Platform/messages/PrintMessages.h"
#include "Platform/messages/StatisticsMessages.h"
#include "Platform/messages/StatusMessages.h"

using Platform::MsgButton;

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

    Wired() { demo.StartWorkAs(2); }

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

// A certificate being made is no row of the register until it is saved: neither editor lets the
// preview or the print show the register's current certificate in its place, nor names it in the
// title. One opened on a stored certificate leaves both on.
TEST(RegisterWiring, BothEditorsHoldBackViewAndPrintWhileACertificateIsBeingMade)
{
    struct Opening
    {
        const char *name;
        qint64 id;   // the register's current certificate
        quint8 mode;
        std::function<void(Wired &, TfListSQLite &)> open;
    };
    const Opening openings[] = {
        {"new", 1, emNew, [](Wired &, TfListSQLite &page) { page.aNew->trigger(); }},
        {"an edit of a draft", 1, emEdit, [](Wired &w, TfListSQLite &) { w.main.aEdit->trigger(); }},
        {"from a template", 2, emTemplate, [](Wired &, TfListSQLite &page) { page.aTempl->trigger(); }},
        {"a duplicate", 2, emDuplicate,
         [](Wired &w, TfListSQLite &page) {
             w.dialogs.onModal([](QDialog &) { return int(QDialog::Accepted); });
             page.aDuplicate->trigger();
             // The blank is offered first; the editor follows the print page.
             ASSERT_EQ(w.main.ActiveChild(), w.main.Pages.print);
             QTest::mouseClick(w.main.Pages.print->BitBtnClose, Qt::LeftButton);
             QCoreApplication::processEvents();
         }},
        {"in place of an annulled one", 3, emInsteadAnnulled, [](Wired &, TfListSQLite &page) { page.aInstead->trigger(); }},
    };
    for (const bool layout : {false, true}) {
        for (const Opening &o : openings) {
            SCOPED_TRACE(std::string(layout ? "page-layout editor, " : "form editor, ") + o.name);
            Wired w;
            w.demo.run().PageLayoutSwitch = layout;
            w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
            w.insert(2, csIssued, 45001, w.demo.run().CurrentUserName);
            w.insert(3, csAnnulled, 45002, w.demo.run().CurrentUserName);
            TfListSQLite &page = w.start(true);
            WireEditor(w.main, w.demo.dm());
            ASSERT_TRUE(page.ShowCertificate(o.id));
            w.main.SetEnableActions();
            ASSERT_TRUE(w.main.aView->isEnabled());
            o.open(w, page);
            ASSERT_EQ(w.demo.run().EditMode, o.mode);
            ASSERT_EQ(w.main.ActiveChild()->objectName(), layout ? QStringLiteral("fWysiwyngEditor") : QStringLiteral("fEditSQLite"));
            const bool stored = !MakesCertificateAnew(o.mode);
            EXPECT_EQ(w.main.aView->isEnabled(), stored);
            EXPECT_EQ(w.main.aPrint->isEnabled(), stored);
            EXPECT_EQ(w.main.windowTitle().contains(QStringLiteral(" - ")), stored);
        }
    }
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
    // The print page's word about its file went with the page: the register says nothing of it.
    EXPECT_EQ(w.main.MainStatusBar->currentMessage().trimmed(), QString());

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

// Keys typed into a box one character at a time, as a clerk types them: at the end of a memo's
// text, or at its start.
void typeInto(QPlainTextEdit *box, const QString &text, QTextCursor::MoveOperation where = QTextCursor::End)
{
    box->setFocus();
    box->moveCursor(where);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void clickSave(TfEditSQLite &editor)
{
    QTest::mouseClick(editor.MenuEdit->widgetForAction(editor.aOk), Qt::LeftButton);
}

QString storedWide(Platform::Sql::Connection &db, qint64 id, const char *column)
{
    Platform::Sql::Statement q(db, QStringLiteral("SELECT %1 FROM mcod WHERE id = ?").arg(QLatin1String(column)));
    q.bindInt64(0, id);
    return q.step() ? q.columnWide(0) : QStringLiteral("(none)");
}

// The editor of a wired register, opened on a certificate by the main window's edit action: the
// page-layout editor when the run's switch says so (and laid out), the form editor otherwise.
TfEditSQLite &editCertificate(Wired &w, TfListSQLite &page, qint64 id)
{
    WireEditor(w.main, w.demo.dm());
    TfEditSQLite *editor = w.main.Pages.editor;
    EXPECT_NE(editor, nullptr);
    WireEditorPicks(w.main, w.demo.dm(), *editor);
    WireSheetPicks(w.main, w.demo.dm(), w.main.Pages.layoutEditor->Picks);
    EXPECT_TRUE(page.ShowCertificate(id));
    w.main.aEdit->trigger();
    if (w.demo.run().PageLayoutSwitch) {
        EXPECT_EQ(w.main.ActiveChild(), w.main.Pages.layoutEditor);
        for (int i = 0; i < 400; ++i)
            QCoreApplication::processEvents();
    } else {
        EXPECT_EQ(w.main.ActiveChild(), editor);
    }
    return *editor;
}

// One dictionary's rows as its file holds them now: the texts of one column.
QStringList fileRows(const QString &path, std::vector<FieldDef> (*fields)(), const QString &column)
{
    DataSet ds;
    ds.EditFieldDefs() = fields();
    LoadDataSetFromFile(path, ds, false);
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(column).AsWideString();
    return out;
}

// "Сохранить" stores what was typed into box 1 and says so, and nothing else is told; typed on,
// the leave question's "Да" stores it too.
void savesBothWays(Wired &w, TfEditSQLite &editor, TfListSQLite &page)
{
    const qsizetype toldBefore = w.dialogs.messages().size();
    clickSave(editor);
    ASSERT_FALSE(editor.Modified) << w.dialogs.messages().last().text.toStdString();
    EXPECT_EQ(w.dialogs.messages().size(), toldBefore) << w.dialogs.messages().last().text.toStdString();
    EXPECT_EQ(storedWide(w.db(), 1, "Sender"), QStringLiteral("ООО «Северный лес» и партнёры"));
    EXPECT_EQ(w.main.statusBar()->currentMessage(), QStringLiteral("Сертификат сохранён"));
    typeInto(editor.dbeSender, QStringLiteral(" и сыновья"));
    w.dialogs.answerNext(MsgButton::Yes);
    w.main.aList->trigger();
    EXPECT_EQ(w.main.ActiveChild(), &page);
    EXPECT_EQ(storedWide(w.db(), 1, "Sender"), QStringLiteral("ООО «Северный лес» и партнёры и сыновья"));
}

// The end of the run: the exit steps mark it normal, then the data module saves.
void endTheRun(Wired &w)
{
    w.demo.run().NormalExit = true;
    w.demo.run().WorkStopped = true;
    w.demo.dm().SaveAll();
}

void expectBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(file.readAll(), bytes);
}

// The goods dictionary found damaged at its first use, in the middle of an edit, costs the clerk
// nothing: the damage is told with the name the file now has, the work goes on with an empty
// goods list, "Сохранить" and the leave question's "Да" store the certificate, and what was added
// to the dictionaries in that run is in their files at the end of the run.
TEST(RegisterWiring, AGoodsDictionaryFoundDamagedInTheMiddleOfAnEditCostsNothing)
{
    Wired w;
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    const QByteArray damaged = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"ru\"";
    w.demo.root().write(QStringLiteral("data/b.cod"), damaged);
    TfListSQLite &page = w.start();
    TfEditSQLite &editor = editCertificate(w, page, 1);

    typeInto(editor.dbeSender, QStringLiteral(" и партнёры"));
    typeInto(editor.dbm8, QStringLiteral(" и станок фрезерный"));
    // "Выбрать товар": the damage is met; the empty list that follows is closed.
    w.dialogs.onModal([](QDialog &) { return int(QDialog::Rejected); });
    editor.p8->click();
    const QStringList copies =
        QDir(w.demo.root().data()).entryList({QStringLiteral("b.cod.damaged-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(copies.size(), 1);
    const QString aside = QDir(w.demo.root().data()).filePath(copies.first());
    ASSERT_FALSE(w.dialogs.messages().isEmpty());
    EXPECT_EQ(w.dialogs.messages().last().text,
              GetCaptionFmt(msgDictionaryDamagedInWork,
                            {w.demo.root().file(QStringLiteral("data/b.cod")), aside, QStringLiteral("Товары")}));
    EXPECT_FALSE(w.demo.run().WorkStopped);

    // "+" beside box 8 and box 1: the goods and the party go into their dictionaries.
    w.dialogs.answerNext(MsgButton::Yes);
    editor.p8add->click();
    w.dialogs.answerNext(MsgButton::Yes);
    editor.p1add->click();

    savesBothWays(w, editor, page);
    endTheRun(w);
    EXPECT_EQ(fileRows(w.demo.root().file(QStringLiteral("data/b.cod")), GoodsFields, QStringLiteral("ru")),
              QStringList{QStringLiteral("Пиломатериалы и станок фрезерный")});
    EXPECT_TRUE(fileRows(w.demo.root().file(QStringLiteral("data/c.cod")), CounterpartyFields, QStringLiteral("Nf1"))
                    .contains(QStringLiteral("ООО «Северный лес» и партнёры")));
    expectBytes(aside, damaged);
}

// Without a countries dictionary (its file found damaged at an earlier start) the save says why
// it cannot check the countries, once, rather than claiming each country wrong: in either editor.
TEST(RegisterWiring, AnEmptyCountriesDictionarySaysWhyTheSaveIsRefused)
{
    for (const bool layout : {false, true}) {
        SCOPED_TRACE(layout ? "the page-layout editor" : "the form editor");
        Wired w;
        w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
        w.demo.dm().cdsA.EmptyDataSet();
        w.demo.run().PageLayoutSwitch = layout;
        TfListSQLite &page = w.start();
        const QString before = storedWide(w.db(), 1, layout ? "Exporter" : "Sender");
        TfEditSQLite &editor = editCertificate(w, page, 1);
        if (layout) {
            TfMainHeader *header = FirstHeader(w.main.Pages.layoutEditor->Tree());
            ASSERT_NE(header, nullptr);
            typeInto(header->MemoExporter, QStringLiteral(" и партнёры"));
            w.main.Pages.layoutEditor->aOk->trigger();
        } else {
            typeInto(editor.dbeSender, QStringLiteral(" и партнёры"));
            clickSave(editor);
            EXPECT_TRUE(editor.Modified) << "nothing stored";
        }
        ASSERT_FALSE(w.dialogs.messages().isEmpty());
        const QString told = w.dialogs.messages().last().text;
        EXPECT_TRUE(told.contains(GetCaptionFmt(msgFindingNoCountries, {QString()}).mid(2))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Неправильная страна"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("не соответствует"))) << told.toStdString();
        EXPECT_EQ(storedWide(w.db(), 1, layout ? "Exporter" : "Sender"), before) << "nothing stored";
        w.demo.run().PageLayoutSwitch = false;
    }
}

// The form editor shows no box sizes: a save keeps those laid out in the page-layout editor
// (11 and 12 print as stored), whatever the clerk corrects.
TEST(RegisterWiring, AFormEditorSaveKeepsTheBoxSizesItDoesNotShow)
{
    Wired w;
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    w.db().exec(QStringLiteral("UPDATE mcod SET fSize1 = 11, fSize8 = 12, fSize5 = 6, fSize2 = 0 WHERE id = 1"));
    TfListSQLite &page = w.start();
    TfEditSQLite &editor = editCertificate(w, page, 1);
    typeInto(editor.dbeSender, QStringLiteral(" и партнёры"));
    clickSave(editor);
    ASSERT_FALSE(editor.Modified) << w.dialogs.messages().last().text.toStdString();
    Platform::Sql::Statement q(w.db(), QStringLiteral("SELECT fSize1, fSize8, fSize5, fSize2, fSize3 FROM mcod WHERE id = 1"));
    ASSERT_TRUE(q.step());
    // Kept as laid out; a size never stored is kept as the 12 the print gives it, so every box
    // prints as before the save.
    EXPECT_EQ(q.columnInt(0), 11);
    EXPECT_EQ(q.columnInt(1), 12);
    EXPECT_EQ(q.columnInt(2), 6);
    EXPECT_EQ(q.columnInt(3), 12);
    EXPECT_EQ(q.columnInt(4), 10);
}

// A duplicate's comment dialog opens holding the original's comment: the duplicate stores the
// comment once, as the clerk left it there (kept, added to, emptied, or a first one typed).
TEST(RegisterWiring, ADuplicatesCommentIsStoredOnceAsLeftInItsDialog)
{
    struct Case
    {
        const char *name;
        QString original;
        QString typedBefore;   // typed at the start of the dialog's text
        bool emptied;
        QString stored;
    };
    const Case cases[] = {
        {"kept as it opened", QStringLiteral("Выдан лично"), QString(), false, QStringLiteral("Выдан лично")},
        {"added to", QStringLiteral("Выдан лично"), QStringLiteral("Утерян оригинал. "), false,
         QStringLiteral("Утерян оригинал. Выдан лично")},
        {"emptied", QStringLiteral("Выдан лично"), QString(), true, QString()},
        {"a first one", QString(), QStringLiteral("Утерян оригинал"), false, QStringLiteral("Утерян оригинал")},
    };
    Wired w;
    qint64 id = 0;
    for (const Case &c : cases) {
        ++id;
        w.insert(id, csIssued, 45000 + id, w.demo.run().CurrentUserName);
        Platform::Sql::Statement(w.db(), QStringLiteral("UPDATE mcod SET comment = ? WHERE id = ?"))
            .bindWide(0, c.original)
            .bindInt64(1, id)
            .exec();
    }
    TfListSQLite &page = w.start();
    WireEditor(w.main, w.demo.dm());
    id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        w.main.aList->trigger();
        ASSERT_TRUE(page.ShowCertificate(id));
        ASSERT_TRUE(page.aDuplicate->isEnabled());
        QString opened;
        w.dialogs.onModal([&](QDialog &d) {
            auto *comment = d.findChild<QPlainTextEdit *>(QStringLiteral("comment"));
            if (!comment)
                return int(QDialog::Rejected);
            opened = comment->toPlainText();
            if (c.emptied)
                comment->clear();
            typeInto(comment, c.typedBefore, QTextCursor::Start);
            return int(QDialog::Accepted);
        });
        page.aDuplicate->trigger();
        // The original's comment, and a line of its own for the clerk's words.
        EXPECT_EQ(opened, c.original.isEmpty() ? c.original : c.original + QLatin1Char('\n'));
        ASSERT_EQ(w.main.ActiveChild(), w.main.Pages.editor);
        const qint64 before = w.demo.run().EditId;
        w.dialogs.answerNext(MsgButton::Yes);   // a duplicate cannot be changed once saved
        clickSave(*w.main.Pages.editor);
        const qint64 duplicate = w.demo.run().EditId;
        ASSERT_NE(duplicate, before) << w.dialogs.messages().last().text.toStdString();
        ASSERT_NE(duplicate, id);
        EXPECT_EQ(storedWide(w.db(), duplicate, "STATUS"), QString::number(csDuplicate));
        EXPECT_EQ(storedWide(w.db(), duplicate, "comment"), c.stored);
        EXPECT_EQ(storedWide(w.db(), id, "comment"), c.original) << "the original keeps its own";
    }
}

// The goods dictionary is read aside once the first page is up: the first goods list finds its
// rows at hand (the file is not read again then), and a list asked for at once gets them too.
TEST(RegisterWiring, TheFirstGoodsListFindsTheGoodsReadAside)
{
    for (const bool servedFirst : {true, false}) {
        SCOPED_TRACE(servedFirst ? "asked once the reading has ended" : "asked at once");
        Wired w;
        w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
        TfListSQLite &page = w.start();
        const QString goodsFile = w.demo.root().file(QStringLiteral("data/b.cod"));
        const qsizetype demoGoods = fileRows(goodsFile, GoodsFields, QStringLiteral("ru")).size();
        ASSERT_GT(demoGoods, 0);
        StartGoodsReading(w.demo.dm());
        if (servedFirst) {
            ASSERT_TRUE(TestSupport::ServeUntil([&] { return w.demo.dm().cdsB.Active(); }));
            ASSERT_TRUE(QFile::remove(goodsFile));
        }
        TfEditSQLite &editor = editCertificate(w, page, 1);
        qsizetype listed = -1;
        w.dialogs.onModal([&](QDialog &d) {
            if (auto *list = qobject_cast<TDictForm *>(&d))
                listed = list->ListDataSet()->RecordCount();
            return int(QDialog::Rejected);
        });
        editor.p8->click();
        EXPECT_EQ(listed, demoGoods);
    }
}


// The bytes of a goods file gone wrong in one of the ways a disk or a hand spoils it.
QByteArray spoiled(const QByteArray &good, const char *how)
{
    const QByteArray h(how);
    if (h == "cut in the middle")
        return good.left(good.size() / 2);
    if (h == "cut at its head")
        return good.left(9);
    if (h == "garbage records")
        return good.left(good.indexOf("<ROWDATA>")) + "<ROWDATA><ROW ru=\"@@@ не base64 @@@\"/></ROWDATA></DATAPACKET>";
    if (h == "zero length")
        return QByteArray();
    if (h == "another dictionary")
        return "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Nf1\" fieldtype=\"string.uni\" WIDTH=\"4096\"/>"
               "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Nf1=\"ООО «Лес»\"/></ROWDATA></DATAPACKET>";
    return good;
}

// The goods file found spoiled at its first use, whichever command meets it and however it is
// spoiled, costs the open certificate nothing: the clerk is told once where the file lies now,
// "Сохранить" and the leave question's "Да" store what was typed, and the spoiled copy is kept.
TEST(RegisterWiring, AGoodsDictionarySpoiledAnyWayIsToldOnceWhereverItIsFirstMet)
{
    struct Case
    {
        const char *how;
        const char *where;
        std::function<void(Wired &, TfEditSQLite &)> firstUse;
    };
    const auto pickGoods = [](Wired &w, TfEditSQLite &editor) {
        w.dialogs.onModal([](QDialog &) { return int(QDialog::Rejected); });
        editor.p8->click();
    };
    const auto plusGoods = [](Wired &w, TfEditSQLite &editor) {
        w.dialogs.answerNext(MsgButton::Yes);
        editor.p8add->click();
    };
    const auto goodsPage = [](Wired &w, TfEditSQLite &) {
        w.dialogs.onModal([](QDialog &) { return int(QDialog::Rejected); });
        w.main.aEditGoods->trigger();
    };
    const auto goodsRebuild = [](Wired &w, TfEditSQLite &) {
        w.dialogs.answerNext(MsgButton::Yes);
        w.main.aLoadGoods->trigger();
    };
    const auto readAside = [](Wired &w, TfEditSQLite &) {
        StartGoodsReading(w.demo.dm());
        ASSERT_TRUE(TestSupport::ServeUntil([&] { return w.demo.dm().cdsB.Active(); }));
    };
    const Case cases[] = {
        {"cut in the middle", "Выбрать товар", pickGoods},
        {"cut at its head", "Выбрать товар", pickGoods},
        {"garbage records", "Выбрать товар", pickGoods},
        {"zero length", "Выбрать товар", pickGoods},
        {"another dictionary", "Выбрать товар", pickGoods},
        {"taken away", "Выбрать товар", pickGoods},
        {"cut in the middle", "+ beside box 8", plusGoods},
        {"another dictionary", "+ beside box 8", plusGoods},
        {"cut in the middle", "the menu's Товары", goodsPage},
        {"zero length", "the menu's Пополнить список товаров", goodsRebuild},
        {"cut in the middle", "read aside once the window is up", readAside},
        {"another dictionary", "read aside once the window is up", readAside},
        {"taken away", "read aside once the window is up", readAside},
    };
    // Each case on its own: a case that fails stops itself alone.
    const auto run = [&pickGoods](const Case &c) {
        Wired w;
        w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
        const QString goodsFile = w.demo.root().file(QStringLiteral("data/b.cod"));
        QFile good(goodsFile);
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        const QByteArray damaged = spoiled(good.readAll(), c.how);
        good.close();
        const bool takenAway = QByteArray(c.how) == "taken away";
        if (takenAway)
            ASSERT_TRUE(QFile::remove(goodsFile));
        else
            w.demo.root().write(QStringLiteral("data/b.cod"), damaged);
        TfListSQLite &page = w.start();
        WireSearch(w.main, w.demo.dm());
        TfEditSQLite &editor = editCertificate(w, page, 1);
        typeInto(editor.dbeSender, QStringLiteral(" и партнёры"));

        c.firstUse(w, editor);
        const QStringList copies =
            QDir(w.demo.root().data()).entryList({QStringLiteral("b.cod.damaged-*")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(copies.size(), takenAway ? 0 : 1);
        const QString aside = takenAway ? QString() : QDir(w.demo.root().data()).filePath(copies.first());
        const QString told = takenAway ? GetCaptionFmt(msgDictionaryGoneInWork, {goodsFile, QStringLiteral("Товары")})
                                       : GetCaptionFmt(msgDictionaryDamagedInWork, {goodsFile, aside, QStringLiteral("Товары")});
        QStringList said;
        for (const auto &m : w.dialogs.messages())
            said << m.text;
        EXPECT_EQ(said.count(told), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(w.demo.run().WorkStopped);
        // A second use of the goods tells nothing more.
        pickGoods(w, editor);
        EXPECT_EQ(w.dialogs.messages().size(), said.size());

        ASSERT_EQ(w.main.ActiveChild(), &editor);
        savesBothWays(w, editor, page);
        endTheRun(w);
        if (!takenAway)
            expectBytes(aside, damaged);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.how) + ", met by " + c.where);
        run(c);
    }
}


// The same in the page-layout editor: its goods pick or its "+" meets the spoiled goods file;
// the certificate open there is saved with what was typed, by "Сохранить" and by the leave
// question's "Да".
TEST(RegisterWiring, AGoodsDictionarySpoiledFirstMetInThePageLayoutEditorCostsNothing)
{
    for (const bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "its +" : "its goods pick");
        Wired w;
        w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
        w.demo.root().write(QStringLiteral("data/b.cod"), "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"ru\"");
        w.demo.run().PageLayoutSwitch = true;
        TfListSQLite &page = w.start();
        editCertificate(w, page, 1);
        TfWysiwyngEditor *editor = w.main.Pages.layoutEditor;
        ASSERT_EQ(w.main.ActiveChild(), editor);
        TfMainHeader *header = FirstHeader(editor->Tree());
        ASSERT_NE(header, nullptr);
        typeInto(header->MemoExporter, QStringLiteral(" и партнёры"));

        editor->Tree().CellEditor->DocRow = 0;
        editor->Tree().CellEditor->Column = 2;
        if (plus) {
            w.dialogs.answerNext(MsgButton::Yes);
            editor->aAddToDictionaryExecute();
        } else {
            w.dialogs.onModal([](QDialog &) { return int(QDialog::Rejected); });
            editor->aSelectFromDictionaryExecute();
        }
        const QStringList copies =
            QDir(w.demo.root().data()).entryList({QStringLiteral("b.cod.damaged-*")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(copies.size(), 1);
        const QString told = GetCaptionFmt(msgDictionaryDamagedInWork,
                                           {w.demo.root().file(QStringLiteral("data/b.cod")),
                                            QDir(w.demo.root().data()).filePath(copies.first()), QStringLiteral("Товары")});
        qsizetype times = 0;
        for (const auto &m : w.dialogs.messages())
            times += m.text == told;
        EXPECT_EQ(times, 1);

        const qsizetype toldBefore = w.dialogs.messages().size();
        editor->aOk->trigger();
        EXPECT_EQ(w.dialogs.messages().size(), toldBefore) << w.dialogs.messages().last().text.toStdString();
        EXPECT_TRUE(storedWide(w.db(), 1, "Exporter").endsWith(QStringLiteral(" и партнёры")))
            << storedWide(w.db(), 1, "Exporter").toStdString();
        typeInto(header->MemoExporter, QStringLiteral(" и сыновья"));
        w.dialogs.answerNext(MsgButton::Yes);
        w.main.aList->trigger();
        EXPECT_EQ(w.main.ActiveChild(), &page);
        EXPECT_TRUE(storedWide(w.db(), 1, "Exporter").endsWith(QStringLiteral(" и партнёры и сыновья")))
            << storedWide(w.db(), 1, "Exporter").toStdString();
        w.demo.run().PageLayoutSwitch = false;
    }
}


// A dictionary file spoiled or taken away after the run read it costs nothing either: the run
// holds its rows, and the end of the run writes them anew (a spoiled file kept aside first).
// A sound file put in its place meanwhile stays as it was put.
TEST(RegisterWiring, ADictionaryFileSpoiledOrTakenAwayAfterItWasReadIsWrittenAnewAtTheEnd)
{
    struct Case
    {
        const char *file;
        const char *how;   // as spoiled() makes it, "taken away", or "put anew" (sound, one row fewer)
    };
    const Case cases[] = {
        {"b.cod", "cut in the middle"}, {"b.cod", "another dictionary"}, {"b.cod", "taken away"}, {"b.cod", "put anew"},
        {"c.cod", "cut in the middle"}, {"c.cod", "taken away"},
    };
    const auto run = [](const Case &c) {
        Wired w;
        w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
        TfListSQLite &page = w.start();
        StartGoodsReading(w.demo.dm());
        ASSERT_TRUE(TestSupport::ServeUntil([&] { return w.demo.dm().cdsB.Active(); }));
        const bool goods = QByteArray(c.file) == "b.cod";
        const QString path = w.demo.root().file(QStringLiteral("data/") + QLatin1String(c.file));
        const auto rows = [&] {
            try {
                return goods ? fileRows(path, GoodsFields, QStringLiteral("ru"))
                             : fileRows(path, CounterpartyFields, QStringLiteral("Nf1"));
            } catch (const std::exception &e) {
                return QStringList{QString::fromUtf8(e.what())};
            }
        };
        const QStringList before = rows();
        ASSERT_GT(before.size(), 1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray sound = file.readAll();
        file.close();
        QByteArray put;
        if (QByteArray(c.how) == "taken away") {
            ASSERT_TRUE(QFile::remove(path));
        } else if (QByteArray(c.how) == "put anew") {
            put = sound.left(sound.indexOf("<ROW ", sound.indexOf("<ROW ") + 1)) + "</ROWDATA></DATAPACKET>";
            w.demo.root().write(QStringLiteral("data/") + QLatin1String(c.file), put);
        } else {
            put = spoiled(sound, c.how);
            w.demo.root().write(QStringLiteral("data/") + QLatin1String(c.file), put);
        }

        // The goods list still has every row, and nothing is told.
        TfEditSQLite &editor = editCertificate(w, page, 1);
        qsizetype listed = -1;
        w.dialogs.onModal([&](QDialog &d) {
            if (auto *list = qobject_cast<TDictForm *>(&d))
                listed = list->ListDataSet()->RecordCount();
            return int(QDialog::Rejected);
        });
        const qsizetype toldBefore = w.dialogs.messages().size();
        editor.p8->click();
        EXPECT_GT(listed, 1);
        EXPECT_EQ(w.dialogs.messages().size(), toldBefore);

        endTheRun(w);
        const QStringList copies = QDir(w.demo.root().data()).entryList({QLatin1String(c.file) + QStringLiteral(".damaged-*")},
                                                                         QDir::Files | QDir::Hidden);
        if (QByteArray(c.how) == "put anew") {
            expectBytes(path, put);
            EXPECT_TRUE(copies.isEmpty());
            return;
        }
        EXPECT_EQ(rows(), before);
        if (put.isNull()) {
            EXPECT_TRUE(copies.isEmpty());
            return;
        }
        ASSERT_EQ(copies.size(), 1);
        expectBytes(QDir(w.demo.root().data()).filePath(copies.first()), put);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.how);
        run(c);
    }
}



// The goods read aside find their file spoiled while the clerk types in box 1 (the exporter): a
// real box takes the keyboard and tells it, Enter closes it once it has been up a moment (an
// Enter typed on at once is no answer), the keyboard is back in that box
// where the typing goes on, and "Сохранить" stores every character typed before and after.
TEST(RegisterWiring, ASpoiledGoodsFileFoundAsideWhileTypingTakesTheKeyboardAndGivesItBack)
{
    Wired w;
    w.insert(1, csDraft, 45000, w.demo.run().CurrentUserName);
    w.demo.root().write(QStringLiteral("data/b.cod"), "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"ru\"");
    TfListSQLite &page = w.start();
    TfEditSQLite &editor = editCertificate(w, page, 1);
    w.main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.main));
    const QString before = storedWide(w.db(), 1, "Exporter");
    typeInto(editor.dbeExporter, QStringLiteral(" и партнёры"));

    struct Seen
    {
        QString text;
        bool focused = false;
        int ticks = 0;
        QElapsedTimer up;   // since the box showed: it takes Enter once it has been seen
    } seen;
    const bool batch = Platform::batchMode();
    Platform::setBatchMode(false);
    Platform::setDialogResponder(nullptr);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !seen.text.isEmpty())
            return;
        // The box takes the keyboard as it opens; given two seconds, it is answered anyway.
        QWidget *focus = QApplication::focusWidget();
        seen.focused = focus && box->isAncestorOf(focus);
        if (!seen.focused && ++seen.ticks < 100)
            return;
        if (!seen.up.isValid())
            seen.up.start();
        if (seen.up.elapsed() < 1000)
            return;
        seen.text = box->text();
        QTest::keyClick(seen.focused ? focus : box, Qt::Key_Return);
    });
    watch.start(20);
    StartGoodsReading(w.demo.dm());
    const bool read = TestSupport::ServeUntil([&] { return w.demo.dm().cdsB.Active(); });
    watch.stop();
    Platform::setDialogResponder(&w.dialogs);
    Platform::setBatchMode(batch);
    ASSERT_TRUE(read);

    const QStringList copies =
        QDir(w.demo.root().data()).entryList({QStringLiteral("b.cod.damaged-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(seen.text, GetCaptionFmt(msgDictionaryDamagedInWork, {w.demo.root().file(QStringLiteral("data/b.cod")),
                                                                   QDir(w.demo.root().data()).filePath(copies.first()),
                                                                   QStringLiteral("Товары")}));
    EXPECT_TRUE(seen.focused) << "the box has the keyboard";
    // The window gets its activation back as a desktop gives it after a box, with its focus.
    if (!w.main.isActiveWindow())
        QApplication::setActiveWindow(&w.main);
    ASSERT_EQ(QApplication::focusWidget(), editor.dbeExporter) << "the keyboard is back where it was";
    for (const QChar c : QStringLiteral(" и сыновья"))
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    clickSave(editor);
    ASSERT_FALSE(editor.Modified) << w.dialogs.messages().last().text.toStdString();
    EXPECT_EQ(storedWide(w.db(), 1, "Exporter"), before + QStringLiteral(" и партнёры и сыновья"));
}

} // namespace

namespace {

// The register's pages of certificates overwritten under the running window, whichever command
// of the clerk meets them: the damage is told as the start and the damage check tell it (the file
// named, to restore it from a backup copy), never as the clerk's mistake; the run writes no more
// to the file and ends.
TEST(RegisterWiring, DamageMetAtWorkIsToldNamingTheFileAndTheRunStops)
{
    const struct
    {
        const char *command;
        const char *update;   // puts the marker on the page to be damaged
    } cases[] = {
        // A goods row of the oldest certificate: only the search's read of the goods meets it.
        {"Найти", "UPDATE dcod SET d8 = :marker WHERE idM = 1"},
        // The newest certificate: the first the own list shows.
        {"Только мои", "UPDATE mcod SET comment = :marker WHERE id = 400"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        Wired w;
        // The administrator: "Только мои" is his to switch.
        w.demo.LogInAs(1);
        const QString marker = QStringLiteral("ЗДЕСЬ-ПОВРЕЖДЕНИЕ-0123456789");
        {
            Platform::Sql::Transaction tr(w.db());
            for (qint64 id = 1; id <= 400; ++id)
                w.insert(id, csIssued, 45000 + id, w.demo.run().CurrentUserName);
            Platform::Sql::Statement mark(w.db(), QString::fromUtf8(c.update));
            mark.bindWide(QStringLiteral("marker"), marker).exec();
            tr.commit();
        }
        TfListSQLite &page = w.start();
        WireSearch(w.main, w.demo.dm());
        WatchForStoreDamage(w.main, w.demo.dm());
        // The damage check of the start has read the sound file through.
        ASSERT_TRUE(QTest::qWaitFor([] { return Platform::WorkAside() == 0; }, 60000));
        ASSERT_TRUE(w.dialogs.messages().isEmpty());

        const QString store = w.demo.dm().Store()->path();
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        qsizetype pageSize = 0;
        {
            Platform::Sql::Statement size(w.db(), QStringLiteral("PRAGMA page_size"));
            ASSERT_TRUE(size.step());
            pageSize = size.columnInt64(0);
        }
        ASSERT_EQ(bytes.size() % pageSize, 0);
        const qsizetype at = bytes.indexOf(QByteArray(reinterpret_cast<const char *>(marker.utf16()), marker.size() * 2));
        ASSERT_GE(at, 0);
        const qsizetype pageAt = at / pageSize * pageSize;
        ASSERT_GE(pageAt, 3 * pageSize) << "the row lies on one of the first pages";
        // The page's header and its first cell pointers become noise; the file's change counter
        // moves, as any other writer's does, so the run's connection reads its pages anew.
        for (qsizetype i = 0; i < 16; ++i)
            bytes[pageAt + i] = char(0xFF - i);
        bytes[27] = char(bytes[27] + 1);
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();

        if (QLatin1String(c.command) == QLatin1String("Найти")) {
            w.dialogs.onModal([&w](QDialog &d) {
                auto &search = static_cast<TfReferenceQuery &>(d);
                search.StringGridGoods->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Пиломатериалы")));
                QTest::keyClick(search.BitBtnOk, Qt::Key_Space);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !search.Searching(); }, 60000));
                return d.result();
            });
            w.main.aSearch->trigger();
        } else {
            QTest::mouseClick(page.ButtonMyOnly, Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.dialogs.messages().isEmpty(); }, 60000))
            << w.main.MainStatusBar->currentMessage().toStdString();
        ASSERT_EQ(w.dialogs.messages().size(), 1);
        const QString told = w.dialogs.messages().first().text;
        EXPECT_TRUE(told.contains(QDir::toNativeSeparators(store))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("повреждён"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("из резервной копии"))) << told.toStdString();
        EXPECT_NE(w.main.MainStatusBar->currentMessage(), GetCaption(msgSearchConditionsRefused));
        EXPECT_TRUE(w.demo.run().WorkStopped);
        // Nothing more is written over the damage.
        EXPECT_THROW(w.db().exec(QStringLiteral("UPDATE mcod SET comment = NULL WHERE id = 1")), std::exception);
    }
}

} // namespace
