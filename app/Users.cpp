// The users page and the user dialog. Every change to the user list is written to k.cod at once.
#include "Users.h"

#include "DialogButtons.h"

#include "UserList.h"
#include "UserRename.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "store/Data.h"
#include "Globals/bnGrids/bnExtraDBGrids.h"
#include "Globals/bnGrids/bnGridDataLink.h"
#include "Platform/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>
#include "Platform/messages/EventIds.h"
#include "Globals/controls/NamedAction.h"

namespace {

// Shows the users held in cdsIus and lets the administrator add, delete and rename them and set
// their passwords. TfAddUser only collects a name and a password digest; the page itself edits the
// dataset, posts the row and then calls SaveUserList. An empty EnteredPasswordDigest is the sign
// between the two that nothing was accepted, so it is cleared before each run and after use.
// UpdateActions derives the enabled actions from the current row and the logged-in user, and is
// called again whenever either may have changed.
constexpr int kMaxFailures = 2;   // the third mismatch cancels the dialog
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("n");

void errorBox(const QString &text)
{
    Platform::showMessage(text, ApplicationTitle, Platform::MsgIcon::Error);
}

// The grid's cells: the window colour, the current record's name in bold, and in the first
// (blank) column the icon of the user who is logged in.
void drawUserCell(TbnDBGrid &grid, const QIcon &icon, QPainter &painter, const QRect &rect, const QModelIndex &index,
                  QStyle::State state, int currentUserId)
{
    // Default drawing is off for this grid, so the background must be painted here too. It is the
    // base colour for a selected row as well; only the bold type marks the current one.
    painter.fillRect(rect, grid.palette().brush(QPalette::Base));
    const TbnGridDataLink &link = *grid.DataLink();
    const QString field = link.FieldOfColumn(index.column()).FieldName();
    if (field == kId) {
        if (link.RawValue(index.row(), index.column()).toInt() == currentUserId) {
            // The icon keeps 1 pixel free above and below in low rows: a height of 24 gives
            // min(16, 22) = 16, a height of 14 gives 12. In the 20 pixel column a 16 pixel icon
            // starts 2 pixels in.
            const int side = qMin(16, rect.height() - 2);
            icon.paint(&painter, QRect(rect.left() + (rect.width() - side) / 2, rect.top() + (rect.height() - side) / 2,
                                       side, side));
        }
        // Leaves for every row of the id column, so the number itself is never drawn.
        return;
    }
    QFont font = grid.font();
    font.setBold(state & QStyle::State_HasFocus);
    painter.setFont(font);
    painter.setPen(grid.palette().color(QPalette::Text));
    painter.drawText(rect.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     link.WideDisplayText(index.row(), index.column()));
}

} // namespace

// ------------------------------------------------------------------------------------------
// User dialog

TfAddUser::TfAddUser(TDM &dm, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_dm(dm)
{
    setObjectName(QStringLiteral("fAddUser"));

    edtLogin = new QLineEdit(this);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    // The limit holds for setText too, so ExecuteProp shows a longer name cut; aPropExecute takes
    // only the digest from the dialog and never writes that name back.
    edtLogin->setMaxLength(64);
    edtLogin->setAccessibleName(QStringLiteral("Имя:"));
    edtPassOld = new QLineEdit(this);
    edtPassOld->setObjectName(QStringLiteral("edtPassOld"));
    edtPassOld->setEchoMode(QLineEdit::Password);
    edtPassNew = new QLineEdit(this);
    edtPassNew->setObjectName(QStringLiteral("edtPassNew"));
    edtPassNew->setEchoMode(QLineEdit::Password);
    edtPassOld->setAccessibleName(QStringLiteral("Пароль:"));
    edtPassNew->setAccessibleName(QStringLiteral("Проверка:"));

    auto *nameLabel = new QLabel(QStringLiteral("Имя:"), this);
    nameLabel->setBuddy(edtLogin);
    lPassOld = new QLabel(QStringLiteral("Пароль:"), this);
    lPassOld->setObjectName(QStringLiteral("lPassOld"));
    lPassOld->setBuddy(edtPassOld);
    lPassNew = new QLabel(QStringLiteral("Проверка:"), this);
    lPassNew->setObjectName(QStringLiteral("lPassNew"));
    lPassNew->setBuddy(edtPassNew);

    const OkCancelButtons okCancel = MakeOkCancelButtons(this);
    bbOk = okCancel.ok;
    bbCancel = okCancel.cancel;

    auto *form = new QFormLayout;
    form->addRow(nameLabel, edtLogin);
    form->addRow(lPassOld, edtPassOld);
    form->addRow(lPassNew, edtPassNew);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    // Runs when the field loses focus or Enter is pressed; bbOkClick trims again and so does not
    // depend on this having happened.
    connect(edtLogin, &QLineEdit::editingFinished, this, [this] { edtLogin->setText(edtLogin->text().trimmed()); });
    connect(bbOk, &QPushButton::clicked, this, &TfAddUser::bbOkClick);
    connect(bbCancel, &QPushButton::clicked, this, [this] { done(Cancel); });
}

// Common part of both modes. The dialog object is reused, so whatever the last run left (failure
// count, digest, typed passwords) is reset before it opens. True means closed with Ok, which an
// empty name also causes; callers must test the digest as well.
bool TfAddUser::run(const QString &caption)
{
    m_failures = 0;
    // Set again only when bbOkClick accepts the entry, so a cancelled run cannot hand over the
    // digest of an earlier one.
    EnteredPasswordDigest.clear();
    edtPassOld->clear();
    edtPassNew->clear();
    lPassOld->setText(QStringLiteral("Пароль:"));
    lPassNew->setText(QStringLiteral("Проверка:"));
    edtPassOld->setAccessibleName(lPassOld->text());
    edtPassNew->setAccessibleName(lPassNew->text());
    setWindowTitle(caption);
    setResult(0);
    return Platform::execModal(*this, Platform::ModalKind::NeedsInput, Cancel) == Ok;
}

bool TfAddUser::ExecuteNew()
{
    edtLogin->clear();
    // The enabled state is also the mode flag: bbOkClick looks for a duplicate name only while
    // this field is enabled. ExecuteProp may have disabled it in the run before.
    edtLogin->setEnabled(true);
    edtLogin->setFocus();
    return run(QStringLiteral("Добавить пользователя"));
}

bool TfAddUser::ExecuteProp(const QString &name)
{
    edtLogin->setText(name);
    // The name is fixed here, so the focus goes to the first password field instead.
    edtLogin->setEnabled(false);
    edtPassOld->setFocus();
    return run(QStringLiteral("Свойства пользователя"));
}

// Checks the name first, then its uniqueness, then the passwords. Only an entry that passes them
// all sets EnteredPasswordDigest and EnteredUserName.
void TfAddUser::bbOkClick()
{
    const QString name = edtLogin->text().trimmed();
    edtLogin->setText(name);
    if (name.isEmpty()) {
        errorBox(QStringLiteral("Имя пользователя обязательно для заполнения!"));
        done(Ok);   // closes having accepted nothing: the digest stays empty
        return;
    }
    // With the field disabled the name is that of the user being changed; the search would find
    // that user and refuse every password change.
    if (edtLogin->isEnabled() && m_dm.LocateUser(name)) {
        errorBox(QStringLiteral("Пользователь с таким именем уже существует!"));
        edtLogin->setFocus();
        return;
    }
    if (edtPassOld->text() != edtPassNew->text()) {
        errorBox(QStringLiteral("Пароли не совпадают!"));
        edtPassOld->setFocus();
        // Counted over one run of the dialog: the first and second mismatch give 1 and 2 and leave
        // it open, the third gives 3 > 2 and closes it with Cancel.
        if (++m_failures > kMaxFailures)
            done(Cancel);
        return;
    }
    // Two empty passwords match and are accepted. Their digest is still 32 digits long, so it is
    // not mistaken for the empty value that means nothing was accepted.
    EnteredPasswordDigest = PasswordDigest(edtPassOld->text());
    EnteredUserName = name;
    done(Ok);
}

// ------------------------------------------------------------------------------------------
// Users page

TfUsers::TfUsers(TDM &dm, QWidget *parent) : PageForm(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fUsers"));
    setWindowTitle(QStringLiteral("Пользователи"));
    m_currentUserIcon = style()->standardIcon(QStyle::SP_DialogYesButton);

    auto action = [this](const char *name, const QString &caption, const QString &hint, QStyle::StandardPixmap pixmap) {
        QAction *a = NamedAction(this, name, caption, hint);
        a->setIcon(style()->standardIcon(pixmap));
        return a;
    };
    aNew = action("aNew", QStringLiteral("Добавить"), QStringLiteral("Добавить нового пользователя"),
                   QStyle::SP_FileDialogNewFolder);
    aDelete = action("aDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить выбранного пользователя"),
                     QStyle::SP_TrashIcon);
    aProp = action("aProp", QStringLiteral("Свойства"), QStringLiteral("Изменить параметры выбранного пользователя"),
                   QStyle::SP_FileDialogInfoView);
    aRename = action("aRename", QStringLiteral("Переименовать"), QStringLiteral("Переименовать пользователя"),
                     QStyle::SP_FileDialogDetailedView);
    connect(aNew, &QAction::triggered, this, &TfUsers::aNewExecute);
    connect(aDelete, &QAction::triggered, this, &TfUsers::aDeleteExecute);
    connect(aProp, &QAction::triggered, this, &TfUsers::aPropExecute);
    connect(aRename, &QAction::triggered, this, &TfUsers::aRenameExecute);

    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBarUsers"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->addAction(aNew);
    toolBar->addSeparator();
    toolBar->addAction(aDelete);
    toolBar->addAction(aProp);
    toolBar->addAction(aRename);
    // Reached with Tab from the list and pressed with Enter; the list has its own keys (eventFilter).
    KeyboardReach::PressOnEnter(toolBar);

    dbgIus = new TbnDBGrid(this);
    dbgIus->setObjectName(QStringLiteral("dbgIus"));
    dbgIus->setAccessibleName(QStringLiteral("Пользователи"));
    dbgIus->SetOptions(dgRowSelect | dgColLines | dgRowLines | dgAlwaysShowSelection);
    dbgIus->SetReadOnly(true);
    // Hands the painting of the cells to OnDrawColumnCell, set next.
    dbgIus->SetDefaultDrawing(false);
    dbgIus->OnDrawColumnCell = [this](QPainter &painter, const QRect &rect, const QModelIndex &index,
                                      QStyle::State state) {
        // The user's id is read at each painting, so the icon follows a change of the logged-in
        // user at the next repaint.
        drawUserCell(*dbgIus, m_currentUserIcon, painter, rect, index, state, m_dm.Run().CurrentUserId);
    };
    TbnColumn *blank = dbgIus->Columns().Add();
    // Bound to the id so that drawUserCell can tell this column by its field name and compare the
    // row's id with the current user's.
    blank->SetFieldName(kId);
    blank->SetWidth(20);
    TbnColumn *name = dbgIus->Columns().Add();
    name->SetFieldName(kName);
    name->SetWidth(250);
    // Counted from 0 in the order of adding: column 0 holds the icon, column 1 the name.
    dbgIus->SetSelectedIndex(1);
    dbgIus->SetDataSource(&m_dm.cdsIus);
    dbgIus->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(dbgIus, 1);

    connect(dbgIus, &QAbstractItemView::doubleClicked, this, [this] {
        // Brought up to date first, so that a double click cannot act on an enabled state left
        // from another row or user.
        UpdateActions();
        if (aProp->isEnabled())
            aPropExecute();
    });
    // The list's moves keep the actions in step (the data module's after-scroll of the user list).
    connect(&m_dm.cdsIus, &DataSet::currentChanged, this, &TfUsers::UpdateActions);
    UpdateActions();
}

// In the list, Enter is the double click (the user's properties), Insert adds and Delete deletes.
bool TfUsers::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dbgIus && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The Enter key of the number pad carries KeypadModifier, which is therefore ignored. With
        // any other modifier, such as Ctrl+Delete, no action is chosen and the key goes on to the
        // base class.
        const bool plain = !(key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier));
        QAction *action = !plain                                                          ? nullptr
                          : key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? aProp
                          : key->key() == Qt::Key_Insert                                ? aNew
                          : key->key() == Qt::Key_Delete                                ? aDelete
                                                                                        : nullptr;
        if (action) {
            UpdateActions();
            if (action->isEnabled())
                action->trigger();
            // The key is consumed even when its action is disabled, so the grid does not handle it
            // in its own way.
            return true;
        }
    }
    return PageForm::eventFilter(watched, event);
}

// The id in the current row, or -1 when the list is closed or empty. UpdateActions relies on the
// negative value to keep Delete disabled.
int TfUsers::selectedId() const
{
    const DataSet &users = m_dm.cdsIus;
    if (!users.Active() || users.IsEmpty())
        return -1;
    return users.FieldByName(kId).AsInteger();
}

// The test behind the rename dialog's NameTaken. Rows are read by number through a const
// reference, so the current row stays the one that aRenameExecute edits afterwards.
bool TfUsers::nameUsedByAnother(const QString &name) const
{
    const DataSet &users = m_dm.cdsIus;
    const int nameField = users.FieldIndex(kName);
    const int idField = users.FieldIndex(kId);
    const int self = selectedId();
    const QString wanted = UpperName(name.trimmed());
    for (int row = 0; row < users.RecordCount(); ++row) {
        // The user's own row is passed over, so that a change of letter case alone is allowed:
        // user 5 may go from "петров" to "Петров", but not to the "Иванов" of user 3.
        if (users.RowValue(row, idField).toInt() == self)
            continue;
        // Trimmed and upper-cased like the wanted name; a stored name with stray spaces still
        // counts as taken.
        if (UpperName(users.RowValue(row, nameField).toString().trimmed()) == wanted)
            return true;
    }
    return false;
}

// Makes the user dialog once and does nothing on later calls. aNewExecute and aPropExecute call it
// too, because they use m_addUser directly and must not depend on the page having been shown.
void TfUsers::FormShow()
{
    // Parented to the window the page is shown in, so that it opens above it.
    if (!m_addUser)
        m_addUser = new TfAddUser(m_dm, window());
}

// Made at the first rename and kept for later ones; aRenameExecute therefore sets its text, test
// and result anew each time.
TfUserRename &TfUsers::RenameDialog()
{
    if (!m_rename)
        m_rename = new TfUserRename(this);
    return *m_rename;
}

// Qt also sends this event when a minimised window is restored, so both calls have to bear
// repetition.
void TfUsers::showEvent(QShowEvent *event)
{
    PageForm::showEvent(event);
    FormShow();
    UpdateActions();
}

void TfUsers::UpdateActions()
{
    const bool open = m_dm.cdsIus.Active();
    const bool administrator = m_dm.Run().CurrentUserId == AdministratorId;
    // Must precede the line for aDelete, which reads this action's enabled state.
    aNew->setEnabled(open && administrator);
    aProp->setEnabled(open && administrator);
    const int id = selectedId();
    // For the administrator, id 1, a row with id 5 can be deleted; row 1 cannot, and an empty list
    // gives -1 and fails the first test on the id.
    aDelete->setEnabled(aNew->isEnabled() && id >= 0 && id != m_dm.Run().CurrentUserId && id != AdministratorId);
    aRename->setEnabled(open && administrator);
}

void TfUsers::aNewExecute()
{
    // Errors of the dataset or the dialog end in the log below; an exception must not pass out of
    // a slot into Qt's event loop.
    try {
        DataSet &users = m_dm.cdsIus;
        if (!users.Active())
            return;
        FormShow();
        TfAddUser &dialog = *m_addUser;
        dialog.EnteredUserName.clear();
        // Both tests are needed: an empty name closes the dialog with Ok but leaves the digest
        // empty, and no row may be appended then.
        if (!dialog.ExecuteNew() || dialog.EnteredPasswordDigest.isEmpty())
            return;
        users.Append();
        users.FieldByName(kName).SetAsString(dialog.EnteredUserName);
        users.FieldByName(QStringLiteral("p")).SetAsBytes(dialog.EnteredPasswordDigest);
        users.FieldByName(QStringLiteral("r")).SetAsInteger(0);
        users.Post();
        // Read back from the posted row, so the log and the message name the user as the list
        // holds it.
        const QString added = users.FieldByName(kName).AsString();
        // The dialog lives on after this, so the digest is not left in it once the row has it.
        dialog.EnteredUserName.clear();
        dialog.EnteredPasswordDigest.clear();
        // On failure SaveUserList has already shown the reason, and the new row stays in the list;
        // only the success message is withheld.
        const bool saved = SaveUserList(m_dm, QStringLiteral("Users.TfUsers.aNewExecute"));
        WriteEventLog(evInformation, ecProgram, evUserAdded, {m_dm.Run().CurrentUserName, added});
        // Told only once k.cod holds the new user, as the password change is.
        if (saved)
            Platform::showMessage(QStringLiteral("Пользователь «%1» добавлен.").arg(added), ProgramName,
                                  Platform::MsgIcon::Information);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Users.TfUsers.aNewExecute"), QString::fromUtf8(e.what()));
    }
    // Stands after the handler, so the actions are also refreshed when adding failed part way.
    UpdateActions();
}

void TfUsers::aDeleteExecute()
{
    try {
        DataSet &users = m_dm.cdsIus;
        if (!users.Active() || users.IsEmpty())
            return;
        // Checked here as well as in UpdateActions, so the rule does not rest on the action's
        // enabled state alone.
        const int id = selectedId();
        // The administrator's row and one's own are never deleted, whoever asks.
        if (m_dm.Run().CurrentUserId != AdministratorId || id == m_dm.Run().CurrentUserId || id == AdministratorId)
            return;
        // Taken while the row is still current; after Delete the dataset no longer stands on it.
        const QString name = users.FieldByName(kName).AsString();
        const QString question =
            QStringLiteral("Вы действительно хотите удалить пользователя \"") + name + QStringLiteral("\"?");
        // No is the preset button, and any answer other than Yes leaves the list as it is.
        if (Platform::showMessage(question, ProgramName, Platform::MsgIcon::Warning,
                                  {Platform::MsgButton::Yes, Platform::MsgButton::No},
                                  Platform::MsgButton::No) != Platform::MsgButton::Yes)
            return;
        WriteEventLog(evInformation, ecProgram, evUserDeleted, {m_dm.Run().CurrentUserName, name});
        users.Delete();
        // The result is not needed: a successful deletion has no message of its own, and
        // SaveUserList shows a failure itself.
        SaveUserList(m_dm, QStringLiteral("Users.TfUsers.aDeleteExecute"));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Users.TfUsers.aDeleteExecute"), QString::fromUtf8(e.what()));
    }
    UpdateActions();
}

void TfUsers::aPropExecute()
{
    try {
        DataSet &users = m_dm.cdsIus;
        if (!users.Active() || users.IsEmpty())
            return;
        // Only the administrator changes other users' passwords.
        if (m_dm.Run().CurrentUserId != AdministratorId && selectedId() != m_dm.Run().CurrentUserId)
            return;
        // Makes sure m_addUser exists before it is dereferenced on the next line.
        FormShow();
        TfAddUser &dialog = *m_addUser;
        dialog.EnteredUserName.clear();
        if (!dialog.ExecuteProp(users.FieldByName(kName).AsString()) || dialog.EnteredPasswordDigest.isEmpty())
            return;
        // Edit is called only from Browse; a dataset already being edited or appended to keeps its
        // state, and the Post below ends it.
        if (users.State() == DataSetState::Browse)
            users.Edit();
        users.FieldByName(QStringLiteral("p")).SetAsBytes(dialog.EnteredPasswordDigest);
        // Cleared before Post, so the dialog does not keep the digest even if posting raises.
        dialog.EnteredPasswordDigest.clear();
        users.Post();
        // Told only once k.cod holds it: a crash after the message must not lose the password.
        if (SaveUserList(m_dm, QStringLiteral("Users.TfUsers.aPropExecute")))
            Platform::showMessage(QStringLiteral("Пароль изменен.\nПостарайтесь его нигде не записывать."),
                                  ProgramName, Platform::MsgIcon::Information);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Users.TfUsers.aPropExecute"), QString::fromUtf8(e.what()));
    }
}

void TfUsers::aRenameExecute()
{
    try {
        DataSet &users = m_dm.cdsIus;
        if (!users.Active() || users.IsEmpty())
            return;
        // Kept from before the dialog and the edit, to decide at the end whether the logged-in
        // user was the one renamed.
        const int id = selectedId();
        TfUserRename &rename = RenameDialog();
        rename.EditNewLogin->setText(users.FieldByName(kName).AsString());
        // Set for this run and removed right after it; bbOKClick calls it while the dialog is
        // open, with the row being renamed still current.
        rename.NameTaken = [this](const QString &name) { return nameUsedByAnother(name); };
        rename.setResult(0);
        const int result = Platform::execModal(rename, Platform::ModalKind::NeedsInput, TfUserRename::Cancel);
        rename.NameTaken = nullptr;
        // Leaves before the dataset is touched, so a cancelled rename neither edits the row nor
        // writes k.cod.
        if (result != TfUserRename::Ok)
            return;
        if (users.State() == DataSetState::Browse)
            users.Edit();
        users.FieldByName(kName).SetAsString(rename.EditNewLogin->text());
        users.Post();
        const QString renamed = users.FieldByName(kName).AsString();
        if (SaveUserList(m_dm, QStringLiteral("Users.TfUsers.aRenameExecute")))
            Platform::showMessage(QStringLiteral("Имя пользователя изменено"), ProgramName,
                                  Platform::MsgIcon::Information);
        // Follows the row in memory, whether or not k.cod was written. Later event log entries
        // take the name from CurrentUserName, and the hook, when set, tells its owner of the
        // change.
        if (id == m_dm.Run().CurrentUserId) {
            m_dm.Run().CurrentUserName = renamed;
            if (CurrentUserRenamed)
                CurrentUserRenamed();
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Users.TfUsers.aRenameExecute"), QString::fromUtf8(e.what()));
    }
}
