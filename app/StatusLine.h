// The main window's status bar: one line; a text longer than the window is wide is shown cut
// with "…", and whole in the bar's tooltip.
#pragma once
#include <QStatusBar>

class TStatusLine : public QStatusBar
{
    Q_OBJECT
public:
    explicit TStatusLine(QWidget *parent = nullptr);

    // The message as it is painted: cut with "…" to the room the bar has for it.
    QString ShownText() const;

protected:
    // The bar holds no widgets of its own: it paints its panel and its message alone.
    void paintEvent(QPaintEvent *event) override;

private:
    QRect messageRect() const;
};
