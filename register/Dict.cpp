// The common pick-list form and the generic dictionary list with its registry layout.
#include "Dict.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/bnGrids/bnGridDataLink.h"
#include "Globals/controls/KeyboardReach.h"
#include "Globals/dataset/DataSetText.h"
#include "Globals/registry/bnRegistry.h"
#include "Platform/Dialogs.h"
#include "Platform/EventLog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include "Platform/messages/EventIds.h"

namespace {

// The boxes keep their captions; what each does is said here.
const QString kSearchHint = QStringLiteral("Переходит к первой записи, у которой выделенная колонка начинается "
                                           "с набранного текста; список не сокращается");
const QString kFilterHint = QStringLiteral("Оставляет в списке только записи, у которых выделенная колонка содержит "
                                           "набранный текст");

// All lists write into this one key, named after the program; valuePrefix() is what keeps the
// values of one list apart from those of another.
QString registryKey()
{
    return QStringLiteral("\\SOFTWARE\\Halvern\\") + ProgramName;
}

// The dialog of that size centred on the window that owns it (on the screen without one).
void centreOnOwner(QWidget &dialog, const QSize &size)
{
    // The size is set before the move because the offset is taken from the dialog's actual width
    // and height, which a minimum size can make larger than asked. With an owner at (100, 100) of
    // 800 x 600 the centre is (499, 399), so a 400 x 420 dialog goes to (299, 189).
    dialog.resize(size);
    const QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const QRect area = owner ? owner->geometry() : dialog.screen()->availableGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDictForm

TDictForm::TDictForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Справочник"));
    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    lSearch = new QLabel(QStringLiteral("Фильтр:"), this);
    lSearch->setObjectName(QStringLiteral("lSearch"));
    eST = new QLineEdit(this);
    eST->setObjectName(QStringLiteral("eST"));
    eST->setToolTip(kSearchHint);
    eST->setAccessibleName(QStringLiteral("Фильтр:"));
    lSearch->setBuddy(eST);
    Label1 = new QLabel(QStringLiteral("Поиск"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    EditSTn = new QLineEdit(this);
    EditSTn->setObjectName(QStringLiteral("EditSTn"));
    EditSTn->setToolTip(kFilterHint);
    EditSTn->setAccessibleName(QStringLiteral("Поиск"));
    Label1->setBuddy(EditSTn);
    SButtonAdd = new QToolButton(this);
    SButtonAdd->setObjectName(QStringLiteral("SButtonAdd"));
    SButtonAdd->setText(QStringLiteral("+"));
    SButtonAdd->setToolTip(QStringLiteral("добавить запись"));
    SButtonAdd->setAccessibleName(QStringLiteral("добавить запись"));
    SButtonDelete = new QToolButton(this);
    SButtonDelete->setObjectName(QStringLiteral("SButtonDelete"));
    SButtonDelete->setText(QStringLiteral("-"));
    SButtonDelete->setToolTip(QStringLiteral("удалить запись"));
    SButtonDelete->setAccessibleName(QStringLiteral("удалить запись"));
    for (QWidget *w : std::initializer_list<QWidget *>{lSearch, eST, Label1, EditSTn, SButtonAdd, SButtonDelete})
        top->addWidget(w);
    // Enter on "+" or "-" adds or deletes, as Space does, never the window's default "Сохранить".
    KeyboardReach::PressOnEnter(SButtonAdd);
    KeyboardReach::PressOnEnter(SButtonDelete);
    root->addLayout(top);

    dbgDict = new TbnDBGrid(this);
    dbgDict->setObjectName(QStringLiteral("dbgDict"));
    dbgDict->setAccessibleName(QStringLiteral("Справочник"));
    // A record deleted from the keyboard is asked about first, as the grid does by default. Tab
    // leaves the list for the window's commands, as in every list; the arrows move between cells.
    dbgDict->SetOptions(dgColLines | dgColumnResize | dgIndicator | dgRowLines | dgTitles | dgConfirmDelete);
    // Wheel events arrive at the grid's viewport and key presses at the grid itself, so both need
    // the filter; eventFilter() tells them apart by the watched object.
    dbgDict->viewport()->installEventFilter(this);
    // Taken once, before setRowLines() can change the height. Later calls multiply this value and
    // not the current height, so two lines and then three give three times the base height, not
    // six.
    m_baseRowHeight = dbgDict->DefaultRowHeight();
    for (QWidget *w : std::initializer_list<QWidget *>{eST, EditSTn, dbgDict})
        w->installEventFilter(this);
    root->addWidget(dbgDict, 1);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(60);
    Memo1->setAccessibleName(QStringLiteral("Текст записи"));
    root->addWidget(Memo1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    bbOK = new QPushButton(QStringLiteral("Выбрать"), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbOK->setDefault(true);
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    bbCancel->setAccessibleName(QStringLiteral("Отмена"));
    buttons->addWidget(bbOK);
    buttons->addWidget(bbCancel);
    root->addLayout(buttons);

    connect(bbOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited comes only from the user's own input, so the clear() and setText() calls in this
    // code start no search. The filter box below uses textChanged instead: emptying it from code
    // also reaches FilterTextChanged(), which lets a list that filters drop its filter.
    connect(eST, &QLineEdit::textEdited, this, [this](const QString &t) { SearchTextChanged(t); });
    connect(EditSTn, &QLineEdit::textChanged, this, [this](const QString &t) { FilterTextChanged(t); });
    connect(SButtonAdd, &QToolButton::clicked, this, [this] {
        if (m_ds && m_ds->Active()) {
            // Dataset errors are caught and logged inside the slot, because Qt does not support
            // exceptions passing through its event loop.
            try {
                m_ds->Append();
                // The new row is typed into at once: wholly in view, the list focused.
                dbgDict->scrollTo(dbgDict->currentIndex());
                dbgDict->setFocus();
            } catch (const std::exception &e) {
                LogError(QStringLiteral("Dict.TfDict.SButtonAddClick"), messageOf(e));
            }
        }
    });
    // The button asks what Ctrl+Delete in the list asks: both go through the grid's delete.
    connect(SButtonDelete, &QToolButton::clicked, this, [this] {
        if (m_ds && m_ds->Active() && !m_ds->IsEmpty()) {
            try {
                dbgDict->DeleteRecords();
            } catch (const std::exception &e) {
                LogError(QStringLiteral("Dict.TfDict.SButtonDeleteClick"), messageOf(e));
            }
        }
    });
    // A double click picks, while the list is for choosing.
    connect(dbgDict, &QAbstractItemView::doubleClicked, this, [this] {
        if (dbgDict->ReadOnly())
            bbOK->click();
    });
    connect(dbgDict, &TbnDBGrid::TitleClick, this, [this](TbnColumn *column) { SelectColumn(column->Index()); });
    connect(dbgDict, &TbnDBGrid::ColExit, this, [this] {
        if (TbnColumn *column = dbgDict->Columns()[dbgDict->SelectedIndex()])
            column->SetTitleColor(palette().color(QPalette::Button));
    });
    connect(dbgDict, &TbnDBGrid::ColEnter, this, [this] {
        // m_selectedField holds the field's index in the dataset, not the column's position in the
        // grid, so it stays right when columns are moved. An invalid field leaves the previous
        // choice in place.
        const Field f = dbgDict->SelectedField();
        if (f.IsValid())
            m_selectedField = f.Index();
        columnEnter();
        showSelectedText();
    });
    // Comes last because it sets the captions, buttons and grid options of the widgets created
    // above. A new form is therefore in pick mode until a caller switches it.
    SetEditMode(false);
}

TDictForm::~TDictForm() = default;

// The mode is kept in two places that must agree: m_edit decides what Enter does in the text
// boxes, and the grid's read-only flag decides whether a double click picks. Change the mode only
// through here. The dgEditing bit alone is switched, so the other grid options set in the
// constructor stay as they are.
void TDictForm::SetEditMode(bool edit)
{
    m_edit = edit;
    bbOK->setText(edit ? QStringLiteral("Сохранить") : QStringLiteral("Выбрать"));
    bbOK->setAccessibleName(bbOK->text());
    SButtonAdd->setVisible(edit);
    SButtonDelete->setVisible(edit);
    dbgDict->SetReadOnly(!edit);
    dbgDict->SetOptions(edit ? dbgDict->Options() | dgEditing : dbgDict->Options() & ~dgEditing);
}

void TDictForm::bind(DataSet *ds)
{
    // A second bind() first drops the connections of the former dataset; without that, its changes
    // would go on refreshing the memo, and binding the same dataset again would connect the slots
    // twice. The form only points to the dataset and does not delete it.
    unbind();
    m_ds = ds;
    dbgDict->SetDataSource(ds);
    connect(ds, &DataSet::currentChanged, this, &TDictForm::showSelectedText);
    connect(ds, &DataSet::fieldChanged, this, &TDictForm::showSelectedText);
    showSelectedText();
}

void TDictForm::unbind()
{
    // Cuts all connections from the dataset to this form at once, so a signal connected in bind()
    // needs no line of its own here. It has to run while m_ds still points to the dataset.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    dbgDict->SetDataSource(nullptr);
    m_ds = nullptr;
}

void TDictForm::showSelectedText()
{
    // Also runs with no dataset or no records, where the memo is emptied so that it does not keep
    // the text of an earlier record.
    const Field f = dbgDict->SelectedField();
    Memo1->setPlainText(f.IsValid() && m_ds && !m_ds->IsEmpty() ? GetFieldWideDisplay(f) : QString());
}

void TDictForm::syncFromDataSet()
{
    // Goes from the form to the grid: the field behind m_selectedField is looked up among the
    // columns. When it has no column the grid keeps its own selection, and columnEnter() then
    // marks that one.
    const int column = dbgDict->ColumnOfField(SelectedField());
    if (column >= 0)
        dbgDict->SetSelectedIndex(column);
    columnEnter();
}

void TDictForm::setRowLines(int lines)
{
    // The title row has the rows' height, as in every grid.
    dbgDict->SetDefaultRowHeight(m_baseRowHeight * std::max(1, lines));
}

void TDictForm::drawListCell(QPainter &painter, const QRect &rect, const QModelIndex &index, QStyle::State state)
{
    try {
        const QPalette &pal = dbgDict->palette();
        const bool selected = state & QStyle::State_Selected;
        // Rows count from 0, so row 0 gives 1 % 2 and takes the base colour, while row 1 gives 2 %
        // 2 and takes the button colour. Selection is tested first and overrides both.
        const bool even = (index.row() + 1) % 2 == 0;
        painter.fillRect(rect, selected ? pal.color(QPalette::Highlight) : even ? pal.color(QPalette::Button)
                                                                              : pal.color(QPalette::Base));
        painter.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        // The column's own font carries the bold that columnEnter() gives to the searched column;
        // the grid's font would lose it.
        painter.setFont(dbgDict->Columns()[index.column()]->Font());
        painter.drawText(rect.adjusted(2, 2, -1, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs,
                         dbgDict->DataLink()->WideDisplayText(index.row(), index.column()));
    } catch (const std::exception &e) {
        LogError(objectName() + QStringLiteral(".dbgDictDrawColumnCell"), messageOf(e));
    }
}

QString TDictForm::SelectedField() const
{
    // The index can be -1 when a field was not found, or can come from a dataset with more fields,
    // hence the range check. Callers get an empty name then and must allow for it, as
    // rowChosenBy() does.
    if (!m_ds || m_selectedField < 0 || m_selectedField >= m_ds->FieldCount())
        return {};
    return m_ds->Fields(m_selectedField).FieldName();
}

void TDictForm::SelectColumn(int column)
{
    const TbnColumn *c = dbgDict->Columns()[column];
    // A column whose field is not in the dataset cannot be searched, so a click on its title
    // changes nothing.
    if (!c || !m_ds || m_ds->FieldIndex(c->FieldName()) < 0)
        return;
    m_selectedField = m_ds->FieldIndex(c->FieldName());
    dbgDict->SetSelectedIndex(column);
    columnEnter();
}

void TDictForm::columnEnter()
{
    // Text typed for the former column means nothing in the new one. Clearing it here does not
    // move the list, since the search listens to textEdited only.
    eST->clear();
    // The searched column stands out: its title on the info-tip colour, it and its title in bold.
    TbnDBGridColumns &columns = dbgDict->Columns();
    columns.BeginUpdate();
    for (int c = 0; c < columns.Count(); ++c) {
        const bool selected = c == dbgDict->SelectedIndex();
        columns[c]->SetTitleColor(palette().color(selected ? QPalette::ToolTipBase : QPalette::Button));
        // Each font starts afresh from the grid's font, so a column that is no longer selected
        // loses its bold. All columns are gone through, not just the old and the new one, which
        // keeps the marks right after moves and rebuilds too.
        QFont font = dbgDict->font();
        font.setBold(selected);
        columns[c]->SetFont(font);
        columns[c]->SetTitleFont(font);
    }
    columns.EndUpdate();
}

void TDictForm::SearchTextChanged(const QString &text)
{
    // An empty box leaves the list on its current record instead of jumping to the first one.
    if (!m_ds || !m_ds->Active() || text.isEmpty())
        return;
    try {
        LocateText(*m_ds, SelectedField(), text, ltIgnoreCase | ltStartsWith);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TDictForm.eSTChange"), messageOf(e));
    }
}

// The common form has no filter of its own; a list that shows the filter box has to override this.
void TDictForm::FilterTextChanged(const QString &) {}

bool TDictForm::runModal()
{
    const int result = Platform::execModal(*this, Platform::ModalKind::NeedsInput, QDialog::Rejected);
    if (result != QDialog::Accepted || !m_ds)
        return false;
    // A record already being edited or inserted is left in its state. An empty list has nothing to
    // edit, yet OK still returns true, so a true result does not by itself mean that a record is
    // in edit state.
    if (m_ds->State() != DataSetState::Edit && m_ds->State() != DataSetState::Insert && !m_ds->IsEmpty())
        m_ds->Edit();
    return true;
}

bool TDictForm::rowChosenBy(const QLineEdit *box) const
{
    if (!m_ds || !m_ds->Active() || m_ds->IsEmpty() || box->text().isEmpty())
        return false;
    // A filter that leaves three records has not chosen one, so Enter must not pick; with one
    // record left it does. For the search box the current record decides: "ro" picks "Romania" but
    // not "Poland".
    if (box == EditSTn)
        return m_ds->RecordCount() == 1;
    const QString field = SelectedField();
    return !field.isEmpty() && m_ds->FieldByName(field).AsWideString().startsWith(box->text(), Qt::CaseInsensitive);
}

bool TDictForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter in a box picks only a record the box has found; else the list takes the keys.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_edit && (watched == eST || watched == EditSTn)
            && !rowChosenBy(static_cast<QLineEdit *>(watched))) {
            dbgDict->setFocus();
            // Returning true keeps Enter from reaching the dialog, where it would press the
            // default button and accept a record the user has not found. A box that has found its
            // record lets the key through to that button.
            return true;
        }
        // The grid keeps Escape only to drop an edit: with none, Escape closes the list.
        if (key == Qt::Key_Escape && watched == dbgDict && (!m_ds || m_ds->State() == DataSetState::Browse)) {
            reject();
            return true;
        }
    }
    if (watched == dbgDict->viewport() && event->type() == QEvent::Wheel) {
        // One record per wheel turn, moved after the event is done with.
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        // The turn is copied because the event no longer exists when the timer fires. The dataset
        // is checked again inside, since by then it may be unbound or in an edit that moving the
        // record would disturb. With this form as the timer's context, the call is dropped if the
        // form is destroyed first.
        QTimer::singleShot(0, this, [this, delta] {
            if (!m_ds || !m_ds->Active() || m_ds->State() != DataSetState::Browse)
                return;
            if (delta > 0)
                m_ds->Prior();
            else
                m_ds->Next();
        });
        // The event ends here, so the grid does not scroll on its own besides the step by one
        // record.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// TfDict

TfDict::TfDict(QWidget *parent) : TDictForm(parent)
{
    // This name goes into the log source of drawing errors, giving "fDict.dbgDictDrawColumnCell".
    setObjectName(QStringLiteral("fDict"));
    setMinimumWidth(250);
    setWindowFlag(Qt::Tool);
    // The grid's own drawing is turned off because the handler below paints the whole cell,
    // background included.
    dbgDict->SetDefaultDrawing(false);
    dbgDict->OnDrawColumnCell = [this](QPainter &painter, const QRect &rect, const QModelIndex &index, QStyle::State state) {
        drawListCell(painter, rect, index, state);
    };
}

bool TfDict::Execute(DataSet *dataSource, const QString &keyField, const QString &keyValue, const QString &listField,
                     int rowLines)
{
    bool ok = false;
    try {
        const QString list = listField.isEmpty() ? keyField : listField;
        // The generic list's columns are always the data source's own fields.
        dbgDict->Columns().SetDefault();
        bind(dataSource);
        // Runs on each way out of the block, an exception included, so the grid never keeps a
        // dataset after Execute() and the columns rebuilt for one list do not carry over to the
        // next. SaveLayout() and the reading of SelectedValue need the dataset and the columns, so
        // they must stay inside this block.
        struct Unbind
        {
            TfDict *f;
            ~Unbind()
            {
                f->unbind();
                f->dbgDict->Columns().SetDefault();
            }
        } unbindAfter{this};
        // Only the starting choice: RestoreLayout() replaces it when a visible column was saved as
        // selected.
        m_selectedField = dataSource->FieldIndex(list);
        setRowLines(rowLines);
        bool found = false;
        // A partial match with case ignored, so "ru" finds a key "RUS". With no match the list
        // opens on its first record, not on the one left current by an earlier use.
        if (!keyField.isEmpty() && !keyValue.isEmpty())
            found = dataSource->Locate(keyField, keyValue, loCaseInsensitive | loPartialKey);
        if (!found && dataSource->Active())
            dataSource->First();
        if (dataSource->objectName() == QLatin1String("cdsF") && dbgDict->Columns().Count() >= 3) {
            // The supplements: only the text column of official marks, code and text otherwise
            // (columns of their own, so that the title stays with the others).
            dbgDict->Columns().RebuildColumns();
            // The filter text is compared exactly, so another spelling of the same condition
            // counts as no marks. With marks only column 2 of the first three stays visible;
            // otherwise columns 1 and 2 do, the latter retitled.
            const bool marks = dataSource->Filter() == QLatin1String("part=2");
            dbgDict->Columns()[0]->SetVisible(false);
            dbgDict->Columns()[1]->SetVisible(!marks);
            if (!marks)
                dbgDict->Columns()[2]->SetTitleCaption(QStringLiteral("Название"));
        }
        const bool goods = dataSource->objectName() == QLatin1String("cdsB");
        // Set both ways on each call, because the same form can serve one dataset after another.
        EditSTn->setVisible(goods);
        Label1->setVisible(goods);
        eST->clear();
        EditSTn->clear();
        // The order matters: fitToContent() sets the size and widths that RestoreLayout() uses
        // where nothing is saved, RestoreLayout() may change m_selectedField, and
        // syncFromDataSet() then moves the grid to that field.
        fitToContent();
        RestoreLayout();
        syncFromDataSet();
        eST->setFocus();
        ok = runModal();
        // Read while the record is still current and the dataset bound. After a cancel
        // SelectedValue keeps the text of the earlier choice, so callers must look at the result
        // first. The layout is saved below in either case.
        if (ok)
            SelectedValue = dataSource->FieldByName(list).AsWideString();
        eST->clear();
        SaveLayout();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TfDict.Execute"), messageOf(e));
        return false;
    }
    return ok;
}

// Columns as wide as their titles and texts (within reason), the window wide enough for them;
// a layout the user saved replaces both.
void TDictForm::fitToContent()
{
    if (!m_ds || !m_ds->Active())
        return;
    // Measured on the first rows: enough to size a column, cheap on a long list.
    constexpr int kRowsMeasured = 200;
    // Measured in bold, as the searched column is drawn.
    QFont bold = dbgDict->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const TbnGridDataLink &link = *dbgDict->DataLink();
    TbnDBGridColumns &columns = dbgDict->Columns();
    // Starts with what is not column: the row header, both frame edges, the scroll bar and a few
    // spare pixels, so that the columns fit without horizontal scrolling while the total is within
    // the limit.
    int total = dbgDict->verticalHeader()->width() + dbgDict->frameWidth() * 2
                + dbgDict->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    columns.BeginUpdate();
    for (int c = 0; c < columns.Count(); ++c) {
        if (!columns[c]->Visible())
            continue;
        int width = fm.horizontalAdvance(columns[c]->TitleCaption());
        for (int row = 0; row < std::min(kRowsMeasured, link.rowCount()); ++row)
            width = std::max(width, fm.horizontalAdvance(link.WideDisplayText(row, c)));
        // Eight pixels of padding, then limits: a text of 30 becomes 38 and is raised to 60, one
        // of 500 becomes 508 and is cut to 420.
        width = qBound(60, width + 8, 420);
        columns[c]->SetWidth(width);
        total += width;
    }
    columns.EndUpdate();
    const int margins = layout() ? layout()->contentsMargins().left() + layout()->contentsMargins().right() : 0;
    // The width ends between the larger of the minimum width and 360, and 900: a total of 1200
    // gives 900. The height only grows, to at least 420, and is not reduced when the window is
    // already taller.
    resize(qBound(qMax(minimumWidth(), 360), total + margins, 900), qMax(height(), 420));
}

bool TfDict::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eST && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool backspace = key->key() == Qt::Key_Backspace;
        // Printable keys and Backspace are taken over here and never reach the box, so they raise
        // no textEdited and skip SearchTextChanged(). Enter, Escape, Tab and the arrows go on to
        // the common form. Text that comes without such a key, as a paste from the box's menu,
        // still goes through SearchTextChanged().
        if (backspace || (!text.isEmpty() && text.at(0).isPrint())) {
            TypeAheadKey(text, backspace);
            return true;
        }
    }
    return TDictForm::eventFilter(watched, event);
}

void TfDict::TypeAheadKey(const QString &key, bool backspace)
{
    if (!m_ds || !m_ds->Active())
        return;
    try {
        QString text = eST->text();
        if (backspace)
            text.chop(1);
        else
            text += key;
        // Backspace on the last character only empties the box; the list stays on its record.
        if (text.isEmpty()) {
            eST->setText(text);
            return;
        }
        const QString field = SelectedField();
        // With one character the search begins, so the list is sorted by the searched column at
        // that point and not again for each further key.
        if (text.size() == 1)
            m_ds->SetIndexFieldNames(field);
        // With "Ge" in the box and "Germany" in the list, "r" gives "Ger", while "x" makes "Gex",
        // finds nothing and is cut back to "Ge". A typed "ge" turns into "Ge", because the same
        // number of characters is taken from the record found.
        if (m_ds->Locate(field, text, loCaseInsensitive | loPartialKey))
            text = m_ds->FieldByName(field).AsWideString().left(text.size());
        else
            text.chop(1);
        eST->setText(text);
        eST->setCursorPosition(text.size());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TfDict.eSTKeyPress"), messageOf(e));
    }
}

QString TfDict::valuePrefix() const
{
    // For the dataset "cdsF" this gives "dbgDictdsF", hence values such as "dbgDictdsF_l" and
    // "Pos_dbgDictdsF" plus the field name. The replacement works on a copy, so the dataset keeps
    // its name. Changing this form would lose the layouts users have already saved.
    return dbgDict->objectName() + (m_ds ? m_ds->objectName().replace(QLatin1String("cds"), QLatin1String("ds")) : QString());
}

void TfDict::RestoreLayout()
{
    if (!m_ds || !m_ds->Active())
        return;
    TbnRegistry reg(KEY_READ);
    if (reg.OpenKey(registryKey(), false) != 0)
        return;   // nothing saved yet: the default layout
    const QString prefix = valuePrefix();
    // Each value restores itself when present; a missing one keeps its default.
    auto read = [&reg](const QString &name, int fallback) {
        return reg.ValueExists(name) ? reg.ReadInteger(name) : fallback;
    };
    try {
        const QRect g = geometry();
        const QRect place(read(prefix + QStringLiteral("_l"), g.left()), read(prefix + QStringLiteral("_t"), g.top()),
                          qMax(minimumWidth(), read(prefix + QStringLiteral("_w"), g.width())),
                          read(prefix + QStringLiteral("_h"), g.height()));
        // A window not shown yet stands at the screen's corner: without a saved place of its own
        // on a screen (one another list saved, a screen since removed) it is centred on the main window.
        const bool placed = reg.ValueExists(prefix + QStringLiteral("_l")) && reg.ValueExists(prefix + QStringLiteral("_t"));
        const QScreen *screen = QGuiApplication::screenAt(place.topLeft());
        // Only the top left corner is tested, against the screen's area without the task bar.
        // screenAt() gives null when that point lies on no screen. If the place is refused, the
        // saved size is still used for centring.
        if (placed && screen && screen->availableGeometry().contains(place.topLeft()))
            setGeometry(place);
        else
            centreOnOwner(*this, place.size());
        TbnDBGridColumns &columns = dbgDict->Columns();
        // Remembered by name before the columns move, as the choice to fall back on when no usable
        // one is saved.
        const QString selected = SelectedField();
        columns.BeginUpdate();
        for (int i = 0; i < columns.Count(); ++i) {
            // The column now at position i goes to its saved position.
            const int pos = read(QStringLiteral("Pos_") + prefix + columns[i]->FieldName(), -1);
            // A position beyond the present columns, left from a time when the list had more of
            // them, is ignored. So is -1, which stands for no saved value.
            if (pos >= 0 && pos < columns.Count() && pos != i && columns.Customized())
                columns.Move(i, pos);
        }
        // Widths are stored by field name, so they find their column wherever the moves above have
        // put it. A missing or zero width keeps the one from fitToContent().
        for (int i = 0; i < columns.Count(); ++i)
            if (const int width = read(prefix + columns[i]->FieldName(), -1); width > 0)
                columns[i]->SetWidth(width);
        columns.EndUpdate();
        // The saved number is a column position, so it is read only after the columns have been
        // moved. If that column does not exist or is hidden now, the field Execute() asked for
        // stays selected.
        const int saved = read(prefix + QStringLiteral("SELECTED"), -1);
        const TbnColumn *c = columns[saved];
        m_selectedField = c && c->Visible() ? m_ds->FieldIndex(c->FieldName()) : m_ds->FieldIndex(selected);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TfDict.FormShow"), messageOf(e));
    }
    columnEnter();
}

void TfDict::SaveLayout()
{
    if (!m_ds || !m_ds->Active())
        return;
    try {
        TbnRegistry reg;
        // Writing creates the key, so the first close already keeps the layout.
        if (const quint32 status = reg.OpenKey(registryKey(), true); status != 0) {
            Platform::EventEntry entry;
            entry.source = ProgramName;
            entry.type = evAuditFailure;
            entry.category = ecSettings;
            entry.id = evRegistryKeyMissing;
            entry.strings = {registryKey()};
            Platform::writeEvent(entry);
            return;
        }
        const QString prefix = valuePrefix();
        const TbnDBGridColumns &columns = dbgDict->Columns();
        for (int c = 0; c < columns.Count(); ++c) {
            const QString field = columns[c]->FieldName();
            reg.WriteInteger(prefix + field, dbgDict->ColumnWidth(c));
            // The position is stored under the field's name, as RestoreLayout() looks it up; the
            // two must build the value names in the same way.
            reg.WriteInteger(QStringLiteral("Pos_") + prefix + field, c);
        }
        reg.WriteInteger(prefix + QStringLiteral("SELECTED"), qMax(0, dbgDict->SelectedIndex()));
        // geometry() leaves out the window frame, as does the setGeometry() that restores it, so
        // the window does not creep by the frame's size from one opening to the next.
        const QRect g = geometry();
        reg.WriteInteger(prefix + QStringLiteral("_t"), g.top());
        reg.WriteInteger(prefix + QStringLiteral("_l"), g.left());
        reg.WriteInteger(prefix + QStringLiteral("_w"), g.width());
        reg.WriteInteger(prefix + QStringLiteral("_h"), g.height());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TfDict.FormHide"), messageOf(e));
    }
}
