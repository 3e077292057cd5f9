// The main program's builders of the certificate exchange packet: every certificate but the
// drafts (streamed, for the packet file), the certificates of one day and one certificate by id;
// and the counts by status that the packet's arm element carries.
//
// Rows are read over a connection of the builder's own (read-only), so the register's lists stay
// as they are, in short reads resumed by id, so that no write waits on the build for more than a
// moment. A certificate that cannot be written is tried once more after the connection is
// opened again; a second failure ends the build at once, naming the certificate.
#pragma once
#include "Globals/certpacket/CertificatePacket.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace Platform::Sql {
class Connection;
}
struct CertificateStamp;

// Certificates of the register by status (7 issued, 8 spoiled blank, 9 annulled, 10 duplicate,
// 11 issued in place of an annulled one).
struct StatusCounts
{
    quint32 stat7 = 0, stat8 = 0, stat9 = 0, stat10 = 0, stat11 = 0;

    // The counts into the workstation's facts that a packet's arm element carries.
    void WriteTo(CertPacket::Workstation &w) const;
};

// Counts the register's certificates by status.
StatusCounts CountStatuses(Platform::Sql::Connection &db);

// A build that failed; the message names the build and the certificate that stopped it.
class EPacketBuild : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The build stopped by its pump (the user stopped it): passed on as it is, never tried again.
class EPacketStopped : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TPacketBuilder
{
public:
    // storePath: the register; facts: the dataPacket attributes and the workstation's facts
    // with the counts by status its arm element carries.
    TPacketBuilder(QString storePath, CertPacket::Header header, CertPacket::Workstation workstation);

    // Called between rows (the window's pending messages; it may end the build by raising
    // EPacketStopped) and with the progress 0..1000.
    std::function<void()> pump;
    std::function<void(int)> progress;

    // Every certificate other than drafts, in id order, to the sink as it is made; the number
    // written. Nothing reaches the sink when there is none.
    qint64 WriteAll(const CertPacket::Writer::Sink &sink);
    // The certificates other than drafts last changed on the day (LastDate), as the worker sends
    // a day; empty when none. written (when given) gets the certificates it carries with their stamps.
    QByteArray GetChangedOn(qint64 dayNumber, QList<CertificateStamp> *written = nullptr);
    // The one certificate of that id, whatever its status.
    QByteArray GetOne(qint64 id, QList<CertificateStamp> *written = nullptr);

    // The header and facts of the main program for the given store (options, the computer) of
    // this chamber and workstation, with the counts by status of the register as it stands now:
    // a run that sends several packets takes a builder for each, so that none carries the counts
    // of a register changed since.
    static TPacketBuilder ForStore(const QString &storePath, int tppNumber, int workstationNumber);

private:
    QString m_storePath;
    CertPacket::Header m_header;
    CertPacket::Workstation m_workstation;
};
