// Buttons pressed with Enter and lists that let Tab go on: one way for every page.
#include "Globals/controls/KeyboardReach.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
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

} // namespace

namespace KeyboardReach {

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
