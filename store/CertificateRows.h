// The certificates of the store as the exchange packet takes them: the counts by status, the
// next day that has certificates to send, and the rows of one day or of the whole register,
// read one at a time with their goods and handed to the packet writer.
//
// Drafts (IsDraftStatus) never travel. Rows come in id order.
#pragma once
#include "Globals/certpacket/CertificatePacket.h"
#include "Platform/sqlite/Sqlite.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One certificate as a packet carried it: its id, blank and registration number, and the stamp
// of the state it was read in (see CertificateRows::LastStamp).
struct CertificateStamp
{
    qint64 id = 0;
    qint64 blank = 0;
    QString referenceNo;
    QByteArray stamp;
};

// The registration number of the certificate with that blank number among them; empty when none.
QString ReferenceOfBlank(const QList<CertificateStamp> &certificates, const QString &blank);

class CertificateRows
{
public:
    explicit CertificateRows(Platform::Sql::Connection &db);
    ~CertificateRows();

    // stat7 ... stat11 of the workstation element, counted over the whole register as it stands.
    void CountStatuses(CertPacket::Workstation &workstation);
    // The lowest LastDate on or after the day among the certificates that travel.
    std::optional<qint64> NextDay(qint64 fromDay);

    // Writes every certificate of the day (LastDate = day; day 0: all of them), or of the whole register, into the
    // writer; the number written. A row that cannot be written raises ERowError (the rows
    // before it are in the writer already: callers that must not send part of a day build the
    // day into a buffer of their own).
    qint64 WriteDay(CertPacket::Writer &writer, qint64 day);
    qint64 WriteAll(CertPacket::Writer &writer);

    // The whole packet of the day's certificates under the header and workstation element;
    // empty when the day has none to send.
    QByteArray DayPacket(const CertPacket::Header &header, const CertPacket::Workstation &workstation, qint64 day);

    // The current row of a "select * from mcod" statement with its goods.
    CertPacket::CertificateValues Read(const Platform::Sql::Statement &row);
    // The stamp of the row Read took last: a digest of every stored value of it that travels,
    // its goods rows included, so two states of a certificate share a stamp exactly when their
    // packets carry the same.
    const QByteArray &LastStamp() const { return m_stamp; }
    // The certificates the last WriteDay, WriteAll or DayPacket wrote, with their stamps.
    const QList<CertificateStamp> &Written() const { return m_written; }
    // The stamp of the certificate's present state; nothing when there is no such certificate.
    std::optional<QByteArray> StampOf(qint64 id);

private:
    qint64 WriteRows(CertPacket::Writer &writer, Platform::Sql::Statement &rows);
    void FindColumns(const Platform::Sql::Statement &row);
    // The stamp in two steps: the certificate's values start the stream, its goods rows end it
    // (and are handed out as values when goods is given) and the digest is taken.
    void StampCertificate(const Platform::Sql::Statement &row);
    void StampGoods(const Platform::Sql::Statement &row, QList<CertPacket::GoodsValues> *goods);

    Platform::Sql::Connection &m_db;
    Platform::Sql::Statement m_goods;
    Platform::Sql::Statement m_one;   // the certificate StampOf reads
    // Column positions of mcod, found once per statement.
    QList<int> m_columns;
    const Platform::Sql::Statement *m_columnsOf = nullptr;
    QByteArray m_stream;   // what the stamp digests, kept to reuse its memory
    class Digest;
    std::unique_ptr<Digest> m_digest; // made on the first stamp
    QByteArray m_stamp;
    QList<CertificateStamp> m_written;
};
