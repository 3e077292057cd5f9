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
    // Where the focus rests while a command has greyed the control that had it: the page itself
    // (which takes no key) unless the page has a better place (its list).
    virtual QWidget *FocusRest() { return this; }

    // Counts what the page began to show and each time it was left: work begun on what the page
    // showed (a download) can tell whether the page still shows it.
    quint64 Session() const { return m_session; }

protected:
    // A page calls it when it begins to show a new document.
    void BeginSession() { ++m_session; }
    void hideEvent(QHideEvent *event) override
    {
        ++m_session;
        QWidget::hideEvent(event);
    }

private:
    quint64 m_session = 0;
};
