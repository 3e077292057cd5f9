// The grid's delegate (cell drawing, in-place editors) and the pick list's drop-down.
#include "bnGridEditors.h"

#include "bnExtraDBGrids.h"
#include "bnGridDataLink.h"
#include "bnRichText.h"
#include "Globals/controls/OneLineBox.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "Globals/textfit/YRText.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>

#include <chrono>

namespace {

// Draws the grid's cells and makes, fills and reads back their in-place editors. Drawing runs in
// layers: background and default text, then the memo or rich-text content over it, then the grid's
// own draw handlers and the focus frame. For editing, createEditor chooses a kind of editor
// through editStyleOf, setEditorData loads it from the model and setModelData writes it back.
// Those last two tell a pick list from a lookup list by whether the combo box is editable, so that
// flag must stay in step with createEditor. Painting and editor creation first map the view's
// index to the data link's, because columns and fields are found by the link's column.
enum class EditStyle { Simple, Ellipsis, PickList, DataList };

// An explicit button style wins over any list the column has. Under cbsAuto a cell that cannot be
// edited falls through to Simple, so it offers no choices to pick from.
EditStyle editStyleOf(const TbnColumn &column, bool editable)
{
    switch (column.ButtonStyle()) {
    case cbsEllipsis:
        return EditStyle::Ellipsis;
    case cbsNone:
        return EditStyle::Simple;
    case cbsAuto:
        break;
    }
    // Tested before the pick list: a column with both gets the lookup list.
    if (editable && column.Lookup().IsSet())
        return EditStyle::DataList;
    if (editable && !column.PickList().isEmpty())
        return EditStyle::PickList;
    return EditStyle::Simple;
}

// A steady clock, so a change of the system time cannot cut short or stretch the type-ahead pause.
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void ApplyImeMode(QWidget *editor, TImeMode mode)
{
    editor->setAttribute(Qt::WA_InputMethodEnabled, mode != imDisable);
    // Both Latin hints are dropped first, so a mode set earlier on the same editor leaves nothing
    // behind; its other hints stay. Modes not named below end with neither hint.
    Qt::InputMethodHints hints = editor->inputMethodHints() & ~(Qt::ImhLatinOnly | Qt::ImhPreferLatin);
    if (mode == imSAlpha || mode == imAlpha)
        hints |= Qt::ImhLatinOnly;
    else if (mode == imClose)
        hints |= Qt::ImhPreferLatin;
    editor->setInputMethodHints(hints);
}

// ---------------------------------------------------------------------------------------------
// TbnPopupListbox

TbnPopupListbox::TbnPopupListbox(QWidget *parent) : QListView(parent), Clock(monotonicMs) {}

void TbnPopupListbox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Escape)
        m_search.clear();
    QListView::keyPressEvent(event);
}

void TbnPopupListbox::keyboardSearch(const QString &search)
{
    // Read once per call, so the characters of one call share a time and cannot restart the search
    // between themselves.
    const qint64 now = Clock();
    for (const QChar ch : search) {
        if (ch.unicode() < 32)
            continue;
        // A pause of exactly 2000 ms still continues the text: "a" at 1000 and "b" at 3000 search
        // for "ab", but "b" at 3001 starts again as "b".
        if (now - m_lastKey > 2000)
            m_search.clear();
        // Set before the length test, so a character that no longer fits still keeps the search
        // alive.
        m_lastKey = now;
        if (m_search.size() < 32)
            m_search += ch;
    }
    // An empty search text would match the first row, as every string begins with it; leaving here
    // keeps the current item.
    if (!model() || m_search.isEmpty())
        return;
    // The search starts from the top at each call, not from the current item. Without a match the
    // current item stays and the gathered text is kept.
    for (int row = 0; row < model()->rowCount(rootIndex()); ++row) {
        const QModelIndex item = model()->index(row, modelColumn(), rootIndex());
        if (item.data().toString().startsWith(m_search, Qt::CaseInsensitive)) {
            setCurrentIndex(item);
            scrollTo(item);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TbnGridDelegate

TbnGridDelegate::TbnGridDelegate(TbnDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void TbnGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &viewIndex) const
{
    // Column, highlight and current-row tests below take the link's index; viewIndex is kept for
    // the comparison with the view's current index.
    const QModelIndex index = m_grid->LinkIndex(viewIndex);
    const TbnColumn *column = m_grid->Columns()[index.column()];
    if (!column)
        return;
    const bool highlight = m_grid->HighlightCell(index);
    const QPalette &pal = m_grid->palette();
    const QColor background = highlight ? pal.color(QPalette::Highlight) : column->Color();
    QColor text = highlight ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    // Comes after the highlight choice, so a disabled grid shows its greyed text even in
    // highlighted cells.
    if (!m_grid->isEnabled())
        text = pal.color(QPalette::Disabled, QPalette::Text);
    painter->save();
    painter->fillRect(option.rect, background);
    painter->setFont(column->Font());
    if (m_grid->DefaultDrawing()) {
        // Drawn as it is: word-wrapped in the cell, tabs expanded, an "&" kept.
        painter->setPen(text);
        painter->drawText(option.rect.adjusted(2, 2, -1, -1),
                          int(column->Alignment() | Qt::AlignTop) | Qt::TextWordWrap | Qt::TextExpandTabs,
                          index.data(Qt::DisplayRole).toString());
    }
    // Called with default drawing off too, so memo and rich-text cells still show their content
    // then.
    drawOverlayColumn(*painter, option.rect, index, text);
    painter->restore();
    QStyle::State state = QStyle::State_Enabled;
    if (highlight)
        state |= QStyle::State_Selected;
    // The flag marks the whole row of the current record for the handlers, whichever cell is
    // current and whether or not the grid has keyboard focus.
    if (index.row() == m_grid->DataLink()->CurrentRow())
        state |= QStyle::State_HasFocus;
    // This handler runs only while the columns are not customized; the column handler below runs
    // either way and paints over it. Each gets its own save and restore, so pens and fonts it sets
    // do not leak into the next step.
    if (m_grid->OnDrawDataCell && !m_grid->Columns().Customized()) {
        painter->save();
        m_grid->OnDrawDataCell(*painter, option.rect, index, m_grid->DataLink()->FieldOfColumn(index.column()), state);
        painter->restore();
    }
    if (m_grid->OnDrawColumnCell) {
        painter->save();
        m_grid->OnDrawColumnCell(*painter, option.rect, index, state);
        painter->restore();
    }
    // With dgRowSelect no single cell is framed. Otherwise the current cell is framed while the
    // grid has focus, or without it under dgAlwaysShowSelection.
    if (m_grid->DefaultDrawing() && viewIndex == m_grid->currentIndex() && !(m_grid->Options() & dgRowSelect)
        && (m_grid->hasFocus() || (m_grid->Options() & dgAlwaysShowSelection))) {
        QStyleOptionFocusRect focus;
        focus.initFrom(m_grid);
        focus.rect = option.rect;
        focus.backgroundColor = background;
        m_grid->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_grid);
    }
}

// Paints the content of memo and rich-text columns over what paint has drawn. Returning early
// leaves the cell as paint left it.
void TbnGridDelegate::drawOverlayColumn(QPainter &painter, const QRect &rect, const QModelIndex &index,
                                        const QColor &text) const
{
    const TbnColumn *column = m_grid->Columns()[index.column()];
    if (column->EditorType == edsDefault)
        return;
    // The open overlay shows the cell itself.
    const bool overCell = index == m_grid->LinkIndex(m_grid->currentIndex()) && (m_grid->Options() & dgEditing);
    const QWidget *overlay = column->EditorType == edsMemo ? static_cast<QWidget *>(m_grid->MemoOverlay())
                                                            : static_cast<QWidget *>(m_grid->RichOverlay());
    if (overCell && overlay && overlay->isVisible())
        return;
    const auto *link = static_cast<const TbnGridDataLink *>(index.model());
    const Field field = link->FieldOfColumn(index.column());
    if (!field.IsValid())
        return;
    // The stored value is needed because the display text does not carry a blob's bytes.
    const QVariant raw = index.data(TbnGridDataLink::RawValueRole);
    // Must match the background chosen in paint: the cell is filled again to cover the default
    // text already drawn there.
    const QColor background = m_grid->HighlightCell(index) ? m_grid->palette().color(QPalette::Highlight) : column->Color();
    if (column->EditorType == edsRTF) {
        painter.fillRect(rect, background);
        QTextDocument document;
        document.setDefaultFont(column->Font());
        LoadRichText(document, RichTextBytes(field.Def(), raw));
        DrawRichEditToCanvas(painter, document, rect, 0, -1);
        return;
    }
    // A memo column over a field that is no blob keeps the text paint has drawn.
    if (!field.IsBlob())
        return;
    painter.fillRect(rect, background);
    painter.setPen(text);
    painter.drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs,
                     BlobValueWideTyped(field.Def(), raw, column->TypeBlob));
}

// The drop-down of a lookup column: one row per record of the lookup dataset, each list field
// in a column of its display width in "0"s (the last taking the rest), in the field's alignment,
// with lines between the fields; the record's key is the row's value.
QComboBox *TbnGridDelegate::lookupList(QWidget *parent, const TbnColumn &column) const
{
    const TbnLookupList &lookup = column.Lookup();
    // Dereferenced without a test: callers must have checked Lookup().IsSet(), as editStyleOf does
    // before it returns DataList.
    DataSet &list = *lookup.dataSet;
    const int key = list.FieldIndex(lookup.keyField);
    // List field names the dataset does not know are left out, so the columns follow this vector
    // and not the lookup's own list.
    std::vector<int> fields;
    for (const QString &name : lookup.ListFields())
        if (const int f = list.FieldIndex(name); f >= 0)
            fields.push_back(f);
    auto *model = new QStandardItemModel(list.RecordCount(), int(fields.size()));
    for (int row = 0; row < list.RecordCount(); ++row)
        for (size_t c = 0; c < fields.size(); ++c) {
            auto *item = new QStandardItem(list.RowDisplayText(row, fields[c]));
            item->setTextAlignment(FieldAlignment(list.Fields(fields[c])) | Qt::AlignVCenter);
            // The key sits on the first column because the combo box reads its item data there;
            // setEditorData finds the row by it and setModelData stores it.
            if (c == 0)
                item->setData(list.RowValue(row, key), Qt::UserRole);
            model->setItem(row, int(c), item);
        }
    auto *combo = new QComboBox(parent);
    auto *view = new QTableView(combo);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setShowGrid(true);
    combo->setModel(model);
    // A combo box does not take ownership of a model given to it; the parent makes the model go
    // with it.
    model->setParent(combo);
    combo->setView(view);
    const QFontMetrics metrics(column.Font());
    view->verticalHeader()->setDefaultSectionSize(metrics.height());
    int width = 0;
    // Written as c + 1 < size because size - 1 would wrap round for an empty list. The last column
    // is left out, as it stretches. With a display width of 20 and a "0" 7 pixels wide, a column
    // gets 20 * 7 + 4 = 144.
    for (size_t c = 0; c + 1 < fields.size(); ++c) {
        const int w = list.Fields(fields[c]).DisplayWidth() * metrics.horizontalAdvance(QLatin1Char('0')) + 4;
        view->setColumnWidth(int(c), w);
        width += w;
    }
    view->horizontalHeader()->setStretchLastSection(true);
    // Leaves the stretching last column room for ten "0"s: after one column of 144 the minimum is
    // 144 + 4 + 70 = 218.
    view->setMinimumWidth(width + 4 + metrics.horizontalAdvance(QLatin1Char('0')) * 10);
    return combo;
}

QWidget *TbnGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &viewIndex) const
{
    const QModelIndex index = m_grid->LinkIndex(viewIndex);
    const TbnColumn *column = m_grid->Columns()[index.column()];
    const auto *link = static_cast<const TbnGridDataLink *>(index.model());
    const Field field = link->FieldOfColumn(index.column());
    const bool editable = index.flags() & Qt::ItemIsEditable;
    const QString caption = column->TitleCaption();
    // A list of choices shows the column's rows and font and commits a choice at once.
    const auto listEditor = [&](QComboBox *combo) {
        // Without a set number of rows the list shows all its items, so the combo box must be
        // filled before it comes here.
        combo->setMaxVisibleItems(column->DropDownRows() > 0 ? column->DropDownRows() : combo->count());
        combo->setAccessibleName(caption);
        combo->setFont(column->Font());
        ApplyImeMode(combo, column->ImeMode());
        // The activated signal comes from a user's choice and not from setCurrentIndex, so loading
        // the editor commits nothing. The cast is needed because the signal is not const while
        // this method is.
        connect(combo, &QComboBox::activated, this, [this, combo] { emit const_cast<TbnGridDelegate *>(this)->commitData(combo); });
        m_editor = combo;
        return combo;
    };
    switch (editStyleOf(*column, editable)) {
    case EditStyle::PickList: {
        auto *combo = new QComboBox(parent);
        combo->setView(new TbnPopupListbox(combo));
        // Lets a value outside the list be typed; NoInsert keeps such a value from being added to
        // the drop-down.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(column->PickList());
        KeepOneLine(combo->lineEdit());
        return listEditor(combo);
    }
    case EditStyle::DataList:
        return listEditor(lookupList(parent, *column));
    case EditStyle::Ellipsis:
    case EditStyle::Simple:
        break;
    }
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setAccessibleName(caption);
    edit->setFont(column->Font());
    // A cell that cannot be edited still gets its line edit, so its text can be selected and
    // copied; setModelData then skips it.
    edit->setReadOnly(!editable);
    // A cell shows one line: a pasted text's line breaks go, as in every one-line box.
    KeepOneLine(edit);
    ApplyImeMode(edit, column->ImeMode());
    if (field.IsValid() && (field.DataType() == FieldType::String || field.DataType() == FieldType::WideString)
        && field.Size() > 0)
        edit->setMaxLength(field.Size());
    if (column->ButtonStyle() == cbsEllipsis) {
        QAction *button = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        button->setText(QStringLiteral("…"));
        connect(button, &QAction::triggered, m_grid, &TbnDBGrid::EditButtonClick);
    }
    m_editor = edit;
    return edit;
}

bool TbnGridDelegate::eventFilter(QObject *watched, QEvent *event)
{
    const auto *key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event) : nullptr;
    if (!key || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        || ((m_grid->Options() & dgTabs) && !(key->modifiers() & Qt::ControlModifier)))
        return QStyledItemDelegate::eventFilter(watched, event);
    auto *editor = static_cast<QWidget *>(watched);
    // Committing comes first, while the editor still holds the text. NoHint keeps the view from
    // opening a neighbouring cell, since LeaveByTab decides where focus goes.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    // A refused text keeps its editor open and focused.
    if (!editor->isVisible())
        m_grid->LeaveByTab(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
    return true;
}

void TbnGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->isEditable()) {
            const QString text = index.data(Qt::EditRole).toString();
            // The row is set before the text because choosing a row overwrites the line edit. A
            // value not in the list gives -1 but is still shown by setEditText.
            combo->setCurrentIndex(text.isEmpty() ? -1 : combo->findText(text));
            combo->setEditText(text);
        } else {
            // A key missing from the lookup dataset selects no row, and setModelData then leaves
            // the field as it was.
            combo->setCurrentIndex(combo->findData(index.data(TbnGridDataLink::RawValueRole)));
        }
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(index.data(Qt::EditRole).toString());
}

void TbnGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->isEditable())
            model->setData(index, combo->currentText());
        else if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentData().toString());
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(editor); edit && !edit->isReadOnly())
        model->setData(index, edit->text());
}

void TbnGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}
