// The window side of the certificate operations: the program's dialogs answer what a status
// change or a delete asks on its way, and what the store refuses is shown here, not by the store.
#pragma once
#include "store/Certificates.h"

// The questions of a status change or a delete, asked with the program's dialogs over the
// active window; a missing comment dialog stops the run's work.
TStatusQuestions StatusQuestions(RunContext &run);

// Shows the outcome's message when it has one; true when the operation was done.
bool ShowOutcome(const TCertOutcome &outcome);
