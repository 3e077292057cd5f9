// Rich text kept in blob fields: a small RTF reader and writer for the subset the program's
// texts use (paragraphs, line breaks, tabs, bold, italic, underline, Unicode and code-page
// characters; font and colour tables and other destinations are skipped), and the rich-text
// editor bound to one field that the grid opens over a cell.
#pragma once
#include "Globals/dataset/DataSet.h"
#include "Globals/dbcontrols/bnFieldLink.h"

#include <QByteArray>
#include <QTextEdit>

class QTextDocument;

// Fills the document from RTF text; a text that is not RTF is taken as plain text.
void LoadRichText(QTextDocument &document, const QByteArray &rtf);
QByteArray SaveRichText(const QTextDocument &document);
// The rich text a stored field value holds (a blob's bytes, a wide text's characters).
QByteArray RichTextBytes(const FieldDef &def, const QVariant &value);

// Shows the field of the dataset's current record as rich text and writes every change back
// into it (putting the record into edit state).
class TbnDBRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TbnDBRichEdit(QWidget *parent = nullptr);

    DataSet *DataSource() const { return m_link->DataSource(); }
    void SetDataSource(DataSet *dataSet) { m_link->SetDataSource(dataSet); }
    const QString &DataField() const { return m_link->DataField(); }
    void SetDataField(const QString &name) { m_link->SetDataField(name); }
    Field BoundField() const { return m_link->BoundField(); }
    // Shows the field of the current record again.
    void DataChange();

private:
    void textEdited();

    TbnFieldLink *m_link;
    bool m_showing = false;
};
