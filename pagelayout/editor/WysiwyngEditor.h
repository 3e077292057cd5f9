// The page-layout certificate editor (page "fWysiwyngEditor"): the certificate of the edit buffer
// shown as the printed sheets of the blank, the goods rows edited in the sheets' grids, and the
// save shared with the form editor. The main window opens it in place of the form editor when
// the page-layout switch is on.
#pragma once
#include "Globals/common/PageForm.h"
#include "pagelayout/GoodsRows.h"
#include "pagelayout/forms/MainHeader.h"
#include "editor/CertificateSaving.h"

#include <QDate>
#include <QHash>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class LocalStore;
class QAction;
class QMenu;
class QToolBar;
class RunContext;
class TCertificates;
class TReport;
class TbnRtfTree;
class TfCommonFooter;

class TfWysiwyngEditor : public PageForm
{
    Q_OBJECT
public:
    explicit TfWysiwyngEditor(TCertificates &certificates, QWidget *parent = nullptr);
    ~TfWysiwyngEditor() override;

    TEditHooks Hooks;
    TSheetPicks Picks;
    std::function<QDate()> Today;            // today's date (tests fix it)
    std::function<QString()> TemplatePath;   // the certificate print template

    bool Changed() const { return FChanged; }
    TbnRtfTree &Tree() const { return *bnRtfTreeDocument; }
    // A goods row of six column texts (plain); joinedFirst holds the first stored text of the
    // columns that show two (1 and 4), so that the save splits them back.
    static TMacroString MacroRow(const QStringList &texts, const QStringList &joinedFirst = {});
    // A project put into the document (the project service's or a Word file's): the first
    // sheet's boxes set by `boxes`, the goods rows replaced when given (in the column sizes when
    // given), then the sheets laid out anew from the first.
    void ApplyProject(const std::function<void(TfMainHeader &, TfCommonFooter &)> &boxes,
                      const std::optional<QList<TMacroString>> &goods,
                      const std::optional<std::array<int, 6>> &columnSizes = std::nullopt);

    void FormShow();
    void aOKExecute();
    void aCancelExecute();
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
    QAction *aOk, *aCancel, *aDownLoadQel, *aDownLoadWord, *aAddMacro, *aInsertMacro, *aDeleteMacro, *aUpMacro, *aDownMacro;
    QAction *aFontSize[5];   // 6 to 10 points
    QAction *aFontSizes;     // the toolbar's button of the five sizes
    QAction *aSelectFromDictionary, *aAddToDictionary;
    QAction *aPaste, *aPaste2;
    QAction *aAct14;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Tab goes through the page's commands, the first sheet's boxes, the goods cells row by row
    // and the footer's boxes, and round again.
    bool focusNextPrevChild(bool next) override;
    // Ends the wait for box 1 at the clerk's first key or click.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDate today() const;
    std::optional<qint64> sourceCertificate() const;
    void loadGoods();
    TNSFields blankRow() const;
    int currentRow() const;
    void insertGoodsAtCaret(int row, const QString &goods);
    void CellEditorSelChange();
    void rebuild();
    // The first sheet's box texts by control name, kept while the sheets are built anew.
    void keepBoxes();
    void restoreBoxes(QWidget *form);
    void markChanged();
    // Box 1 of the first sheet takes the focus, unless the clerk has gone into the sheets.
    void focusFirstBox();
    // Marks the size of the cell editor's column among the font size actions.
    void checkFontSize();
    bool firstPass();
    void secondPass();
    QList<TGoodsRow> goodsRows();
    // The page's Tab stops in their order; the cell editor stands for the goods cells.
    QList<QWidget *> tabStops() const;
    // The cell editor onto the next (or the previous) goods cell; false past the first or last.
    bool moveCellEditor(bool next);
    // The goods cells entered from the box before them (the first cell) or after them (the last).
    bool enterGoods(bool next);

    LocalStore &m_store;
    TCertificates &m_certs;
    RunContext &m_run;   // the run's context, the one the certificates use
    std::unique_ptr<TReport> m_report;
    TbnRtfTree *bnRtfTreeDocument;
    bool FChanged = false;
    bool m_loading = false;
    QHash<QString, QString> m_keptBoxes;
    bool m_firstBoxPending = false;   // box 1 takes the focus when the first sheet is built
};
