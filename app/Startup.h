// The program entry of QZ7: start-up steps, the message loop and the exit steps of a run.
#pragma once
#include <QString>

class QApplication;

// The run's identity: written as the database-in-use marker while the run holds the store.
QString SessionGuid();

// Runs the program in the given application; returns the process exit code.
int RunProgram(QApplication &app);
