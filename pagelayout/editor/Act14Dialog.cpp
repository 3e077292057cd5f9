// The act-of-expertise dialog of the page-layout editor: no act, or its number and date.
#include "Act14Dialog.h"

#include "Platform/Dialogs.h"
#include "Platform/sqlite/SqlValues.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The longest act number the register accepts.
constexpr int kActNumberLength = 50;

// The dialog is the button's parent, so Qt deletes the button with it and callers keep only a
// plain pointer.
QPushButton *button(QDialog *dialog, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, dialog);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    return b;
}

} // namespace

TfAct14::TfAct14(const TBox14 &box, const QDate &today, QWidget *parent) : QDialog(parent), m_today(today)
{
    setObjectName(QStringLiteral("fAct14"));
    setWindowTitle(QStringLiteral("14. Акт экспертизы"));
    auto *layout = new QVBoxLayout(this);
    CheckBox_actPresent = new QCheckBox(QStringLiteral("Акт отсутствует"), this);
    CheckBox_actPresent->setObjectName(QStringLiteral("CheckBox_actPresent"));
    CheckBox_actPresent->setAccessibleName(CheckBox_actPresent->text());
    // The box is ticked before its toggled signal is connected further down. With the connection
    // already made, loading a certificate without an act would run the clearing handler at a
    // moment when the number and date fields do not exist yet.
    CheckBox_actPresent->setChecked(box.noAct);
    layout->addWidget(CheckBox_actPresent);
    auto *fields = new QFormLayout;
    // A stored number is cut to the limit here, and setMaxLength holds typing to the same limit:
    // 60 characters come in as the first 50.
    Memo_actNumber = new QLineEdit(box.number.left(kActNumberLength), this);
    Memo_actNumber->setObjectName(QStringLiteral("Memo_actNumber"));
    Memo_actNumber->setAccessibleName(QStringLiteral("Номер акта"));
    Memo_actNumber->setToolTip(QStringLiteral("Номер акта экспертизы"));
    Memo_actNumber->setMaxLength(kActNumberLength);
    Memo_actNumber->setMinimumWidth(300);
    Edit_actDate = new QLineEdit(Platform::Sql::dateText(box.date), this);
    Edit_actDate->setObjectName(QStringLiteral("Edit_actDate"));
    Edit_actDate->setAccessibleName(QStringLiteral("Дата акта"));
    Edit_actDate->setToolTip(QStringLiteral("Щелчок или пробел: выбрать дату"));
    // Read-only keeps typed text out, so the field holds only what dateText produced or nothing,
    // and Box() can turn it back into a date. Clicks and keys reach the calendar through the event
    // filter.
    Edit_actDate->setReadOnly(true);
    Edit_actDate->installEventFilter(this);
    fields->addRow(QStringLiteral("Номер акта"), Memo_actNumber);
    fields->addRow(QStringLiteral("Дата акта"), Edit_actDate);
    layout->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *ok = button(this, "ButtonOk", QStringLiteral("ОК"));
    QPushButton *cancel = button(this, "ButtonCancel", QStringLiteral("Отмена"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckBox_actPresent, &QCheckBox::toggled, this, [this] { CheckBox_actPresentClick(); });
    // The handler has not run for the initial state, so the fields are enabled by hand to match
    // the tick.
    Memo_actNumber->setEnabled(!box.noAct);
    Edit_actDate->setEnabled(!box.noAct);
}

TBox14 TfAct14::Box() const
{
    TBox14 box;
    box.noAct = CheckBox_actPresent->isChecked();
    box.number = Memo_actNumber->text();
    box.date = Platform::Sql::dateFromText(Edit_actDate->text());
    return box;
}

// As in the form editor: an act that is not there has no number and no date.
void TfAct14::CheckBox_actPresentClick()
{
    const bool noAct = CheckBox_actPresent->isChecked();
    // Both directions clear the fields: ticking drops the number and date, and unticking starts
    // with empty ones instead of bringing the old ones back.
    Memo_actNumber->clear();
    Edit_actDate->clear();
    Memo_actNumber->setEnabled(!noAct);
    Edit_actDate->setEnabled(!noAct);
}

void TfAct14::Edit_actDateClick()
{
    // The filter calls this without looking at the field's state, and the method is public, so the
    // check for a disabled date has to be here.
    if (!Edit_actDate->isEnabled())
        return;
    // When no date is chosen, the field keeps what it showed.
    if (const std::optional<QDate> chosen = PickActDate(m_today))
        Edit_actDate->setText(Platform::Sql::dateText(*chosen));
}

// Returning true stops the event, so the release, Space or F4 that opens the calendar does not
// reach the line edit as well. Other keys, such as Tab, go on to the base class and work as usual.
bool TfAct14::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_actDate) {
        if (event->type() == QEvent::MouseButtonRelease) {
            Edit_actDateClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_F4) {
                Edit_actDateClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool EditBox14(ParamQuery &buffer, const QDate &today, QWidget *parent)
{
    // The dialog works on a copy of box 14. The buffer is written once, after acceptance, which is
    // why a cancelled dialog has nothing to undo.
    TfAct14 dialog(ReadBox14(buffer), today, parent);
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted)
        return false;
    WriteBox14(buffer, dialog.Box());
    return true;
}
