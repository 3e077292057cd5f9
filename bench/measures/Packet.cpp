// The certificate exchange packet of one day as the worker makes it, on the register itself (its
// busiest day), beside a bare SQLite read of the same rows that writes the same bytes by hand;
// and the pieces the packet file's measure shares. Both sides hash what they write; the hashes
// must agree.
#include "../BenchHarness.h"
#include "Bare.h"
#include "BarePacket.h"

#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/CertificateRows.h"
#include "store/LocalStore.h"
#include "Globals/certpacket/CertificatePacket.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>

#include <map>
#include <stdexcept>

namespace {


// Fixed values, so that repeated runs give the same bytes. BareHead spells the same values out as
// text; a change here must be made there too, or the hashes differ.
CertPacket::Header PacketHeader()
{
    CertPacket::Header h;
    h.programVersion = QStringLiteral("14");
    h.numTpp = 5;
    h.numArm = 1;
    h.dateOfCreate = QStringLiteral("12.12.2026");
    return h;
}

// Fields left unset here appear as empty attributes in BareHead, such as netVersion and osVersion.
// The status counts are not set here either: DayPacket fills them through CountStatuses.
CertPacket::Workstation PacketWorkstation()
{
    CertPacket::Workstation w;
    w.lastKnownChange = QStringLiteral("0");
    w.programPath = QStringLiteral("/opt/qz7");
    w.memory = QStringLiteral("8192");
    w.cpu = QStringLiteral("bench");
    return w;
}

// What one side wrote: its hash.
struct Written
{
    QByteArray hash;
};

// The sides run in turns, either first: each records its hash, the second compares (per
// register size: each size has its own register).
void Record(qint64 size, const QString &measure, bool bare, const Written &w)
{
    // Static, so the hashes outlive one call and the side that runs second finds the first one's
    // result. A repeated run overwrites its own side's hash and is compared again.
    static std::map<std::pair<qint64, QString>, std::pair<QByteArray, QByteArray>> hashes; // program, bare
    auto &entry = hashes[{size, measure}];
    (bare ? entry.second : entry.first) = w.hash;
    // An empty hash means that side has not run yet, so the first side passes without a
    // comparison.
    if (!entry.first.isEmpty() && !entry.second.isEmpty() && entry.first != entry.second)
        throw std::runtime_error(measure.toStdString() + ": the bare side wrote other bytes than the program");
}

// A folder of this measure kept for the whole size (the harness empties a scratch folder
// each time it is asked for one).
QString KeptDir(Bench::Context &ctx, const QString &name)
{
    // The folder is requested once per size and name and then remembered. Asking the harness again
    // would delete the files already written there.
    static std::map<std::pair<qint64, QString>, QString> dirs;
    auto &dir = dirs[{ctx.size(), name}];
    if (dir.isEmpty())
        dir = ctx.scratchDir(name);
    return dir;
}

// Writes pieces to a file while hashing them.
class HashedFile
{
public:
    // Truncating matters because the folder is kept between runs: a shorter packet would otherwise
    // leave the tail of the previous one in the file.
    explicit HashedFile(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("packet: cannot write " + path.toStdString());
    }
    void write(const QByteArray &bytes)
    {
        if (m_file.write(bytes) != bytes.size())
            throw std::runtime_error("packet: short write");
        // Hashed only after the write took the full length, so the hash covers the bytes handed to
        // the file, in order. How the packet is cut into pieces does not change it.
        m_hash.addData(bytes);
    }
    Written finish()
    {
        // Closing flushes what QFile still buffers, and since Side calls finish inside its timed
        // block, that cost is measured. The object is then spent: a later write throws, as the
        // file is closed.
        m_file.close();
        m_written.hash = m_hash.result();
        return m_written;
    }

private:
    QFile m_file;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    Written m_written;
};

// ---- The bare side: the same bytes for a generated register, written by hand ----------------

void BareAttribute(QByteArray &out, const char *name, const QByteArray &utf8, bool lineBreaks)
{
    // Appends one attribute with its value escaped. With lineBreaks a newline becomes a character
    // reference and a carriage return is dropped, so CR LF ends up as one reference; without it
    // both pass through unchanged. Going byte by byte is fine for UTF-8, since bytes of multi-byte
    // characters do not equal the ASCII ones tested here.
    out += ' ';
    out += name;
    out += "=\"";
    for (const char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#x9;"; break;
        case '\r':
            if (!lineBreaks)
                out += c;
            break;
        case '\n': out += lineBreaks ? "&#xA;" : "\n"; break;
        default: out += c;
        }
    }
    out += '"';
}

// Copies the text, because SQLite's pointer is good only until the next step or reset. A NULL
// column gives an empty array, hence an empty attribute unless the caller tests for NULL first.
QByteArray Utf8Column(sqlite3_stmt *q, int i)
{
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(q, i)), sqlite3_column_bytes(q, i));
}

// The blob holds UTF-16 code units of two bytes, so 10 bytes are read as 5 units and then turned
// into UTF-8. NULL gives an empty result.
QByteArray WideColumn(sqlite3_stmt *q, int i)
{
    const void *blob = sqlite3_column_blob(q, i);
    return QString::fromUtf16(static_cast<const char16_t *>(blob), sqlite3_column_bytes(q, i) / 2).toUtf8();
}

// Day 0 is 30.12.1899, so day 2 gives 01.01.1900.
QByteArray DayText(qint64 day)
{
    return QDate(1899, 12, 30).addDays(day).toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
}

// The rows that travel, as the store's own statements select them.
QByteArray BareRowsSql()
{
    // BareRows reads these columns by position: id is 0, STATUS 2, Sender 10, fSize1 30 and
    // actPresent14 43. A column added or moved here shifts those indexes. The text ends inside the
    // WHERE clause, so callers append a further condition or the ORDER BY.
    return "SELECT id, comment, STATUS, d01, RefereceNo, d03, x1, x2, x3, NumLocale, Sender, Exporter, Recipient, "
           "Importer, d3, d4, d111, d112, d121, d122, d123, People13, DateBad, AuthorBad, TextBad, People, goDuplicate, "
           "goInstead, goCancel, goTrue, fSize1, fSize2, fSize3, fSize4, fSize5, fSize6, fSize7, fSize8, fSize9, "
           "fSize10, fSize11, fSize12, fSize13, actPresent14, actDate14, actNumber14 FROM mcod WHERE "
           + TravelsStatusSql().toLatin1();
}

// Builds each certificate's element with its goods and hands it to the sink. The query must select
// the columns of BareRowsSql in that order. The sink gets a reference to a buffer that is cleared
// for the next certificate, so it must copy what it keeps. Returns the number of certificates.
template<typename Sink>
qint64 BareRows(sqlite3 *db, const QByteArray &sql, Sink &&sink)
{
    Bare::Stmt rows(db, sql.constData());
    Bare::Stmt goods(db, "SELECT d6, d71, d72, d8, d9, d101, d102, d11 FROM dcod WHERE idM = ? ORDER BY rowid");
    static const char *const goodsNames[] = {"itemOrder", "packageCount", "packageType", "title",
                                             "origin",    "brutto",       "netto",       "documents"};
    qint64 count = 0;
    QByteArray out;
    while (rows.step()) {
        out.clear();
        out += "<row";
        const int status = sqlite3_column_int(rows, 2);
        const auto text = [&](const char *name, int i) { BareAttribute(out, name, Utf8Column(rows, i), false); };
        const auto wide = [&](const char *name, int i, bool l) { BareAttribute(out, name, WideColumn(rows, i), l); };
        // A NULL number leaves the attribute out altogether, whereas the text and wide helpers
        // write an empty one.
        const auto number = [&](const char *name, int i) {
            if (sqlite3_column_type(rows, i) != SQLITE_NULL)
                BareAttribute(out, name, QByteArray::number(sqlite3_column_int64(rows, i)), false);
        };
        wide("comment", 1, true);
        BareAttribute(out, "status", QByteArray::number(status), false);
        // Pads to seven digits: 1234 becomes 0001234. The true argument also cuts longer numbers
        // to their first seven characters.
        BareAttribute(out, "blankNo", QByteArray::number(sqlite3_column_int64(rows, 3)).rightJustified(7, '0', true), false);
        text("referenceNo", 4);
        text("issuedIn", 5);
        // A missing value drops this attribute, as it does for modified further down. The hashes
        // tell an absent attribute from an empty one.
        if (sqlite3_column_type(rows, 6) != SQLITE_NULL)
            text("created", 6);
        text("expert", 7);
        number("tppNumber", 8);
        number("armNumber", 9);
        // The names follow the columns from 10 on: sender is column 10, tppInfo column 16.
        const char *parties[] = {"sender", "exporter", "recipient", "importer", "transport", "supportInfo", "tppInfo"};
        for (int i = 0; i < 7; ++i)
            wide(parties[i], 10 + i, true);
        text("issued", 17);
        text("madeIn", 18);
        text("forCountry", 19);
        text("declaration", 20);
        text("declaratorFio", 21);
        if (sqlite3_column_type(rows, 22) != SQLITE_NULL)
            text("modified", 22);
        text("modifierExpert", 23);
        wide("modificationComment", 24, true);
        text("issueExpert", 25);
        text("hasDuplicate", 26);
        text("replacedBy", 27);
        // An issued certificate gets no replacementFor attribute at all, whatever its column
        // holds.
        if (status != csIssued)
            text("replacementFor", 28);
        text("duplicateFor", 29);
        // Columns 30 to 42 become fSize1 to fSize13; sizes that are NULL are left out.
        for (int i = 0; i < 13; ++i)
            number(("fSize" + std::to_string(i + 1)).c_str(), 30 + i);
        // The written flag is the reverse of the column: a nonzero value writes 0 and omits the
        // date and number, while zero or NULL writes 1 and adds both.
        const bool present = sqlite3_column_int(rows, 43) != 0;
        BareAttribute(out, "actPresent", present ? "0" : "1", false);
        if (!present) {
            BareAttribute(out, "actDate", DayText(sqlite3_column_int64(rows, 44)), false);
            wide("actNumber", 45, false);
        }
        // One prepared goods statement serves all certificates. SQLite refuses to bind a statement
        // that has been stepped and not reset, so the reset must come before the new id is bound.
        sqlite3_reset(goods);
        sqlite3_bind_int64(goods, 1, sqlite3_column_int64(rows, 0));
        bool any = false;
        while (goods.step()) {
            // The row's start tag is still open here. The first goods row closes it and opens the
            // list; later ones only add their element.
            out += any ? "<commodity" : "><uGoodsList><commodity";
            any = true;
            for (int i = 0; i < 8; ++i)
                BareAttribute(out, goodsNames[i], WideColumn(goods, i), true);
            out += "/>";
        }
        // Without goods the start tag is still open, so it is closed here and followed by an empty
        // list element.
        out += any ? "</uGoodsList></row>" : "><uGoodsList/></row>";
        sink(out);
        ++count;
    }
    return count;
}

// The header and arm of PacketHeader and PacketWorkstation, as the writer makes them.
QByteArray BareHead()
{
    // The arm element is left unclosed on purpose: BareCounts appends its attributes and ends the
    // tag, so its output must follow directly.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<dataPacket version=\"2.0\" name=\"mcod\" "
           "Program=\"QZ7.exe\" ProgramVersion=\"14\" ProgramFullVersion=\"1.6.1.8\" NumTPP=\"5\" NumARM=\"1\" "
           "DateOfCreate=\"12.12.2026\">\n<arm lastKnownChange=\"0\" netVersion=\"\" programPath=\"/opt/qz7\" "
           "memory=\"8192\" driveCapacity=\"\" freeSpace=\"\" cpu=\"bench\" defaultBrowser=\"\" osVersion=\"\"";
}

QByteArray BareCounts(sqlite3 *db)
{
    // GROUP BY returns no line for a status without certificates. Reading the map with [] then
    // yields 0, so the five attributes stat7 to stat11 are written in any case.
    std::map<int, qint64> counts;
    Bare::Stmt q(db, "SELECT STATUS, count(*) FROM mcod WHERE STATUS IN (7, 8, 9, 10, 11) GROUP BY STATUS");
    while (q.step())
        counts[sqlite3_column_int(q, 0)] = sqlite3_column_int64(q, 1);
    QByteArray out;
    for (int s = 7; s <= 11; ++s)
        out += " stat" + QByteArray::number(s) + "=\"" + QByteArray::number(counts[s]) + "\"";
    return out + "/>";
}

// ---- day_packet ---------------------------------------------------------------------------

// The day on which most certificates of the register were last changed (found once per size).
qint64 BusiestDay(Bench::Context &ctx)
{
    // Remembering the day spares the query on later runs and fixes the choice: if two days tie for
    // the most certificates, both sides still use the same one.
    static std::map<qint64, qint64> days;
    auto [it, fresh] = days.try_emplace(ctx.size(), 0);
    if (fresh) {
        Bare::Db db(ctx.program().storePath, SQLITE_OPEN_READONLY);
        const QByteArray sql = "SELECT LastDate FROM mcod WHERE " + TravelsStatusSql().toLatin1()
                               + " GROUP BY LastDate ORDER BY count(*) DESC LIMIT 1";
        Bare::Stmt day(db, sql.constData());
        if (!day.step())
            throw std::runtime_error("day_packet: the register has no certificate to send");
        it->second = sqlite3_column_int64(day, 0);
    }
    return it->second;
}

QString OutputPath(Bench::Context &ctx, const char *name)
{
    return KeptDir(ctx, QStringLiteral("packet_out")) + QLatin1Char('/') + QLatin1String(name);
}

// One timed side: it writes its packet into a file of its own, whose hash is recorded.
template<typename Body>
double Side(Bench::Context &ctx, const char *measure, bool bare, Body &&body)
{
    // The program's side writes day_packet.xml and the bare side day_packet-bare.xml, so neither
    // overwrites the other's file.
    const QString path = OutputPath(ctx, (QByteArray(measure) + (bare ? "-bare" : "") + ".xml").constData());
    Bench::settle();
    Written w;
    // Creating the file, making the packet, hashing and closing are all timed, the same for both
    // sides. Comparing the hashes waits until the clock has stopped.
    const double t = Bench::time([&] {
        HashedFile out(path);
        body(out);
        w = out.finish();
    });
    Record(ctx.size(), QLatin1String(measure), bare, w);
    return t;
}

double DayPacket(Bench::Context &ctx)
{
    const QString store = ctx.program().storePath;
    // Looked up before Side starts the clock, since the first call for a size runs a grouping
    // query over the register.
    const qint64 day = BusiestDay(ctx);
    return Side(ctx, "day_packet", false, [&](HashedFile &out) {
        // As the worker does: the counts, the day's packet in memory, then written.
        Platform::Sql::Connection db = LocalStore::openReadOnly(store);
        CertificateRows rows(db);
        CertPacket::Workstation workstation = PacketWorkstation();
        rows.CountStatuses(workstation);
        const QByteArray packet = rows.DayPacket(PacketHeader(), workstation, day);
        if (packet.isEmpty())
            throw std::runtime_error("day_packet: no certificate written");
        out.write(packet);
    });
}

// Mirrors DayPacket step for step: open read-only, count the statuses, gather the whole packet in
// memory, then write it in one go.
double BareDayPacket(Bench::Context &ctx)
{
    const QString store = ctx.program().storePath;
    const qint64 day = BusiestDay(ctx);
    return Side(ctx, "day_packet", true, [&](HashedFile &out) {
        Bare::Db db(store, SQLITE_OPEN_READONLY);
        QByteArray packet = BareHead() + BareCounts(db);
        // The order by id is part of the result: the same rows in another order would give another
        // hash.
        BareRows(db, BareRowsSql() + " AND LastDate = " + QByteArray::number(day) + " ORDER BY id",
                 [&](const QByteArray &row) { packet += row; });
        packet += "</dataPacket>";
        out.write(packet);
    });
}

const bool registered =
    Bench::addMeasure({QStringLiteral("day_packet"), 90,
                       QStringLiteral("the worker's exchange packet of the register's busiest day, in memory, written"),
                       QStringLiteral("bare SELECT of the same rows and goods, the same bytes written by hand"),
                       DayPacket, BareDayPacket});

} // namespace

namespace BarePacket {

// Hands the fixed header to code outside this file's unnamed namespace, so that a program-side
// packet can carry the values BareHead writes.
CertPacket::Header Header()
{
    return PacketHeader();
}

CertPacket::Workstation Workstation()
{
    return PacketWorkstation();
}

// Writes the packet of the whole register, with no condition on the day, in pieces through the
// sink. The head and counts go first; the last piece carries the closing tag and is nothing else
// when no rows are left over.
void WriteFull(const QString &store, const Sink &sink)
{
    Bare::Db db(store, SQLITE_OPEN_READONLY);
    sink(BareHead() + BareCounts(db));
    QByteArray piece;
    BareRows(db, BareRowsSql() + " ORDER BY id", [&](const QByteArray &row) {
        piece += row;
        // Tested after a whole row was added, so a row is not split between pieces and a piece may
        // exceed 262,144 bytes by part of a row. This keeps memory bounded on a large register.
        // The buffer is cleared right after the call, so the sink must be done with it or have
        // copied it.
        if (piece.size() >= 256 * 1024) {
            sink(piece);
            piece.clear();
        }
    });
    sink(piece + "</dataPacket>");
}


} // namespace BarePacket
