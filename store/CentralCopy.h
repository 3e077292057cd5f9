// What the central database is known to hold of each certificate: the stamp of the state that the
// server accepted from this workstation, or that a restore from the central database wrote (table
// CentralCopy). A certificate whose present stamp differs (edited, saved, its status changed since)
// or that has no row is not known to be held, and a clean from the central side never removes it.
#pragma once
#include "store/CertificateRows.h"
#include "Platform/sqlite/Sqlite.h"

#include <QList>
#include <QString>

namespace CentralCopy {

// The table, in a store made before it (its certificates then count as never sent). A store
// whose CentralCopy has another shape (a view, other columns, another key) is not changed:
// EStoreError says what is wrong and what to do.
void Ensure(Platform::Sql::Connection &db);
// What is wrong with the store's CentralCopy; empty when it has the table's shape or none.
QString ShapeProblem(Platform::Sql::Connection &db);

// The central database now holds these states (one transaction, a savepoint inside a caller's).
void Record(Platform::Sql::Connection &db, const QList<CertificateStamp> &stamps);

// The ids of the certificates whose LastDate lies before the day and whose present state the
// central database holds.
QList<qint64> HeldBefore(Platform::Sql::Connection &db, qint64 day);

// Whether the central database holds the certificate's present state.
bool HoldsAsItStands(Platform::Sql::Connection &db, qint64 id);
// The central database holds the certificate's present state (a change it made itself).
void RecordPresent(Platform::Sql::Connection &db, qint64 id);

// Drops the rows of certificates that are gone.
void Forget(Platform::Sql::Connection &db, const QList<qint64> &ids);

// The worker hands the certificates the server accepted to the main program in this file of
// the data folder: written after the server's answer, taken (recorded and removed) by the
// synchronisation page. Raise on failure.
QString AcceptedPath(const QString &dataFolder);
void WriteAccepted(const QString &path, const QList<CertificateStamp> &stamps);
// The certificates recorded (0 when there is no file). A file that cannot be read raises, and
// nothing of it is recorded.
int TakeAccepted(Platform::Sql::Connection &db, const QString &path);

} // namespace CentralCopy
