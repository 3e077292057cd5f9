// The goods pick list.
#include "GoodsDictionary.h"

#include "Globals/common/CommonQZ7.h"
#include "store/Data.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/dataset/DataSetText.h"
#include "Globals/layout/FormParams.h"

#include <QLabel>
#include <QLineEdit>

// Lets the user pick one goods name from a shared list by search or filter. The constructor binds
// the grid and loads the layout, Execute resets the boxes, finds the starting row and runs the
// dialog, and the destructor saves the layout and clears the filter text. The goods data set and
// the filter are references that the form changes and must not outlive.
TfGoodsDictionary::TfGoodsDictionary(DataSet &goods, DictionaryFilter &filter, QWidget *parent)
    : TDictForm(parent), m_goods(goods), m_filter(filter)
{
    setObjectName(QStringLiteral("fGoodsDictionary"));
    setWindowTitle(QStringLiteral("Товары"));
    Label1->setText(QStringLiteral("Поиск:"));
    // The names as wrapped texts, opened in a memo for editing.
    TbnColumn *ru = dbgDict->Columns().Add();
    ru->SetFieldName(QStringLiteral("ru"));
    ru->SetWidth(564);
    ru->EditorType = edsMemo;
    ru->TypeBlob = edsWideString;
    setRowLines(4);
    bind(&m_goods);
    m_selectedField = m_goods.FieldIndex(QStringLiteral("ru"));
    resize(640, 480);   // room for the long names until the user's own layout says otherwise
    // Loaded last, after the column and the default size are set, so that the stored values win. A
    // failure is logged and the defaults stay.
    try {
        LoadFormParams(this);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("uGoodsDictionary.TfGoodsDictionary.FormCreate"), QString::fromUtf8(e.what()));
    }
}

TfGoodsDictionary::~TfGoodsDictionary()
{
    // An exception leaving a destructor would end the program, so a failed save is only logged.
    try {
        SaveFormParams(this);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("uGoodsDictionary.TfGoodsDictionary.FormDestroy"), QString::fromUtf8(e.what()));
    }
    unbind();
    // The filter of the shared goods list ends with the form.
    m_filter.text.clear();
    if (m_goods.Active()) {
        m_goods.SetFiltered(false);
    }
}

bool TfGoodsDictionary::Execute(const QString &text)
{
    try {
        // Set again for each call, because the user may have moved to another column in the
        // previous one.
        m_selectedField = m_goods.FieldIndex(QStringLiteral("ru"));
        eST->clear();
        EditSTn->clear();
        FilterTextChanged(EditSTn->text());   // the list opens with the filter its box shows
        EditSTn->setVisible(true);
        Label1->setVisible(true);
        if (m_goods.Active()) {
            // Runs after the filter text was emptied. Case is ignored and the beginning is enough:
            // "su" stops at "Sugar". With no text or no match the list starts at its first record.
            if (text.isEmpty() || !LocateFields(m_goods, QStringLiteral("ru"), text, ltIgnoreCase | ltStartsWith))
                m_goods.First();
        }
        columnEnter();
        syncFromDataSet();
        eST->setFocus();
        // Without OK, SelectedText keeps its earlier value, so callers must look at the result
        // first.
        if (!runModal())
            return false;
        SelectedText = BlobFieldToWideStr(m_goods.FieldByName(QStringLiteral("ru")));
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("uGoodsDictionary.TfGoodsDictionary.Execute"), QString::fromUtf8(e.what()));
        return false;
    }
}

void TfGoodsDictionary::FilterTextChanged(const QString &text)
{
    try {
        // Filtering is off while the field and the text are replaced, and switching it on again
        // applies the new pair.
        m_goods.SetFiltered(false);
        m_filter.field = SelectedField();
        m_filter.text = text;
        m_goods.SetFiltered(true);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("uGoodsDictionary.TfGoodsDictionary.EditSTnChange"), QString::fromUtf8(e.what()));
    }
}
