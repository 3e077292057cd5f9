// The restore of a packet's rows into the work copy: a certificate whole or not at all, batched commits.
#include "worker/Rollback.h"

#include "worker/RestoreRow.h"
#include "worker/WorkerLog.h"

#include "store/CentralCopy.h"
#include "store/CertEditBuffer.h"
#include "store/LocalStore.h"
#include "store/RestoreWriting.h"
#include "Globals/codfile/CipheredEntryStream.h"
#include "Globals/common/WorkerProtocol.h"
#include "Platform/EventLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Quillon {

namespace {

using Platform::Sql::Connection;
using Platform::Sql::Transaction;

void Trace(const QString &text)
{
    WriteEventLog(evAuditSuccess, ecProgress, evTextEntry, {text});
}

// A row that cannot be stored as it stands.
class ERowRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString MessageOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// One row of the packet, read and mapped, with the lines its values gave.
struct ReadRow
{
    qint64 position = 0;
    bool goodsList = false;
    QString referenceNo;
    RestoreRowValues values;
    QList<QPair<quint32, QString>> lines;
};

// Reads and maps the packet's rows from the start place on in a thread of its own, a bounded
// number ahead of the writing, so that parsing the packet and writing the store overlap. The
// thread touches nothing but the packet; its lines are written by the caller, in row order.
class RowPipe
{
public:
    RowPipe(CertPacket::Reader &packet, qint64 start) : m_packet(packet), m_start(start)
    {
        m_thread = std::thread([this] { Produce(); });
    }

    ~RowPipe()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next row; false at the end of the packet. Raises what the reading raised. Rows are
    // taken over a batch at a time, so the two threads meet once per batch rather than per row.
    bool Next(ReadRow &row)
    {
        if (m_next == m_taken.size()) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_rows.empty() || m_done; });
            if (m_rows.empty()) {
                if (m_error)
                    std::rethrow_exception(m_error);
                return false;
            }
            // The rows of the batch written go back to the reading thread, which made them, to
            // be freed there: freed here, each free would wait for the allocator's lock that
            // the reading thread's allocations hold.
            if (m_spent.empty())
                m_spent.swap(m_taken);
            else
                std::move(m_taken.begin(), m_taken.end(), std::back_inserter(m_spent));
            m_taken.clear();
            m_taken.swap(m_rows);
            m_next = 0;
            lock.unlock();
            m_changed.notify_all();
        }
        // The caller's previous row takes the new one's place, to be freed with the batch.
        std::swap(row, m_taken[m_next++]);
        return true;
    }

private:
    static constexpr size_t kAhead = 256;

    void Produce()
    {
        try {
            CertPacket::PacketRow packetRow;
            while (m_packet.NextRow(packetRow)) {
                if (packetRow.position < m_start)
                    continue;
                ReadRow row;
                row.position = packetRow.position;
                row.goodsList = packetRow.goodsList;
                row.referenceNo = packetRow.value(QStringLiteral("referenceNo"));
                row.values = MapRestoreRow(packetRow, packetRow.position + 1,
                                           [&row](quint32 type, const QString &text) { row.lines.append({type, text}); });
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_rows.size() < kAhead || m_cancelled; });
                if (m_cancelled)
                    return;
                // The writer waits only on an empty queue: only the first row of a batch wakes it.
                const bool wasEmpty = m_rows.empty();
                m_rows.push_back(std::move(row));
                std::deque<ReadRow> spent;
                spent.swap(m_spent);
                lock.unlock();
                spent.clear();
                if (wasEmpty)
                    m_changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    CertPacket::Reader &m_packet;
    const qint64 m_start;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ReadRow> m_rows;   // read ahead, shared
    std::deque<ReadRow> m_taken;  // the writer's batch, its own
    size_t m_next = 0;            // the batch's next row to hand out
    std::deque<ReadRow> m_spent;  // written, to be freed by the reading thread; shared
    bool m_done = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace

TRollback::TRollback(const QString &packetPath, const QByteArray &key, const QString &workBase) : m_workBase(workBase)
{
    try {
        m_stream = std::make_unique<CipheredEntryStream>(packetPath, key);
        m_packet = std::make_unique<CertPacket::Reader>(m_stream.get());
        m_packet->HeaderAttributes(); // a file that is no packet fails here, before anything is written
    } catch (const std::exception &e) {
        throw std::runtime_error((QStringLiteral("пакет %1 не открывается: ").arg(packetPath)).toStdString() + e.what());
    }
    // The work copy is made by the main program; a missing one is an error, never a new store.
    if (!QFileInfo(workBase).isFile())
        throw std::runtime_error((QStringLiteral("рабочей копии базы %1 нет").arg(workBase)).toStdString());
    Platform::Sql::OpenOptions options;
    options.flags = Platform::Sql::ReadWrite;
    options.synchronous = Platform::Sql::Synchronous::Off;
    m_db.open(workBase, options);
}

TRollback::~TRollback()
{
    m_db.close();
    m_packet.reset();
}

void TRollback::PrepareStart()
{
    Trace(QStringLiteral("узел arm найден"));
    const CertPacket::Attributes &arm = m_packet->WorkstationAttributes();
    for (const auto &a : arm) {
        if (a.first != QLatin1String("lastKnownChange"))
            continue;
        Trace(QStringLiteral("lastKnownChange = ") + a.second);
        try {
            LocalStore::writeOptionOn(m_db, LocalStore::CommonUser, QStringLiteral("lastChange"), a.second);
        } catch (const Platform::Sql::ESQLiteError &e) {
            WriteEventLog(evWarning, ecLocalStore, evLocalDatabase, {QStringLiteral("uRollback"), MessageOf(e)});
        }
    }
    Transaction tr(m_db, Transaction::Mode::Immediate);
    const int orphans = RestoreWriter::RemoveOrphanGoods(m_db);
    tr.commit();
    if (orphans > 0)
        Trace(QStringLiteral("удалено строк товаров без сертификата: ") + QString::number(orphans));
}

qint32 TRollback::Run(qint32 start, int rowsPerBatch)
{
    // A line per certificate: the log file is opened once for the run, not once a line.
    const Platform::EventLogHold logHold;
    Trace(QStringLiteral("Вошли с id = ") + QString::number(start));
    m_report = RestoreReport();
    m_report.start = start;
    m_report.next = start;
    if (start == 0)
        PrepareStart();

    // A restored certificate is what the central database holds, until it is changed here.
    CentralCopy::Ensure(m_db);
    RestoreWriter writer(m_db);

    RestoreReport batch; // what the open batch did; counted once it is committed
    std::unique_ptr<Transaction> open;
    qint64 batchRows = 0;
    const auto commitBatch = [&](qint64 next) {
        if (open)
            open->commit();
        open.reset();
        m_report.Add(batch);
        m_report.next = next;
        batch = RestoreReport();
        batchRows = 0;
    };

    try {
        RowPipe pipe(*m_packet, start);
        ReadRow row;
        std::vector<qint64> written; // the row's rowids: its certificate's in mcod, then its goods rows'
        while (pipe.Next(row)) {
            if (!open)
                open = std::make_unique<Transaction>(m_db, Transaction::Mode::Immediate);
            ++batch.seen;
            const qint64 id = row.position + 1;
            for (const auto &line : row.lines)
                WriteEventLog(line.first, ecExchange, evTextEntry, {line.second});
            // No savepoint a row: a refused row is refused before it writes, and an insert that
            // fails undoes itself; only a goods row failing after the certificate went in leaves
            // rows of the certificate, which are deleted again by their rowids.
            written.clear();
            try {
                if (!row.values.refusal.isEmpty())
                    throw ERowRefused(row.values.refusal.toStdString());
                if (!row.goodsList)
                    throw ERowRefused("Отсутствует узел uGoodsList");
                // The register holds a certificate once. The central database names one by its
                // registration number on its blank; a spoiled blank and the certificate re-made under
                // its number are two. A row that gives a certificate written already again, row for
                // row, is written once and counted, never refused: nothing of it is lost. One that
                // gives it with other values cannot be both: the first stays, and the other is
                // refused and listed, so that the user decides before the store is replaced. A blank
                // that could not be read names no blank: such a row is taken for another only when it
                // repeats it column for column, goods rows too, and is written otherwise.
                const QList<QVariant> &c = row.values.certificate;
                std::optional<RestoreWriter::Earlier> earlier = writer.WrittenBefore(c, row.values.goods);
                if (earlier && !earlier->rowForRow && !row.values.blankRead)
                    earlier.reset();
                if (earlier && !earlier->rowForRow)
                    throw ERowRefused(QStringLiteral("сертификат %1 на бланке %2 уже записан из строки %3 с другими данными")
                                          .arg(c.at(CertParam::RefereceNo).toString(), c.at(CertParam::d01).toString())
                                          .arg(earlier->id - 1)
                                          .toStdString());
                if (earlier) {
                    ++batch.repeated;
                    Trace(QStringLiteral("сертификат %1 на бланке %2 в строке %3 повторяет строку %4: записан один раз")
                              .arg(c.at(CertParam::RefereceNo).toString(), c.at(CertParam::d01).toString())
                              .arg(row.position)
                              .arg(earlier->id - 1));
                } else {
                    written.push_back(writer.InsertCertificate(c));
                    for (const auto &g : row.values.goods)
                        written.push_back(writer.InsertGoods(id, g));
                    writer.RecordHeld(id);
                    ++batch.written;
                    Trace(QStringLiteral("записан id = ") + QString::number(row.position));
                }
            } catch (const std::exception &e) {
                Trace(QStringLiteral("RollBack с id = ") + QString::number(row.position) + QStringLiteral("  ")
                      + MessageOf(e));
                batch.rolledBack.append({row.position, row.referenceNo, MessageOf(e)});
                // Disk full and the like end the whole transaction: the batch is lost, not the row.
                // So does an undo that fails.
                if (!m_db.inTransaction())
                    throw;
                for (size_t k = 0; k < written.size(); ++k) {
                    if (k == 0)
                        writer.UndoCertificate(written[k]);
                    else
                        writer.UndoGoods(written[k]);
                }
            }
            if (++batchRows >= rowsPerBatch)
                commitBatch(row.position + 1);
        }
        commitBatch(kRollbackDone);
    } catch (const std::exception &e) {
        // Everything before m_report.next is committed; the open batch is undone.
        open.reset();
        Trace(QStringLiteral("прервано с id = ") + QString::number(m_report.next) + QStringLiteral("  ") + MessageOf(e));
    }
    SyncWorkBase();
    Trace(QStringLiteral("Выходим с id = ") + QString::number(m_report.next) + QStringLiteral(", прочитано ")
          + QString::number(m_report.seen) + QStringLiteral(", записано ") + QString::number(m_report.written)
          + QStringLiteral(", повторов ") + QString::number(m_report.repeated) + QStringLiteral(", отменено ")
          + QString::number(m_report.rolledBack.size()));
    return qint32(m_report.next);
}

void TRollback::SyncWorkBase()
{
    // The work copy ran without syncs; what was committed reaches the disk before the reply.
    const int fd = ::open(QFile::encodeName(m_workBase).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace Quillon
