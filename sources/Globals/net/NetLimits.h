// The bounds of every network wait and answer: per kind of request, the overall deadline and the
// largest answer taken, and the longest a worker run may take for its operation.
//
// Tests tighten them through the environment (never loosen or switch them off): QZ7_NET_DEADLINE
// (seconds) and QZ7_NET_MAX_ANSWER (bytes) replace every kind's value they are smaller than.
#pragma once
#include <QtGlobal>

namespace NetLimits {

enum class RequestKind {
    Message,  // hello, version, changes, the save answer, the project service: 120 s, 16 MiB
    Transfer, // packets (a day's certificates sent, the restore packet) and update downloads: 3600 s, 2 GiB
};

struct RequestLimits
{
    qint64 deadlineSeconds = 0;
    qint64 maxAnswerBytes = 0;
};

RequestLimits For(RequestKind kind);

// How long the launcher lets a worker run for the operation code: the deadlines of the
// requests the operation makes, plus a margin for its pauses and files. Unknown codes get the
// longest of all.
qint64 WorkerRunSeconds(int operation);

} // namespace NetLimits
