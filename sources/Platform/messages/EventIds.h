// The types, categories and ids of the event-log entries both programs write (the entry's text is
// made by the writer).
#pragma once
#include <QtGlobal>

// Entry types.
enum EventType : quint32 {
    evSuccess = 0,
    evError = 1,
    evWarning = 2,
    evInformation = 4,
    evAuditSuccess = 8, // a trace line of a worker operation
    evAuditFailure = 16,
};

// Entry categories.
inline constexpr quint16 ecExchange = 2;   // file copies and the exchange with the server
inline constexpr quint16 ecProgress = 4;   // notes on the way: steps, answers, batch answers
inline constexpr quint16 ecLocalStore = 6; // the local store's failures
inline constexpr quint16 ecProgram = 7;    // the program's start, stop and errors, and the clerk's acts
inline constexpr quint16 ecSettings = 9;   // a setting the program looks for and does not find

inline constexpr quint32 evTextEntry = 0x40000101;
inline constexpr quint32 evCaughtError = 0x40000103;
inline constexpr quint32 evProgramStart = 0x40000201;
inline constexpr quint32 evProgramStop = 0x40000207;
inline constexpr quint32 evRegistryKeyMissing = 0x40000404;
inline constexpr quint32 evLocalDatabase = 0x40000653;
inline constexpr quint32 evDialogLibrary = 0x40000700;
inline constexpr quint32 evFileCopyFailed = 0x40000812;
inline constexpr quint32 evNoExchangeProtocol = 0x40006500;
inline constexpr quint32 evNoProtocolVersion = 0x40006501;
inline constexpr quint32 evWrongProtocolVersion = 0x40006502;
inline constexpr quint32 evUserAdded = 0x40007200;
inline constexpr quint32 evUserDeleted = 0x40007202;
inline constexpr quint32 evCertificateDeleted = 0x40007300;
inline constexpr quint32 evCertificateSaved = 0x40007301;
inline constexpr quint32 evCertificateAdded = 0x40007302;
inline constexpr quint32 evStatusChanged = 0x40007303;
inline constexpr quint32 evIssuedCopyPrinted = 0x40007350;
inline constexpr quint32 evPrintedOnBlank = 0x40007351;
inline constexpr quint32 evCopyPrinted = 0x40007352;
inline constexpr quint32 evServerFailure = 0x40007500;
