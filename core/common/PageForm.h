// Base of the working pages the main window shows one at a time.
#pragma once
#include <QWidget>

class PageForm : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // False while the page holds an edit that cannot be left (the switch is then refused).
    virtual bool canLeave() { return true; }
};
