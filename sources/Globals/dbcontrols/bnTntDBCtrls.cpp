// The data-aware memo of the form editor's goods boxes and the grid's long-text cells.
#include "bnTntDBCtrls.h"

#include "Globals/dataset/DataSet.h"

#include <QKeyEvent>

TbnTntDBMemo::TbnTntDBMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, &TbnTntDBMemo::textEdited);
    updateReadOnly();
}

void TbnTntDBMemo::SetDataSource(DataSet *dataSet)
{
    if (m_ds == dataSet)
        return;
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = dataSet;
    if (m_ds) {
        for (auto signal : {&DataSet::currentChanged, &DataSet::afterCancel, &DataSet::rowsReset, &DataSet::afterOpen,
                            &DataSet::afterDelete})
            connect(m_ds, signal, this, &TbnTntDBMemo::DataChange);
        connect(m_ds, &DataSet::activeChanged, this, &TbnTntDBMemo::DataChange);
        // A new record shows its (empty) fields; an edit the memo starts itself changes nothing shown.
        connect(m_ds, &DataSet::stateChanged, this, [this](DataSetState state) {
            if (state == DataSetState::Insert && !m_writing)
                DataChange();
        });
        connect(m_ds, &DataSet::fieldChanged, this, [this](int field) {
            const Field f = BoundField();
            if (!m_writing && f.IsValid() && f.Index() == field)
                DataChange();
        });
    }
    DataChange();
}

void TbnTntDBMemo::SetDataField(const QString &name)
{
    m_fieldName = name;
    DataChange();
}

Field TbnTntDBMemo::BoundField() const
{
    if (!m_ds || m_fieldName.isEmpty() || !m_ds->Active())
        return Field();
    return m_ds->FindField(m_fieldName);
}

void TbnTntDBMemo::SetAutoDisplay(bool on)
{
    if (m_autoDisplay == on)
        return;
    m_autoDisplay = on;
    if (on)
        LoadText();
}

void TbnTntDBMemo::SetReadOnly(bool on)
{
    m_readOnly = on;
    updateReadOnly();
}

void TbnTntDBMemo::LoadText()
{
    const Field f = BoundField();
    if (!m_loaded && IsLongTextField(f) && hasRecord()) {
        showText(GetFieldWideTyped(f, TypeBlob));
        m_loaded = true;
    }
    updateReadOnly();
}

void TbnTntDBMemo::DataChange()
{
    const Field f = BoundField();
    if (!f.IsValid() || !hasRecord()) {
        showText(QString());
        m_loaded = false;
    } else if (IsLongTextField(f)) {
        if (m_autoDisplay) {
            m_loaded = false;
            LoadText();
        } else {
            showText(QStringLiteral("(%1)").arg(f.DisplayLabel()));
            m_loaded = false;
        }
    } else {
        showText(hasFocus() ? GetFieldWideEdit(f) : GetFieldWideDisplay(f));
        m_loaded = true;
    }
    updateReadOnly();
}

// A record to show: one of the view, or the one being inserted.
bool TbnTntDBMemo::hasRecord() const
{
    return m_ds && (!m_ds->IsEmpty() || m_ds->State() == DataSetState::Insert);
}

QString TbnTntDBMemo::Text() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void TbnTntDBMemo::showText(const QString &text)
{
    if (Text() == text)
        return;
    m_showing = true;
    setPlainText(text);
    m_showing = false;
}

// Every change the user makes goes into the record at once.
void TbnTntDBMemo::textEdited()
{
    if (m_showing || !m_loaded)
        return;
    Field f = BoundField();
    if (!f.IsValid() || !hasRecord())
        return;
    if (m_ds->State() == DataSetState::Browse)
        m_ds->Edit();
    m_writing = true;
    try {
        SetFieldWideTyped(f, Text(), TypeBlob);
    } catch (...) {
        m_writing = false;
        throw;
    }
    m_writing = false;
    emit Changed();
}

void TbnTntDBMemo::updateReadOnly()
{
    const Field f = BoundField();
    setReadOnly(m_readOnly || !f.IsValid() || !m_loaded || !hasRecord());
}

void TbnTntDBMemo::keyPressEvent(QKeyEvent *event)
{
    if (!m_loaded) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            LoadText();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_ds
        && (m_ds->State() == DataSetState::Edit || m_ds->State() == DataSetState::Insert)) {
        m_ds->Cancel();
        DataChange();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TbnTntDBMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_loaded) {
        LoadText();
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}
