// The counterparty pick list.
#include "DictContragent.h"

#include "Globals/common/CommonQZ7.h"
#include "store/Data.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/layout/FormParams.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Shows the counterparties in a two-column grid and returns the record picked in it. Execute sets
// up the shared data set for one part, binds the grid to it, runs the dialog and reads the
// selected column of the record left current. FilterTextChanged writes the typed text into the
// shared filter object, and Execute also calls it once before showing the list. The data set and
// the filter are references, so both must outlive the form; the destructor unbinds from the data
// set.
TfContragent::TfContragent(DataSet &counterparties, DictionaryFilter &filter, QWidget *parent)
    : TDictForm(parent), m_cds(counterparties), m_filter(filter)
{
    setObjectName(QStringLiteral("fContragent"));
    setWindowTitle(QStringLiteral("Контрагенты"));
    setWindowFlag(Qt::Tool);
    lSearch->setText(QStringLiteral("Фильтр"));
    Label1->setText(QStringLiteral("Поиск"));
    eST->setObjectName(QStringLiteral("eSt"));
    bbOK->setObjectName(QStringLiteral("bbOk"));
    dbgDict->SetOptions(dbgDict->Options() | dgAlwaysShowSelection);
    // Both parties as wrapped texts, opened in a memo for editing. The columns keep their tooltip
    // mode, but the grid's tooltips stay off as in every list.
    for (const auto &[name, width] : {std::pair{QStringLiteral("Nf1"), 243}, std::pair{QStringLiteral("Nf2"), 368}}) {
        TbnColumn *column = dbgDict->Columns().Add();
        column->SetFieldName(name);
        column->SetWidth(width);
        column->EditorType = edsMemo;
        column->ToolTipShow = ttsText;
        column->TypeBlob = edsWideString;
    }
    // With default drawing off, the handler assigned next paints the cells, so the two settings
    // belong together.
    dbgDict->SetDefaultDrawing(false);
    dbgDict->OnDrawColumnCell = [this](QPainter &painter, const QRect &rect, const QModelIndex &index, QStyle::State state) {
        drawListCell(painter, rect, index, state);
    };
    setRowLines(3);
}

TfContragent::~TfContragent()
{
    unbind();
}

bool TfContragent::Execute(bool editable, int part)
{
    try {
        if (part == 1 || part == 2) {
            const bool one = part == 1;
            setWindowTitle(one ? QStringLiteral("Грузоотправитель/экспортёр") : QStringLiteral("Грузополучатель/импортёр"));
            // The filter limits the list to one part, for example "part=2" for consignees. The
            // default set next gives a record appended here the same part; without it the new
            // record would not match the filter.
            m_cds.SetFilter(QStringLiteral("part=%1").arg(part));
            m_cds.FieldByName(QStringLiteral("part")).SetDefaultExpression(QString::number(part));
            dbgDict->Columns()[dbgDict->ColumnOfField(QStringLiteral("Nf1"))]->SetTitleCaption(
                one ? QStringLiteral("Грузоотправитель") : QStringLiteral("Грузополучатель"));
            dbgDict->Columns()[dbgDict->ColumnOfField(QStringLiteral("Nf2"))]->SetTitleCaption(
                one ? QStringLiteral("Экспортёр") : QStringLiteral("Импортёр"));
        }
        // With a part other than 1 or 2 the block above is skipped, and filtering is switched on
        // with whatever filter text the data set already has.
        m_cds.SetFiltered(true);
        SetEditMode(editable);
        bind(&m_cds);
        // Falls back to Nf1 when no column has been chosen yet or the remembered index does not
        // fit this data set's fields.
        if (m_selectedField < 0 || m_selectedField >= m_cds.FieldCount())
            m_selectedField = m_cds.FieldIndex(QStringLiteral("Nf1"));
        resize(qMax(width(), 243 + 368 + 80), qMax(height(), 420));
        eST->clear();
        EditSTn->clear();
        // The list opens with the filter its box shows: clearing an empty box emits nothing, and
        // the shared filter may still hold an earlier list's text.
        FilterTextChanged(EditSTn->text());
        if (m_cds.Active()) {
            // A layout that cannot be read is logged here, so the list still opens instead of
            // ending in the outer handler, which returns false.
            try {
                LoadFormParams(this);
            } catch (const std::exception &e) {
                LogError(QStringLiteral("DictContragent.TfContragent.FormShow"), QString::fromUtf8(e.what()));
            }
            m_cds.First();
        }
        columnEnter();
        syncFromDataSet();
        eST->setFocus();
        const bool ok = runModal();
        eST->clear();
        try {
            SaveFormParams(this);
        } catch (const std::exception &e) {
            LogError(QStringLiteral("DictContragent.TfContragent.FormHide"), QString::fromUtf8(e.what()));
        }
        if (!ok)
            return false;
        // The dialog is closed by now, but the data set still stands on the chosen record, and
        // that is what is read.
        const Field f = m_cds.Fields(m_selectedField);
        SelectedText = f.IsNull() ? QString() : f.AsWideString();
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("DictContragent.TfContragent.Execute"), QString::fromUtf8(e.what()));
        return false;
    }
}

void TfContragent::FilterTextChanged(const QString &text)
{
    try {
        // Field and text change while filtering is off, so no row is tested against a half-changed
        // pair.
        m_cds.SetFiltered(false);
        m_filter.field = SelectedField();
        m_filter.text = text;
        m_cds.SetFiltered(true);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("DictContragent.TfContragent.EditSTnChange"), QString::fromUtf8(e.what()));
    }
}
