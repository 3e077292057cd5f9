// The numbered messages of the exchange worker and its launch.
#pragma once
#include <QtGlobal>

// the worker's command line does not start with three numbers (%1 field number, %2 its text)
inline constexpr quint32 msgBadWorkerCommandLine = 0x40002301;
// the exchange worker could not be started (%1 program file, %2 the reason)
inline constexpr quint32 msgWorkerNotStarted = 0x40002302;
