// Measure of the restore of a register from a central-database packet: the worker's opening of
// the saved (zipped, enciphered) packet in memory and its writing of every row of it (certificates with three goods rows each) into a fresh work copy, beside
// a bare batched insert of the same values into the same kind of file. Both sides hash the rows
// they leave; the hashes must agree.
#include "../BenchHarness.h"
#include "Bare.h"

#include "store/CertEditBuffer.h"
#include "store/LocalStore.h"
#include "store/StoreSchema.h"
#include "Globals/certpacket/CertificatePacket.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"
#include "Platform/BlobText.h"
#include "worker/RestoreRow.h"
#include "worker/Rollback.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>

#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <stdexcept>

namespace {

// The same key serves the whole measure: Prepare enciphers the packet and creates the empty store
// with it, and Restore hands it to the rollback, so changing it in one place alone would break the
// match.
const QString kKey = QStringLiteral("5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B");

// Certificate i of the packet: an issued certificate with three goods rows, every other one
// with an act of box 14 and a change.
CertPacket::CertificateValues Certificate(qint64 i)
{
    // Every value follows from i alone, so a given size yields the same certificates on each run.
    CertPacket::CertificateValues v;
    const bool act = i % 2 == 1;
    v.comment = QStringLiteral("примечание %1").arg(i);
    v.status = qlonglong(7);
    v.blankNumber = qlonglong(i);
    // The number is padded with zeros to nine digits: i = 42 gives RUDE4000000042.
    v.referenceNo = QStringLiteral("RUDE4%1").arg(i, 9, 10, QLatin1Char('0'));
    v.issuedIn = QStringLiteral("Москва");
    v.created = QStringLiteral("05.02.2024");
    v.expert = QStringLiteral("Иванов И. И.");
    // The same 500 and 1 that Prepare puts into the packet's header.
    v.tppNumber = qlonglong(500);
    v.armNumber = qlonglong(1);
    v.sender = QStringLiteral("ООО \"Ромашка\"\r\nг. Москва, ул. Тверская, д. %1").arg(i % 97);
    v.exporter = QStringLiteral("ООО \"Ромашка\"");
    v.recipient = QStringLiteral("Fa. Linde GmbH\r\nMünchen");
    v.importer = QStringLiteral("Fa. Linde GmbH");
    v.transport = QStringLiteral("автомобильным транспортом");
    v.issued = QStringLiteral("06.02.2024");
    v.madeIn = QStringLiteral("Россия");
    v.forCountry = QStringLiteral("Германия");
    v.declaration = QStringLiteral("04.02.2024");
    v.declaratorFio = QStringLiteral("Петров П. П.");
    v.issueExpert = QStringLiteral("Сидоров С. С.");
    // The sizes cycle through 8, 9 and 10: for i = 1 they run 9, 10, 8, 9 and so on.
    for (int s = 0; s < 13; ++s)
        v.fontSizes[size_t(s)] = qlonglong(8 + (i + s) % 3);
    // Odd certificates get 0 here and the act and change fields below; even ones get 1 and leave
    // those fields unset.
    v.actPresent = qlonglong(act ? 0 : 1);
    if (act) {
        v.actDate = qlonglong(45330);
        v.actNumber = QStringLiteral("А-%1").arg(i);
        v.modified = QStringLiteral("07.02.2024");
        v.modifierExpert = QStringLiteral("Кузнецов К. К.");
        v.modificationComment = QStringLiteral("исправлено\r\nномер %1").arg(i);
    }
    // Eight texts a row. For i = 1, g = 2 they include "6 мест", сорт 3, "20,5", "18" and "счёт №
    // 1-2".
    for (int g = 1; g <= 3; ++g)
        v.goods.append({QString::number(g), QStringLiteral("%1 мест").arg(g * 3), QStringLiteral("ящик"),
                        QStringLiteral("Чай чёрный байховый\r\nсорт %1").arg((i + g) % 11), QStringLiteral("RU"),
                        QStringLiteral("%1,5").arg(g * 10), QStringLiteral("%1").arg(g * 9),
                        QStringLiteral("счёт № %1-%2").arg(i).arg(g)});
    return v;
}

// What one size shares: the packet, an empty store to copy for each repetition, and the values
// the bare side inserts (the rows as the packet's reader and mapping give them, taken untimed).
struct Prepared
{
    QString packet;
    QString emptyStore;
    QString work;
    // In the packet's order; BareInsert only reads them, so they serve every repetition.
    std::vector<Quillon::RestoreRowValues> rows;
};

// Builds the files and rows of one size on the first call and returns them on later ones,
// whichever side asks first. None of this work falls within a measured time.
Prepared &Prepare(Bench::Context &ctx)
{
    static std::map<qint64, Prepared> prepared;
    // A std::map never moves its elements, so the reference stays valid when other sizes are
    // added. A filled packet path marks an entry that needs no second preparation.
    Prepared &p = prepared[ctx.size()];
    if (!p.packet.isEmpty())
        return p;
    const QString dir = ctx.scratchDir(QStringLiteral("restore"));
    p.packet = dir + QStringLiteral("/packet.cod");
    p.emptyStore = dir + QStringLiteral("/empty.sqb");
    p.work = dir + QStringLiteral("/temp.sqb");
    QByteArray packet;
    // The writer hands its output over piece by piece; the pieces are joined in memory, because
    // zipping needs the whole packet at once.
    CertPacket::Writer writer([&](const QByteArray &bytes) { packet += bytes; });
    CertPacket::Header header;
    header.numTpp = 500;
    header.numArm = 1;
    header.dateOfCreate = QStringLiteral("12.12.2026");
    writer.Begin(header, {});
    for (qint64 i = 1; i <= ctx.size(); ++i)
        writer.Row(Certificate(i));
    writer.End();
    // Saved as the download is: zipped and enciphered; the worker opens it so on every run.
    QByteArray saved = ZipSingleEntry(QStringLiteral("restore.xml"), packet, QByteArray());
    // Enciphered in place after the zipping, so whoever opens the file must undo the cipher first
    // and the zip second.
    EncryptDataStream(saved, kKey.toLatin1());
    QFile file(p.packet);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(saved) != saved.size())
        throw std::runtime_error("restore: cannot write the packet");
    // Closed here so that buffered bytes reach the file before the worker opens it by its path.
    file.close();
    LocalStore(p.emptyStore).createDatabase(kKey);

    // Reads the plain packet, not the saved file. The bare side is therefore given finished
    // values, while the restore's time includes opening and mapping them.
    CertPacket::Reader reader(packet);
    CertPacket::PacketRow row;
    p.rows.reserve(size_t(ctx.size()));
    while (reader.NextRow(row))
        p.rows.push_back(Quillon::MapRestoreRow(row, row.position + 1, nullptr));
    return p;
}

// Must run before each repetition, since both sides write to the same path. QFile::copy refuses to
// overwrite, so the previous copy is removed first; if it cannot be, the copy fails and throws.
void FreshWorkCopy(const Prepared &p)
{
    QFile::remove(p.work);
    // SQLite could take a journal left by an earlier run for that of the new copy and roll it back
    // into it.
    QFile::remove(p.work + QStringLiteral("-journal"));
    if (!QFile::copy(p.emptyStore, p.work))
        throw std::runtime_error("restore: cannot copy the empty store");
    Bench::settle();
}

// A hash of every certificate and goods row the work copy holds, column by column.
QByteArray RowsHash(const QString &path)
{
    Bare::Db db(path, SQLITE_OPEN_READONLY);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The explicit order keeps the hash independent of how SQLite happens to scan. Goods of one
    // certificate go by rowid, so both sides must insert them in the same order.
    for (const char *sql : {"SELECT * FROM mcod ORDER BY id", "SELECT * FROM dcod ORDER BY idM, rowid"}) {
        Bare::Stmt q(db, sql);
        while (q.step()) {
            for (int c = 0; c < sqlite3_column_count(q); ++c) {
                // The type is read before the bytes, because fetching an integer as a blob
                // converts it and the type is undefined afterwards. Hashing it keeps unlike values
                // apart: integer 7 gives "1:7|", text 7 gives "3:7|", null gives "5:|" and empty
                // text "3:|".
                const int type = sqlite3_column_type(q, c);
                hash.addData(QByteArray::number(type) + ':');
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(q, c));
                hash.addData(QByteArrayView(bytes, sqlite3_column_bytes(q, c)));
                hash.addData("|");
            }
        }
    }
    return hash.result();
}

// Keeps the latest hash of each side for a size and compares them once both exist. The side that
// runs first passes unchecked; from then on each repetition is compared with the other side's
// latest.
void Record(bool bare, const QString &path, qint64 size)
{
    static std::map<qint64, std::pair<QByteArray, QByteArray>> hashes; // program, bare
    auto &entry = hashes[size];
    (bare ? entry.second : entry.first) = RowsHash(path);
    if (!entry.first.isEmpty() && !entry.second.isEmpty() && entry.first != entry.second)
        throw std::runtime_error("restore: the bare insert left other rows than the restore");
}

double Restore(Bench::Context &ctx)
{
    Prepared &p = Prepare(ctx);
    FreshWorkCopy(p);
    qint32 result = 0;
    // The rollback lives inside the lambda, so its construction and destruction are timed along
    // with the run.
    const double seconds = Bench::time([&] {
        Quillon::TRollback rollback(p.packet, kKey.toLatin1(), p.work);
        result = rollback.Run(0);
    });
    // Any result but -1 throws before Record, so an incomplete copy is neither hashed nor reported
    // as a time.
    if (result != -1)
        throw std::runtime_error("restore: the run did not reach the end of the packet");
    Record(false, p.work, ctx.size());
    return seconds;
}

// One transaction, the two inserts prepared once, every value bound.
double BareInsert(Bench::Context &ctx)
{
    Prepared &p = Prepare(ctx);
    FreshWorkCopy(p);
    const double seconds = Bench::time([&] {
        Bare::Db db(p.work, SQLITE_OPEN_READWRITE);
        // The synchronous setting comes before BEGIN because SQLite does not change it inside a
        // transaction. With it off the commit does not wait for the disk; the fsync at the end
        // pays for that once, within the time.
        db.exec("PRAGMA synchronous=OFF; BEGIN");
        Bare::Stmt m(db, StoreSchema::InsertMcod);
        Bare::Stmt d(db, StoreSchema::InsertDcod);
        for (const Quillon::RestoreRowValues &row : p.rows) {
            // SQLite numbers parameters from 1, hence i + 1. The order of CertParam must match the
            // parameters of InsertMcod.
            for (int i = 0; i < CertParam::Count; ++i) {
                const QVariant &v = row.certificate.at(i);
                // Null is tested before the type, since a null variant can still carry one. It is
                // bound explicitly because SQLite keeps earlier bindings across a reset, and the
                // previous certificate's value would otherwise remain.
                if (v.isNull()) {
                    sqlite3_bind_null(m, i + 1);
                } else if (v.typeId() == QMetaType::QByteArray) {
                    const QByteArray b = v.toByteArray();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes; the local array is gone before
                    // the statement runs.
                    sqlite3_bind_blob64(m, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                } else if (v.typeId() == QMetaType::QString) {
                    const QByteArray t = v.toString().toUtf8();
                    sqlite3_bind_text64(m, i + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                } else if (v.typeId() == QMetaType::QDate) {
                    // Dates are stored as text, such as 05.02.2024; another form would change the
                    // hash.
                    const QByteArray t = v.toDate().toString(QStringLiteral("dd.MM.yyyy")).toUtf8();
                    sqlite3_bind_text64(m, i + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                } else {
                    // Whatever is left is bound as an integer, so a value of a new type, a
                    // fraction for instance, would need a branch of its own.
                    sqlite3_bind_int64(m, i + 1, v.toLongLong());
                }
            }
            m.run();
            const qint64 id = row.certificate.at(CertParam::id).toLongLong();
            for (const auto &g : row.goods) {
                sqlite3_bind_int64(d, 1, id);
                // Parameter 1 is the certificate's id, so the eight goods values take 2 to 9,
                // bound as blobs.
                for (int i = 0; i < 8; ++i)
                    sqlite3_bind_blob64(d, i + 2, g[size_t(i)].constData(), sqlite3_uint64(g[size_t(i)].size()),
                                        SQLITE_TRANSIENT);
                d.run();
            }
        }
        db.exec("COMMIT");
        // A second descriptor, opened after the commit, is enough: fsync writes out the file's
        // data, whichever descriptor wrote it.
        int fd = ::open(QFile::encodeName(p.work).constData(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    });
    // Hashed outside the time, after the lambda has closed its connection.
    Record(true, p.work, ctx.size());
    return seconds;
}

const bool registered = Bench::addMeasure({QStringLiteral("restore_packet"), 92,
                                           QStringLiteral("restore of a packet (3 goods rows a certificate) into a work copy"),
                                           QStringLiteral("bare batched INSERT of the same values, one transaction"),
                                           Restore, BareInsert, 3});

} // namespace
