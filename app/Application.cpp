// Escaped exceptions end at the application object: logged, never shown.
#include "Application.h"

#include "Globals/common/CommonQZ7.h"

#include <exception>

// Runs Qt's event delivery inside a catch-all, so that an exception thrown while an object handles
// an event becomes one log entry and the event counts as not handled. The catch blocks differ only
// in the text they can give.
TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

void TApplication::_Exception(QObject *sender, const QString &message)
{
    const QString className = sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("none");
    LogError(QStringLiteral("Main.TfMain._Exception"), className + QStringLiteral(" == ") + message);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        _Exception(receiver, QString::fromUtf8(e.what()));
    } catch (...) {
        _Exception(receiver, QStringLiteral("неизвестная ошибка"));
    }
    return false;
}
