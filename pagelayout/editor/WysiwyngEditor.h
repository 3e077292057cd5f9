// The page-layout certificate editor (page "fWysiwyngEditor"): the certificate of the edit buffer
// shown as the printed sheets of the blank, the goods rows edited in the sheets' grids, and the
// save shared with the form editor. The main window opens it in place of the form editor when
// the page-layout switch is on.
#pragma once
#include "core/common/PageForm.h"
#include "pagelayout/GoodsRows.h"
#include "pagelayout/forms/MainHeader.h"
#include "register/EditSQLite.h"

#include <QDate>
#include <QHash>
#include <functional>
#include <memory>

class LocalStore;
class QAction;
class QMenu;
class QToolBar;
class TCertificates;
class TReport;
class TbnRtfTree;

class TfWysiwyngEditor : public PageForm
{
    Q_OBJECT
public:
    TfWysiwyngEditor(LocalStore &store, TCertificates &certificates, QWidget *parent = nullptr);
    ~TfWysiwyngEditor() override;

    TEditHooks Hooks;
    TSheetPicks Picks;
    std::function<QDate()> Today;            // today's date (tests fix it)
    std::function<QString()> TemplatePath;   // the certificate print template

    bool Changed() const { return FChanged; }
    TbnRtfTree &Tree() const { return *bnRtfTreeDocument; }

    void FormShow();
    void aOKExecute();
    void aCancelExecute();
    void aChangeExecute();
    bool canLeave() override;

    // Goods rows: the current row is the cell editor's.
    void aAddMacroExecute();
    void aInsertMacroExecute();
    void aDeleteMacroExecute();
    void MoveMacro(int delta);   // the current row one place up (-1) or down (1)
    void SetColumnFontSize(int size);
    // The current cell's text from its column's dictionary, or added to it.
    void aSelectFromDictionaryExecute();
    void aAddToDictionaryExecute();
    // The clipboard into the cell being edited, in the cell's font.
    void aPasteExecute();
    // Box 14, which the sheets do not show, in its own dialog.
    void aAct14Execute();
    // The cell editor's menu: font sizes, row actions and the dictionaries of the cell's column.
    QMenu *EditorMenu;

    QToolBar *ToolBar;
    QAction *aOK, *aCancel, *aAddMacro, *aInsertMacro, *aDeleteMacro, *aUpMacro, *aDownMacro;
    QAction *aFontSize[5];   // 6 to 10 points
    QAction *aSelectFromDictionary, *aAddToDictionary;
    QAction *aPaste, *aPaste2;
    QAction *aAct14;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QDate today() const;
    void loadGoods();
    TNSFields blankRow() const;
    int currentRow() const;
    void storeCellEditor();
    void rebuild();
    // The first sheet's box texts by control name, kept while the sheets are built anew.
    void keepBoxes();
    void restoreBoxes(QWidget *form);
    void markChanged();
    bool firstPass();
    void secondPass();
    void insertGoods(Platform::Sql::Connection &db, ParamQuery &insertD, qint64 id);

    LocalStore &m_store;
    TCertificates &m_certs;
    std::unique_ptr<TReport> m_report;
    TbnRtfTree *bnRtfTreeDocument;
    bool FChanged = false;
    bool m_loading = false;
    QHash<QString, QString> m_keptBoxes;
};

// The page-layout editor of the run (created at start-up by the wiring).
extern TfWysiwyngEditor *fWysiwyngEditor;
