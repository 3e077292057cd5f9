// Every page and pick list of the program at 1024x768 on the demo folder, as a Russian-speaking
// user and an assistive tool meet them: headed with captions (never a field name), every input
// control named, look-alike buttons told apart, combo boxes named by their caption, the menu
// items of tool buttons reachable, the "only mine" toggle filtering however it is switched, and
// feedback after the settings' saves. With QZ7_SHOT_DIR set, each page is also written there
// as a picture to look at.
#include "store/Data.h"
#include "app/Login.h"
#include "app/Main.h"
#include "app/EditorWiring.h"
#include "app/ExportWiring.h"
#include "app/PrintWiring.h"
#include "app/RegisterWiring.h"
#include "app/SearchWiring.h"
#include "app/StatisticsWiring.h"
#include "app/SyncWiring.h"
#include "app/UpdateWiring.h"
#include "app/Sett.h"
#include "app/Startup.h"
#include "app/UserRename.h"
#include "app/Users.h"
#include "AppTestSupport.h"
#include "tests/support/KeyboardWalk.h"
#include "Globals/common/ProgramState.h"
#include "Globals/common/CommonQZ7.h"
#include "store/CertStatus.h"
#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"
#include "printing/Print.h"
#include "printing/View.h"
#include "sync/Sync.h"
#include "printing/statistics/StatisticQuery.h"
#include "sync/DlgWarningSync.h"
#include "pagelayout/InplRichEdit.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/editor/WysiwyngEditor.h"
#include "pagelayout/forms/SheetForms.h"
#include "editor/EditSQLite.h"
#include "editor/CertificateBoxes.h"
#include "editor/GoodsPanels.h"
#include "register/PageTabs.h"
#include "register/RegisterModel.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "register/ListSQLite.h"
#include "register/ReferenceQuery.h"
#include "Platform/Accessibility.h"
#include "Platform/BlobText.h"
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/Translations.h"
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/SettingsMessages.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTableView>
#include <QStackedWidget>
#include <QTimer>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// What a person (or a screen reader) would stumble on in one window.
QStringList findings(QWidget *window)
{
    QStringList found;
    static const QRegularExpression fieldName(QStringLiteral("^[A-Za-z][A-Za-z0-9_/]*$"));
    for (QHeaderView *h : window->findChildren<QHeaderView *>()) {
        if (!h->isVisibleTo(window) || h->orientation() != Qt::Horizontal || !h->model())
            continue;
        for (int s = 0; s < h->count(); ++s) {
            const QString title = h->model()->headerData(s, Qt::Horizontal).toString();
            if (!h->isSectionHidden(s) && fieldName.match(title).hasMatch())
                found << QStringLiteral("column headed with a field name: ") + title;
        }
    }
    // The name an assistive tool hears: the control's own, else its label's (Qt's file dialog).
    const auto unnamed = [&](QWidget *w) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        if (w->isVisibleTo(window) && (!a || a->text(QAccessible::Name).trimmed().isEmpty()))
            found << QStringLiteral("no accessible name: ") + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                         + w->objectName();
    };
    // A box inside a combo or spin box is named through its owner.
    for (QLineEdit *w : window->findChildren<QLineEdit *>())
        unnamed(qobject_cast<QComboBox *>(w->parentWidget()) || qobject_cast<QAbstractSpinBox *>(w->parentWidget())
                    ? w->parentWidget()
                    : w);
    for (QPlainTextEdit *w : window->findChildren<QPlainTextEdit *>())
        unnamed(w);
    for (QComboBox *w : window->findChildren<QComboBox *>())
        unnamed(w);
    // A button whose text is a sign ("...", "+", "x") must be named; the table's corner is no control.
    for (QToolButton *w : window->findChildren<QToolButton *>())
        if (w->text().size() < 4 && w->focusPolicy() != Qt::NoFocus)
            unnamed(w);

    // A caption a clerk reads is Russian: Latin letters without a Cyrillic one only in the names
    // of outside things, the program's name, the registration number and the clearing cross "x".
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    static const QRegularExpression allowed(
        QStringLiteral("^(QEL|MS Word|Word|Excel|PDF|QZ-7|RR|x|(QZ-7 - )?[A-Z]{4}\\d{10}|QZ7|\\S+@\\S+)$"));
    const auto english = [&](const QString &where, QString text) {
        text = Platform::withoutMnemonic(text).remove(QRegularExpression(QStringLiteral("<[^>]*>"))).trimmed();
        if (text.contains(latin) && !text.contains(cyrillic) && !allowed.match(text).hasMatch())
            found << QStringLiteral("English text in ") + where + QStringLiteral(": ") + text;
    };
    const auto shown = [&](QWidget *w) { return w->isVisibleTo(window) || w == window; };
    for (QAbstractButton *w : window->findChildren<QAbstractButton *>())
        if (shown(w))
            english(w->objectName(), w->text());
    for (QLabel *w : window->findChildren<QLabel *>())
        if (shown(w))
            english(w->objectName(), w->text());
    for (QGroupBox *w : window->findChildren<QGroupBox *>())
        if (shown(w))
            english(w->objectName(), w->title());
    QList<QMenu *> menus = window->findChildren<QMenu *>();
    if (auto *menu = qobject_cast<QMenu *>(window))
        menus << menu;
    for (QMenu *menu : menus) {
        english(menu->objectName(), menu->title());
        for (QAction *a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                english(menu->objectName() + QLatin1Char('/') + a->objectName(), a->text());
    }
    english(QStringLiteral("the window title"), window->windowTitle());
    return found;
}

// Looks at one window: no findings; its picture written when asked for.
void look(QWidget *window, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(findings(window).join(QLatin1Char('\n')).toStdString(), "");
    const QString dir = qEnvironmentVariable("QZ7_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

struct Program : ::testing::Test
{
    AppTest::DemoStore demo;
    Platform::ScriptedDialogs dialogs;
    TfMain main{demo.run(), &demo.dm()};

    static void SetUpTestSuite()
    {
        Platform::installQtTranslations();
        Platform::installAccessibleInterfaces();
    }

    Program()
    {
        demo.run().ReferMinValue = 1;
        demo.run().ReferMaxValue = 999999;
        demo.run().TppNumber = 5;
        demo.LogInAs(1);
        demo.dm().Store()->ClaimNetGuid(QStringLiteral("{pages}"));
        for (qint64 id = 1; id <= 12; ++id)
            AppTest::InsertCertificate(demo.dm().Store()->db(), id, 6, 45000 + id,
                                       id == 1 ? demo.run().CurrentUserName : QStringLiteral("Иванова А. П."));
        WireRegister(main, demo.dm());
        WireSearch(main, demo.dm());
        WireExports(main, demo.dm());
        WireEditor(main, demo.dm());
        WirePrinting(main, demo.dm());
        WireSync(main, demo.dm());
        if (main.Pages.editor)
            WireEditorPicks(main, demo.dm(), *main.Pages.editor);
        if (main.Pages.layoutEditor)
            WireSheetPicks(main, demo.dm(), main.Pages.layoutEditor->Picks);
        WireStatistics(main, demo.dm());
        WireUpdatePackage(main, demo.dm());
        main.resize(1024, 768);
        main.ApplyAuthorFilter();
        main.show();
        main.FormShow();
    }

    // Runs a pick list (or any modal) through its caller and looks at it while it is open.
    // The texts of a pick list's first column that shows text (the list the user picks from).
    static QStringList listed(QDialog &d)
    {
        QStringList texts;
        auto *grid = d.findChild<QTableView *>(QStringLiteral("dbgDict"));
        if (!grid || !grid->model())
            return texts;
        int column = 0;
        while (column < grid->model()->columnCount() && grid->isColumnHidden(column))
            ++column;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            texts << grid->model()->index(r, column).data().toString();
        return texts;
    }

    void lookAtModal(const QString &name, const std::function<void()> &open,
                     const std::function<void(QDialog &)> &check = {})
    {
        bool shown = false;
        dialogs.onModal([&](QDialog &d) {
            shown = true;
            // Sized as its run would size it, within the screen.
            if (!d.testAttribute(Qt::WA_Resized))
                d.adjustSize();
            d.resize(std::min(d.width(), 1024), std::min(d.height(), 768));
            look(&d, name);
            if (check)
                check(d);
            return int(QDialog::Rejected);
        });
        open();
        EXPECT_TRUE(shown) << name.toStdString();
    }
};

TEST_F(Program, EveryPageAndPickListAt1024x768)
{
    ASSERT_NE(main.Pages.list, nullptr);
    main.aListExecute();
    look(&main, QStringLiteral("register"));

    // The editor on a new certificate with two goods rows.
    main.Pages.list->aNew->trigger();
    ASSERT_NE(main.Pages.editor, nullptr);
    TfEditSQLite &ed = *main.Pages.editor;
    ASSERT_TRUE(ed.isVisible());
    ed.pAdd->click();
    ed.dbm8->setPlainText(QStringLiteral("Пиломатериалы хвойных пород"));
    ed.pAdd->click();
    look(&main, QStringLiteral("editor"));
    ed.sbEdit->ensureWidgetVisible(ed.dbcgData, 0, 0);
    look(&main, QStringLiteral("editor-goods"));

    lookAtModal(QStringLiteral("pick-destination"), [&] { ed.p122->click(); });
    lookAtModal(QStringLiteral("pick-origin-criterion"), [&] { ed.p9->click(); },
                [](QDialog &d) { EXPECT_TRUE(listed(d).contains(QStringLiteral("П"))); });
    EXPECT_FALSE(demo.dm().cdsF.Filtered()) << "the supplements stay whole after a pick";
    // Box 7 picks a kind of package, not a unit of measure.
    lookAtModal(QStringLiteral("pick-package"), [&] { ed.p72->click(); }, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Упаковка"));
        const QStringList kinds = listed(d);
        EXPECT_TRUE(kinds.contains(QStringLiteral("ящики"))) << kinds.join(',').toStdString();
        EXPECT_FALSE(kinds.contains(QStringLiteral("кг"))) << kinds.join(',').toStdString();
    });
    lookAtModal(QStringLiteral("pick-goods"), [&] { ed.p8->click(); });
    lookAtModal(QStringLiteral("pick-consignor"), [&] { ed.pSelectSenderExporter->click(); });
    lookAtModal(QStringLiteral("pick-transport"), [&] { ed.p3->click(); });
    lookAtModal(QStringLiteral("pick-marks"), [&] { ed.p4->click(); }, [](QDialog &d) {
        const QStringList phrases = listed(d);
        EXPECT_FALSE(phrases.isEmpty());
        for (const QString &phrase : phrases)
            EXPECT_FALSE(phrase.toInt() > 0) << "a code in place of the phrase: " << phrase.toStdString();
    });
    ed.Modified = false;

    main.aSettingsExecute();
    look(&main, QStringLiteral("settings"));
    main.aUsersExecute();
    look(&main, QStringLiteral("users"));
    main.aListExecute();
    lookAtModal(QStringLiteral("search"), [&] { main.aSearch->trigger(); });

    TfLogin login(demo.dm());
    look(&login, QStringLiteral("login"));
}

// A pick list opens with the filter its box shows, whatever the list before it was narrowed to;
// a party picked from the demo's dictionary names itself once in its box.
TEST_F(Program, APickListOpensWithTheFilterItsBoxShowsAndAPickedPartyIsNamedOnce)
{
    main.aListExecute();
    main.Pages.list->aNew->trigger();
    ASSERT_NE(main.Pages.editor, nullptr);
    TfEditSQLite &ed = *main.Pages.editor;
    const auto filterBox = [](QDialog &d) { return d.findChild<QLineEdit *>(QStringLiteral("EditSTn")); };
    // What a list shows when it opens: its filter box and its rows.
    const auto opened = [&](QAbstractButton *pick) {
        std::pair<QString, int> seen{QStringLiteral("не открыт"), -1};
        dialogs.onModal([&](QDialog &d) {
            if (QLineEdit *box = filterBox(d))
                seen = {box->text(), int(listed(d).size())};
            return int(QDialog::Rejected);
        });
        pick->click();
        return seen;
    };
    const auto consignees = opened(ed.pSelectRecipientImporter);
    const auto consignors = opened(ed.pSelectSenderExporter);
    ASSERT_GT(consignees.second, 0);
    ASSERT_GT(consignors.second, 0);

    // Box 1: "Волга" typed into "Поиск", then Enter, Enter.
    int narrowed = -1;
    dialogs.onModal([&](QDialog &d) {
        d.show();
        QLineEdit *box = filterBox(d);
        if (!box)
            return int(QDialog::Rejected);
        EXPECT_EQ(box->accessibleName(), QStringLiteral("Поиск"));
        box->setFocus();
        for (const QChar c : QStringLiteral("Волга"))
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        narrowed = int(listed(d).size());
        for (int enter = 0; enter < 2 && d.isVisible(); ++enter)
            QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
        return d.result();
    });
    ed.pSelectSenderExporter->click();
    EXPECT_GT(narrowed, 0);
    EXPECT_LT(narrowed, consignors.second);
    const QString name = MemoText(ed.dbeSender);
    ASSERT_TRUE(name.contains(QStringLiteral("Волга"))) << name.toStdString();
    // Box 1 prints the consignor's and the exporter's texts back to back.
    const QString box1 = name + MemoText(ed.dbeExporter);
    EXPECT_EQ(box1.count(name.trimmed()), 1) << box1.toStdString();

    EXPECT_EQ(opened(ed.pSelectRecipientImporter), consignees);
    EXPECT_EQ(opened(ed.pSelectSenderExporter), consignors);
    ed.Modified = false;
}

TEST_F(Program, ThePageLayoutEditorAndItsPickListsAt1024x768)
{
    demo.run().PageLayoutSwitch = true;
    main.aListExecute();
    main.Pages.list->aNew->trigger();
    ASSERT_NE(main.Pages.layoutEditor, nullptr);
    TfWysiwyngEditor &ed = *main.Pages.layoutEditor;
    ASSERT_TRUE(ed.isVisible());
    for (int i = 0; i < 400; ++i)
        QCoreApplication::processEvents();
    look(&main, QStringLiteral("layout-editor"));
    TfMainHeader *header = FirstHeader(ed.Tree());
    ASSERT_NE(header, nullptr);
    lookAtModal(QStringLiteral("sheet-pick-transport"), [&] { header->aSelectFromDictionaryExecute(header->MemoTransport); });
    EXPECT_FALSE(demo.dm().cdsF.Filtered()) << "the supplements stay whole after a pick";
    lookAtModal(QStringLiteral("sheet-pick-destination"), [&] { header->aSelectFromDictionaryExecute(header->EditShowCountru); });
    lookAtModal(QStringLiteral("sheet-pick-consignor"), [&] { header->aSelectFromDictionaryExecute(header->MemoExporter); });
    ed.Tree().CellEditor->DocRow = 0;
    ed.Tree().CellEditor->Column = 3;
    lookAtModal(QStringLiteral("sheet-pick-origin-criterion"), [&] { ed.aSelectFromDictionaryExecute(); },
                [](QDialog &d) { EXPECT_TRUE(listed(d).contains(QStringLiteral("П"))); });
    EXPECT_FALSE(demo.dm().cdsF.Filtered()) << "the supplements stay whole after a pick";
    ed.Tree().CellEditor->Column = 2;
    lookAtModal(QStringLiteral("sheet-pick-goods"), [&] { ed.aSelectFromDictionaryExecute(); });
    ed.aCancelExecute();
    EXPECT_EQ(main.ActiveChild(), main.Pages.list);
    demo.run().PageLayoutSwitch = false;
}

TEST_F(Program, ThePrintingSyncAndDictionaryPagesAt1024x768)
{
    main.aListExecute();
    main.aViewExecute();
    look(&main, QStringLiteral("preview"));
    main.aPrintExecute();
    look(&main, QStringLiteral("print"));
    main.aStatisticExecute();
    look(&main, QStringLiteral("statistics"));
    ASSERT_NE(main.Pages.statistics, nullptr);
    main.Pages.statistics->BitBtnOk->click();
    look(&main, QStringLiteral("statistics-counted"));
    main.aSyncExecute();
    look(&main, QStringLiteral("sync"));
    TfDlgWarningSync reminder(&main);
    reminder.Days = 12;
    look(&reminder, QStringLiteral("sync-reminder"));
    reminder.hide();

    main.aUsersExecute();
    ASSERT_NE(main.Pages.users, nullptr);
    lookAtModal(QStringLiteral("user-new"), [&] { main.Pages.users->aNew->trigger(); });
    lookAtModal(QStringLiteral("user-properties"), [&] { main.Pages.users->aProp->trigger(); });
    lookAtModal(QStringLiteral("user-rename"), [&] { main.Pages.users->aRename->trigger(); });
    main.aListExecute();

    // The register's report says where its PDF went.
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("список.pdf"));
    qputenv("QZ7_SAVE_AS", pdf.toUtf8());
    lookAtModal(QStringLiteral("report-list"), [&] { main.Pages.list->aReportListSearch->trigger(); }, [&](QDialog &d) {
        bool printAsked = false;
        dialogs.onModal([&](QDialog &ask) {
            printAsked = true;
            look(&ask, QStringLiteral("report-print-dialog"));
            return int(QDialog::Rejected);
        });
        for (const QString &text : {QStringLiteral("Печать..."), QStringLiteral("Сохранить в PDF...")})
            for (QPushButton *b : d.findChildren<QPushButton *>())
                if (b->text() == text)
                    b->click();
        EXPECT_TRUE(printAsked);
        auto *done = d.findChild<QLabel *>(QStringLiteral("lDone"));
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->text(), QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(pdf));
        EXPECT_TRUE(QFileInfo::exists(pdf));
    });
    qunsetenv("QZ7_SAVE_AS");

    lookAtModal(QStringLiteral("dict-goods"), [&] { main.aEditGoods->trigger(); });
    lookAtModal(QStringLiteral("dict-package"), [&] { main.aEditPuck->trigger(); });
    lookAtModal(QStringLiteral("dict-consignor"), [&] { main.aEditClientFrom->trigger(); });
    lookAtModal(QStringLiteral("dict-consignee"), [&] { main.aEditClientTo->trigger(); });
    // A dictionary kept with Сохранить says so.
    for (QAction *edit : {main.aEditGoods, main.aEditPuck, main.aEditClientFrom, main.aEditClientTo}) {
        main.statusBar()->clearMessage();
        dialogs.onModal([](QDialog &) { return int(QDialog::Accepted); });
        edit->trigger();
        EXPECT_TRUE(main.statusBar()->currentMessage().startsWith(QStringLiteral("Справочник сохранён: ")))
            << edit->text().toStdString();
    }
    lookAtModal(QStringLiteral("update-package"), [&] { main.aModify->trigger(); });
    lookAtModal(QStringLiteral("about"), [&] { main.aAbout->trigger(); });
    lookAtModal(QStringLiteral("backup"), [&] { main.aExport->trigger(); });
}

TEST_F(Program, TheMainAndPreviewMenusOpened)
{
    QList<QMenu *> menus;
    for (QMenu *menu : main.menuBar()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        if (!menu->objectName().isEmpty())   // not the bar's own overflow list
            menus << menu;
    main.aListExecute();
    main.aViewExecute();
    ASSERT_NE(main.Pages.view, nullptr);
    menus << main.Pages.view->SubbmZoom << main.Pages.view->MenuFont;
    for (QMenu *menu : menus) {
        SCOPED_TRACE(menu->objectName().toStdString());
        menu->popup(main.mapToGlobal(QPoint(0, main.menuBar()->height())));
        QCoreApplication::processEvents();
        // Every item's text and shortcut fit the menu's width.
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QRect r = menu->actionGeometry(a);
            const int need = menu->fontMetrics().horizontalAdvance(QString(a->text()).remove(QLatin1Char('&')));
            EXPECT_LE(need, r.width()) << a->text().toStdString();
        }
        look(menu, QStringLiteral("menu-") + (menu->objectName().isEmpty() ? menu->title() : menu->objectName()));
        menu->hide();
    }
}

// A message box asked for while a dialog is open opens over that dialog.
TEST_F(Program, AMessageBoxOpensOverTheDialogThatAsks)
{
    lookAtModal(QStringLiteral("search-with-message"), [&] { main.aSearch->trigger(); }, [&](QDialog &d) {
        d.setWindowModality(Qt::ApplicationModal);
        d.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(Platform::askingWindow(), &d);
        QMessageBox box(QMessageBox::Question, QStringLiteral("QZ-7"), QStringLiteral("Удалить запись?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Platform::askingWindow());
        box.show();
        QCoreApplication::processEvents();
        QStringList texts;
        for (QAbstractButton *b : box.buttons())
            texts << b->text();
        EXPECT_EQ(texts.filter(QRegularExpression(QStringLiteral("^&?(Yes|No|Cancel)$"))), QStringList());
        look(&box, QStringLiteral("message-over-dialog"));
    });
}

// The hint panel of the form editor comes and goes without moving the form under the mouse.
TEST_F(Program, TheEditorsHintKeepsTheFormInPlace)
{
    main.aListExecute();
    main.Pages.list->aNew->trigger();
    // The new certificate's first box takes the focus (and shows its hint) once the window is active.
    QCoreApplication::processEvents();
    TfEditSQLite &ed = *main.Pages.editor;
    QWidget *hinted = nullptr, *plain = nullptr;
    for (QWidget *w : ed.sbEdit->widget()->findChildren<QWidget *>())
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w))
            (w->toolTip().isEmpty() ? plain : hinted) = w;
    ASSERT_NE(hinted, nullptr);
    ASSERT_NE(plain, nullptr);
    const auto focusOn = [&](QWidget *w) {
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(w, &in);
        QCoreApplication::processEvents();
        return std::pair{ed.sbEdit->geometry(), ed.pInfo->isVisible()};
    };
    const auto withoutHint = focusOn(plain);
    const auto withHint = focusOn(hinted);
    EXPECT_FALSE(withoutHint.second);
    EXPECT_TRUE(withHint.second);
    EXPECT_EQ(withHint.first, withoutHint.first);
    ed.Modified = false;
    main.aListExecute();
}

// Both editors save with Ctrl+S from a box being typed in, and their commands are reached with Tab.
void savesWithCtrlS(TfMain &main, RunContext &run, bool layout)
{
    run.PageLayoutSwitch = layout;
    main.aListExecute();
    main.Pages.list->aNew->trigger();
    for (int i = 0; i < 400; ++i)
        QCoreApplication::processEvents();
    QAction *save = layout ? main.Pages.layoutEditor->aOk : main.Pages.editor->aOk;
    QWidget *page = layout ? static_cast<QWidget *>(main.Pages.layoutEditor) : main.Pages.editor;
    ASSERT_TRUE(page->isVisible());
    QApplication::setActiveWindow(&main);
    QLineEdit *box = page->findChild<QLineEdit *>();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    int saves = 0;
    const QMetaObject::Connection counted = QObject::connect(save, &QAction::triggered, [&saves] { ++saves; });
    QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
    QObject::disconnect(counted);
    EXPECT_EQ(saves, 1);
    QStringList reached;
    for (QToolButton *b : page->findChildren<QToolButton *>())
        if (b->defaultAction() && (b->focusPolicy() & Qt::TabFocus))
            reached << b->defaultAction()->text();
    for (const QString &command :
         {QStringLiteral("Сохранить"), QStringLiteral("Отмена"), QStringLiteral("QEL"), QStringLiteral("MS Word")})
        EXPECT_TRUE(reached.contains(command)) << command.toStdString();
    if (layout) {
        main.Pages.layoutEditor->aCancelExecute();
    } else {
        main.Pages.editor->Modified = false;
        main.aListExecute();
    }
    run.PageLayoutSwitch = false;
}

TEST_F(Program, TheFormEditorSavesWithCtrlSAndTabReachesItsCommands)
{
    savesWithCtrlS(main, demo.run(), false);
}

TEST_F(Program, ThePageLayoutEditorSavesWithCtrlSAndTabReachesItsCommands)
{
    savesWithCtrlS(main, demo.run(), true);
}

// At 1024x768 every command of the register is on the screen, the search's report button too.
TEST_F(Program, TheRegistersCommandsAllShowAt1024x768)
{
    main.aListExecute();
    TfListSQLite &list = *main.Pages.list;
    list.SetReportButtonVisible(true);
    QCoreApplication::processEvents();
    look(&main, QStringLiteral("register-with-report"));
    for (QToolBar *row : {list.TntToolBar1, list.TntToolBar2}) {
        auto *more = row->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        EXPECT_FALSE(more && more->isVisible()) << row->objectName().toStdString();
    }
    for (QWidget *w : list.CommandButtons()) {
        SCOPED_TRACE(w->accessibleName().toStdString());
        EXPECT_TRUE(w->isVisible());
        const QRect onWindow(w->mapTo(&main, QPoint(0, 0)), w->size());
        EXPECT_TRUE(main.rect().contains(onWindow)) << onWindow.x() << "+" << onWindow.width();
    }
    list.SetReportButtonVisible(false);
}

// "Новый" from the keyboard opens the editor on its first box; "+" puts the new goods row's box 6
// under the keys, and Tab goes through a goods row's boxes in their order.
TEST_F(Program, ANewCertificateIsTypedFromItsFirstBoxAndANewGoodsRowFromBox6)
{
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    TfListSQLite &list = *main.Pages.list;
    list.dbgM->setFocus();
    QTest::keyClick(list.dbgM, Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(main.Pages.editor, nullptr);
    TfEditSQLite &ed = *main.Pages.editor;
    ASSERT_EQ(main.ActiveChild(), &ed);
    EXPECT_EQ(QApplication::focusWidget(), ed.dbeSender);
    for (int row = 0; row < 2; ++row) {
        ed.pAdd->setFocus();
        QTest::keyClick(ed.pAdd, Qt::Key_Space);
        EXPECT_EQ(ed.dbcgData->CurrentPanel(), row);
        EXPECT_EQ(QApplication::focusWidget(), ed.dbe6);
    }
    const QList<QWidget *> boxes = {ed.dbe6, ed.dbe71, ed.dbe72, ed.dbm8, ed.dbe9, ed.dbe101, ed.dbe102, ed.dbm11};
    QList<QWidget *> met = {QApplication::focusWidget()};
    for (int i = 0; i < 30 && met.size() < boxes.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (boxes.contains(QApplication::focusWidget()) && !met.contains(QApplication::focusWidget()))
            met << QApplication::focusWidget();
    }
    EXPECT_EQ(met, boxes);
    ed.Modified = false;
    main.aListExecute();
}

// On every page a clerk types on, Tab goes on from each multi-line box he can type into and
// leaves its text as it was: a tab character has no meaning in any of them.
TEST_F(Program, TabGoesOnFromEveryMultiLineBoxOfEveryPage)
{
    QApplication::setActiveWindow(&main);
    const std::pair<const char *, std::function<void()>> pages[] = {
        {"register", [&] { main.aListExecute(); }},
        {"settings", [&] { main.aSettingsExecute(); }},
        {"users", [&] { main.aUsersExecute(); }},
        {"statistics", [&] { main.aStatistic->trigger(); }},
        {"page-layout editor", [&] {
             main.aListExecute();
             demo.run().PageLayoutSwitch = true;
             main.Pages.list->aNew->trigger();
             demo.run().PageLayoutSwitch = false;
             for (int i = 0; i < 400; ++i)
                 QCoreApplication::processEvents();
         }},
        {"form editor", [&] {
             if (main.Pages.layoutEditor && main.Pages.layoutEditor->isVisible())
                 main.Pages.layoutEditor->aCancelExecute();
             main.aListExecute();
             main.Pages.list->aNew->trigger();
             if (main.Pages.editor)
                 main.Pages.editor->pAdd->click();
         }},
    };
    int boxes = 0;
    for (const auto &[name, show] : pages) {
        SCOPED_TRACE(name);
        show();
        QWidget *page = main.ActiveChild();
        ASSERT_NE(page, nullptr);
        for (QAbstractScrollArea *box : page->findChildren<QAbstractScrollArea *>()) {
            auto *plain = qobject_cast<QPlainTextEdit *>(box);
            auto *rich = qobject_cast<QTextEdit *>(box);
            if ((!plain && !rich) || !box->isVisible() || !box->isEnabled() || (plain ? plain->isReadOnly() : rich->isReadOnly()))
                continue;
            ++boxes;
            const auto text = [&] { return plain ? plain->toPlainText() : rich->toPlainText(); };
            const QString before = text();
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Tab);
            EXPECT_NE(QApplication::focusWidget(), box) << box->accessibleName().toStdString();
            EXPECT_EQ(text(), before) << box->accessibleName().toStdString();
        }
    }
    EXPECT_GE(boxes, 15) << "the pages' boxes were met";
    if (main.Pages.editor)
        main.Pages.editor->Modified = false;
    main.aListExecute();
}

// Message boxes and dialogs as the clerk meets them: shown for real, modal, answered with keys.
class RealDialogs
{
public:
    explicit RealDialogs(Platform::ScriptedDialogs &scripted) : m_scripted(scripted)
    {
        Platform::setDialogResponder(nullptr);
        Platform::setBatchMode(false);
    }
    ~RealDialogs()
    {
        Platform::setBatchMode(true);
        Platform::setDialogResponder(&m_scripted);
    }

private:
    Platform::ScriptedDialogs &m_scripted;
};

// The text of a modal window: a message box's text, else its title.
QString modalText(QWidget &modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(&modal))
        return box->text();
    return modal.windowTitle();
}

// Acts on the modal windows in the order they open, each step with keys on the control that has
// the focus; one nobody expected is closed with Escape. Every one met is noted.
class ModalKeys : public QObject
{
public:
    using Step = std::function<void(QWidget &modal)>;
    explicit ModalKeys(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalKeys::poll);
        m_timer.start(10);
    }
    QStringList met;

    // Keys pressed where the focus is, as a person types them.
    static void keys(const QList<Qt::Key> &keys)
    {
        for (Qt::Key key : keys)
            QTest::keyClick(QApplication::focusWidget(), key);
    }
    // A key on the main window's control that has the focus. The offscreen desktop gives the
    // window no focus back when a box closes, as a window manager does: it is given here.
    static void keyOn(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (!QApplication::focusWidget())
            QApplication::setActiveWindow(&window);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // Letters typed one by one (the test library's own typing knows Latin letters only).
    static void type(QWidget *w, const QString &text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Tab to the button with that caption, then Space on it.
    static void press(QWidget &modal, const QString &caption)
    {
        for (int i = 0; i < 10 && QApplication::focusWidget(); ++i) {
            auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
            if (button && Platform::withoutMnemonic(button->text()) == caption) {
                QTest::keyClick(button, Qt::Key_Space);
                return;
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ADD_FAILURE() << "no button " << caption.toStdString() << " in " << modalText(modal).toStdString();
        QTest::keyClick(&modal, Qt::Key_Escape);
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || modal != QApplication::activeWindow() || !QApplication::focusWidget())
            return;
        m_last = modal;
        met << modalText(*modal);
        const Step step = m_steps.isEmpty() ? Step([](QWidget &) { keys({Qt::Key_Escape}); }) : m_steps.takeFirst();
        // After this call returns: the step may open a modal of its own, which this timer answers.
        QTimer::singleShot(0, modal, [step, modal] { step(*modal); });
    }

    QList<Step> m_steps;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// The focus is in the register's list on its current row, and Tab goes from there to the
// page's first command and Shift+Tab back; no stop of the walk is a control one cannot see.
void expectKeysInTheList(TfMain &main, const char *after)
{
    SCOPED_TRACE(after);
    TfListSQLite &list = *main.Pages.list;
    QCoreApplication::processEvents();
    if (!QApplication::activeWindow())
        QApplication::setActiveWindow(&main);
    ASSERT_EQ(main.ActiveChild(), &list);
    ASSERT_EQ(QApplication::focusWidget(), list.dbgM)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    EXPECT_GE(list.dbgM->currentIndex().row(), list.PageRowCount() > 0 ? 0 : -1);
    EXPECT_EQ(list.dbgM->currentIndex().row(), list.CurrentRow());
    QTest::keyClick(list.dbgM, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list.CommandButtons().first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), list.dbgM);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible() && w->width() > 0 && w->height() > 0)
            << "an unseen stop: " << w->metaObject()->className() << " " << w->objectName().toStdString();
        if (w == list.dbgM)
            break;
    }
    list.dbgM->setFocus();
}

// A page switch the clerk refuses at the editor's question changes nothing: the page asked for
// is neither shown nor pressable, and what was to follow the switch does not run. A switch
// answered "Нет" goes on, and whatever showed the list leaves the keys in it.
TEST_F(Program, ARefusedPageSwitchShowsNothingAndRunsNothing)
{
    RealDialogs real(dialogs);
    TfListSQLite &list = *main.Pages.list;
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    expectKeysInTheList(main, "the login");
    const auto newCertificate = [&] {
        ModalKeys::keyOn(main, Qt::Key_N, Qt::ControlModifier);
        ASSERT_NE(main.Pages.editor, nullptr);
        ASSERT_EQ(main.ActiveChild(), main.Pages.editor);
        ModalKeys::type(QApplication::focusWidget(), QStringLiteral("ООО Лес"));
    };
    const ModalKeys::Step cancel = [](QWidget &box) { ModalKeys::press(box, QStringLiteral("Отмена")); };
    const ModalKeys::Step escape = [](QWidget &) { ModalKeys::keys({Qt::Key_Escape}); };
    const ModalKeys::Step no = [](QWidget &box) { ModalKeys::press(box, QStringLiteral("Нет")); };
    const struct
    {
        const char *name;
        Qt::Key key;
        ModalKeys::Step answer;
    } refused[] = {{"F9, Escape", Qt::Key_F9, escape}, {"F9, Отмена", Qt::Key_F9, cancel},
                   {"F2, Escape", Qt::Key_F2, escape}, {"F2, Отмена", Qt::Key_F2, cancel},
                   {"F7, Отмена", Qt::Key_F7, cancel}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        newCertificate();
        {
            ModalKeys modals({c.answer});
            ModalKeys::keyOn(main, c.key);
            EXPECT_EQ(modals.met, QStringList{GetCaption(msgSaveChangesQuestion)});
        }
        EXPECT_EQ(main.ActiveChild(), main.Pages.editor);
        EXPECT_TRUE(main.Pages.editor->isVisible());
        for (QWidget *page : main.findChild<QStackedWidget *>(QStringLiteral("Pages"))->findChildren<QWidget *>(
                 Qt::FindDirectChildrenOnly))
            EXPECT_EQ(page->isVisible(), page == main.Pages.editor) << page->objectName().toStdString();

        // F6, "Нет": the register alone, and Tab from its list reaches nothing of another page.
        {
            ModalKeys leave({no});
            ModalKeys::keyOn(main, Qt::Key_F6);
            EXPECT_EQ(leave.met, QStringList{GetCaption(msgSaveChangesQuestion)});
        }
        expectKeysInTheList(main, "an editor left with Нет");
        if (main.Pages.sync) {
            EXPECT_FALSE(main.Pages.sync->isVisible());
            for (int i = 0; i < 30; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                EXPECT_FALSE(main.Pages.sync->isAncestorOf(QApplication::focusWidget()));
            }
        }
    }

    // The same question answered "Нет": the page asked for is shown and active.
    newCertificate();
    {
        ModalKeys leave({no});
        ModalKeys::keyOn(main, Qt::Key_F9);
    }
    ASSERT_NE(main.Pages.sync, nullptr);
    EXPECT_EQ(main.ActiveChild(), main.Pages.sync);
    EXPECT_TRUE(main.Pages.sync->isVisible());
    EXPECT_FALSE(main.Pages.editor->isVisible());
    main.aListExecute();
    expectKeysInTheList(main, "the list after the synchronisation page");

    // The other ways back to the list: a save on the editor (of another clerk's project, asked
    // first), the print page, "Только мои".
    // Saved by this run's session, as the program's start claims the store for it.
    demo.dm().Store()->ReleaseNetGuid(QStringLiteral("{pages}"));
    ASSERT_TRUE(demo.dm().Store()->ClaimNetGuid(SessionGuid()).isEmpty());
    {
        ModalKeys asked({[](QWidget &box) { ModalKeys::press(box, QStringLiteral("Да")); }});
        ModalKeys::keyOn(main, Qt::Key_F4);
        ASSERT_EQ(main.ActiveChild(), main.Pages.editor);
        ModalKeys::keyOn(main, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(main.Pages.editor->Modified);
        ModalKeys::keyOn(main, Qt::Key_F6);
        EXPECT_EQ(asked.met.size(), 1) << asked.met.join(QLatin1Char('|')).toStdString();
    }
    expectKeysInTheList(main, "a save on the editor");
    QTest::keyClick(list.dbgM, Qt::Key_F5);
    ASSERT_EQ(main.ActiveChild(), main.Pages.print);
    main.Pages.print->BitBtnClose->setFocus();
    QTest::keyClick(main.Pages.print->BitBtnClose, Qt::Key_Space);
    expectKeysInTheList(main, "the print page");
    for (const char *mine : {"Только мои on", "Только мои off"}) {
        list.ButtonMyOnly->setFocus();
        QTest::keyClick(list.ButtonMyOnly, Qt::Key_Space);
        expectKeysInTheList(main, mine);
    }
    // A list without rows has no page tabs: Tab stops on nothing unseen.
    demo.run().CurrentUserName = QStringLiteral("Новикова Е. С.");
    list.ButtonMyOnly->setFocus();
    QTest::keyClick(list.ButtonMyOnly, Qt::Key_Space);
    ASSERT_EQ(list.PageRowCount(), 0);
    expectKeysInTheList(main, "an empty list");
}

// A certificate begun with "Новый" and left before anything of the clerk's is in it goes without a
// question and writes nothing, however it is left; once a box was typed into (even if the text
// was erased again), a goods row added or a phrase picked, leaving asks. A copy made with
// "Шаблон" asks at once: the clerk chose to make it.
TEST_F(Program, ANewCertificateLeftUntouchedGoesUnaskedAndOneTouchedAsks)
{
    RealDialogs real(dialogs);
    TfListSQLite &list = *main.Pages.list;
    Platform::Sql::Connection &db = demo.dm().Store()->db();
    const auto stored = [&db] {
        Platform::Sql::Statement q(db, QStringLiteral("SELECT count(*) FROM mcod"));
        return q.step() ? q.columnInt64(0) : -1;
    };
    const auto command = [&list](const QString &caption) -> QWidget * {
        for (QWidget *w : list.CommandButtons())
            if (w->accessibleName() == caption)
                return w;
        return nullptr;
    };
    // Tab from the focus to the editor's control with this name, then Enter on it.
    const auto pressOnEditor = [](const QString &name) {
        for (int i = 0; i < 120 && QApplication::focusWidget(); ++i) {
            if (QApplication::focusWidget()->accessibleName() == name) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                return;
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ADD_FAILURE() << "not reached by Tab: " << name.toStdString();
    };
    const ModalKeys::Step no = [](QWidget &box) { ModalKeys::press(box, QStringLiteral("Нет")); };
    const ModalKeys::Step yes = [](QWidget &box) { ModalKeys::press(box, QStringLiteral("Да")); };
    // The pick list takes Enter until it has picked its first row.
    const ModalKeys::Step pickFirst = [](QWidget &pickList) {
        for (int i = 0; i < 3 && pickList.isVisible(); ++i)
            ModalKeys::keys({Qt::Key_Return});
    };
    using Touch = std::function<void()>;
    const Touch untouched = [] {};
    const auto leaveWith = [&](Qt::Key key) { return [&main = main, key] { ModalKeys::keyOn(main, key); }; };
    const std::function<void()> cancelCommand = [&] { pressOnEditor(QStringLiteral("Отмена")); };
    const struct
    {
        const char *what;
        const char *begun;                 // the register's command that opens the editor
        Touch touch;                       // what the clerk does in the editor
        QList<ModalKeys::Step> answers;    // the modals the clerk then meets, in order (none: no question)
        std::function<void()> leave;
        const char *page;                  // the page shown afterwards
        bool layout = false;               // in the page-layout editor
    } cases[] = {
        {"nothing typed, F6", "Новый", untouched, {}, leaveWith(Qt::Key_F6), "fListSQLite"},
        {"nothing typed, Отмена", "Новый", untouched, {}, cancelCommand, "fListSQLite"},
        {"nothing typed, F9 to another page", "Новый", untouched, {}, leaveWith(Qt::Key_F9), "fSync"},
        {"a letter typed and erased", "Новый",
         [] {
             ModalKeys::type(QApplication::focusWidget(), QStringLiteral("О"));
             ModalKeys::keys({Qt::Key_Backspace});
         },
         {no}, leaveWith(Qt::Key_F6), "fListSQLite"},
        {"box 1 typed", "Новый", [] { ModalKeys::type(QApplication::focusWidget(), QStringLiteral("ООО Лес")); }, {no},
         leaveWith(Qt::Key_F6), "fListSQLite"},
        {"a goods row added", "Новый", [&] { pressOnEditor(QStringLiteral("Создать новую товарную позицию")); }, {no},
         leaveWith(Qt::Key_F6), "fListSQLite"},
        {"a phrase of box 3 picked", "Новый", [&] { pressOnEditor(QStringLiteral("Выбрать фразу поля 3")); },
         {pickFirst, no}, leaveWith(Qt::Key_F6), "fListSQLite"},
        {"a copy made with Шаблон, nothing typed", "Шаблон", untouched, {no}, leaveWith(Qt::Key_F6), "fListSQLite"},
        {"a copy made with Шаблон, Отмена", "Шаблон", untouched, {yes}, cancelCommand, "fListSQLite"},
        {"the page-layout editor, nothing typed, F6", "Новый", untouched, {}, leaveWith(Qt::Key_F6), "fListSQLite", true},
        {"the page-layout editor, a copy made with Шаблон", "Шаблон", untouched, {no}, leaveWith(Qt::Key_F6), "fListSQLite",
         true},
    };
    const qint64 before = stored();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (main.Pages.editor)
            main.Pages.editor->Modified = false;   // a case that failed left its editor
        if (main.Pages.layoutEditor && main.Pages.layoutEditor->isVisible())
            main.Pages.layoutEditor->aCancelExecute();
        main.aListExecute();
        QApplication::setActiveWindow(&main);
        QWidget *begin = command(QString::fromUtf8(c.begun));
        ASSERT_NE(begin, nullptr);
        begin->setFocus();
        demo.run().PageLayoutSwitch = c.layout;
        QTest::keyClick(begin, Qt::Key_Return);
        demo.run().PageLayoutSwitch = false;
        QWidget *editor = c.layout ? static_cast<QWidget *>(main.Pages.layoutEditor) : main.Pages.editor;
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(main.ActiveChild(), editor);
        for (int i = 0; c.layout && i < 400; ++i)
            QCoreApplication::processEvents();   // its sheets are laid out by posted messages
        QStringList met;
        {
            ModalKeys modals(c.answers);
            c.touch();
            c.leave();
            met = modals.met;
        }
        EXPECT_EQ(met.size(), c.answers.size()) << met.join(QLatin1Char('|')).toStdString();
        if (!c.answers.isEmpty() && !met.isEmpty()) {
            EXPECT_TRUE(met.last().startsWith(QStringLiteral("Сохранить изменения")) || met.last().startsWith(QStringLiteral("Отменить")))
                << "the last is the editor's question: " << met.last().toStdString();
        }
        ASSERT_NE(main.ActiveChild(), nullptr);
        EXPECT_EQ(main.ActiveChild()->objectName().toStdString(), c.page);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(stored(), before) << "nothing is written";
    }

    // The program closed on a certificate just begun: it closes without a question.
    main.Pages.editor->Modified = false;
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    list.dbgM->setFocus();
    QTest::keyClick(list.dbgM, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(main.ActiveChild(), main.Pages.editor);
    {
        ModalKeys modals({});
        EXPECT_TRUE(main.close());
        EXPECT_EQ(modals.met, QStringList());
    }
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(stored(), before);
}

// Every "..." of the form editor names its own box in its hint: the tool tip the mouse shows, and
// the hint panel once Tab reaches the button, whichever box the focus came from.
TEST_F(Program, EveryPickButtonOfTheFormEditorHintsItsOwnBox)
{
    const struct
    {
        const char *button;   // its name for a screen reader
        const char *box;      // how its hint begins: the box as the form names it
    } buttons[] = {
        {"Выбрать грузоотправителя и экспортёра", "Поле 1. Грузоотправитель и экспортёр"},
        {"Выбрать грузополучателя и импортёра", "Поле 2. Грузополучатель и импортёр"},
        {"Выбрать фразу поля 3", "Поле 3. Средства транспорта и маршрут"},
        {"Выбрать страну назначения", "Поле 4. Для представления в"},
        {"Выбрать фразу поля 5", "Поле 5. Служебные отметки"},
        {"Выбрать вид упаковки", "Поле 7. Вид упаковки"},
        {"Выбрать товар", "Поле 8. Описание товара"},
        {"Выбрать критерий происхождения", "Поле 9. Критерий происхождения"},
        {"Выбрать дату поля 12", "Поле 12. Дата"},
        {"Выбрать страну происхождения", "Поле 13. Произведено в"},
        {"Выбрать дату поля 13", "Поле 13. Дата"},
    };
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    main.Pages.list->dbgM->setFocus();
    QTest::keyClick(main.Pages.list->dbgM, Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(main.Pages.editor, nullptr);
    TfEditSQLite &ed = *main.Pages.editor;
    ASSERT_EQ(main.ActiveChild(), &ed);
    ed.pAdd->setFocus();
    QTest::keyClick(ed.pAdd, Qt::Key_Return);   // a goods row, for the buttons of boxes 7 to 9
    int pickButtons = 0;
    for (const QToolButton *b : ed.findChildren<QToolButton *>())
        pickButtons += b->text() == QStringLiteral("...") ? 1 : 0;
    EXPECT_EQ(pickButtons, int(std::size(buttons))) << "every \"...\" of the form is in the table";
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.button);
        QWidget *button = nullptr;
        for (int i = 0; i < 200 && !button && QApplication::focusWidget(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() && QApplication::focusWidget()->accessibleName() == QString::fromUtf8(b.button))
                button = QApplication::focusWidget();
        }
        ASSERT_NE(button, nullptr) << "reached by Tab";
        EXPECT_TRUE(button->toolTip().startsWith(QString::fromUtf8(b.box))) << button->toolTip().toStdString();
        EXPECT_EQ(ed.mInfo->toPlainText().toStdString(), button->toolTip().toStdString());
        EXPECT_TRUE(ed.pInfo->isVisible());
    }
    ed.Modified = false;
    main.aListExecute();
}

// Pages by keyboard alone, from their keys on the main window: the focus starts on a named control
// of the page, Tab and Shift+Tab go round every command of the page and stop only at named
// controls, and Enter and Space each press a command (a menu button opens its menu).
TEST_F(Program, TheSynchronisationPreviewAndFormEditorPagesWorkByKeyboardAlone)
{
    const auto named = [](const QWidget *w) { return !w->accessibleName().isEmpty(); };
    // Presses the focused command with the key: whether it was clicked or opened its menu. What
    // the command runs is held back (its action's signals are blocked): only the press is seen.
    const auto press = [](QAbstractButton *button, Qt::Key key) {
        int pressed = 0;
        const QMetaObject::Connection counted = QObject::connect(button, &QAbstractButton::clicked, [&pressed] { ++pressed; });
        QTimer menuClose;
        QObject::connect(&menuClose, &QTimer::timeout, [&pressed] {
            if (QWidget *menu = QApplication::activePopupWidget()) {
                ++pressed;
                menu->close();
            }
        });
        menuClose.start(10);
        auto *tool = qobject_cast<QToolButton *>(button);
        const QSignalBlocker held(tool && tool->defaultAction() ? static_cast<QObject *>(tool->defaultAction()) : nullptr);
        QTest::keyClick(button, key);
        // A menu button may show its menu a moment after the key (a slow machine, the
        // sanitizers): it is waited for and closed before the next walk starts, so that no menu
        // shown late takes the focus from the walk.
        const bool menuButton = tool && (tool->menu() || (tool->defaultAction() && tool->defaultAction()->menu()));
        const bool menuSeen = menuButton && QTest::qWaitFor([&pressed] { return pressed > 0; }, 5000);
        QTest::qWait(100);
        QObject::disconnect(counted);
        // Without a window manager a closed menu may leave no window active, or the window
        // without a focus, where a desktop gives both back to the window and the control the
        // menu came from.
        if (!QApplication::activeWindow())
            QApplication::setActiveWindow(button->window());
        if (!QApplication::focusWidget())
            button->setFocus(Qt::PopupFocusReason);
        return menuButton ? menuSeen : pressed > 0;
    };
    const struct
    {
        const char *page;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList commands;   // the page's commands Tab must meet, by their names
        const char *first;      // where the focus starts
    } pages[] = {
        {"fSync", Qt::Key_F9, Qt::NoModifier, {QStringLiteral("Старт"), QStringLiteral("В файл"), QStringLiteral("Данные из ЦБД")},
         "Старт"},
        {"fView", Qt::Key_F3, Qt::NoModifier,
         {QStringLiteral("Печать"), QStringLiteral("Увеличить"), QStringLiteral("Уменьшить"), QStringLiteral("Масштаб"),
          QStringLiteral("Шрифт"), QStringLiteral("Сохранить"), QStringLiteral("Закрыть")},
         "Просмотр"},
        {"fEditSQLite", Qt::Key_N, Qt::ControlModifier,
         {QStringLiteral("Сохранить"), QStringLiteral("Отмена"), QStringLiteral("Выбрать грузоотправителя и экспортёра")},
         "Грузоотправитель"},
        {"fSett", Qt::Key_F8, Qt::NoModifier, {QStringLiteral("Выбрать каталог"), QStringLiteral("Сохранить")}, "Адрес:"},
    };
    // The names of the page's own controls a walk with the key met, in order.
    const auto walk = [](QWidget *page, Qt::Key key) {
        QStringList met;
        for (QWidget *w : TestSupport::WalkTabs(key, Qt::NoModifier, 300).stops)
            if (page->isAncestorOf(w))
                met << TestSupport::ControlName(w);
        return met;
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.page);
        main.aListExecute();
        QApplication::setActiveWindow(&main);
        ModalKeys::keyOn(main, p.key, p.modifiers);
        QWidget *page = main.ActiveChild();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->objectName().toStdString(), p.page);
        QWidget *first = QApplication::focusWidget();
        EXPECT_TRUE(page->isAncestorOf(first));
        EXPECT_EQ(TestSupport::ControlName(first).toStdString(), p.first) << "where the focus starts";
        const TestSupport::TabRound round = TestSupport::WalkTabs(Qt::Key_Tab, Qt::NoModifier, 300);
        EXPECT_TRUE(round.closed) << "kept by " << TestSupport::ControlName(round.kept).toStdString();
        for (QWidget *w : round.stops) {
            EXPECT_TRUE(named(w)) << "a Tab stop without a name: " << w->metaObject()->className() << " "
                                  << w->objectName().toStdString();
        }
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            const QStringList met = walk(page, key);
            for (const QString &command : p.commands)
                EXPECT_EQ(met.count(command), 1) << command.toStdString() << " in " << met.join(QStringLiteral(" | ")).toStdString();
        }
        // Where the clerk was last: a late menu of the command before, on a loaded machine, may
        // leave the offscreen desktop without a focus, which a desktop gives back there.
        QPointer<QWidget> back = first;
        for (const QString &command : p.commands) {
            SCOPED_TRACE(command.toStdString());
            if (!QApplication::focusWidget()) {
                QTest::qWait(200);
                if (QWidget *menu = QApplication::activePopupWidget())
                    menu->close();
                if (!QApplication::activeWindow())
                    QApplication::setActiveWindow(&main);
                if (!QApplication::focusWidget() && back)
                    back->setFocus(Qt::PopupFocusReason);
            }
            auto *button = qobject_cast<QAbstractButton *>(TestSupport::TabTo(command, 300));
            ASSERT_NE(button, nullptr) << "the focus in " << TestSupport::ControlName(QApplication::focusWidget()).toStdString()
                                       << ", a menu open: " << (QApplication::activePopupWidget() != nullptr)
                                       << ", a window active: " << (QApplication::activeWindow() != nullptr);
            EXPECT_TRUE(press(button, Qt::Key_Return)) << "Enter";
            EXPECT_TRUE(press(button, Qt::Key_Space)) << "Space";
            // A menu shown later still (a loaded machine under the sanitizers) is closed before
            // the next walk, and the focus it took is given back as a desktop would.
            QTest::qWait(50);
            if (QWidget *menu = QApplication::activePopupWidget())
                menu->close();
            if (!QApplication::activeWindow())
                QApplication::setActiveWindow(button->window());
            if (!QApplication::focusWidget())
                button->setFocus(Qt::PopupFocusReason);
            back = button;
        }
    }
    main.aListExecute();
}

// F1 says whether the help page opened: the desktop's opener is asked, and when it takes no
// page (xdg-open exits 3 without a browser) the clerk is told where the page is, the path where
// the one-line status bar shows it whole at 1024x768. From the register (the key and the menu)
// in the status bar, from the search dialog over the dialog. An opener that fails only after
// the seconds it is given (a slow desktop) is told when it ends.
TEST_F(Program, F1SaysWhenTheHelpPageDidNotOpenAndWhereItIs)
{
    RealDialogs real(dialogs);
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    TfListSQLite &list = *main.Pages.list;
    QTemporaryDir bin;
    const QString asked = bin.filePath(QStringLiteral("asked"));
    const QByteArray keptPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + keptPath);
    qunsetenv("QZ7_NO_OPEN");
    const QString registerPage = TfMain::HelpPagePath(QStringLiteral("390"));
    const QString searchPage = TfMain::HelpPagePath(TfMain::SearchHelpTopic);
    ASSERT_TRUE(QFileInfo(registerPage).isFile());
    ASSERT_TRUE(QFileInfo(searchPage).isFile());
    const auto opener = [&](int exitCode) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n").arg(asked).arg(exitCode).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(asked);
    };
    const auto askedFor = [&] {
        QFile f(asked);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };
    // Told with the page's path, and the path within what the status bar shows.
    const auto toldNotOpened = [&](const QString &said, const QString &page) {
        const QString path = QDir::toNativeSeparators(page);
        const qsizetype at = said.indexOf(path);
        if (!said.startsWith(QStringLiteral("Справка ")) || !said.contains(QStringLiteral(" не открыта")) || at < 0)
            return false;
        const QStatusBar *bar = main.statusBar();
        return bar->fontMetrics().horizontalAdvance(said.left(at + path.size())) <= bar->contentsRect().width() - 12;
    };
    for (const int exitCode : {3, 0, 4}) {
        SCOPED_TRACE(exitCode);
        const bool opened = exitCode == 0;
        opener(exitCode);

        // The desktop gives the window its focus back once the search dialog is gone.
        QApplication::setActiveWindow(&main);
        list.dbgM->setFocus();
        QTest::keyClick(list.dbgM, Qt::Key_F1);
        EXPECT_EQ(askedFor(), registerPage);
        QString said = main.statusBar()->currentMessage();
        EXPECT_EQ(toldNotOpened(said, registerPage), !opened) << said.toStdString();

        // "Помощь" → "Контекстная справка" from the keyboard.
        QFile::remove(asked);
        main.statusBar()->clearMessage();
        auto *help = main.menuBar()->findChild<QMenu *>(QStringLiteral("mbmHelp"));
        ASSERT_NE(help, nullptr);
        help->popup(main.mapToGlobal(QPoint(0, 0)));
        QCoreApplication::processEvents();
        QTest::sendKeyEvent(QTest::Click, help, Qt::Key_unknown, QStringLiteral("к"), Qt::NoModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(askedFor(), registerPage);
        said = main.statusBar()->currentMessage();
        EXPECT_EQ(toldNotOpened(said, registerPage), !opened) << said.toStdString();

        // F2, F1 in the search dialog: a box over it names the page; Escape leaves the search.
        QFile::remove(asked);
        ModalKeys modals({[](QWidget &search) {
                              ModalKeys::keys({Qt::Key_F1});
                              ModalKeys::keyOn(search, Qt::Key_Escape);
                          },
                          [](QWidget &) { ModalKeys::keys({Qt::Key_Return}); }});
        QTest::keyClick(list.dbgM, Qt::Key_F2);
        EXPECT_EQ(askedFor(), searchPage);
        ASSERT_EQ(modals.met.size(), opened ? 1 : 2) << modals.met.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(modals.met.first(), main.Pages.search->windowTitle());
        if (!opened) {
            EXPECT_TRUE(toldNotOpened(modals.met.at(1), searchPage)) << modals.met.at(1).toStdString();
        }
        EXPECT_FALSE(main.Pages.search->isVisible());
    }

    // The opener of a slow desktop fails after the seconds it is given: said when it ends.
    {
        opener(3);
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        const QByteArray failing = script.readAll().replace("exit 3", "sleep 5\nexit 3");
        script.close();
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(failing);
        script.close();
        QApplication::setActiveWindow(&main);
        list.dbgM->setFocus();
        main.statusBar()->clearMessage();
        QTest::keyClick(list.dbgM, Qt::Key_F1);
        EXPECT_EQ(askedFor(), registerPage);
        QTRY_VERIFY_WITH_TIMEOUT(toldNotOpened(main.statusBar()->currentMessage(), registerPage), 60000);
    }
    qputenv("QZ7_NO_OPEN", "1");
    qputenv("PATH", keptPath);
}

// What a clerk reads every day: alerts say "ОК" as every dialog does; the caption names the
// certificate the page shows (none for one being made); a pick list opens over the main window;
// a command's page does not keep the last page's message; a screen reader hears each row's status.
TEST_F(Program, CaptionsButtonsPlacesAndMessagesTellThePageAsItIs)
{
    TfListSQLite &list = *main.Pages.list;
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    const QString title = QStringLiteral("QZ-7");
    const QString current = title + QStringLiteral(" - ") + list.CurrentText(QStringLiteral("RefereceNo"));
    EXPECT_EQ(main.windowTitle(), current);
    const struct
    {
        const char *name;
        std::function<void()> open;
        QString caption;
    } editors[] = {{"Новый", [&] { list.aNew->trigger(); }, title},
                   {"Шаблон", [&] { list.aTempl->trigger(); }, title},
                   {"Редактировать (чужой проект)",
                    [&] {
                        dialogs.answerNext(Platform::MsgButton::Yes);
                        main.aEdit->trigger();
                    },
                    current}};
    for (const auto &e : editors) {
        SCOPED_TRACE(e.name);
        list.dbgM->setFocus();
        e.open();
        ASSERT_EQ(main.ActiveChild(), main.Pages.editor);
        EXPECT_EQ(main.windowTitle(), e.caption) << main.windowTitle().toStdString();
        if (main.Pages.editor->Modified)
            dialogs.answerNext(Platform::MsgButton::No);
        main.aList->trigger();
        ASSERT_EQ(main.ActiveChild(), &list);
        EXPECT_EQ(main.windowTitle(), current) << main.windowTitle().toStdString();
    }

    // A pick list is centred on the main window, also when another list saved its place.
    main.setGeometry(100, 80, 1280, 900);
    QPoint centre;
    ASSERT_NE(main.Pages.search, nullptr);
    dialogs.onModal([](QDialog &) { return int(QDialog::Accepted); });
    main.Pages.search->ButtonCriterySelect->click();
    // Without a place of its own, then in the place it was left.
    for (QAction *dictionary : {main.aEditPuck, main.aEditPuck}) {
        dialogs.onModal([&](QDialog &d) {
            d.show();
            centre = d.geometry().center();
            return int(QDialog::Accepted);
        });
        dictionary->trigger();
        EXPECT_LE((centre - main.geometry().center()).manhattanLength(), 8)
            << centre.x() << "," << centre.y() << " on a window centred at " << main.geometry().center().x() << ","
            << main.geometry().center().y();
    }

    // The message of one page is gone once a command shows another.
    for (QAction *command : {main.aSearch, main.aList, main.aView}) {
        SCOPED_TRACE(command->objectName().toStdString());
        main.aListExecute();
        main.ShowStatus(QStringLiteral("Сертификат записан в файл PDF: /tmp/сертификат.pdf"));
        dialogs.onModal([](QDialog &) { return int(QDialog::Rejected); });
        command->trigger();
        EXPECT_FALSE(main.statusBar()->currentMessage().contains(QStringLiteral("PDF")));
    }
    main.aListExecute();

    // Each cell of a row tells a screen reader the row's status.
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(list.dbgM);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->tableInterface(), nullptr);
    for (const int column : {0, 2, list.dbgM->model()->columnCount() - 1}) {
        QAccessibleInterface *cell = grid->tableInterface()->cellAt(0, column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Description), QStringLiteral("Статус: проект")) << column;
    }

    // A wrong password at the login: the alert's one button.
    {
        RealDialogs real(dialogs);
        QStringList buttons;
        ModalKeys modals({[&](QWidget &box) {
            for (QAbstractButton *b : static_cast<QMessageBox &>(box).buttons())
                buttons << b->text();
            ModalKeys::keys({Qt::Key_Return});
        }});
        TfLogin login(demo.dm());
        login.show();
        QApplication::setActiveWindow(&login);
        login.ePass->setFocus();
        ModalKeys::type(login.ePass, QStringLiteral("неверный"));
        QTest::keyClick(login.ePass, Qt::Key_Return);
        EXPECT_EQ(modals.met, QStringList{QStringLiteral("Неверный пароль!")});
        EXPECT_EQ(buttons, QStringList{QStringLiteral("ОК")});
        EXPECT_EQ(login.bbOk->text(), QStringLiteral("ОК"));
        login.hide();
        QApplication::setActiveWindow(&main);
    }
}

// The register's help page tells the page as it is: where its tabs stand and what "Экспорт" writes.
TEST_F(Program, TheRegistersHelpPageTellsThePageAsItIs)
{
    main.aListExecute();
    TfListSQLite &list = *main.Pages.list;
    QFile file(TfMain::HelpPagePath(QStringLiteral("390")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(file.readAll()).simplified();
    const bool tabsOnTop = list.TabControlList->mapTo(&list, QPoint(0, 0)).y() < list.dbgM->mapTo(&list, QPoint(0, 0)).y();
    EXPECT_TRUE(help.contains(tabsOnTop ? QStringLiteral("Закладки над списком") : QStringLiteral("Закладки под списком")));
    EXPECT_FALSE(help.contains(tabsOnTop ? QStringLiteral("Закладки внизу") : QStringLiteral("Закладки вверху")));

    // "Экспорт" writes the selected certificate alone, as a Word document, and names it.
    QTemporaryDir home;
    const QByteArray keptHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    list.aExportToWord->trigger();
    qputenv("HOME", keptHome);
    const QString written = list.LastStatusText();
    EXPECT_TRUE(written.contains(home.path())) << written.toStdString();
    ASSERT_TRUE(written.startsWith(QStringLiteral("Документ записан: "))) << written.toStdString();
    EXPECT_TRUE(written.endsWith(QStringLiteral(".docx")));
    static const QRegularExpression exportLine(QStringLiteral("<li>«Экспорт»[^<]*</li>"));
    const QString line = exportLine.match(help).captured(0);
    EXPECT_TRUE(line.contains(QStringLiteral("выбранный в списке сертификат"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Word")));
    EXPECT_FALSE(line.contains(QStringLiteral("Excel")));
}

TEST_F(Program, TheOnlyMineToggleFiltersHoweverItIsSwitched)
{
    TfListSQLite &list = *main.Pages.list;
    const int all = list.PageRowCount();
    ASSERT_GT(all, 0);
    // As an assistive tool does: the button's toggle, no click and no trigger.
    list.ButtonMyOnly->toggle();
    EXPECT_TRUE(list.aMyOnly->isChecked());
    EXPECT_EQ(list.PageRowCount(), 1) << "one certificate of the administrator's";
    list.ButtonMyOnly->toggle();
    EXPECT_EQ(list.PageRowCount(), all);
}

// The status, shown by colour, is also said in words; an empty "only mine" list says why.
TEST_F(Program, TheRegisterSaysTheStatusAndWhyItIsEmpty)
{
    TfListSQLite &list = *main.Pages.list;
    ASSERT_GT(list.PageRowCount(), 0);
    const QModelIndex cell = list.dbgM->currentIndex();
    ASSERT_TRUE(cell.isValid());
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("Статус: проект")))
        << cell.data(Qt::ToolTipRole).toString().toStdString();
    EXPECT_TRUE(list.lCurrent->text().endsWith(QStringLiteral(": проект"))) << list.lCurrent->text().toStdString();
    EXPECT_TRUE(list.lCurrent->text().contains(list.CurrentText(QStringLiteral("RefereceNo"))));

    demo.run().CurrentUserName = QStringLiteral("Новикова Е. С.");
    list.ButtonMyOnly->toggle();
    EXPECT_EQ(list.PageRowCount(), 0);
    EXPECT_TRUE(list.lCurrent->isVisibleTo(&list));
    EXPECT_TRUE(list.lCurrent->text().contains(QStringLiteral("«Только мои»"))) << list.lCurrent->text().toStdString();
    list.ButtonMyOnly->toggle();
    EXPECT_TRUE(list.lCurrent->text().startsWith(QStringLiteral("Сертификат "))) << list.lCurrent->text().toStdString();
}

TEST_F(Program, TheRegisterShowsItsSortColumn)
{
    TfListSQLite &list = *main.Pages.list;
    QHeaderView *header = list.dbgM->horizontalHeader();
    const int number = 2;   // "№ сертификата" as the grid shows its columns
    ASSERT_EQ(list.dbgM->model()->headerData(number, Qt::Horizontal).toString(), QStringLiteral("№ сертификата"));
    header->sectionClicked(number);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), number);
    EXPECT_GE(header->sectionSize(number), list.dbgM->fontMetrics().horizontalAdvance(QStringLiteral("RUBY5005000000")));
}

TEST_F(Program, MenuItemsOfToolButtonsAreOnTheAccessibilityBus)
{
    QAccessibleInterface *go = QAccessible::queryAccessibleInterface(main.Pages.list->TntToolButton14);
    ASSERT_NE(go, nullptr);
    ASSERT_EQ(go->childCount(), 1);
    QAccessibleInterface *menu = go->child(0);
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (int i = 0; i < menu->childCount(); ++i)
        items << menu->child(i)->text(QAccessible::Name);
    EXPECT_EQ(items, (QStringList{QStringLiteral("к аннулированному"), QStringLiteral("к дубликату"),
                                  QStringLiteral("к выданному взамен"), QStringLiteral("к основному")}));
}

TEST_F(Program, ComboBoxesAreNamedByTheirCaptionAndTellTheirValue)
{
    TfLogin login(demo.dm());
    TfReferenceQuery search(*demo.dm().Store(), nullptr, demo.run());
    const struct
    {
        QComboBox *box;
        QString caption;
    } cases[] = {{login.cbLogin, QStringLiteral("Имя:")}, {search.ComboBoxStatus, QStringLiteral("Статус сертификата")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c.box);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::ComboBox);
        EXPECT_EQ(a->text(QAccessible::Name), c.caption);
        EXPECT_EQ(a->text(QAccessible::Value), c.box->currentText());
        EXPECT_FALSE(c.box->currentText().isEmpty());
    }
}

TEST_F(Program, ButtonsThatReadAlikeHaveDistinctNames)
{
    TfReferenceQuery search(*demo.dm().Store(), nullptr, demo.run());
    main.aSettingsExecute();
    for (QWidget *window : std::initializer_list<QWidget *>{&search, main.findChild<TfSett *>()}) {
        ASSERT_NE(window, nullptr);
        QStringList names;
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (!b->accessibleName().isEmpty() && !qobject_cast<QCheckBox *>(b))
                names << b->accessibleName();
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(" | ").toStdString();
    }
}

// A command that greys its own button while it runs (or for good, once done) does not pass the
// focus on into the next box, where a stray key would change a stored value: after the print the
// focus is back on "Отправить на печать" and a "9" changes no offset; after the count, on
// "Сформировать"; after the annulment (whose button stays grey) it rests in the list, where
// Space does not flip "Только мои".
TEST_F(Program, ACommandThatGreysItsButtonLeavesTheFocusOffTheBoxes)
{
    const QString pdf = demo.root().file(QStringLiteral("focus.pdf"));
    qputenv("QZ7_SAVE_AS", QFile::encodeName(pdf));
    demo.run().PrinterName = PdfPrinterName;
    // Saved by this run's session, as the program's start claims the store for it.
    demo.dm().Store()->ReleaseNetGuid(QStringLiteral("{pages}"));
    ASSERT_TRUE(demo.dm().Store()->ClaimNetGuid(SessionGuid()).isEmpty());
    AppTest::InsertCertificate(demo.dm().Store()->db(), 13, csIssued, 45013, demo.run().CurrentUserName);
    main.Pages.list->Reopen();
    const auto offsets = [this] {
        main.aPrintExecute();
        return std::pair{main.Pages.print->udTop->value(), main.Pages.print->udLeft->value()};
    };
    main.aListExecute();
    const auto before = offsets();
    const struct
    {
        const char *what;
        std::function<void()> open;     // shows the page
        QString command;
        Qt::Key key;
        Qt::Key stray;                  // typed after the command
        std::function<QWidget *()> focus;   // where the focus is then
    } cases[] = {
        {"print with Enter", [this] { main.aPrintExecute(); }, QStringLiteral("Отправить на печать"), Qt::Key_Return, Qt::Key_9,
         [this] { return static_cast<QWidget *>(main.Pages.print->bPrint); }},
        {"print with Space", [this] { main.aPrintExecute(); }, QStringLiteral("Отправить на печать"), Qt::Key_Space, Qt::Key_9,
         [this] { return static_cast<QWidget *>(main.Pages.print->bPrint); }},
        {"statistics", [this] { main.aStatisticExecute(); }, QStringLiteral("Сформировать"), Qt::Key_Return, Qt::Key_Space,
         [this] { return static_cast<QWidget *>(main.Pages.statistics->BitBtnOk); }},
        {"annulment", [this] { main.aListExecute(); ASSERT_TRUE(main.Pages.list->ShowCertificate(13)); },
         QStringLiteral("Аннулировать"), Qt::Key_Return, Qt::Key_Space, [this] { return static_cast<QWidget *>(main.Pages.list->dbgM); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        QApplication::setActiveWindow(&main);
        const bool mine = main.Pages.list->aMyOnly->isChecked();
        QWidget *command = TestSupport::TabTo(c.command, 300);
        ASSERT_NE(command, nullptr);
        dialogs.onModal([](QDialog &) { return int(QDialog::Accepted); });   // the annulment's reason
        QTest::keyClick(command, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(TestSupport::ControlName(QApplication::focusWidget()).toStdString(), TestSupport::ControlName(c.focus()).toStdString());
        QTest::keyClick(QApplication::focusWidget(), c.stray);
        EXPECT_EQ(main.Pages.list->aMyOnly->isChecked(), mine);
    }
    Platform::Sql::Statement status(demo.dm().Store()->db(), QStringLiteral("SELECT STATUS FROM mcod WHERE id = 13"));
    ASSERT_TRUE(status.step());
    EXPECT_EQ(status.columnInt(0), csAnnulled) << dialogs.messages().value(0).text.toStdString();
    QTest::keyClick(main.Pages.print->BitBtnClose, Qt::Key_Space);
    EXPECT_EQ(offsets(), before) << "the offsets as they were, also as stored";
    qunsetenv("QZ7_SAVE_AS");
    demo.run().PrinterName.clear();
}

// Enter on a button of the left panel presses it, as Space does and as the help page says.
TEST_F(Program, EnterPressesTheLeftPanelsButtons)
{
    for (QToolButton *button : {main.ButtonSearch, main.ButtonEdit, main.ButtonView, main.ButtonPrint, main.ButtonList}) {
        SCOPED_TRACE(button->objectName().toStdString());
        main.aListExecute();
        QApplication::setActiveWindow(&main);
        ASSERT_TRUE(button->isEnabled());
        button->setFocus(Qt::TabFocusReason);
        QSignalSpy pressed(button->defaultAction(), &QAction::triggered);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 1);
    }
    main.aListExecute();
}

// The dictionary windows by keyboard alone: Tab and Shift+Tab go round each window meeting every
// command once (the list is one stop, its cells are walked with the arrows); Ctrl+Tab and
// Ctrl+Shift+Tab leave the list, also from a cell being typed into; Enter on "+" and "-" adds and
// deletes a record as Space does, where it pressed "Сохранить" and closed the window.
TEST_F(Program, TheDictionaryWindowsWorkByKeyboardAlone)
{
    const QStringList commands = {QStringLiteral("добавить запись"), QStringLiteral("удалить запись"),
                                  QStringLiteral("Справочник"), QStringLiteral("Сохранить"), QStringLiteral("Отмена")};
    for (QAction *open : {main.aEditGoods, main.aEditPuck, main.aEditClientFrom, main.aEditClientTo}) {
        SCOPED_TRACE(Platform::withoutMnemonic(open->text()).toStdString());
        bool walked = false;
        dialogs.onModal([&](QDialog &d) {
            walked = true;
            EXPECT_TRUE(TestSupport::ShowActive(d, {900, 600}));
            auto *grid = d.findChild<TbnDBGrid *>(QStringLiteral("dbgDict"));
            EXPECT_NE(grid, nullptr);
            if (!grid)
                return int(QDialog::Rejected);
            DataSet &ds = *grid->DataSource();
            EXPECT_EQ(TestSupport::RoundsBothWays(commands), "");

            // Ctrl+Tab leaves the list both ways, from the list and from a cell being typed into.
            for (const bool typing : {false, true})
                for (const bool back : {false, true}) {
                    SCOPED_TRACE(std::string(typing ? "typing, " : "") + (back ? "Ctrl+Shift+Tab" : "Ctrl+Tab"));
                    grid->setFocus(Qt::TabFocusReason);
                    if (typing)
                        ModalKeys::type(grid, QStringLiteral("Щ"));
                    QWidget *from = QApplication::focusWidget();
                    QTest::keyClick(from, back ? Qt::Key_Backtab : Qt::Key_Tab,
                                    back ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
                    QWidget *now = QApplication::focusWidget();
                    EXPECT_TRUE(now && d.isAncestorOf(now) && now != grid && !grid->isAncestorOf(now))
                        << TestSupport::ControlName(now).toStdString();
                    if (typing) {
                        EXPECT_NE(ds.State(), DataSetState::Browse) << "the typed text kept in the record";
                        QTest::keyClick(grid, Qt::Key_Escape);   // taken back
                    }
                }

            // Enter on "+" adds a record and leaves the keys in the list; on "-" it deletes one.
            const int records = ds.RecordCount();
            QWidget *add = TestSupport::TabTo(QStringLiteral("добавить запись"));
            EXPECT_NE(add, nullptr);
            if (add)
                QTest::keyClick(add, Qt::Key_Return);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.result(), 0);
            EXPECT_EQ(ds.State(), DataSetState::Insert);
            EXPECT_EQ(QApplication::focusWidget(), grid);
            QTest::keyClick(grid, Qt::Key_Escape);
            EXPECT_EQ(ds.RecordCount(), records);
            QWidget *remove = TestSupport::TabTo(QStringLiteral("удалить запись"));
            EXPECT_NE(remove, nullptr);
            dialogs.answerNext(Platform::MsgButton::Ok);
            if (remove)
                QTest::keyClick(remove, Qt::Key_Enter);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.result(), 0);
            EXPECT_EQ(ds.RecordCount(), records - 1);
            return int(QDialog::Rejected);   // nothing kept
        });
        open->trigger();
        EXPECT_TRUE(walked);
    }
}

// Text pasted into a one-line cell keeps one line, as in the one-line boxes: a kind of package
// pasted from two lines is stored as one, wherever in the cell it went.
TEST_F(Program, TextPastedIntoADictionaryCellKeepsOneLine)
{
    const struct
    {
        const char *what;
        QString typed;        // typed into the emptied cell first
        int caret;            // where the text goes, from the start
        QString pasted;
        QString kept;
    } cases[] = {
        {"the whole cell", QString(), 0, QStringLiteral("бочки\nящики"), QStringLiteral("бочкиящики")},
        {"at the end", QStringLiteral("мешки "), 6, QStringLiteral("бочки\r\nящики"), QStringLiteral("мешки бочкиящики")},
        {"at the start", QStringLiteral(" мешки"), 0, QStringLiteral("бочки\n"), QStringLiteral("бочки мешки")},
        {"in the middle, with a tab", QStringLiteral("мешкиящики"), 5, QStringLiteral("\tи\n"), QStringLiteral("мешки иящики")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.onModal([&](QDialog &d) {
            EXPECT_TRUE(TestSupport::ShowActive(d, {900, 600}));
            auto *grid = d.findChild<TbnDBGrid *>(QStringLiteral("dbgDict"));
            if (!grid)
                return int(QDialog::Rejected);
            grid->setFocus(Qt::TabFocusReason);
            QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
            ModalKeys::type(grid, QStringLiteral("м"));   // the cell opens on the key typed
            auto *cell = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            EXPECT_NE(cell, nullptr);
            if (!cell)
                return int(QDialog::Rejected);
            cell->clear();
            ModalKeys::type(cell, c.typed);
            cell->setCursorPosition(c.caret);
            QApplication::clipboard()->setText(c.pasted);
            QTest::keyClick(cell, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(cell->text(), c.kept);
            QTest::keyClick(cell, Qt::Key_Return);
            QCoreApplication::processEvents();   // the cell commits after the key, from the dialog's loop
            return int(QDialog::Accepted);   // "Сохранить"
        });
        main.aEditPuck->trigger();
        EXPECT_TRUE(demo.dm().cdsE.Locate(QStringLiteral("ru"), c.kept)) << "kept as one line";
    }
}

// A pre-filled comment dialog (the annulment's reason opens with the certificate's comment) puts
// the caret at the end, on a line of its own: the clerk's words follow the old text, never glued
// before it; a line offered and left empty is no part of the reason.
TEST_F(Program, TheClerksCommentGoesAfterTheOldOneOnALineOfItsOwn)
{
    const struct
    {
        const char *what;
        QString old;
        QString typed;
        QString stored;
    } cases[] = {
        {"after an old comment", QStringLiteral("Выдан лично"), QStringLiteral("Ошибка в графе 8"),
         QStringLiteral("Выдан лично  Ошибка в графе 8")},
        {"without one", QString(), QStringLiteral("Ошибка в графе 8"), QStringLiteral("Ошибка в графе 8")},
        {"nothing typed", QStringLiteral("Выдан лично"), QString(), QStringLiteral("Выдан лично")},
    };
    demo.dm().Store()->ReleaseNetGuid(QStringLiteral("{pages}"));
    ASSERT_TRUE(demo.dm().Store()->ClaimNetGuid(SessionGuid()).isEmpty());
    qint64 id = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        AppTest::InsertCertificate(demo.dm().Store()->db(), id, csIssued, 45000 + id, demo.run().CurrentUserName);
        Platform::Sql::Statement(demo.dm().Store()->db(), QStringLiteral("UPDATE mcod SET comment = ? WHERE id = ?"))
            .bindWide(0, c.old)
            .bindInt64(1, id)
            .exec();
        main.Pages.list->Reopen();
        main.aListExecute();
        ASSERT_TRUE(main.Pages.list->ShowCertificate(id));
        QApplication::setActiveWindow(&main);
        QWidget *annul = TestSupport::TabTo(QStringLiteral("Аннулировать"), 300);
        ASSERT_NE(annul, nullptr);
        dialogs.onModal([&](QDialog &d) {
            EXPECT_TRUE(TestSupport::ShowActive(d, d.size()));
            auto *box = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
            EXPECT_NE(box, nullptr);
            if (box)
                ModalKeys::type(box, c.typed);
            return int(QDialog::Accepted);
        });
        QTest::keyClick(annul, Qt::Key_Return);
        Platform::Sql::Statement q(demo.dm().Store()->db(), QStringLiteral("SELECT TextBad, STATUS FROM mcod WHERE id = ?"));
        q.bindInt64(0, id);
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.columnInt(1), csAnnulled);
        EXPECT_EQ(Platform::blobToWide(q.columnBlob(0)), c.stored);
    }
}

// The main menu is no leaving of a memo: box 8 entered empty, typed, the menu opened with Alt+Ф
// and closed with Escape twice, typed on, then Escape gives back the box as it was entered.
TEST_F(Program, EscapeInAMemoGoesBackToTheBoxAsEnteredAcrossTheMainMenu)
{
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    ModalKeys::keyOn(main, Qt::Key_N, Qt::ControlModifier);
    TfEditSQLite &ed = *main.Pages.editor;
    ASSERT_EQ(main.ActiveChild(), &ed);
    ed.pAdd->click();
    ed.dbm8->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(ed.dbm8->toPlainText(), QString());
    ModalKeys::type(ed.dbm8, QStringLiteral("Пило"));
    QTest::sendKeyEvent(QTest::Click, ed.dbm8, Qt::Key(0x0424), QStringLiteral("ф"), Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000)) << "the menu «Файл»";
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), ed.dbm8);
    ModalKeys::type(ed.dbm8, QStringLiteral("материалы"));
    EXPECT_EQ(ed.dbm8->toPlainText(), QStringLiteral("Пиломатериалы"));
    QTest::keyClick(ed.dbm8, Qt::Key_Escape);
    EXPECT_EQ(ed.dbm8->toPlainText(), QString());
    ed.Modified = false;
    main.aListExecute();
}

// The goods dictionary found damaged while the clerk types into the editor: its message takes no
// key typed for the box. Letters and Space go on into the box and never answer the message, Enter
// does once the clerk can have seen it.
TEST_F(Program, AMessageThatComesWhileTheClerkTypesTakesNoKeyMeantForTheBox)
{
    const QString goodsFile = demo.root().file(QStringLiteral("data/b.cod"));
    {
        QFile cut(goodsFile);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    main.aListExecute();
    QApplication::setActiveWindow(&main);
    ModalKeys::keyOn(main, Qt::Key_N, Qt::ControlModifier);
    TfEditSQLite &ed = *main.Pages.editor;
    ASSERT_EQ(main.ActiveChild(), &ed);
    ed.dbeSender->setFocus(Qt::TabFocusReason);
    ModalKeys::type(ed.dbeSender, QStringLiteral("ООО "));

    RealDialogs real(dialogs);
    bool answered = false;
    QString told;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        told = box->text();
        ModalKeys::type(QApplication::focusWidget(), QStringLiteral("Лес и партнёры"));
        EXPECT_TRUE(box->isVisible()) << "closed by a typed space";
        EXPECT_EQ(ed.dbeSender->toPlainText(), QStringLiteral("ООО Лес и партнёры"));
        // Once the clerk can have seen it: Space and letters still are no answer, Enter is.
        QTest::qWait(1000);
        ModalKeys::type(QApplication::focusWidget(), QStringLiteral(" др."));
        EXPECT_TRUE(box->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        answered = !box->isVisible();
        if (box->isVisible())
            box->reject();
    });
    StartGoodsReading(demo.dm());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 20000));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(told.contains(QStringLiteral("b.cod"))) << told.toStdString();
    EXPECT_EQ(ed.dbeSender->toPlainText(), QStringLiteral("ООО Лес и партнёры др."));
    ed.Modified = false;
    main.aListExecute();
}

TEST_F(Program, SettingsSavesSayWhatWasSaved)
{
    main.aSettingsExecute();
    auto *sett = main.findChild<TfSett *>();
    ASSERT_NE(sett, nullptr);
    // One button saves the page, and says so.
    QStringList saves;
    for (QPushButton *b : sett->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Сохранить"))
            saves << b->objectName();
    EXPECT_EQ(saves, QStringList{QStringLiteral("btnSave")});
    main.statusBar()->clearMessage();
    sett->btnSave->click();
    EXPECT_EQ(main.statusBar()->currentMessage(), QStringLiteral("Сохранено: настройки"));

    // A range refused by its box (the upper number below the lower) saves nothing: the status
    // bar no longer says the last save's words.
    QApplication::setActiveWindow(&main);
    for (auto [box, digits] : {std::pair{sett->MaskEditReferenceMin, "00020"}, std::pair{sett->MaskEditReferenceMax, "00010"}}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClicks(box, QString::fromLatin1(digits));
    }
    const qsizetype told = dialogs.messages().size();
    sett->btnSave->setFocus();
    QTest::keyClick(sett->btnSave, Qt::Key_Space);
    ASSERT_EQ(dialogs.messages().size(), told + 1);
    EXPECT_EQ(dialogs.messages().last().text, GetCaption(msgRangeUpperBelowLower));
    EXPECT_EQ(main.statusBar()->currentMessage(), QStringLiteral("Настройки не сохранены: диапазон номеров не принят"));
}

} // namespace
