// The goods grid of one sheet: each row shows the part of a goods row that falls on the sheet;
// it lays itself out when asked (the pagination pass), draws its cells, and moves the shared
// cell editor onto the cell the user picks and on to the neighbouring sheets.
#pragma once
#include "Pagination.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

class TbnPageDocument;
class TbnQoxInplRichEdit;
class TbnRtfTree;
class QPainter;

// A line of a goods cell as the sheet draws it, in the grid's pixels.
struct TShownLine
{
    QRectF Rect;
    QString Text;
};

class TbnGridOfPage : public QWidget
{
    Q_OBJECT
public:
    explicit TbnGridOfPage(TbnPageDocument *page);
    ~TbnGridOfPage() override;

    const SheetRows &Records() const { return m_sheet; }
    int RowCount() const { return int(m_sheet.Rows.size()); }
    TCellParam GetCellsParam(int column, int row) const;
    void SetFirstRow(const TRowRecords &row);
    int GetNumCurrentPage() const;
    TbnGridOfPage *GetPreviosGrid() const;
    TbnGridOfPage *GetNextGrid() const;
    QRect CellRect(int column, int row) const;

    // Puts the shared editor onto the cell; false when the cell shows nothing.
    bool SelectCell(int column, int row);
    // What the editor holds into its goods row, the sheet laid out again from that row; nothing
    // when it holds no change.
    void StoreEditor();
    // The grid row that shows goods row `row` first; -1 when none on this sheet.
    int RowShowing(int row) const;
    // False until the sheet is laid out (or given its first row by the sheet before it).
    bool LaidOut() const;
    // The editor back onto the cell of this sheet whose part holds its caret; false when none.
    bool TakeEditorToCaret();
    // The lines the cell shows: the printout's lines of this sheet's part, scaled to the sheet;
    // a line the cell has no whole room for is not among them.
    QList<TShownLine> ShownLines(int column, int row) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TbnRtfTree *tree() const;
    // The tree's grid measures with this grid's own height.
    SheetGeometry geometry() const;
    void repaintGrids(qint64 request);
    // The grid row whose part of the editor's text holds its caret; -1 when none on this sheet.
    int rowHoldingCaret() const;
    // The editor back onto its cell after a layout or a move between sheets: text, caret and
    // selection as they are.
    void placeEditorKeeping(int row);
    // As high as the lines of its part (never higher than the cell), the part's first line on top.
    void fitEditorToPart(const QRect &box);
    void finishPass(const SheetPassResult &pass, int caretCase);
    void drawPart(QPainter &painter, int column, int row);
    // Sheet pixels per hundredth of a millimetre of the printed page.
    double pixelsPerUnit() const;
    void selectionMinus();
    void selectionPlus();
    void selectionNone();
    int editorRow() const;

    TbnPageDocument *m_page;
    SheetRows m_sheet;
    bool m_laidOut = false;
};
