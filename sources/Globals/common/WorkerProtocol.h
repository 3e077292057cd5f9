// The protocol between QZ7 and its exchange worker Quillon, named once for both programs: the
// operation codes of the worker's command line and the values of its one reply line.
#pragma once
#include <QtGlobal>

// Field 1 of the worker's command line. Code 4 is no operation: the worker ends without a reply.
namespace WorkerOp {
inline constexpr quint8 Rollback = 1;       // writes the restore packet into a new register from a start place
inline constexpr quint8 QelHello = 2;       // hello to the central server before the project download
inline constexpr quint8 Hello = 3;          // the first hello of a chain
inline constexpr quint8 HelloProtocol = 5;  // the second hello, whose answer the chain checks for its protocol
inline constexpr quint8 Version = 6;        // asks server N of the hello answer for its versions
inline constexpr quint8 Change = 7;         // fetches the central side's changes after the last one known
inline constexpr quint8 PostDay = 8;        // sends the first day with certificates on or after the one given
inline constexpr quint8 Update = 9;         // fetches one offered update item
inline constexpr quint8 Restore = 10;       // downloads the restore packet into a file the user chooses
inline constexpr quint8 Wsdl = 11;          // fetches the project service's description
inline constexpr quint8 Project = 12;       // fetches one project from the project service
} // namespace WorkerOp

// lParam of the reply: whether the operation ran to its end.
inline constexpr qint32 kReplyFailed = 1; // an error escaped the operation, or the worker gave no reply (wParam 0)
inline constexpr qint32 kReplyDone = 2;   // the operation returned wParam

// wParam of a done reply: what the operation returned.
inline constexpr int kHelloDone = 0;         // the hello answer is in data/hello.xml
inline constexpr int kHelloFailed = -1;      // the hello request failed; the old hello.xml stays
inline constexpr int kRollbackDone = -1;     // the whole packet was read; otherwise the place to start the next run from
inline constexpr int kVersionDone = -1;      // a server answered; its versions are in data/version.xml
inline constexpr int kVersionNoServer = -2;  // no server is left to ask; otherwise the ordinal of the server that failed
inline constexpr int kChangeDone = 0;        // the changes are in data/change.xml
inline constexpr int kChangeFailed = -1;     // the changes request failed; the old change.xml stays
inline constexpr int kPostDayNoDay = -1;     // no day is left to send; otherwise the next day to ask for
inline constexpr int kPostDayError = -3;     // the day was not sent (data/sync.err may say why)
inline constexpr int kRestoreDone = 0;       // the restore packet was saved
inline constexpr int kRestoreFailed = -1;    // the download or the save failed
inline constexpr int kRestoreCancelled = -2; // the user chose no file: nothing was written
inline constexpr int kWsdlDone = -1;         // the description is in data/wsdl.xml
inline constexpr int kWsdlFailed = -2;       // no address gave a description
inline constexpr int kProjectDone = 0;       // the project is in data/serv.xml
inline constexpr int kProjectFailed = -1;    // the project call failed
