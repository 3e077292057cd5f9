// The run's waits on a register another program holds: shown in the wait window, and long enough
// that the clerk's write goes through once that program lets the file go.
#pragma once

class TDM;

// From here to the run's end, a statement of the run's store that finds the file held waits up to
// a minute, with the wait window up after its show delay (repainted as the wait goes on).
void WireStoreWaits(TDM &dm);
