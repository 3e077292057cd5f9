// Escaped exceptions end at the application object: logged by the handler, never shown.
#include "Application.h"

#include "Globals/common/CommonQZ7.h"

#include <exception>

namespace {

TApplication::ExceptionHandler &handler()
{
    static TApplication::ExceptionHandler h;
    return h;
}

void handle(QObject *sender, const QString &message)
{
    if (handler()) {
        handler()(sender, message);
        return;
    }
    const QString className = sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("none");
    LogError(QStringLiteral("Main.TfMain._Exception"), className + QStringLiteral(" == ") + message);
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

void TApplication::SetExceptionHandler(ExceptionHandler h)
{
    handler() = std::move(h);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        handle(receiver, QString::fromUtf8(e.what()));
    } catch (...) {
        handle(receiver, QStringLiteral("неизвестная ошибка"));
    }
    return false;
}
