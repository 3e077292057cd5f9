// The "Работа остановлена" dialog of the start-up: leave, or clear the other run's marker and leave.
#include "DlgNetExit.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Asks one question through two large buttons of the same look. Each button closes the dialog with
// its own result code, LeaveOther (7) or ClearOther (6), and the caller acts on it: nothing here
// touches the database or ends the program.
QPushButton *bigButton(const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    QFont f = b->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    b->setFont(f);
    b->setMinimumHeight(56);
    b->setAccessibleName(caption);
    return b;
}

} // namespace

// CustomizeWindowHint with the title hint alone leaves a title bar without a close button. Escape
// still rejects the dialog with 0, which is neither of the two results.
TFormDlgNetExit::TFormDlgNetExit(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormDlgNetExit"));
    setWindowTitle(QStringLiteral("Работа остановлена"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The background takes the tooltip colour of the current palette, so it follows the desktop's
    // theme.
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    setPalette(pal);

    auto *text = new QLabel(QStringLiteral("    База данных в настоящее время используется другим экземпляром программы.\n"
                                           "Одновременная работа запрещена."),
                            this);
    text->setWordWrap(true);
    ButtonExit = bigButton(QStringLiteral("Выйти из программы. (Другой экземпляр продолжит свою работу.)"), this);
    ButtonExit->setObjectName(QStringLiteral("ButtonExit"));
    ButtonClear = bigButton(QStringLiteral("Отключить другой экземпляр и выйти из программы."), this);
    ButtonClear->setObjectName(QStringLiteral("ButtonClear"));
    connect(ButtonExit, &QPushButton::clicked, this, [this] { done(LeaveOther); });
    connect(ButtonClear, &QPushButton::clicked, this, [this] { done(ClearOther); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(ButtonExit);
    layout->addWidget(ButtonClear);
    setMinimumWidth(520);
}
