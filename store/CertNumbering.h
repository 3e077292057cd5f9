// The numbers of a new certificate, each one query over an index: its key, the lowest free
// registration sequence number of the workstation's range and the proposed blank number;
// and the register's date summaries. Every function raises ESQLiteError on failure.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QDate>
#include <optional>

namespace CertNumbering {

// Creates the indexes the queries below walk (mcodSeqFree, mcodBlank) when they are missing;
// databases made before them get them on first use. Never raises: without them the queries
// give the same answers, only slower (the failure is written as a warning entry).
void EnsureIndexes(Platform::Sql::Connection &db);

// One more than the highest id; 1 for an empty register.
qint64 NextId(Platform::Sql::Connection &db);

// The lowest number of lo..hi that no certificate of the year digit uses, spoiled blanks
// (status 8) not counting; nothing when every number is taken. Numbers start at 1 at the
// earliest: sequence number 0 is never handed out.
//
// One ordered walk over the index of the counting numbers, from lo to the first gap. The
// connection remembers how far the range was found full: its own deletes and status or number
// changes are noted by temporary triggers, another connection's commit by data_version, so the
// next call walks only from the lowest number that may have become free (usually a step or two).
// Inside a transaction the walk always starts at lo. A number proposed is always one not in use.
std::optional<int> LowestFreeSequence(Platform::Sql::Connection &db, int yearDigit, int lo, int hi);

// The blank number proposed for the next certificate: the blank of the certificate added last
// (highest id) plus one, unless another certificate holds that number or it is 0; then the
// highest blank number plus one; 0 for a register without blank numbers.
qint64 ProposedBlankNumber(Platform::Sql::Connection &db);

// The latest LastDate (a day number); nothing for an empty register.
std::optional<qint64> MaxLastDate(Platform::Sql::Connection &db);
// The earliest readable x1 (creation or issue day); nothing when there is none.
std::optional<QDate> MinCreateDate(Platform::Sql::Connection &db);

} // namespace CertNumbering
