// The main window: the program's only long-lived frame. It hosts one working page at a time,
// keeps the commands' enabled states in step with the user and the current certificate,
// logs escaped exceptions and carries the small commands of its own (users, backup copy and
// its import, dictionary rebuilds, help, about).
//
// Pages and commands that live in other folders are wired in from outside: a page by a
// factory (SetPageFactory) or by placing the made page (AddPage), a command by its handler
// (SetActionHandler), the register's state and hooks through Links. An action whose work is
// not wired stays visible and disabled.
#pragma once
#include "WorkerLauncher.h"

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QStatusBar;
class QToolButton;
class TDM;
class TMoneyPanel;
class TSelectDirDialog;
class RunContext;
class TfDict;
class TfEditSQLite;
class TfListSQLite;
class TfPrint;
class TfReferenceQuery;
class TfStatisticQuery;
class TfSync;
class TfUsers;
class TfView;
class TfWysiwyngEditor;

// What the enabled states read of the register's current certificate.
struct RegisterState
{
    bool goodsOpen = false;     // the goods query of the current certificate is open
    int rows = 0;               // certificates the register lists
    bool inserting = false;     // the register query is inserting a row
    QVariant status;            // STATUS of the current row
    QString referenceNo;        // RefereceNo of the current row
    QByteArray authorUtf8;      // x2 of the current row (the author, UTF-8)
    qint64 id = 0;              // id of the current row
};

// The register's and the editors' part in the main window's work; each hook is optional.
struct MainLinks
{
    std::function<RegisterState()> registerState;
    std::function<void()> updateRegisterActions;   // the register's own enabled states
    std::function<void()> updateEditorActions;     // TfEditSQLite.SetEnableActions
    std::function<void()> loadEditBuffer;          // SetEditFields of the current row
    std::function<void()> listShown;               // the register's list steps after it is shown
    std::function<void()> applyAuthorFilter;       // "only mine" filter of the register
    std::function<void()> prepareView;             // the preview's report prepared anew
    std::function<void()> reopenRegister;          // after a dictionary rebuild: first row again
    std::function<void(bool)> registerControls;    // false: detach the register's controls, true: again
    std::function<bool()> projectDownloadRunning;  // the editor's project download waits for its worker
};

// The pages and dialogs made so far, by their kind: set by whoever makes them (the wiring, the
// main window's own factories); null until made and again once destroyed.
struct MainPages
{
    QPointer<TfListSQLite> list;
    QPointer<TfEditSQLite> editor;
    QPointer<TfWysiwyngEditor> layoutEditor;
    QPointer<TfView> view;
    QPointer<TfPrint> print;
    QPointer<TfSync> sync;
    QPointer<TfStatisticQuery> statistics;
    QPointer<TfUsers> users;
    QPointer<TfDict> dict;               // the pick list the dictionaries share
    QPointer<TfReferenceQuery> search;   // the search dialog
};

class TfMain : public QMainWindow
{
    Q_OBJECT
public:
    // run: the run's context (the user, the run's flags, what the editors are opened for), which
    // outlives the window; dm: the run's data module (the users page, the backup copy, the
    // dictionary rebuilds); without one those commands do nothing.
    explicit TfMain(RunContext &run, TDM *dm = nullptr, QWidget *parent = nullptr);
    // The pages go first, while the window they call back is still whole.
    ~TfMain() override;

    // Shows one page in the page host; refused (false) when the current page will not give
    // up the focus. The page becomes ActiveChild.
    bool SetActiveForm_(QWidget *page);
    // Places a made page in the page host without showing it; Page() finds it by objectName.
    void AddPage(QWidget *page);
    // The page of that objectName: made by its factory on first use; nullptr without either.
    QWidget *Page(const QString &name);
    void SetPageFactory(const QString &name, std::function<QWidget *(TfMain &)> factory);
    bool HasPage(const QString &name) const;

    // Wires an action whose work lives elsewhere (aSearch, aRollback, aModify, the
    // dictionary editors); until then it stays disabled.
    void SetActionHandler(QAction *action, std::function<void()> handler);
    // Whether the action's work is present (its own, a handler or the page it shows).
    bool IsAvailable(const QAction *action) const;

    // Recomputes the actions' enabled states from the user, the run and the register.
    void SetEnableActions();
    // A synchronisation chain waits for its worker: nothing else may start one until it ends.
    bool SyncChainRunning() const;
    // A chain of worker runs is under way (the synchronisation's or the editor's project
    // download): nothing that starts a worker or changes the register may start until it ends.
    bool WorkerChainRunning() const;
    // The preview's report prepared anew, when the preview exists.
    void Prepare();
    // The register's "only mine" filter applied again (after the current user was renamed).
    void ApplyAuthorFilter();
    // The session ends (SIGTERM, SIGINT): closes the window now, or as soon as it is shown.
    void EndSession();
    // What the first show does (also called by tests): runs once.
    void FormShow();
    // Handler of a posted message (0x401 from the worker and the like), by message number.
    void SetMessageHandler(quint32 msg, std::function<void(qint64 wParam, qint64 lParam)> handler);

    TDM *DataModule() const { return m_dm; }
    QWidget *ActiveChild() const { return m_activeChild; }
    QWidget *BlankForm() const { return m_blankForm; }
    void ShowStatus(const QString &text);

    MainLinks Links;
    MainPages Pages;
    // Starts the exchange worker for this window's pages.
    WorkerLauncher Launcher;
    // The pages to go back to from the preview and the print page.
    QPointer<QWidget> ReturnForm;
    QPointer<QWidget> PrintReturnForm;

    QScrollArea *sbForms;
    TMoneyPanel *PanelLeft;
    QToolButton *ButtonSearch, *ButtonEdit, *ButtonView, *ButtonPrint, *ButtonList;
    QStatusBar *MainStatusBar;
    TSelectDirDialog *SelectDirDialog1;
    QMenu *mbmAdmin;
    QAction *msSpace, *msAll, *msS;

    QAction *aSearch, *aEdit, *aView, *aPrint, *aList;
    QAction *aUsers, *aSettings, *aSync, *aStatistic;
    QAction *aExport, *aImport, *aContent, *aRollback, *aModify;
    QAction *aExportStop;   // "Прервать создание архива", while a copy runs
    QAction *aEditClientFrom, *aEditClientTo, *aChangePassword, *aLoadGoods, *aEditGoods, *aEditPuck;
    QAction *aHelpContext, *aHelp, *aAbout, *aExit;

    // Action handlers (public: other pages and tests run them as the menu would).
    void aEditExecute();
    void aViewExecute();
    void aPrintExecute();
    void aListExecute();
    // The list action: false when the register is not shown (the editor's question kept the
    // editor), so that what was to follow the list does not run.
    bool ShowList();
    void aUsersExecute();
    void aSettingsExecute();
    void aSyncExecute();
    void aStatisticExecute();
    void aExportExecute();
    void aExportStopExecute();
    // A backup copy runs aside (the menu's).
    bool BackupCopyRunning() const { return m_copyStop != nullptr; }
    void aImportExecute();
    void aContentExecute();
    void aLoadGoodsExecute();
    void aChangePasswordExecute();
    void aHelpContextExecute();
    void aHelpExecute();
    void aAboutExecute();

    // The help page of a context number: AppRoot/help/<context>.html ("index" for the contents).
    static QString HelpPagePath(const QString &topic);
    // The context number of a page by its name; 0 for a page without help.
    static int HelpContextOf(const QString &pageName);
    // The help topic of the search dialog.
    static inline const QString SearchHelpTopic = QStringLiteral("350");
    // Every topic the program opens help for.
    static QStringList HelpTopicsOpened();
    // Opens the help page of a topic in the desktop's browser; a missing page, or a desktop
    // without a browser (then with the page's path), is said in the status bar.
    bool openHelp(const QString &topic);
    // The help page last opened (empty when none was): what tests look at.
    QString LastHelpOpened() const { return m_lastHelp; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QAction *makeAction(const char *name, const QString &caption, const QKeySequence &key, const QString &hint,
                        void (TfMain::*slot)() = nullptr);
    void buildMenu();
    void buildPanel();
    void showPage(const QString &name);
    // The caption: the title, and the number of the certificate the list or the editor shows.
    void updateTitle(const RegisterState &state);
    void runRebuild(quint32 question, bool goods);
    void requestQuit();

    RunContext &m_run;
    TDM *m_dm;
    QStackedWidget *m_pages;
    QWidget *m_blankForm;
    QWidget *m_activeChild;
    QHash<QString, std::function<QWidget *(TfMain &)>> m_factories;
    QHash<QString, QPointer<QWidget>> m_madePages;
    QHash<const QAction *, std::function<void()>> m_handlers;
    QHash<const QAction *, bool> m_own;   // actions whose work is the main window's own
    QHash<quint32, std::function<void(qint64, qint64)>> m_messageHandlers;
    QString m_lastHelp;
    std::shared_ptr<std::atomic_bool> m_copyStop;   // set: stop the backup copy running aside
    bool m_shownOnce = false;
    bool m_formShowDone = false;
};
