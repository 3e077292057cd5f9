// One row of a restore packet as the values of the certificate insert and its goods inserts,
// with the event-log lines of the values that are missing or bad (the row is stored all the
// same, with the fallback values).
#pragma once
#include "Globals/certpacket/CertificatePacket.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <array>
#include <functional>

namespace Quillon {

struct RestoreRowValues
{
    // The 52 values of the certificate insert in its order (CertParam): null, integer, text
    // (UTF-8 column), QByteArray (blob: wide text as UTF-16LE) or QDate.
    QList<QVariant> certificate;
    // d6, d71, d72, d8, d9, d101, d102, d11 of each goods row, as UTF-16LE blobs.
    QList<std::array<QByteArray, 8>> goods;
    QString referenceNo; // as the row gives it (empty when absent)
    bool blankRead = false; // the blank number was there and read as a number
    // Why the register cannot hold the row as it stands (empty when it can): a registration
    // number that is not 14 characters, a status outside the known codes, a number out of the
    // range its column takes. Such a row is rolled back and listed, never stored with made-up values.
    QString refusal;
};

// A line about one value: its event type (1 error, 8 audit) and text.
using RestoreLog = std::function<void(quint32 type, const QString &text)>;

// The values of the row; id is the certificate's id (its place in the packet + 1).
// Box 14: "1", "-1" and "true" say an act is there (its date and number are taken and the
// column actPresent14 is false); "0", "false", an absent or any other value say there is none
// (actPresent14 true, no date, an empty number).
RestoreRowValues MapRestoreRow(const CertPacket::PacketRow &row, qint64 id, const RestoreLog &log);

} // namespace Quillon
