// Work that may take long (a network request, a document converted by another program) run on
// a thread of its own while the calling thread goes on serving its windows; the work's result
// or error is handed to a continuation on the caller's thread, never by a nested event loop.
// At the program's end every work still running is asked to give up (AsideAbandoned), and the
// end waits only for the works that cannot.
#pragma once
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Platform {

// What the work gave: its value, or its error raised again by take().
template <class T>
struct AsideResult
{
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }

    std::optional<T> value;
    std::exception_ptr error;
};

// Calls from the work's thread run on the caller's thread in the order made, before the
// continuation, and are dropped once the caller's object is gone.
class ToCaller
{
public:
    ToCaller(QObject *relay, QObject *context) : m_relay(relay), m_context(context) {}
    void operator()(std::function<void()> call) const
    {
        QMetaObject::invokeMethod(
            m_relay,
            [context = m_context, call = std::move(call)] {
                if (context)
                    call();
            },
            Qt::QueuedConnection);
    }

private:
    QObject *m_relay;
    QPointer<QObject> m_context;
};

// True in a work run aside once the program ends: a work that can give up (a file read, a
// conversion) asks now and then and ends at once, since nobody takes its result any more.
inline bool AsideAbandoned()
{
    return QThread::currentThread()->isInterruptionRequested();
}

namespace AsideDetail {
// The threads still running when the program ends are asked to give up, then waited for, so
// that none is torn down in the middle of its work; they hang under one object of the
// application.
inline QObject *keeper()
{
    const QString name = QStringLiteral("Platform.AsideThreads");
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (QObject *found = app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return found;
    struct Keeper : QObject
    {
        explicit Keeper(QObject *parent) : QObject(parent) {}
        ~Keeper() override
        {
            const QList<QThread *> running = findChildren<QThread *>(Qt::FindDirectChildrenOnly);
            for (QThread *t : running)
                t->requestInterruption();
            for (QThread *t : running)
                t->wait();
        }
    };
    auto *k = new Keeper(app);
    k->setObjectName(name);
    return k;
}

template <class Work, bool Reports>
struct Value
{
    using type = std::invoke_result_t<Work &>;
};
template <class Work>
struct Value<Work, true>
{
    using type = std::invoke_result_t<Work &, const ToCaller &>;
};
} // namespace AsideDetail

// How many works run aside, or have ended and their end has not yet been served.
inline int WorkAside()
{
    QObject *k = AsideDetail::keeper();
    return k ? int(k->findChildren<QThread *>(Qt::FindDirectChildrenOnly).size()) : 0;
}

// Runs work on a thread of its own and returns at once; done(AsideResult) follows on context's
// thread once the work has ended, unless context is gone by then (its result is dropped). The
// work may take a ToCaller to report on the way. The work must not touch widgets; what it
// captures must live on its own (captured by value), since the caller does not wait for it.
template <class Work, class Done>
void RunAside(QObject *context, Work work, Done done)
{
    constexpr bool reports = std::is_invocable_v<Work &, const ToCaller &>;
    using Value = std::decay_t<typename AsideDetail::Value<Work, reports>::type>;
    auto result = std::make_shared<AsideResult<Value>>();
    // The thread's object lives on the caller's thread: the reports and the end reach it there.
    auto toCaller = std::make_shared<std::optional<ToCaller>>();
    QThread *thread = QThread::create([result, toCaller, work = std::move(work)]() mutable {
        // What the work holds goes with it, not with the thread's object, which is taken down later.
        Work once = std::move(work);
        try {
            if constexpr (reports)
                result->value.emplace(once(**toCaller));
            else
                result->value.emplace(once());
        } catch (...) {
            result->error = std::current_exception();
        }
    });
    toCaller->emplace(thread, context);
    QObject::connect(thread, &QThread::finished, thread,
                     [thread, result, guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
                         // Ended: no longer one the program's end waits for.
                         thread->setParent(nullptr);
                         thread->deleteLater();
                         Done once = std::move(done);
                         if (guard)
                             once(std::move(*result));
                     });
    if (QObject *k = AsideDetail::keeper())
        thread->setParent(k);
    thread->start();
}

} // namespace Platform
