// The program folder (AppRoot) and the mapping of the system's backslash paths onto it.
#pragma once
#include <QString>

namespace Platform {

// Folder of the running executable, or QZ7_ROOT when it is set.
QString appRoot();

// Maps a path written the system's way ("data\\k.cod", "\\data\\QZ7.fr3") to a path under appRoot().
// Backslashes become slashes; the spelling of names is kept (the file system is case-sensitive).
QString appPath(const QString &relative);

// appRoot() + "/data".
QString dataDir();

} // namespace Platform
