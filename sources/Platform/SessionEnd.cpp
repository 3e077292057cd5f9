// Signal handling through a self-pipe, so the session-end work runs on the GUI thread, not in the handler.
#include "SessionEnd.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace {

int g_pipe[2] = {-1, -1};
QPointer<QSocketNotifier> g_notifier;

void onSignal(int)
{
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void installSessionEndHandler(std::function<void()> onSessionEnd)
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // A second installation replaces the first: two notifiers on one pipe would run both handlers.
    delete g_notifier;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    g_notifier = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSessionEnd] {
        char buffer[16];
        bool signalled = false;
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0)
            signalled = true;
        // Several signals before the loop came round end the session once.
        if (signalled && onSessionEnd)
            onSessionEnd();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace Platform
