// Opening, creating, checking and upgrading the local store, its option store and statements.
#include "LocalStore.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"

#include "Globals/codfile/FileHelpers.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"
#include "Platform/StoreFileName.h"
#include "CentralCopy.h"
#include "CertNumbering.h"
#include "StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EventIds.h"

using namespace Platform::Sql;

const QString LocalStore::CommonUser = QStringLiteral("COMMON_USER");

namespace {

const QString kForeignData = QStringLiteral("Для этих данных нужен другой i.cod");
const QString kRestoreFromBackup = QStringLiteral("; восстановите базу данных из резервной копии");
const QString kTooOld = QStringLiteral("Слишком старая версия файла SQB. Работа невозможна");

const QString kKey = QStringLiteral("Key");
const QString kArmKey = QStringLiteral("ArmKey");
const QString kVersion = QStringLiteral("VersionSQB");
const QString kOldVersion = QStringLiteral("DataBase_Version");
const QString kAddress = QStringLiteral("Address_TPP");
const QString kNetGuid = QStringLiteral("NetGuid");

// Rows copied per step of the upgrade; the wait window moves after each step.
constexpr int kCopyChunk = 200;

void warningEntry(const QString &what, const QString &message)
{
    WriteEventLog(evWarning, ecLocalStore, evLocalDatabase, {what, message});
}

// Why a store cannot be worked with, for the person at the screen: the common SQLite failures
// in their words, any other failure by its own text.
QString unusableBecause(const std::exception &e)
{
    const auto *sql = dynamic_cast<const ESQLiteError *>(&e);
    if (!sql)
        return QString::fromUtf8(e.what());
    switch (sql->primaryCode()) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("файл повреждён или не является базой данных программы; восстановите его из резервной копии");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("файл занят другой программой");
    case SQLITE_CANTOPEN:
        return QStringLiteral("файл не открывается");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("нет права на запись в файл");
    case SQLITE_FULL:
        return QStringLiteral("на диске нет места");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка чтения или записи диска");
    default:
        return QString::fromUtf8(e.what());
    }
}

// The message of a store the run cannot work with, naming its file.
StoreMessage unusableStore(const QString &path, const std::exception &e)
{
    return ProgramMessage(msgDatabaseUnusable, {QDir::toNativeSeparators(path), unusableBecause(e)}, Platform::MsgIcon::Error);
}

bool indexExists(Connection &db, const QString &name)
{
    Statement q(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE"));
    q.bindText(0, name);
    return q.step();
}

QString bracketed(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted.append(QLatin1Char('[') + c + QLatin1Char(']'));
    return quoted.join(QLatin1Char(','));
}

// Copies the rows of `from` into `to` in steps of kCopyChunk ids, reporting the per-mille
// position after each step. Table names and expressions are this file's own constants.
void copyRows(Connection &db, const QString &from, const QString &to, const QString &targetColumns,
              const QString &selectList, bool skipPresent, const std::function<void(int)> &progress)
{
    qint64 total = 0;
    {
        Statement count(db, QStringLiteral("SELECT count(*) FROM ") + from);
        count.step();
        total = count.columnInt64(0);
    }
    const QString insert = QStringLiteral("INSERT INTO ") + to + QStringLiteral(" (") + targetColumns
                           + QStringLiteral(") SELECT ") + selectList + QStringLiteral(" FROM ") + from
                           + QStringLiteral(" AS src WHERE src.id > :last");
    const QString notPresent =
        skipPresent ? QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM ") + to + QStringLiteral(" AS dst WHERE dst.id = src.id)")
                    : QString();
    Statement bound(db, QStringLiteral("SELECT id FROM ") + from
                            + QStringLiteral(" WHERE id > :last ORDER BY id LIMIT 1 OFFSET :skip"));
    Statement chunk(db, insert + QStringLiteral(" AND src.id <= :upper") + notPresent);
    Statement rest(db, insert + notPresent);

    qint64 last = std::numeric_limits<qint64>::min();
    qint64 done = 0;
    for (;;) {
        bound.bindInt64(QStringLiteral("last"), last).bindInt64(QStringLiteral("skip"), kCopyChunk - 1);
        const bool more = bound.step();
        const qint64 upper = more ? bound.columnInt64(0) : 0;
        bound.reset();
        if (!more) {
            rest.bindInt64(QStringLiteral("last"), last).exec();
            if (progress)
                progress(1000);
            return;
        }
        chunk.bindInt64(QStringLiteral("last"), last).bindInt64(QStringLiteral("upper"), upper).exec();
        last = upper;
        done += kCopyChunk;
        if (progress)
            progress(total > 0 ? int(qMin(done, total) * 1000 / total) : 1000);
    }
}

// A progress entry of the conversion, then the observer.
void conversionStage(const UpgradeObserver &observer, int n)
{
    WriteEventLog(evSuccess, ecProgress, evTextEntry, {QStringLiteral("(LoadAll:Конверсия этап %1)").arg(n)});
    if (observer.stage)
        observer.stage(n);
}

void fsyncDirectory(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString LocalStore::defaultPath()
{
    return Platform::dataDir() + QLatin1Char('/') + Platform::kStoreFileName;
}

LocalStore::LocalStore(const QString &path) : m_path(path) {}

LocalStore::~LocalStore()
{
    // The end of the run: a search's marks are not read back only to be dropped.
    m_marks.Forget();
    disconnect();
}

// ---------------------------------------------------------------------------------------------
// Loading

StoreLoadResult LocalStore::loadStore(const StoreIdentity &identity, const InsertDefaults &defaults,
                                      const UpgradeObserver &observer)
{
    StoreLoadResult result;
    try {
        if (!databaseExists()) {
            if (observer.tell)
                observer.tell(ProgramMessage(msgNoDatabaseYet, {Platform::appRoot()}, Platform::MsgIcon::None));
            createDatabase(identity.tppKey, Creation::WhenMissing);
            result.created = true;
        }
        connect();

        try {
            resetSearchMarks();
        } catch (const std::exception &e) {
            warningEntry(QStringLiteral("function Data.TDM.LoadAll:") + StoreSchema::ResetSel, messageOf(e));
            result.refusal = unusableStore(m_path, e);
            result.workStopped = true;
        }

        if (!result.workStopped) {
            // A layout this program does not know is told before anything is written to it.
            if (const QString problem = CentralCopy::ShapeProblem(m_db); !problem.isEmpty())
                throw EStoreError(problem + kRestoreFromBackup);
            const bool needsUpgrade = upgradeNeeded();
            checkOwner(identity.tppKey);
            if (needsUpgrade) {
                conversionStage(observer, 10);
                // Asked before the conversion takes its lock: the worker may use the file meanwhile.
                if (observer.tell)
                    observer.tell(ProgramMessage(msgDatabaseConversion, {}, Platform::MsgIcon::Warning));
                conversionStage(observer, 70);
                upgrade(identity.tppKey, observer);
                result.upgraded = true;
            }
            const QString key = readOptionRow(CommonUser, kKey).value_or(QString());
            if (Platform::toCp1251(key) != Platform::toCp1251(identity.tppKey)) {
                result.refusal = ProgramMessage(msgForeignDatabase, {}, Platform::MsgIcon::Error);
                result.workStopped = true;
            }
        }

        if (!result.workStopped) {
            // Stores made before the numbering indexes get them once, here rather than at the
            // first proposal of a number.
            CertNumbering::EnsureIndexes(m_db);
            // A store made before the record of what the central database holds gets it empty:
            // nothing of it is removed by a clean until the workstation has sent it.
            CentralCopy::Ensure(m_db);
            result.addressTpp = ReadOption(CommonUser, kAddress);
            if (result.addressTpp.isEmpty()) {
                result.addressTpp = identity.tppAddress;
                SaveOption(CommonUser, kAddress, result.addressTpp);
            }
            SupportInsert(defaults);
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.LoadAll"), messageOf(e));
        result.refusal = dynamic_cast<const EForeignStore *>(&e) ? ProgramMessage(messageOf(e), Platform::MsgIcon::Error)
                                                                 : unusableStore(m_path, e);
        result.workStopped = true;
    }
    if (result.workStopped)
        disconnect();
    return result;
}

void TDamageCheckStop::Stop()
{
    const std::lock_guard hold(m_lock);
    m_stopped = true;
    if (m_db)
        sqlite3_interrupt(m_db);
}

bool TDamageCheckStop::begin(sqlite3 *db)
{
    const std::lock_guard hold(m_lock);
    m_db = m_stopped ? nullptr : db;
    return !m_stopped;
}

void TDamageCheckStop::end()
{
    const std::lock_guard hold(m_lock);
    m_db = nullptr;
}

std::optional<StoreMessage> LocalStore::FindDamage(const QString &path, TDamageCheckStop *stop)
{
    try {
        Connection db = openReadOnly(path);
        if (const QString problem = CentralCopy::ShapeProblem(db); !problem.isEmpty())
            throw EStoreError(problem + kRestoreFromBackup);
        if (stop && !stop->begin(db.handle()))
            return std::nullopt;
        // The connection is not closed while another thread may still interrupt it.
        const auto ended = qScopeGuard([stop] {
            if (stop)
                stop->end();
        });
        Statement check(db, QStringLiteral("PRAGMA quick_check(1)"));
        if (check.step() && check.columnText(0) != QLatin1String("ok"))
            throw ESQLiteError(SQLITE_CORRUPT, check.columnText(0));
        return std::nullopt;
    } catch (const ESQLiteError &e) {
        if (e.primaryCode() == SQLITE_INTERRUPT)
            return std::nullopt;
        // Only damage is told; a file busy or unreadable for the moment is checked next time.
        if (e.primaryCode() != SQLITE_CORRUPT && e.primaryCode() != SQLITE_NOTADB) {
            warningEntry(QStringLiteral("Data.TDM.FindDamage"), messageOf(e));
            return std::nullopt;
        }
        LogError(QStringLiteral("Data.TDM.FindDamage"), messageOf(e));
        return unusableStore(path, e);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.FindDamage"), messageOf(e));
        return unusableStore(path, e);
    }
}

bool LocalStore::TellIfDamaged(const std::exception &e)
{
    // Once the damage is told, what fails after it (a write refused as the run stops) is its
    // consequence, told already.
    if (m_damageTold)
        return true;
    const auto *sql = dynamic_cast<const ESQLiteError *>(&e);
    if (!m_onDamage || !sql || (sql->primaryCode() != SQLITE_CORRUPT && sql->primaryCode() != SQLITE_NOTADB))
        return false;
    TellDamage(unusableStore(m_path, e));
    return true;
}

void LocalStore::TellDamage(const StoreMessage &damage)
{
    if (m_damageTold || !m_onDamage)
        return;
    m_damageTold = true;
    m_onDamage(damage);
}

void LocalStore::StopWrites()
{
    if (m_db.isOpen())
        m_db.exec(QStringLiteral("PRAGMA query_only = ON"));
}

bool LocalStore::databaseExists() const
{
    const QFileInfo info(m_path);
    return info.exists() && info.size() > 0;
}

void LocalStore::createDatabase(const QString &tppKey, Creation creation)
{
    disconnect();
    const QFileInfo target(m_path);
    const QString folder = target.absolutePath();
    if (!FileIO::makePrivateFolder(folder))
        throw EStoreError(QStringLiteral("не удаётся создать папку ") + folder);

    // Named and made as the atomic writer makes its temporary files (exclusive, 0600), so that a
    // creation killed half-way leaves nothing the next start does not remove.
    const FileIO::TemporaryFile created = FileIO::createTemporaryBeside(m_path, 0600);
    if (created.fd < 0)
        throw EStoreError(QStringLiteral("не удаётся создать новую базу данных рядом с ") + m_path);
    ::close(created.fd);
    const QString temp = QFile::decodeName(created.path);
    const auto removeTemp = [&] {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
    };
    try {
        Connection db(temp);
        Transaction tr(db);
        for (const QString *sql : {&StoreSchema::CreateMcod, &StoreSchema::CreateMCode, &StoreSchema::CreateMCodeDate,
                                   &StoreSchema::CreateDcod, &StoreSchema::CreateDiCode, &StoreSchema::CreateOptions2,
                                   &StoreSchema::CreateSelPendingIndex, &StoreSchema::CreateSeqFreeIndex,
                                   &StoreSchema::CreateBlankIndex, &StoreSchema::CreateStatusIndex,
                                   &StoreSchema::CreateCentralCopy})
            db.exec(*sql);
        writeOptionOn(db, CommonUser, kKey, tppKey);
        writeOptionOn(db, CommonUser, kVersion, QString::number(LayoutVersion));
        tr.commit();   // synchronous=FULL: the file is on disk when this returns
        db.close();
    } catch (...) {
        removeTemp();
        throw;
    }
    // Another run that found no store either may have made its own meanwhile and be writing it:
    // that store and its journal stay, and this run opens it.
    const bool keepAnother = creation == Creation::WhenMissing;
    if (keepAnother && databaseExists()) {
        removeTemp();
        return;
    }
    // A journal left by a store that is gone would be played back into the new file.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(suffix));
    const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(m_path);
    bool placed = false;
    if (keepAnother) {
        placed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
        // A file that came meanwhile is replaced only when empty; a file system that does not
        // know the flag takes a plain rename.
        if (!placed && (errno == EINVAL || errno == ENOSYS || (errno == EEXIST && !databaseExists())))
            placed = std::rename(from.constData(), to.constData()) == 0;
    } else {
        placed = std::rename(from.constData(), to.constData()) == 0;
    }
    if (!placed) {
        removeTemp();
        if (keepAnother && databaseExists())
            return;
        throw EStoreError(QStringLiteral("не удаётся переименовать новую базу данных в ") + m_path);
    }
    fsyncDirectory(folder);
}

void LocalStore::connect()
{
    if (m_db.isOpen())
        return;
    OpenOptions options;
    options.flags = ReadWrite;   // never create an empty file in place of a vanished store
    options.busyTimeoutMs = m_busyTimeoutMs;
    m_db.open(m_path, options);
}

void LocalStore::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = milliseconds;
    if (m_db.isOpen())
        m_db.setBusyTimeout(milliseconds);
}

void LocalStore::disconnect()
{
    try {
        m_marks.Keep();
    } catch (const std::exception &e) {
        // The marks are lost with the connection: the register lists every certificate again.
        m_marks.Clear();
        LogError(QStringLiteral("Data.TDM.CloseALL(isClose: boolean)"), messageOf(e));
    }
    m_db.close();
}

void LocalStore::resetSearchMarks()
{
    m_marks.Clear();
    if (!indexExists(m_db, StoreSchema::SelPendingIndexName)) {
        Transaction tr(m_db);
        m_db.exec(StoreSchema::CreateSelPendingIndex);
        tr.commit();
    }
    {
        Statement any(m_db, StoreSchema::AnySelPending);
        if (!any.step())
            return;   // nothing would change: take no write lock at all
    }
    Transaction tr(m_db);
    m_db.exec(StoreSchema::ResetSel);
    tr.commit();
}

bool LocalStore::upgradeNeeded()
{
    QString version = readOptionRow(CommonUser, kVersion).value_or(QString());
    if (version.isEmpty())
        version = readOptionRow(CommonUser, kOldVersion).value_or(QString());
    if (version.isEmpty())
        return true;
    bool ok = false;
    const int number = version.trimmed().toInt(&ok);
    if (!ok)
        throw EStoreError(QStringLiteral("'%1' не является допустимым целым числом").arg(version));
    if (number < OldestUpgradable)
        throw EStoreError(kTooOld);
    return number < LayoutVersion;
}

void LocalStore::checkOwner(const QString &tppKey)
{
    QString key = readOptionRow(CommonUser, kKey).value_or(QString());
    if (key.isEmpty())
        key = readOptionRow(CommonUser, kArmKey).value_or(QString());
    if (key != tppKey) {
        throw EForeignStore(kForeignData);
    }
}

// ---------------------------------------------------------------------------------------------
// Upgrade

void LocalStore::upgrade(const QString &tppKey, const UpgradeObserver &observer)
{
    // One transaction for the whole conversion: until it commits, the old table is untouched
    // on disk, and a failure or a crash anywhere leaves the store exactly as it was.
    Transaction tr(m_db, Transaction::Mode::Immediate);
    runUpgrade(tppKey, observer);
    tr.commit();
}

void LocalStore::runUpgrade(const QString &tppKey, const UpgradeObserver &observer)
{
    const auto stage = [&](int n) { conversionStage(observer, n); };
    const QString oldColumns = bracketed(StoreSchema::oldMcodColumns());
    const QString tempmcod = QStringLiteral("tempmcod");

    const bool converted = m_db.columnNames(QStringLiteral("mcod")).contains(QStringLiteral("actPresent14"), Qt::CaseInsensitive);
    if (!converted) {
        // The 50-column mcod holds every certificate; a tempmcod beside it is a leftover.
        if (m_db.tableExists(tempmcod))
            m_db.exec(QStringLiteral("drop table tempmcod"));
        m_db.exec(StoreSchema::CreateTempMcod);
        copyRows(m_db, QStringLiteral("mcod"), tempmcod, oldColumns, oldColumns, false, observer.progress);
        m_db.exec(QStringLiteral("drop table mcod"));
        stage(75);
        m_db.exec(StoreSchema::CreateMcod);
        stage(80);
    }
    // Otherwise an earlier conversion (of a program without one transaction) stopped after
    // making the new mcod: tempmcod is then the full copy, and its missing rows are added.
    stage(85);
    if (m_db.tableExists(tempmcod)) {
        QStringList select;
        for (const QString &column : StoreSchema::oldMcodColumns())
            select.append(column.compare(QLatin1String("sel"), Qt::CaseInsensitive) == 0
                              ? QStringLiteral("'TRUE'")
                              : QStringLiteral("src.[") + column + QLatin1Char(']'));
        select << QStringLiteral("NULL") << QStringLiteral("NULL") << QStringLiteral("1");
        copyRows(m_db, tempmcod, QStringLiteral("mcod"), bracketed(StoreSchema::mcodColumns()),
                 select.join(QLatin1Char(',')), converted, observer.progress);
    }
    stage(100);
    stage(105);
    if (!indexExists(m_db, QStringLiteral("MCode")))
        m_db.exec(StoreSchema::CreateMCode);
    if (!indexExists(m_db, QStringLiteral("MCodeDate")))
        m_db.exec(StoreSchema::CreateMCodeDate);
    m_db.exec(StoreSchema::CreateSelPendingIndex);
    stage(110);
    stage(120);
    writeOption(CommonUser, kVersion, QString::number(LayoutVersion));
    writeOption(CommonUser, kKey, tppKey);
}

// ---------------------------------------------------------------------------------------------
// Options

Connection LocalStore::openReadOnly(const QString &path)
{
    OpenOptions options;
    options.flags = ReadOnly;
    return Connection(path, options);
}

std::optional<QString> LocalStore::readOptionOn(Connection &db, const QString &section, const QString &name)
{
    // The newest row wins should a store written elsewhere hold more than one.
    CachedStatement q(db, QStringLiteral("SELECT Value FROM Options2 WHERE UserName = :UserName AND ParamName = :ParamName "
                                         "ORDER BY rowid DESC LIMIT 1"));
    q->bindWide(QStringLiteral("UserName"), section).bindWide(QStringLiteral("ParamName"), name);
    if (!q->step())
        return std::nullopt;
    return q->columnWide(0);
}

void LocalStore::writeOptionOn(Connection &db, const QString &section, const QString &name, const QString &value)
{
    Transaction tr(db, Transaction::Mode::Immediate);
    Statement del(db, QStringLiteral("delete from Options2 where (UserName = :UserName) and (ParamName = :ParamName)"));
    del.bindWide(QStringLiteral("UserName"), section).bindWide(QStringLiteral("ParamName"), name);
    del.exec();
    Statement ins(db, QStringLiteral("INSERT INTO Options2 (UserName,ParamName,Value) VALUES (:UserName,:ParamName,:Value);"));
    ins.bindWide(QStringLiteral("UserName"), section)
        .bindWide(QStringLiteral("ParamName"), name)
        .bindWide(QStringLiteral("Value"), value);
    ins.exec();
    tr.commit();
}

std::optional<QString> LocalStore::readOptionRow(const QString &section, const QString &name)
{
    return readOptionOn(m_db, section, name);
}

void LocalStore::writeOption(const QString &section, const QString &name, const QString &value)
{
    writeOptionOn(m_db, section, name, value);
}

QString LocalStore::ReadOption(const QString &section, const QString &name, const QString &defaultValue)
{
    try {
        return readOptionRow(section, name).value_or(defaultValue);
    } catch (const std::exception &e) {
        warningEntry(QStringLiteral("function Data.TDM.ReadOption"), messageOf(e));
        return defaultValue;
    }
}

bool LocalStore::SaveOption(const QString &section, const QString &name, const QString &value)
{
    try {
        writeOption(section, name, value);
        return true;
    } catch (const std::exception &e) {
        warningEntry(QStringLiteral("function Data.TDM.SaveOption"), messageOf(e));
        return false;
    }
}

bool LocalStore::ReadBoolOption(const QString &section, const QString &name, bool defaultValue)
{
    const QString text = ReadOption(section, name).trimmed();
    if (text.isEmpty())
        return defaultValue;
    return boolFromText(text);
}

bool LocalStore::SaveBoolOption(const QString &section, const QString &name, bool value)
{
    return SaveOption(section, name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

QString LocalStore::ClaimNetGuid(const QString &sessionGuid)
{
    Transaction tr(m_db, Transaction::Mode::Immediate);
    const QString found = NetGuid();
    if (found.isEmpty())
        writeOption(CommonUser, kNetGuid, sessionGuid);
    tr.commit();
    return found == sessionGuid ? QString() : found;
}

bool LocalStore::ReleaseNetGuid(const QString &sessionGuid)
{
    try {
        Transaction tr(m_db, Transaction::Mode::Immediate);
        const QString found = NetGuid();
        if (found.isEmpty() || found != sessionGuid)
            return false;
        writeOption(CommonUser, kNetGuid, QString());
        tr.commit();
        return true;
    } catch (const std::exception &e) {
        warningEntry(QStringLiteral("function Data.TDM.ReleaseNetGuid"), messageOf(e));
        return false;
    }
}

bool LocalStore::HoldsNetGuid(const QString &sessionGuid)
{
    return ReadOption(CommonUser, kNetGuid) == sessionGuid;
}

QString LocalStore::NetGuid()
{
    return readOptionRow(CommonUser, kNetGuid).value_or(QString());
}

bool LocalStore::ClearNetGuid()
{
    return SaveOption(CommonUser, kNetGuid, QString());
}

// ---------------------------------------------------------------------------------------------
// Statements

Statement LocalStore::goodsQuery(qint64 certificateId)
{
    Statement q(m_db, StoreSchema::GoodsOfCertificate);
    q.bindInt64(QStringLiteral("id"), certificateId);
    return q;
}

QList<ParamDef> LocalStore::insertMParams()
{
    using T = ParamType;
    QList<ParamDef> p = {
        {QStringLiteral("id"), T::Integer},         {QStringLiteral("comment"), T::Blob},
        {QStringLiteral("status"), T::Integer},     {QStringLiteral("d01"), T::Integer},
        {QStringLiteral("RefereceNo"), T::Text},    {QStringLiteral("d03"), T::Text},
        {QStringLiteral("x1"), T::Date},            {QStringLiteral("x2"), T::Text},
        {QStringLiteral("x3"), T::Integer},         {QStringLiteral("NumLocale"), T::Integer},
        {QStringLiteral("Sender"), T::Blob},        {QStringLiteral("Exporter"), T::Blob},
        {QStringLiteral("Recipient"), T::Blob},     {QStringLiteral("Importer"), T::Blob},
        {QStringLiteral("d3"), T::Blob},            {QStringLiteral("d4"), T::Blob},
        {QStringLiteral("d111"), T::Blob},          {QStringLiteral("d112"), T::Date},
        {QStringLiteral("d121"), T::Text},          {QStringLiteral("d122"), T::Text},
        {QStringLiteral("d123"), T::Date},          {QStringLiteral("DateBad"), T::Date},
        {QStringLiteral("AuthorBad"), T::Text},     {QStringLiteral("TextBad"), T::Blob},
        {QStringLiteral("People"), T::Text},        {QStringLiteral("RefNumCC"), T::Text},
        {QStringLiteral("RefNumG"), T::Integer},    {QStringLiteral("RefNumNum"), T::Integer},
        {QStringLiteral("People13"), T::Text},      {QStringLiteral("Locale13"), T::Text},
        {QStringLiteral("d114"), T::Text},          {QStringLiteral("goDuplicate"), T::Text},
        {QStringLiteral("goInstead"), T::Text},     {QStringLiteral("goCancel"), T::Text},
        {QStringLiteral("goTrue"), T::Text},        {QStringLiteral("LastDate"), T::Integer},
    };
    for (int i = 1; i <= 13; ++i)
        p.append({QStringLiteral("fSize%1").arg(i), T::Integer});
    p.append({QStringLiteral("actNumber14"), T::Blob});
    p.append({QStringLiteral("actDate14"), T::Integer});
    p.append({QStringLiteral("actPresent14"), T::Boolean});
    return p;
}

QList<ParamDef> LocalStore::insertDParams()
{
    QList<ParamDef> p = {{QStringLiteral("idM"), ParamType::Integer}};
    for (const QString &name : StoreSchema::goodsColumnNames())
        p.append({name, ParamType::Blob});
    return p;
}

void LocalStore::SupportInsert(const InsertDefaults &defaults)
{
    m_insertM = ParamQuery(StoreSchema::InsertMcod, insertMParams());
    m_insertM.setValue(6, defaults.today);
    m_insertM.setValue(7, defaults.currentUserName);
    m_insertM.setValue(8, defaults.tppNumber);
    m_insertM.setValue(9, defaults.workstationNumber);
    m_insertD = ParamQuery(StoreSchema::InsertDcod, insertDParams());
}
