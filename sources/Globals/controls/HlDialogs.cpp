// The built-in date, comment, project-service login and about dialogs, and the availability
// answer their callers ask for before using them.
#include "Globals/controls/HlDialogs.h"

#include "Globals/text/TobrinWin.h"
#include "Platform/Dialogs.h"
#include "Platform/Today.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

struct Unavailable
{
    bool active = false;
    THlDialogsState state = THlDialogsState::Ready;
    QStringList entries;
};

Unavailable &unavailable()
{
    static Unavailable u;
    return u;
}

// A button that acts as the dialog's accept or reject and carries its caption as its name.
QPushButton *addButton(QDialogButtonBox *box, const QString &text, QDialogButtonBox::ButtonRole role,
                       const char *objectName)
{
    QPushButton *button = box->addButton(text, role);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(text);
    return button;
}

QDialogButtonBox *buttonRow(QDialog &dialog, const QString &okText, const QString &cancelText, const char *okName,
                            const char *cancelName)
{
    auto *box = new QDialogButtonBox(&dialog);
    QPushButton *ok = addButton(box, okText, QDialogButtonBox::AcceptRole, okName);
    ok->setDefault(true);
    addButton(box, cancelText, QDialogButtonBox::RejectRole, cancelName);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return box;
}

// The desktop draws a dialog's caption in its title bar, in a bold font beside its buttons:
// a narrow dialog would show it cut.
void makeRoomForCaption(QDialog &dialog)
{
    QFont bold = dialog.font();
    bold.setBold(true);
    const int titleBarButtons = 4 * QFontMetrics(bold).height() + 48;
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(),
                                    QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + titleBarButtons));
}

// Texts handed in with Windows line breaks show one break per CR LF (or lone CR).
QString toDisplayLines(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString toStoredLines(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}

// Lets one field mask its text with the caller's character rather than the style's.
class PasswordCharStyle : public QProxyStyle
{
public:
    explicit PasswordCharStyle(QChar c) : m_char(c) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_char.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_char;
};

QLineEdit *addField(QDialog &dialog, QFormLayout *form, const QString &label, const QString &value,
                    const char *objectName)
{
    auto *edit = new QLineEdit(value, &dialog);
    edit->setObjectName(QLatin1String(objectName));
    edit->setAccessibleName(label);
    auto *caption = new QLabel(label, &dialog);
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
}

} // namespace

QString HlDialogsPath()
{
    return ExpandEnvVars(QStringLiteral("%CommonProgramFiles%\\Halvern\\hlDialogs.dll"));
}

THlDialogsState HlDialogsEntryState(const QString &entry)
{
    const Unavailable &u = unavailable();
    if (!u.active)
        return THlDialogsState::Ready;
    if (u.state == THlDialogsState::EntryMissing && !u.entries.contains(entry))
        return THlDialogsState::Ready;
    return u.state;
}

THlDialogsUnavailable::THlDialogsUnavailable(THlDialogsState state, const QStringList &entries)
{
    unavailable() = Unavailable{true, state, entries};
}

THlDialogsUnavailable::~THlDialogsUnavailable()
{
    unavailable() = Unavailable{};
}

int ShowDlgSelectDate(QDate &date, const QDate &earliest, const QString &caption, const QString &yesText,
                      const QString &noText)
{
    QDialog dialog;
    dialog.setObjectName(QLatin1String(EntryShowDlgSelectDate));
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setAccessibleName(caption);
    calendar->setGridVisible(true);
    if (earliest.isValid())
        calendar->setMinimumDate(earliest);
    // The calendar keeps its selection within range, so a proposal before the bound opens on it.
    calendar->setSelectedDate(date.isValid() ? date : Platform::today());
    layout->addWidget(calendar);
    layout->addWidget(buttonRow(dialog, yesText, noText, "yes", "no"));
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);

    const int result = Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected);
    if (result != QDialog::Accepted)
        return 0;
    date = calendar->selectedDate();
    return 1;
}

int ShowDlgComment(QString &comment, const QString &caption, const QString &prompt, const QString &confirmText,
                   const QString &cancelText, int /*mode*/)
{
    QDialog dialog;
    dialog.setObjectName(QLatin1String(EntryShowDlgComment));
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *promptLabel = new QLabel(toDisplayLines(prompt), &dialog);
    promptLabel->setObjectName(QStringLiteral("prompt"));
    promptLabel->setWordWrap(true);
    layout->addWidget(promptLabel);
    // The clerk's words go after the text there already, on a line of their own.
    const QString given = toDisplayLines(comment);
    const bool ownLine = !given.isEmpty() && !given.endsWith(QLatin1Char('\n'));
    auto *edit = new QPlainTextEdit(ownLine ? given + QLatin1Char('\n') : given, &dialog);
    edit->moveCursor(QTextCursor::End);
    edit->setObjectName(QStringLiteral("comment"));
    // The prompt is a question, not a name; the box is named by the dialog's caption.
    edit->setAccessibleName(caption);
    edit->setAccessibleDescription(toDisplayLines(prompt));
    edit->setTabChangesFocus(true);
    promptLabel->setBuddy(edit);
    layout->addWidget(edit);
    layout->addWidget(buttonRow(dialog, confirmText, cancelText, "confirm", "cancel"));
    dialog.resize(460, 260);

    const int result = Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected);
    if (result != QDialog::Accepted)
        return 0;
    QString typed = edit->toPlainText();
    // The line offered and left empty is no part of the comment.
    if (ownLine && typed.endsWith(QLatin1Char('\n')))
        typed.chop(1);
    comment = toStoredLines(typed);
    return 1;
}

int ShowDlgQelLogin(QString &expertName, QString &expertPassword, QString &userName, QString &projectNumber,
                    const QString &caption, const QString &prompt, const QString &expertNameLabel,
                    const QString &expertPasswordLabel, const QString &okText, const QString &cancelText,
                    QChar passwordChar, const QString &userNameLabel, const QString &projectNumberLabel)
{
    QDialog dialog;
    dialog.setObjectName(QLatin1String(EntryShowDlgQelLogin));
    dialog.setWindowTitle(caption);
    makeRoomForCaption(dialog);
    auto *layout = new QVBoxLayout(&dialog);
    auto *promptLabel = new QLabel(toDisplayLines(prompt), &dialog);
    promptLabel->setObjectName(QStringLiteral("prompt"));
    promptLabel->setWordWrap(true);
    layout->addWidget(promptLabel);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    QLineEdit *name = addField(dialog, form, expertNameLabel, expertName, "expertName");
    QLineEdit *password = addField(dialog, form, expertPasswordLabel, expertPassword, "expertPassword");
    QLineEdit *user = addField(dialog, form, userNameLabel, userName, "userName");
    QLineEdit *project = addField(dialog, form, projectNumberLabel, projectNumber, "projectNumber");
    QLineEdit *const fields[] = {name, password, user, project};
    if (!passwordChar.isNull()) {
        password->setEchoMode(QLineEdit::Password);
        auto *style = new PasswordCharStyle(passwordChar);
        style->setParent(password);
        password->setStyle(style);
    }
    layout->addWidget(buttonRow(dialog, okText, cancelText, "ok", "cancel"));
    // Typing starts in the first box still to be filled in, so that Tab walks down the rest;
    // with all four given, at the top.
    const auto firstEmpty = std::find_if(std::begin(fields), std::end(fields), [](const QLineEdit *e) { return e->text().isEmpty(); });
    (firstEmpty == std::end(fields) ? name : *firstEmpty)->setFocus();

    const int result = Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected);
    if (result != QDialog::Accepted)
        return 0;
    expertName = name->text();
    expertPassword = password->text();
    userName = user->text();
    projectNumber = project->text();
    return 1;
}

int ShowDlgAbout(QWidget *owner, const QString &caption, const QString &product, const QString &version,
                 const QString &support, const QString &okText)
{
    QDialog dialog(owner);
    dialog.setObjectName(QLatin1String(EntryShowDlgAbout));
    dialog.setWindowTitle(caption);
    // Wide enough for the product's name on one line; wrapping alone would squeeze it to a column.
    dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 60);
    auto *layout = new QVBoxLayout(&dialog);
    const struct
    {
        const QString &text;
        const char *name;
    } lines[] = {{product, "product"}, {version, "version"}, {support, "support"}};
    for (const auto &line : lines) {
        // The texts come padded with blanks and line breaks for the old layout.
        auto *label = new QLabel(toDisplayLines(line.text).trimmed(), &dialog);
        label->setObjectName(QLatin1String(line.name));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(label);
    }
    auto *box = new QDialogButtonBox(&dialog);
    QPushButton *ok = addButton(box, okText, QDialogButtonBox::AcceptRole, "ok");
    ok->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(box);
    return Platform::execModal(dialog, Platform::ModalKind::Choice, QDialog::Accepted);
}
