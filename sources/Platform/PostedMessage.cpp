// Posted window messages carried as Qt events.
#include "PostedMessage.h"

#include <QCoreApplication>

namespace Platform {

PostedMessageEvent::PostedMessageEvent(quint32 msg, qint64 wParam, qint64 lParam)
    : QEvent(eventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam)
{
}

QEvent::Type PostedMessageEvent::eventType()
{
    // Registered once, on first use: a fresh number on each call would keep a receiver from
    // matching the event by type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postMessage(QObject *receiver, quint32 msg, qint64 wParam, qint64 lParam)
{
    // Must be made with new, since the event queue owns and deletes it.
    QCoreApplication::postEvent(receiver, new PostedMessageEvent(msg, wParam, lParam));
}

} // namespace Platform
