// The local store "data/QZ7.sqb": the register of certificates (mcod), their goods rows (dcod)
// and the option store (Options2). The data module owns one LocalStore and supplies what the
// store cannot know itself (the installation key, the identity's address, the session values).
//
// Opening a store (loadStore) creates a missing database, checks that it belongs to this
// installation and upgrades an old layout; then the list, goods and insert statements and the
// options are available. SQL failures raise Platform::Sql::ESQLiteError; ReadOption, SaveOption
// and ReleaseNetGuid never raise.
#pragma once
#include "Platform/sqlite/Sqlite.h"
#include "ParamQuery.h"
#include "SearchMarks.h"
#include "StoreMessage.h"

#include <QDate>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include "Platform/messages/DataMessages.h"
#include "Platform/Today.h"

// What the store needs of the installation identity.
struct StoreIdentity
{
    QString tppKey;       // the installation key (TDM.GetTppKey): owner of the database
    QString tppAddress;   // the identity's tppa: the first value of the option Address_TPP
};

// The initial values the certificate insert gets (SupportInsert).
struct InsertDefaults
{
    QString currentUserName;        // x2
    int tppNumber = 0;              // x3
    int workstationNumber = 0;      // NumLocale
    QDate today = Platform::today();   // x1
};

// Called during an upgrade: stage() with the stage numbers of the progress entries
// (10, 70, 75, 80, 85, 100, 105, 110, 120), progress() with the per-mille position of the
// copy under way. Either may raise to abandon the upgrade; nothing of it is kept then.
// tell() shows what the loading has to say on its way (a new database is made, an upgrade
// follows) and returns when the user has read it; unset, the loading goes on untold.
struct UpgradeObserver
{
    std::function<void(int stage)> stage;
    std::function<void(int permille)> progress;
    StoreTell tell;
};

struct StoreLoadResult
{
    bool workStopped = false;   // the run must stop (the entry is written; refusal says why, if the user is to know)
    bool created = false;
    bool upgraded = false;
    QString addressTpp;         // AddressTPP
    std::optional<StoreMessage> refusal;
};

// A store that cannot be used: too old, of another installation, not convertible.
class EStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit EStoreError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The store belongs to another installation (its key is not this identity's).
class EForeignStore : public EStoreError
{
public:
    using EStoreError::EStoreError;
};

// Ends a check of the store's file from another thread at once (a run that ends does not wait
// for a read-through of gigabytes whose answer nobody takes any more); a stopped check finds
// nothing.
class TDamageCheckStop
{
public:
    void Stop();

private:
    friend class LocalStore;
    bool begin(sqlite3 *db);   // false once stopped
    void end();

    std::mutex m_lock;
    sqlite3 *m_db = nullptr;
    bool m_stopped = false;
};

class LocalStore
{
public:
    static constexpr int LayoutVersion = 6;
    static constexpr int OldestUpgradable = 5;
    static const QString CommonUser;   // "COMMON_USER": the workstation's own options

    // Platform::dataDir() + "/" + Platform::kStoreFileName.
    static QString defaultPath();

    explicit LocalStore(const QString &path = defaultPath());
    ~LocalStore();
    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    const QString &path() const { return m_path; }

    // The store's part of the start-up load: creates the database when it is missing (message
    // msgNoDatabaseYet), connects, sets every search mark, reads the layout version, checks the owner,
    // upgrades an old layout (message msgDatabaseConversion first), checks the owner again (msgForeignDatabase),
    // reads Address_TPP and builds the inserts. Never raises: a failure is written to the event
    // log (context "Data.TDM.LoadAll") and ends with workStopped set and the database closed.
    StoreLoadResult loadStore(const StoreIdentity &identity, const InsertDefaults &defaults,
                              const UpgradeObserver &observer = UpgradeObserver());

    // --- the steps of loadStore, usable on their own ---------------------------------------

    // Builds a new database in a temporary file beside the target and renames it into place,
    // so that an interrupted creation never leaves a half-made store. Key and VersionSQB set.
    // WhenMissing (the start's creation): a store another run made meanwhile (two first starts
    // at once) is kept and the new one dropped; only a missing or empty file is replaced.
    enum class Creation { Replacing, WhenMissing };
    void createDatabase(const QString &tppKey, Creation creation = Creation::Replacing);
    // The file exists and is not empty (an empty file holds nothing and counts as missing).
    bool databaseExists() const;

    void connect();        // opens the existing file (rollback journal, synchronous=FULL, 5 s)
    void disconnect();     // TDM.CloseALL(true); statements of callers must be gone first
    // How long a statement waits for the file another connection holds, from now on and after
    // every later connect (5 s unless set).
    void setBusyTimeout(int milliseconds);
    bool isConnected() const { return m_db.isOpen(); }
    Platform::Sql::Connection &db() { return m_db; }

    // Every certificate listed again: the search's marks of the run dropped, and sel set to
    // 'TRUE' where an older program left it otherwise (writing only the rows that change).
    void resetSearchMarks();
    // The marks of the last search of the run.
    SearchMarks &searchMarks() { return m_marks; }

    // True when the layout needs the upgrade (VersionSQB, else DataBase_Version, empty or
    // below 6). Raises EStoreError below 5 or for a version that is no number.
    bool upgradeNeeded();
    // Key, else ArmKey, must equal tppKey; otherwise EForeignStore is raised with the text the
    // user is told, "Для этих данных нужен другой i.cod".
    void checkOwner(const QString &tppKey);
    // Converts the 50-column mcod to the 53-column layout in one transaction (also completes
    // the copy an earlier interrupted conversion left in tempmcod), then writes VersionSQB and Key.
    void upgrade(const QString &tppKey, const UpgradeObserver &observer = UpgradeObserver());

    // --- options --------------------------------------------------------------------------

    // The stored text, or defaultValue when there is no row or the read fails (a failure also
    // writes a warning entry). A stored empty text is returned as it is.
    QString ReadOption(const QString &section, const QString &name, const QString &defaultValue = QString());
    // Replaces the row of section and name (at most one row each). Inside a caller's
    // transaction it runs as a savepoint, so its failure never undoes the caller's work.
    // Returns false after a failure (warning entry written, the old row kept).
    bool SaveOption(const QString &section, const QString &name, const QString &value);
    // The row of one option on any connection to a store: nothing when there is none (the
    // newest row wins where a store written elsewhere holds more than one); raise on failure.
    // The write replaces the row in one transaction (a savepoint inside a caller's).
    static std::optional<QString> readOptionOn(Platform::Sql::Connection &db, const QString &section,
                                               const QString &name);
    static void writeOptionOn(Platform::Sql::Connection &db, const QString &section, const QString &name,
                              const QString &value);
    // A connection to an existing store that only reads: it never creates the file and never
    // writes to it. Raises ESQLiteError when the file is missing or cannot be opened.
    static Platform::Sql::Connection openReadOnly(const QString &path = defaultPath());

    // The store's file read through (SQLite's quick check of every page and record) and its
    // layout checked, on a connection of its own that only reads: the message that tells the
    // damage found (naming the file and what to do); nothing when none is found or the file
    // cannot be read now. Slow on a large store: run it aside, with a stop for the run's end.
    static std::optional<StoreMessage> FindDamage(const QString &path, TDamageCheckStop *stop = nullptr);
    // Damage was found: this run writes nothing more to the store, every write raises.
    void StopWrites();
    // Who is told when work meets the file damaged (the run's owner: it tells the message that
    // names the file and stops the run, as for damage found by FindDamage).
    void SetOnDamage(StoreTell tell) { m_onDamage = std::move(tell); }
    // A failure met at work: when it says the file is damaged, the owner is told (once a run)
    // and true is returned, as for any failure after that; any other failure, or any without an
    // owner, is left to the caller.
    bool TellIfDamaged(const std::exception &e);
    // Damage found by FindDamage: the owner is told, unless the run's work told it already.
    void TellDamage(const StoreMessage &damage);

    // Boolean options are stored as "True" / "False"; an empty or missing one gives defaultValue.
    bool ReadBoolOption(const QString &section, const QString &name, bool defaultValue);
    bool SaveBoolOption(const QString &section, const QString &name, bool value);

    // Database-in-use marker (NetGuid of COMMON_USER). Claim reads it and, when it is empty,
    // stores sessionGuid, both inside one BEGIN IMMEDIATE, so two starts cannot both claim it.
    // Returns the marker of another run, or an empty text when this run holds the marker now.
    // Raises ESQLiteError when the store cannot be read or written.
    QString ClaimNetGuid(const QString &sessionGuid);
    // Clears the marker only while it still holds sessionGuid; true when it was cleared.
    bool ReleaseNetGuid(const QString &sessionGuid);
    // Whether the register is still this run's: the marker holds sessionGuid. Never raises.
    bool HoldsNetGuid(const QString &sessionGuid);
    // The marker as it stands, empty when no run holds it. Raises ESQLiteError.
    QString NetGuid();
    // Clears the marker whichever run holds it (the user's choice, a copy being taken in);
    // false when it cannot be written (logged). Never raises.
    bool ClearNetGuid();

    // --- statements -----------------------------------------------------------------------

    // The goods rows of one certificate.
    Platform::Sql::Statement goodsQuery(qint64 certificateId);

    // Rebuilds both inserts with their parameters and the initial values of the certificate's.
    void SupportInsert(const InsertDefaults &defaults);
    ParamQuery &QueryInsertM() { return m_insertM; }
    ParamQuery &QueryInsertD() { return m_insertD; }
    static QList<ParamDef> insertMParams();   // the 52 parameters in statement order
    static QList<ParamDef> insertDParams();   // the 9 parameters

private:
    // The stored text; nothing when there is no row. Raises on failure.
    std::optional<QString> readOptionRow(const QString &section, const QString &name);
    void writeOption(const QString &section, const QString &name, const QString &value);
    void runUpgrade(const QString &tppKey, const UpgradeObserver &observer);

    QString m_path;
    int m_busyTimeoutMs = Platform::Sql::OpenOptions().busyTimeoutMs;
    Platform::Sql::Connection m_db;
    SearchMarks m_marks{m_db};
    StoreTell m_onDamage;
    bool m_damageTold = false;
    ParamQuery m_insertM;
    ParamQuery m_insertD;
};
