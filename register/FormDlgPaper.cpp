// The blank-paper confirmation form: two red panels and the buttons Yes and No.
#include "FormDlgPaper.h"

#include "Platform/Dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds a modal question in large type with the answers Yes and No, and returns the number of the
// answer. ShowFormDlgPaper creates the form, puts the caller's text into the second panel and runs
// it; the helpers here give panels and buttons the same font. The buttons close the dialog with
// mrYes or mrNo.
QFont bigArial()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(32);
    return font;
}

QLabel *panel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(bigArial());
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(text);
    b->setFont(bigArial());
    return b;
}

} // namespace

// CustomizeWindowHint with just the title hint leaves the title bar without a close button, so the
// mouse has to use one of the two answers.
TFormDlgPaper::TFormDlgPaper(QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormDlgPaper"));
    setWindowTitle(QStringLiteral("Внимание!"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The tooltip colour becomes the window background, which makes the question stand out from
    // ordinary dialogs.
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    TntPanel1 = panel(this, QStringLiteral("TntPanel1"), QStringLiteral("Вы приготовили для печати бланк"));
    // Stays empty here; ShowFormDlgPaper fills it before the form is shown.
    TntPanel2 = panel(this, QStringLiteral("TntPanel2"), QString());
    layout->addWidget(TntPanel1);
    layout->addWidget(TntPanel2);

    auto *buttons = new QHBoxLayout;
    ButtonYes = button(this, QStringLiteral("ButtonYes"), QStringLiteral("Да"));
    ButtonNo = button(this, QStringLiteral("ButtonNo"), QStringLiteral("Нет"));
    buttons->addStretch();
    buttons->addWidget(ButtonYes);
    buttons->addWidget(ButtonNo);
    buttons->addStretch();
    layout->addLayout(buttons);
    // An issue cannot be undone: Enter alone must not confirm it.
    ButtonNo->setDefault(true);
    // Push buttons in a QDialog are auto-default, so Enter presses the one with the focus. The
    // focus must therefore start on No as well.
    ButtonNo->setFocus();

    // done ends the dialog with this exact number, 6 for Yes, where QDialog's own accept would
    // give 1.
    connect(ButtonYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(ButtonNo, &QPushButton::clicked, this, [this] { done(mrNo); });
}

int ShowFormDlgPaper(const QString &panelText, QWidget *owner)
{
    // There may be no active window either; the form then simply has no parent.
    if (!owner)
        owner = QApplication::activeWindow();
    TFormDlgPaper form(owner);
    form.TntPanel2->setText(panelText);
    return Platform::execModal(form, Platform::ModalKind::Choice, TFormDlgPaper::mrNo);
}
