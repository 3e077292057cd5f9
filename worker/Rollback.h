// Operation 1 of the worker: the rows of a restore packet written into the work copy of the
// store ("data/temp.sqb"), which the main program has made and replaces its store with later.
// The packet file is the restore download as it was saved: a zip archive enciphered with the
// chamber key; every run reads it as a stream (deciphered, inflated and parsed a buffer at a
// time), so a register of any size restores in bounded memory and no plain copy reaches the disk.
//
// Each certificate goes in with its goods rows or not at all: a row that fails is rolled back
// alone (what it wrote is deleted again), logged and reported, and the next row follows. Rows are committed in
// batches, and the work copy runs without waiting for the disk until the run ends (it is synced
// once before the reply): the copy is nobody's store until the main program renames it in.
// Reading the packet (most of the time a restore takes) runs in a thread of its own, ahead of
// the writing.
// Run() returns kRollbackDone when the packet is done, otherwise the place from which the next
// run must go on: every row before it is committed. What the run did is written to
// RestoreReport::Path() before the reply.
#pragma once
#include "Globals/certpacket/CertificatePacket.h"
#include "Platform/sqlite/Sqlite.h"
#include "store/RestoreReport.h"
#include "Globals/codfile/CipheredEntryStream.h"

#include <QString>

#include <memory>

namespace Quillon {

class TRollback
{
public:
    // Opens the packet (deciphered with the key, its first entry unpacked; its start must read)
    // and the work copy (which must exist). Raises when either cannot be opened.
    TRollback(const QString &packetPath, const QByteArray &key, const QString &workBase = RestoreReport::WorkBasePath());
    ~TRollback();
    TRollback(const TRollback &) = delete;
    TRollback &operator=(const TRollback &) = delete;

    // Rows per committed batch of a run.
    static constexpr int kBatchRows = 1000;

    // Writes the rows from the child at place start on, committed rowsPerBatch at a time (tests use
    // small batches); see above. At start 0 it first stores the packet's lastKnownChange as the
    // option lastChange and removes goods rows that belong to no certificate (a purge leaves
    // them, and restored certificates would take them over).
    qint32 Run(qint32 start, int rowsPerBatch = kBatchRows);

    const RestoreReport &Report() const { return m_report; }

private:
    void PrepareStart();
    void SyncWorkBase();

    std::unique_ptr<CipheredEntryStream> m_stream;
    std::unique_ptr<CertPacket::Reader> m_packet;
    QString m_workBase;
    Platform::Sql::Connection m_db;
    RestoreReport m_report;
};

} // namespace Quillon
