// Building the exchange packet in the main program and counting the register by status.
#include "sync/PacketBuilder.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertificateRows.h"
#include "store/ExchangeRows.h"
#include "store/LocalStore.h"
#include "store/WorkstationFacts.h"
#include "Platform/sqlite/SqlValues.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/Today.h"

#include <QElapsedTimer>

#include <limits>
#include <tuple>
#include <utility>

using namespace Platform::Sql;

namespace {

const QString kRowContext = QStringLiteral("Data.TDM.GetXMLData(Null)");
const QString kBuildContext = QStringLiteral("TDM.GetXMLData()");
const QString kOneContext = QStringLiteral("TDM.function GetXMLData(CurrentId: integer)");

[[noreturn]] void failBuild(const QString &context, const QString &name, const QString &message)
{
    LogError(context, message);
    throw EPacketBuild((name + QStringLiteral(": ") + message).toStdString());
}

// The longest a read of the packet's rows holds the file before it lets a waiting write in.
constexpr qint64 kReadSliceMs = 50;

// The rows of one query, resumed by id: "from" is the lowest id still to read.
using RowQuery = std::function<Statement(Connection &, qint64 from)>;

struct RowLoop
{
    QString storePath;
    QString rowContext;
    std::function<void()> pump;
    std::function<void(qint64 id)> written;

    // Writes the rows; a row that fails is read again once over a new connection, and a second
    // failure in a row ends the build naming the certificate.
    qint64 Run(CertPacket::Writer &writer, const RowQuery &query)
    {
        qint64 count = 0;
        qint64 from = std::numeric_limits<qint64>::min();
        // The position of the last failure; a second failure there ends the build.
        qint64 failedAt = 0;
        bool failedBefore = false;
        for (;;) {
            QString reference;
            try {
                Connection db = LocalStore::openReadOnly(storePath);
                CertificateRows rows(db);
                // A read holds off every commit to the file (a rollback journal) for as long as it
                // lasts: it is ended after each slice and begun again from the next id, so that a
                // write of the run or of the worker waits on it a moment only.
                for (bool more = true; more;) {
                    Statement q = query(db, from);
                    QElapsedTimer slice;
                    slice.start();
                    more = false;
                    for (;;) {
                        if (pump)
                            pump();
                        reference.clear();
                        if (!q.step())
                            break;
                        const qint64 id = q.columnInt64(QStringLiteral("id"));
                        reference = q.columnText(QStringLiteral("RefereceNo"));
                        writer.Row(rows.Read(q));
                        ++count;
                        if (written)
                            written(id);
                        from = id + 1;
                        failedBefore = false;
                        if (slice.hasExpired(kReadSliceMs)) {
                            more = true;
                            break;
                        }
                    }
                }
                return count;
            } catch (const EPacketStopped &) {
                throw;
            } catch (const std::exception &e) {
                QString message = messageOf(e);
                if (!reference.isEmpty() && !message.contains(reference))
                    message = reference + QStringLiteral(": ") + message;
                LogError(rowContext, message + QLatin1Char(' ') + QString::number(count + 1));
                if (failedBefore && failedAt == from)
                    throw EPacketBuild(message.toStdString());
                failedBefore = true;
                failedAt = from;
            }
        }
    }
};

} // namespace

void StatusCounts::WriteTo(CertPacket::Workstation &w) const
{
    std::tie(w.stat7, w.stat8, w.stat9, w.stat10, w.stat11) = std::tuple(stat7, stat8, stat9, stat10, stat11);
}

StatusCounts CountStatuses(Connection &db)
{
    CertPacket::Workstation counted;
    CertificateRows(db).CountStatuses(counted);
    return {quint32(counted.stat7), quint32(counted.stat8), quint32(counted.stat9), quint32(counted.stat10),
            quint32(counted.stat11)};
}

TPacketBuilder::TPacketBuilder(QString storePath, CertPacket::Header header, CertPacket::Workstation workstation)
    : m_storePath(std::move(storePath)), m_header(std::move(header)), m_workstation(std::move(workstation))
{
}

TPacketBuilder TPacketBuilder::ForStore(const QString &storePath, int tppNumber, int workstationNumber)
{
    CertPacket::Header header;
    header.programVersion = QStringLiteral("12");
    header.numTpp = tppNumber;
    header.numArm = workstationNumber;
    header.dateOfCreate = dateText(Platform::today());

    CertPacket::Workstation w;
    {
        Connection db = LocalStore::openReadOnly(storePath);
        w = WorkstationFacts(db);
        CountStatuses(db).WriteTo(w);
    }
    return TPacketBuilder(storePath, header, w);
}

qint64 TPacketBuilder::WriteAll(const CertPacket::Writer::Sink &sink)
{
    try {
        qint64 lowest = 0, highest = 0;
        {
            Connection db = LocalStore::openReadOnly(m_storePath);
            const auto range = ExchangeRows::TravellingIdRange(db);
            if (!range)
                return 0;
            std::tie(lowest, highest) = *range;
        }
        if (progress)
            progress(0);
        int shown = 0;
        RowLoop loop{m_storePath, kRowContext, pump, [&](qint64 id) {
                         // Ids may run past the highest one read at the start: never above 1000.
                         const qint64 span = qMax<qint64>(1, highest - lowest + 1);
                         const int position = int(qBound(qint64(0), (id - lowest + 1) * 1000 / span, qint64(1000)));
                         if (progress && position != shown)
                             progress(shown = position);
                     }};
        CertPacket::Writer writer(sink);
        writer.Begin(m_header, m_workstation);
        const qint64 count = loop.Run(writer, ExchangeRows::TravellingFrom);
        writer.End();
        return count;
    } catch (const EPacketStopped &) {
        throw;
    } catch (const std::exception &e) {
        failBuild(kBuildContext, QStringLiteral("TDM.GetXMLData"), messageOf(e));
    }
}

QByteArray TPacketBuilder::GetChangedOn(qint64 dayNumber, QList<CertificateStamp> *written)
{
    try {
        Connection db = LocalStore::openReadOnly(m_storePath);
        CertificateRows rows(db);
        QByteArray packet = rows.DayPacket(m_header, m_workstation, dayNumber);
        if (written)
            *written = rows.Written();
        return packet;
    } catch (const std::exception &e) {
        failBuild(kBuildContext, QStringLiteral("TDM.GetXMLData"), messageOf(e));
    }
}

QByteArray TPacketBuilder::GetOne(qint64 id, QList<CertificateStamp> *written)
{
    try {
        Connection db = LocalStore::openReadOnly(m_storePath);
        Statement q = ExchangeRows::CertificateById(db, id);
        if (!q.step())
            throw EPacketBuild(QStringLiteral("нет сертификата с id %1").arg(id).toStdString());
        QByteArray packet;
        CertPacket::Writer writer([&](const QByteArray &bytes) { packet += bytes; });
        writer.Begin(m_header, m_workstation);
        CertificateRows rows(db);
        const CertPacket::CertificateValues values = rows.Read(q);
        writer.Row(values);
        writer.End();
        if (written)
            *written = {{id, q.columnInt64(QStringLiteral("d01")), values.referenceNo, rows.LastStamp()}};
        return packet;
    } catch (const std::exception &e) {
        failBuild(kOneContext, kOneContext, messageOf(e));
    }
}
