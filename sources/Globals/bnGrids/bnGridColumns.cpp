// Column settings with their defaults from field and grid, the column collection, and the
// selected-row bookmarks of the data grid.
#include "bnGridColumns.h"

#include "bnExtraDBGrids.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TbnColumn

TbnColumn::TbnColumn(TbnDBGridColumns *owner, bool stored) : m_owner(owner), m_stored(stored) {}

// Everything a column inherits goes through here. A column without an owner, or whose collection
// has no grid, gets null, so each getter needs a fallback of its own for that case.
TbnDBGrid *TbnColumn::Grid() const
{
    return m_owner ? m_owner->Grid() : nullptr;
}

int TbnColumn::Index() const
{
    return m_owner ? m_owner->IndexOf(this) : -1;
}

// Every setter that affects layout or painting ends here. Structural means that the set of shown
// columns or their field binding changed and the grid must lay out again; otherwise it only takes
// over the attributes.
void TbnColumn::changed(bool structural)
{
    if (m_owner)
        m_owner->Changed(this, structural);
}

void TbnColumn::SetFieldName(const QString &name)
{
    if (m_fieldName == name)
        return;
    m_fieldName = name;
    changed(true);
}

// Looked up by name on each call and never kept, so the column holds no field that could outlive a
// closing or a switch of dataset. A closed dataset gives an invalid field even when the name is
// set, and callers must test IsValid.
Field TbnColumn::BoundField() const
{
    const TbnDBGrid *grid = Grid();
    DataSet *ds = grid ? grid->DataSource() : nullptr;
    if (!ds || !ds->Active() || m_fieldName.isEmpty())
        return Field();
    return ds->FindField(m_fieldName);
}

QString TbnColumn::TitleCaption() const
{
    // The assigned bit decides, not the text: a caption assigned as an empty string stays empty
    // instead of falling back to the field's label.
    if (m_assigned & aTitleCaption)
        return m_titleCaption;
    const Field f = BoundField();
    return f.IsValid() ? f.DisplayLabel() : m_fieldName;
}

void TbnColumn::SetTitleCaption(const QString &caption)
{
    // Set before the equality test, so that even repeating the same caption turns a built column
    // into a stored one. On the first column this also makes the whole collection customized.
    m_stored = true;
    if ((m_assigned & aTitleCaption) && m_titleCaption == caption)
        return;
    m_titleCaption = caption;
    m_assigned |= aTitleCaption;
    changed();
}

// Room for the field's display width in digits of the cell font, plus 4 pixels, widened to fit the
// title when titles are on. With a digit 7 pixels wide and a display width of 10 the cells need
// 74; a title 80 pixels wide raises the result to 84.
int TbnColumn::DefaultWidth() const
{
    const TbnDBGrid *grid = Grid();
    if (!grid)
        return 64;
    const Field f = BoundField();
    if (!f.IsValid())
        return grid->horizontalHeader()->defaultSectionSize();
    const QFontMetrics fm(Font());
    int width = fm.horizontalAdvance(QLatin1Char('0')) * f.DisplayWidth() + 4;
    if (grid->Options() & dgTitles)
        width = std::max(width, QFontMetrics(TitleFont()).horizontalAdvance(TitleCaption()) + 4);
    return width;
}

int TbnColumn::Width() const
{
    if (!m_visible)
        return -1;
    return (m_assigned & aWidth) ? m_width : DefaultWidth();
}

void TbnColumn::SetWidth(int width)
{
    // A width equal to the default is not recorded while none is assigned, so the column keeps
    // following its font, field and title. Negative widths are dropped, among them the -1 that
    // Width reports for a hidden column.
    if (width < 0 || (!(m_assigned & aWidth) && width == DefaultWidth()))
        return;
    if ((m_assigned & aWidth) && m_width == width)
        return;
    m_width = width;
    m_assigned |= aWidth;
    changed();
}

void TbnColumn::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    // Structural, because hiding or showing changes which columns the grid lays out; the assigned
    // width is kept for when the column shows again.
    changed(true);
}

// An assigned value wins outright, even false over a read-only grid or field. Unassigned, either
// of the two being read-only is enough.
bool TbnColumn::ReadOnly() const
{
    if (m_assigned & aReadOnly)
        return m_readOnly;
    const TbnDBGrid *grid = Grid();
    const Field f = BoundField();
    return (grid && grid->ReadOnly()) || (f.IsValid() && f.ReadOnly());
}

void TbnColumn::SetReadOnly(bool readOnly)
{
    // Recorded without comparing to the current result: assigning the value that is already
    // inherited still cuts the column loose from grid and field.
    m_readOnly = readOnly;
    m_assigned |= aReadOnly;
    changed();
}

Qt::Alignment FieldAlignment(const Field &f)
{
    if (!f.IsValid())
        return Qt::AlignLeft;
    switch (f.DataType()) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
    case FieldType::Float:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

Qt::Alignment TbnColumn::Alignment() const
{
    return (m_assigned & aAlignment) ? m_alignment : FieldAlignment(BoundField());
}

QStringList TbnLookupList::ListFields() const
{
    // "title; code;" gives "title" and "code": the empty part after the last separator is skipped
    // and the blanks around each name are trimmed. The order is kept, since the first name is the
    // one shown in the cell.
    QStringList fields = resultField.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &f : fields)
        f = f.trimmed();
    return fields;
}

void TbnColumn::SetAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    m_assigned |= aAlignment;
    changed();
}

QColor TbnColumn::Color() const
{
    if (m_assigned & aColor)
        return m_color;
    // The palette is asked on each call, so an unassigned colour follows a change of the grid's
    // palette without any update here.
    const TbnDBGrid *grid = Grid();
    return grid ? grid->palette().color(QPalette::Base) : QColor(Qt::white);
}

void TbnColumn::SetColor(const QColor &color)
{
    m_color = color;
    m_assigned |= aColor;
    changed();
}

QFont TbnColumn::Font() const
{
    if (m_assigned & aFont)
        return m_font;
    const TbnDBGrid *grid = Grid();
    return grid ? grid->font() : QFont();
}

void TbnColumn::SetFont(const QFont &font)
{
    m_font = font;
    m_assigned |= aFont;
    changed();
}

QFont TbnColumn::TitleFont() const
{
    if (m_assigned & aTitleFont)
        return m_titleFont;
    const TbnDBGrid *grid = Grid();
    // Without a grid there is no header to ask, so the title takes the column's cell font, which
    // may itself be an assigned one.
    return grid ? grid->horizontalHeader()->font() : Font();
}

void TbnColumn::SetTitleFont(const QFont &font)
{
    m_titleFont = font;
    m_assigned |= aTitleFont;
    changed();
}

QColor TbnColumn::TitleColor() const
{
    if (m_assigned & aTitleColor)
        return m_titleColor;
    const TbnDBGrid *grid = Grid();
    return grid ? grid->palette().color(QPalette::Button) : QColor(Qt::lightGray);
}

void TbnColumn::SetTitleColor(const QColor &color)
{
    if ((m_assigned & aTitleColor) && m_titleColor == color)
        return;
    m_titleColor = color;
    m_assigned |= aTitleColor;
    changed();
}

Qt::Alignment TbnColumn::TitleAlignment() const
{
    return (m_assigned & aTitleAlignment) ? m_titleAlignment : Qt::Alignment(Qt::AlignLeft);
}

void TbnColumn::SetTitleAlignment(Qt::Alignment alignment)
{
    if ((m_assigned & aTitleAlignment) && m_titleAlignment == alignment)
        return;
    m_titleAlignment = alignment;
    m_assigned |= aTitleAlignment;
    changed();
}

TImeMode TbnColumn::ImeMode() const
{
    if (m_assigned & aImeMode)
        return m_imeMode;
    const TbnDBGrid *grid = Grid();
    return grid ? grid->ImeMode() : imDontCare;
}

void TbnColumn::SetImeMode(TImeMode mode)
{
    // Choosing the mode the grid already has leaves the column inheriting, so it follows later
    // changes of the grid's mode. Once a mode was assigned, each call records the new one, even if
    // it equals the grid's.
    if (mode == ImeMode() && !(m_assigned & aImeMode))
        return;
    m_imeMode = mode;
    m_assigned |= aImeMode;
    changed();
}

// Both RestoreDefaults and the closing change are structural; the update bracket folds them into
// one layout, made after all members are copied. Whether the column is stored is not copied.
void TbnColumn::Assign(const TbnColumn &source)
{
    if (m_owner)
        m_owner->BeginUpdate();
    RestoreDefaults();
    m_fieldName = source.m_fieldName;
    // The bits travel with the values below: a value whose bit is clear in the source is copied
    // too, but the getters ignore it and the target goes on using the defaults of its own grid and
    // field.
    m_assigned = source.m_assigned;
    m_color = source.m_color;
    m_titleColor = source.m_titleColor;
    m_titleAlignment = source.m_titleAlignment;
    m_imeMode = source.m_imeMode;
    m_popupMenu = source.m_popupMenu;
    m_font = source.m_font;
    m_titleFont = source.m_titleFont;
    m_width = source.m_width;
    m_alignment = source.m_alignment;
    m_readOnly = source.m_readOnly;
    m_titleCaption = source.m_titleCaption;
    m_dropDownRows = source.m_dropDownRows;
    m_buttonStyle = source.m_buttonStyle;
    m_pickList = source.m_pickList;
    m_lookup = source.m_lookup;
    m_visible = source.m_visible;
    changed(true);
    if (m_owner)
        m_owner->EndUpdate();
}

void TbnColumn::RestoreDefaults()
{
    // Clearing the bits is enough to bring back the defaults for width, colours, fonts and
    // alignments; the old values stay in their members unread. Field name, visibility, lookup,
    // drop-down rows and the stored mark are left alone.
    m_assigned = 0;
    m_titleCaption.clear();
    m_pickList.clear();
    m_buttonStyle = cbsAuto;
    changed(true);
}

// ---------------------------------------------------------------------------------------------
// TbnDBGridColumns

TbnColumn *TbnDBGridColumns::Items(int index) const
{
    // Null for an index out of range, which lets callers pass a section or row number unchecked as
    // long as they test the result.
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

int TbnDBGridColumns::IndexOf(const TbnColumn *column) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == column)
            return int(i);
    return -1;
}

TbnColumn *TbnDBGridColumns::Add()
{
    m_items.push_back(std::make_unique<TbnColumn>(this, true));
    Changed(nullptr, true);
    return m_items.back().get();
}

// The field name is set inside the update bracket, so the grid never lays out a column that has no
// field yet.
TbnColumn *TbnDBGridColumns::AddBuilt(int position, const QString &fieldName)
{
    auto column = std::make_unique<TbnColumn>(this, false);
    // Taken before the move below empties the local pointer. It stays valid afterwards, because
    // the vector shifts the owning pointers and not the columns themselves.
    TbnColumn *c = column.get();
    BeginUpdate();
    m_items.insert(m_items.begin() + std::clamp(position, 0, Count()), std::move(column));
    c->SetFieldName(fieldName);
    Changed(nullptr, true);
    EndUpdate();
    return c;
}

void TbnDBGridColumns::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    Changed(nullptr, true);
}

// The target is the column's final index, counted after its removal: moving 0 to 2 in A B C D
// leaves B C D, then gives B C A D.
void TbnDBGridColumns::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    auto column = std::move(m_items[size_t(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(column));
    Changed(nullptr, true);
}

void TbnDBGridColumns::Clear()
{
    if (m_items.empty())
        return;
    m_items.clear();
    Changed(nullptr, true);
}

// Goes through Add, so the new columns are stored and the collection counts as customized as soon
// as there is one field. Without a dataset it ends up empty. The bracket holds back the two
// structural changes each column causes.
void TbnDBGridColumns::RebuildColumns()
{
    DataSet *ds = m_grid ? m_grid->DataSource() : nullptr;
    BeginUpdate();
    m_items.clear();
    if (ds)
        for (const FieldDef &def : ds->FieldDefs())
            Add()->SetFieldName(def.name);
    Changed(nullptr, true);
    EndUpdate();
}

void TbnDBGridColumns::SetDefault()
{
    // An empty collection is not customized, which is what hands the choice of columns back to the
    // grid.
    Clear();
}

void TbnDBGridColumns::EndUpdate()
{
    // Nested brackets count down and only the outermost one goes on. It lays out just when a
    // structural change came in between; attribute changes were applied as they happened.
    if (--m_updating > 0 || !m_pending)
        return;
    // Cleared before the layout call, so that updates made during the layout start with a clean
    // mark.
    m_pending = false;
    if (m_grid)
        m_grid->LayoutChanged();
}

void TbnDBGridColumns::Changed(TbnColumn *, bool structural)
{
    if (m_updating > 0) {
        m_pending = m_pending || structural;
        if (!structural && m_grid)
            m_grid->applyColumnAttributes();
        return;
    }
    if (!m_grid)
        return;
    if (structural)
        m_grid->LayoutChanged();
    else
        m_grid->applyColumnAttributes();
}

// ---------------------------------------------------------------------------------------------
// TbnBookmarkList

DataSet *TbnBookmarkList::dataSet() const
{
    return m_grid ? m_grid->DataSource() : nullptr;
}

void TbnBookmarkList::changed()
{
    // The remembered position refers to the list as it was, so any change must drop it; otherwise
    // Find could return an index past the end or a wrong answer.
    m_cacheIndex = -1;
    if (m_grid)
        m_grid->viewport()->update();
}

void TbnBookmarkList::Clear()
{
    if (m_list.empty())
        return;
    m_list.clear();
    changed();
}

// Relies on the list being sorted by CompareBookmarks, which holds because insertions use the
// index returned here. With rows 2, 5 and 9 selected, a search for 7 passes 5, stops before 9 and
// returns index 2, the place between them.
bool TbnBookmarkList::Find(Bookmark bookmark, int &index) const
{
    // The last answer is kept, found or not, so asking again for the same row, as Contains and
    // then a toggle do, costs no second search.
    if (bookmark == m_cache && m_cacheIndex != -1) {
        index = m_cacheIndex;
        return m_cacheFound;
    }
    const DataSet *ds = dataSet();
    int low = 0;
    int high = Count() - 1;
    bool found = false;
    while (ds && low <= high) {
        const int mid = (low + high) / 2;
        const int c = ds->CompareBookmarks(m_list[size_t(mid)], bookmark);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) {
                found = true;
                low = mid;
                break;
            }
        }
    }
    m_cache = bookmark;
    m_cacheIndex = low;
    m_cacheFound = found;
    index = low;
    return found;
}

bool TbnBookmarkList::Contains(Bookmark bookmark) const
{
    int index = 0;
    // Zero stands for no record and is never looked up.
    return bookmark != 0 && Find(bookmark, index);
}

Bookmark TbnBookmarkList::CurrentRow() const
{
    const DataSet *ds = dataSet();
    if (!ds || !ds->Active())
        throw EDataSetError("Cannot perform this operation on a closed dataset");
    return ds->GetBookmark();
}

bool TbnBookmarkList::CurrentRowSelected() const
{
    return Contains(CurrentRow());
}

void TbnBookmarkList::SetCurrentRowSelected(bool selected)
{
    const Bookmark current = CurrentRow();
    if (current == 0)
        return;
    int index = 0;
    const bool found = Find(current, index);
    // Already in the wanted state; going on would insert the bookmark twice, or erase the entry at
    // a mere insertion point.
    if (found == selected)
        return;
    if (selected)
        m_list.insert(m_list.begin() + index, current);
    else
        m_list.erase(m_list.begin() + index);
    changed();
}

void TbnBookmarkList::Delete()
{
    DataSet *ds = dataSet();
    if (!ds || !ds->Active())
        return;
    ds->DisableControls();
    try {
        while (!m_list.empty()) {
            const Bookmark b = m_list.back();
            // A bookmark whose record no longer exists is dropped from the list without deleting
            // anything.
            if (ds->BookmarkValid(b)) {
                ds->GotoBookmark(b);
                ds->Delete();
            }
            // Only after the deletion succeeded: if it throws, this bookmark and those before it
            // stay selected. The cache is dropped at each step, while the repaint waits for the
            // end.
            m_list.pop_back();
            m_cacheIndex = -1;
        }
    } catch (...) {
        // The controls must be released on this path too, or the dataset would stay silent for
        // every control attached to it; the error then goes on to the caller.
        ds->EnableControls();
        changed();
        throw;
    }
    ds->EnableControls();
    changed();
}
