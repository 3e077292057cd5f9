// The goods rows of the form editor as a scrolling stack of panels, one per row of the goods
// table: the current row's panel holds the editor's live boxes, every other panel shows its
// row's texts under the boxes' captions and becomes current when clicked. Only the panels on
// the screen exist: each has a known height and is placed by hand, so an action on a table of
// a thousand rows costs what a screenful of panels costs.
#pragma once
#include <QList>
#include <QMap>
#include <QScrollArea>
#include <QString>

class DataSet;
class QFrame;
class QLabel;

class TGoodsPanels : public QScrollArea
{
    Q_OBJECT
public:
    struct Box
    {
        QString column;    // field of the goods table
        QString caption;   // as the box is labelled on the form
    };

    // editor: the boxes of the current row (they stay in the current row's panel).
    TGoodsPanels(DataSet &rows, QWidget *editor, QList<Box> boxes, QWidget *parent = nullptr);

    int PanelCount() const;
    // The panel of a row: the one on the screen, or one made where the row stands for whoever
    // asks about a row off the screen (tests, assistive tools); it goes back among the spares
    // when the stack is next placed.
    QWidget *Panel(int row);
    int CurrentPanel() const;
    // Makes a row current, as a click on its panel does.
    void ActivatePanel(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void rowsChanged();
    void currentMoved();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowUpdated(int row);
    void forgetFrom(int row);
    void relayout();
    void place();
    void revealCurrent();
    int rowCount() const;
    int currentHeight() const;
    int rowTop(int row) const;
    int rowAt(int y) const;
    QRect panelRect(int row) const;
    QFrame *summary(int row);
    QFrame *makeSummary();
    void fill(QFrame *panel, int row);
    void recycle(QFrame *panel);
    int rowOf(QObject *widget) const;

    DataSet &m_rows;
    QWidget *m_editor;
    QList<Box> m_boxes;
    QWidget *m_content;
    QLabel *m_empty;
    QFrame *m_currentPanel;   // holds the editor's boxes; moved to the current row
    QLabel *m_currentTitle;
    QMap<int, QFrame *> m_shown;   // summary panels placed, by row
    QList<QFrame *> m_spares;      // summary panels off the screen, ready for another row
    int m_current = -1;            // the row the current panel stands at
};
