// The sheet tree and the message chain that creates, deletes and repaints its sheets.
#include "RtfTree.h"

#include "InplRichEdit.h"
#include "Messages.h"
#include "PageGrid.h"

#include "Globals/bnGrids/bnRichText.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>

using namespace PageLayoutMsg;

namespace {

QWidget *emptyPanel(TbnPageDocument *page)
{
    auto *panel = new QFrame(page);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

} // namespace

TbnPageDocument::TbnPageDocument(TbnRtfTree *tree, int headerHeight, int footerHeight)
    : QWidget(nullptr), m_tree(tree), m_headerHeight(headerHeight), m_footerHeight(footerHeight)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // Creation is finished by a later message, because continueCreating ignores a sheet that is
    // not yet in m_pages, and AddPage puts it there only after this constructor returns.
    Platform::postMessage(tree, ContinueCreating, qint64(reinterpret_cast<quintptr>(this)), 0);
}

TbnPageDocument::~TbnPageDocument()
{
    // The grid hands the cell editor back through this sheet: while the sheet is still whole.
    delete Grid;
}

bool TbnPageDocument::event(QEvent *event)
{
    if (event->type() != Platform::PostedMessageEvent::eventType())
        return QWidget::event(event);
    auto *m = static_cast<Platform::PostedMessageEvent *>(event);
    // Until continueCreating has made the grid, posted messages are consumed without effect; the
    // finished sheet gets its own repaint request at the end of its creation.
    if (!Grid)
        return true;
    switch (m->msg()) {
    case SheetRepaintGrids:
        Platform::postMessage(Grid, RepaintGrids, 0, m->lParam());
        break;
    case SheetSetupEditorPlus:
        Platform::postMessage(Grid, SetupEditorPlus, 0, m->lParam());
        break;
    case RepaintPage:
        Grid->update();
        break;
    default:
        break;
    }
    return true;
}

TbnRtfTree::TbnRtfTree(QWidget *parent) : QScrollArea(parent), m_sheets(new QWidget)
{
    m_sheets->setAutoFillBackground(true);
    QPalette p = m_sheets->palette();
    p.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
    m_sheets->setPalette(p);
    setWidget(m_sheets);
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setAccessibleName(tr("Листы сертификата"));
    m_grid.ColWidths = {40, 300, 80, 90, 90, 100};
    CellEditor = new TbnQoxInplRichEdit(m_sheets);
    CellEditor->hide();
    placePages();
}

TbnRtfTree::~TbnRtfTree()
{
    // The sheets go while the tree is still whole, since their grids hand the cell editor back
    // to it; the editor outlives the grids it sat on.
    CellEditor->setParent(nullptr);
    // takeWidget gives up ownership, so this destroys the container with its sheets and grids. The
    // editor was taken out of the widget tree first, or it could be destroyed as a child and then
    // deleted again below.
    delete takeWidget();
    delete CellEditor;
}

void TbnRtfTree::SetPageSize(int width, int height)
{
    m_pageWidth = width;
    m_pageHeight = height;
    rebuild();
}

void TbnRtfTree::SetGridColumns(std::vector<int> widths, int padLeft, int padRight, int padTop, int padBottom)
{
    m_grid.ColWidths = std::move(widths);
    m_grid.PaddingLeft = padLeft;
    m_grid.PaddingRight = padRight;
    m_grid.PaddingTop = padTop;
    m_grid.PaddingBottom = padBottom;
    rebuild();
}

void TbnRtfTree::SetPrintedSheet(const std::optional<TPrintedSheet> &printed)
{
    m_grid.Printed = printed;
    rebuild();
}

// Forgetting the reported problems lets them be told again for the new layout. The 20 is the value
// deletePages checks before it asks for a new first sheet.
void TbnRtfTree::rebuild()
{
    m_told.clear();
    Platform::postMessage(this, DeletePages, 0, 20);
}

TbnPageDocument *TbnRtfTree::Page(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[std::size_t(index)] : nullptr;
}

int TbnRtfTree::IndexOf(const TbnPageDocument *page) const
{
    const auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : int(it - m_pages.begin());
}

// OnNewPage gets the index the sheet is about to have, since it is not yet in m_pages. Negative
// heights from it count as 0.
TbnPageDocument *TbnRtfTree::AddPage()
{
    int header = 0;
    int footer = 0;
    if (OnNewPage)
        OnNewPage(PageCount(), header, footer);
    auto *page = new TbnPageDocument(this, std::max(0, header), std::max(0, footer));
    page->setParent(m_sheets);
    m_pages.push_back(page);
    placePages();
    page->show();
    return page;
}

bool TbnRtfTree::EditCell(int row, int column)
{
    if (column < 0 || column >= int(m_grid.ColWidths.size()))
        return false;
    // Storing comes before the search, because it can lay the sheet out again and move the rows.
    // The cast gives null while the editor is parked on the sheet container.
    if (auto *grid = qobject_cast<TbnGridOfPage *>(CellEditor->parentWidget()))
        grid->StoreEditor();
    for (TbnPageDocument *page : m_pages) {
        for (int r = 0; page->Grid && r < page->Grid->RowCount(); ++r) {
            const TCellParam p = page->Grid->GetCellsParam(column, r);
            // A long text can show on several sheets; the first match in sheet order is where the
            // cell begins. Blank parts, with FirstChar -1, are passed over.
            if (p.DocRow == row && p.FirstChar >= 0)
                return page->Grid->SelectCell(column, r);
        }
    }
    return false;
}

bool TbnRtfTree::TakeEditorToCaret()
{
    for (TbnPageDocument *page : m_pages)
        if (page->Grid && page->Grid->TakeEditorToCaret())
            return true;
    return false;
}

void TbnRtfTree::StoreCellEditor(int caretCase)
{
    if (!CellEditor->Modified() || !GlobalGridInfo.IsRow(CellEditor->DocRow) || CellEditor->Column < 0
        || CellEditor->Column >= int(m_grid.ColWidths.size()))
        return;
    TNSFields &fields = GlobalGridInfo.Row(CellEditor->DocRow).Fields;
    // A row may hold fewer fields than the grid has columns. With 2 fields and column 4, three
    // empty ones are appended so that index 4 exists.
    while (fields.size() <= CellEditor->Column)
        fields.append(QByteArray());
    fields[CellEditor->Column] = SaveRichText(*CellEditor->document());
    // With the mark cleared, a second call before the next edit stores nothing and posts no
    // further layout. The layout itself is left to the posted message, which carries the goods row
    // and the caret case.
    CellEditor->SetModified(false);
    Platform::postMessage(this, LayOutEditedRow, CellEditor->DocRow, caretCase);
}

// Sheets stand at a fixed pitch of page height plus both spacings: with a height of 1000 and
// spacings of 10 and 10, sheet 2 starts at 2 * 1020 + 10 = 2050. The container is at least 40
// pixels wider than a page, which leaves 20 on each side, and keeps room for one sheet when there
// are none.
void TbnRtfTree::placePages()
{
    const int row = m_spacingTop + m_pageHeight + m_spacingBottom;
    m_sheets->resize(std::max(m_pageWidth + 40, viewport()->width()), std::max(row, row * PageCount()));
    const int left = (m_sheets->width() - m_pageWidth) / 2;
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setGeometry(left, int(i) * row + m_spacingTop, m_pageWidth, m_pageHeight);
}

void TbnRtfTree::continueCreating(TbnPageDocument *page)
{
    const int index = IndexOf(page);
    // The index is tested first, so a sheet no longer in m_pages is not dereferenced. The Creating
    // test keeps a repeated message from building the parts twice.
    if (index < 0 || !page->Creating)
        return; // deleted meanwhile
    // Goes below zero when header and footer together are taller than the page; the places that
    // use it take 0 instead.
    const int gridHeight = m_pageHeight - page->HeaderHeight() - page->FooterHeight();
    page->Header = OnPageCreateHeader ? OnPageCreateHeader(page) : emptyPanel(page);
    page->Header->setParent(page);
    page->Header->setGeometry(0, 0, m_pageWidth, page->HeaderHeight());
    page->Grid = new TbnGridOfPage(page);
    page->Grid->setGeometry(0, page->HeaderHeight(), m_pageWidth, std::max(0, gridHeight));
    page->Footer = OnPageCreateFooter ? OnPageCreateFooter(page) : emptyPanel(page);
    page->Footer->setParent(page);
    page->Footer->setGeometry(0, page->HeaderHeight() + std::max(0, gridHeight), m_pageWidth, page->FooterHeight());
    // Qt leaves children hidden when they are added to a parent that is already visible, and
    // AddPage has shown the sheet by now, so each part is shown explicitly.
    for (QWidget *w : {page->Header, static_cast<QWidget *>(page->Grid), page->Footer})
        w->show();
    // Only sheet 0 starts from goods row 0; a later sheet's first row depends on where the sheet
    // before it ends.
    if (index == 0 && GlobalGridInfo.Count() > 0)
        page->Grid->SetFirstRow(FirstSheetRow(int(m_grid.ColWidths.size())));
    // Cleared before the repaint is requested, since repaintAllPages waits for sheets that still
    // have this mark and sends them no repaint.
    page->Creating = false;
    Platform::postMessage(this, ContinueGridsRepaint, index, layoutRequest(0, 3));
}

void TbnRtfTree::deletePages(int first, qint64 rebuild)
{
    // The editor the clerk is typing into stays live when a sheet that is left shows its caret:
    // it goes there with its text, caret and focus. Otherwise it goes hidden with its sheet, what
    // it holds stored first.
    const bool live = CellEditor->isVisible() && window()->focusWidget() == CellEditor && GlobalGridInfo.IsRow(CellEditor->DocRow);
    bool handedBack = false;
    // Sheets go from the end, so the indexes of those that stay do not change: with five sheets
    // and `first` 3, sheets 4 and 3 are deleted.
    while (PageCount() > 0 && PageCount() - 1 >= first) {
        TbnPageDocument *page = m_pages.back();
        // Taken off the list before its editor is stored and before it is deleted, so a search
        // through m_pages, such as TakeEditorToCaret, does not meet a sheet that is going away.
        m_pages.pop_back();
        if (CellEditor->parentWidget() && page->isAncestorOf(CellEditor)) {
            if (auto *grid = qobject_cast<TbnGridOfPage *>(CellEditor->parentWidget()))
                grid->StoreEditor();
            CellEditor->hide();
            // Has to come before setParent, while parentWidget() is still the old grid whose
            // connections are to be dropped. The new parent then keeps the editor from being
            // destroyed with the sheet.
            CellEditor->disconnect(CellEditor->parentWidget());
            CellEditor->setParent(m_sheets);
            handedBack = true;
        }
        delete page;
    }
    placePages();
    // `live` was read before the loop because hide() above makes the editor invisible, after which
    // the test would fail.
    if (live && handedBack && !TakeEditorToCaret()) {
        // No sheet left shows the caret yet: keys that come meanwhile go to the editor, not to
        // whatever box would take the focus next.
        EditorAwaitsSheet = true;
        setFocus(Qt::OtherFocusReason);
    }
    // Only a full rebuild goes on to create a first sheet again; other deletions leave the
    // document as it is.
    if (PageCount() == 0 && rebuild == 20)
        Platform::postMessage(this, RebuildDocument, 0, 0);
}

void TbnRtfTree::repaintAllPages()
{
    for (int i = PageCount() - 1; i >= 0; --i) {
        if (!m_pages[std::size_t(i)]->Creating)
            continue;
        // A sheet still being created: wait for it, but not forever, since a sheet whose
        // creation never finishes would keep the queue busy for good.
        if (m_repaintRetries < kRepaintRetries) {
            ++m_repaintRetries;
            // The request posts itself again instead of waiting here, so the messages that finish
            // the sheet's creation can be handled in between.
            Platform::postMessage(this, RepaintAllPages, 0, 0);
            return;
        }
        ReportProblem(tr("Лист %1 не создан; листы перерисованы без него.").arg(i + 1));
        break;
    }
    // Reset on success and on giving up alike, so the next request has the full number of retries.
    m_repaintRetries = 0;
    for (int i = PageCount() - 1; i >= 0; --i)
        if (!m_pages[std::size_t(i)]->Creating)
            Platform::postMessage(m_pages[std::size_t(i)], RepaintPage, 0, 0);
}

// While the editor is hidden and waiting for a sheet, the tree holds the focus and passes keys on
// to it, so typing continues during the layout. Accepting the event keeps it from going on to the
// tree's parents as well.
void TbnRtfTree::keyPressEvent(QKeyEvent *event)
{
    if (!EditorAwaitsSheet || !GlobalGridInfo.IsRow(CellEditor->DocRow))
        return QScrollArea::keyPressEvent(event);
    QCoreApplication::sendEvent(CellEditor, event);
    event->accept();
}

void TbnRtfTree::focusOutEvent(QFocusEvent *event)
{
    // The clerk went elsewhere: the editor comes back only where it is clicked.
    if (!CellEditor->isVisible())
        EditorAwaitsSheet = false;
    QScrollArea::focusOutEvent(event);
}

// Each text is emitted once until rebuild() clears the set, so repeated layout passes do not
// repeat the same message.
void TbnRtfTree::ReportProblem(const QString &text)
{
    if (m_told.contains(text))
        return;
    m_told.insert(text);
    emit LayoutProblem(text);
}

bool TbnRtfTree::event(QEvent *event)
{
    if (event->type() != Platform::PostedMessageEvent::eventType())
        return QScrollArea::event(event);
    auto *m = static_cast<Platform::PostedMessageEvent *>(event);
    switch (m->msg()) {
    case ContinueCreating:
        // The address in the message is only compared with the sheets in the list, so a message
        // from a sheet deleted meanwhile matches none and does nothing, unless a new sheet has the
        // same address.
        for (TbnPageDocument *page : m_pages)
            if (qint64(reinterpret_cast<quintptr>(page)) == m->wParam())
                continueCreating(page);
        break;
    case DeletePages:
        deletePages(int(m->wParam()), m->lParam());
        break;
    case RepaintAllPages:
        repaintAllPages();
        break;
    case ContinueGridsRepaint:
        if (TbnPageDocument *page = Page(int(m->wParam())))
            Platform::postMessage(page, SheetRepaintGrids, 0, m->lParam());
        break;
    // The request carries the index the new sheet is to have: with three sheets a 3 adds one, and
    // a second 3 then meets a count of 4 and is dropped.
    case PageLayoutMsg::AddPage:
        // Only while the sheet that asked is the last one: a later request from the same sheet
        // finds its sheet added.
        if (m->wParam() == PageCount())
            this->AddPage();
        break;
    case LayOutEditedRow:
        // A row split over sheets is laid out from the first sheet that shows it, since a change
        // there can move everything after it. When no sheet shows the row, nothing is posted.
        for (TbnPageDocument *page : m_pages) {
            if (page->Grid && page->Grid->RowShowing(int(m->wParam())) >= 0) {
                Platform::postMessage(page, SheetRepaintGrids, 0, editedRowRequest(int(m->wParam()), int(m->lParam())));
                break;
            }
        }
        break;
    case TreeSetupEditorPlus:
        if (TbnPageDocument *page = Page(int(m->wParam())))
            Platform::postMessage(page, SheetSetupEditorPlus, 0, m->lParam());
        break;
    case RebuildDocument:
        // Sheets may have been added since the deletion; they are deleted first, and deletePages
        // then posts this message again, until the list is empty and a fresh first sheet can be
        // added.
        if (PageCount() > 0)
            Platform::postMessage(this, DeletePages, 0, 20);
        else
            this->AddPage();
        break;
    default:
        break;
    }
    return true;
}
