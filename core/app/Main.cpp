// Main window: page host, status bar and the closing rules shared by every page.
#include "Main.h"

#include "core/common/PageForm.h"
#include "core/common/ProgramState.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

TfMain *fMain = nullptr;

TfMain::TfMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("QZ-7"));
    setMinimumSize(498, 298);
    resize(1024, 700);

    m_pages = new QStackedWidget;
    m_blankForm = new QWidget;
    m_blankForm->setObjectName(QStringLiteral("BlankForm"));
    m_pages->addWidget(m_blankForm);
    m_activeChild = m_blankForm;
    sbForms = new QScrollArea(this);
    sbForms->setObjectName(QStringLiteral("sbForms"));
    sbForms->setWidgetResizable(true);
    sbForms->setFrameShape(QFrame::NoFrame);
    sbForms->setWidget(m_pages);
    setCentralWidget(sbForms);

    statusBar()->setObjectName(QStringLiteral("MainStatusBar"));

    aExit = new QAction(QStringLiteral("В&ыход"), this);
    aExit->setObjectName(QStringLiteral("aExit"));
    connect(aExit, &QAction::triggered, this, &QWidget::close);
    QMenu *file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->addAction(aExit);

    if (!fMain)
        fMain = this;
}

TfMain::~TfMain()
{
    if (fMain == this)
        fMain = nullptr;
}

void TfMain::AddPage(QWidget *page)
{
    if (m_pages->indexOf(page) < 0)
        m_pages->addWidget(page);
}

bool TfMain::SetActiveForm_(QWidget *page)
{
    if (!page)
        return false;
    // A page whose control refuses to give up the focus (an unfinished edit) keeps the host.
    if (auto *current = qobject_cast<PageForm *>(m_activeChild); current && current != page && !current->canLeave())
        return false;
    AddPage(page);
    m_pages->setCurrentWidget(page);
    m_activeChild = page;
    return true;
}

void TfMain::SetEnableActions()
{
    ReadOnlyView = false;
}

void TfMain::EndSession()
{
    if (isVisible())
        close();
    else
        m_closeWhenShown = true;
}

void TfMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // A run stopped before its window appeared (another run's marker found), or whose session
    // ended during the start-up, closes at once.
    if (WorkStopped || m_closeWhenShown)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TfMain::closeEvent(QCloseEvent *event)
{
    if (!SetActiveForm_(m_blankForm)) {
        event->ignore();
        return;
    }
    event->accept();
}
