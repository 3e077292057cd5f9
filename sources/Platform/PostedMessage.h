// Window messages a page posts to itself or receives from the worker: msg, wParam and lParam in one Qt event.
#pragma once
#include <QEvent>
#include <QtGlobal>

class QObject;

namespace Platform {

class PostedMessageEvent : public QEvent
{
public:
    PostedMessageEvent(quint32 msg, qint64 wParam, qint64 lParam);

    static QEvent::Type eventType();

    quint32 msg() const { return m_msg; }
    qint64 wParam() const { return m_wParam; }
    qint64 lParam() const { return m_lParam; }

private:
    quint32 m_msg;
    qint64 m_wParam;
    qint64 m_lParam;
};

// Queues the message for the receiver's event loop; one step per message, never handled inline.
void postMessage(QObject *receiver, quint32 msg, qint64 wParam, qint64 lParam);

// WM_USER: user message numbers start here.
inline constexpr quint32 kWmUser = 0x400;

} // namespace Platform
