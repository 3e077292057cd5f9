// The goods rows of the form editor as a scrolling stack of panels, one per row of the goods
// table: the current row's panel holds the editor's live boxes, every other panel shows its
// row's texts under the boxes' captions and becomes current when clicked.
#pragma once
#include <QList>
#include <QScrollArea>
#include <QString>

class DataSet;
class QFrame;
class QLabel;
class QVBoxLayout;

class TGoodsPanels : public QScrollArea
{
    Q_OBJECT
public:
    struct Box
    {
        QString column;    // field of the goods table
        QString caption;   // as the box is labelled on the form
    };

    // editor: the boxes of the current row (moved into the current panel as the row changes).
    TGoodsPanels(DataSet &rows, QWidget *editor, QList<Box> boxes, QWidget *parent = nullptr);

    int PanelCount() const { return int(m_panels.size()); }
    QWidget *Panel(int row) const { return m_panels.value(row); }
    int CurrentPanel() const;
    // Makes a row current, as a click on its panel does.
    void ActivatePanel(int row);

    // All panels again in one pass (a load or an import); the goods actions touch only their rows.
    void Rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFrame *makeCurrent(int row);
    QFrame *makeSummary(int row);
    void fillTexts(QFrame *panel, int row);
    void refreshSummary(int row);
    void rowsReset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void syncCurrent();
    void replacePanel(int row, QFrame *panel);
    void dropPanel(QFrame *panel);
    void detachEditor();
    void renumber(int from);
    int rowOf(QObject *widget) const;
    void revealCurrent();

    DataSet &m_rows;
    QWidget *m_editor;
    QList<Box> m_boxes;
    QWidget *m_content;
    QVBoxLayout *m_stack;
    QLabel *m_empty;
    QList<QFrame *> m_panels;
    int m_editorRow = -1;   // the panel holding the editor's boxes
    bool m_rebuilding = false;
    bool m_revealPending = false;
};
