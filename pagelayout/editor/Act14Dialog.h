// Box 14 of the page-layout editor: the printed sheets have no room for the act of expertise, so
// it is edited in a small dialog over the edit buffer, with the form editor's captions.
#pragma once
#include "editor/CertificateBoxes.h"

#include <QDialog>

class ParamQuery;
class QCheckBox;
class QLabel;
class QLineEdit;

class TfAct14 : public QDialog
{
    Q_OBJECT
public:
    TfAct14(const TBox14 &box, const QDate &today, QWidget *parent);

    // Box 14 as the dialog shows it.
    TBox14 Box() const;
    // The act's date from the calendar.
    void Edit_actDateClick();

    QCheckBox *CheckBox_actPresent;
    QLineEdit *Memo_actNumber, *Edit_actDate;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CheckBox_actPresentClick();

    QDate m_today;
};

// Opens the dialog (parented to `parent`) on the buffer's box 14. True when it was confirmed:
// the buffer then holds the dialog's box 14; cancelled, the buffer is left as it was.
bool EditBox14(ParamQuery &buffer, const QDate &today, QWidget *parent);
