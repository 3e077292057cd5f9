// Buttons pressed with Enter, lists that let Tab go on and a focus kept off boxes while commands
// run: one way for every page.
#include "Globals/controls/KeyboardReach.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QToolBar>

#include <algorithm>

namespace {

bool isTab(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
}

// Moves the focus on from the widget as a plain Tab (or Shift+Tab) would.
void tabOn(QWidget *from, bool backwards)
{
    from->setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                  backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(from, &tab);
}

class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)))
            return false;
        // A held key presses once, as Space does.
        if (!key->isAutoRepeat())
            static_cast<QAbstractButton *>(watched)->click();
        return true;
    }
};

// The list's delegate: a cell being typed into is closed with its text kept, and the focus goes
// on, where Qt's delegate would open the next cell. It also watches the list itself for Ctrl+Tab,
// which a list otherwise swallows.
class TabLeaves : public QStyledItemDelegate
{
public:
    explicit TabLeaves(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event) : nullptr;
        const bool backwards = key && (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
        if (watched == m_view) {
            if (!key || !isTab(*key) || !(key->modifiers() & Qt::ControlModifier))
                return false;
            tabOn(m_view, backwards);
            return true;
        }
        if (key && isTab(*key)) {
            auto *editor = static_cast<QWidget *>(watched);
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            tabOn(m_view, backwards);
            return true;
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    QAbstractItemView *m_view;
};

// Watches one page for a control that is disabled while it has the focus: see KeepFocusOffBoxes.
class FocusKeeper : public QObject
{
public:
    FocusKeeper(QWidget *page, QWidget *rest) : QObject(page), m_page(page), m_rest(rest)
    {
        connect(qApp, &QApplication::focusChanged, this, &FocusKeeper::focusChanged);
        if (m_rest != m_page)
            m_rest->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_left)
            return false;
        if (watched == m_left && event->type() == QEvent::EnabledChange && m_left->isEnabled()) {
            QWidget *focus = m_page->window()->focusWidget();
            QWidget *back = m_left;
            forget();
            if ((!focus || focus == m_rest) && back->isVisible())
                back->setFocus(Qt::OtherFocusReason);
        } else if (watched == m_rest && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)) {
            // The clerk works on in the list: the control is not given the focus back.
            forget();
        }
        return false;
    }

private:
    bool inPage(const QWidget *w) const { return w && (w == m_page || m_page->isAncestorOf(w)); }

    void focusChanged(QWidget *old, QWidget *now)
    {
        if (inPage(old) && !old->isEnabled() && (!now || inPage(now))) {
            forget();
            m_left = old;
            old->installEventFilter(this);
            if (now != m_rest && m_rest->isEnabled() && m_rest->isVisible())
                m_rest->setFocus(Qt::OtherFocusReason);
            return;
        }
        // The clerk moved on within the window (not to a dialog the command opened).
        if (m_left && now && now != m_rest && now->window() == m_page->window())
            forget();
    }

    void forget()
    {
        if (m_left)
            m_left->removeEventFilter(this);
        m_left = nullptr;
    }

    QWidget *m_page;
    QWidget *m_rest;
    QPointer<QWidget> m_left;   // the control that lost the focus by being disabled
};

} // namespace

namespace KeyboardReach {

void KeepFocusOffBoxes(QWidget *page, QWidget *rest)
{
    new FocusKeeper(page, rest ? rest : page);
}


void PressOnEnter(QAbstractButton *button)
{
    // Looked for by its class: it has no meta-object of its own, so findChild would take any
    // child (a menu button's menu) for it.
    const QObjectList children = button->children();
    if (std::any_of(children.begin(), children.end(), [](const QObject *c) { return dynamic_cast<const EnterPresses *>(c); }))
        return;
    if (!(button->focusPolicy() & Qt::TabFocus))
        button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(new EnterPresses(button));
}

void PressOnEnter(QToolBar *toolBar)
{
    for (QAction *action : toolBar->actions()) {
        auto *button = qobject_cast<QAbstractButton *>(toolBar->widgetForAction(action));
        if (!button)
            continue;
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(action->text());
        PressOnEnter(button);
    }
}

void PassTabOn(QAbstractItemView *view)
{
    view->setTabKeyNavigation(false);
    auto *delegate = new TabLeaves(view);
    view->setItemDelegate(delegate);
    view->installEventFilter(delegate);
}

} // namespace KeyboardReach
