// The login dialog: the password's digest must match the chosen user's; three wrong tries end it.
#include "Login.h"

#include "DialogButtons.h"
#include "UserList.h"

#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "Platform/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace {

// Lets the user pick a name and compares the digest of the typed password with the one in that
// user's row. Each entry of the name list carries a bookmark, so choosing a name moves the cursor
// of the data module's user list, and the check reads the row under that cursor. The outcome
// leaves through the run context, where a wrong password sets WorkStopped and a right one clears
// it.
const QString kWrongPassword = QStringLiteral("Неверный пароль!");
constexpr int kMaxFailures = 2;   // the third wrong password ends the login

} // namespace

TfLogin::TfLogin(TDM &dm, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint), m_dm(dm)
{
    setObjectName(QStringLiteral("fLogin"));
    setWindowTitle(QStringLiteral(" ") + ApplicationTitle + QStringLiteral(": Авторизация"));

    ImageLogin = new QLabel(this);
    ImageLogin->setObjectName(QStringLiteral("ImageLogin"));
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DialogApplyButton);
    ImageLogin->setPixmap(icon.pixmap(48, 48));

    auto *hint = new QLabel(QStringLiteral("Для входа в систему укажите свое имя и пароль"), this);
    hint->setWordWrap(true);

    cbLogin = new QComboBox(this);
    cbLogin->setObjectName(QStringLiteral("cbLogin"));
    cbLogin->setEditable(false);
    cbLogin->setAccessibleName(QStringLiteral("Имя:"));
    ePass = new QLineEdit(this);
    ePass->setObjectName(QStringLiteral("ePass"));
    ePass->setMaxLength(32);
    ePass->setEchoMode(QLineEdit::Password);
    ePass->setAccessibleName(QStringLiteral("Пароль:"));

    auto *nameLabel = new QLabel(QStringLiteral("Имя:"), this);
    nameLabel->setBuddy(cbLogin);
    auto *passLabel = new QLabel(QStringLiteral("Пароль:"), this);
    passLabel->setBuddy(ePass);

    const OkCancelButtons okCancel = MakeOkCancelButtons(this);
    bbOk = okCancel.ok;
    bbCancel = okCancel.cancel;

    auto *form = new QFormLayout;
    form->addRow(nameLabel, cbLogin);
    form->addRow(passLabel, ePass);
    auto *top = new QHBoxLayout;
    top->addWidget(ImageLogin, 0, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    right->addWidget(hint);
    right->addLayout(form);
    top->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    connect(bbOk, &QPushButton::clicked, this, &TfLogin::bbOkClick);
    connect(bbCancel, &QPushButton::clicked, this, [this] { done(Cancel); });

    DataSet &users = m_dm.cdsIus;
    // Returning here leaves the name list empty and its change signal unconnected; bbOkClick then
    // does nothing, and only Cancel or closing ends the dialog.
    if (!users.Active() || users.IsEmpty()) {
        // Nobody can log in; the start-up ends the run after the dialog.
        m_dm.Run().WorkStopped = true;
        return;
    }
    users.First();
    while (!users.Eof()) {
        // The bookmark, not the name, identifies the row, so two users with the same name stay
        // distinct.
        cbLogin->addItem(users.FieldByName(QStringLiteral("n")).AsString(), QVariant::fromValue(users.GetBookmark()));
        users.Next();
    }
    // The loop has left the cursor behind the last row. The first user is applied by hand, because
    // the change signal is connected only afterwards.
    cbLogin->setCurrentIndex(0);
    cbLoginChange(0);
    connect(cbLogin, &QComboBox::currentIndexChanged, this, &TfLogin::cbLoginChange);
    ePass->setFocus();
}

void TfLogin::cbLoginChange(int index)
{
    if (index < 0)
        return;
    const Bookmark bookmark = cbLogin->itemData(index).value<Bookmark>();
    // A bookmark that is no longer valid leaves the cursor where it is.
    if (m_dm.cdsIus.BookmarkValid(bookmark))
        m_dm.cdsIus.GotoBookmark(bookmark);
}

void TfLogin::bbOkClick()
{
    DataSet &users = m_dm.cdsIus;
    if (!users.Active() || users.IsEmpty() || cbLogin->currentIndex() < 0)
        return;
    // Other code shares this cursor and may have moved it since the name was chosen, so it is put
    // back before the password, name and id are read.
    cbLoginChange(cbLogin->currentIndex());
    if (PasswordDigest(ePass->text()) == users.FieldByName(QStringLiteral("p")).AsBytes()) {
        m_dm.Run().WorkStopped = false;
        m_dm.Run().CurrentUserName = users.FieldByName(QStringLiteral("n")).AsString();
        m_dm.Run().CurrentUserId = users.FieldByName(QStringLiteral("id")).AsInteger();
        done(Ok);
        return;
    }
    Platform::showMessage(kWrongPassword, ProgramName, Platform::MsgIcon::Error);
    // Stays set until a correct password clears it, so cancelling after a wrong try leaves the run
    // stopped.
    m_dm.Run().WorkStopped = true;
    ePass->clear();
    ePass->setFocus();
    // Counted before the comparison: the first two wrong tries give 1 > 2 and 2 > 2, both false,
    // and the third gives 3 > 2 and closes the dialog.
    if (++m_failures > kMaxFailures)
        done(Cancel);
}

bool LogIn(TDM &dm)
{
    TfLogin login(dm);
    return Platform::execModal(login, Platform::ModalKind::NeedsInput, TfLogin::Cancel) == TfLogin::Ok;
}
