// The goods grid of a sheet: its layout pass and the messages that follow it, cell drawing, and
// the shared cell editor's moves between cells and sheets.
#include "PageGrid.h"

#include "CellText.h"
#include "InplRichEdit.h"
#include "Messages.h"
#include "RtfTree.h"

#include "Globals/bnGrids/bnRichText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace PageLayoutMsg;

namespace {
const QColor kInfoBk(0xFF, 0xFF, 0xE1); // a cell whose text ended on an earlier sheet
const QColor kGridLine(0x80, 0x80, 0x80);
// What a screen reader calls the cell editor on each column: the column's printed caption.
const QString kColumnCaptions[] = {QStringLiteral("6. №"), QStringLiteral("7. Количество мест и вид упаковки"),
                                   QStringLiteral("8. Описание товара"), QStringLiteral("9. Критерии происхождения"),
                                   QStringLiteral("10. Вес брутто/нетто (кг)"), QStringLiteral("11. Номер и дата счета-фактуры")};
} // namespace

TbnGridOfPage::TbnGridOfPage(TbnPageDocument *page) : QWidget(page), m_page(page)
{
    setAccessibleName(tr("Товары"));
    m_sheet.Rows.push_back(TRowRecords(tree()->GridGeometry().ColWidths.size()));
    m_sheet.Heights.push_back(0);
    m_sheet.Extents.push_back(0);
}

TbnGridOfPage::~TbnGridOfPage()
{
    TbnQoxInplRichEdit *editor = tree()->CellEditor;
    if (editor->parentWidget() == this) {
        editor->hide();
        editor->disconnect(this);
        editor->setParent(tree()->widget());
    }
}

TbnRtfTree *TbnGridOfPage::tree() const
{
    return m_page->Tree();
}

SheetGeometry TbnGridOfPage::geometry() const
{
    SheetGeometry g = tree()->GridGeometry();
    g.Height = height();
    return g;
}

TCellParam TbnGridOfPage::GetCellsParam(int column, int row) const
{
    return m_sheet.Rows.at(std::size_t(row)).at(std::size_t(column));
}

void TbnGridOfPage::SetFirstRow(const TRowRecords &row)
{
    m_laidOut = true;
    m_sheet.Rows = {row};
    m_sheet.Heights = {height()};
    m_sheet.Extents = {0};
}

int TbnGridOfPage::GetNumCurrentPage() const
{
    return tree()->IndexOf(m_page);
}

TbnGridOfPage *TbnGridOfPage::GetPreviosGrid() const
{
    const TbnPageDocument *page = tree()->Page(GetNumCurrentPage() - 1);
    return page ? page->Grid : nullptr;
}

TbnGridOfPage *TbnGridOfPage::GetNextGrid() const
{
    const int index = GetNumCurrentPage();
    const TbnPageDocument *page = index < 0 ? nullptr : tree()->Page(index + 1);
    return page ? page->Grid : nullptr;
}

QRect TbnGridOfPage::CellRect(int column, int row) const
{
    const std::vector<int> &widths = tree()->GridGeometry().ColWidths;
    int x = 0;
    for (int c = 0; c < column; ++c)
        x += widths[std::size_t(c)] + 1;
    int y = 0;
    for (int r = 0; r < row; ++r)
        y += m_sheet.Heights[std::size_t(r)] + 1;
    return QRect(x, y, widths[std::size_t(column)], m_sheet.Heights[std::size_t(row)]);
}

bool TbnGridOfPage::event(QEvent *event)
{
    if (event->type() != Platform::PostedMessageEvent::eventType())
        return QWidget::event(event);
    auto *m = static_cast<Platform::PostedMessageEvent *>(event);
    switch (m->msg()) {
    case RepaintGrids:
        repaintGrids(m->lParam());
        break;
    case SetupEditorMinus:
        Platform::postMessage(tree(), ContinueGridsRepaint, GetNumCurrentPage(), layoutRequest(0, 1));
        break;
    case SetupEditorPlus: {
        // Keys typed since the message was posted may have taken the caret to another part, on
        // this sheet or another (Ctrl+End, Ctrl+Home): the editor goes where the caret is now, and
        // a layout's re-placement nowhere else.
        const int held = rowHoldingCaret();
        const bool awaited = tree()->EditorAwaitsSheet;
        if (held >= 0)
            placeEditorKeeping(held);
        else if (m->wParam() != kToTheCaret && !tree()->TakeEditorToCaret())
            placeEditorKeeping(int(m->lParam()));
        // What was typed while the editor had no sheet is stored and laid out now.
        if (awaited && tree()->CellEditor->isVisible() && tree()->CellEditor->Modified())
            selectionNone();
        break;
    }
    default:
        break;
    }
    return true;
}

void TbnGridOfPage::repaintGrids(qint64 request)
{
    TbnRtfTree *t = tree();
    const int sheet = GetNumCurrentPage();
    if (sheet < 0)
        return;
    const int caret = caretCase(request);
    int keep = std::clamp(keepRow(request), 0, std::max(0, RowCount() - 1));
    if (fromGoodsRow(request))
        keep = std::max(0, RowShowing(keepRow(request)));
    if (keep == 0 && sheet > 0) {
        // A sheet goes on from the last row of the sheet before it; until that sheet is laid out
        // there is nothing to go on from, and its own pass hands this sheet its first row.
        const TbnGridOfPage *previous = GetPreviosGrid();
        if (!previous || !previous->LaidOut())
            return;
        m_sheet.Rows = {ContinuationRow(previous->m_sheet.Rows.back())};
    } else if (keep == 0 && t->GlobalGridInfo.Count() > 0) {
        m_sheet.Rows = {FirstSheetRow(int(t->GridGeometry().ColWidths.size()))};
    }
    const SheetPassResult pass = LayOutSheet(m_sheet, sheet, keep, t->GlobalGridInfo, geometry(), t->CellLines);
    if (!pass.Problem.isEmpty())
        t->ReportProblem(pass.Problem);

    m_laidOut = true;
    // The editor returns to the cell of this sheet that now holds its caret.
    if (caret != 0 && (t->CellEditor->isVisible() || t->EditorAwaitsSheet)) {
        if (const int r = rowHoldingCaret(); r >= 0)
            Platform::postMessage(this, SetupEditorPlus, kToTheCaret, r);
    }
    finishPass(pass, caret);
    update();
}

void TbnGridOfPage::finishPass(const SheetPassResult &pass, int caretCase)
{
    TbnRtfTree *t = tree();
    const int sheet = GetNumCurrentPage();
    if (pass.Overflow) {
        if (TbnGridOfPage *next = GetNextGrid()) {
            const TRowRecords &first = next->m_sheet.Rows.front();
            bool differs = first.size() != pass.Continuation.size();
            for (std::size_t c = 0; !differs && c < first.size(); ++c) {
                const TCellParam &a = first[c];
                const TCellParam &b = pass.Continuation[c];
                differs = a.DocRow != b.DocRow || a.FirstChar != b.FirstChar || a.TextLen != b.TextLen;
            }
            // The part of the row being edited that goes on there may wrap anew even when it
            // starts where it did (an edit that keeps the text's length).
            const TbnQoxInplRichEdit *editor = t->CellEditor;
            differs = differs || (editor->isVisible() && !pass.Continuation.empty() && pass.Continuation.front().DocRow == editor->DocRow);
            // A next sheet whose first row is unchanged is not laid out again.
            if (differs) {
                next->SetFirstRow(pass.Continuation);
                Platform::postMessage(t, ContinueGridsRepaint, sheet + 1, layoutRequest(0, caretCase));
            }
        } else {
            // Said with the sheet to add, so that passes of this sheet queued one after another
            // add it once.
            Platform::postMessage(t, PageLayoutMsg::AddPage, sheet + 1, layoutRequest(0, caretCase));
        }
    } else {
        Platform::postMessage(t, DeletePages, sheet + 1, layoutRequest(0, caretCase));
    }
    Platform::postMessage(t, RepaintAllPages, 0, 0);
}

void TbnGridOfPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    TbnRtfTree *t = tree();
    const SheetGeometry &g = t->GridGeometry();
    const TbnQoxInplRichEdit *editor = t->CellEditor;
    for (int r = 0; r < RowCount(); ++r) {
        for (int c = 0; c < int(g.ColWidths.size()); ++c) {
            const QRect cell = CellRect(c, r);
            const TCellParam &rec = m_sheet.Rows[std::size_t(r)][std::size_t(c)];
            p.setPen(kGridLine);
            p.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
            p.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
            if (rec.DocRow < 0 || rec.FirstChar < 0) {
                p.fillRect(cell, kInfoBk);
                continue;
            }
            const QRect box = cell.adjusted(g.PaddingLeft, g.PaddingTop, -g.PaddingRight, -g.PaddingBottom);
            if (editor->isVisible() && editor->parentWidget() == this && editor->pos() == box.topLeft())
                continue;
            drawPart(p, c, r);
        }
    }
    p.setPen(kGridLine);
    p.drawLine(0, 0, 0, height() - 1);
    p.drawLine(0, 0, width() - 1, 0);
}

double TbnGridOfPage::pixelsPerUnit() const
{
    const TPrintedSheet printed = geometry().PrintedMeasures();
    const double sheetHeight = GetNumCurrentPage() > 0 && printed.NextHeight > 0 ? printed.NextHeight : printed.Height;
    return sheetHeight > 0 ? height() / (sheetHeight * 100) : 0; // the report's hundredths of a millimetre
}

QList<TShownLine> TbnGridOfPage::ShownLines(int column, int row) const
{
    QList<TShownLine> shown;
    TbnRtfTree *t = tree();
    const SheetGeometry &g = t->GridGeometry();
    if (row < 0 || row >= RowCount() || column < 0 || column >= int(g.ColWidths.size()))
        return shown;
    const TCellParam &rec = m_sheet.Rows[std::size_t(row)][std::size_t(column)];
    const double scale = pixelsPerUnit();
    if (rec.DocRow < 0 || rec.FirstChar < 0 || !t->GlobalGridInfo.IsRow(rec.DocRow) || scale <= 0)
        return shown;
    const std::shared_ptr<const TCellLines> cell = t->CellLines.Get(
        t->GlobalGridInfo, rec.DocRow, column, geometry().PrintedMeasures().TextWidths.at(std::size_t(column)));
    const TCellLines &text = *cell;
    const int first = text.Lines.LineAt(rec.FirstChar);
    const int end = rec.NextChar >= 0 && rec.NextRow == rec.DocRow ? text.Lines.LineAt(rec.NextChar) : text.Lines.Count();
    const double lineHeight = QFontMetricsF(PrintedCellFont(t->GlobalGridInfo.FontSize(column))).height() * scale;
    const QRect cellRect = CellRect(column, row);
    const QRect box = cellRect.adjusted(g.PaddingLeft, g.PaddingTop, -g.PaddingRight, -g.PaddingBottom);
    // A row's printed height holds the grid line under it; the last row ends at the sheet's foot.
    const double foot = std::min(cellRect.bottom() + 2, height());
    const QStringList lines = text.Lines.Texts(text.Text, first, end);
    for (int i = 0; i < lines.size(); ++i) {
        const QRectF r(box.left(), box.top() + i * lineHeight, box.width(), lineHeight);
        if (r.bottom() > foot + 1e-6)
            break;
        shown.append({r, lines[i]});
    }
    return shown;
}

// The lines of the cell's part as the printout draws them, scaled to the sheet.
void TbnGridOfPage::drawPart(QPainter &p, int column, int row)
{
    const QList<TShownLine> lines = ShownLines(column, row);
    if (lines.isEmpty())
        return;
    const double scale = pixelsPerUnit();
    const QFont font = PrintedCellFont(tree()->GlobalGridInfo.FontSize(column));
    const QFontMetricsF metrics(font);
    const QRect cell = CellRect(column, row);
    p.save();
    p.setClipRect(QRect(cell.left(), cell.top(), cell.width(), height() - cell.top()));
    p.setFont(font);
    p.setPen(Qt::black);
    for (const TShownLine &line : lines) {
        p.save();
        p.translate(line.Rect.topLeft());
        p.scale(scale, scale);
        p.drawText(QPointF(0, metrics.ascent()), line.Text);
        p.restore();
    }
    p.restore();
}

void TbnGridOfPage::mousePressEvent(QMouseEvent *event)
{
    const TbnQoxInplRichEdit *editor = tree()->CellEditor;
    const bool editorHere = editor->isVisible() && editor->parentWidget() == this;
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < int(tree()->GridGeometry().ColWidths.size()); ++c)
            if (CellRect(c, r).contains(event->position().toPoint())) {
                // The editor takes the left button only: a right click for its menu comes here,
                // and in the editor's own cell it keeps the caret and selection the menu acts on.
                if (!(editorHere && editor->Column == c && editorRow() == r))
                    SelectCell(c, r);
                return;
            }
}

bool TbnGridOfPage::SelectCell(int column, int row)
{
    TbnRtfTree *t = tree();
    TbnQoxInplRichEdit *editor = t->CellEditor;
    if (row < 0 || row >= RowCount() || column < 0 || column >= int(t->GridGeometry().ColWidths.size()))
        return false;
    const TCellParam rec = GetCellsParam(column, row);
    if (rec.DocRow < 0 || rec.FirstChar < 0 || !t->GlobalGridInfo.IsRow(rec.DocRow)) {
        editor->KeepText = false;
        return false;
    }
    const QScopedValueRollback placing(editor->Placing, true);
    if (editor->parentWidget() != this) {
        if (editor->parentWidget())
            editor->disconnect(editor->parentWidget());
        editor->setParent(this);
        connect(editor, &TbnQoxInplRichEdit::SelectionChangeMinus, this, &TbnGridOfPage::selectionMinus);
        connect(editor, &TbnQoxInplRichEdit::SelectionChangePlus, this, &TbnGridOfPage::selectionPlus);
        connect(editor, &TbnQoxInplRichEdit::SelectionChangeNone, this, &TbnGridOfPage::selectionNone);
        connect(editor, &TbnQoxInplRichEdit::Left, this, &TbnGridOfPage::StoreEditor);
    }
    const SheetGeometry &g = t->GridGeometry();
    const QRect box = CellRect(column, row).adjusted(g.PaddingLeft, g.PaddingTop, -g.PaddingRight, -g.PaddingBottom);
    if (editor->x() != box.left() || editor->DocRow != rec.DocRow || editor->Column != column)
        editor->KeepText = false;
    editor->setGeometry(box);
    if (!editor->KeepText) {
        editor->DocRow = rec.DocRow;
        editor->Column = column;
        editor->setAccessibleName(column < int(std::size(kColumnCaptions)) ? kColumnCaptions[column] : editor->accessibleName());
        editor->document()->setDefaultFont(CellFont(t->GlobalGridInfo.FontSize(column)));
        LoadRichText(*editor->document(), t->GlobalGridInfo.Row(rec.DocRow).Fields.value(column));
        editor->SetModified(false);
        QTextCursor cursor(editor->document());
        cursor.setPosition(std::min(rec.FirstChar, editor->TextLengthEx()));
        editor->setTextCursor(cursor);
    }
    editor->PartStart = rec.FirstChar;
    editor->PartEnd = (rec.NextChar >= 0 && rec.NextRow == rec.DocRow) ? rec.NextChar - 1 : editor->TextLengthEx();
    editor->show();
    t->EditorAwaitsSheet = false;
    fitEditorToPart(box);
    editor->setFocus();
    editor->LastLine = editor->document()->lineCount();
    editor->KeepText = false;
    update();
    return true;
}

void TbnGridOfPage::fitEditorToPart(const QRect &box)
{
    TbnQoxInplRichEdit *editor = tree()->CellEditor;
    QTextDocument *document = editor->document();
    const QTextBlock first = document->findBlock(std::clamp(editor->PartStart, 0, editor->TextLengthEx()));
    const QTextLine firstLine = first.layout()->lineForTextPosition(std::clamp(editor->PartStart, 0, editor->TextLengthEx()) - first.position());
    const double top = document->documentLayout()->blockBoundingRect(first).top() + (firstLine.isValid() ? firstLine.y() : 0);
    // Whole lines of the part, as many as the cell has room for (the first one at least).
    double bottom = top;
    for (QTextBlock block = first; block.isValid() && block.position() <= editor->PartEnd; block = block.next()) {
        const double blockTop = document->documentLayout()->blockBoundingRect(block).top();
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double lineTop = blockTop + line.y();
            const double lineBottom = lineTop + line.height();
            if (lineTop < top - 0.5)
                continue;
            if (block.position() + line.textStart() > editor->PartEnd || (lineBottom - top > box.height() && bottom > top))
                break;
            bottom = lineBottom;
        }
    }
    editor->resize(box.width(), std::clamp(int(std::ceil(bottom - top)), 1, std::max(1, box.height())));
    editor->ScrollToChar(editor->PartStart);
}

int TbnGridOfPage::rowHoldingCaret() const
{
    const TbnQoxInplRichEdit *editor = tree()->CellEditor;
    if (editor->Column < 0 || editor->Column >= int(tree()->GridGeometry().ColWidths.size()))
        return -1;
    const int caret = editor->Caret();
    for (int r = 0; r < RowCount(); ++r) {
        const TCellParam &p = m_sheet.Rows[std::size_t(r)][std::size_t(editor->Column)];
        // A part whose text ends on this sheet holds everything typed after it.
        const bool ends = p.NextChar < 0 || p.NextRow != p.DocRow;
        if (p.DocRow == editor->DocRow && p.FirstChar >= 0 && p.FirstChar <= caret && (ends || caret <= p.NextChar - 1))
            return r;
    }
    return -1;
}

int TbnGridOfPage::RowShowing(int row) const
{
    for (int r = 0; r < RowCount(); ++r)
        if (!m_sheet.Rows[std::size_t(r)].empty() && m_sheet.Rows[std::size_t(r)].front().DocRow == row)
            return r;
    return -1;
}

bool TbnGridOfPage::LaidOut() const
{
    return m_laidOut;
}

bool TbnGridOfPage::TakeEditorToCaret()
{
    const int row = rowHoldingCaret();
    if (row < 0)
        return false;
    placeEditorKeeping(row);
    return true;
}

void TbnGridOfPage::placeEditorKeeping(int row)
{
    TbnQoxInplRichEdit *editor = tree()->CellEditor;
    // A move asked for before the layouts of later keys ran may name a row that now shows another
    // goods row: the editor keeps its text and goes nowhere else.
    if (row < 0 || row >= RowCount() || GetCellsParam(editor->Column, row).DocRow != editor->DocRow)
        return;
    editor->KeepText = true;
    SelectCell(editor->Column, row);
}

int TbnGridOfPage::editorRow() const
{
    const QPoint at = tree()->CellEditor->geometry().topLeft();
    for (int r = 0; r < RowCount(); ++r)
        if (CellRect(0, r).top() <= at.y() && at.y() <= CellRect(0, r).bottom() + 1)
            return r;
    return 0;
}

void TbnGridOfPage::selectionMinus()
{
    TbnQoxInplRichEdit *editor = tree()->CellEditor;
    editor->KeepText = true;
    if (editor->Modified()) {
        tree()->StoreCellEditor(1);
    } else {
        // To the sheet whose part holds the caret, which Ctrl+Home may put sheets back.
        tree()->TakeEditorToCaret();
    }
}

void TbnGridOfPage::selectionPlus()
{
    TbnQoxInplRichEdit *editor = tree()->CellEditor;
    editor->KeepText = true;
    if (editor->Modified()) {
        tree()->StoreCellEditor(2);
    } else if (TbnGridOfPage *next = GetNextGrid()) {
        Platform::postMessage(next, SetupEditorPlus, 0, 0);
    } else if (editor->PartEnd < editor->TextLengthEx()) {
        Platform::postMessage(this, SetupEditorMinus, 0, 0);
    }
}

void TbnGridOfPage::selectionNone()
{
    TbnQoxInplRichEdit *editor = tree()->CellEditor;
    if (!editor->Modified())
        return;
    editor->KeepText = true;
    tree()->StoreCellEditor(2);
}

void TbnGridOfPage::StoreEditor()
{
    TbnQoxInplRichEdit *editor = tree()->CellEditor;
    if (!editor->Placing)
        tree()->StoreCellEditor(0);
}
