// Tests of posted window messages: queued, never handled inline, delivered in order with their values.
#include "Platform/PostedMessage.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <tuple>

namespace {

class Receiver : public QObject
{
public:
    QList<std::tuple<quint32, qint64, qint64>> received;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == Platform::PostedMessageEvent::eventType()) {
            const auto *m = static_cast<Platform::PostedMessageEvent *>(e);
            received.append({m->msg(), m->wParam(), m->lParam()});
            return true;
        }
        return QObject::event(e);
    }
};

TEST(PostedMessage, QueuedAndDeliveredInOrderWithTheirValues)
{
    Receiver receiver;
    const std::tuple<quint32, qint64, qint64> sent[] = {
        {Platform::kWmUser + 1, 0, 1},
        {Platform::kWmUser + 1, 0, 2},
        {0x5A4, 1, 0},
        {0x5A5, -1, 0x7FFFFFFF}, // "all bits set" wParam arrives as -1
        {0, 0, 1},
    };
    for (const auto &[msg, w, l] : sent)
        Platform::postMessage(&receiver, msg, w, l);
    // One step per message: nothing runs inside the post.
    EXPECT_TRUE(receiver.received.isEmpty());

    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.received.size(), int(std::size(sent)));
    for (int i = 0; i < receiver.received.size(); ++i)
        EXPECT_EQ(receiver.received.at(i), sent[i]) << "message " << i;
}

TEST(PostedMessage, EventTypeIsOneRegisteredType)
{
    const QEvent::Type t = Platform::PostedMessageEvent::eventType();
    EXPECT_GE(int(t), int(QEvent::User));
    EXPECT_EQ(Platform::PostedMessageEvent::eventType(), t);
    EXPECT_EQ(Platform::PostedMessageEvent(1, 2, 3).type(), t);
}

TEST(PostedMessage, MessagesForADestroyedReceiverAreDropped)
{
    auto *receiver = new Receiver;
    Platform::postMessage(receiver, 0x401, 0, 1);
    delete receiver;
    QCoreApplication::sendPostedEvents(); // must not touch the freed object
    SUCCEED();
}

} // namespace
