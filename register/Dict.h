// The dictionary pick lists: the common list form (TDictForm: grid over a dataset, type-ahead
// search box, filter box, add/delete, pick or edit mode) and the generic list TfDict over the
// countries, units and supplements, which keeps its window and column layout in the registry.
// The goods list and the counterparty list are in GoodsDictionary.h and DictContragent.h.
//
// A pick list is modal (Platform::execModal): Execute returns true after OK; the chosen record
// stays current in its dataset, in edit state, and the chosen text is handed back as wide text.
#pragma once
#include <QDialog>
#include <QString>

#include <QModelIndex>
#include <QStyle>

class DataSet;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TbnDBGrid;

class TDictForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDictForm(QWidget *parent = nullptr);
    ~TDictForm() override;

    // Pick mode (OK "Выбрать", read-only list) or edit mode (OK "Сохранить", editable list,
    // add and delete shown): the main window's dictionary actions switch it around their call.
    void SetEditMode(bool edit);
    bool EditModeOn() const { return m_edit; }

    DataSet *ListDataSet() const { return m_ds; }
    // The selected column's field name (the column searched and filtered).
    QString SelectedField() const;
    void SelectColumn(int column);

    // Type-ahead (the whole box text, as the goods and counterparty lists do): positions the
    // list on the first record whose selected column begins with the text; stays otherwise.
    virtual void SearchTextChanged(const QString &text);
    // Filter box: only records whose selected column contains the text.
    virtual void FilterTextChanged(const QString &text);

    TbnDBGrid *dbgDict;
    QLineEdit *eST, *EditSTn;
    QLabel *lSearch, *Label1;
    QToolButton *SButtonAdd, *SButtonDelete;
    QPushButton *bbOK, *bbCancel;
    QPlainTextEdit *Memo1;

protected:
    void bind(DataSet *ds);
    void unbind();
    // Column enter: the search box emptied, the column's title marked.
    void columnEnter();
    // The selected cell's whole text below the list.
    void showSelectedText();
    // The grid's selected column follows the form's selected field.
    void syncFromDataSet();
    // The lists that draw their own cells: every other record on the button colour, the
    // selected cell highlighted, the text wrapped in the cell.
    void drawListCell(QPainter &painter, const QRect &rect, const QModelIndex &index, QStyle::State state);
    // Rows `lines` times the grid's own row height; the title keeps that height.
    void setRowLines(int lines);
    // Columns as wide as their titles and texts (within reason), the window wide enough for them.
    void fitToContent();
    // Runs the form modally; true after OK (edit state set, as the callers expect).
    bool runModal();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Whether Enter in a text box picks: the search box's text begins the current record's selected
    // column, or the filter leaves exactly one record.
    bool rowChosenBy(const QLineEdit *box) const;

    DataSet *m_ds = nullptr;
    int m_baseRowHeight = 0;
    int m_selectedField = -1;
    bool m_edit = false;
};

class TfDict : public TDictForm
{
    Q_OBJECT
public:
    explicit TfDict(QWidget *parent = nullptr);

    // The list over the data source, positioned on the first record whose key field begins
    // with keyValue (case ignored; the first record when none or empty); listField empty: the
    // key field. True after OK: SelectedValue = the list field's text of the chosen record.
    bool Execute(DataSet *dataSource, const QString &keyField, const QString &keyValue, const QString &listField,
                 int rowLines = 1);

    // Type-ahead of the generic list: one key at a time (backspace removes the last character);
    // a character after which nothing matches is refused; the box takes the record's letter case.
    void TypeAheadKey(const QString &key, bool backspace);

    // Window and column layout in the registry (values "dbgDict" + dataset name + suffix).
    void RestoreLayout();
    void SaveLayout();

    // The list field's text of the record chosen in the last Execute that ended with OK.
    QString SelectedValue;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString valuePrefix() const;
};
