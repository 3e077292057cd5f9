// Deadlines and answer sizes of the requests, and the run time of each worker operation.
#include "Globals/net/NetLimits.h"

#include <QString>

#include <algorithm>

namespace NetLimits {

namespace {

// A value from the environment that is a positive whole number, or 0.
qint64 Tightening(const char *name)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

qint64 AtMost(qint64 value, const char *name)
{
    const qint64 limit = Tightening(name);
    return limit > 0 ? std::min(value, limit) : value;
}

struct Operation
{
    int code;
    RequestKind kind;
    int requests; // how many requests of that kind one run may make, one after another
};

// The worker's operations and what they ask of the network; a new operation adds its row.
// Restore of rows (1) reads a downloaded packet into the local store: it gets a transfer's time;
// the upload of a day (8) sends a packet.
constexpr Operation kOperations[] = {
    {1, RequestKind::Transfer, 1}, {2, RequestKind::Message, 1},  {3, RequestKind::Message, 1},
    {5, RequestKind::Message, 1},  {6, RequestKind::Message, 2},  {7, RequestKind::Message, 2},
    {8, RequestKind::Transfer, 1}, {9, RequestKind::Transfer, 1}, {10, RequestKind::Transfer, 1},
    {11, RequestKind::Message, 1}, {12, RequestKind::Message, 2},
};

} // namespace

RequestLimits For(RequestKind kind)
{
    RequestLimits limits = kind == RequestKind::Transfer ? RequestLimits{3600, qint64(2) << 30}
                                                         : RequestLimits{120, qint64(16) << 20};
    limits.deadlineSeconds = AtMost(limits.deadlineSeconds, "QZ7_NET_DEADLINE");
    limits.maxAnswerBytes = AtMost(limits.maxAnswerBytes, "QZ7_NET_MAX_ANSWER");
    return limits;
}

qint64 WorkerRunSeconds(int operation)
{
    RequestKind kind = RequestKind::Transfer;
    int requests = 2;
    for (const Operation &o : kOperations) {
        if (o.code == operation) {
            kind = o.kind;
            requests = o.requests;
        }
    }
    const qint64 deadline = For(kind).deadlineSeconds;
    // The margin covers start-up, the pauses between requests and the answer files.
    return requests * deadline + std::min<qint64>(deadline, 60);
}

} // namespace NetLimits
