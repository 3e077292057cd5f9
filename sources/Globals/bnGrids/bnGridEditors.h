// Cell drawing and in-place editing of the data grid: the delegate that draws plain, memo and
// rich-text cells and makes the editor of a cell (a line edit, a pick list, a lookup list or a
// line edit with an ellipsis button), and the drop-down list with its type-ahead.
#pragma once
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

#include "Globals/bnGrids/bnGridColumns.h"

class TbnDBGrid;
class QComboBox;

// Puts a column's input-method mode on an editor as Qt's input-method hints (TImeMode).
void ApplyImeMode(QWidget *editor, TImeMode mode);

// The drop-down of a pick list. Typed characters gather into a search text (at most 32
// characters, restarted after a pause of more than two seconds, cleared by Backspace and
// Escape) and select the first item that begins with it, letter case aside.
class TbnPopupListbox : public QListView
{
    Q_OBJECT
public:
    explicit TbnPopupListbox(QWidget *parent = nullptr);
    void keyboardSearch(const QString &search) override;
    QString SearchText() const { return m_search; }
    // Milliseconds of a monotonic clock (replaced by tests).
    std::function<qint64()> Clock;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_search;
    qint64 m_lastKey = 0;
};

class TbnGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TbnGridDelegate(TbnDBGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The in-place editor made last, while it lives.
    QWidget *OpenEditor() const { return m_editor; }

protected:
    // Tab in a cell being typed into leaves the grid (its text kept) where the grid's Tab does:
    // without dgTabs, and Ctrl+Tab always.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *lookupList(QWidget *parent, const TbnColumn &column) const;
    void drawOverlayColumn(QPainter &painter, const QRect &rect, const QModelIndex &index, const QColor &text) const;
    TbnDBGrid *m_grid;
    mutable QPointer<QWidget> m_editor;
};
