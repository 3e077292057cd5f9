// The sheet tree of the page-layout editor: a vertical run of sheets, each with its header, goods
// grid and footer; it owns the goods rows and the cell editor shared by all sheets. Sheets are
// created, laid out, deleted and repainted by messages posted between the tree, its sheets and
// their grids.
#pragma once
#include "GoodsRows.h"
#include "Pagination.h"

#include <QScrollArea>
#include <QSet>

#include <functional>

class TbnGridOfPage;
class TbnQoxInplRichEdit;
class TbnRtfTree;

class TbnPageDocument : public QWidget
{
    Q_OBJECT
public:
    TbnPageDocument(TbnRtfTree *tree, int headerHeight, int footerHeight);
    ~TbnPageDocument() override;

    TbnRtfTree *Tree() const { return m_tree; }
    int HeaderHeight() const { return m_headerHeight; }
    int FooterHeight() const { return m_footerHeight; }
    bool Creating = true; // until the tree has built its header, grid and footer
    QWidget *Header = nullptr;
    TbnGridOfPage *Grid = nullptr;
    QWidget *Footer = nullptr;

protected:
    bool event(QEvent *event) override;

private:
    TbnRtfTree *m_tree;
    int m_headerHeight;
    int m_footerHeight;
};

class TbnRtfTree : public QScrollArea
{
    Q_OBJECT
public:
    explicit TbnRtfTree(QWidget *parent = nullptr);
    ~TbnRtfTree() override;

    // Sheet measures in pixels; changing one rebuilds the document.
    int DocumentSpacingTop() const { return m_spacingTop; }
    int DocumentSpacingBottom() const { return m_spacingBottom; }
    int PageWidth() const { return m_pageWidth; }
    int PageHeight() const { return m_pageHeight; }
    void SetPageSize(int width, int height);
    // The goods grid's columns and the inset of cell texts; changing them rebuilds the document.
    const SheetGeometry &GridGeometry() const { return m_grid; }
    void SetGridColumns(std::vector<int> widths, int padLeft, int padRight, int padTop, int padBottom);
    // The printed page's goods area the sheets break by; without it, the pixels at 96 dpi.
    void SetPrintedSheet(const std::optional<TPrintedSheet> &printed);

    TGlobalGridInfo GlobalGridInfo;
    TCellLinesCache CellLines; // the goods texts as they print, wrapped once per text
    TbnQoxInplRichEdit *CellEditor;
    // The editor the clerk was typing into lost its sheet (the sheets are being built anew): the
    // tree holds the focus and hands it the keys until a laid-out sheet shows its caret again.
    bool EditorAwaitsSheet = false;

    // The header and footer heights of a new sheet, and its header and footer controls (the
    // owner's business; plain empty panels when not given).
    std::function<void(int sheet, int &header, int &footer)> OnNewPage;
    std::function<QWidget *(TbnPageDocument *)> OnPageCreateHeader;
    std::function<QWidget *(TbnPageDocument *)> OnPageCreateFooter;

    int PageCount() const { return int(m_pages.size()); }
    TbnPageDocument *Page(int index) const;
    int IndexOf(const TbnPageDocument *page) const;
    TbnPageDocument *AddPage();

    // Puts the cell editor where the text of goods row `row`'s column `column` starts, what it held
    // stored first; false when no sheet shows that cell.
    bool EditCell(int row, int column);
    // The editor onto the sheet and cell whose part holds its caret; false when no sheet shows it.
    bool TakeEditorToCaret();
    // What the cell editor holds of a change into its goods row, and the sheets laid out again
    // from that row (the editor then placed by `caretCase`, see the layout request); nothing when
    // it holds no change. Every store goes through here, so that no text changed in a row is
    // left out of the sheets.
    void StoreCellEditor(int caretCase);

    // How many times the repaint of all sheets waits for a sheet still being created.
    static constexpr int kRepaintRetries = 50;
    int RepaintRetries() const { return m_repaintRetries; }

    // Tells a layout problem once per kind until the document is rebuilt.
    void ReportProblem(const QString &text);

signals:
    void LayoutProblem(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void continueCreating(TbnPageDocument *page);
    void deletePages(int first, qint64 rebuild);
    void repaintAllPages();
    void placePages();
    void rebuild();

    QWidget *m_sheets;
    std::vector<TbnPageDocument *> m_pages;
    int m_spacingTop = 6;
    int m_spacingBottom = 6;
    int m_pageWidth = 700;
    int m_pageHeight = 990;
    SheetGeometry m_grid;
    int m_repaintRetries = 0;
    QSet<QString> m_told;
};
