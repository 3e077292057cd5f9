// Another program run with everything it starts: a launcher that hands its work to a child
// (an office suite's converter does) is stopped together with that child.
#pragma once
#include <QProcess>

namespace Platform {

// Starts the process as the leader of a process group of its own; the leader's id, which names
// the group, or 0 when it did not start.
qint64 StartAsGroup(QProcess &process);
// Kills every process of the group the leader named, the leader first among them, and waits a
// little for the leader's end; a group already gone is no error.
void KillGroup(QProcess &process, qint64 leader);

} // namespace Platform
