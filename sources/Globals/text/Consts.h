// File-name extensions shared by the main window and the synchronisation page.
#pragma once

inline constexpr char ZipFileExt[] = ".zip";
inline constexpr char CodFileExt[] = ".cod";
