// One way to show message boxes and modal dialogs, so that tests can answer them by script
// and batch runs (QZ7_BATCH=1, the window-less worker) answer them with their safe default.
#pragma once
#include "MessageRequest.h"

#include <functional>

class QDialog;
class QWidget;

namespace Platform {

// A modal form either offers a choice (batch takes its default result) or needs input
// the batch cannot give (login, file choice: batch cancels it, result 0).
enum class ModalKind { Choice, NeedsInput };

class DialogResponder
{
public:
    virtual ~DialogResponder() = default;
    virtual MsgButton message(const MessageRequest &request) = 0;
    virtual int modal(QDialog &dialog, ModalKind kind, int defaultResult) = 0;
};

// Shows a message box (or lets the installed responder answer it) and returns the button chosen.
// An unasked one (MessageRequest::unasked) takes no key the clerk typed for a box: see
// UnaskedKeys in Dialogs.cpp.
MsgButton showMessage(const MessageRequest &request);
MsgButton showMessage(const QString &text, const QString &caption, MsgIcon icon,
                      const QList<MsgButton> &buttons = {MsgButton::Ok}, MsgButton defaultButton = MsgButton::None);
// Shows a message whose answer nobody needs: what code below the windows hands up to be told.
void showNotice(const MessageRequest &request);

// Runs a modal dialog and returns its result code.
int execModal(QDialog &dialog, ModalKind kind, int defaultResult);

// True when QZ7_BATCH=1. Switching batch mode on or off sets QZ7_BATCH in the process's
// environment (which the programs it starts inherit).
bool batchMode();
void setBatchMode(bool on);

// While the session ends (SIGTERM, logout) nobody is there to answer: every message box and
// question takes its default answer, as in batch mode; those on the screen when it begins are
// closed and their askers given that answer.
bool sessionEnding();
void setSessionEnding(bool on);

// The window a message box or a parentless modal dialog belongs to: the modal dialog that is
// open, else the active window, else a stay-on-top window on the screen (the progress window),
// else any visible main window; nullptr when no window is shown.
QWidget *askingWindow();
// Whether a window shown now must stay on top to be seen: some visible top-level window
// other than itself stays on top.
bool needsStayOnTop(const QWidget *self);

// Installs a responder for this process (tests, the worker); nullptr restores the default.
void setDialogResponder(DialogResponder *responder);

// A responder for tests: answers messages from a queue (then with their default) and runs
// modal dialogs through a script that may fill and press them; records every message shown.
class ScriptedDialogs : public DialogResponder
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answerNext(MsgButton button) { m_answers.append(button); }
    void onModal(std::function<int(QDialog &)> script) { m_modalScripts.append(std::move(script)); }

    const QList<MessageRequest> &messages() const { return m_messages; }
    const QList<QString> &modalsShown() const { return m_modalsShown; }

    MsgButton message(const MessageRequest &request) override;
    int modal(QDialog &dialog, ModalKind kind, int defaultResult) override;

private:
    QList<MsgButton> m_answers;
    QList<std::function<int(QDialog &)>> m_modalScripts;
    QList<MessageRequest> m_messages;
    QList<QString> m_modalsShown;
};

} // namespace Platform
