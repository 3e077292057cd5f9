// Reading the store's certificates for the exchange packet.
#include "CertificateRows.h"
#include "CertEditBuffer.h"
#include "CertStatus.h"
#include "StoreSchema.h"

#include <openssl/evp.h>

#include <charconv>
#include <stdexcept>

using namespace Platform::Sql;

namespace {

// The columns Read takes, in the order it takes them.
enum Column {
    cComment, cStatus, cBlank, cRef, cIssuedIn, cCreated, cExpert, cTpp, cArm, cSender, cExporter, cRecipient,
    cImporter, cTransport, cSupport, cTppInfo, cIssued, cMadeIn, cForCountry, cDeclaration, cDeclarator, cModified,
    cModifier, cModComment, cIssueExpert, cHasDuplicate, cReplacedBy, cReplacementFor, cDuplicateFor, cSize1,
    cActPresent = cSize1 + 13, cActDate, cActNumber, cId, cColumnCount
};

const char *const kColumnNames[cColumnCount] = {
    "comment", "STATUS", "d01", "RefereceNo", "d03", "x1", "x2", "x3", "NumLocale", "Sender", "Exporter", "Recipient",
    "Importer", "d3", "d4", "d111", "d112", "d121", "d122", "d123", "People13", "DateBad", "AuthorBad", "TextBad",
    "People", "goDuplicate", "goInstead", "goCancel", "goTrue", "fSize1", "fSize2", "fSize3", "fSize4", "fSize5",
    "fSize6", "fSize7", "fSize8", "fSize9", "fSize10", "fSize11", "fSize12", "fSize13", "actPresent14", "actDate14",
    "actNumber14", "id"};

// A stored value into the stamp's stream, tagged with its type and, for text and blobs, its
// length, so that no two different rows give the same stream. Appended in place: a restore
// stamps every certificate it writes.
void addToStamp(QByteArray &stream, const Statement &row, int index)
{
    const auto appendNumber = [&stream](qint64 n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        stream.append(digits, end - digits);
    };
    const ColumnType type = row.columnType(index);
    stream += char('0' + int(type));
    switch (type) {
    case ColumnType::Integer:
        appendNumber(row.columnInt64(index));
        break;
    case ColumnType::Float:
        stream += QByteArray::number(row.columnDouble(index), 'g', 17);
        break;
    case ColumnType::Text:
    case ColumnType::Blob: {
        const QByteArrayView bytes = row.columnBlobView(index);
        appendNumber(bytes.size());
        stream += ':';
        stream += bytes;
        break;
    }
    case ColumnType::Null:
        break;
    }
    stream += ';';
}

} // namespace

QString ReferenceOfBlank(const QList<CertificateStamp> &certificates, const QString &blank)
{
    // The server may give the number as the packet wrote it, with its leading zeros, or without.
    const QString digits = blank.trimmed();
    bool ok = !digits.isEmpty();
    for (const QChar c : digits)
        ok = ok && c >= u'0' && c <= u'9';
    const qint64 number = ok ? digits.toLongLong(&ok) : 0;
    for (const CertificateStamp &c : certificates)
        if (ok && c.blank == number)
            return c.referenceNo;
    return QString();
}

// SHA-256 through OpenSSL, its algorithm fetched and its context made once: it uses the
// processor's hashing instructions, several times faster than QCryptographicHash.
class CertificateRows::Digest
{
public:
    Digest() : m_md(EVP_MD_fetch(nullptr, "SHA256", nullptr)), m_ctx(EVP_MD_CTX_new())
    {
        if (!m_md || !m_ctx)
            throw std::runtime_error("SHA-256 недоступен в OpenSSL");
    }
    ~Digest()
    {
        EVP_MD_CTX_free(m_ctx);
        EVP_MD_free(m_md);
    }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    QByteArray Of(const QByteArray &bytes)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_DigestInit_ex2(m_ctx, m_md, nullptr) != 1
            || EVP_DigestUpdate(m_ctx, bytes.constData(), size_t(bytes.size())) != 1
            || EVP_DigestFinal_ex(m_ctx, digest, &size) != 1)
            throw std::runtime_error("не удалось вычислить SHA-256");
        return QByteArray(reinterpret_cast<const char *>(digest), int(size));
    }

private:
    EVP_MD *m_md;
    EVP_MD_CTX *m_ctx;
};

CertificateRows::CertificateRows(Connection &db) : m_db(db)
{
}

CertificateRows::~CertificateRows() = default;

void CertificateRows::CountStatuses(CertPacket::Workstation &w)
{
    w.stat7 = w.stat8 = w.stat9 = w.stat10 = w.stat11 = 0;
    // Counted anew for every packet, so they are never stale, and over the status index, so no
    // certificate's row is read. Issued certificates are nearly all of the register and walking
    // their entries one by one would be most of the cost: they are counted as all certificates
    // (SQLite counts a whole table by its index's pages) less those of every other value, which
    // are few. A store not yet given the index is counted in one pass over its rows. One read
    // transaction: the counts are of one state of the register.
    Transaction read(m_db);
    Statement hasIndex(m_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
    hasIndex.bindText(0, StoreSchema::StatusIndexName);
    const bool indexed = hasIndex.step();
    Statement q(m_db, QStringLiteral("select STATUS, count(*) from mcod where STATUS in (?1, ?2, ?3, ?4, ?5) group by STATUS"));
    q.bindInt64(0, indexed ? csSpoiled : csIssued);
    q.bindInt64(1, csSpoiled).bindInt64(2, csAnnulled).bindInt64(3, csDuplicate).bindInt64(4, csIssuedInstead);
    while (q.step()) {
        const qint64 n = q.columnInt64(1);
        switch (q.columnInt(0)) {
        case csIssued: w.stat7 = n; break;
        case csSpoiled: w.stat8 = n; break;
        case csAnnulled: w.stat9 = n; break;
        case csDuplicate: w.stat10 = n; break;
        case csIssuedInstead: w.stat11 = n; break;
        }
    }
    if (!indexed)
        return;
    Statement issued(m_db, QStringLiteral("select (select count(*) from mcod) - (select count(*) from mcod where STATUS is null)"
                                          " - (select count(*) from mcod where STATUS < ?1)"
                                          " - (select count(*) from mcod where STATUS > ?1)"));
    issued.bindInt64(0, csIssued);
    if (issued.step())
        w.stat7 = issued.columnInt64(0);
}

std::optional<qint64> CertificateRows::NextDay(qint64 fromDay)
{
    Statement q(m_db, QStringLiteral("select min(LastDate) from mcod where ") + TravelsStatusSql()
                          + QStringLiteral(" and (LastDate >= :day)"));
    q.bindInt64(QStringLiteral("day"), fromDay);
    if (!q.step() || q.isNull(0))
        return std::nullopt;
    return q.columnInt64(0);
}

qint64 CertificateRows::WriteDay(CertPacket::Writer &writer, qint64 day)
{
    // Day 0 is no day of the calendar: it asks for the whole register.
    if (day == 0)
        return WriteAll(writer);
    Statement q(m_db, QStringLiteral("select * from mcod where ") + TravelsStatusSql()
                          + QStringLiteral(" and (LastDate = :day) order by id"));
    q.bindInt64(QStringLiteral("day"), day);
    return WriteRows(writer, q);
}

QByteArray CertificateRows::DayPacket(const CertPacket::Header &header, const CertPacket::Workstation &workstation,
                                      qint64 day)
{
    QByteArray packet;
    CertPacket::Writer writer([&](const QByteArray &bytes) { packet += bytes; });
    writer.Begin(header, workstation);
    if (WriteDay(writer, day) == 0)
        return QByteArray();
    writer.End();
    return packet;
}

qint64 CertificateRows::WriteAll(CertPacket::Writer &writer)
{
    Statement q(m_db, QStringLiteral("select * from mcod where ") + TravelsStatusSql() + QStringLiteral(" order by id"));
    return WriteRows(writer, q);
}

qint64 CertificateRows::WriteRows(CertPacket::Writer &writer, Statement &rows)
{
    qint64 written = 0;
    m_columnsOf = nullptr;
    m_written.clear();
    while (rows.step()) {
        const CertPacket::CertificateValues values = Read(rows);
        writer.Row(values);
        m_written.append({rows.columnInt64(m_columns[cId]), rows.columnInt64(m_columns[cBlank]), values.referenceNo,
                          m_stamp});
        ++written;
    }
    m_columnsOf = nullptr;
    return written;
}

void CertificateRows::FindColumns(const Statement &row)
{
    if (m_columnsOf == &row)
        return;
    m_columns.clear();
    for (const char *name : kColumnNames) {
        const int index = row.columnIndex(QLatin1String(name));
        if (index < 0)
            throw ESQLiteError(1, QStringLiteral("нет столбца: ") + QLatin1String(name));
        m_columns.append(index);
    }
    m_columnsOf = &row;
}

void CertificateRows::StampCertificate(const Statement &row)
{
    m_stream.resize(0);
    for (int c = 0; c < cColumnCount; ++c)
        if (c != cId)
            addToStamp(m_stream, row, m_columns[c]);
}

void CertificateRows::StampGoods(const Statement &row, QList<CertPacket::GoodsValues> *goods)
{
    if (!m_goods.isValid())
        m_goods = Statement(m_db, StoreSchema::SelectGoodsOf());
    m_goods.reset();
    m_goods.bindInt64(0, row.columnInt64(m_columns[cId]));
    while (m_goods.step()) {
        m_stream += '|';
        for (int i = 0; i < 8; ++i)
            addToStamp(m_stream, m_goods, i);
        if (goods) {
            CertPacket::GoodsValues g;
            for (int i = 0; i < 8; ++i)
                g[static_cast<size_t>(i)] = m_goods.columnWide(i);
            goods->append(g);
        }
    }
    m_goods.reset();
    if (!m_digest)
        m_digest = std::make_unique<Digest>();
    m_stamp = m_digest->Of(m_stream);
}

CertPacket::CertificateValues CertificateRows::Read(const Statement &row)
{
    FindColumns(row);
    // The stamp is taken from the very values written, in the read that wrote them, each read
    // by its stored type before any conversion.
    StampCertificate(row);
    const auto text = [&](Column c) { return row.columnText(m_columns[c]); };
    const auto wide = [&](Column c) { return row.columnWide(m_columns[c]); };
    const auto value = [&](Column c) { return row.columnValue(m_columns[c]); };

    CertPacket::CertificateValues v;
    v.comment = wide(cComment);
    v.status = value(cStatus);
    v.blankNumber = value(cBlank);
    v.referenceNo = text(cRef);
    v.issuedIn = text(cIssuedIn);
    v.created = value(cCreated);
    v.expert = text(cExpert);
    v.tppNumber = value(cTpp);
    v.armNumber = value(cArm);
    v.sender = wide(cSender);
    v.exporter = wide(cExporter);
    v.recipient = wide(cRecipient);
    v.importer = wide(cImporter);
    v.transport = wide(cTransport);
    v.supportInfo = wide(cSupport);
    v.tppInfo = wide(cTppInfo);
    v.issued = value(cIssued);
    v.madeIn = text(cMadeIn);
    v.forCountry = text(cForCountry);
    v.declaration = value(cDeclaration);
    v.declaratorFio = text(cDeclarator);
    v.modified = value(cModified);
    v.modifierExpert = text(cModifier);
    v.modificationComment = wide(cModComment);
    v.issueExpert = text(cIssueExpert);
    v.hasDuplicate = text(cHasDuplicate);
    v.replacedBy = text(cReplacedBy);
    v.replacementFor = text(cReplacementFor);
    v.duplicateFor = text(cDuplicateFor);
    for (int i = 0; i < 13; ++i)
        v.fontSizes[static_cast<size_t>(i)] = value(static_cast<Column>(cSize1 + i));
    v.actPresent = value(cActPresent);
    v.actDate = value(cActDate);
    v.actNumber = wide(cActNumber);

    StampGoods(row, &v.goods);
    return v;
}

std::optional<QByteArray> CertificateRows::StampOf(qint64 id)
{
    // Only the stamp: none of the values is converted for a packet.
    if (!m_one.isValid())
        m_one = Statement(m_db, QStringLiteral("select * from mcod where id = :id"));
    m_one.reset();
    m_one.bindInt64(QStringLiteral("id"), id);
    if (!m_one.step())
        return std::nullopt;
    FindColumns(m_one);
    StampCertificate(m_one);
    StampGoods(m_one, nullptr);
    m_one.reset();
    return m_stamp;
}
