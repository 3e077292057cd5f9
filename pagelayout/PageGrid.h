// The goods grid of one sheet: each row shows the part of a goods row that falls on the sheet;
// it lays itself out when asked (the pagination pass), draws its cells, and moves the shared
// cell editor onto the cell the user picks and on to the neighbouring sheets.
#pragma once
#include "Pagination.h"

#include <QWidget>

class TbnPageDocument;
class TbnQoxInplRichEdit;
class TbnRtfTree;
class QPainter;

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

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TbnRtfTree *tree() const;
    // The tree's grid measures with this grid's own height.
    SheetGeometry geometry() const;
    void repaintGrids(qint64 request);
    void finishPass(const SheetPassResult &pass, int caretCase);
    void drawPart(QPainter &painter, const QRect &box, const TCellParam &record, int column);
    void saveRichField();
    void selectionMinus();
    void selectionPlus();
    void selectionNone();
    void editorLeft();
    int editorRow() const;

    TbnPageDocument *m_page;
    SheetRows m_sheet;
};
