// Progress window of the start-up: frameless, on top, translucent; repainted synchronously.
#include "Prog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// Builds a borderless window with a caption and two bars, and shows the wait cursor for as long as
// the object lives. Go moves the main bar, changes the caption and paints at once, since repaint
// does not wait for the event loop.
TfProg::TfProg(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName(QStringLiteral("fProg"));
    setWindowOpacity(200.0 / 255.0);
    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    lInfo = new QLabel(panel);
    QFont bold = lInfo->font();
    bold.setBold(true);
    lInfo->setFont(bold);
    pbProg = new QProgressBar(panel);
    pbProg->setRange(0, 100);
    pbProg->setTextVisible(false);
    pbProg->setAccessibleName(QStringLiteral("Загрузка"));
    pbZip = new QProgressBar(panel);
    pbZip->setRange(0, 101);
    pbZip->setMaximumHeight(6);
    pbZip->setTextVisible(false);
    auto *inner = new QVBoxLayout(panel);
    inner->addWidget(lInfo);
    inner->addWidget(pbProg);
    inner->addWidget(pbZip);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    resize(360, 90);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TfProg::~TfProg()
{
    // Qt keeps override cursors on a stack, so this takes off exactly the one the constructor
    // pushed; without it the wait cursor would outlast the window.
    QApplication::restoreOverrideCursor();
}

void TfProg::Go(int position, const QString &text)
{
    pbProg->setValue(position);
    lInfo->setText(text);
    setProperty("Tag", position);
    repaint();
}
