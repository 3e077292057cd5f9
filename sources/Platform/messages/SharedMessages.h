// The numbered messages of the shared helpers (backup copies).
#pragma once
#include <QtGlobal>

// backup copy asked for while the backup folder setting is empty
inline constexpr quint32 msgNoBackupFolder = 0x40001101;
// a backup copy that could not copy every file (%1 target folder, %2 files not copied)
inline constexpr quint32 msgBackupIncomplete = 0x40001102;
// a backup copy that failed while the day's earlier copy was there: that copy is kept as it was
// (%1 target folder, %2 files not copied)
inline constexpr quint32 msgBackupKeptEarlier = 0x40001103;
