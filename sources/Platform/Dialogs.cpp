// Message boxes and modal dialogs through a replaceable responder; batch mode answers with defaults.
#include "Dialogs.h"
#include "Accessibility.h"
#include "Translations.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QFileDialog>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace Platform {
namespace {

DialogResponder *g_responder = nullptr;
bool g_sessionEnding = false;

// The default must be one of the buttons offered: a Yes/No question built with the request's
// default (OK) would otherwise be answered with a button the caller never tests for.
MsgButton effectiveDefault(const MessageRequest &r)
{
    if (r.buttons.isEmpty())
        return r.defaultButton == MsgButton::None ? MsgButton::Ok : r.defaultButton;
    if (r.defaultButton != MsgButton::None && r.buttons.contains(r.defaultButton))
        return r.defaultButton;
    return r.buttons.first();
}

const char *buttonName(MsgButton b)
{
    switch (b) {
    case MsgButton::Ok: return "OK";
    case MsgButton::Cancel: return "Cancel";
    case MsgButton::Abort: return "Abort";
    case MsgButton::Retry: return "Retry";
    case MsgButton::Ignore: return "Ignore";
    case MsgButton::Yes: return "Yes";
    case MsgButton::No: return "No";
    case MsgButton::Close: return "Close";
    case MsgButton::None: break;
    }
    return "None";
}

QMessageBox::StandardButton toStandard(MsgButton b)
{
    switch (b) {
    case MsgButton::Ok: return QMessageBox::Ok;
    case MsgButton::Cancel: return QMessageBox::Cancel;
    case MsgButton::Abort: return QMessageBox::Abort;
    case MsgButton::Retry: return QMessageBox::Retry;
    case MsgButton::Ignore: return QMessageBox::Ignore;
    case MsgButton::Yes: return QMessageBox::Yes;
    case MsgButton::No: return QMessageBox::No;
    case MsgButton::Close: return QMessageBox::Close;
    case MsgButton::None: break;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon toIcon(MsgIcon i)
{
    switch (i) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

class BatchResponder : public DialogResponder
{
public:
    MsgButton message(const MessageRequest &r) override
    {
        const MsgButton answer = effectiveDefault(r);
        QString line = r.caption + QStringLiteral(": ") + r.text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
        std::fprintf(stderr, "message: %s => %s\n", line.toUtf8().constData(), buttonName(answer));
        std::fflush(stderr);
        return answer;
    }
    int modal(QDialog &dialog, ModalKind kind, int defaultResult) override
    {
        const int result = kind == ModalKind::NeedsInput ? 0 : defaultResult;
        std::fprintf(stderr, "dialog: %s => %d\n", dialog.windowTitle().toUtf8().constData(), result);
        std::fflush(stderr);
        return result;
    }
};

BatchResponder &batchResponder()
{
    static BatchResponder batch;
    return batch;
}

void keepOnTopIfNeeded(QWidget &w)
{
    if (needsStayOnTop(&w))
        w.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Keys while a message that came unasked is up. The clerk typing into a box when it came goes on
// typing for a while before seeing it: Space and the keys that type text are never its answer
// and go on to the control they were typed for; Enter and Escape (a line break, a box left)
// answer it only after a moment in which the clerk can have seen it, and before that go on too.
// Tab, the arrows, Alt with a button's letter and the mouse work on it as on any box.
class UnaskedKeys : public QObject
{
public:
    static constexpr int kMomentMs = 700;

    UnaskedKeys(QMessageBox &box, QWidget *typedInto) : m_box(&box), m_typedInto(typedInto)
    {
        qApp->installEventFilter(this);
    }
    ~UnaskedKeys() override { qApp->removeEventFilter(this); }
    UnaskedKeys(const UnaskedKeys &) = delete;
    UnaskedKeys &operator=(const UnaskedKeys &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::Show)
            m_shown.start();
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *to = qobject_cast<QWidget *>(watched);
        if (!to || to->window() != m_box)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool typing = key->key() == Qt::Key_Space
                            || (!key->text().isEmpty() && key->text().front().isPrint()
                                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)));
        const bool answer = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
        const bool early = !m_shown.isValid() || m_shown.elapsed() < kMomentMs;
        if (!typing && !(answer && early))
            return false;
        if (m_typedInto && m_typedInto->isEnabled()) {
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(m_typedInto, &copy);
        }
        return true;
    }

private:
    QMessageBox *m_box;
    QPointer<QWidget> m_typedInto;
    QElapsedTimer m_shown;
};

class ScreenResponder : public DialogResponder
{
public:
    MsgButton message(const MessageRequest &r) override
    {
        QMessageBox box(toIcon(r.icon), r.caption, r.text, QMessageBox::NoButton, askingWindow());
        keepOnTopIfNeeded(box);
        for (MsgButton b : r.buttons) {
            QAbstractButton *button = box.addButton(toStandard(b));
            // Qt's Russian catalogue leaves OK in Latin letters; the program's dialogs say "ОК".
            if (b == MsgButton::Ok)
                button->setText(QStringLiteral("ОК"));
            button->setAccessibleName(withoutMnemonic(button->text()));
        }
        box.setDefaultButton(toStandard(effectiveDefault(r)));
        if (r.escapeButton != MsgButton::None)
            box.setEscapeButton(toStandard(r.escapeButton));
        std::optional<UnaskedKeys> unasked;
        if (r.unasked)
            unasked.emplace(box, QApplication::focusWidget());
        bool left = false;
        const int pressed = runOpen(box, left);
        if (left)
            return batchResponder().message(r);
        for (MsgButton b : r.buttons)
            if (toStandard(b) == pressed)
                return b;
        return r.buttons.contains(MsgButton::Cancel) ? MsgButton::Cancel : effectiveDefault(r);
    }
    // A dialog made without a parent is lent the asking window for its run, so that it opens
    // above it; it is given back afterwards, as its owner (often the stack) deletes it.
    int modal(QDialog &dialog, ModalKind kind, int defaultResult) override
    {
        QWidget *owner = dialog.parentWidget() ? nullptr : askingWindow();
        const Qt::WindowFlags flags = dialog.windowFlags();
        if (owner && owner != &dialog)
            dialog.setParent(owner, flags | Qt::Dialog);
        keepOnTopIfNeeded(dialog);
        bool left = false;
        int result = runOpen(dialog, left);
        if (owner && owner != &dialog)
            dialog.setParent(nullptr, flags);
        if (left)
            result = batchResponder().modal(dialog, kind, defaultResult);
        return result;
    }

    // The session ends with questions on the screen: each is closed, and its asker takes the
    // default answer as a batch run would, so that the run goes on to its exit.
    void leaveOpenDialogs()
    {
        const QList<std::function<void()>> open = m_leave;
        for (auto it = open.crbegin(); it != open.crend(); ++it)
            (*it)();
    }

private:
    int runOpen(QDialog &dialog, bool &left)
    {
        m_leave.append([&dialog, &left] {
            if (!left)
                dialog.done(QDialog::Rejected);
            left = true;
        });
        const int result = dialog.exec();
        m_leave.removeLast();
        return result;
    }

    // How to close each dialog open on the screen, innermost last.
    QList<std::function<void()>> m_leave;
};

ScreenResponder &screenResponder()
{
    static ScreenResponder screen;
    return screen;
}

DialogResponder &responder()
{
    if (g_sessionEnding)
        return batchResponder();   // before any installed responder: a script cannot answer for a user who left
    if (g_responder)
        return *g_responder;
    return batchMode() ? static_cast<DialogResponder &>(batchResponder()) : screenResponder();
}

bool visibleWindow(const QWidget *w)
{
    return w->isWindow() && w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Popup
           && w->windowType() != Qt::ToolTip;
}

} // namespace

QWidget *askingWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && active->windowType() != Qt::Popup)
        return active;
    QWidget *mainWindow = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!visibleWindow(w))
            continue;
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return w;
        if (!mainWindow && qobject_cast<QMainWindow *>(w))
            mainWindow = w;
    }
    return mainWindow;
}

bool needsStayOnTop(const QWidget *self)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != self && visibleWindow(w) && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return true;
    return false;
}

bool sessionEnding()
{
    return g_sessionEnding;
}

void setSessionEnding(bool on)
{
    g_sessionEnding = on;
    if (on)
        screenResponder().leaveOpenDialogs();
}

bool batchMode()
{
    return qEnvironmentVariable("QZ7_BATCH") == QLatin1String("1");
}

// The switch is the process's environment, where a batch run's own QZ7_BATCH=1 stands too.
void setBatchMode(bool on)
{
    qputenv("QZ7_BATCH", on ? "1" : "0");
}

void setDialogResponder(DialogResponder *r)
{
    g_responder = r;
}

MsgButton showMessage(const MessageRequest &request)
{
    return responder().message(request);
}

MsgButton showMessage(const QString &text, const QString &caption, MsgIcon icon, const QList<MsgButton> &buttons,
                      MsgButton defaultButton)
{
    return showMessage(MessageRequest{text, caption, icon, buttons, defaultButton});
}

void showNotice(const MessageRequest &request)
{
    showMessage(request);
}

namespace {

// Qt's own file dialog opens small, with a date column cut to "12 Dec…" and the places list
// cut after three letters: it is given room for a whole row within the smallest screen the
// program supports (1024 x 768).
void fitFileDialog(QDialog &dialog)
{
    auto *files = qobject_cast<QFileDialog *>(&dialog);
    if (!files)
        return;
    files->resize(std::max(files->width(), 900), std::max(files->height(), 540));
    if (auto *view = files->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (auto *splitter = files->findChild<QSplitter *>(QStringLiteral("splitter")))
        splitter->setSizes({170, files->width() - 170});
}

} // namespace

int execModal(QDialog &dialog, ModalKind kind, int defaultResult)
{
    nameFileDialogBoxes(&dialog);
    fitFileDialog(dialog);
    return responder().modal(dialog, kind, defaultResult);
}

ScriptedDialogs::ScriptedDialogs()
{
    setDialogResponder(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    if (g_responder == this)
        setDialogResponder(nullptr);
}

MsgButton ScriptedDialogs::message(const MessageRequest &request)
{
    m_messages.append(request);
    return m_answers.isEmpty() ? effectiveDefault(request) : m_answers.takeFirst();
}

int ScriptedDialogs::modal(QDialog &dialog, ModalKind kind, int defaultResult)
{
    m_modalsShown.append(dialog.objectName());
    if (!m_modalScripts.isEmpty())
        return m_modalScripts.takeFirst()(dialog);
    return kind == ModalKind::NeedsInput ? 0 : defaultResult;
}

} // namespace Platform
