// The data-aware memo of the form editor's goods boxes and the grid's long-text cells.
#include "bnTntDBCtrls.h"

#include "Globals/dataset/DataSet.h"

#include <QKeyEvent>

TbnTntDBMemo::TbnTntDBMemo(QWidget *parent)
    : QPlainTextEdit(parent), m_link(new TbnFieldLink([this] { DataChange(); }, this))
{
    connect(this, &QPlainTextEdit::textChanged, this, &TbnTntDBMemo::textEdited);
    updateReadOnly();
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
    const DataSet *ds = DataSource();
    return ds && (!ds->IsEmpty() || ds->State() == DataSetState::Insert);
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
    DataSet *ds = DataSource();
    if (ds->State() == DataSetState::Browse)
        ds->Edit();
    m_link->Write([&] { SetFieldWideTyped(f, Text(), TypeBlob); });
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
    DataSet *ds = DataSource();
    if (event->key() == Qt::Key_Escape && ds && (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert)) {
        ds->Cancel();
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
