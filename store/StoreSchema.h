// The tables, indexes and fixed statements of the local store QZ7.sqb: exactly as the store
// creates them, plus the indexes of our own (mcodSelPending, mcodSeqFree, mcodBlank, mcodStatus; see
// StoreSchema.cpp) and our table CentralCopy (see CentralCopy.h).
#pragma once
#include <QString>
#include <QStringList>
#include <array>

namespace StoreSchema {

// Creation, in this order: mcod, MCode, MCodeDate, dcod, diCode, Options2, then ours.
extern const QString CreateMcod;        // 53 columns
extern const QString CreateMCode;
extern const QString CreateMCodeDate;
extern const QString CreateDcod;
extern const QString CreateDiCode;
extern const QString CreateOptions2;
extern const QString CreateSelPendingIndex;
extern const QString SelPendingIndexName;
// The numbering of new certificates (CertNumbering) walks these.
extern const QString CreateSeqFreeIndex;
extern const QString SeqFreeIndexName;
extern const QString CreateBlankIndex;
extern const QString BlankIndexName;
// The counts by status of the day packet (CertificateRows::CountStatuses) read this.
extern const QString CreateStatusIndex;
extern const QString StatusIndexName;
// What the central database holds of each certificate (CentralCopy.h); IF NOT EXISTS.
extern const QString CreateCentralCopy;

// The 50-column layout before box 14 (the mcod statement without its last three columns),
// under the given table name; tempmcod keeps it after an upgrade.
QString createOldMcod(const QString &table);
extern const QString CreateTempMcod;

// Search marks: set 'TRUE' on every certificate, writing only the rows that change.
extern const QString ResetSel;
extern const QString AnySelPending;

// The goods rows of one certificate (bind :id).
extern const QString GoodsOfCertificate;
// The stored status of one certificate (bind :id): one text, so that every reader of it shares
// the statement the connection keeps prepared.
extern const QString StatusOfCertificate;

// The inserts of a certificate row (52 parameters; sel is always 'TRUE') and of a goods row.
extern const QString InsertMcod;
extern const QString InsertDcod;

const QStringList &mcodColumns();      // the 53 columns in table order
const QStringList &oldMcodColumns();   // the first 50 of them: the layout before box 14
// A goods row's values in dcod, in the order the save binds and the editors show them: the
// column, the length the save admits and the tail of its refusal.
struct GoodsColumn
{
    const char *name;
    int limit;
    const char16_t *refusalTail;
};
inline constexpr std::array<GoodsColumn, 8> GoodsColumns = {{
    {"d6", 4, u") поля 6."},
    {"d71", 2600, u") поля 7.(Количество упаковок)"},
    {"d72", 2600, u") поля 7.(Вид упаковки)"},
    {"d8", 10560, u") поля 8."},
    {"d9", 2300, u") поля 9."},
    {"d101", 2450, u") поля 10. (брутто)"},
    {"d102", 2450, u") поля 10. (нетто)"},
    {"d11", 2600, u") поля 11."},
}};
const QStringList &goodsColumnNames();   // the names of GoodsColumns
// The goods rows of one certificate (bound first), the values of GoodsColumns in their order,
// in the order the rows were written.
const QString &SelectGoodsOf();

} // namespace StoreSchema
