// The rename dialog: refuses an empty name, the reserved administrator name and a name in use.
#include "UserRename.h"

#include "UserList.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Platform/Dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include "Platform/messages/UserMessages.h"

namespace {
// Asks for a new account name and closes with Ok only when the name passes the checks in
// bbOKClick; a refusal shows a message and leaves the dialog open for another try. The dialog
// changes no data: the caller fills EditNewLogin beforehand, sets NameTaken, and reads the field
// after Ok.
const QString kNameInUse = QStringLiteral("Пользователь с таким именем уже существует!");

} // namespace

TfUserRename::TfUserRename(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fUserRename"));
    setWindowTitle(QStringLiteral(" ") + ApplicationTitle +
                   QStringLiteral(": переименование пользователя"));

    ImageRename = new QLabel(this);
    ImageRename->setObjectName(QStringLiteral("ImageRename"));
    QIcon icon = QApplication::windowIcon();
    // An application without a window icon would leave the label blank, so a style icon stands in.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    ImageRename->setPixmap(icon.pixmap(48, 48));

    auto *hint = new QLabel(QStringLiteral("Вы должны ввести фамилию имя и отчество, например: Петров Сергей Иванович"),
                            this);
    hint->setWordWrap(true);
    EditNewLogin = new QLineEdit(this);
    EditNewLogin->setObjectName(QStringLiteral("EditNewLogin"));
    EditNewLogin->setAccessibleName(QStringLiteral("Новое имя пользователя"));
    hint->setBuddy(EditNewLogin);

    bbOK = new QPushButton(QStringLiteral("ОК"), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbOK->setAccessibleName(bbOK->text());
    // Enter in the name field presses this button, so it runs the same checks as a click.
    bbOK->setDefault(true);
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    bbCancel->setAccessibleName(bbCancel->text());

    auto *top = new QHBoxLayout;
    top->addWidget(ImageRename, 0, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    right->addWidget(hint);
    right->addWidget(EditNewLogin);
    top->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbOK);
    buttons->addWidget(bbCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(bbOK, &QPushButton::clicked, this, &TfUserRename::bbOKClick);
    // Escape ends a QDialog with 0, which is neither Ok nor Cancel; callers should therefore test
    // for Ok alone.
    connect(bbCancel, &QPushButton::clicked, this, [this] { done(Cancel); });
}

void TfUserRename::bbOKClick()
{
    // Trimmed before the checks, so a name of spaces alone counts as empty.
    const QString name = EditNewLogin->text().trimmed();
    if (name.isEmpty()) {
        Platform::showMessage(GetCaption(msgEmptyUserName), ProgramName, Platform::MsgIcon::Error);
        return;
    }
    // Both sides go through UpperName, so the reserved name is refused in any letter case.
    if (UpperName(name) == UpperName(DefaultAdministratorName)) {
        Platform::showMessage(GetCaptionFmt(msgReservedUserName, {DefaultAdministratorName}), ProgramName,
                              Platform::MsgIcon::Error);
        return;
    }
    // Calling an empty std::function throws; with no test set, the name counts as free.
    if (NameTaken && NameTaken(name)) {
        Platform::showMessage(kNameInUse, ApplicationTitle, Platform::MsgIcon::Error);
        EditNewLogin->setFocus();
        return;
    }
    done(Ok);
}
