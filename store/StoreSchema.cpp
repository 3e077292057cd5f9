// The tables, indexes and fixed statements of the local store QZ7.sqb.
#include "StoreSchema.h"
#include "CertEditBuffer.h"
#include "CertStatus.h"

namespace StoreSchema {

// The certificate table, as it is created. tempmcod (the layout before box 14) is derived from it.
const QString CreateMcod = QStringLiteral(
    "CREATE TABLE mcod ([id]          INTEGER NOT NULL UNIQUE, "
    "[comment]     BLOB, "
    "[STATUS]      INTEGER DEFAULT 6, "
    "[d01]         INTEGER, "
    "[RefereceNo]  TEXT(14) NOT NULL, "
    "[d03]         TEXT NOT NULL, "
    "[x1]          DATE DEFAULT CURRENT_DATE, "
    "[x2]        TEXT, "
    "[x3]        INTEGER NOT NULL, "
    "[NumLocale] INTEGER NOT NULL, "
    "[Sender]    BLOB, "
    "[Exporter]  BLOB, "
    "[Recipient] BLOB, "
    "[Importer]  BLOB, "
    "[d3]        BLOB, "
    "[d4]        BLOB, "
    "[d111]      BLOB, "
    "[d112]      DATE DEFAULT CURRENT_DATE, "
    "[d121]      TEXT, "
    "[d122]      TEXT, "
    "[d123]      DATE DEFAULT CURRENT_DATE, "
    "[DateBad]   DATE, "
    "[AuthorBad] TEXT, "
    "[TextBad]   BLOB, "
    "[People]    TEXT, "
    "[RefNumCC]  TEXT(2), "
    "[RefNumG]   INTEGER, "
    "[RefNumNum] INTEGER, "
    "[sel]       BOOLEAN, "
    "[People13]  TEXT, "
    "[Locale13]  TEXT, "
    "[d114]      TEXT, "
    "[goDuplicate] TEXT(14), "
    "[goInstead]  TEXT(14), "
    "[goCancel]   TEXT(14), "
    "[goTrue]     TEXT(14), "
    "[LastDate]  INTEGER NOT NULL, "
    "[fSize1]     INTEGER, "
    "[fSize2]     INTEGER, "
    "[fSize3]     INTEGER, "
    "[fSize4]     INTEGER, "
    "[fSize5]     INTEGER, "
    "[fSize6]     INTEGER, "
    "[fSize7]     INTEGER, "
    "[fSize8]     INTEGER, "
    "[fSize9]     INTEGER, "
    "[fSize10]     INTEGER, "
    "[fSize11]     INTEGER, "
    "[fSize12]     INTEGER, "
    "[fSize13]     INTEGER, "
    "[actNumber14] BLOB, "
    "[actDate14] INTEGER, "
    "[actPresent14] BOOLEAN DEFAULT TRUE);");

const QString CreateMCode = QStringLiteral("CREATE INDEX MCode ON mcod(RefNumG DESC,RefNumNum DESC);");
const QString CreateMCodeDate = QStringLiteral("CREATE INDEX MCodeDate ON mcod(LastDate DESC);");

const QString CreateDcod = QStringLiteral(
    "CREATE TABLE dcod ([idM]       INTEGER, [d6]        BLOB, [d71]       BLOB, [d72]       BLOB, "
    "[d8]        BLOB, [d9]        BLOB, [d101]      BLOB, [d102]      BLOB, [d11]       BLOB );");
const QString CreateDiCode = QStringLiteral("CREATE INDEX diCode ON dcod(idM);");

const QString CreateOptions2 = QStringLiteral(
    "CREATE TABLE Options2 ([UserName]     BLOB, [ParamName]    BLOB, [Value]        BLOB);");

// Start-up and the list action set sel to 'TRUE' on every certificate, the search sets 'FALSE'
// on those that fail. Only the rows not already 'TRUE' need the write; without this index
// finding them reads the whole table, which makes every start of a large register slow.
// The index holds only those rows, so it stays empty in the usual state.
const QString CreateSelPendingIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS mcodSelPending ON mcod(id) WHERE sel IS NOT 'TRUE';");
const QString SelPendingIndexName = QStringLiteral("mcodSelPending");

// The next registration sequence number is the lowest number of the workstation's range that a
// certificate of the current year digit uses, spoiled blanks not counting. MCode orders the
// numbers but holds spoiled blanks too, so each step of the walk would read the table row for
// its status; this index holds exactly the numbers that count and answers the walk alone (STATUS
// is in it only because SQLite reads a column its condition names from the index or the table).
const QString CreateSeqFreeIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS mcodSeqFree ON mcod(RefNumG, RefNumNum, STATUS) WHERE STATUS <> %1;").arg(int(csSpoiled));
const QString SeqFreeIndexName = QStringLiteral("mcodSeqFree");

// The proposed blank number (is the next blank taken? the highest blank) and the check of a
// blank used twice look certificates up by blank number, which no index of the table orders.
const QString CreateBlankIndex = QStringLiteral("CREATE INDEX IF NOT EXISTS mcodBlank ON mcod(d01);");
const QString BlankIndexName = QStringLiteral("mcodBlank");

// Every day packet carries the counts by status of the whole register, counted anew for each:
// over this index they read its entries, never the certificates' rows.
const QString CreateStatusIndex = QStringLiteral("CREATE INDEX IF NOT EXISTS mcodStatus ON mcod(STATUS);");
const QString StatusIndexName = QStringLiteral("mcodStatus");

// One row per certificate the central database is known to hold: idM is its mcod id, Stamp the
// digest of the state it holds (CertificateRows::LastStamp), 32 bytes.
const QString CreateCentralCopy = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS CentralCopy ([idM] INTEGER PRIMARY KEY, [Stamp] BLOB NOT NULL);");

const QString ResetSel = QStringLiteral("update mcod SET sel = 'TRUE' WHERE sel IS NOT 'TRUE'");
const QString AnySelPending = QStringLiteral("SELECT 1 FROM mcod WHERE sel IS NOT 'TRUE' LIMIT 1");

const QString GoodsOfCertificate = QStringLiteral("select * from dcod where (idM = :id)");
const QString StatusOfCertificate = QStringLiteral("SELECT STATUS FROM mcod WHERE id = :id");

const QString InsertMcod = QStringLiteral(
    "INSERT INTO mcod (id,comment,STATUS,d01,RefereceNo,d03,x1,x2,x3,NumLocale,Sender,Exporter,Recipient,"
    "Importer,d3,d4,d111,d112,d121,d122,d123,DateBad,AuthorBad,TextBad,People,RefNumCC,RefNumG,RefNumNum,sel,"
    "People13,Locale13,d114,goDuplicate,goInstead,goCancel,goTrue,LastDate,fSize1,fSize2,fSize3,fSize4,fSize5,"
    "fSize6,fSize7,fSize8,fSize9,fSize10,fSize11,fSize12,fSize13,actNumber14,actDate14,actPresent14) "
    "VALUES (:id,:comment,:status,:d01,:RefereceNo,:d03,:x1,:x2,:x3,:NumLocale,:Sender,:Exporter,:Recipient,"
    ":Importer,:d3,:d4,:d111,:d112,:d121,:d122,:d123,:DateBad,:AuthorBad,:TextBad,:People,:RefNumCC,:RefNumG,"
    ":RefNumNum,'TRUE', :People13, :Locale13, :d114, :goDuplicate, :goInstead, :goCancel, :goTrue, :LastDate, "
    ":fSize1, :fSize2, :fSize3, :fSize4, :fSize5, :fSize6, :fSize7, :fSize8, :fSize9, :fSize10, :fSize11, "
    ":fSize12, :fSize13, :actNumber14, :actDate14, :actPresent14);");

const QString InsertDcod = QStringLiteral(
    "INSERT INTO dcod (idM,d6,d71,d72,d8,d9,d101,d102,d11) VALUES (:idM,:d6,:d71,:d72,:d8,:d9,:d101,:d102,:d11);");

QString createOldMcod(const QString &table)
{
    QString sql = CreateMcod;
    sql.replace(QStringLiteral("CREATE TABLE mcod ("), QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" ("));
    const qsizetype box14 = sql.indexOf(QStringLiteral(", [actNumber14]"));
    sql.replace(box14, sql.size() - box14, QStringLiteral(");"));
    return sql;
}

const QString CreateTempMcod = createOldMcod(QStringLiteral("tempmcod"));

const QStringList &mcodColumns()
{
    static const QStringList columns = {
        QStringLiteral("id"), QStringLiteral("comment"), QStringLiteral("STATUS"), QStringLiteral("d01"),
        QStringLiteral("RefereceNo"), QStringLiteral("d03"), QStringLiteral("x1"), QStringLiteral("x2"),
        QStringLiteral("x3"), QStringLiteral("NumLocale"), QStringLiteral("Sender"), QStringLiteral("Exporter"),
        QStringLiteral("Recipient"), QStringLiteral("Importer"), QStringLiteral("d3"), QStringLiteral("d4"),
        QStringLiteral("d111"), QStringLiteral("d112"), QStringLiteral("d121"), QStringLiteral("d122"),
        QStringLiteral("d123"), QStringLiteral("DateBad"), QStringLiteral("AuthorBad"), QStringLiteral("TextBad"),
        QStringLiteral("People"), QStringLiteral("RefNumCC"), QStringLiteral("RefNumG"), QStringLiteral("RefNumNum"),
        QStringLiteral("sel"), QStringLiteral("People13"), QStringLiteral("Locale13"), QStringLiteral("d114"),
        QStringLiteral("goDuplicate"), QStringLiteral("goInstead"), QStringLiteral("goCancel"), QStringLiteral("goTrue"),
        QStringLiteral("LastDate"), QStringLiteral("fSize1"), QStringLiteral("fSize2"), QStringLiteral("fSize3"),
        QStringLiteral("fSize4"), QStringLiteral("fSize5"), QStringLiteral("fSize6"), QStringLiteral("fSize7"),
        QStringLiteral("fSize8"), QStringLiteral("fSize9"), QStringLiteral("fSize10"), QStringLiteral("fSize11"),
        QStringLiteral("fSize12"), QStringLiteral("fSize13"), QStringLiteral("actNumber14"), QStringLiteral("actDate14"),
        QStringLiteral("actPresent14"),
    };
    return columns;
}

const QStringList &oldMcodColumns()
{
    static const QStringList columns = mcodColumns().mid(0, mcodColumns().size() - 3);
    return columns;
}

const QStringList &goodsColumnNames()
{
    static const QStringList columns = [] {
        QStringList names;
        for (const GoodsColumn &c : GoodsColumns)
            names << QString::fromLatin1(c.name);
        return names;
    }();
    return columns;
}

const QString &SelectGoodsOf()
{
    static const QString sql = QStringLiteral("SELECT ") + goodsColumnNames().join(QStringLiteral(", "))
                               + QStringLiteral(" FROM dcod WHERE idM = :id ORDER BY rowid");
    return sql;
}

} // namespace StoreSchema
