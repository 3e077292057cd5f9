// The program entry of QZ7: start-up steps, the message loop and the exit steps of a run.
#pragma once
#include <QString>

class QApplication;
class TDM;

// The run's identity: written as the database-in-use marker while the run holds the store.
QString SessionGuid();

// Runs the program in the given application; returns the process exit code.
int RunProgram(QApplication &app);

// Reads the goods dictionary aside once the first page is up, so that the first goods list is
// at hand; a goods list asked for before the reading has ended shows the wait window meanwhile.
void StartGoodsReading(TDM &dm);
