// The numbered messages of the synchronisation with the central database.
#pragma once
#include <QtGlobal>

// status bar at the start of the exchange
inline constexpr quint32 msgSyncStarted = 0x40002001;
// version or save request failed (%1 error code, %2 system error text)
inline constexpr quint32 msgExchangeFailed = 0x40002002;
// empty hello answer
inline constexpr quint32 msgEmptyHello = 0x40002003;
// version or save step failed (%1 error text)
inline constexpr quint32 msgExchangeStepFailed = 0x40002004;
// date of the server's last certificate unreadable (%1 the date text received)
inline constexpr quint32 msgLastDateUnreadable = 0x40002005;
// before a day's packet is built (%1 the day)
inline constexpr quint32 msgPreparingDay = 0x40002006;
// after a day's packet is built (%1 the day)
inline constexpr quint32 msgSendingDay = 0x40002007;
// start of the update check
inline constexpr quint32 msgCheckingUpdates = 0x4000200F;
// update file: connection failed (%1 error code, %2 system error text)
inline constexpr quint32 msgUpdateConnectFailed = 0x40002011;
// update file: request could not be sent (%1 error code, %2 system error text)
inline constexpr quint32 msgUpdateSendFailed = 0x40002012;
// no usable data server, or no update list in its answer
inline constexpr quint32 msgNoServerInfo = 0x40002013;
// end of the exchange
inline constexpr quint32 msgSyncEnded = 0x40002014;
// first log line of writing the transfer file
inline constexpr quint32 msgTransferFileStarted = 0x40002015;
// second log line of writing the transfer file
inline constexpr quint32 msgBuildingPacket = 0x40002016;
// nothing to transfer
inline constexpr quint32 msgNothingToTransfer = 0x40002017;
// packet built and packed
inline constexpr quint32 msgPacketBuilt = 0x40002018;
// transfer file written
inline constexpr quint32 msgTransferFileWritten = 0x4000201A;
// transfer file not written: the user cancelled the choice of where
inline constexpr quint32 msgTransferFileCancelled = 0x4000201B;
// data download: connection failed (%1 error code, %2 system error text)
inline constexpr quint32 msgDownloadConnectFailed = 0x4000201E;
// data download: request could not be sent (%1 error code, %2 system error text)
inline constexpr quint32 msgDownloadSendFailed = 0x4000201F;
// changes request: connection failed (%1 error code, %2 system error text)
inline constexpr quint32 msgChangesConnectFailed = 0x4000202C;
// changes request could not be sent (%1 error code, %2 system error text)
inline constexpr quint32 msgChangesSendFailed = 0x4000202D;
// data from the central database saved to a file
inline constexpr quint32 msgDownloadSaved = 0x4000202E;
