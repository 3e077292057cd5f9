// Work that may take long (a network request, a document converted by another program) run on
// a thread of its own while the calling thread keeps serving its windows, so that they are
// painted and stay usable; the work's result or error comes back to the caller.
#pragma once
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <optional>

namespace Platform {

// Runs the work on a thread of its own and serves the calling thread's events until it ends;
// its error is raised here. The work must not touch widgets.
template <class Work>
auto RunAside(Work work) -> decltype(work())
{
    std::optional<decltype(work())> result;
    std::exception_ptr error;
    QThread *thread = QThread::create([&] {
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
    });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    thread->wait();
    delete thread;
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace Platform
