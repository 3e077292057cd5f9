// TMoneyPanel: the owner-drawn panel of the main window's button bar and of the
// synchronisation reminder (pattern or plain fill, 3-D frame or shadow, caption with a menu arrow).
#pragma once
#include <QBitmap>
#include <QMenu>
#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QPainter;

class TMoneyPanel : public QWidget
{
    Q_OBJECT

public:
    enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

    explicit TMoneyPanel(QWidget *parent = nullptr);

    // The setters of the published properties below are kept; none has a caller in this build.
    // The caption is also the panel's accessible name.
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool Border() const { return m_border; }
    void setBorder(bool on);
    // Background when there is no pattern; the palette's button colour until set.
    QColor Color() const { return m_color; }
    void setColor(const QColor &color);
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int width);
    bool Shadow() const { return m_shadow; }
    void setShadow(bool on);
    bool Font3D() const { return m_font3D; }
    void setFont3D(bool on);
    TAlignment Alignment() const { return m_alignment; }
    void setAlignment(TAlignment alignment);
    // Tiled over the face; a null pixmap means plain colour.
    QPixmap Pattern() const { return m_pattern; }
    void setPattern(const QPixmap &pattern);
    QMenu *DropDownMenu() const { return m_menu; }
    // A menu without items is refused with a message and the old one kept; nullptr removes it.
    void setDropDownMenu(QMenu *menu);

signals:
    void OnClick();
    void OnDblClick();

protected:
    // The hot zone beside the caption opens the menu; without a menu the click is passed on.
    virtual void Click();
    virtual void MouseMove(const QPoint &position);
    virtual void Paint(QPainter &painter);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void drawArrow(QPainter &painter, int a, int c, const QColor &color) const;

    QString m_caption;
    int m_bevelWidth = 1;
    QBitmap m_shadowBitmap;
    QPixmap m_pattern;
    QColor m_color;
    bool m_border = false;
    bool m_shadow = false;
    bool m_font3D = false;
    QPointer<QMenu> m_menu;
    TAlignment m_alignment = taLeftJustify;
    QPoint m_lastMouse{-1, -1};
    bool m_pressed = false;
};
