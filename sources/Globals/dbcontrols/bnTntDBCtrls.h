// TbnTntDBMemo: a wide-text memo bound to one field of a dataset. It shows the field of the
// current record and writes every change of its text back into that field at once (putting the
// dataset into edit state), so the record always holds what the user sees; Escape puts back and
// shows the text the field held when the memo was entered, keeping the record's other edits.
// A text with characters an 8-bit field cannot hold is refused, typed, pasted or from an input
// method.
#pragma once
#include "Globals/dbcontrols/bnFieldLink.h"
#include "Globals/dbcontrols/bnTntDB.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

class DataSet;

class TbnTntDBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TbnTntDBMemo(QWidget *parent = nullptr);

    DataSet *DataSource() const { return m_link->DataSource(); }
    void SetDataSource(DataSet *dataSet);
    const QString &DataField() const { return m_link->DataField(); }
    void SetDataField(const QString &name) { m_link->SetDataField(name); }
    Field BoundField() const { return m_link->BoundField(); } // invalid when nothing is bound

    TbnTntTypeBlob TypeBlob = edsString;
    // False: a long text is shown as "(name)" until Enter or a double click loads it.
    bool AutoDisplay() const { return m_autoDisplay; }
    // Kept with the memo's published properties; no caller in this build.
    void SetAutoDisplay(bool on);
    // The memo's own read-only wish; the memo is also read-only while nothing is loaded.
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on);

    bool Loaded() const { return m_loaded; }
    // The memo's whole text with CR LF line breaks (what the field receives).
    QString Text() const;
    // Puts the field's text into the memo (a long text that is not loaded yet).
    virtual void LoadText();
    // Shows the field of the current record again.
    void DataChange();

signals:
    // The user (or code other than the field's display) changed the text; the field holds it.
    void Changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool hasRecord() const;
    void showText(const QString &text);
    void textEdited();
    void updateReadOnly();
    void revert();

    TbnFieldLink *m_link;
    bool m_autoDisplay = true;
    bool m_readOnly = false;
    bool m_loaded = false;
    bool m_showing = false;   // the memo's text is being set from the field
    QVariant m_stored;        // the field's value when the memo was entered, the record shown or posted
    bool m_ownEdit = false;   // the record is in edit state for the memo's typing alone
};
