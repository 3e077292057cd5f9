// TbnDBGrid: the program's data grid over a DataSet, on Qt's table view. One row per record
// of the dataset's view (plus the record being inserted), one column per showing column of its
// collection; it moves the dataset's cursor and never keeps its own copy of the records.
//
// What it adds to a plain table view:
// - columns with an editor kind each: the in-place editor (with a pick list or a lookup list),
//   or a memo or rich-text overlay that opens over the cell on a click while editing is on;
// - memo and rich-text cells drawn from the field (wrapped wide text, rendered rich text), and
//   every text drawn as it is (an "&" is shown, never taken as a mnemonic);
// - the keys of a data grid: Up/Down move the record (Down past the end appends when editing
//   is allowed), Page keys, Home/End, Tab across editable columns and records, Escape undoes
//   the cell or cancels the record, Insert inserts, Ctrl+Delete deletes after a prompt, F2
//   edits, Shift+Up/Down and Ctrl+click select several rows; Left and Right swap in a
//   right-to-left layout;
// - a scroll bar that moves the current record (a line past the shown rows, a page, the ends,
//   the thumb's place), and a right click that opens the column's own menu;
// - an indicator column showing the current record's state and the selected rows;
// - one fixed row height for every row, titles included, that owners may set (multi-line rows);
// - tooltips with the whole text of a cell or title that does not fit, when asked for.
//
// The view sits on the showing columns alone (a column filter over the data link), so what is
// hidden is not announced to assistive tools either. Column numbers in the grid's interface are
// the collection's; ViewIndex and LinkIndex cross between the two.
#pragma once
#include "Globals/bnGrids/bnGridColumns.h"
#include "Globals/bnGrids/bnRichText.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"

#include <QPointer>
#include <QStyle>
#include <QTableView>

#include <functional>

class TbnGridDataLink;
class TVisibleColumns;

enum TDBGridOption : quint16 {
    dgEditing = 1 << 0,
    dgAlwaysShowEditor = 1 << 1,
    dgTitles = 1 << 2,
    dgIndicator = 1 << 3,
    dgColumnResize = 1 << 4,
    dgColLines = 1 << 5,
    dgRowLines = 1 << 6,
    dgTabs = 1 << 7,
    dgRowSelect = 1 << 8,
    dgAlwaysShowSelection = 1 << 9,
    dgConfirmDelete = 1 << 10,
    dgCancelOnExit = 1 << 11,
    dgMultiSelect = 1 << 12,
};
using TDBGridOptions = quint16;
constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines
                                               | dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

class TbnDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TbnDBGrid(QWidget *parent = nullptr);
    ~TbnDBGrid() override;

    DataSet *DataSource() const { return m_ds; }
    void SetDataSource(DataSet *dataSet);
    TbnDBGridColumns &Columns() { return m_columns; }
    const TbnDBGridColumns &Columns() const { return m_columns; }
    TbnGridDataLink *DataLink() const { return m_link; }

    TDBGridOptions Options() const { return m_options; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    // The input-method mode of columns that assign none (see TImeMode).
    TImeMode ImeMode() const { return m_imeMode; }
    // Kept with the grid's published properties; no caller in this build.
    void SetImeMode(TImeMode mode);
    bool ToolTips() const { return m_toolTips; }
    void SetToolTips(bool on) { m_toolTips = on; }
    // Off: cells get only their background; OnDrawColumnCell draws them.
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool on);
    // Measured once from the font at construction; every row and the title row have it.
    int DefaultRowHeight() const { return m_rowHeight; }
    void SetDefaultRowHeight(int height);

    TbnBookmarkList &SelectedRows() { return m_bookmarks; }
    // The selected column's field; invalid when there is none.
    Field SelectedField() const;
    int SelectedIndex() const;
    void SetSelectedIndex(int column);
    // The grid's column that shows the field, -1 when none.
    int ColumnOfField(const QString &fieldName) const;

    // The view's index of a cell of the collection's column (invalid while the column is hidden),
    // and the data link's index of a view's index.
    QModelIndex ViewIndex(int row, int column) const;
    QModelIndex LinkIndex(const QModelIndex &viewIndex) const;
    // The collection's column the view shows as its column (-1 when none).
    int GridColumn(int viewColumn) const;
    // The width the collection's column has on screen (0 while hidden).
    int ColumnWidth(int column) const;

    // Lays the grid out again (columns, widths, rows); batched by the column collection.
    void LayoutChanged();

    // The overlays, made on first use (nullptr before).
    TbnTntDBMemo *MemoOverlay() const { return m_memo; }
    TbnDBRichEdit *RichOverlay() const { return m_rich; }

    // Draws a data cell while the columns are the default ones (built from the fields), before
    // OnDrawColumnCell: the cell's field of the row being drawn (its Value() is the current
    // record's; DataLink() reads the row's own) and the state as for OnDrawColumnCell.
    std::function<void(QPainter &painter, const QRect &rect, const QModelIndex &index, const Field &field,
                       QStyle::State state)>
        OnDrawDataCell;
    // Draws a data cell after the grid (or in its place, without default drawing). The index is
    // the data link's: the cell's row and the collection's column (DataLink() reads its values);
    // the state has State_Selected for a highlighted cell and State_HasFocus for the current record.
    std::function<void(QPainter &painter, const QRect &rect, const QModelIndex &index, QStyle::State state)>
        OnDrawColumnCell;

    // Leaves the grid for the next (previous) control, as Tab does without dgTabs and Ctrl+Tab
    // always does, from a cell being typed into as well (its text kept).
    void LeaveByTab(bool backwards);

    // The grid may modify the dataset: not read-only, dataset open.
    bool CanModify() const;
    // Ctrl+Delete: deletes the selected records, else the current one, after the question of
    // dgConfirmDelete when that option is on.
    void DeleteRecords();
    // Text of the tooltip the grid would show over a viewport point; empty: none.
    QString ToolTipAt(const QPoint &viewportPoint) const;
    // Which indicator image a data row shows (-1 none; 0 arrow, 1 edit, 2 insert, 3 selected, 4
    // current and selected).
    int IndicatorOf(int row) const;
    // A row's cells are highlighted (multi-selected, or the current row/cell in focus); the
    // index is the data link's.
    bool HighlightCell(const QModelIndex &index) const;
    // The title's tooltip: its caption when tooltips are on and it does not fit; else empty.
    QString TitleToolTip(int column) const;

signals:
    void CellClick(TbnColumn *column);
    void TitleClick(TbnColumn *column);
    void ColEnter();
    void ColExit();
    void ColumnMoved(int from, int to);
    void EditButtonClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    // Tab in a memo or rich overlay is the grid's: the overlay closes and the grid goes on.
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TbnDBGridColumns;
    void buildDefaultColumns();
    void applyColumnAttributes();
    void syncCurrent();
    void moveToRow(int row);
    void selectColumn(int column);
    QWidget *openEditor() const;
    // Stores the open editor's text and closes it; false (the editor kept open) when refused.
    bool commitEditor();
    void hideEditor();
    bool tabStop(int column) const;
    void doSelection(bool shift, int direction);
    void clearSelection();
    bool handleKey(QKeyEvent *event);
    void openOverlay(int column);
    void hideOverlays();
    bool ownsWidget(const QWidget *widget) const;
    int visibleRowCount() const;
    void userMovedSection(int logical, int from, int to);
    // Moves the record by a step of the user's (the open editor's text stored first, the
    // multi-selection cleared); a refusal is shown and the record stays.
    void moveRecord(const std::function<void()> &step);
    void scrollBarAction(int action);
    void showColumnMenu(int column, const QPoint &globalPos);
    int nearestShownColumn(int column) const;

    QPointer<DataSet> m_ds;
    TbnDBGridColumns m_columns{this};
    TbnBookmarkList m_bookmarks{this};
    TbnGridDataLink *m_link;
    TVisibleColumns *m_view;
    TDBGridOptions m_options = kDefaultGridOptions;
    bool m_readOnly = false;
    bool m_toolTips = false;
    TImeMode m_imeMode = imDontCare;
    bool m_defaultDrawing = true;
    int m_rowHeight = 0;
    int m_layoutLock = 0;
    int m_syncing = 0;
    int m_selectedColumn = 0;
    bool m_selecting = false;
    Bookmark m_anchor = 0;
    QPersistentModelIndex m_pressedIndex;
    bool m_pressWasCurrent = false;
    // The editor whose text the field refused: it stays open with that text.
    QPointer<QWidget> m_refusedEditor;
    bool m_reportingRefusal = false;
    // The refusal last told, until the action that brought it is done.
    QPointer<QWidget> m_toldEditor;
    QString m_toldRefusal;
    // Children of the grid's parent, which may go before the grid.
    QPointer<TbnTntDBMemo> m_memo;
    QPointer<TbnDBRichEdit> m_rich;
};
