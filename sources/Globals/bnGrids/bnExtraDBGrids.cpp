// TbnDBGrid: layout over the column collection, the cursor kept in step with the dataset, the
// keys and mouse of a data grid, the overlays and the tooltips.
#include "bnExtraDBGrids.h"

#include "bnGridDataLink.h"
#include "bnGridEditors.h"
#include "bnRichText.h"
#include "VisibleColumns.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "Platform/Dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>

namespace {

// The width just holds the widest glyph of drawImage: glyphs end 2 pixels from the right edge and
// the dot of image 4 starts 7 pixels further left, so in a cell spanning pixels 0 to 10 it begins
// at pixel 1. A narrower column would clip that dot.
constexpr int kIndicatorWidth = 11;

// Titles and indicator cells: the fixed colour with a line on the right and at the bottom.
void paintFixedCell(QPainter &painter, const QRect &rect, const QPalette &palette)
{
    painter.fillRect(rect, palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
}

// The indicator column: the current record's state and the selected rows, drawn as small
// glyphs in the fixed colour.
class IndicatorHeader : public QHeaderView
{
public:
    explicit IndicatorHeader(TbnDBGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        // Row heights come from the grid alone, through the default section size, so the user gets
        // no drag handles between the indicator cells.
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
    }
    QSize sizeHint() const override { return {kIndicatorWidth, QHeaderView::sizeHint().height()}; }

protected:
    // Nothing is cached here: the glyph is asked from the grid at each paint. A change of record
    // or dataset state therefore shows only once this header's viewport is updated, which
    // syncCurrent does.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        paintFixedCell(*painter, rect, palette());
        const int image = m_grid->IndicatorOf(logicalIndex);
        if (image >= 0)
            drawImage(*painter, rect, image);
        painter->restore();
    }

private:
    // The image numbers are those IndicatorOf returns, and the two must change together. A number
    // without a case leaves the cell blank.
    void drawImage(QPainter &p, const QRect &rect, int image) const
    {
        const QColor ink = palette().color(QPalette::ButtonText);
        const int right = rect.right() - 2;
        const int cy = rect.center().y();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(ink);
        p.setBrush(ink);
        switch (image) {
        case 0:   // arrow: browsing
        case 4: { // arrow with a dot: current and selected
            QPainterPath arrow;
            arrow.moveTo(right - 4, cy - 4);
            arrow.lineTo(right, cy);
            arrow.lineTo(right - 4, cy + 4);
            arrow.closeSubpath();
            p.drawPath(arrow);
            if (image == 4)
                p.drawRect(right - 7, cy - 1, 1, 2);
            break;
        }
        case 1: // I-beam: editing
            p.drawLine(right - 2, cy - 4, right - 2, cy + 4);
            p.drawLine(right - 4, cy - 4, right, cy - 4);
            p.drawLine(right - 4, cy + 4, right, cy + 4);
            break;
        case 2: // asterisk: inserting
            p.drawLine(right - 6, cy, right, cy);
            p.drawLine(right - 3, cy - 3, right - 3, cy + 3);
            p.drawLine(right - 5, cy - 2, right - 1, cy + 2);
            p.drawLine(right - 5, cy + 2, right - 1, cy - 2);
            break;
        case 3: // dot: selected
            p.drawRect(right - 3, cy - 1, 2, 2);
            break;
        }
    }

    TbnDBGrid *m_grid;
};

// The title row has the grid's row height, as every row has.
class TitleHeader : public QHeaderView
{
public:
    explicit TitleHeader(TbnDBGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        // The header counts the view's columns and the collection counts hidden ones too, so the
        // number must be translated. With collection column 1 hidden, section 1 of the header is
        // collection column 2.
        const TbnColumn *column = m_grid->Columns()[m_grid->GridColumn(logicalIndex)];
        QPalette colours = palette();
        if (column)
            colours.setColor(QPalette::Button, column->TitleColor());
        paintFixedCell(*painter, rect, colours);
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->setFont(column ? column->TitleFont() : font());
        if (column)
            painter->drawText(rect.adjusted(2, 2, -1, -1),
                              int(column->TitleAlignment() | Qt::AlignTop) | Qt::TextWordWrap | Qt::TextExpandTabs,
                              column->TitleCaption());
        painter->restore();
    }

private:
    TbnDBGrid *m_grid;
};

// The scroll bar tells where the current record is among the records: its thumb stands at the
// record (a page of the shown rows long, over the records and a page), whichever row is at the
// top, and a drag of the thumb moves the record to where it is dropped. The rows themselves
// scroll through the bar's own value, as the view keeps the record in sight.
class RecordScrollBar : public QScrollBar
{
public:
    explicit RecordScrollBar(TbnDBGrid *grid) : QScrollBar(Qt::Vertical, grid), m_grid(grid) {}

    // The record the thumb is being dragged to; -1 when no drag runs.
    int DraggedRecord() const { return m_grab >= 0 ? m_dragged : -1; }

protected:
    // Only the style option is changed, so the bar's real range and value stay the view's row
    // scrolling while the drawn thumb follows the record. With 100 rows the option runs from 0 to
    // 99 and record 99 puts the thumb at the very end. With no rows, no current record or nothing
    // to scroll, the ordinary look is kept.
    void initStyleOption(QStyleOptionSlider *option) const override
    {
        QScrollBar::initStyleOption(option);
        const int rows = m_grid->DataLink()->rowCount();
        const int current = m_grid->DataLink()->CurrentRow();
        if (rows <= 0 || current < 0 || option->maximum <= option->minimum)
            return;
        option->minimum = 0;
        option->maximum = rows - 1;
        option->sliderPosition = option->sliderValue = m_grab >= 0 ? m_dragged : current;
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The thumb is measured before the base class handles the press, so the test uses the
        // thumb as the user saw it. The offset inside the thumb is kept so that it does not jump
        // to the pointer, and the dragged record starts at the current one for the same reason.
        const QRect thumb = part(QStyle::SC_ScrollBarSlider);
        const QPoint at = event->position().toPoint();
        m_grab = event->button() == Qt::LeftButton && thumb.contains(at) ? at.y() - thumb.y() : -1;
        m_dragged = m_grid->DataLink()->CurrentRow();
        QScrollBar::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The dragged record is worked out before the base handler runs, because the slider action
        // that handler may trigger reads it through DraggedRecord.
        if (m_grab >= 0) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect groove = part(QStyle::SC_ScrollBarGroove);
            const int span = groove.height() - part(QStyle::SC_ScrollBarSlider).height();
            // The thumb's top edge is scaled over the free part of the groove. With a groove of
            // 200 pixels, a thumb of 20 and records 0 to 99, a top edge at 90 of the free 180
            // gives record 50. Positions beyond either end are held at the first or last record.
            m_dragged = QStyle::sliderValueFromPosition(option.minimum, option.maximum,
                                                        int(event->position().y()) - m_grab - groove.y(), span);
        }
        QScrollBar::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The grab is dropped only after the base handler, so an action triggered by the release
        // still finds the dragged record. The repaint then puts the thumb back at the current
        // record.
        QScrollBar::mouseReleaseEvent(event);
        m_grab = -1;
        update();
    }

private:
    // Going through the overridden initStyleOption makes the measured parts agree with the thumb
    // as drawn, including during a drag.
    QRect part(QStyle::SubControl control) const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    }

    TbnDBGrid *m_grid;
    int m_grab = -1;   // where on the thumb the drag holds it
    // Has a meaning only while m_grab is not negative; DraggedRecord hides it otherwise.
    int m_dragged = 0;
};

} // namespace

// The data passes from the dataset through m_link, which has all the columns of the collection,
// and m_view, which drops the hidden ones, to the table. Column numbers of the table are therefore
// not those of m_columns: GridColumn and ViewIndex translate between them. Rows are numbered alike
// in both.
TbnDBGrid::TbnDBGrid(QWidget *parent)
    : QTableView(parent), m_link(new TbnGridDataLink(this)), m_view(new TVisibleColumns(m_link, {}, this))
{
    setVerticalHeader(new IndicatorHeader(this));
    setHorizontalHeader(new TitleHeader(this));
    setItemDelegate(new TbnGridDelegate(this));
    // The view must not select by itself on clicks and keys. Selected records are kept in
    // m_bookmarks, and the row highlight of dgRowSelect is set by syncCurrent directly on the
    // selection model, which this mode does not prevent.
    setSelectionMode(QAbstractItemView::NoSelection);
    setWordWrap(true);
    setMouseTracking(true);
    // Scrolling by item makes the bar's position a row number, which scrollBarAction relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Measured once: owners may make rows several lines tall and the grid keeps that.
    m_rowHeight = QFontMetrics(font()).height() + 3 + 1;
    // Qt's own minimum would otherwise stretch rows that SetDefaultRowHeight makes very low.
    verticalHeader()->setMinimumSectionSize(1);
    // Narrow columns (a blank marker column of 20 pixels) keep the width they are given.
    horizontalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    horizontalHeader()->setFixedHeight(m_rowHeight);
    setModel(m_view);
    connect(m_link, &TbnGridDataLink::currentMoved, this, &TbnDBGrid::syncCurrent);
    // The proxy connected itself to the link's reset in its constructor, and slots run in the
    // order of connection, so the view has been rebuilt by the time the widths are applied here.
    connect(m_link, &QAbstractItemModel::modelReset, this, &TbnDBGrid::applyColumnAttributes);
    // A width dragged by the user is stored in its column. The lock tells this apart from widths
    // set by applyColumnAttributes, and raising it around SetWidth keeps a LayoutChanged reached
    // from there from rebuilding the layout in the middle of the drag.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_layoutLock > 0)
            return;
        ++m_layoutLock;
        if (TbnColumn *c = m_columns[GridColumn(logical)])
            c->SetWidth(size);
        --m_layoutLock;
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &TbnDBGrid::userMovedSection);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (TbnColumn *c = m_columns[GridColumn(column)])
            emit TitleClick(c);
    });
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const int view = horizontalHeader()->logicalIndexAt(pos);
        if (view >= 0)
            showColumnMenu(GridColumn(view), horizontalHeader()->viewport()->mapToGlobal(pos));
    });
    setVerticalScrollBar(new RecordScrollBar(this));
    // Qt emits actionTriggered after the slider position has changed but before the value has, so
    // the handler can read the wanted position from the bar.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TbnDBGrid::scrollBarAction);
    // Comes last because it ends in LayoutChanged, which needs the headers, the model and the
    // connections in place.
    SetOptions(kDefaultGridOptions);
}

TbnDBGrid::~TbnDBGrid()
{
    // The overlays live in the grid's parent; they must not outlive the grid's dataset binding.
    delete m_memo;
    delete m_rich;
    m_link->SetDataSet(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Settings and layout

void TbnDBGrid::SetDataSource(DataSet *dataSet)
{
    if (m_ds == dataSet)
        return;
    // Everything tied to the old dataset goes before m_ds changes: the overlays showing its
    // fields, the bookmarks of its records and the connections to its signals.
    hideOverlays();
    m_bookmarks.Clear();
    clearSelection();
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    // The overlays are kept but unbound; openOverlay binds them to the new dataset when one is
    // next shown.
    if (m_memo)
        m_memo->SetDataSource(nullptr);
    if (m_rich)
        m_rich->SetDataSource(nullptr);
    // Bookmarks and an open overlay do not outlast a closing or reopening of the dataset, as they
    // refer to records of the earlier opening.
    if (m_ds)
        connect(m_ds, &DataSet::activeChanged, this, [this] {
            hideOverlays();
            m_bookmarks.Clear();
        });
    // The link must know the new dataset before LayoutChanged maps the columns to its fields.
    m_link->SetDataSet(dataSet);
    LayoutChanged();
}

// Options that exclude each other are settled before they are stored: with dgRowSelect the editing
// flags are removed, so a caller passing dgRowSelect and dgEditing reads back no dgEditing.
// Leaving dgMultiSelect drops the selected records, since nothing would show them any more.
void TbnDBGrid::SetOptions(TDBGridOptions options)
{
    if (options & dgRowSelect)
        options &= ~(dgEditing | dgAlwaysShowEditor);
    if (!(options & dgMultiSelect))
        m_bookmarks.Clear();
    m_options = options;
    setShowGrid(options & (dgColLines | dgRowLines));
    horizontalHeader()->setVisible(options & dgTitles);
    verticalHeader()->setVisible(options & dgIndicator);
    horizontalHeader()->setSectionsMovable(options & dgColumnResize);
    horizontalHeader()->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setTabKeyNavigation(options & dgTabs);
    setSelectionBehavior((options & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // No mouse trigger is set here: a click opens an editor only through mouseReleaseEvent, which
    // first checks that the cell was already current.
    EditTriggers triggers = NoEditTriggers;
    if (options & dgEditing)
        triggers = EditKeyPressed | AnyKeyPressed;
    if (options & dgAlwaysShowEditor)
        triggers |= CurrentChanged;
    setEditTriggers(triggers);
    LayoutChanged();
}

void TbnDBGrid::SetImeMode(TImeMode mode)
{
    m_imeMode = mode;
}

void TbnDBGrid::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    LayoutChanged();
}

void TbnDBGrid::SetDefaultDrawing(bool on)
{
    m_defaultDrawing = on;
    viewport()->update();
}

// Heights below 1 are raised to 1. The title row follows the rows, and the overlays are hidden
// because they were placed over a cell of the old height.
void TbnDBGrid::SetDefaultRowHeight(int height)
{
    m_rowHeight = std::max(1, height);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    horizontalHeader()->setFixedHeight(m_rowHeight);
    hideOverlays();
}

// Covers the grid's read-only flag and the dataset only. Whether dgEditing is set is a separate
// question, which callers ask where it matters. A true result also guarantees that m_ds is not
// null.
bool TbnDBGrid::CanModify() const
{
    return !m_readOnly && m_ds && m_ds->Active();
}

// The lock swallows nested calls, so the column changes made while rebuilding cannot start another
// rebuild. The columns must be final before the field map is made, and the map before the
// attributes are applied.
void TbnDBGrid::LayoutChanged()
{
    if (m_layoutLock > 0)
        return;
    ++m_layoutLock;
    buildDefaultColumns();
    m_link->DefineFieldMap();
    --m_layoutLock;
    applyColumnAttributes();
}

void TbnDBGrid::buildDefaultColumns()
{
    // Each way out of this method has to pass EndUpdate, the early return for customized columns
    // included.
    m_columns.BeginUpdate();
    // A stored column after a built one: the columns become the stored ones alone.
    bool built = false, storedAfterBuilt = false;
    for (int c = 0; c < m_columns.Count(); ++c) {
        // For example, built columns A and B followed by a stored C set storedAfterBuilt, and only
        // C is left. A stored column followed by built ones does not.
        built = built || !m_columns[c]->Stored();
        storedAfterBuilt = storedAfterBuilt || (built && m_columns[c]->Stored());
    }
    if (storedAfterBuilt)
        for (int c = m_columns.Count() - 1; c >= 0; --c)
            if (!m_columns[c]->Stored())
                m_columns.Remove(c);
    // Customized columns are left as they are, whatever fields the dataset has.
    if (m_columns.Customized()) {
        m_columns.EndUpdate();
        return;
    }
    // Default columns follow the visible fields, in field order, keeping the settings of a field
    // that stays.
    std::vector<QString> wanted;
    // A missing or closed dataset leaves the list empty, so the default columns are all removed
    // below.
    if (m_ds && m_ds->Active())
        for (const FieldDef &def : m_ds->FieldDefs())
            if (def.visible)
                wanted.push_back(def.name);
    // Runs from the end because removing a column shifts those after it.
    for (int c = m_columns.Count() - 1; c >= 0; --c)
        if (std::find(wanted.begin(), wanted.end(), m_columns[c]->FieldName()) == wanted.end())
            m_columns.Remove(c);
    // After each turn the first i + 1 columns match the wanted fields, so the search starts at i.
    // From columns A, C and wanted B, A, C, the first turn inserts B at 0, and the next two find A
    // and C already in place.
    for (size_t i = 0; i < wanted.size(); ++i) {
        int found = -1;
        for (int c = int(i); c < m_columns.Count(); ++c)
            if (m_columns[c]->FieldName() == wanted[i])
                found = c;
        if (found < 0)
            m_columns.AddBuilt(int(i), wanted[i]);
        else
            m_columns.Move(found, int(i));
    }
    m_columns.EndUpdate();
}

// The hidden columns are set first, since widths are given by view column and those numbers depend
// on what is hidden. The lock keeps the resulting sectionResized signals from being written back
// to the columns.
void TbnDBGrid::applyColumnAttributes()
{
    horizontalHeader()->viewport()->update();
    viewport()->update();
    ++m_layoutLock;
    QVector<int> hidden;
    for (int c = 0; c < m_columns.Count(); ++c)
        if (!m_columns[c]->Visible())
            hidden.push_back(c);
    m_view->SetHidden(hidden);
    for (int c = 0; c < m_columns.Count(); ++c)
        if (const int view = m_view->ViewColumn(c); view >= 0)
            setColumnWidth(view, m_columns[c]->Width());
    --m_layoutLock;
    // The selected column may have been hidden or removed. It is replaced here without ColExit and
    // ColEnter, as this is no move by the user.
    if (m_view->ViewColumn(m_selectedColumn) < 0)
        m_selectedColumn = nearestShownColumn(m_selectedColumn);
    syncCurrent();
}

// A hidden column hands the selection to the nearest shown column on its left, else on its right.
int TbnDBGrid::nearestShownColumn(int column) const
{
    // The column may lie beyond a collection that has shrunk, so the start is capped: column 5 of
    // a remaining 3 begins the search at 2. With column 1 of 3 hidden, 0 is tried first and then
    // 2.
    for (int c = std::min(column, m_columns.Count()) - 1; c >= 0; --c)
        if (m_view->ViewColumn(c) >= 0)
            return c;
    for (int c = column + 1; c < m_columns.Count(); ++c)
        if (m_view->ViewColumn(c) >= 0)
            return c;
    // With no column shown the selection rests on 0, which may name no column at all; that is why
    // users of m_selectedColumn test the column for null.
    return 0;
}

void TbnDBGrid::userMovedSection(int, int from, int to)
{
    if (m_layoutLock > 0)
        return;
    // The collection takes the new order (and keeps it: moved columns are the user's own), and
    // the header goes back to showing it one to one.
    ++m_layoutLock;
    // Moving the section back emits sectionMoved again, and the lock makes that second call return
    // at once. Afterwards visual and logical positions agree, so the signal's visual positions can
    // be passed to GridColumn.
    horizontalHeader()->moveSection(to, from);
    --m_layoutLock;
    // Hidden columns keep their places among the others.
    from = GridColumn(from);
    to = GridColumn(to);
    // The selected column is remembered by its field, because its number may change with the move.
    const QString selected = m_columns[m_selectedColumn] ? m_columns[m_selectedColumn]->FieldName() : QString();
    m_columns.BeginUpdate();
    // Giving each caption its own text is not idle. Default columns would be put back in field
    // order by the next buildDefaultColumns, and this turns them into customized ones, which it
    // leaves alone.
    if (!m_columns.Customized()) {
        for (int c = 0; c < m_columns.Count(); ++c)
            m_columns[c]->SetTitleCaption(m_columns[c]->TitleCaption());
    }
    m_columns.Move(from, to);
    m_columns.EndUpdate();
    // ColumnOfField gives -1 when the field is not found, and the first column is taken then.
    m_selectedColumn = std::max(0, ColumnOfField(selected));
    syncCurrent();
    emit ColumnMoved(from, to);
}

// ---------------------------------------------------------------------------------------------
// Columns and the cursor

Field TbnDBGrid::SelectedField() const
{
    return m_link->FieldOfColumn(m_selectedColumn);
}

int TbnDBGrid::SelectedIndex() const
{
    return m_selectedColumn;
}

void TbnDBGrid::SetSelectedIndex(int column)
{
    selectColumn(column);
}

int TbnDBGrid::ColumnOfField(const QString &fieldName) const
{
    for (int c = 0; c < m_columns.Count(); ++c)
        if (m_columns[c]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// A hidden column has no place in the view, so the result is then an invalid index, which
// syncCurrent checks for.
QModelIndex TbnDBGrid::ViewIndex(int row, int column) const
{
    return m_view->mapFromSource(m_link->index(row, column));
}

QModelIndex TbnDBGrid::LinkIndex(const QModelIndex &viewIndex) const
{
    return m_view->mapToSource(viewIndex);
}

// A hidden column counts as 0 wide.
int TbnDBGrid::ColumnWidth(int column) const
{
    const int view = m_view->ViewColumn(column);
    return view < 0 ? 0 : columnWidth(view);
}

int TbnDBGrid::GridColumn(int viewColumn) const
{
    return m_view->SourceColumn(viewColumn);
}

// A number out of range or the column already selected changes nothing and emits nothing. ColExit
// is emitted while the old column is still selected and ColEnter once the new one is, so handlers
// of either can read SelectedIndex.
void TbnDBGrid::selectColumn(int column)
{
    if (column < 0 || column >= m_columns.Count() || column == m_selectedColumn)
        return;
    // An overlay of the column being left goes with it.
    const QString leaving = m_columns[m_selectedColumn] ? m_columns[m_selectedColumn]->FieldName() : QString();
    if (m_memo && m_memo->isVisible() && m_memo->DataField() == leaving)
        m_memo->hide();
    if (m_rich && m_rich->isVisible() && m_rich->DataField() == leaving)
        m_rich->hide();
    emit ColExit();
    m_selectedColumn = column;
    syncCurrent();
    emit ColEnter();
}

// The dataset decides where the cursor is, and the view's current cell is made to follow. Setting
// the current index calls currentChanged, which would move the dataset in turn; m_syncing stops
// that loop.
void TbnDBGrid::syncCurrent()
{
    if (m_syncing > 0)
        return;
    ++m_syncing;
    const int row = m_link->CurrentRow();
    const QModelIndex target = ViewIndex(row, m_selectedColumn);
    if (target != currentIndex()) {
        // Only a change of row hides the overlays here; a change of column is dealt with in
        // selectColumn.
        if (currentIndex().row() != row)
            hideOverlays();
        if (target.isValid())
            selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        else
            selectionModel()->clearCurrentIndex();
    }
    if (target.isValid() && (m_options & dgRowSelect))
        selectionModel()->select(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    --m_syncing;
    // Repainted even when the cell stayed the same, because the record may have gone into or out
    // of editing, which changes its glyph.
    viewport()->update();
    verticalHeader()->viewport()->update();
    verticalScrollBar()->update();   // its thumb stands at the record
}

// Takes moves that start in the view, such as a Tab step returned by moveCursor, over to the grid
// and the dataset. The column is handled first, so ColExit and ColEnter are emitted while the old
// record is still current.
void TbnDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_syncing > 0 || !current.isValid())
        return;
    if (const int column = GridColumn(current.column()); column != m_selectedColumn)
        selectColumn(column);
    if (current.row() != m_link->CurrentRow())
        moveToRow(current.row());
}

// The row being inserted is no record to go to yet, so it is skipped. ViewRow turns the grid's row
// into the dataset's, and record numbers start at 1: dataset row 0 is record 1.
void TbnDBGrid::moveToRow(int row)
{
    if (!m_ds || !m_ds->Active() || m_link->IsInsertRow(row))
        return;
    const int viewRow = m_link->ViewRow(row);
    try {
        m_ds->SetRecNo(viewRow + 1);
    } catch (const std::exception &e) {
        // The record being left refuses to be posted: it stays current.
        Platform::showMessage(QString::fromUtf8(e.what()), QApplication::applicationName(), Platform::MsgIcon::Error);
    }
    // Also needed after a refused move, to bring the view's cursor back to the record that stayed
    // current.
    syncCurrent();
}

QWidget *TbnDBGrid::openEditor() const
{
    return state() == EditingState ? static_cast<TbnGridDelegate *>(itemDelegate())->OpenEditor() : nullptr;
}

// Returns false when the field refused the text. closeEditor then leaves the editor open, and that
// is how the refusal is recognised. Callers must give up their move or deletion in that case. With
// no editor open the result is true.
bool TbnDBGrid::commitEditor()
{
    if (QWidget *editor = openEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
        return openEditor() != editor;
    }
    return true;
}

// A text the field refuses is told to the user; the editor keeps it (closeEditor below) so that
// it can be put right or taken back with Escape.
void TbnDBGrid::commitData(QWidget *editor)
{
    // The message box takes the focus from the editor, which commits once more; that inner commit
    // is ignored.
    if (m_reportingRefusal)
        return;
    m_refusedEditor = nullptr;
    // Throws away an error left from earlier, so that what is read after the commit belongs to
    // this commit.
    m_link->takeLastError();
    QTableView::commitData(editor);
    const QString refusal = m_link->takeLastError();
    if (refusal.isEmpty())
        return;
    m_refusedEditor = editor;
    // A click commits twice (the editor's focus loss, then the press itself): one message.
    if (editor == m_toldEditor && refusal == m_toldRefusal)
        return;
    {
        const QScopedValueRollback reporting(m_reportingRefusal, true);
        Platform::showMessage(refusal, QApplication::applicationName(), Platform::MsgIcon::Warning);
    }
    m_toldEditor = editor;
    m_toldRefusal = refusal;
    // The remembered message is forgotten when control returns to the event loop. It thus silences
    // the second commit of the same click, while a later attempt with the same bad text is
    // reported again.
    QTimer::singleShot(0, this, [this] {
        m_toldEditor = nullptr;
        m_toldRefusal.clear();
    });
}

// The close that follows a refused commit (the key, the move or the click that committed) is
// not done: the editor gets the focus back. While the message is up, the closes its focus loss
// brings are not done either, and they leave the refusal standing for the one still to come.
void TbnDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Closing with RevertModelCache, as Escape does, gets through even after a refusal, so the
    // user can always give up the text. Otherwise a refusal holds back a single close once the
    // message is gone, as the mark is cleared here.
    if (editor && editor == m_refusedEditor && hint != QAbstractItemDelegate::RevertModelCache) {
        if (!m_reportingRefusal) {
            m_refusedEditor = nullptr;
            editor->setFocus();
        }
        return;
    }
    m_refusedEditor = nullptr;
    QTableView::closeEditor(editor, hint);
}

// Closes the editor without writing its text; a text worth keeping has to go through commitEditor
// first.
void TbnDBGrid::hideEditor()
{
    if (QWidget *editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

// ---------------------------------------------------------------------------------------------
// Drawing support

int TbnDBGrid::IndicatorOf(int row) const
{
    if (!m_ds || !m_ds->Active())
        return -1;
    const bool current = row == m_link->CurrentRow();
    // A negative row has no record in the dataset and so no bookmark to look up.
    const int viewRow = m_link->ViewRow(row);
    const bool selected = (m_options & dgMultiSelect) && viewRow >= 0 && m_bookmarks.Count() > 0
                          && m_bookmarks.Contains(m_ds->BookmarkOfRow(viewRow));
    // Editing and inserting go before selection: a selected record being edited shows the I-beam,
    // not the arrow with the dot.
    if (current) {
        if (m_ds->State() == DataSetState::Edit)
            return 1;
        if (m_ds->State() == DataSetState::Insert)
            return 2;
        return selected ? 4 : 0;
    }
    return selected ? 3 : -1;
}

// The index must be the link's, not the view's, because its column is compared with
// m_selectedColumn. Records selected with dgMultiSelect are highlighted across the row even
// without the focus; the current cell or row needs the focus or dgAlwaysShowSelection.
bool TbnDBGrid::HighlightCell(const QModelIndex &index) const
{
    if ((m_options & dgMultiSelect) && m_ds && m_ds->Active() && m_bookmarks.Count() > 0) {
        const int viewRow = m_link->ViewRow(index.row());
        if (viewRow >= 0 && m_bookmarks.Contains(m_ds->BookmarkOfRow(viewRow)))
            return true;
    }
    const bool focused = hasFocus() || (m_options & dgAlwaysShowSelection);
    if (!focused || index.row() != m_link->CurrentRow())
        return false;
    return (m_options & dgRowSelect) || (index.column() == m_selectedColumn && state() != EditingState);
}

// The overlays are not children of the viewport and would stay in place while their cell scrolls
// away, so they are hidden.
void TbnDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    hideOverlays();
    verticalHeader()->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

int TbnDBGrid::visibleRowCount() const
{
    // Counts whole rows only: 205 pixels with rows of 20 give 10. At least 1 is returned, so the
    // page keys still move in a very low grid.
    return std::max(1, viewport()->height() / std::max(1, m_rowHeight));
}

// Ctrl+Tab leaves the grid even with no open dataset. Keys handleKey does not take go on to
// QTableView, which opens editors and turns Tab into a moveCursor call.
void TbnDBGrid::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        LeaveByTab(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (m_ds && m_ds->Active() && handleKey(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TbnDBGrid::handleKey(QKeyEvent *event)
{
    DataSet &ds = *m_ds;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool rowSelect = m_options & dgRowSelect;
    // True while the new record stands after the last one; Up and Down treat such a record
    // differently from one inserted between others.
    const bool appending = ds.State() == DataSetState::Insert && ds.InsertPosition() >= ds.RecordCount();
    const int firstShown = std::max(0, rowAt(0));
    // rowAt gives -1 when the rows end above the bottom of the viewport, and the last row is then
    // the last one shown.
    const int lastShown = rowAt(viewport()->height() - 1) < 0 ? m_link->rowCount() - 1 : rowAt(viewport()->height() - 1);
    const auto move = [this](const std::function<void()> &step) { moveRecord(step); };
    std::vector<int> shown;
    // Collection numbers of the shown columns in screen order. With column 1 of four hidden the
    // list is 0, 2, 3; if 2 is selected, pos is 1 and a step to the right selects 3.
    for (int v = 0; v < horizontalHeader()->count(); ++v)
        shown.push_back(GridColumn(horizontalHeader()->logicalIndex(v)));
    const auto at = std::find(shown.begin(), shown.end(), m_selectedColumn);
    const int pos = at == shown.end() ? 0 : int(at - shown.begin());

    switch (event->key()) {
    // An appended record that nothing was typed into is dropped by Up instead of being posted.
    case Qt::Key_Up:
        if (ctrl)
            move([&] { moveToRow(firstShown); });
        else if (appending && !ds.Modified())
            move([&] { ds.Cancel(); });
        else
            doSelection(shift, -1);
        return true;
    case Qt::Key_Down:
        if (ctrl) {
            // An untouched new record is cancelled by Down when it stands among the others. At the
            // end the key does nothing, so holding it down does not add one blank record after
            // another.
            move([&] { moveToRow(lastShown); });
        } else if (ds.State() == DataSetState::Insert && !ds.Modified()) {
            if (!appending)
                move([&] { ds.Cancel(); });
        } else {
            doSelection(shift, 1);
            // When the step leaves the dataset at its end, a new record is appended, provided the
            // grid may be edited.
            if (ds.Eof() && CanModify() && (m_options & dgEditing))
                move([&] { ds.Append(); });
        }
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int dir = event->key() == Qt::Key_PageUp ? -1 : 1;
        if (ctrl)
            move([&] { moveToRow(dir < 0 ? firstShown : lastShown); });
        else
            move([&] { ds.MoveBy(dir * visibleRowCount()); });
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = event->key() == Qt::Key_Home;
        // With Ctrl, with whole-row selection or with a single shown column these keys go to the
        // first or last record; otherwise they move along the columns.
        if (ctrl || rowSelect || shown.size() == 1)
            move([&] { home ? ds.First() : ds.Last(); });
        else if (!shown.empty())
            selectColumn(home ? shown.front() : shown.back());
        return true;
    }
    // While an editor is open the arrows are left to the base class. The direction below is -1 for
    // Left and 1 for Right in a left-to-right layout, and the reverse in a right-to-left one.
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (state() == EditingState)
            return false;
        // In a right-to-left layout the columns run from the right: the keys follow the screen.
        const int dir = (event->key() == Qt::Key_Left) != isRightToLeft() ? -1 : 1;
        if (rowSelect)
            move([&] { ds.MoveBy(dir); });
        else if (ctrl && !shown.empty())
            selectColumn(dir < 0 ? shown.front() : shown.back());
        else if (pos + dir >= 0 && pos + dir < int(shown.size()))
            selectColumn(shown[size_t(pos + dir)]);
        return true;
    }
    // The cancel is not wrapped in move, because moveRecord would first commit the very text
    // Escape is meant to discard.
    case Qt::Key_Escape:
        if (ds.State() == DataSetState::Edit || ds.State() == DataSetState::Insert)
            ds.Cancel();
        clearSelection();
        if (!(m_options & dgAlwaysShowEditor))
            hideEditor();
        syncCurrent();
        return true;
    case Qt::Key_Insert:
        if (ctrl || shift)
            return false;
        clearSelection();
        if (CanModify() && (m_options & dgEditing))
            move([&] { ds.Insert(); });
        return true;
    case Qt::Key_Delete:
        if (!ctrl)
            return false;
        DeleteRecords();
        return true;
    default:
        return false;
    }
}

// The common frame for moves by key and scroll bar: a text the field refuses stops the move before
// anything changes, the multiple selection is dropped, and an error from the step is shown. The
// view is brought into line with the dataset whether or not the step succeeded.
void TbnDBGrid::moveRecord(const std::function<void()> &step)
{
    if (!commitEditor())
        return;
    clearSelection();
    try {
        step();
    } catch (const std::exception &e) {
        Platform::showMessage(QString::fromUtf8(e.what()), QApplication::applicationName(), Platform::MsgIcon::Error);
    }
    syncCurrent();
}

// The scroll bar moves the record, as the keys do: a line past the first or last shown row
// makes the record there current, a page moves by the shown rows, the ends go to the first
// and last records, and the thumb to the record at its place.
void TbnDBGrid::scrollBarAction(int action)
{
    // An empty dataset is turned away here, as the clamp below needs an upper bound of at least 0.
    if (!m_ds || !m_ds->Active() || m_ds->IsEmpty() || m_syncing > 0)
        return;
    DataSet &ds = *m_ds;
    const int rows = m_link->rowCount();
    const int firstShown = std::max(0, rowAt(0));
    const int lastShown = rowAt(viewport()->height() - 1) < 0 ? rows - 1 : rowAt(viewport()->height() - 1);
    // With rows 0 to 9 shown of 100, a line down goes to row 10, while a line up asks for row -1
    // and is held at 0.
    const auto toRow = [&](int row) { moveRecord([&] { moveToRow(std::clamp(row, 0, rows - 1)); }); };
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        toRow(firstShown - 1);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        toRow(lastShown + 1);
        break;
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderPageStepAdd: {
        const int dir = action == QAbstractSlider::SliderPageStepSub ? -1 : 1;
        moveRecord([&] { ds.MoveBy(dir * visibleRowCount()); });
        break;
    }
    case QAbstractSlider::SliderToMinimum:
        moveRecord([&] { ds.First(); });
        break;
    case QAbstractSlider::SliderToMaximum:
        moveRecord([&] { ds.Last(); });
        break;
    case QAbstractSlider::SliderMove: {
        const QScrollBar *bar = verticalScrollBar();
        // The cast holds because the constructor installs a RecordScrollBar; another kind of bar
        // must not be set on this grid.
        const int dragged = static_cast<const RecordScrollBar *>(bar)->DraggedRecord();
        if (dragged >= 0) {
            if (dragged >= rows - 1)
                moveRecord([&] { ds.Last(); });
            else
                toRow(dragged);
            break;
        }
        // Reached when the slider moves without a drag of the thumb. The position is then the row
        // at the top, and the bar's maximum is less than the last row by about a page, so reaching
        // it is taken as going to the last record.
        const int position = bar->sliderPosition();
        if (position >= bar->maximum())
            moveRecord([&] { ds.Last(); });
        else
            toRow(position);
        break;
    }
    default:
        break;
    }
}

// Ending m_selecting makes the next Shift+arrow set a new anchor.
void TbnDBGrid::clearSelection()
{
    m_bookmarks.Clear();
    m_selecting = false;
}

void TbnDBGrid::doSelection(bool shift, int direction)
{
    if (!commitEditor())
        return;
    bool addAfter = false;
    try {
        if ((m_options & dgMultiSelect) && shift) {
            // The first Shift+arrow fixes the anchor at the current record and selects it; the
            // record moved to is selected after the move.
            if (!m_selecting) {
                m_anchor = m_bookmarks.CurrentRow();
                m_bookmarks.SetCurrentRowSelected(true);
                m_selecting = true;
                addAfter = true;
            } else {
                // Moving back toward the anchor deselects the row being left.
                addAfter = m_ds->CompareBookmarks(m_bookmarks.CurrentRow(), m_anchor) != -direction;
                if (!addAfter)
                    m_bookmarks.SetCurrentRowSelected(false);
            }
        } else {
            clearSelection();
        }
        // The choice between adding and removing was made above, while the old record was current.
        // With the anchor at row 5, two Shift+Down select 5, 6 and 7; Shift+Up then finds 7 after
        // the anchor, deselects it and moves to 6, which stays selected.
        m_ds->MoveBy(direction);
        if (addAfter)
            m_bookmarks.SetCurrentRowSelected(true);
    } catch (const std::exception &e) {
        Platform::showMessage(QString::fromUtf8(e.what()), QApplication::applicationName(), Platform::MsgIcon::Error);
    }
    syncCurrent();
}

void TbnDBGrid::DeleteRecords()
{
    // CanModify is tested first, which also rules out a null m_ds. dgEditing is not asked for, so
    // records can be deleted in a grid with dgRowSelect too.
    if (!CanModify() || m_ds->IsEmpty() || !commitEditor())
        return;
    // The selected records go, even a single one that is not the current record.
    const bool selection = m_bookmarks.Count() > 0;
    const bool several = m_bookmarks.Count() > 1;
    if (m_options & dgConfirmDelete) {
        const QString question = several ? QStringLiteral("Удалить все выделенные записи?") : QStringLiteral("Удалить запись?");
        // Cancel is the default button, so a hasty Enter deletes nothing.
        if (Platform::showMessage(question, QApplication::applicationName(), Platform::MsgIcon::Question,
                                  {Platform::MsgButton::Ok, Platform::MsgButton::Cancel}, Platform::MsgButton::Cancel)
            != Platform::MsgButton::Ok)
            return;
    }
    try {
        if (selection)
            m_bookmarks.Delete();
        else
            m_ds->Delete();
    } catch (const std::exception &e) {
        Platform::showMessage(QString::fromUtf8(e.what()), QApplication::applicationName(), Platform::MsgIcon::Error);
    }
    // The bookmarks may name records that are gone now, so none are kept, even after an error.
    clearSelection();
    syncCurrent();
}

// Tab stops only where something can be entered: neither the column nor its field may be
// read-only.
bool TbnDBGrid::tabStop(int column) const
{
    const TbnColumn *c = m_columns[column];
    const Field f = m_link->FieldOfColumn(column);
    return c && c->Visible() && !c->ReadOnly() && f.IsValid() && !f.ReadOnly();
}

// Only the Tab steps are redefined. The index returned becomes the current one, and currentChanged
// then moves the column and the dataset.
QModelIndex TbnDBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if ((cursorAction != MoveNext && cursorAction != MovePrevious) || !m_ds || !m_ds->Active()
        || (modifiers & Qt::AltModifier))
        return QTableView::moveCursor(cursorAction, modifiers);
    // The next editable column in display order, wrapping to the next or prior record.
    const int step = cursorAction == MoveNext ? 1 : -1;
    const int count = horizontalHeader()->count();
    int row = m_link->CurrentRow();
    int visual = horizontalHeader()->visualIndex(m_view->ViewColumn(m_selectedColumn));
    // The limit of two passes over the columns ends the search when no column can be edited. From
    // the last of 3 columns a step forward gives position 3, which wraps to 0 on the next row;
    // beyond the first or last row the cursor stays where it is.
    for (int i = 0; i < 2 * count; ++i) {
        visual += step;
        if (visual < 0 || visual >= count) {
            visual = step > 0 ? 0 : count - 1;
            row += step;
            if (row < 0 || row >= m_link->rowCount())
                return currentIndex();
        }
        const int column = GridColumn(horizontalHeader()->logicalIndex(visual));
        if (tabStop(column))
            return ViewIndex(row, column);
    }
    return currentIndex();
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TbnDBGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = LinkIndex(indexAt(event->position().toPoint()));
    if (!m_ds || !m_ds->Active() || !index.isValid()) {
        QTableView::mousePressEvent(event);
        return;
    }
    // Noted before the press moves anything: the release opens an editor only if the cell was
    // current already, so a first click selects and a second one edits.
    m_pressWasCurrent = index.row() == m_link->CurrentRow() && index.column() == m_selectedColumn
                        && event->button() == Qt::LeftButton;
    m_pressedIndex = index;
    // A refused text keeps its editor, and the whole press is dropped.
    if (!commitEditor())
        return;
    hideEditor();
    setFocus(Qt::MouseFocusReason);
    if (index.column() != m_selectedColumn)
        selectColumn(index.column());
    const int row = index.row();
    if (row != m_link->CurrentRow())
        moveToRow(row);
    // The row is compared again because moveToRow may have been refused; without this the record
    // that stayed current would be selected in place of the clicked one. Ctrl toggles the record,
    // a plain click leaves it as the only one selected.
    if ((m_options & dgMultiSelect) && event->button() == Qt::LeftButton && row == m_link->CurrentRow()) {
        m_selecting = false;
        if (event->modifiers() & Qt::ControlModifier) {
            m_bookmarks.SetCurrentRowSelected(!m_bookmarks.CurrentRowSelected());
        } else {
            m_bookmarks.Clear();
            m_bookmarks.SetCurrentRowSelected(true);
        }
    }
    // The view's own handling (double clicks, drags) without moving its current cell again.
    ++m_syncing;
    // With m_syncing raised, currentChanged ignores whatever the base class does to the current
    // cell, and syncCurrent corrects it afterwards.
    QTableView::mousePressEvent(event);
    --m_syncing;
    syncCurrent();
}

void TbnDBGrid::showColumnMenu(int column, const QPoint &globalPos)
{
    const TbnColumn *c = m_columns[column];
    if (c && c->PopupMenu())
        c->PopupMenu()->popup(globalPos);
}

void TbnDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    const QModelIndex index = LinkIndex(indexAt(event->position().toPoint()));
    if (event->button() == Qt::RightButton && index.isValid()) {
        showColumnMenu(index.column(), event->globalPosition().toPoint());
        return;
    }
    // A click counts only when the button is released over the cell it was pressed on.
    if (event->button() != Qt::LeftButton || !index.isValid() || index != m_pressedIndex || !m_ds || !m_ds->Active())
        return;
    TbnColumn *column = m_columns[index.column()];
    if (column && column->EditorType == edsDefault && m_pressWasCurrent && (m_link->flags(index) & Qt::ItemIsEditable))
        edit(ViewIndex(index.row(), index.column()), EditKeyPressed, event);
    // Columns with an overlay open it at the first click, unlike the plain editor above; for plain
    // columns this call does nothing.
    openOverlay(index.column());
    emit CellClick(column);
}

// The index is the view's, hence GridColumn before the collection is asked. Overlay columns accept
// key triggers only, so with dgAlwaysShowEditor a mere move of the cursor does not open an
// overlay.
bool TbnDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const TbnColumn *column = index.isValid() ? m_columns[GridColumn(index.column())] : nullptr;
    if (!column || column->EditorType == edsDefault)
        return QTableView::edit(index, trigger, event);
    // Overlay columns edit in their overlay, opened by a key as by a click.
    if (!(trigger & (EditKeyPressed | AnyKeyPressed)) || index != currentIndex() || !(index.flags() & Qt::ItemIsEditable))
        return false;
    openOverlay(GridColumn(index.column()));
    QWidget *overlay = column->EditorType == edsMemo ? static_cast<QWidget *>(m_memo) : static_cast<QWidget *>(m_rich);
    // openOverlay reports no failure, so whether the overlay is visible tells if it worked.
    if (!overlay || !overlay->isVisible())
        return false;
    // The character that opened the overlay is passed on to it; otherwise the first letter typed
    // would be lost.
    if (event && event->type() == QEvent::KeyPress && trigger == AnyKeyPressed)
        QApplication::sendEvent(overlay, event);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Overlays

void TbnDBGrid::openOverlay(int column)
{
    const TbnColumn *c = m_columns[column];
    const Field field = m_link->FieldOfColumn(column);
    if (!c || c->EditorType == edsDefault || !(m_options & dgEditing) || !field.IsValid())
        return;
    // The overlay belongs to the grid's parent so that it can reach beyond the grid's edge. Its
    // place is therefore converted from viewport to parent coordinates, and it is made slightly
    // larger than the cell: a cell of 100 by 20 gets 104 by 24.
    QWidget *host = parentWidget() ? parentWidget() : this;
    const QRect cell = visualRect(ViewIndex(m_link->CurrentRow(), column));
    const QRect place(viewport()->mapTo(host, cell.topLeft()), cell.size() + QSize(4, 4));
    QWidget *overlay = nullptr;
    try {
        if (c->EditorType == edsRTF) {
            // Each overlay is created on first use and then shared by the columns of its kind,
            // which is why the settings below are made at every opening. The event filter gives
            // the grid the overlay's Tab key.
            if (!m_rich) {
                m_rich = new TbnDBRichEdit(host);
                m_rich->installEventFilter(this);
            }
            overlay = m_rich;
            m_rich->SetDataSource(m_ds);
            m_rich->SetDataField(field.FieldName());
        } else {
            if (!m_memo) {
                m_memo = new TbnTntDBMemo(host);
                m_memo->installEventFilter(this);
                // The memo wraps its lines in the cell's width.
                m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                QPalette cream = m_memo->palette();
                cream.setColor(QPalette::Base, QColor(0xFF, 0xFB, 0xF0));
                m_memo->setPalette(cream);
            }
            overlay = m_memo;
            m_memo->TypeBlob = c->TypeBlob;
            m_memo->SetDataSource(m_ds);
            m_memo->SetDataField(field.FieldName());
            m_memo->SetReadOnly(c->ReadOnly());
            QPalette colours = m_memo->palette();
            colours.setColor(QPalette::Base, c->Color());
            colours.setColor(QPalette::Text, palette().color(QPalette::Text));
            m_memo->setPalette(colours);
        }
        overlay->setAccessibleName(c->TitleCaption());
        ApplyImeMode(overlay, c->ImeMode());
        overlay->setGeometry(place);
        overlay->setEnabled(true);
        overlay->show();
        // As a sibling of the grid the overlay could lie beneath it, so it is raised.
        overlay->raise();
        // This takes the focus from the grid; focusOutEvent recognises the overlay through
        // ownsWidget and leaves it open.
        overlay->setFocus(Qt::MouseFocusReason);
    } catch (const std::exception &) {
        if (overlay)
            overlay->hide();
    }
}

bool TbnDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The type is checked first: an overlay being destroyed still passes its last events here,
    // and comparing it with a typed guard then would cast a half-destroyed object.
    if (event->type() != QEvent::KeyPress || !watched || (watched != m_memo && watched != m_rich))
        return QTableView::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return QTableView::eventFilter(watched, event);
    // The overlay has written every change into its field already: nothing typed is lost.
    const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    // Without dgTabs, or with Ctrl, Tab goes to the next widget of the window instead of the next
    // cell.
    if (!(m_options & dgTabs) || (key->modifiers() & Qt::ControlModifier)) {
        LeaveByTab(backwards);
        return true;
    }
    // The grid takes the focus and gets a fresh Tab of its own, which reaches moveCursor by the
    // usual way. The new event carries no modifier but Shift, so it cannot be taken for Ctrl+Tab.
    hideOverlays();
    setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                  backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(this, &tab);
    return true;
}

void TbnDBGrid::LeaveByTab(bool backwards)
{
    // The focus returns to the grid first, so the step to the neighbouring widget is counted from
    // the grid and not from an overlay or cell editor.
    hideOverlays();
    setFocus(Qt::TabFocusReason);
    // The scroll area's step, not the item view's: that one moves between the cells with dgTabs.
    QAbstractScrollArea::focusNextPrevChild(!backwards);
}

void TbnDBGrid::hideOverlays()
{
    for (QWidget *overlay : {static_cast<QWidget *>(m_memo), static_cast<QWidget *>(m_rich)})
        if (overlay && overlay->isVisible())
            overlay->hide();
}

// Cell editors are found through their chain of parents up to the grid. The overlays hang on the
// grid's parent and have to be compared by themselves. A null widget belongs to nobody.
bool TbnDBGrid::ownsWidget(const QWidget *widget) const
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == this || w == m_memo || w == m_rich)
            return true;
    return false;
}

void TbnDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // Nothing is ended while a popup menu is open or the focus only moves to an editor or overlay
    // of this grid.
    if (event->reason() == Qt::PopupFocusReason || ownsWidget(QApplication::focusWidget()) || !m_ds || !m_ds->Active())
        return;
    // Must be read before the overlays are hidden. A new record left without changes is cancelled
    // under dgCancelOnExit only if no overlay was open.
    const bool overlayShown = (m_memo && m_memo->isVisible()) || (m_rich && m_rich->isVisible());
    hideOverlays();
    try {
        if ((m_options & dgCancelOnExit) && !overlayShown && m_ds->State() == DataSetState::Insert && !m_ds->Modified())
            m_ds->Cancel();
        else
            commitEditor();
    } catch (const std::exception &e) {
        // The record cannot take the edit: the user stays on it.
        setFocus();
        Platform::showMessage(QString::fromUtf8(e.what()), QApplication::applicationName(), Platform::MsgIcon::Error);
    }
}

// ---------------------------------------------------------------------------------------------
// Tooltips

QString TbnDBGrid::ToolTipAt(const QPoint &viewportPoint) const
{
    // No tip is shown while a cell or record is being edited, while the dataset has its controls
    // disabled, or when there are no records.
    if (!m_toolTips || !m_ds || !m_ds->Active() || state() == EditingState || m_ds->State() != DataSetState::Browse
        || m_ds->ControlsDisabled() || m_ds->IsEmpty())
        return {};
    const QModelIndex index = LinkIndex(indexAt(viewportPoint));
    const TbnColumn *column = index.isValid() ? m_columns[index.column()] : nullptr;
    const Field field = index.isValid() ? m_link->FieldOfColumn(index.column()) : Field();
    if (!column || column->ToolTipShow != ttsText || !field.IsValid())
        return {};
    const QVariant raw = m_link->RawValue(index.row(), index.column());
    if (!raw.isValid())
        return {};
    const QString text = field.IsBlob() ? BlobValueWideTyped(field.Def(), raw, column->TypeBlob)
                                        : m_link->WideDisplayText(index.row(), index.column());
    const int width = ColumnWidth(index.column());
    // The text is wrapped as in the cell, 2 pixels in from each side, with practically no limit on
    // height. In a cell 100 wide and 20 high it wraps at 96; if that takes 32 pixels of height, 36
    // exceeds 20 and the tip appears. A text that fits gives an empty string.
    const QRect need = QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(1, width - 4), 1 << 20),
                                                         Qt::TextWordWrap | Qt::TextExpandTabs, text);
    if (width >= need.width() + 4 && rowHeight(index.row()) >= need.height() + 4)
        return {};
    return text;
}

QString TbnDBGrid::TitleToolTip(int column) const
{
    const TbnColumn *c = m_columns[column];
    if (!m_toolTips || !c)
        return {};
    const QString caption = c->TitleCaption();
    // The caption is measured on one line, so a title that fits only by wrapping still gets its
    // tip.
    const QRect need = QFontMetrics(horizontalHeader()->font()).boundingRect(caption);
    if (ColumnWidth(column) >= need.width() + 4 && horizontalHeader()->height() >= need.height() + 4)
        return {};
    return caption;
}

bool TbnDBGrid::viewportEvent(QEvent *event)
{
    // The event is answered here in full, so the base class adds no tip of its own. An empty text
    // also hides a tip left from another cell, and the cell's rectangle makes the tip vanish when
    // the pointer leaves it.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
        return true;
    }
    if (event->type() == QEvent::Leave)
        QToolTip::hideText();
    return QTableView::viewportEvent(event);
}
