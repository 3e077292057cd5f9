// The data-aware memo of the form editor's goods boxes and the grid's long-text cells.
#include "bnTntDBCtrls.h"

#include "Globals/dataset/DataSet.h"

#include "Platform/Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>

TbnTntDBMemo::TbnTntDBMemo(QWidget *parent)
    : QPlainTextEdit(parent), m_link(new TbnFieldLink([this] { DataChange(); }, this))
{
    connect(this, &QPlainTextEdit::textChanged, this, &TbnTntDBMemo::textEdited);
    updateReadOnly();
}

void TbnTntDBMemo::SetDataSource(DataSet *dataSet)
{
    if (DataSource())
        disconnect(DataSource(), nullptr, this, nullptr);
    m_ownEdit = false;
    if (dataSet) {
        // An edit of another field, or any change of the record's state, makes the edit more
        // than the memo's own.
        connect(dataSet, &DataSet::afterPost, this, [this] {
            const Field f = BoundField();
            m_stored = f.IsValid() ? f.Value() : QVariant();
        });
        connect(dataSet, &DataSet::stateChanged, this, [this] { m_ownEdit = false; });
        connect(dataSet, &DataSet::fieldChanged, this, [this](int field) {
            const Field f = BoundField();
            if (!f.IsValid() || f.Index() != field)
                m_ownEdit = false;
        });
    }
    m_link->SetDataSource(dataSet);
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
    m_stored = f.IsValid() && hasRecord() ? f.Value() : QVariant();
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
    const QScopedValueRollback showing(m_showing, true);
    setPlainText(text);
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
    if (ds->State() == DataSetState::Browse) {
        ds->Edit();
        m_ownEdit = true;
    }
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
    // A character the field cannot hold is refused as it is typed, never stored as "?".
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.front().unicode() >= 32 && HoldsEightBitText(BoundField(), TypeBlob)
        && !Cp1251Misfits(typed).isEmpty()) {
        QApplication::beep();
        event->accept();
        return;
    }
    DataSet *ds = DataSource();
    if (event->key() == Qt::Key_Escape && ds && (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert)) {
        revert();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Text from an input method is refused as typed text is, when the field cannot hold it.
void TbnTntDBMemo::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() && HoldsEightBitText(BoundField(), TypeBlob)
        && !Cp1251Misfits(event->commitString()).isEmpty()) {
        QApplication::beep();
        // What the method still composes goes on; the refused text is not put in.
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&kept);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

// A pasted or dropped text with characters the field cannot hold is refused whole and the
// characters named, as a typed one is refused: never stored as "?".
void TbnTntDBMemo::insertFromMimeData(const QMimeData *source)
{
    const Field f = BoundField();
    const QString misfits = source->hasText() && HoldsEightBitText(f, TypeBlob) ? Cp1251Misfits(source->text()) : QString();
    if (!misfits.isEmpty()) {
        Platform::showMessage(EightBitRefusal(f, misfits), QApplication::applicationName(), Platform::MsgIcon::Warning);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

// Entering the box is where Escape goes back to: typing of an earlier visit stays, and so does
// the record's edit that holds it. A menu, the menu bar or another window taking the focus for a
// while does not leave the box.
void TbnTntDBMemo::focusInEvent(QFocusEvent *event)
{
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason
        && event->reason() != Qt::MenuBarFocusReason) {
        const Field f = BoundField();
        m_stored = f.IsValid() && hasRecord() ? f.Value() : QVariant();
        m_ownEdit = false;
    }
    QPlainTextEdit::focusInEvent(event);
}

// Escape: the field gets back the value it had when the box was entered (or the record shown or
// posted since); other fields of the record, and a record being inserted, stay as they are. An
// edit that was the memo's alone is cancelled, which leaves the record exactly as it was.
void TbnTntDBMemo::revert()
{
    DataSet *ds = DataSource();
    Field f = BoundField();
    if (f.IsValid() && f.Value() != m_stored) {
        m_link->Write([&] { f.SetValue(m_stored); });
        emit Changed();
    }
    if (m_ownEdit && ds->State() == DataSetState::Edit)
        ds->Cancel();
    DataChange();
}

void TbnTntDBMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_loaded) {
        LoadText();
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}
