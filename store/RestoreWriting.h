// The register's side of a restore from the central database's packet: each certificate with its
// goods rows written into the empty register, a refused row's rows deleted again, and the record
// that the central database holds what was written.
#pragma once
#include "Platform/sqlite/Sqlite.h"
#include "store/CertificateRows.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <array>
#include <optional>

class RestoreWriter
{
public:
    // Raises std::logic_error when the insert statements do not take the certificate's values.
    explicit RestoreWriter(Platform::Sql::Connection &db);

    // A certificate written already under the name these values (CertParam) give: the same
    // registration number on the same blank (found over the numbering index), both spoiled blanks
    // or both not. A spoiled blank and its re-make under the same number are two certificates,
    // whether the re-make went on a new blank or was typed onto the spoiled one's number; so are
    // two spoiled blanks under one name that differ (the re-make spoiled in its turn): a spoiled
    // row is only ever the same as one it repeats row for row.
    struct Earlier
    {
        qint64 id = 0;
        bool rowForRow = false; // every other value and every goods row the same too
    };
    // Nothing when there is none; the one the row repeats row for row when there is one.
    std::optional<Earlier> WrittenBefore(const QList<QVariant> &values, const QList<std::array<QByteArray, 8>> &goods);
    // Inserts the certificate (CertParam values) or one of its goods rows; the new row's rowid.
    qint64 InsertCertificate(const QList<QVariant> &values);
    qint64 InsertGoods(qint64 id, const std::array<QByteArray, 8> &goods);
    // Records that the central database holds the certificate as it is now written.
    void RecordHeld(qint64 id);
    // Deletes a certificate row or a goods row again by its rowid.
    void UndoCertificate(qint64 rowid);
    void UndoGoods(qint64 rowid);

    // Deletes the goods rows that belong to no certificate; how many.
    static int RemoveOrphanGoods(Platform::Sql::Connection &db);

private:
    Platform::Sql::Connection &m_db;
    CertificateRows m_restored;
    Platform::Sql::Statement m_held;
    Platform::Sql::Statement m_certificate;
    Platform::Sql::Statement m_goods;
    Platform::Sql::Statement m_sameNumber;
    Platform::Sql::Statement m_sameValues;
    Platform::Sql::Statement m_goodsOf;
    Platform::Sql::Statement m_undoCertificate;
    Platform::Sql::Statement m_undoGoods;
};
