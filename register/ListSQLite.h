// The register of certificates (page "fListSQLite", caption "Список"): the certificates page
// by page in a master grid with their status colours, the goods rows of the current one below,
// sorting by a column, the filter to one's own certificates, the jumps between linked
// certificates and the status actions (new project, template, issue, annul, duplicate, spoiled
// blank, issue in place of an annulled certificate, delete).
//
// The page sits below the main window: what it needs of it (the edit, view and print actions,
// the status bar, the main window's enabled states) comes through Hooks, filled by the wiring.
// A hook that is missing counts as a page that is not there: the register says so in the status
// bar and pretends nothing.
//
// The list is a TRegisterList over the store; tabs hold 1000 certificates each, counted from
// the end of the list: the last tab (selected after a recount) holds the first rows of the
// order, the tab "1000" the last 1000. The list's author filter restricts it to the user's own
// certificates ("only mine").
//
// The page owns the certificate operations (TCertificates) of the run: the editors reach them
// through Certificates().
#pragma once
#include "Globals/common/PageForm.h"
#include "store/Certificates.h"
#include "store/RegisterList.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class DataSet;
class RunContext;
class LocalStore;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class TGoodsModel;
class TPageTabs;
class TRegisterModel;
class TVisibleColumns;

// What the register asks of the main window.
struct TRegisterHooks
{
    std::function<bool()> editEnabled;      // the main window's edit action is enabled
    // Enables and runs the main window's edit action; false when there is no editor to open.
    std::function<bool()> openEditor;
    std::function<void()> view;             // the main window's view action
    // ReturnForm := the register, the print action, then the print page's "sbCert" (print on a
    // blank); false when there is no print page.
    // `afterwards` (may be empty) runs once the print page is done: printed, or left by the user
    // (who read there why nothing was printed).
    std::function<bool(const std::function<void()> &afterwards)> printOnBlank;
    std::function<void()> mainEnableActions;          // TfMain::SetEnableActions
    std::function<void(const QString &)> statusText;   // the main window's status bar
    // Reports and exports of other pages; their actions stay disabled without them.
    std::function<void()> reportListSearch, reportCerts, pasteList, pasteCertsToWord;
    // Writes the current certificate's document: its full path, or empty after a failure.
    std::function<QString()> exportToWord;
};

class TfListSQLite : public PageForm
{
    Q_OBJECT
public:
    // Rows a tab holds.
    static constexpr int PageSize = 1000;
    // Wheel messages the page posts to itself: 0x5A4 master grid, 0x5A5 goods grid;
    // wParam 1 one row back, 2 one row forward.
    static constexpr quint32 msgGoBaseM = 0x5A4;
    static constexpr quint32 msgGoBaseD = 0x5A5;

    // Touches nothing of the store: the list is opened when the page is first shown.
    // run: the run's context (the user, the edit mode), which outlives the page.
    TfListSQLite(LocalStore &store, DataSet &countries, RunContext &run, QWidget *parent = nullptr);
    ~TfListSQLite() override;

    TRegisterHooks Hooks;
    TCertificates &Certificates() { return *m_certs; }
    TRegisterList &List() { return m_list; }

    // --- operations other pages call ----------------------------------------------------

    // Opens the list when it is not (store connected, indexes there), recounts, sets actions.
    void FormShow();
    // Recounts the listed certificates, rebuilds the tabs when their number changed (then the
    // last is selected) and reloads the selected tab, keeping the current certificate when it
    // is still on it (firstRow: the first row in any case).
    void UpdatePageTabs(bool firstRow = false);
    void SetEnableActions();
    // The main window's list action, after the page is shown: the default order and every
    // search mark set again when a sort or a search changed them, the report button hidden.
    void ListShown();
    // The own-certificates filter as the user's rights and the button say (start-up, rename).
    void ApplyAuthorFilter();
    // The clerk's keys go to the list, on its current certificate (the first when none is).
    void FocusList();
    QWidget *FocusRest() override;
    // The list reread from its first row (after the dictionaries were rebuilt).
    void Reopen();
    // The report button of the search's results (hidden at start and by the list action).
    void SetReportButtonVisible(bool visible);
    // Detaches the grids from painting while the store is rebuilt (false), and back.
    void SetControlsEnabled(bool enabled);
    // Moves to the tab that holds this certificate and makes it current; false when it is not
    // listed (filtered out, search mark cleared, gone).
    bool ShowCertificate(qint64 id);

    // --- state ----------------------------------------------------------------------------

    bool ListOpen() const { return m_listOpen; }
    qint64 SelectedCount() const { return m_selectedCount; }
    int PageRowCount() const;
    // The current certificate: nothing while the list is closed or empty.
    std::optional<qint64> CurrentId() const;
    int CurrentRow() const;
    QVariant CurrentValue(const QString &column) const;
    QString CurrentText(const QString &column) const;   // TEXT as stored, a blob as its wide text
    // The last text the page put into the status bar.
    const QString &LastStatusText() const { return m_statusText; }

    // --- controls ---------------------------------------------------------------------------

    // The commands' two rows: new and status commands; delete, report, filter, links, export.
    QToolBar *TntToolBar1, *TntToolBar2;
    // The buttons of both rows in their order, hidden ones included.
    QList<QWidget *> CommandButtons() const;
    QToolButton *ButtonReport, *ButtonMyOnly, *TntToolButton14;
    TPageTabs *TabControlList;
    QTableView *dbgM, *dbgD;
    QSplitter *SplitterList;
    QPlainTextEdit *MemoD7;
    // The current certificate's number and status in words, or why the list is empty.
    QLabel *lCurrent;
    QWidget *PanelFd7;
    QMenu *PopupPaper, *PopupMenuGo, *MenuReport;
    TRegisterModel *Master;
    TVisibleColumns *MasterView;   // what dbgM shows of Master: its columns without the hidden ones
    TGoodsModel *Detail;

    QAction *aNew, *aTempl, *aComplete, *aCancel, *aDuplicate, *aBadPaper, *aInstead, *aDelete;
    QAction *aGoDuplicate, *aGoInstead, *aGoCancel, *aGoTrue, *aMyOnly;
    QAction *aPasteList, *aPasteCertsToWord, *aExportToWord, *aReportListSearch, *aReportCerts;

    // --- handlers (public: the main window and tests run them as a click would) ------------

    void aNewExecute();
    void aTemplExecute();
    void aCompleteExecute();
    void aCancelExecute();
    void aBadPaperExecute();
    void aDuplicateExecute();
    void aInsteadExecute();
    void aDeleteExecute();
    void aGoDuplicateExecute();
    void aGoTrueExecute();
    void aGoInsteadExecute();
    void aGoCancelExecute();
    void aMyOnlyExecute();
    void aExportToWordExecute();
    void dbgMDblClick();
    // A click on the title of a master column (its logical index).
    void dbgMTitleClick(int column);
    void TabControlListChange();
    void showCurrent();

    // The outcome of the comment dialog of a status action.
    enum class CommentResult { Accepted, Refused, DialogMissing, Stopped };

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildActions();
    void buildControls();
    QAction *makeAction(const char *name, const QString &caption, const QString &hint, void (TfListSQLite::*handler)());
    void guarded(const char *context, const std::function<void()> &body);
    void recountTabs();
    void loadTab(std::optional<qint64> locate, bool firstRow);
    void selectRow(int row);
    void afterScroll();
    void moveCurrent(QTableView *grid, qint64 wParam);
    void showStatus(const QString &text);
    void showSortIndicator();
    void setMyOnlyMark(bool on);   // the mark only; the filter follows elsewhere
    void fitColumns();
    bool openEditor();
    bool printOnBlank(const std::function<void()> &afterwards = {});
    void goLinked(const QString &column);
    void afterStatusChange(qint64 id);
    CommentResult commentDialog(const QString &caption, const QString &text, const QString &button, QString &comment);

    LocalStore &m_store;
    RunContext &m_run;
    QAction *m_reportAction = nullptr;
    std::unique_ptr<TCertificates> m_certs;
    TRegisterList m_list;
    bool m_listOpen = false;
    bool m_shownOnce = false;
    bool m_indexesChecked = false;
    bool m_loading = false;
    qint64 m_selectedCount = 0;
    QString m_statusText;
    bool m_markingMyOnly = false;
    int m_dateSortColumn = -1;   // the date column last clicked (dates order by the last change)
};
