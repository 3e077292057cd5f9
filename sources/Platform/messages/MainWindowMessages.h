// The numbered messages of the main window's own actions: backups, restores, dictionary rebuilds.
#pragma once
#include <QtGlobal>

// editing another author's certificate (%1 the author)
inline constexpr quint32 msgEditOthersCertificate = 0x40001701;
// backup import refused: the register is not empty
inline constexpr quint32 msgImportStoreNotEmpty = 0x40001702;
// backup import done: the program closes
inline constexpr quint32 msgImportDone = 0x40001703;
// rebuilding the counterparty lists
inline constexpr quint32 msgCounterpartyRebuildQuestion = 0x40001704;
// status bar while a dictionary is rebuilt
inline constexpr quint32 msgListRebuilding = 0x40001705;
// status bar when the dictionary work is over
inline constexpr quint32 msgListFinished = 0x40001706;
// status bar at the start of a long data operation
inline constexpr quint32 msgWorking = 0x40001707;
// restore refused: the register is not empty
inline constexpr quint32 msgRestoreStoreNotEmpty = 0x40001708;
// an action of the main window failed
inline constexpr quint32 msgActionFailed = 0x40001709;
// rebuilding the goods list
inline constexpr quint32 msgGoodsRebuildQuestion = 0x4000170B;
// restore failed (%1 system error text)
inline constexpr quint32 msgRestoreFailed = 0x4000170C;
// restore finished
inline constexpr quint32 msgRestored = 0x4000170D;
// backup import refused after its checks; the working data stay as they were (%1 the reason)
inline constexpr quint32 msgImportFailed = 0x4000170E;
