// Opening a written file with the desktop's default application.
#pragma once
#include <QString>

#include <functional>

class QObject;

namespace Platform {

// Hands the file to the desktop's default application, unless QZ7_NO_OPEN=1 (tests) asks only
// for the file. False when no program took it: the desktop's opener is missing, failed to
// start, or said so by its exit status (xdg-open exits 3 on a desktop without a program for
// the file). An opener still running after a few seconds is taken to have started the program
// it chose; when it ends later saying it failed, failedLater is called (while context lives).
bool openWithDesktop(const QString &path, const QObject *context = nullptr, std::function<void()> failedLater = {});

} // namespace Platform
