// Reminder dialog: the administrator may start a synchronisation or write a packet file; others can only cancel.
#include "DlgWarningSync.h"

#include "Globals/common/ProgramState.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Builds a small reminder window and turns the user's choice into a numeric Answer. The
// constructor creates the widgets and sends each of the three buttons through answer(), which
// stores the code and closes the dialog. The texts and the enabled state of the buttons depend on
// Days and CurrentUserId, so both must be set before showing: showEvent() reads them through
// TntFormShow(). A click on the address label bypasses this path and opens the mail program while
// the dialog stays open.
QLabel *centred(const QString &text, int pixelSize, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    f.setBold(true);
    l->setFont(f);
    return l;
}

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    f.setBold(true);
    b->setFont(f);
    b->setMinimumSize(217, 49);
    return b;
}

} // namespace

QString TfDlgWarningSync::SupportMail()
{
    return QStringLiteral("cbd-support@qz7.example");
}

QUrl TfDlgWarningSync::SupportMailLink()
{
    return QUrl(QStringLiteral("mailto:") + SupportMail());
}

TfDlgWarningSync::TfDlgWarningSync(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fDlgWarningSync"));
    // The window takes the tooltip colour of the current palette, so the reminder follows the
    // desktop theme instead of a fixed colour.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    setPalette(pal);

    auto *title = centred(QStringLiteral("Внимание"), 24, this);
    title->setStyleSheet(QStringLiteral("color: red"));
    TntStaticText1 = centred(QString(), 16, this);
    TntStaticText3 = centred(QString(), 16, this);

    BitBtnStartSync = button(QStringLiteral("Старт синхронизации"), "BitBtnStartSync", this);
    BitBtnStartSync->setToolTip(QStringLiteral("Синхронизация через сеть интернет"));
    BitBtnSyncFile = button(QStringLiteral("Синхронизация в файл"), "BitBtnSyncFile", this);
    BitBtnCancel = button(QStringLiteral("Отмена"), "BitBtnCancel", this);
    // Replaces the 217 by 49 minimum that button() has just set, so Cancel may be smaller than the
    // two action buttons.
    BitBtnCancel->setMinimumSize(137, 41);

    LabelMail = new QLabel(SupportMail(), this);
    LabelMail->setObjectName(QStringLiteral("LabelMail"));
    LabelMail->setStyleSheet(QStringLiteral("color: blue; font-weight: bold; text-decoration: underline"));
    LabelMail->setCursor(Qt::PointingHandCursor);
    LabelMail->setAccessibleName(SupportMail());
    // QLabel has no clicked signal; the press on the address reaches eventFilter() through this
    // registration.
    LabelMail->installEventFilter(this);

    auto *grid = new QGridLayout;
    grid->addWidget(BitBtnStartSync, 0, 0, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Необходимо подключение к сети Интернет"), this), 1, 0, Qt::AlignCenter);
    grid->addWidget(BitBtnSyncFile, 0, 1, Qt::AlignCenter);
    auto *mailLine = new QHBoxLayout;
    mailLine->addWidget(new QLabel(QStringLiteral("Отправьте созданный файл по"), this));
    grid->addLayout(mailLine, 1, 1, Qt::AlignCenter);
    auto *addressLine = new QHBoxLayout;
    addressLine->addWidget(new QLabel(QStringLiteral("адресу"), this));
    addressLine->addWidget(LabelMail);
    grid->addLayout(addressLine, 2, 1, Qt::AlignCenter);
    grid->addWidget(BitBtnCancel, 3, 0, 1, 2, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(TntStaticText1);
    layout->addWidget(TntStaticText3);
    layout->addLayout(grid);
    resize(609, 295);

    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { answer(Cancel); });
    connect(BitBtnStartSync, &QPushButton::clicked, this, [this] { answer(StartSync); });
    connect(BitBtnSyncFile, &QPushButton::clicked, this, [this] { answer(SyncToFile); });
}

// Answer is set before done(), because done() ends the dialog and a caller may read the code at
// once. StartSync gives Answer 2 with QDialog::Accepted, Cancel gives 1 with Rejected. Closing by
// Esc does not pass here, so after a first showing Answer is still NoAnswer.
void TfDlgWarningSync::answer(quint8 code)
{
    Answer = code;
    done(code == Cancel ? QDialog::Rejected : QDialog::Accepted);
}

// The texts are filled before the base class handles the event, and again at each showing, so
// values changed between two showings are picked up.
void TfDlgWarningSync::showEvent(QShowEvent *event)
{
    TntFormShow();
    QDialog::showEvent(event);
}

void TfDlgWarningSync::TntFormShow()
{
    TntStaticText1->setText(QStringLiteral("Синхронизация с ЦБД не производилась ") + QString::number(Days) +
                            QStringLiteral(" дней."));
    // With the default CurrentUserId of -1 both action buttons stay disabled; a caller that
    // forgets to set the user gets the dialog for ordinary users.
    const bool administrator = CurrentUserId == 1;
    TntStaticText3->setText(administrator
                                ? QStringLiteral("Пожалуйста, сделайте синхронизацию с ЦБД RAZ России!")
                                : QStringLiteral("Пожалуйста, напомните администратору АРМ о необходимости "
                                                 "синхронизации с ЦБД RAZ России!"));
    BitBtnStartSync->setEnabled(administrator);
    BitBtnSyncFile->setEnabled(administrator);
}

bool TfDlgWarningSync::eventFilter(QObject *watched, QEvent *event)
{
    // A press of any mouse button counts. Returning true consumes the event, so the label does not
    // handle it as well; the rest goes to QDialog.
    if (watched == LabelMail && event->type() == QEvent::MouseButtonPress) {
        QDesktopServices::openUrl(SupportMailLink());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
