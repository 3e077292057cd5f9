// Realistic registers of certificates for the benchmark and for tests that need a large store:
// the texts of dictionaries of realistic size, the plan of a register's numbers, and the bulk fill.
//
// Everything is deterministic: the same specs give byte-identical texts and registers.
//
// What a generated register looks like:
// - statuses mixed as in a working chamber: mostly issued (7); spoiled blanks (8) followed by
//   the certificate re-made on a new blank under the same registration number; annulled (9)
//   followed by the one issued in their place (11, or the draft 12 near the end); duplicates (10)
//   right after their original, linked both ways (goDuplicate / goTrue, goInstead / goCancel);
//   a few old drafts (6, 66) and many among the newest certificates;
// - 1 to 10 goods rows each (most certificates have few), the goods named from the goods
//   dictionary, each exporter with a range of products of its own;
// - creation dates on the working days between the spec's first and last day, ids in date order;
// - registration numbers "RU" + destination + last digit of the year + chamber (3 digits) +
//   sequence (6 digits, from referMin every year), blank numbers of 7 digits in issue order.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <vector>

namespace BenchGen {

// The key the generated program folders and stores belong to (i.cod tppk, the store's Key).
inline constexpr char InstallationKey[] = "7B1E4C9A2D6F8E3B5A0C7D9E1F2A4B6C";

struct DictionarySpec
{
    int goods = 100000;
    int counterparties = 10000;   // about 60 % of them our exporters (part 1), the rest foreign (part 2)
    quint64 seed = 20240611;
};

// A destination country: its alpha-2 code and its name as the countries dictionary has it.
struct Country
{
    QString alpha2;
    QString name;       // PP
    QString fullName;   // VP
    QString latinName;  // IP
};

struct Counterparty
{
    // A box of the certificate prints the two back to back, so the second never repeats the name.
    QString name;       // Nf1: the name alone (Sender / Recipient)
    QString address;    // Nf2: country, address and ids, after the name (Exporter / Importer)
    int part = 1;    // 1 exporter (ours), 2 recipient (foreign)
    int country = -1;   // index into TextPools::countries() for part 2
    int city = 0;       // index into the city list of its country
};

// The Cyrillic texts registers draw from, with their UTF-16LE blob forms ready to bind.
class TextPools
{
public:
    explicit TextPools(const DictionarySpec &spec = DictionarySpec());

    const DictionarySpec &spec() const { return m_spec; }
    const QStringList &goods() const { return m_goods; }
    const std::vector<QByteArray> &goodsBlobs() const { return m_goodsBlobs; }
    const std::vector<Counterparty> &counterparties() const { return m_parties; }
    // The name as a certificate's box keeps it: the form editor adds a blank when the box is left.
    const std::vector<QByteArray> &counterpartyNameBlobs() const { return m_partyNameBlobs; }
    const std::vector<QByteArray> &counterpartyAddressBlobs() const { return m_partyAddressBlobs; }
    // Indexes into counterparties() of each part.
    const std::vector<int> &exporters() const { return m_exporters; }
    const std::vector<int> &recipients() const { return m_recipients; }

    static const std::vector<Country> &countries();   // home first ("RU"), then destinations
    static QString cityName(const Counterparty &party);
    static const QStringList &units();                 // the units dictionary (e.cod)
    static const QStringList &experts();               // user names, also the box 12 expert

private:
    DictionarySpec m_spec;
    QStringList m_goods;
    std::vector<QByteArray> m_goodsBlobs;
    std::vector<Counterparty> m_parties;
    std::vector<QByteArray> m_partyNameBlobs;
    std::vector<QByteArray> m_partyAddressBlobs;
    std::vector<int> m_exporters;
    std::vector<int> m_recipients;
};

struct RegisterSpec
{
    qint64 certificates = 10000;
    quint64 seed = 1;
    QDate firstDay = QDate(2019, 1, 9);
    QDate lastDay = QDate(2024, 12, 27);
    int chamber = 5;              // x3 and the chamber digits of the registration number
    int workstation = 1;          // NumLocale
    int referMin = 1;             // the first sequence number of every year
    qint64 firstBlank = 4000001;  // d01 of the first certificate
    QString chamberName = QStringLiteral("Союз «Тверская торгово-промышленная палата»");   // box 12 (d111)
    QString addressTpp = QStringLiteral("170100, г. Тверь, ул. Советская, д. 54");         // option Address_TPP
};

// The parts of a registration number; the text is "RU" + code + digit + chamber + sequence.
struct RegistrationNumber
{
    int country = 0;      // index into TextPools::countries()
    int yearDigit = 0;
    int sequence = 0;
    bool isSet() const { return sequence > 0; }
};

// The numbers and choices of one certificate, without its texts.
struct PlannedCertificate
{
    qint64 id = 0;
    int status = 7;
    qint64 day = 0;        // x1 as a day number (days since 1899-12-30)
    qint64 badDay = 0;     // DateBad as a day number; 0 when none
    RegistrationNumber number;
    qint64 blank = 0;      // d01
    int goodsRows = 1;
    int sender = 0;        // index into counterparties() (part 1)
    int recipient = 0;     // index into counterparties() (part 2); its country is number.country
    int expert = 0;        // index into experts()
    RegistrationNumber goDuplicate, goInstead, goCancel, goTrue;
    qint64 sourceDay = 0;  // x1 of the certificate goTrue or goCancel names
    quint64 textSeed = 0;  // the choices of texts that do not change a number

    qint64 lastDate() const { return qMax(day, badDay); }   // MaxDayOf(x1, DateBad)
};

// The certificates of a register in id order. Cheap: only integers are made here, so a bare
// insert can follow the same plan and do the same index work as the generator.
class RegisterPlan
{
public:
    RegisterPlan(const RegisterSpec &spec, const TextPools &texts);
    bool next(PlannedCertificate &out);

private:
    PlannedCertificate fresh(qint64 position, int status);
    RegistrationNumber allocate(qint64 day);
    qint64 dayAt(qint64 position) const;

    RegisterSpec m_spec;
    const TextPools &m_texts;
    std::vector<qint64> m_workingDays;
    quint64 m_rng;
    qint64 m_position = 0;       // certificates planned so far
    int m_year = 0;
    int m_sequence = 0;
    qint64 m_blank = 0;
    std::vector<PlannedCertificate> m_pending;   // the second of a pair, planned with the first
};

struct RegisterStats
{
    qint64 certificates = 0;
    qint64 goodsRows = 0;
    std::map<int, qint64> byStatus;
    // Bytes bound per parameter of the two inserts (text and blob values), in statement order:
    // what a bare insert of the same volume needs.
    std::array<qint64, 52> certificateBytes{};
    std::array<qint64, 9> goodsBytes{};
};

// Appends the planned certificates and their goods rows to the open store (ids from 1) through
// the program's own insert statements, in one transaction (a savepoint inside a caller's).
RegisterStats fillRegister(Platform::Sql::Connection &db, const RegisterSpec &spec, const TextPools &texts);

// Creates the store file as the program does (schema, Key, VersionSQB) and sets Address_TPP.
void createStore(const QString &storePath, const RegisterSpec &spec,
                 const QString &tppKey = QString::fromLatin1(InstallationKey));

// The settings of a bulk fill of a generated file (nothing to lose in a crash): synchronous=OFF
// and a page cache large enough to keep the indexes in memory.
inline constexpr char BulkFillPragmas[] = "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; PRAGMA cache_size = -16384;";

// Fills the created store with the register, with BulkFillPragmas on a connection of its own.
RegisterStats fillStore(const QString &storePath, const RegisterSpec &spec, const TextPools &texts);

// createStore, then fillStore. A failed generation leaves no file behind.
RegisterStats makeRegister(const QString &storePath, const RegisterSpec &spec, const TextPools &texts,
                           const QString &tppKey = QString::fromLatin1(InstallationKey));

} // namespace BenchGen
