// Main window: page host, commands and their enabled states, the closing rules shared by
// every page, and the main window's own small commands.
#include "Main.h"

#include "BackupImport.h"
#include "UserList.h"
#include "Users.h"
#include "StatusLine.h"

#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/PageForm.h"
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "store/LocalStore.h"
#include "store/CertificateReads.h"
#include "store/CertificateSave.h"
#include "Globals/controls/HlDialogs.h"
#include "Globals/controls/KeyboardReach.h"
#include "Globals/controls/Moneybar.h"
#include "Globals/controls/SelectDirDialog.h"
#include "Globals/layout/FormParams.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Platform/AppRoot.h"
#include "Platform/DesktopOpen.h"
#include "Platform/Dialogs.h"
#include "Platform/PostedMessage.h"
#include "Platform/RunAside.h"
#include "Platform/Translations.h"
#include "sync/DlgWarningSync.h"
#include "sync/Sync.h"
#include "Globals/controls/NamedAction.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include "Platform/messages/MainWindowMessages.h"
#include "Platform/messages/SharedMessages.h"

namespace {
// Hosts the program's pages in a stacked widget and decides in one place which commands are
// enabled. Pages are either handed over ready-made or built by a factory on first use, and are
// found by name; every switch goes through SetActiveForm_, where the page in front may refuse to
// be left. Commands run through one wrapper that prefers a handler set from outside to the
// window's own slot and logs exceptions. The register and the editors are reached through
// callbacks in Links, which may be empty and are tested before use. Code that changes what the
// commands depend on must call SetEnableActions afterwards.
constexpr quint32 msgWorkerReply = 0x401;

// These names are the keys for made pages, factories and help contexts. They must equal the object
// names of the pages, because updateTitle and aEditExecute recognise an editor by objectName().
const QString kListPage = QStringLiteral("fListSQLite");
const QString kEditPage = QStringLiteral("fEditSQLite");
const QString kLayoutEditPage = QStringLiteral("fWysiwyngEditor");
const QString kViewPage = QStringLiteral("fView");
const QString kPrintPage = QStringLiteral("fPrint");
const QString kUsersPage = QStringLiteral("fUsers");
const QString kSettingsPage = QStringLiteral("fSett");
const QString kSyncPage = QStringLiteral("fSync");
const QString kStatisticPage = QStringLiteral("fStatisticQuery");

// A null or non-numeric status leaves ok false and so counts as not editable.
bool editableStatus(const QVariant &status)
{
    bool ok = false;
    const int value = status.toInt(&ok);
    return ok && (value == 6 || value == 66 || value == 12);
}

void logError(const char *handler, const std::exception &e)
{
    LogError(QStringLiteral("Main.TfMain.") + QLatin1String(handler), QString::fromUtf8(e.what()));
}

} // namespace

// The order of construction matters: the status bar before the first ShowStatus, the actions
// before the panel buttons that show them, and everything before SetEnableActions. An exception on
// the way is logged and does not leave the constructor.
TfMain::TfMain(RunContext &run, TDM *dm, QWidget *parent) : QMainWindow(parent), m_run(run), m_dm(dm)
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(ApplicationTitle);
    setMinimumSize(498, 298);
    resize(1024, 700);

    try {
        m_pages = new QStackedWidget;
        m_pages->setObjectName(QStringLiteral("Pages"));
        m_blankForm = new QWidget;
        m_blankForm->setObjectName(QStringLiteral("BlankForm"));
        m_pages->addWidget(m_blankForm);
        // The blank page is in front until the first switch. closeEvent goes back to it, which
        // makes the page then in front answer whether it can be left.
        m_activeChild = m_blankForm;
        sbForms = new QScrollArea;
        sbForms->setObjectName(QStringLiteral("sbForms"));
        sbForms->setWidgetResizable(true);
        sbForms->setFrameShape(QFrame::NoFrame);
        // It only holds the pages: Tab goes from one page's controls to the next, never to it.
        sbForms->setFocusPolicy(Qt::NoFocus);
        sbForms->setWidget(m_pages);

        setStatusBar(new TStatusLine);
        MainStatusBar = statusBar();
        MainStatusBar->setObjectName(QStringLiteral("MainStatusBar"));
        ShowStatus(QStringLiteral(" "));

        SelectDirDialog1 = new TSelectDirDialog(this);
        SelectDirDialog1->setObjectName(QStringLiteral("SelectDirDialog1"));
        SelectDirDialog1->setUlFlags(sBROWSEFORCOMPUTER | sRETURNFSANCESTORS | sRETURNONLYFSDIRS | sSTATUSTEXT);

        buildMenu();
        buildPanel();
        auto *client = new QWidget;
        client->setObjectName(QStringLiteral("Client"));
        auto *row = new QHBoxLayout(client);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(PanelLeft);
        row->addWidget(sbForms, 1);
        setCentralWidget(client);

        // The users page is the main window's own; the others are wired in by their folders.
        m_factories.insert(kUsersPage, [](TfMain &main) -> QWidget * {
            // Page stores nothing for a null result, so a later call runs the factory again.
            if (!main.m_dm)
                return nullptr;
            auto *users = new TfUsers(*main.m_dm, &main);
            users->CurrentUserRenamed = [&main] { main.ApplyAuthorFilter(); };
            // FormShow and aChangePasswordExecute need the page by its own type, while Page
            // returns a plain widget.
            main.Pages.users = users;
            return users;
        });

        // The stored layout is applied once the widgets exist. The states come last, as they read
        // the actions, the administrator's menu and the factories.
        LoadFormParams(this);
        SetEnableActions();
    } catch (const std::exception &e) {
        logError("FormCreate", e);
    }
}

TfMain::~TfMain()
{
    // A window that was never shown keeps the stored layout as it is.
    if (m_shownOnce) {
        // An exception that left a destructor would end the program, so a failed save is only
        // logged.
        try {
            SaveFormParams(this);
        } catch (const std::exception &e) {
            logError("FormDestroy", e);
        }
    }
    // A page hidden or destroyed calls back into this window (the editors' enabled states):
    // they go while the window is whole, not from the base class's destructor.
    m_factories.clear();
    // Emptied before the pages go, so that a SetEnableActions called by a page being destroyed
    // finds no callback into a register or an editor that is already gone.
    Links = MainLinks();
    delete m_pages;
}

// Creates a command, adds it to the window so that its shortcut does not depend on a menu, and
// connects its trigger. A command given a slot is marked in m_own and so counts as available;
// buildMenu takes the mark off those that need a page.
QAction *TfMain::makeAction(const char *name, const QString &caption, const QKeySequence &key, const QString &hint,
                            void (TfMain::*slot)())
{
    QAction *action = NamedAction(this, name, caption, hint.isEmpty() ? Platform::withoutMnemonic(caption) : hint);
    action->setStatusTip(hint);
    if (!key.isEmpty())
        action->setShortcut(key);
    addAction(action);
    if (slot)
        m_own.insert(action, true);
    // The log entry names the command: "aExport" gives the context Main.TfMain.aExportExecute.
    const QString context = QLatin1String(name) + QStringLiteral("Execute");
    connect(action, &QAction::triggered, this, [this, action, slot, context] {
        // What the last command said belongs to it, not to the next one's page.
        ShowStatus(QStringLiteral(" "));
        try {
            // Looked up at each trigger, so SetActionHandler takes effect without a new
            // connection. The copy keeps the function alive even if it replaces itself while
            // running. With neither a handler nor a slot, the trigger only clears the status line.
            if (const auto handler = m_handlers.value(action))
                handler();
            else if (slot)
                (this->*slot)();
        } catch (const std::exception &e) {
            LogError(QStringLiteral("Main.TfMain.") + context, QString::fromUtf8(e.what()));
        }
    });
    return action;
}

// Commands that have a slot but need a page, such as aEdit or aSync, lose the mark makeAction gave
// them, so that IsAvailable asks for the page instead. Commands without a slot, such as aSearch or
// aRollback, stay unavailable until SetActionHandler supplies the work.
void TfMain::buildMenu()
{
    QStyle *s = style();
    aSearch = makeAction("aSearch", QStringLiteral("По&иск"), QKeySequence(Qt::Key_F2),
                         QStringLiteral("Поиск сертификатов по условиям"));
    aSearch->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    aEdit = makeAction("aEdit", QStringLiteral("&Редактировать"), QKeySequence(Qt::Key_F4),
                       QStringLiteral("Редактировать выбранный сертификат"), &TfMain::aEditExecute);
    aEdit->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_own.remove(aEdit);
    aView = makeAction("aView", QStringLiteral("&Просмотр"), QKeySequence(Qt::Key_F3),
                       QStringLiteral("Просмотр сертификата перед печатью"), &TfMain::aViewExecute);
    aView->setIcon(s->standardIcon(QStyle::SP_FileDialogInfoView));
    m_own.remove(aView);
    aPrint = makeAction("aPrint", QStringLiteral("П&ечать"), QKeySequence(Qt::Key_F5),
                        QStringLiteral("Печать сертификата на бланке"), &TfMain::aPrintExecute);
    aPrint->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    m_own.remove(aPrint);
    aList = makeAction("aList", QStringLiteral("&Список"), QKeySequence(Qt::Key_F6),
                       QStringLiteral("Список сертификатов"), &TfMain::aListExecute);
    aList->setIcon(s->standardIcon(QStyle::SP_FileDialogListView));
    m_own.remove(aList);

    aUsers = makeAction("aUsers", QStringLiteral("&Пользователи"), QKeySequence(Qt::Key_F7),
                        QStringLiteral("Список пользователей программы"), &TfMain::aUsersExecute);
    aSettings = makeAction("aSettings", QStringLiteral("&Настройки"), QKeySequence(Qt::Key_F8),
                           QStringLiteral("Настройки рабочего места"), &TfMain::aSettingsExecute);
    m_own.remove(aSettings);
    aSync = makeAction("aSync", QStringLiteral("&Синхронизация"), QKeySequence(Qt::Key_F9),
                       QStringLiteral("Синхронизация с центральной базой данных"), &TfMain::aSyncExecute);
    m_own.remove(aSync);
    aStatistic = makeAction("aStatistic", QStringLiteral("С&татистика"), QKeySequence(Qt::CTRL | Qt::Key_F2),
                            QStringLiteral("Статистический отчёт"), &TfMain::aStatisticExecute);
    m_own.remove(aStatistic);

    aExport = makeAction("aExport", QStringLiteral("&Создать архив"), {},
                         QStringLiteral("Создаёт архивную копию базы данных и файлов настроек в выбранной папке."),
                         &TfMain::aExportExecute);
    aExportStop = makeAction("aExportStop", QStringLiteral("Прервать создание а&рхива"), {},
                             QStringLiteral("Прерывает создание архива; прежняя копия дня остаётся."),
                             &TfMain::aExportStopExecute);
    aImport = makeAction("aImport", QStringLiteral("&Восстановить из архива"), {},
                         QStringLiteral("Восстанавливает базу данных из предварительно созданной папки архива. "
                                        "Доступно только при отсутствии данных в ЛБД."),
                         &TfMain::aImportExecute);
    aContent = makeAction("aContent", QStringLiteral("Пополнить списки &контрагентов"), {},
                          QStringLiteral("Заполняет справочник контрагентов по данным сертификатов."),
                          &TfMain::aContentExecute);
    aRollback = makeAction("aRollback", QStringLiteral("&Импорт данных ЦБД"), {},
                           QStringLiteral("Восстанавливает реестр сертификатов из пакета центральной базы данных."));
    aModify = makeAction("aModify", QStringLiteral("&Модифицировать АРМ"), {},
                         QStringLiteral("Удаление сертификатов, срок хранения которых истёк. Обновления АРМ и т.д."));
    aEditClientFrom = makeAction("aEditClientFrom", QStringLiteral("&Грузоотправитель/экспортёр"), {},
                                 QStringLiteral("Справочник грузоотправителей и экспортёров"));
    aEditClientTo = makeAction("aEditClientTo", QStringLiteral("Грузоп&олучатель/импортёр"), {},
                               QStringLiteral("Справочник грузополучателей и импортёров"));
    aChangePassword = makeAction("aChangePassword", QStringLiteral("Сменить &пароль"), {},
                                 QStringLiteral("Сменить свой пароль"), &TfMain::aChangePasswordExecute);
    aLoadGoods = makeAction("aLoadGoods", QStringLiteral("Попо&лнить список товаров"), {},
                            QStringLiteral("Заполняет справочник товаров по данным сертификатов."),
                            &TfMain::aLoadGoodsExecute);
    aEditGoods = makeAction("aEditGoods", QStringLiteral("&Товары"), {}, QStringLiteral("Справочник товаров"));
    aEditPuck = makeAction("aEditPuck", QStringLiteral("&Упаковка"), {}, QStringLiteral("Справочник видов упаковки"));
    aHelpContext = makeAction("aHelpContext", QStringLiteral("&Контекстная справка"), QKeySequence(Qt::Key_F1),
                              QStringLiteral("Справка по открытой странице"), &TfMain::aHelpContextExecute);
    aHelp = makeAction("aHelp", QStringLiteral("Руководство пользователя F1"), {},
                       QStringLiteral("Содержание руководства пользователя"), &TfMain::aHelpExecute);
    aAbout = makeAction("aAbout", QStringLiteral("&О программе..."), {}, QStringLiteral("Сведения о программе"),
                        &TfMain::aAboutExecute);
    aExit = makeAction("aExit", QStringLiteral("В&ыход"), {}, QStringLiteral("Завершить работу программы"));
    // close() returns a bool and so does not fit the slot type of makeAction; the action is marked
    // and connected by hand. Going through close() lets closeEvent refuse the exit.
    m_own.insert(aExit, true);
    connect(aExit, &QAction::triggered, this, &QWidget::close);

    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    QMenu *file = bar->addMenu(QStringLiteral("&Файл"));
    file->setObjectName(QStringLiteral("mbmFile"));
    file->addActions({aChangePassword, aExport, aExportStop, aImport, aModify, aRollback});
    file->addSeparator();
    file->addActions({aEditClientFrom, aEditClientTo, aContent});
    file->addSeparator();
    file->addActions({aEditGoods, aLoadGoods});
    file->addSeparator();
    file->addAction(aEditPuck);
    file->addSeparator();
    file->addAction(aExit);
    QMenu *certificate = bar->addMenu(QStringLiteral("&Сертификат"));
    certificate->setObjectName(QStringLiteral("mbmCertificate"));
    certificate->addActions({aSearch, aEdit, aView, aPrint, aList});
    mbmAdmin = bar->addMenu(QStringLiteral("&Администратор"));
    mbmAdmin->setObjectName(QStringLiteral("mbmAdmin"));
    mbmAdmin->addActions({aUsers, aSettings, aSync, aStatistic});
    QMenu *help = bar->addMenu(QStringLiteral("&Помощь"));
    help->setObjectName(QStringLiteral("mbmHelp"));
    help->addAction(aHelpContext);
    help->addSeparator();
    help->addAction(aAbout);

    // Shown by the search with its counts.
    msSpace = bar->addAction(QStringLiteral("          "));
    msSpace->setObjectName(QStringLiteral("msSpace"));
    msAll = bar->addAction(QStringLiteral("Всего сертификатов"));
    msAll->setObjectName(QStringLiteral("msAll"));
    msS = bar->addAction(QStringLiteral("Найдено"));
    msS->setObjectName(QStringLiteral("msS"));
    for (QAction *a : {msSpace, msAll, msS})
        a->setVisible(false);
}

// Each button takes its action as default action, so text, icon and enabled state follow the
// action, and a click runs the same wrapper as the menu. buildMenu must therefore have run before.
void TfMain::buildPanel()
{
    PanelLeft = new TMoneyPanel;
    PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
    PanelLeft->setAccessibleName(QStringLiteral("Сертификат"));
    auto *column = new QVBoxLayout(PanelLeft);
    column->setContentsMargins(4, 8, 4, 8);
    auto button = [this, column](const char *name, QAction *action) {
        auto *b = new QToolButton(PanelLeft);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setIconSize(QSize(32, 32));
        b->setMinimumSize(108, 64);
        b->setAccessibleName(Platform::withoutMnemonic(action->text()));
        KeyboardReach::PressOnEnter(b);
        column->addWidget(b);
        return b;
    };
    ButtonSearch = button("ButtonSearch", aSearch);
    ButtonEdit = button("ButtonEdit", aEdit);
    ButtonView = button("ButtonView", aView);
    ButtonPrint = button("ButtonPrint", aPrint);
    ButtonList = button("ButtonList", aList);
    column->addStretch();
}

// ------------------------------------------------------------------------------------------
// Pages

void TfMain::AddPage(QWidget *page)
{
    if (!page)
        return;
    // A page already in the stack is not added again and its focus set-up is not repeated.
    // SetActiveForm_ relies on this, as it calls AddPage at each switch.
    if (m_pages->indexOf(page) < 0) {
        m_pages->addWidget(page);
        auto *form = qobject_cast<PageForm *>(page);
        KeyboardReach::KeepFocusOffBoxes(page, form ? form->FocusRest() : page);
    }
    // A page without an object name can be shown, but neither Page nor HasPage will find it.
    if (!page->objectName().isEmpty())
        m_madePages.insert(page->objectName(), page);
}

// A factory makes the commands of its page available at once, although the page is built only on
// first use. It replaces an earlier factory of the same name; a page already made under that name
// still comes first.
void TfMain::SetPageFactory(const QString &name, std::function<QWidget *(TfMain &)> factory)
{
    m_factories.insert(name, std::move(factory));
    SetEnableActions();
}

// Tells whether the page exists or has a factory, without running the factory. Page may therefore
// still return null afterwards, as the users page does without a data module.
bool TfMain::HasPage(const QString &name) const
{
    return m_madePages.value(name) || m_factories.contains(name);
}

QWidget *TfMain::Page(const QString &name)
{
    if (QWidget *page = m_madePages.value(name))
        return page;
    const auto factory = m_factories.value(name);
    if (!factory)
        return nullptr;
    QWidget *page = factory(*this);
    if (page) {
        // Named before AddPage, which registers a page only by its object name.
        if (page->objectName().isEmpty())
            page->setObjectName(name);
        AddPage(page);
        // The page may carry an object name of its own that differs from the one asked for.
        // Without this entry the next call would build a second page.
        m_madePages.insert(name, page);
    }
    return page;
}

void TfMain::showPage(const QString &name)
{
    if (QWidget *page = Page(name))
        SetActiveForm_(page);
}

// True means that the page is in front, also when it already was; false means a null page, a
// refusal by the current one or an error. closeEvent and ShowList stop on false.
bool TfMain::SetActiveForm_(QWidget *page)
{
    try {
        if (!page)
            return false;
        // A page whose control refuses to give up the focus (an unfinished edit) keeps the host.
        if (auto *current = qobject_cast<PageForm *>(m_activeChild); current && current != page && !current->canLeave())
            return false;
        if (m_activeChild == page)
            return true;
        AddPage(page);
        m_pages->setCurrentWidget(page);
        // Set before the title is refreshed, because updateTitle reads it to tell whether an
        // editor is in front.
        m_activeChild = page;
        updateTitle(Links.registerState ? Links.registerState() : RegisterState());
        // A page that put the focus on one of its boxes while it was shown keeps it there.
        if (page->isVisible() && !page->isAncestorOf(focusWidget()))
            page->setFocus();
        return true;
    } catch (const std::exception &e) {
        logError("SetActiveForm_", e);
        return false;
    }
}

// Gives a command its work from outside the window. The handler takes precedence over the
// command's slot and makes the action available; an empty one removes the earlier handler, after
// which the slot, if there is one, runs again.
void TfMain::SetActionHandler(QAction *action, std::function<void()> handler)
{
    if (!action)
        return;
    if (handler)
        m_handlers.insert(action, std::move(handler));
    else
        m_handlers.remove(action);
    SetEnableActions();
}

// Tells whether a command has anything behind it, not whether it may be used now: SetEnableActions
// adds the user's rights and the state of the run. A handler or the mark in m_own is enough; the
// page commands ask for their page, and what is left is unavailable.
bool TfMain::IsAvailable(const QAction *action) const
{
    if (m_handlers.contains(action) || m_own.value(action))
        return true;
    // PageLayoutSwitch decides which of the two editors has to exist. The register link is needed
    // as well, since aEditExecute reads the current certificate through it.
    if (action == aEdit)
        return bool(Links.registerState) && HasPage(m_run.PageLayoutSwitch ? kLayoutEditPage : kEditPage);
    if (action == aView)
        return HasPage(kViewPage);
    if (action == aPrint)
        return HasPage(kPrintPage);
    if (action == aList)
        return HasPage(kListPage);
    if (action == aSettings)
        return HasPage(kSettingsPage);
    if (action == aSync)
        return HasPage(kSyncPage);
    if (action == aStatistic)
        return HasPage(kStatisticPage);
    return false;
}

// Recomputes the states from the run context, the register and the work under way. The order
// counts: the administrator's commands first get a basic state from rights and availability, and
// the loops after that only narrow it, by testing isEnabled() again.
void TfMain::SetEnableActions()
{
    try {
        const bool working = !m_run.WorkStopped;
        const RegisterState state = Links.registerState ? Links.registerState() : RegisterState();
        // A new certificate in an empty register has 0 rows but inserting set, so editing still
        // holds. With goodsOpen false or the work stopped it does not, whatever the rows.
        const bool editing = IsAvailable(aEdit) && working && state.goodsOpen && (state.rows > 0 || state.inserting);
        // Status 6 enables editing by itself. A status outside 6, 66 and 12 does so only with
        // DuplicateEdit set, and ReadOnlyView below then stays true.
        aEdit->setEnabled(editing && (editableStatus(state.status) || m_run.DuplicateEdit));
        // A duplicate being made opens the editor on the buffer, not on the current certificate:
        // that one stays read-only, and so is printed on its blank.
        m_run.ReadOnlyView = working && !(editing && editableStatus(state.status));
        aView->setEnabled(IsAvailable(aView) && working);
        aPrint->setEnabled(IsAvailable(aPrint) && working && state.goodsOpen && state.rows > 0);
        // Comes after aPrint has its new state, because the title depends on it.
        updateTitle(state);
        // Asks for a page already made, not for HasPage: a factory alone means there are no
        // actions on a page to update yet.
        if (Links.updateRegisterActions && m_madePages.value(kListPage))
            Links.updateRegisterActions();
        if (Links.updateEditorActions && m_madePages.value(kEditPage))
            Links.updateEditorActions();

        // Rights follow the user's id and not the name, so renaming the administrator's account
        // keeps them.
        const bool administrator = m_run.CurrentUserId == AdministratorId;
        mbmAdmin->menuAction()->setEnabled(administrator && working);
        for (QAction *a : {aUsers, aExport, aImport, aSync, aStatistic, aContent, aRollback, aModify})
            a->setEnabled(IsAvailable(a) && administrator && working);
        // The import writes through the worker and the update package into the register, and the
        // backup import puts another register in place under the chain's readers: each waits for
        // the end of a chain under way (the packet file's too), and the synchronisation for the
        // editor's.
        for (QAction *a : {aRollback, aModify, aImport})
            a->setEnabled(a->isEnabled() && !WorkerChainRunning());
        // One copy at a time; the import replaces what the copy reads.
        for (QAction *a : {aExport, aImport})
            a->setEnabled(a->isEnabled() && !BackupCopyRunning());
        // Depends on the running copy alone, so the command is visible just while there is
        // something to stop.
        aExportStop->setEnabled(BackupCopyRunning());
        aExportStop->setVisible(BackupCopyRunning());
        if (Pages.sync)
            Pages.sync->SetEnableActions();
        // Leaves out the working condition that the other administrator commands have: settings
        // can still be opened after the run's work was stopped.
        aSettings->setEnabled(IsAvailable(aSettings) && administrator);
        for (QAction *a : {aSearch, aList, aEditClientFrom, aEditClientTo, aChangePassword, aLoadGoods, aEditGoods,
                           aEditPuck, aHelpContext, aHelp, aAbout, aExit})
            a->setEnabled(IsAvailable(a));
    } catch (const std::exception &e) {
        logError("SetEnableActions", e);
    }
}

// The enabled state of aPrint serves as the sign that the list has a current certificate, so it
// must be up to date before this call. With number 123 on the list page the title ends in " -
// 123"; with a new certificate in an editor it is the application title alone.
void TfMain::updateTitle(const RegisterState &state)
{
    // An editor on a certificate being made (new, from a template, a duplicate, in place of
    // another) edits no row of the list: the list's current number is not its number.
    const bool editor = m_activeChild->objectName() == kEditPage || m_activeChild->objectName() == kLayoutEditPage;
    const bool madeAnew = MakesCertificateAnew(m_run.EditMode);
    setWindowTitle(aPrint->isEnabled() && !(editor && madeAnew) ? ApplicationTitle + QStringLiteral(" - ") + state.referenceNo
                                                                : ApplicationTitle);
}

// Before the synchronisation page is made, Pages.sync is null and no chain counts as running.
bool TfMain::SyncChainRunning() const
{
    return Pages.sync && Pages.sync->ChainRunning();
}

// Adds the form editor's download to the synchronisation chain. The editor's own idle test uses
// SyncChainRunning instead, because it checks its download separately.
bool TfMain::WorkerChainRunning() const
{
    return SyncChainRunning() || (Links.projectDownloadRunning && Links.projectDownloadRunning());
}

void TfMain::Prepare()
{
    try {
        if (m_madePages.value(kViewPage) && Links.prepareView)
            Links.prepareView();
    } catch (const std::exception &e) {
        logError("Prepare", e);
    }
}

void TfMain::ApplyAuthorFilter()
{
    if (Links.applyAuthorFilter)
        Links.applyAuthorFilter();
}

void TfMain::ShowStatus(const QString &text)
{
    MainStatusBar->showMessage(text);
}

// One handler for each message number; a second call with the same number replaces the first.
void TfMain::SetMessageHandler(quint32 msg, std::function<void(qint64, qint64)> handler)
{
    m_messageHandlers.insert(msg, std::move(handler));
}

bool TfMain::event(QEvent *event)
{
    if (event->type() == Platform::PostedMessageEvent::eventType()) {
        const auto *message = static_cast<Platform::PostedMessageEvent *>(event);
        // A posted message ends here whether or not a handler is found, and the copy lets a
        // handler replace itself while it runs. An exception from it is not caught here but in
        // TApplication::notify.
        if (const auto handler = m_messageHandlers.value(message->msg()))
            handler(message->wParam(), message->lParam());
        return true;
    }
    return QMainWindow::event(event);
}

// ------------------------------------------------------------------------------------------
// Showing and closing

void TfMain::EndSession()
{
    // Set before close(), so that whatever runs during the closing can see it, and showEvent finds
    // it when the window has not appeared yet.
    Platform::setSessionEnding(true);
    // A window not yet shown closes as it shows.
    if (isVisible())
        close();
}

void TfMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Qt also sends this event when a hidden window is shown again; only the first one may start
    // the steps below.
    if (m_shownOnce)
        return;
    // The destructor reads this flag too, and saves the layout only if it is set.
    m_shownOnce = true;
    // A run stopped before its window appeared (another run's marker found), or whose session
    // ended during the start-up, closes at once.
    if (m_run.WorkStopped || Platform::sessionEnding()) {
        // Left to the event loop, since closing from inside the show event would act on a window
        // that is still being shown.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // After the window is on the screen, so that the rename dialog stands over it.
    QTimer::singleShot(0, this, &TfMain::FormShow);
}

void TfMain::FormShow()
{
    if (m_formShowDone)
        return;
    m_formShowDone = true;
    try {
        // The run may have been stopped between the show event and this timer call, so it is
        // tested again.
        if (m_run.WorkStopped) {
            close();
            return;
        }
        Prepare();
        SetEnableActions();
        // Triggered and not called directly, so that a handler set with SetActionHandler is used.
        // The list comes first and gives the later steps a page to stand on.
        if (aList->isEnabled())
            aList->trigger();
        // The default administrator account is renamed before anything else is done with it.
        if (m_run.CurrentUserId == AdministratorId && UpperName(m_run.CurrentUserName) == UpperName(DefaultAdministratorName)) {
            aUsersExecute();
            if (Pages.users)
                Pages.users->aRenameExecute();
        }
        // A request of zero means that the reminder asks for nothing. Another value is posted to
        // the synchronisation page, which exists only after the trigger; posting lets the page act
        // when control is back in the event loop.
        if (const qint64 request = TfDlgWarningSync::PageRequest(m_run.SyncReminderChoice); request && IsAvailable(aSync)) {
            aSync->trigger();
            if (QWidget *sync = m_madePages.value(kSyncPage))
                Platform::postMessage(sync, msgWorkerReply, 0, request);
        }
    } catch (const std::exception &e) {
        logError("FormShow", e);
    }
}

void TfMain::closeEvent(QCloseEvent *event)
{
    try {
        // Switching to the blank page is how the page in front is asked whether it can be left. A
        // refusal keeps the window open, and because it is tested before the copy is stopped, it
        // leaves a running copy alone. An exception also keeps the window open.
        if (!SetActiveForm_(m_blankForm)) {
            event->ignore();
            return;
        }
        // A copy under way ends now: the earlier copy of the day stays.
        aExportStopExecute();
        event->accept();
    } catch (const std::exception &e) {
        logError("FormClose", e);
        event->ignore();
    }
}

void TfMain::requestQuit()
{
    // Queued, so that the command asking for it returns before the application is told to quit.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// ------------------------------------------------------------------------------------------
// Certificate and page commands

void TfMain::aEditExecute()
{
    try {
        const QString editor = m_run.PageLayoutSwitch ? kLayoutEditPage : kEditPage;
        // With the editor already in front nothing is loaded again, so the work in it is not
        // overwritten.
        if (m_activeChild && m_activeChild->objectName() == editor)
            return;
        if (!Links.registerState)
            return;
        const RegisterState state = Links.registerState();
        // A mode set beforehand, for a new certificate or a duplicate, is kept. Only when none is
        // set does an editable status turn it into emEdit.
        if (m_run.EditMode == emNone && editableStatus(state.status))
            m_run.EditMode = emEdit;
        // The register's state carries the author as UTF-8, so the user's name is converted and
        // the bytes are compared; a difference in letter case already counts as another author. No
        // is the default answer to the question.
        if (m_run.EditMode == emEdit && state.authorUtf8 != m_run.CurrentUserName.toUtf8()) {
            const QString question = GetCaptionFmt(msgEditOthersCertificate, {QString::fromUtf8(state.authorUtf8)});
            if (Platform::showMessage(question, ProgramName, Platform::MsgIcon::Warning,
                                      {Platform::MsgButton::Yes, Platform::MsgButton::No},
                                      Platform::MsgButton::No) != Platform::MsgButton::Yes)
                return;
        }
        // An existing certificate is loaded into the edit buffer before its page is shown. For one
        // made anew the buffer is left alone, since loading the list's current certificate would
        // replace what was prepared there.
        if (!MakesCertificateAnew(m_run.EditMode)) {
            if (Links.loadEditBuffer)
                Links.loadEditBuffer();
            m_run.EditId = static_cast<int>(state.id);
        }
        showPage(editor);
    } catch (const std::exception &e) {
        logError("aEditExecute", e);
    }
}

void TfMain::aViewExecute()
{
    QWidget *page = Page(kViewPage);
    if (!page)
        return;
    // Taken before the switch, because SetActiveForm_ changes m_activeChild.
    ReturnForm = m_activeChild;
    SetActiveForm_(page);
}

void TfMain::aPrintExecute()
{
    QWidget *page = Page(kPrintPage);
    if (!page)
        return;
    // Kept apart from ReturnForm, so that printing from the view page does not overwrite the page
    // the view was opened from.
    PrintReturnForm = m_activeChild;
    SetActiveForm_(page);
}

void TfMain::aListExecute()
{
    ShowList();
}

// Does the work of aListExecute, with a result for callers that must know whether the switch was
// refused. listShown also runs when the list was already in front, as SetActiveForm_ answers true
// for that.
bool TfMain::ShowList()
{
    try {
        QWidget *page = Page(kListPage);
        // A switch the clerk refused (the editor's question answered "Отмена") changes nothing.
        if (!page || !SetActiveForm_(page))
            return false;
        if (Links.listShown)
            Links.listShown();
        return true;
    } catch (const std::exception &e) {
        logError("aListExecute", e);
        return false;
    }
}

void TfMain::aUsersExecute()
{
    showPage(kUsersPage);
}

void TfMain::aSettingsExecute()
{
    showPage(kSettingsPage);
}

void TfMain::aSyncExecute()
{
    // The stack shows the page once it is the active one: shown before, it would stay painted
    // (and its buttons live) under every page when the editor's question refuses the switch.
    showPage(kSyncPage);
}

void TfMain::aStatisticExecute()
{
    showPage(kStatisticPage);
}

// ------------------------------------------------------------------------------------------
// Users

void TfMain::aChangePasswordExecute()
{
    try {
        // Page is called for its side effect: the factory makes the page and fills Pages.users.
        // The page is not brought to the front.
        if (!Page(kUsersPage) || !Pages.users || !m_dm)
            return;
        // Called directly, because the page stays hidden here.
        Pages.users->FormShow();
        DataSet &users = m_dm->cdsIus;
        // The properties are those of the row under the cursor. If the logged-in user is not
        // found, nothing opens, so that the command does not work on another user's row.
        if (users.Active() && users.Locate(QStringLiteral("id"), m_run.CurrentUserId))
            Pages.users->aPropExecute();
    } catch (const std::exception &e) {
        logError("aChangePasswordExecute", e);
    }
}

// ------------------------------------------------------------------------------------------
// Backup copy and its import

void TfMain::aExportExecute()
{
    try {
        if (BackupCopyRunning())
            return;
        SelectDirDialog1->setCaption(QStringLiteral("Выберите папку для сохранения архива"));
        if (!SelectDirDialog1->Execute())
            return;
        const QString folder = SelectDirDialog1->Directory();
        if (folder.isEmpty()) {
            Platform::showMessage(GetCaption(msgNoBackupFolder), ProgramName, Platform::MsgIcon::Warning);
            return;
        }
        if (m_dm)
            m_dm->SaveAll();
        // Copied aside on connections of its own, in steps that give way to the clerk's writes,
        // while the window goes on answering; "Прервать создание архива" ends it between steps.
        auto stop = std::make_shared<std::atomic_bool>(false);
        // The window sets this flag and the copy polls it. Both hold the shared pointer, so the
        // flag lives on for the copy after the window has let go of it.
        m_copyStop = stop;
        SetEnableActions();
        ShowStatus(QStringLiteral("Создаётся архив в папке ") + folder);
        // The first function runs beside the window, so it takes copies of what it needs and
        // touches no member. The second receives the result and may use the window again.
        Platform::RunAside(
            this,
            [folder, tpp = m_run.TppNumber, workstation = m_run.WorkstationNumber, stop] {
                TThreadWindow wait(QStringLiteral("Создание архива…"));
                wait.SetPosition(0);
                DayCopyControl control;
                // Two things end the copy early: the user's flag, and a task that has been
                // abandoned. Either is noticed only when the copy asks.
                control.stopped = [stop] { return stop->load() || Platform::AsideAbandoned(); };
                control.progress = [&wait](int permille) { wait.SetPosition(TThreadWindow::ToPosition(permille)); };
                return MakeDayCopy(folder, tpp, workstation, control);
            },
            [this, folder](Platform::AsideResult<DayCopyResult> result) {
                // The flag goes and the commands are recalculated before the result is taken, so
                // an error while taking or reporting it cannot hold them back.
                m_copyStop.reset();
                SetEnableActions();
                try {
                    const DayCopyResult made = result.take();
                    // Tested first, since a copy the user ended is no failure and needs no message
                    // from TellDayCopy.
                    if (made.outcome == DayCopyResult::Stopped)
                        ShowStatus(QStringLiteral("Создание архива прервано: в папке дня осталась прежняя копия"));
                    else if (TellDayCopy(made))
                        ShowStatus(QStringLiteral("Архив создан в папке ") + folder);
                    else
                        ShowStatus(GetCaption(msgActionFailed));
                } catch (const std::exception &e) {
                    logError("aExportExecute", e);
                }
            });
    } catch (const std::exception &e) {
        logError("aExportExecute", e);
    }
}

// Only raises the flag; the copy ends when it next asks. Without a copy there is no flag and
// nothing happens, which is why closeEvent can call this each time.
void TfMain::aExportStopExecute()
{
    if (m_copyStop)
        *m_copyStop = true;
}

void TfMain::aImportExecute()
{
    try {
        SelectDirDialog1->setCaption(QStringLiteral("Выберите папку с сохраненным архивом"));
        if (!SelectDirDialog1->Execute() || !m_dm || !m_dm->Store())
            return;
        // Drafts are counted too, so a store that holds nothing but one draft is refused, and the
        // draft is not replaced.
        if (CertificateReads::CountCertificates(m_dm->Store()->db(), {}, CertificateReads::TDrafts::Counted) != 0) {
            Platform::showMessage(GetCaption(msgImportStoreNotEmpty), ProgramName, Platform::MsgIcon::Error);
            return;
        }
        const QString folder = SelectDirDialog1->Directory();
        // The last step before files are replaced, so No is the default and any other answer than
        // Yes ends the command.
        if (Platform::showMessage(QStringLiteral("База данных, справочники и настройки программы будут заменены данными "
                                                 "архива из папки %1. Продолжить?")
                                      .arg(QDir::toNativeSeparators(folder)),
                                  ProgramName, Platform::MsgIcon::Question, {Platform::MsgButton::Yes, Platform::MsgButton::No},
                                  Platform::MsgButton::No)
            != Platform::MsgButton::Yes)
            return;
        const BackupImportResult result = ImportBackupFiles(folder, m_dm->GetTppKey(), m_dm);
        if (!result.ok) {
            Platform::showMessage(GetCaptionFmt(msgImportFailed, {result.reason}), ProgramName,
                                  Platform::MsgIcon::Error);
            return;
        }
        // The imported files take effect at the next start; this run saves nothing over them.
        m_run.WorkStopped = true;
        Platform::showMessage(GetCaption(msgImportDone), ProgramName, Platform::MsgIcon::Information);
        requestQuit();
    } catch (const std::exception &e) {
        logError("aImportExecute", e);
    }
}

// ------------------------------------------------------------------------------------------
// Dictionary rebuilds

void TfMain::runRebuild(quint32 question, bool goods)
{
    // Set both by a result that is not ok and by an exception; it chooses the final status text.
    bool failed = false;
    try {
        if (Platform::showMessage(GetCaption(question), ProgramName, Platform::MsgIcon::Warning,
                                  {Platform::MsgButton::Yes, Platform::MsgButton::No},
                                  Platform::MsgButton::No) == Platform::MsgButton::Yes &&
            m_dm) {
            ShowStatus(GetCaption(msgListRebuilding));
            // The register's controls are switched off before the rebuild and come back only after
            // the register has been reopened on the new list.
            if (Links.registerControls)
                Links.registerControls(false);
            // The data module builds the new list aside: a failed read leaves the old one. A
            // register of years takes a while: the wait window shows how far it has come.
            TThreadWindow wait;
            // Progress comes in thousandths, so 500 is half-way, and is converted to the window's
            // scale. The callback holds the wait window by reference and may be called only while
            // that window exists.
            const auto progress = [&wait](int permille, const QString &) {
                wait.SetPosition(TThreadWindow::ToPosition(permille));
            };
            // One flag picks both the rebuild and the name used in the log, so the two commands
            // share this path. The update reports failure in its result, apart from exceptions,
            // which the catch below handles.
            const TDM::RebuildResult result = goods ? m_dm->UpdateGoods(progress) : m_dm->UpdateContragents3(progress);
            if (!result.ok) {
                failed = true;
                LogError(QStringLiteral("Main.TfMain.") + QLatin1String(goods ? "aLoadGoodsExecute" : "aContentExecute"),
                         result.error);
            }
            if (Links.reopenRegister)
                Links.reopenRegister();
            if (Links.registerControls)
                Links.registerControls(true);
        }
    } catch (const std::exception &e) {
        failed = true;
        logError(goods ? "aLoadGoodsExecute" : "aContentExecute", e);
    }
    // Runs after a failed rebuild as well, so that the goods list is not left filtered. It has a
    // try of its own, so an error here does not keep the final status from being shown.
    if (goods && m_dm) {
        try {
            m_dm->Goods().SetFilter(QString());
            m_dm->Goods().SetFiltered(false);
        } catch (const std::exception &e) {
            logError("aLoadGoodsExecute", e);
        }
    }
    // A failed rebuild kept the old list; saying "finished" would hide that.
    ShowStatus(GetCaption(failed ? msgActionFailed : msgListFinished));
}

void TfMain::aContentExecute()
{
    runRebuild(msgCounterpartyRebuildQuestion, false);
}

void TfMain::aLoadGoodsExecute()
{
    runRebuild(msgGoodsRebuildQuestion, true);
}

// ------------------------------------------------------------------------------------------
// Help and about

namespace {

// The page-layout editor edits the same certificate as the form editor: it shares its page.
const QHash<QString, int> &helpContexts()
{
    // Built once, on first use, and then shared by HelpContextOf and HelpTopicsOpened, so a page
    // added here is known to both.
    static const QHash<QString, int> contexts = {
        {kEditPage, 360}, {kLayoutEditPage, 360}, {kViewPage, 370}, {kPrintPage, 380}, {kListPage, 390},
        {kUsersPage, 400}, {kSettingsPage, 410}, {kSyncPage, 420}, {kStatisticPage, 430},
    };
    return contexts;
}

} // namespace

int TfMain::HelpContextOf(const QString &pageName)
{
    // 0 stands for a page without help, such as the blank one; aHelpContextExecute then opens
    // nothing.
    return helpContexts().value(pageName, 0);
}

// Collects the topics this window and the search can open. The nine pages give eight different
// numbers, because both editors share 360, hence the removal of duplicates. A hash has no fixed
// order, so callers must not rely on the order of the numbers.
QStringList TfMain::HelpTopicsOpened()
{
    QStringList topics{QStringLiteral("index"), SearchHelpTopic};
    for (int context : helpContexts())
        topics << QString::number(context);
    topics.removeDuplicates();
    return topics;
}

QString TfMain::HelpPagePath(const QString &topic)
{
    // Topic 360, for example, becomes help\360.html, which appPath turns into the full path.
    return Platform::appPath(QStringLiteral("help\\") + topic + QStringLiteral(".html"));
}

bool TfMain::openHelp(const QString &topic)
{
    const QString path = HelpPagePath(topic);
    if (!QFileInfo(path).isFile()) {
        ShowStatus(QStringLiteral("Раздел справки не найден: ") + path);
        return false;
    }
    // Without a browser the desktop takes nothing: the clerk learns where the page is to open it,
    // first in the one-line status bar, so that a narrow window cuts only the cause.
    const auto notOpened = [this, path] {
        ShowStatus(QStringLiteral("Справка %1 не открыта: программа для просмотра страниц не найдена или не открыла её")
                       .arg(QDir::toNativeSeparators(path)));
    };
    // The same function is passed on and also called here when the answer is false, so either way
    // of failing ends in the same status text.
    if (!Platform::openWithDesktop(path, this, notOpened)) {
        notOpened();
        return false;
    }
    // Changes only after the desktop has taken the page, so a failed attempt leaves the earlier
    // path.
    m_lastHelp = path;
    return true;
}

void TfMain::aHelpContextExecute()
{
    const int context = m_activeChild ? HelpContextOf(m_activeChild->objectName()) : 0;
    if (context != 0)
        openHelp(QString::number(context));
}

void TfMain::aHelpExecute()
{
    openHelp(QStringLiteral("index"));
}

void TfMain::aAboutExecute()
{
    // The dialog comes from a separate library. The library and its entry are tested first, so
    // that a missing one gives a message naming it, and ShowDlgAbout is reached only in the Ready
    // state.
    switch (HlDialogsEntryState(QLatin1String(EntryShowDlgAbout))) {
    case THlDialogsState::LibraryMissing:
        Platform::showMessage(QStringLiteral("Не обнаружена библиотека ") + HlDialogsPath(), ProgramName,
                              Platform::MsgIcon::None);
        return;
    case THlDialogsState::EntryMissing:
        Platform::showMessage(QStringLiteral("В библиотеке hlDialogs.dll не обнаружена процедура ShowDlgAbout"),
                              ProgramName, Platform::MsgIcon::None);
        return;
    case THlDialogsState::Ready:
        break;
    }
    ShowDlgAbout(this, QStringLiteral("О программе"), QStringLiteral("  Программа редактирования и печати сертификатов QZ-7"),
                 QStringLiteral("  Версия 1.6.1.8 \n\r"),
                 QStringLiteral("  Служба поддержки центральной базы данных: ") + TfDlgWarningSync::SupportMail(),
                 QStringLiteral("ОК"));
}
