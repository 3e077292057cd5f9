// The column model of the data grid: per-column settings (field, title, width, pick list,
// editor kind, tooltip mode, blob encoding), the collection the grid owns, and the list of
// rows the user selected.
//
// A column reports the value assigned to it, or else its default taken from the field or the
// grid (alignment, read-only, width, title caption). Columns the grid builds from the dataset's
// fields are not "stored"; a column added by code is. The collection is customized when its
// first column is stored: the grid then shows exactly those columns, bound by field name;
// otherwise it shows one column per visible field and rebuilds them as the fields change.
#pragma once
#include "Globals/dataset/DataSet.h"
#include "Globals/dbcontrols/bnTntDB.h"

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TbnDBGrid;
class TbnDBGridColumns;

enum TbnEditorType : quint8 {
    edsDefault = 0, // the grid's own in-place editor
    edsMemo = 1,    // the memo overlay over the cell
    edsRTF = 2,     // the rich-text overlay over the cell
};

enum TbnToolTipShow : quint8 {
    ttsNoShow = 0,
    ttsText = 1, // the field's value as text
    ttsRTF = 2,  // accepted and kept; shows no tooltip text
};

enum TbnButtonStyle : quint8 { cbsAuto, cbsEllipsis, cbsNone };

// What the input method should offer in a cell's editor. On Linux the input method is the
// desktop's (IBus, Fcitx): a column can switch it off or ask for Latin input through Qt's
// input-method hints; a script of its own (kana, hangul, Chinese) cannot be asked for and
// leaves the input method as the user set it, as imDontCare does.
enum TImeMode : quint8 { imDisable, imClose, imOpen, imDontCare, imSAlpha, imAlpha, imHira, imSKata, imKata,
                         imChinese, imSHanguel, imHanguel };

// A column whose field holds a key of another dataset: the cell shows that dataset's result
// field of the matching record, and the editor offers its records to choose from, showing the
// result field, or each of the fields the result names ("title;code": the first is shown in
// the cell), in columns of their own.
struct TbnLookupList
{
    QPointer<DataSet> dataSet;
    QString keyField;
    QString resultField;
    bool IsSet() const { return dataSet && !keyField.isEmpty() && !resultField.isEmpty(); }
    QStringList ListFields() const;
};

// A field's text alignment: numbers to the right, everything else to the left.
Qt::Alignment FieldAlignment(const Field &field);

class TbnColumn
{
public:
    explicit TbnColumn(TbnDBGridColumns *owner, bool stored);

    TbnDBGrid *Grid() const;
    int Index() const;
    bool Stored() const { return m_stored; }

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    // The bound field of the grid's dataset; invalid without one.
    Field BoundField() const;

    QString TitleCaption() const;
    // Setting a caption makes the column stored, so it keeps the caption across reopenings.
    void SetTitleCaption(const QString &caption);

    // Pixels; a column that is not showing reports -1.
    int Width() const;
    void SetWidth(int width);
    int DefaultWidth() const;

    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool ReadOnly() const;
    // Kept with the column's published properties; no caller in this build.
    void SetReadOnly(bool readOnly);
    Qt::Alignment Alignment() const;
    // Kept with the column's published properties; no caller in this build.
    void SetAlignment(Qt::Alignment alignment);
    QColor Color() const;
    // Kept with the column's published properties; no caller in this build.
    void SetColor(const QColor &color);
    // The cells' font and the title's font: the grid's (its title font) unless assigned.
    QFont Font() const;
    void SetFont(const QFont &font);
    QFont TitleFont() const;
    void SetTitleFont(const QFont &font);
    // The title's background; the grid's fixed colour unless assigned.
    QColor TitleColor() const;
    void SetTitleColor(const QColor &color);
    // The title caption's alignment: left unless assigned.
    Qt::Alignment TitleAlignment() const;
    void SetTitleAlignment(Qt::Alignment alignment);
    // The grid's unless assigned; assigned only when it differs from the grid's or was before.
    TImeMode ImeMode() const;
    // Kept with the column's published properties; no caller in this build.
    void SetImeMode(TImeMode mode);
    // The column's own menu, shown by a right click on its cells or its title (not owned).
    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *menu) { m_popupMenu = menu; }

    const QStringList &PickList() const { return m_pickList; }
    void SetPickList(const QStringList &items) { m_pickList = items; }
    int DropDownRows() const { return m_dropDownRows; }
    void SetDropDownRows(int rows) { m_dropDownRows = rows; }
    TbnButtonStyle ButtonStyle() const { return m_buttonStyle; }
    void SetButtonStyle(TbnButtonStyle style) { m_buttonStyle = style; }
    const TbnLookupList &Lookup() const { return m_lookup; }
    void SetLookup(const TbnLookupList &lookup) { m_lookup = lookup; }

    TbnEditorType EditorType = edsDefault;
    TbnToolTipShow ToolTipShow = ttsNoShow;
    TbnTntTypeBlob TypeBlob = edsString;

    // Copies the other column's field name, assigned values, title, pick list and button
    // settings; its own editor type, tooltip mode and blob encoding stay.
    // Kept with the column's published properties; no caller in this build.
    void Assign(const TbnColumn &source);
    // Forgets every assigned value, the title caption, the pick list and the button style.
    void RestoreDefaults();

private:
    enum Assigned : quint16 {
        aColor = 1,
        aWidth = 2,
        aFont = 4,
        aAlignment = 8,
        aReadOnly = 16,
        aTitleColor = 32,
        aTitleCaption = 64,
        aTitleAlignment = 128,
        aTitleFont = 256,
        aImeMode = 512,
    };
    void changed(bool structural = false);

    TbnDBGridColumns *m_owner;
    bool m_stored;
    quint16 m_assigned = 0;
    QString m_fieldName;
    QString m_titleCaption;
    int m_width = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_color;
    QColor m_titleColor;
    Qt::Alignment m_titleAlignment = Qt::AlignLeft;
    TImeMode m_imeMode = imDontCare;
    QPointer<QMenu> m_popupMenu;
    QFont m_font;
    QFont m_titleFont;
    QStringList m_pickList;
    int m_dropDownRows = 7;
    TbnButtonStyle m_buttonStyle = cbsAuto;
    TbnLookupList m_lookup;
};

class TbnDBGridColumns
{
public:
    explicit TbnDBGridColumns(TbnDBGrid *grid) : m_grid(grid) {}

    TbnDBGrid *Grid() const { return m_grid; }
    int Count() const { return int(m_items.size()); }
    TbnColumn *Items(int index) const;
    TbnColumn *operator[](int index) const { return Items(index); }
    int IndexOf(const TbnColumn *column) const;
    // A new stored column at the end.
    TbnColumn *Add();
    // A column the grid builds from a field (not stored), at the given position.
    TbnColumn *AddBuilt(int position, const QString &fieldName);
    void Remove(int index);
    void Move(int from, int to);
    void Clear();

    // Customized: the first column is stored.
    bool Customized() const { return !m_items.empty() && m_items.front()->Stored(); }
    // Stored columns, one per field of the dataset in field order.
    void RebuildColumns();
    // Drops every column, so the grid builds them from the fields again.
    void SetDefault();

    // Changes are batched between these; the outermost end lays the grid out once.
    void BeginUpdate() { ++m_updating; }
    void EndUpdate();
    // A column's value changed: the grid lays out again when it is structural, else it takes
    // the column's attributes and repaints.
    void Changed(TbnColumn *column, bool structural);

private:
    TbnDBGrid *m_grid;
    std::vector<std::unique_ptr<TbnColumn>> m_items;
    int m_updating = 0;
    bool m_pending = false;
};

// The bookmarks of the rows the user selected, kept in the dataset's order.
class TbnBookmarkList
{
public:
    explicit TbnBookmarkList(TbnDBGrid *grid) : m_grid(grid) {}

    int Count() const { return int(m_list.size()); }
    Bookmark Items(int index) const { return m_list[size_t(index)]; }
    void Clear();
    // Binary search in the dataset's order; the index is the insertion point when not found.
    bool Find(Bookmark bookmark, int &index) const;
    bool Contains(Bookmark bookmark) const;
    // The current record's bookmark; raises on a closed dataset.
    Bookmark CurrentRow() const;
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool selected);
    // Deletes every selected record from the last to the first, the dataset's controls held
    // meanwhile; each bookmark leaves the list once its record is gone.
    void Delete();

private:
    DataSet *dataSet() const;
    void changed();

    TbnDBGrid *m_grid;
    std::vector<Bookmark> m_list;
    mutable Bookmark m_cache = 0;
    mutable int m_cacheIndex = -1;
    mutable bool m_cacheFound = false;
};
