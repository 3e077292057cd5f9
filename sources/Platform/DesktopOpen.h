// Opening a written file with the desktop's default application.
#pragma once
#include <QString>

namespace Platform {

// Hands the file to the desktop's default application, unless QZ7_NO_OPEN=1 (tests) asks only
// for the file. False when the desktop refused it.
bool openWithDesktop(const QString &path);

} // namespace Platform
