// The main window's one-line status bar; see StatusLine.h.
#include "app/StatusLine.h"

#include <QPainter>
#include <QSizeGrip>
#include <QStyleOption>

TStatusLine::TStatusLine(QWidget *parent) : QStatusBar(parent)
{
    // Whatever the line cannot show is read in its tooltip (and by a screen reader).
    connect(this, &QStatusBar::messageChanged, this, [this](const QString &text) {
        const QString whole = text.trimmed().isEmpty() ? QString() : text;
        setToolTip(whole);
        setAccessibleDescription(whole);
    });
}

QRect TStatusLine::messageRect() const
{
    // The room QStatusBar itself gives its message: clear of the size grip.
    int left = 6;
    int right = width() - 12;
    if (const auto *grip = findChild<QSizeGrip *>(); grip && grip->isVisible()) {
        if (layoutDirection() == Qt::RightToLeft)
            left = grip->x() + grip->width();
        else
            right = grip->x();
    }
    return QRect(left, 0, qMax(0, right - left), height());
}

QString TStatusLine::ShownText() const
{
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, messageRect().width());
}

void TStatusLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(messageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}
