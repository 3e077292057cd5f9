// TMoneyPanel: the owner-drawn panel of the main window's button bar and of the
// synchronisation reminder (pattern or plain fill, 3-D frame or shadow, caption with a menu arrow).
#include "Globals/controls/Moneybar.h"

#include "Platform/Dialogs.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Halftone shadow: one byte a row, leftmost pixel in the high bit.
const uchar kShadowRows[8] = {0xAA, 0x00, 0x55, 0x00, 0xAA, 0x00, 0x55, 0x00};

// Edges drawn `width` times inwards: top and left in `top`, bottom and right in `bottom`.
void frame3D(QPainter &p, QRect r, const QColor &top, const QColor &bottom, int width)
{
    // QRect's right and bottom are the last pixels inside, so the lines need no correction. A 10
    // by 10 face with width 2 gets rings at 0..9 and 1..8. The loop ends early once the rings
    // meet, and a width of 0 draws nothing.
    int left = r.left(), upper = r.top(), right = r.right(), lower = r.bottom();
    for (int i = 0; i < width && left <= right && upper <= lower; ++i) {
        p.setPen(top);
        p.drawLine(left, upper, left, lower);
        // Stops one pixel short, leaving the top right corner to the `bottom` colour; the bottom
        // left one goes to it too, being drawn over afterwards.
        if (right > left)
            p.drawLine(left, upper, right - 1, upper);
        p.setPen(bottom);
        p.drawLine(right, upper, right, lower);
        p.drawLine(left, lower, right, lower);
        ++left;
        ++upper;
        --right;
        --lower;
    }
}

} // namespace

TMoneyPanel::TMoneyPanel(QWidget *parent) : QWidget(parent)
{
    m_shadowBitmap = QBitmap::fromData(QSize(8, 8), kShadowRows, QImage::Format_Mono);
    // Copied once: a later palette change leaves the fill as it is, while Paint reads the edge and
    // text colours afresh.
    m_color = palette().color(QPalette::Button);
    // Unpainted pixels (beside the shadow) show what lies behind the panel.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    // Without tracking, moves would arrive only while a button is held, and m_lastMouse would not
    // follow the pointer.
    setMouseTracking(true);
}

void TMoneyPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    update();
}

void TMoneyPanel::setBorder(bool on)
{
    m_border = on;
    update();
}

void TMoneyPanel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void TMoneyPanel::setBevelWidth(int width)
{
    // Shows only while the shadow is off; with it on, Paint draws the plain border or no edge.
    m_bevelWidth = width;
    update();
}

void TMoneyPanel::setShadow(bool on)
{
    m_shadow = on;
    update();
}

void TMoneyPanel::setFont3D(bool on)
{
    m_font3D = on;
    update();
}

void TMoneyPanel::setAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    update();
}

void TMoneyPanel::setPattern(const QPixmap &pattern)
{
    // A null pixmap takes the pattern away, and Paint fills with m_color again.
    m_pattern = pattern.copy();
    update();
}

void TMoneyPanel::setDropDownMenu(QMenu *menu)
{
    // Null passes and removes the menu, so clicks emit OnClick again. An empty menu is refused and
    // the one set before stays.
    if (menu && menu->actions().isEmpty()) {
        Platform::showMessage(QStringLiteral("Cannot assign empty menu"), QGuiApplication::applicationDisplayName(),
                              Platform::MsgIcon::Warning);
        return;
    }
    m_menu = menu;
    update();
}

void TMoneyPanel::drawArrow(QPainter &p, int a, int c, const QColor &color) const
{
    // Keeps the arrow off the left edge when a long caption pushes its start towards or below
    // zero.
    a = std::max(a, 5);
    p.setPen(color);
    p.drawLine(a, c - 1, a + 5, c - 1);
    p.drawLine(a, c, a + 5, c);
    p.drawLine(a + 1, c + 1, a + 4, c + 1);
    p.drawLine(a + 2, c + 2, a + 3, c + 2);
    p.drawLine(a + 3, c + 3, a + 3, c + 3);
}

void TMoneyPanel::Paint(QPainter &p)
{
    const int w = width();
    const int h = height();
    QRect face(0, 0, w, h);
    if (m_shadow) {
        QBrush shadow(m_shadowBitmap);
        shadow.setColor(Qt::black);
        p.fillRect(QRect(2, 2, w - 2, h - 2), shadow);
        // The face covers all of the shadow but a two-pixel strip at the right and bottom: a panel
        // of 100 by 30 has a face of 98 by 28.
        face = QRect(0, 0, w - 2, h - 2);
    }
    if (!m_pattern.isNull())
        p.fillRect(face, QBrush(m_pattern));
    else
        p.fillRect(face, m_color);

    const QPalette &pal = palette();
    if (!m_shadow) {
        frame3D(p, face, pal.color(QPalette::Light), pal.color(QPalette::Dark), m_bevelWidth);
    } else if (m_border) {
        p.setPen(pal.color(QPalette::Dark));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1
        // to stay on the face.
        p.drawRect(face.adjusted(0, 0, -1, -1));
    }

    const QFontMetrics fm(font());
    const int hHeight = fm.height();
    const int hWidth = fm.horizontalAdvance(QLatin1Char('H'));
    const int captionWidth = fm.horizontalAdvance(m_caption);
    const int faceRight = face.left() + face.width();
    const int faceBottom = face.top() + face.height();
    const int y = (faceBottom - hHeight) / 2;
    int x = 0;
    switch (m_alignment) {
    // With a menu the caption moves right to make room for the arrow: for an H 8 pixels wide,
    // arrowX is 18 - 4 - 4 = 10 and the arrow fills 10 to 15.
    case taLeftJustify: x = m_menu ? 18 : 12; break;
    case taRightJustify: x = faceRight - captionWidth - 10; break;
    case taCenter: x = (faceRight - captionWidth) / 2; break;
    }
    const int arrowX = x - hWidth / 2 - 4;
    const QColor text = pal.color(QPalette::WindowText);
    p.setFont(font());
    if (m_font3D) {
        // The black copy comes first so that the caption lies over it. drawText takes the
        // baseline, hence the ascent added to the top y.
        p.setPen(Qt::black);
        p.drawText(x + 2, y + 2 + fm.ascent(), m_caption);
        if (m_menu)
            drawArrow(p, arrowX, y + hHeight / 2 + 2, Qt::black);
    }
    if (m_menu)
        drawArrow(p, arrowX, y + hHeight / 2, text);
    p.setPen(text);
    p.drawText(x, y + fm.ascent(), m_caption);
}

void TMoneyPanel::Click()
{
    // With a menu set, OnClick is never emitted: a click opens the menu or, off the zone below,
    // does nothing.
    if (!m_menu) {
        emit OnClick();
        return;
    }
    const int w = width();
    const int h = height();
    const int captionWidth = QFontMetrics(font()).horizontalAdvance(m_caption);
    int x0 = 5;
    if (m_alignment == taRightJustify)
        x0 = w - captionWidth - 15;
    else if (m_alignment == taCenter)
        x0 = (w - captionWidth) / 2 - 5;
    const QPoint m = m_lastMouse;
    // The zone is worked out here from the whole widget, apart from Paint's arrowX, so a change to
    // one does not reach the other. At height 30 it spans y 10 to 20. popup returns at once,
    // without waiting for a choice.
    if (m.x() >= x0 && m.x() <= x0 + 10 && m.y() >= h / 2 - 5 && m.y() <= h / 2 + 5)
        m_menu->popup(mapToGlobal(QPoint(0, h)));
}

void TMoneyPanel::MouseMove(const QPoint &position)
{
    m_lastMouse = position;
}

void TMoneyPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Paint(painter);
}

void TMoneyPanel::mousePressEvent(QMouseEvent *event)
{
    // A press always comes where the pointer last moved; record it for pointers that jump.
    MouseMove(event->position().toPoint());
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TMoneyPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the panel before letting go cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // OnClick's receivers run inside this call and the event is still passed on below, so they
    // must not delete the panel directly; deleteLater is the way.
    if (click)
        Click();
    QWidget::mouseReleaseEvent(event);
}

void TMoneyPanel::mouseMoveEvent(QMouseEvent *event)
{
    MouseMove(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TMoneyPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
    // QWidget's handler calls mousePressEvent, which sets m_pressed again, so the second release
    // clicks too: a double click gives OnClick, OnDblClick, OnClick when there is no menu.
    QWidget::mouseDoubleClickEvent(event);
}
