// The register page: its controls, paging, sorting, filter, enabled states and wheel messages.
// The handlers of its document actions are in ListSQLiteActions.cpp.
#include "ListSQLite.h"

#include "register/PageTabs.h"
#include "register/RegisterModel.h"
#include "Globals/bnGrids/VisibleColumns.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "store/CertStatus.h"
#include "store/LocalStore.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/layout/FormParams.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/PostedMessage.h"
#include "Globals/controls/NamedAction.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Shows the register one page at a time, with the goods of the current certificate below the list.
// Filtering, sorting and changing tabs end in loadTab, which fetches a page, selects a row and
// calls afterScroll; that loads the goods and refreshes the actions. While the code itself moves
// tabs or rows, m_loading mutes their signals, so the goods are loaded once and not at each step.
// FormShow must have set m_listOpen before anything is loaded. Most user commands run through
// guarded, which logs exceptions.
constexpr int kAdministratorId = 1;

// A one-time index over the whole register, seconds on a register of years: the wait window
// says so before the work starts and stays painted while it runs. Nothing is shown when the
// index is there.
class IndexNotice
{
public:
    // When the index is there, m_wait and m_working both stay empty, and working() hands out an
    // empty function. The notice must live as long as the work, since working() returns a
    // reference.
    IndexNotice(bool missing, const QString &text)
    {
        if (!missing)
            return;
        m_wait.emplace(text);
        // No delay and no fade: the window has to be visible at once, because the work that
        // follows keeps this thread busy.
        m_wait->SetShowDelay(0);
        m_wait->SetFadeTime(0);
        m_wait->Tick();
        m_working = [this] { m_wait->SetPosition(-1); };
    }
    // m_working holds a pointer to this object, so a copy would go on calling the window of the
    // original.
    IndexNotice(const IndexNotice &) = delete;
    IndexNotice &operator=(const IndexNotice &) = delete;
    // For the work's progress calls.
    const std::function<void()> &working() const { return m_working; }

private:
    // Destroyed together with the notice, so the end of the enclosing block takes the window down.
    std::optional<TThreadWindow> m_wait;
    std::function<void()> m_working;
};

} // namespace

// The order of the steps is fixed: the toolbars and menus take the actions, so buildActions
// precedes buildControls, and the stored layout is loaded once the controls exist. The register
// itself is not read here; that waits for FormShow.
TfListSQLite::TfListSQLite(LocalStore &store, DataSet &countries, RunContext &run, QWidget *parent)
    : PageForm(parent), m_store(store), m_run(run), m_certs(std::make_unique<TCertificates>(store, countries, run)), m_list(store)
{
    setObjectName(QStringLiteral("fListSQLite"));
    setWindowTitle(QStringLiteral("Список"));
    m_list.SetColumns(MasterPageColumns());
    buildActions();
    buildControls();
    try {
        LoadFormParams(this);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ListSQLite.TfListSQLite.TntFormCreate"), messageOf(e));
    }
}

TfListSQLite::~TfListSQLite()
{
    try {
        // A page never shown (a run stopped at start-up) keeps the stored layout as it is.
        if (m_shownOnce)
            SaveFormParams(this);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ListSQLite.TfListSQLite.TntFormDestroy"), messageOf(e));
    }
}

// ---------------------------------------------------------------------------------------------
// Controls

void TfListSQLite::guarded(const char *context, const std::function<void()> &body)
{
    // An exception ends the body where it happened and goes no further. The caller gets no sign of
    // the failure, so those who need to know look at state afterwards, as ListShown does with
    // m_listOpen.
    try {
        body();
    } catch (const std::exception &e) {
        // The context completes the name in the log: "FormShow" gives
        // "ListSQLite.TfListSQLite.FormShow".
        LogError(QStringLiteral("ListSQLite.TfListSQLite.") + QLatin1String(context), messageOf(e));
        // A damaged register is told as such, whatever the page was doing.
        m_store.TellIfDamaged(e);
    }
}

// Creates an action whose handler runs under guarded. With a null handler nothing is connected,
// and the caller connects the signal it needs.
QAction *TfListSQLite::makeAction(const char *name, const QString &caption, const QString &hint,
                                  void (TfListSQLite::*handler)())
{
    QAction *action = NamedAction(this, name, caption, hint);
    // Adding the action to the page lets its shortcut work while the focus is in the page, not
    // just through a toolbar.
    addAction(action);
    if (handler) {
        // The lambda keeps its own copy of this text, so the pointer passed to guarded stays valid
        // for each later click. For "aNew" it is "aNewExecute".
        const QByteArray context = QByteArray(name) + "Execute";
        connect(action, &QAction::triggered, this, [this, handler, context] {
            guarded(context.constData(), [this, handler] { (this->*handler)(); });
        });
    }
    return action;
}

void TfListSQLite::buildActions()
{
    aNew = makeAction("aNew", QStringLiteral("Новый"),
                      QStringLiteral("Создать новый проект сертификата (Ctrl+N или Insert). "
                                     "Загрузить проект сертификата из QEL или MS Word."),
                      &TfListSQLite::aNewExecute);
    // Insert in the list does the same (eventFilter).
    aNew->setShortcut(QKeySequence::New);
    aTempl = makeAction("aTempl", QStringLiteral("Шаблон"), QStringLiteral("Создать проект сертификата по шаблону"),
                        &TfListSQLite::aTemplExecute);
    aComplete = makeAction("aComplete", QStringLiteral("Выдать"),
                           QStringLiteral("Выдать проект сертификата. Отменить операцию невозможно."),
                           &TfListSQLite::aCompleteExecute);
    aCancel = makeAction("aCancel", QStringLiteral("Аннулировать"),
                         QStringLiteral("Аннулировать выданный сертификат. Отменить операцию невозможно."),
                         &TfListSQLite::aCancelExecute);
    aDuplicate = makeAction("aDuplicate", QStringLiteral("Дубликат"),
                            QStringLiteral("Создать дубликат выданного сертификата. Отобразится в списке синим цветом."),
                            &TfListSQLite::aDuplicateExecute);
    aBadPaper = makeAction("aBadPaper", QStringLiteral("Испорчен"),
                           QStringLiteral("Зарегистрировать испорченный бланк. Отменить операцию невозможно."),
                           &TfListSQLite::aBadPaperExecute);
    aInstead = makeAction("aInstead", QStringLiteral("Взамен"), QStringLiteral("Выдать сертификат взамен Аннулированного"),
                          &TfListSQLite::aInsteadExecute);
    aDelete = makeAction("aDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить проект сертификата"),
                         &TfListSQLite::aDeleteExecute);
    aGoDuplicate = makeAction("aGoDuplicate", QStringLiteral("к дубликату"), QStringLiteral("Перейти к дубликату"),
                              &TfListSQLite::aGoDuplicateExecute);
    aGoInstead = makeAction("aGoInstead", QStringLiteral("к выданному взамен"), QStringLiteral("Перейти к выданному взамен"),
                            &TfListSQLite::aGoInsteadExecute);
    aGoCancel = makeAction("aGoCancel", QStringLiteral("к аннулированному"), QStringLiteral("Перейти к аннулированному"),
                           &TfListSQLite::aGoCancelExecute);
    aGoTrue = makeAction("aGoTrue", QStringLiteral("к основному"), QStringLiteral("Перейти к основному"),
                         &TfListSQLite::aGoTrueExecute);
    aMyOnly = makeAction("aMyOnly", QStringLiteral("Только мои"), QStringLiteral("Показывать только мои сертификаты"),
                         nullptr);
    aMyOnly->setCheckable(true);
    // Every way the user switches it (a click, the keyboard, an assistive tool's toggle) filters;
    // the page's own setting of the mark (setMyOnlyMark) does not.
    connect(aMyOnly, &QAction::toggled, this, [this] {
        // While setMyOnlyMark is at work this flag is set, and the change of the mark does not
        // reload the list.
        if (!m_markingMyOnly)
            guarded("aMyOnlyExecute", [this] { aMyOnlyExecute(); });
    });

    // The reports and exports belong to other pages; their handlers arrive through Hooks.
    const auto hooked = [this](const char *name, const QString &caption, const QString &hint,
                               std::function<void()> TRegisterHooks::*hook) {
        // hook is a pointer to a member of TRegisterHooks, not a copy of the function. It is
        // looked up at the click, so a hook assigned long after the constructor is still found.
        QAction *action = makeAction(name, caption, hint, nullptr);
        const QByteArray context = QByteArray(name) + "Execute";
        connect(action, &QAction::triggered, this, [this, hook, context] {
            guarded(context.constData(), [this, hook] {
                // An unset hook makes the click do nothing; calling an empty std::function would
                // throw.
                if (Hooks.*hook)
                    (Hooks.*hook)();
            });
        });
        return action;
    };
    aReportListSearch = hooked("aReportListSearch", QStringLiteral("Список на печать"),
                               QStringLiteral("Позволяет напечатать список найденных сертификатов"),
                               &TRegisterHooks::reportListSearch);
    aReportCerts = hooked("aReportCerts", QStringLiteral("Сертификаты на печать"),
                          QStringLiteral("Позволяет печатать найденные сертификаты"), &TRegisterHooks::reportCerts);
    aPasteList = hooked("aPasteList", QStringLiteral("Список в Excel"),
                        QStringLiteral("Выводит список сертификатов в Excel"), &TRegisterHooks::pasteList);
    aPasteCertsToWord = hooked("aPasteCertsToWord", QStringLiteral("Сертификаты в MS Word"),
                               QStringLiteral("Вывод отобранных сертификатов в MS Word"), &TRegisterHooks::pasteCertsToWord);
    // The export of the current certificate shows its status-bar text around the hook's work.
    aExportToWord = makeAction("aExportToWord", QStringLiteral("Экспорт"),
                               QStringLiteral("Экспортировать документ в MS Word"), nullptr);
    connect(aExportToWord, &QAction::triggered, this, &TfListSQLite::aExportToWordExecute);
}

// Signals are connected here before all the controls they use exist: the row handler of dbgD
// writes to MemoD7, which is made near the end. This works because both models are empty until the
// first loadTab, so no row can become current earlier. Keep data loading out of this method.
void TfListSQLite::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The commands in two rows: in one they do not fit a window 1024 pixels wide once the
    // report button is shown.
    const auto bar = [this](const char *name) {
        auto *b = new QToolBar(this);
        b->setObjectName(QLatin1String(name));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    TntToolBar1 = bar("TntToolBar1");
    TntToolBar1->addActions({aNew, aTempl});
    TntToolBar1->addSeparator();
    TntToolBar1->addActions({aComplete, aCancel, aDuplicate, aBadPaper, aInstead});
    TntToolBar2 = bar("TntToolBar2");
    TntToolBar2->addAction(aDelete);
    TntToolBar2->addSeparator();

    MenuReport = new QMenu(this);
    MenuReport->setObjectName(QStringLiteral("MenuReport"));
    MenuReport->addActions({aReportListSearch, aReportCerts, aPasteList, aPasteCertsToWord});
    ButtonReport = new QToolButton(this);
    ButtonReport->setObjectName(QStringLiteral("ButtonReport"));
    ButtonReport->setText(QStringLiteral("Отчёт"));
    ButtonReport->setToolTip(QStringLiteral("Вывод результатов поиска"));
    ButtonReport->setMenu(MenuReport);
    // A split button: its menu's items are on the accessibility bus as the button's children;
    // a click anywhere on it opens the menu all the same.
    ButtonReport->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ButtonReport, &QToolButton::clicked, ButtonReport, &QToolButton::showMenu);
    // Shown by the search.
    m_reportAction = TntToolBar2->addWidget(ButtonReport);
    // A widget placed in a toolbar is shown and hidden through the action that addWidget returned,
    // which is why that action is kept instead of using the button.
    m_reportAction->setVisible(false);

    ButtonMyOnly = new QToolButton(this);
    ButtonMyOnly->setObjectName(QStringLiteral("ButtonMyOnly"));
    ButtonMyOnly->setDefaultAction(aMyOnly);
    TntToolBar2->addWidget(ButtonMyOnly);

    PopupMenuGo = new QMenu(this);
    PopupMenuGo->setObjectName(QStringLiteral("PopupMenuGo"));
    PopupMenuGo->addActions({aGoCancel, aGoDuplicate, aGoInstead, aGoTrue});
    TntToolButton14 = new QToolButton(this);
    TntToolButton14->setObjectName(QStringLiteral("TntToolButton14"));
    TntToolButton14->setText(QStringLiteral("Перейти"));
    TntToolButton14->setToolTip(QStringLiteral("Перейти к связанному сертификату."));
    TntToolButton14->setMenu(PopupMenuGo);
    TntToolButton14->setPopupMode(QToolButton::MenuButtonPopup);
    connect(TntToolButton14, &QToolButton::clicked, TntToolButton14, &QToolButton::showMenu);
    TntToolBar2->addWidget(TntToolButton14);
    TntToolBar2->addAction(aExportToWord);
    // A toolbar's buttons take no focus of their own: these are reached with Tab from the list,
    // and Enter presses the one that has the focus as Space does.
    for (QWidget *w : CommandButtons()) {
        // Buttons made from an action take its text as their accessible name. The two menu buttons
        // have no default action and get their names after the loop.
        if (const auto *b = qobject_cast<QToolButton *>(w); b && b->defaultAction())
            w->setAccessibleName(b->defaultAction()->text());
        w->setFocusPolicy(Qt::TabFocus);
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            KeyboardReach::PressOnEnter(b);
    }
    ButtonReport->setAccessibleName(ButtonReport->text());
    TntToolButton14->setAccessibleName(TntToolButton14->text());
    layout->addWidget(TntToolBar1);
    layout->addWidget(TntToolBar2);

    auto *pList = new QWidget(this);
    pList->setObjectName(QStringLiteral("pList"));
    auto *listLayout = new QVBoxLayout(pList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // The pager receives the same PageSize that recountTabs and loadTab calculate with; the tab
    // numbers agree with the loaded rows only while the three use one value.
    TabControlList = new TPageTabs(PageSize, pList);
    TabControlList->setObjectName(QStringLiteral("TabControlList"));
    TabControlList->setAccessibleName(QStringLiteral("Страницы списка"));
    listLayout->addWidget(TabControlList);
    connect(TabControlList, &TPageTabs::currentChanged, this, [this](qint64) {
        // When recountTabs or ShowCertificate changes the tab, the load follows separately, so the
        // signal must not start one too.
        if (!m_loading)
            TabControlListChange();
    });

    const auto grid = [](QWidget *parent, const QString &name, const QString &accessible) {
        auto *view = new QTableView(parent);
        view->setObjectName(name);
        view->setAccessibleName(accessible);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setWordWrap(false);
        // Tab leaves the list for the page's commands; the arrows move between the cells.
        view->setTabKeyNavigation(false);
        // Row height follows the font the view has at this moment, plus six pixels; the list font
        // is set a few lines further down.
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        view->horizontalHeader()->setSectionsMovable(true);
        view->horizontalHeader()->setHighlightSections(false);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(9);
        view->setFont(font);
        return view;
    };
    SplitterList = new QSplitter(Qt::Vertical, pList);
    SplitterList->setObjectName(QStringLiteral("SplitterList"));
    dbgM = grid(SplitterList, QStringLiteral("dbgM"), QStringLiteral("Сертификаты"));
    Master = new TRegisterModel(this);
    // Collects the model positions of hidden columns. From here on there are two numberings:
    // Master counts all its columns, MasterView the visible ones. SourceColumn and ViewColumn
    // convert between them.
    QVector<int> hidden;
    for (int i = 0; i < MasterColumns().size(); ++i)
        if (MasterColumns().at(i).hidden)
            hidden.append(i);
    MasterView = new TVisibleColumns(Master, hidden, this);
    dbgM->setModel(MasterView);
    dbgM->setItemDelegate(new TStatusDelegate(dbgM->horizontalHeader(), dbgM));
    dbgM->horizontalHeader()->setSectionsClickable(true);
    dbgM->horizontalHeader()->setCursor(Qt::PointingHandCursor);
    // The header reports a visible column, while dbgMTitleClick indexes MasterColumns, hence the
    // conversion.
    connect(dbgM->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { guarded("dbgMTitleClick", [this, column] { dbgMTitleClick(MasterView->SourceColumn(column)); }); });
    connect(dbgM, &QAbstractItemView::doubleClicked, this,
            [this] { guarded("dbgMDblClick", [this] { dbgMDblClick(); }); });
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would stay with the old one.
    connect(dbgM->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!m_loading)
            afterScroll();
    });
    dbgM->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupPaper = new QMenu(this);
    PopupPaper->setObjectName(QStringLiteral("PopupPaper"));
    PopupPaper->addActions({aNew, aTempl, aComplete, aCancel, aDuplicate, aBadPaper, aInstead, aDelete, aGoDuplicate,
                            aGoInstead, aGoCancel, aGoTrue});
    connect(dbgM, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupPaper->popup(dbgM->viewport()->mapToGlobal(at)); });
    // Both objects are watched because key presses arrive at the view and wheel events at its
    // viewport.
    dbgM->installEventFilter(this);
    dbgM->viewport()->installEventFilter(this);

    dbgD = grid(SplitterList, QStringLiteral("dbgD"), QStringLiteral("Товары"));
    Detail = new TGoodsModel(this);
    dbgD->setModel(Detail);
    connect(dbgD->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { MemoD7->setPlainText(Detail->GoodsText(current.row())); });
    // The goods grid needs the viewport alone: eventFilter treats its wheel, but has no keys for
    // it.
    dbgD->viewport()->installEventFilter(this);
    // Needs the fonts and models of both grids in place, as it measures texts and sets widths by
    // column.
    fitColumns();
    showSortIndicator();
    SplitterList->addWidget(dbgM);
    SplitterList->addWidget(dbgD);
    SplitterList->setStretchFactor(0, 3);
    SplitterList->setStretchFactor(1, 1);
    listLayout->addWidget(SplitterList, 1);
    lCurrent = new QLabel(pList);
    lCurrent->setObjectName(QStringLiteral("lCurrent"));
    lCurrent->setAccessibleName(QStringLiteral("Текущий сертификат"));
    lCurrent->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lCurrent->setContentsMargins(4, 2, 4, 2);
    listLayout->addWidget(lCurrent);
    layout->addWidget(pList, 1);

    PanelFd7 = new QWidget(this);
    PanelFd7->setObjectName(QStringLiteral("PanelFd7"));
    auto *memoLayout = new QVBoxLayout(PanelFd7);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    MemoD7 = new QPlainTextEdit(PanelFd7);
    MemoD7->setObjectName(QStringLiteral("MemoD7"));
    MemoD7->setAccessibleName(QStringLiteral("Товар"));
    MemoD7->setReadOnly(true);
    MemoD7->setTabChangesFocus(true);
    MemoD7->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for about four lines of text; longer goods names scroll.
    MemoD7->setMaximumHeight(MemoD7->fontMetrics().height() * 4 + 12);
    QPalette pal = MemoD7->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    MemoD7->setPalette(pal);
    memoLayout->addWidget(MemoD7);
    layout->addWidget(PanelFd7);

    // Tab goes from the list to the commands in their toolbar order (Shift+Tab back), then the
    // tabs and the goods.
    QList<QWidget *> order{dbgM};
    // CommandButtons returns the buttons in toolbar order, and the loop below links neighbours.
    // With buttons A and B the pairs are dbgM to A, A to B, B to TabControlList and so on, which
    // is why it starts at 1.
    order << CommandButtons() << TabControlList << dbgD << MemoD7;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

QList<QWidget *> TfListSQLite::CommandButtons() const
{
    // Separators are skipped explicitly, since a toolbar has a widget for them as well. A hidden
    // button is still listed, so the report button has its place in the Tab order before a search
    // first shows it.
    QList<QWidget *> buttons;
    for (QToolBar *row : {TntToolBar1, TntToolBar2})
        for (QAction *a : row->actions())
            if (QWidget *w = row->widgetForAction(a); w && !a->isSeparator())
                buttons << w;
    return buttons;
}

// ---------------------------------------------------------------------------------------------
// Showing, counting and paging

void TfListSQLite::showEvent(QShowEvent *event)
{
    PageForm::showEvent(event);
    // Read by the destructor, which saves the layout only after the page has been shown.
    m_shownOnce = true;
    // The register is shown: no editor is open any more, so an edit mode still set belongs to
    // an editor left without saving and must not make the next edit reuse its buffer.
    m_run.EditMode = emNone;
    // Runs at each show, not just the first, so the list is counted and loaded afresh when the
    // user comes back to the page.
    FormShow();
    // A window brought back from the taskbar keeps the control the clerk left it in.
    if (!event->spontaneous())
        FocusList();
}

void TfListSQLite::FocusList()
{
    // A current row is kept; the first row is chosen only when none is current and the page has
    // rows.
    if (CurrentRow() < 0 && PageRowCount() > 0)
        selectRow(0);
    dbgM->setFocus(Qt::OtherFocusReason);
}

// Opens what the list needs in order: the connection, the indexes, then the tabs and their rows.
// An exception on the way is logged by guarded, and m_listOpen remains false if it was not yet
// set, so ListShown can try again.
void TfListSQLite::FormShow()
{
    guarded("FormShow", [this] {
        if (!m_store.isConnected())
            m_store.connect();
        if (!m_indexesChecked) {
            // A register made by an older program gets the list's indexes on its first start.
            const IndexNotice notice(TRegisterList::IndexesMissing(m_store.db()),
                                     QStringLiteral("Реестр готовится к работе после обновления программы. Это делается один "
                                                    "раз; на большом реестре займёт несколько секунд."));
            // m_indexesChecked is set after this call, so if it throws, the next show repeats the
            // check.
            TRegisterList::EnsureIndexes(m_store.db(), notice.working());
            m_indexesChecked = true;
        }
        // Must be set before UpdatePageTabs, which returns at once while the list is not open.
        m_listOpen = true;
        UpdatePageTabs();
        // afterScroll returns early when work is stopped and then leaves the actions alone, so
        // their states are set here in any case.
        SetEnableActions();
    });
}

void TfListSQLite::recountTabs()
{
    // Counts the rows under the current filter. loadTab and ShowCertificate calculate from this
    // stored number, so it must be refreshed before they run whenever the filter or the register
    // has changed.
    m_selectedCount = m_list.Count();
    // Division rounded up: with pages of 1000, 2500 rows give 2, and as 2000 is less than 2500 a
    // third page is added. Exactly 2000 rows stay at 2.
    qint64 pages = m_selectedCount / PageSize;
    if (pages * PageSize < m_selectedCount)
        ++pages;
    // With the same number of pages the selected tab is kept, and just the row count changes.
    if (TabControlList->PageCount() == pages) {
        TabControlList->SetRowCount(m_selectedCount);
        return;
    }
    // A changed number of pages: the tabs are made for it and the last is selected. The pager
    // grows or shrinks at its end; nothing is rebuilt for the pages that stay.
    const QScopedValueRollback loading(m_loading, true);
    // Muted through m_loading because the caller loads the tab itself once the count is complete.
    TabControlList->SetRowCount(m_selectedCount);
    TabControlList->SetCurrentPage(pages - 1);
}

void TfListSQLite::UpdatePageTabs(bool firstRow)
{
    if (!m_listOpen)
        return;
    recountTabs();
    // CurrentId still refers to the page loaded before. If that certificate is on the newly loaded
    // page it stays current, unless firstRow asks for the top.
    loadTab(CurrentId(), firstRow);
}

void TfListSQLite::TabControlListChange()
{
    guarded("TabControlListChange", [this] { loadTab(CurrentId(), false); });
}

// Loads the selected tab. locate names the certificate to make current; when it is empty, not on
// the page or overruled by firstRow, the first row is taken. On an empty page the selection is
// cleared.
void TfListSQLite::loadTab(std::optional<qint64> locate, bool firstRow)
{
    if (!m_listOpen)
        return;
    const qint64 i = TabControlList->CurrentPage();
    // Tabs are cut from the end of the list. With 2500 rows and pages of 1000, tab 0 starts at row
    // 1500 and tab 1 at row 500. Tab 2 would start at -500.
    const qint64 start = m_selectedCount - (i + 1) * PageSize;
    qint64 offset = start;
    qint64 limit = PageSize;
    // The last tab holds the remainder at the beginning of the list. In the example a start of
    // -500 becomes offset 0 with a limit of 2500 - 2000 = 500 rows.
    if (start < 0) {
        offset = 0;
        limit = m_selectedCount - i * PageSize;
    }
    {
        // Replacing the page and selecting a row both move the current row. The flag covers them
        // until the block ends, and the direct call to afterScroll below then does the work once.
        const QScopedValueRollback loading(m_loading, true);
        // The clamp keeps the limit between 0 and a full page, even if the tab number lies beyond
        // the counted rows and the calculation gives a negative value.
        Master->SetPage(m_list.Page(offset, int(std::clamp<qint64>(limit, 0, PageSize)), m_selectedCount));
        int row = firstRow || !locate ? -1 : Master->RowOfId(*locate);
        if (row < 0 && Master->rowCount() > 0)
            row = 0;
        selectRow(row);
    }
    afterScroll();
}

void TfListSQLite::selectRow(int row)
{
    // A row outside the page, such as the -1 that loadTab passes for an empty page, clears the
    // selection and with it the current row.
    if (row < 0 || row >= Master->rowCount()) {
        dbgM->selectionModel()->clear();
        return;
    }
    // The user can move columns, so the cell at the left edge is found through the header:
    // logicalIndex(0) is the column now shown first. Without columns it is -1, which max turns
    // into 0.
    const QModelIndex index = MasterView->index(row, std::max(dbgM->horizontalHeader()->logicalIndex(0), 0));
    dbgM->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dbgM->scrollTo(index);
}

// The list moved to another certificate: its goods rows, then the enabled states.
void TfListSQLite::showCurrent()
{
    // Chooses between three texts: the current certificate with its status, a hint that the author
    // filter has emptied the list, or the plain note that the list is empty.
    if (CurrentId()) {
        const QString number = CurrentText(QStringLiteral("RefereceNo"));
        lCurrent->setText(QStringLiteral("Сертификат %1: %2")
                              .arg(number.isEmpty() ? QStringLiteral("без номера") : number,
                                   CertStatusText(CurrentValue(QStringLiteral("STATUS")).toInt())));
    } else if (m_listOpen && m_selectedCount == 0 && aMyOnly->isChecked()) {
        // Without this hint a user with no certificates of his own could take the filtered list
        // for an empty register.
        lCurrent->setText(QStringLiteral("Включено «Только мои»: у пользователя %1 нет сертификатов в списке. "
                                         "Выключите «Только мои», чтобы увидеть все.")
                              .arg(m_run.CurrentUserName));
    } else {
        // Before the register is open nothing is known about its contents, so the line stays
        // blank.
        lCurrent->setText(m_listOpen ? QStringLiteral("Список пуст.") : QString());
    }
}

// Brings everything that depends on the current row up to date. It is called by the row signal of
// dbgM and directly by loadTab, where that signal is muted.
void TfListSQLite::afterScroll()
{
    try {
        // Done before the test for stopped work, so the line under the list still follows the row
        // when the goods are no longer loaded.
        showCurrent();
        if (m_run.WorkStopped)
            return;
        const std::optional<qint64> id = CurrentId();
        if (id)
            Detail->Load(m_store, *id);
        else
            Detail->Clear();
        // Cleared before a goods row is selected, because that selection fills the memo through
        // the row signal of dbgD. For a certificate without goods it stays empty.
        MemoD7->clear();
        if (Detail->rowCount() > 0)
            dbgD->selectionModel()->setCurrentIndex(Detail->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // When the hook is set it takes the place of the direct call, so refreshing this page's
        // actions is then up to the hook.
        if (Hooks.mainEnableActions)
            Hooks.mainEnableActions();
        else
            SetEnableActions();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.ASQLite3QueryMAfterScroll"), messageOf(e));
    }
}

// Makes the given certificate current, changing the tab if needed. It returns false when the list
// is not open or the certificate is not in it under the present filter.
bool TfListSQLite::ShowCertificate(qint64 id)
{
    if (!m_listOpen)
        return false;
    const std::optional<qint64> position = m_list.PositionOf(id);
    // A position at or past the stored count means the list has grown since it was counted; the
    // tab calculation would then not hold.
    if (!position || *position >= m_selectedCount)
        return false;
    // Tabs count from the end of the list: tab i ends at row SelectedCount - i * 1000.
    const int tab = int((m_selectedCount - 1 - *position) / PageSize);
    // With 2500 rows and pages of 1000, position 600 gives (2499 - 600) / 1000 = tab 1, which
    // loadTab fills with rows 500 to 1499. The tab signal is muted, since its handler would look
    // for the old current certificate instead of id.
    if (tab < TabControlList->PageCount() && tab != TabControlList->CurrentPage()) {
        const QScopedValueRollback loading(m_loading, true);
        TabControlList->SetCurrentPage(tab);
    }
    loadTab(id, false);
    // loadTab falls back to the first row when it does not find the id, so the result is checked
    // against what is really current.
    return CurrentId() == id;
}

void TfListSQLite::Reopen()
{
    // Counts again as well as reloading, and goes to the first row of the selected tab instead of
    // looking for the old certificate.
    guarded("Reopen", [this] { UpdatePageTabs(true); });
}

QWidget *TfListSQLite::FocusRest()
{
    return dbgM;
}

// Stops and resumes repainting; the grids themselves stay enabled and keep their rows and
// selection.
void TfListSQLite::SetControlsEnabled(bool enabled)
{
    dbgM->setUpdatesEnabled(enabled);
    dbgD->setUpdatesEnabled(enabled);
}

void TfListSQLite::ListShown()
{
    try {
        // FormShow does not pass its errors on, so m_listOpen is tested a second time to learn
        // whether it succeeded.
        if (!m_listOpen)
            FormShow();
        if (!m_listOpen)
            return;
        // The list is reset only if it was sorted differently or a search has left marks.
        // Otherwise the tab and the current certificate stay as they were.
        if (!m_list.IsDefaultOrder() || TRegisterList::AnySearchMarkCleared(m_store)) {
            // Order and search marks are put back before UpdatePageTabs, which counts and reads
            // the rows by them. Setting m_dateSortColumn to -1 returns the arrow to its usual date
            // column.
            m_list.SetDefaultOrder();
            m_dateSortColumn = -1;
            showSortIndicator();
            m_store.resetSearchMarks();
            UpdatePageTabs(true);
        }
        SetReportButtonVisible(false);
        FocusList();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Main.TfMain.aListExecute"), messageOf(e));
    }
}

void TfListSQLite::SetReportButtonVisible(bool visible)
{
    m_reportAction->setVisible(visible);
}

void TfListSQLite::ApplyAuthorFilter()
{
    // Comes first because for users other than the administrator it switches the mark on without
    // filtering. aMyOnlyExecute then reads that mark and applies the filter.
    SetEnableActions();
    guarded("aMyOnlyExecute", [this] { aMyOnlyExecute(); });
}

void TfListSQLite::aMyOnlyExecute()
{
    showStatus(QString());
    // An unchecked mark passes nullopt, meaning no author filter, which is different from
    // filtering by an empty name.
    const std::optional<QString> author =
        aMyOnly->isChecked() ? std::optional<QString>(m_run.CurrentUserName) : std::nullopt;
    // The author is a bound value: a user named like a column lists only his own certificates.
    m_list.SetAuthorFilter(author);
    // The count depends on the filter: the tabs are made anew for it.
    if (m_listOpen)
        UpdatePageTabs(true);
    // The filter can be applied while another page is shown, and the focus must not be pulled away
    // from it.
    if (isVisible())
        FocusList();
}

// ---------------------------------------------------------------------------------------------
// State

int TfListSQLite::PageRowCount() const
{
    return Master->rowCount();
}

// The row within the loaded page, not within the whole list, or -1 when the list is closed or
// nothing is current. MasterView leaves out columns and no rows, so the number is used for Master
// unchanged.
int TfListSQLite::CurrentRow() const
{
    if (!m_listOpen)
        return -1;
    const QModelIndex current = dbgM->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// An empty result is the common sign for "no current certificate"; showCurrent, afterScroll and
// loadTab branch on it.
std::optional<qint64> TfListSQLite::CurrentId() const
{
    const int row = CurrentRow();
    if (row < 0)
        return std::nullopt;
    return Master->Id(row);
}

QVariant TfListSQLite::CurrentValue(const QString &column) const
{
    return Master->Value(CurrentRow(), column);
}

QString TfListSQLite::CurrentText(const QString &column) const
{
    const QVariant v = CurrentValue(column);
    // Some texts are stored as blobs and arrive as byte arrays. They need blobToWide, as toString
    // would read the bytes as UTF-8.
    if (v.typeId() == QMetaType::QByteArray)
        return Platform::blobToWide(v.toByteArray());
    return v.toString();
}

void TfListSQLite::showStatus(const QString &text)
{
    // The text is kept as well as passed on, so it is remembered even when no status hook is set.
    m_statusText = text;
    if (Hooks.statusText)
        Hooks.statusText(text);
}

// Derives the enabled states from the current row, the user and the run state. Besides the actions
// it changes m_run.DuplicateEdit and m_run.ReadOnlyView, so a move to another row can end those
// modes.
void TfListSQLite::SetEnableActions()
{
    // Guards against a call before buildActions has made the actions.
    if (!aComplete)
        return;
    try {
        const bool working = !m_run.WorkStopped;
        const bool rows = m_listOpen && Master->rowCount() > 0 && CurrentRow() >= 0;
        bool statusKnown = false;
        // statusKnown separates a real status of 0 from a missing or non-numeric value, for which
        // toInt also returns 0.
        const int status = CurrentValue(QStringLiteral("STATUS")).toInt(&statusKnown);
        // False without a current row or a known status, so an action that depends on the status
        // is disabled in those cases.
        const auto is = [&](std::initializer_list<int> statuses) {
            if (!rows || !statusKnown)
                return false;
            for (const int s : statuses)
                if (s == status)
                    return true;
            return false;
        };
        const bool administrator = m_run.CurrentUserId == kAdministratorId;
        // The name must match exactly, including case. The administrator counts as the author of
        // each certificate, but rows is still required.
        const bool author = rows && (CurrentValue(QStringLiteral("x2")).toString().toUtf8() == m_run.CurrentUserName.toUtf8()
                                     || administrator);
        const auto linked = [&](const char *column) { return !CurrentText(QLatin1String(column)).isEmpty(); };

        // Set even when the page is hidden, unlike the group below, which keeps its last states
        // until the page is visible again.
        aComplete->setEnabled(working && is({csDraft, csCopyDraft}) && author);
        if (isVisible()) {
            aNew->setEnabled(working && m_listOpen);
            aTempl->setEnabled(working && m_listOpen && Master->rowCount() > 0);
            // Annulling and making a duplicate depend on the status alone; the actions below that
            // also test author are limited to the certificate's author or the administrator.
            aCancel->setEnabled(working && is({csIssued, csDuplicate, csIssuedInstead}));
            aDuplicate->setEnabled(working && is({csIssued}));
            aBadPaper->setEnabled(working && is({csIssued, csDuplicate, csIssuedInstead}) && author);
            aInstead->setEnabled(working && is({csAnnulled, csInsteadDraft}) && author);
            aDelete->setEnabled(working && is({csDraft, csCopyDraft, csInsteadDraft}) && author);
            // Each of the four jumps needs one particular status and a filled link column. An
            // issued certificate without a value in goDuplicate, for example, leaves the jump to
            // the duplicate disabled.
            aGoDuplicate->setEnabled(working && is({csIssued}) && author && linked("goDuplicate"));
            aGoInstead->setEnabled(working && is({csAnnulled}) && author && linked("goInstead"));
            aGoCancel->setEnabled(working && is({csIssuedInstead}) && author && linked("goCancel"));
            aGoTrue->setEnabled(working && is({csDuplicate}) && author && linked("goTrue"));
        }
        // The mode for editing a duplicate lasts only while a duplicate is current; on another
        // row, or with none, it ends.
        if (!(rows && statusKnown && status == csDuplicate))
            m_run.DuplicateEdit = false;
        if (rows && statusKnown && (status == csSpoiled || status == csAnnulled))
            m_run.ReadOnlyView = false;
        if (administrator) {
            aMyOnly->setEnabled(working);
        } else {
            // Other users have the mark forced on and locked. setMyOnlyMark is used so that this
            // does not reload the list, which would lead back here through afterScroll.
            setMyOnlyMark(true);
            aMyOnly->setEnabled(false);
        }
        // The reports and exports are enabled by whether their hooks are set, regardless of the
        // current row.
        aReportListSearch->setEnabled(bool(Hooks.reportListSearch));
        aReportCerts->setEnabled(bool(Hooks.reportCerts));
        aPasteList->setEnabled(bool(Hooks.pasteList));
        aPasteCertsToWord->setEnabled(bool(Hooks.pasteCertsToWord));
        aExportToWord->setEnabled(bool(Hooks.exportToWord));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ListSQLite.TfListSQLite.SetEnableActions"), messageOf(e));
    }
}

// ---------------------------------------------------------------------------------------------
// Sorting, keys, double click and the wheel

void TfListSQLite::dbgMTitleClick(int column)
{
    // The column counts in MasterColumns, hidden ones included. A click that maps to no such
    // column is ignored.
    if (column < 0 || column >= MasterColumns().size())
        return;
    const QString field = MasterColumns().at(column).field;
    // Every date column orders by the day of the last change, each click the other way.
    const QString order = IsDateField(field) ? TRegisterList::DefaultOrderField : field;
    // A date column reverses the present direction, whichever column was sorted before. Another
    // column starts ascending and turns descending only when it is already sorted ascending: three
    // clicks on d01 give ascending, descending, ascending.
    const bool descending = IsDateField(field) ? !m_list.OrderDescending()
                                               : !m_list.OrderDescending() && m_list.OrderField() == field;
    // The first sort by a column makes its index over the whole register.
    QString indexNotMade;
    {
        // The block ends right after SetOrder so that the wait window is gone before a message box
        // can open.
        const IndexNotice notice(m_list.SortIndexMissing(order),
                                 QStringLiteral("Список упорядочивается по столбцу «%1». Это делается один раз для "
                                                "каждого столбца; на большом реестре займёт несколько секунд.")
                                     .arg(MasterColumns().at(column).title));
        // A returned text means the index could not be written. The new order applies all the
        // same, so the method goes on and reloads the list.
        indexNotMade = m_list.SetOrder(order, descending, notice.working());
    }
    if (!indexNotMade.isEmpty())
        Platform::showMessage(QStringLiteral("Не удалось записать в базу данных указатель для упорядочивания по столбцу "
                                             "«%1»: %2\nСписок упорядочен без него; при следующем упорядочивании по "
                                             "этому столбцу запись будет повторена.")
                                  .arg(MasterColumns().at(column).title, indexNotMade),
                              ProgramName, Platform::MsgIcon::Warning);
    // All date columns share one order field, so the field alone cannot tell which title was
    // clicked. showSortIndicator needs this to place the arrow.
    if (IsDateField(field))
        m_dateSortColumn = column;
    showSortIndicator();
    // Same filter, same tab: the window of the list stays, its rows follow the new order.
    if (m_listOpen)
        loadTab(CurrentId(), false);
}

void TfListSQLite::setMyOnlyMark(bool on)
{
    // The rollback restores the flag even if setChecked leads to an exception, so later clicks by
    // the user filter again.
    const QScopedValueRollback marking(m_markingMyOnly, true);
    aMyOnly->setChecked(on);
}

void TfListSQLite::showSortIndicator()
{
    int column = -1;
    // A direct match between a column and the order field comes first. The date columns are tried
    // afterwards, and only for the default order field.
    for (int i = 0; i < MasterColumns().size(); ++i)
        if (MasterColumns().at(i).field == m_list.OrderField())
            column = i;
    if (column < 0 && m_list.OrderField() == TRegisterList::DefaultOrderField) {
        // Dates order by the last change: the arrow stands on the date column clicked, else the issue date.
        column = m_dateSortColumn;
        for (int i = 0; column < 0 && i < MasterColumns().size(); ++i)
            if (MasterColumns().at(i).field == QLatin1String("x1"))
                column = i;
    }
    // The search above gave a position in MasterColumns, while the header numbers the visible
    // columns. Below zero there is no place for the arrow, and it is hidden.
    column = MasterView->ViewColumn(column);
    QHeaderView *header = dbgM->horizontalHeader();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, m_list.OrderDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Every column wide enough for its title, the number and date columns also for a whole value.
void TfListSQLite::fitColumns()
{
    // The samples are the longest values expected in these columns; zeros stand for the digits and
    // only their width is used.
    const struct
    {
        const char16_t *field;
        const char16_t *sample;
    } samples[] = {
        {u"d01", u"0000000"}, {u"RefereceNo", u"RUBY5005000000"}, {u"x1", u"00.00.0000"},
        {u"d112", u"00.00.0000"}, {u"d123", u"00.00.0000"},
    };
    const auto fit = [](QTableView *grid, const QList<TGridColumn> &columns, const auto &wanted, const auto &shownAt) {
        const QFontMetrics title(grid->horizontalHeader()->font());
        for (int i = 0; i < columns.size(); ++i) {
            const int column = shownAt(i);
            if (column < 0)
                continue;
            // The title's share is capped at 260 pixels, the sample's is not. A title of 300
            // pixels gives min(324, 260) = 260; with a sample of 90 + 12 = 102 the column gets
            // 260.
            const int width = std::max(std::min(title.horizontalAdvance(columns.at(i).title) + 24, 260), wanted(i));
            // Widens but never narrows: a column already broader than the calculated width keeps
            // its size.
            grid->setColumnWidth(column, std::max(grid->columnWidth(column), width));
        }
    };
    const QFontMetrics cell(dbgM->font());
    fit(dbgM, MasterColumns(), [&](int i) {
        for (const auto &s : samples)
            if (MasterColumns().at(i).field == QString::fromUtf16(s.field))
                return cell.horizontalAdvance(QString::fromUtf16(s.sample)) + 12;
        return 0;
    }, [this](int i) { return MasterView->ViewColumn(i); });
    // The goods grid has no samples, so titles alone decide, and no hidden columns, so positions
    // are used as they are.
    fit(dbgD, DetailColumns(), [](int) { return 0; }, [](int i) { return i; });
}

void TfListSQLite::dbgMDblClick()
{
    // Editing needs the hook to be set and to agree; otherwise the certificate is opened through
    // the view hook, if there is one.
    if (Hooks.editEnabled && Hooks.editEnabled()) {
        if (IsDraftStatus(CurrentValue(QStringLiteral("STATUS")).toInt()))
            m_run.EditMode = emEdit;
        // Read before the editor opens, because opening it may change the current row. It is
        // stored in EditId only if the editor did open.
        const std::optional<qint64> id = CurrentId();
        if (openEditor() && id)
            m_run.EditId = int(*id);
    } else if (Hooks.view) {
        Hooks.view();
    }
}

// Takes over the wheel on both grids and the Insert and Delete keys on the list; other events go
// on to the base class.
bool TfListSQLite::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && (watched == dbgM->viewport() || watched == dbgD->viewport())) {
        // Not handled in place: the move happens when the posted message arrives, one row a turn.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int delta = wheel->angleDelta().y();
        event->accept();
        // The direction travels as 1 for up and 2 for down, as moveCurrent expects. An angle of
        // 120 sends 1; -120 sends 2, and so does 0.
        Platform::postMessage(this, watched == dbgM->viewport() ? msgGoBaseM : msgGoBaseD, delta <= 0 ? 2 : 1, 0);
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == dbgM) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
            QAction *action = key == Qt::Key_Insert ? aNew : aDelete;
            // With the action disabled nothing happens, but the key still counts as handled and
            // does not reach the grid.
            if (action->isEnabled())
                action->trigger();
            return true;
        }
    }
    return PageForm::eventFilter(watched, event);
}

bool TfListSQLite::event(QEvent *event)
{
    // The type is checked first, which is what makes the cast valid. Posted messages other than
    // the two known here are left to the base class.
    if (event->type() == Platform::PostedMessageEvent::eventType()) {
        const auto *message = static_cast<Platform::PostedMessageEvent *>(event);
        if (message->msg() == msgGoBaseM) {
            guarded("GetMessageGoBaseM", [this, message] { moveCurrent(dbgM, message->wParam()); });
            return true;
        }
        if (message->msg() == msgGoBaseD) {
            guarded("GetMessageGoBaseD", [this, message] { moveCurrent(dbgD, message->wParam()); });
            return true;
        }
    }
    return PageForm::event(event);
}

void TfListSQLite::moveCurrent(QTableView *grid, qint64 wParam)
{
    // 1 is a step up and 2 a step down; other values give 0 and leave the row alone.
    const int step = wParam == 1 ? -1 : wParam == 2 ? 1 : 0;
    QAbstractItemModel *model = grid->model();
    if (step == 0 || model->rowCount() == 0)
        return;
    const QModelIndex current = grid->selectionModel()->currentIndex();
    // With no current row the first one is taken, whatever the direction.
    const int row = current.isValid() ? current.row() + step : 0;
    // The movement stops at the ends of the loaded page; it does not go on to the neighbouring
    // tab.
    if (row < 0 || row >= model->rowCount())
        return;
    const QModelIndex next = model->index(row, current.isValid() ? current.column() : 0);
    // m_loading is not set here, so the row signals work as for a move by keyboard: for dbgM the
    // goods and actions follow, for dbgD the memo text.
    grid->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(next);
}
