// A keyboard-only walk over a shown window, for the tests: the controls Tab stops at from the
// focus round to it again, and a walk with Tab to a named control. Keys go through QTest to the
// control that has the focus, as a person's keys do.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace TestSupport {

// What a control is called by a screen reader (its object name when it has no accessible name).
inline QString ControlName(const QWidget *w)
{
    if (!w)
        return QStringLiteral("<none>");
    return w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
}

struct TabRound
{
    QList<QWidget *> stops;    // in the order met, after the control that had the focus (which
                               // ends the list when the walk came round to it)
    bool closed = false;       // the walk came back to where it started
    QWidget *kept = nullptr;   // a control that kept the key: the focus did not move from it

    QStringList names() const
    {
        QStringList out;
        for (const QWidget *w : stops)
            out << ControlName(w);
        return out;
    }
};

// Shows the window at the size and makes it the active one, as a person's click on it would; true
// when a control then has the focus (where a keyboard walk starts).
inline bool ShowActive(QWidget &window, const QSize &size)
{
    window.resize(size);
    window.show();
    QApplication::setActiveWindow(&window);
    return QApplication::focusWidget() != nullptr;
}

// A control may keep Tab for a few keys of its own (a date box goes through its day, month and
// year first); one that keeps it longer traps the keyboard.
inline constexpr int kKeysAControlMayKeep = 6;

// Presses the key (Tab; Qt::Key_Backtab goes back) on the control that has the focus until the
// focus comes back to where it was, at most maxKeys times.
inline TabRound WalkTabs(Qt::Key key = Qt::Key_Tab, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                         int maxKeys = 150)
{
    TabRound round;
    QWidget *const start = QApplication::focusWidget();
    QWidget *at = start;
    int keptFor = 0;
    for (int i = 0; at && i < maxKeys; ++i) {
        QTest::keyClick(at, key, modifiers);
        QWidget *next = QApplication::focusWidget();
        if (next == at && ++keptFor <= kKeysAControlMayKeep)
            continue;
        if (!next || next == at) {
            round.kept = at;
            break;
        }
        keptFor = 0;
        round.stops << next;
        if (next == start) {
            round.closed = true;
            break;
        }
        at = next;
    }
    return round;
}

// Tab and Shift+Tab each go from the focus round the window back to it, meeting each of the named
// controls once: what went wrong, empty when nothing did.
inline std::string RoundsBothWays(const QStringList &names, int maxKeys = 150)
{
    QStringList faults;
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        const QString way = key == Qt::Key_Tab ? QStringLiteral("Tab") : QStringLiteral("Shift+Tab");
        const TabRound round = WalkTabs(key, Qt::NoModifier, maxKeys);
        if (!round.closed)
            faults << way + QStringLiteral(": kept by ") + ControlName(round.kept);
        for (const QString &name : names)
            if (round.names().count(name) != 1)
                faults << way + QStringLiteral(": met %1 times: ").arg(round.names().count(name)) + name;
        if (!faults.isEmpty())
            faults << way + QStringLiteral(" went ") + round.names().join(QStringLiteral(" | "));
    }
    return faults.join(QLatin1Char('\n')).toStdString();
}

// Tabs on until the control with this name has the focus; it, or nullptr when it was not met.
inline QWidget *TabTo(const QString &name, int maxKeys = 150)
{
    int keptFor = 0;
    for (int i = 0; i < maxKeys; ++i) {
        QWidget *at = QApplication::focusWidget();
        if (!at)
            return nullptr;
        if (ControlName(at) == name)
            return at;
        QTest::keyClick(at, Qt::Key_Tab);
        keptFor = QApplication::focusWidget() == at ? keptFor + 1 : 0;
        if (keptFor > kKeysAControlMayKeep)
            return nullptr;
    }
    return nullptr;
}

// Runs the walk on the modal window that opens next, once it is the active window (a person's keys
// reach it only then), from the event loop that runs it; after timeoutMs without that, on whatever
// is there, so that a test fails rather than hangs.
inline void OnNextModal(const std::function<void(QWidget *)> &walk, int timeoutMs = 5000)
{
    auto *poll = new QTimer;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, [poll, walk, waited, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool ready = modal && modal->isVisible() && modal->isActiveWindow();
        if (!ready && waited.elapsed() < timeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
        walk(modal);
    });
    poll->start(10);
}

// For a walk over a modal dialog from a timer: whatever the walk did (a failed assertion returns
// early), the dialog is closed afterwards, so that its run ends.
class ClosesAfterwards
{
public:
    explicit ClosesAfterwards(QDialog *dialog) : m_dialog(dialog) {}
    ~ClosesAfterwards()
    {
        if (m_dialog && m_dialog->isVisible())
            m_dialog->reject();
    }
    ClosesAfterwards(const ClosesAfterwards &) = delete;
    ClosesAfterwards &operator=(const ClosesAfterwards &) = delete;

private:
    QPointer<QDialog> m_dialog;
};

} // namespace TestSupport
