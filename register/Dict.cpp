// The common pick-list form and the generic dictionary list with its registry layout.
#include "Dict.h"

#include "core/common/CommonQZ7.h"
#include "core/common/ProgramState.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/dataset/DataSetModel.h"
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
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

TfDict *fDict = nullptr;
QString DictSelectedValue;

namespace {

const QString kSearchHint = QStringLiteral("Ищет совпадение фразы с началом выделенной колонки");
const QString kFilterHint = QStringLiteral("Ищет фразу по всему тексту в выбранной колонке");

QString messageOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QString registryKey()
{
    return QStringLiteral("\\SOFTWARE\\Halvern\\") + ProgramName;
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
    root->addLayout(top);

    dbgDict = new QTableView(this);
    dbgDict->setObjectName(QStringLiteral("dbgDict"));
    dbgDict->setAccessibleName(QStringLiteral("Справочник"));
    dbgDict->setSelectionBehavior(QAbstractItemView::SelectItems);
    dbgDict->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgDict->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgDict->setWordWrap(true);
    dbgDict->viewport()->installEventFilter(this);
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
    connect(eST, &QLineEdit::textEdited, this, [this](const QString &t) { SearchTextChanged(t); });
    connect(EditSTn, &QLineEdit::textChanged, this, [this](const QString &t) { FilterTextChanged(t); });
    connect(SButtonAdd, &QToolButton::clicked, this, [this] {
        if (m_ds && m_ds->Active()) {
            try {
                m_ds->Append();
            } catch (const std::exception &e) {
                LogError(QStringLiteral("Dict.TfDict.SButtonAddClick"), messageOf(e));
            }
        }
    });
    connect(SButtonDelete, &QToolButton::clicked, this, [this] {
        if (m_ds && m_ds->Active() && !m_ds->IsEmpty()) {
            try {
                m_ds->Delete();
            } catch (const std::exception &e) {
                LogError(QStringLiteral("Dict.TfDict.SButtonDeleteClick"), messageOf(e));
            }
        }
    });
    connect(dbgDict, &QTableView::doubleClicked, this, [this] {
        if (!m_edit)
            bbOK->click();
    });
    connect(dbgDict->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SelectColumn(c); });
    SetEditMode(false);
}

TDictForm::~TDictForm() = default;

void TDictForm::SetEditMode(bool edit)
{
    m_edit = edit;
    bbOK->setText(edit ? QStringLiteral("Сохранить") : QStringLiteral("Выбрать"));
    bbOK->setAccessibleName(bbOK->text());
    SButtonAdd->setVisible(edit);
    SButtonDelete->setVisible(edit);
    if (m_model)
        m_model->setEditable(edit);
    dbgDict->setEditTriggers(edit ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                       | QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
}

void TDictForm::bind(DataSet *ds)
{
    unbind();
    m_ds = ds;
    m_model = new DataSetModel(ds, this);
    m_model->setEditable(m_edit);
    dbgDict->setModel(m_model);
    connect(ds, &DataSet::currentChanged, this, &TDictForm::syncFromDataSet);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDictForm::syncFromDataSet);
    connect(dbgDict->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid())
                    return;
                Memo1->setPlainText(current.data(Qt::DisplayRole).toString());
                if (m_syncing || !m_ds)
                    return;
                const int field = m_model->fieldOfColumn(current.column());
                if (field >= 0 && field != m_selectedField)
                    SelectColumn(current.column());
                if (m_ds->RecNo() != current.row() + 1 && m_ds->State() == DataSetState::Browse)
                    m_ds->SetRecNo(current.row() + 1);
            });
}

void TDictForm::unbind()
{
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    dbgDict->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_ds = nullptr;
}

void TDictForm::syncFromDataSet()
{
    if (!m_model || m_syncing)
        return;
    m_syncing = true;
    const int row = m_model->currentRow();
    int column = m_model->columnOfField(m_selectedField);
    if (column < 0)
        column = 0;
    if (row >= 0)
        dbgDict->setCurrentIndex(m_model->index(row, column));
    m_syncing = false;
}

QString TDictForm::SelectedField() const
{
    if (!m_ds || m_selectedField < 0 || m_selectedField >= m_ds->FieldCount())
        return {};
    return m_ds->Fields(m_selectedField).FieldName();
}

void TDictForm::SelectColumn(int column)
{
    if (!m_model)
        return;
    const int field = m_model->fieldOfColumn(column);
    if (field < 0)
        return;
    m_selectedField = field;
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_model->setHeaderData(c, Qt::Horizontal, QVariant(), Qt::FontRole);
    columnEnter();
    syncFromDataSet();
}

void TDictForm::columnEnter()
{
    eST->clear();
}

void TDictForm::SearchTextChanged(const QString &text)
{
    if (!m_ds || !m_ds->Active() || text.isEmpty())
        return;
    try {
        LocateText(*m_ds, SelectedField(), text, ltIgnoreCase | ltStartsWith);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TDictForm.eSTChange"), messageOf(e));
    }
}

void TDictForm::FilterTextChanged(const QString &) {}

bool TDictForm::runModal()
{
    const int result = Platform::execModal(*this, Platform::ModalKind::NeedsInput, QDialog::Rejected);
    if (result != QDialog::Accepted || !m_ds)
        return false;
    if (m_ds->State() != DataSetState::Edit && m_ds->State() != DataSetState::Insert && !m_ds->IsEmpty())
        m_ds->Edit();
    return true;
}

bool TDictForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dbgDict->viewport() && event->type() == QEvent::Wheel) {
        // One record per wheel turn, moved after the event is done with.
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        QTimer::singleShot(0, this, [this, delta] {
            if (!m_ds || !m_ds->Active() || m_ds->State() != DataSetState::Browse)
                return;
            if (delta > 0)
                m_ds->Prior();
            else
                m_ds->Next();
        });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// TfDict

TfDict::TfDict(QWidget *parent) : TDictForm(parent)
{
    setObjectName(QStringLiteral("fDict"));
    setMinimumWidth(250);
    setWindowFlag(Qt::Tool);
    eST->installEventFilter(this);
}

bool TfDict::Execute(DataSet *dataSource, const QString &keyField, const QString &keyValue, const QString &listField,
                     int rowLines)
{
    bool ok = false;
    try {
        m_rowLines = qMax(1, rowLines);
        const QString list = listField.isEmpty() ? keyField : listField;
        bind(dataSource);
        struct Unbind
        {
            TfDict *f;
            ~Unbind() { f->unbind(); }
        } unbindAfter{this};
        m_selectedField = dataSource->FieldIndex(list);
        dbgDict->verticalHeader()->setDefaultSectionSize(dbgDict->verticalHeader()->minimumSectionSize()
                                                         + 18 * m_rowLines);
        bool found = false;
        if (!keyField.isEmpty() && !keyValue.isEmpty())
            found = dataSource->Locate(keyField, keyValue, loCaseInsensitive | loPartialKey);
        if (!found && dataSource->Active())
            dataSource->First();
        if (dataSource->objectName() == QLatin1String("cdsF") && dataSource->FieldCount() >= 3) {
            // The supplements: only the text column of official marks, code and text otherwise.
            const bool marks = dataSource->Filter() == QLatin1String("part=2");
            dbgDict->setColumnHidden(0, true);
            dbgDict->setColumnHidden(1, marks);
            if (!marks)
                m_model->setHeaderData(2, Qt::Horizontal, QStringLiteral("Название"));
        }
        const bool goods = dataSource->objectName() == QLatin1String("cdsB");
        EditSTn->setVisible(goods);
        Label1->setVisible(goods);
        eST->clear();
        EditSTn->clear();
        fitToContent();
        RestoreLayout();
        syncFromDataSet();
        eST->setFocus();
        ok = runModal();
        if (ok)
            DictSelectedValue = dataSource->FieldByName(list).AsWideString();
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
    if (!m_model)
        return;
    QHeaderView *h = dbgDict->horizontalHeader();
    dbgDict->resizeColumnsToContents();
    int total = dbgDict->verticalHeader()->width() + dbgDict->frameWidth() * 2
                + dbgDict->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (h->isSectionHidden(c))
            continue;
        h->resizeSection(c, qBound(60, h->sectionSize(c), 420));
        total += h->sectionSize(c);
    }
    const int margins = layout() ? layout()->contentsMargins().left() + layout()->contentsMargins().right() : 0;
    resize(qBound(qMax(minimumWidth(), 360), total + margins, 900), qMax(height(), 420));
}

bool TfDict::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eST && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool backspace = key->key() == Qt::Key_Backspace;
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
        if (text.isEmpty()) {
            eST->setText(text);
            return;
        }
        const QString field = SelectedField();
        if (text.size() == 1)
            m_ds->SetIndexFieldNames(field);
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
    return dbgDict->objectName() + (m_ds ? m_ds->objectName().replace(QLatin1String("cds"), QLatin1String("ds")) : QString());
}

void TfDict::RestoreLayout()
{
    if (!m_ds || !m_ds->Active() || !m_model)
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
        setGeometry(read(prefix + QStringLiteral("_l"), g.left()), read(prefix + QStringLiteral("_t"), g.top()),
                    qMax(minimumWidth(), read(prefix + QStringLiteral("_w"), g.width())),
                    read(prefix + QStringLiteral("_h"), g.height()));
        QHeaderView *h = dbgDict->horizontalHeader();
        for (int c = 0; c < m_model->columnCount(); ++c) {
            const QString field = m_ds->Fields(m_model->fieldOfColumn(c)).FieldName();
            const int pos = read(QStringLiteral("Pos_") + prefix + field, -1);
            if (pos >= 0 && pos < m_model->columnCount())
                h->moveSection(h->visualIndex(c), pos);
            const int width = read(prefix + field, -1);
            if (width > 0)
                h->resizeSection(c, width);
        }
        const int selected = read(prefix + QStringLiteral("SELECTED"), -1);
        if (selected >= 0 && selected < m_model->columnCount() && !h->isSectionHidden(selected))
            m_selectedField = m_model->fieldOfColumn(selected);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TfDict.FormShow"), messageOf(e));
    }
    columnEnter();
}

void TfDict::SaveLayout()
{
    if (!m_ds || !m_ds->Active() || !m_model)
        return;
    try {
        TbnRegistry reg;
        // Writing creates the key, so the first close already keeps the layout.
        if (const quint32 status = reg.OpenKey(registryKey(), true); status != 0) {
            Platform::EventEntry entry;
            entry.source = ProgramName;
            entry.type = 16;
            entry.category = 9;
            entry.id = 0x40000404;
            entry.strings = {registryKey()};
            Platform::writeEvent(entry);
            return;
        }
        const QString prefix = valuePrefix();
        QHeaderView *h = dbgDict->horizontalHeader();
        for (int c = 0; c < m_model->columnCount(); ++c) {
            const QString field = m_ds->Fields(m_model->fieldOfColumn(c)).FieldName();
            reg.WriteInteger(prefix + field, h->sectionSize(c));
            reg.WriteInteger(QStringLiteral("Pos_") + prefix + field, h->visualIndex(c));
        }
        reg.WriteInteger(prefix + QStringLiteral("SELECTED"), qMax(0, m_model->columnOfField(m_selectedField)));
        const QRect g = geometry();
        reg.WriteInteger(prefix + QStringLiteral("_t"), g.top());
        reg.WriteInteger(prefix + QStringLiteral("_l"), g.left());
        reg.WriteInteger(prefix + QStringLiteral("_w"), g.width());
        reg.WriteInteger(prefix + QStringLiteral("_h"), g.height());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Dict.TfDict.FormHide"), messageOf(e));
    }
}
