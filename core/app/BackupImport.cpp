// Backup import through a staging folder: check everything first, then swap the files in.
#include "BackupImport.h"

#include "core/common/BackupCopy.h"
#include "core/common/CommonQZ7.h"
#include "core/store/DataDefs.h"
#include "core/store/LocalStore.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/diagnostics/yrDebug.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Replaces the installation's five data files with those of a backup. ImportBackupFiles copies
// them into a temporary folder inside the data folder, the check functions open each copy there,
// and moveIntoPlace renames the copies in once the last check has passed. A failed check calls
// refuse, whose exception ends in the catch that fills the result's reason. The source's database
// is disconnected just before the swap, and a reconnection is tried whatever the outcome.
const QString kDatabase = QStringLiteral("QZ7.sqb");
const QString kJournal = QStringLiteral("QZ7.sqb-journal");
const QString kConfiguration = QStringLiteral("k.cod");

// A type of its own lets checkDatabase tell a refusal it has already worded from an error of the
// store. The text travels as UTF-8 and is read back with fromUtf8.
class EImportRefused : public std::runtime_error
{
public:
    explicit EImportRefused(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

[[noreturn]] void refuse(const QString &reason)
{
    throw EImportRefused(reason);
}

std::vector<FieldDef> dictionaryFields(const QString &name)
{
    if (name == QLatin1String("c.cod"))
        return CounterpartyFields();
    if (name == QLatin1String("e.cod"))
        return UnitFields();
    // The remaining dictionary, f.cod; any other name would get these fields too.
    return SupplementFields();
}

// Loads the file with the installation's key in up to two ways: the ordinary loader first, then
// ThlTransformSource. Only when both fail is the file refused as damaged or foreign.
void checkConfiguration(const QString &path, const QByteArray &key)
{
    DataSet configuration;
    configuration.EditFieldDefs() = ConfigurationFields();
    DataSet users;
    users.EditFieldDefs() = UserFields();
    // The users are a data set nested in field "u", so loading the configuration is what opens and
    // fills them.
    users.SetDataSetField(&configuration, QStringLiteral("u"));
    try {
        LoadDataSetFromFile(path, configuration, true, key);
    } catch (const std::exception &) {
        try {
            ThlTransformSource older;
            older.setIsCrypto(true);
            older.LoadDataSet(path, configuration, key);
        } catch (const std::exception &) {
            refuse(QStringLiteral("файл настроек k.cod повреждён или относится к другой установке"));
        }
    }
    configuration.First();
    if (configuration.IsEmpty() || !users.Active() || users.IsEmpty())
        refuse(QStringLiteral("в файле настроек k.cod нет пользователей"));
}

void checkDictionary(const QString &path, const QString &name)
{
    DataSet dictionary;
    dictionary.EditFieldDefs() = dictionaryFields(name);
    try {
        LoadDataSetFromFile(path, dictionary, false);
    } catch (const std::exception &) {
        refuse(QStringLiteral("файл ") + name + QStringLiteral(" повреждён"));
    }
}

// The staged database must be sound and the installation's; its marker is cleared.
void checkDatabase(const QString &path, const QByteArray &key)
{
    LocalStore store(path);
    try {
        store.connect();
        // SQLite answers a sound database with the single row "ok" and a damaged one with
        // descriptions of the damage, so the first row decides.
        Platform::Sql::Statement check(store.db(), QStringLiteral("pragma quick_check"));
        if (!check.step() || check.columnText(0) != QLatin1String("ok"))
            refuse(QStringLiteral("база данных QZ7.sqb повреждена"));
    } catch (const EImportRefused &) {
        throw;
    } catch (const std::exception &) {
        refuse(QStringLiteral("база данных QZ7.sqb повреждена"));
    }
    // ArmKey is consulted only when Key is empty. The text is compared as Windows-1251 bytes, the
    // form in which the installation key is passed in; a database with neither option is refused.
    QString owner = store.ReadOption(LocalStore::CommonUser, QStringLiteral("Key"));
    if (owner.isEmpty())
        owner = store.ReadOption(LocalStore::CommonUser, QStringLiteral("ArmKey"));
    if (owner.isEmpty() || Platform::toCp1251(owner) != key)
        refuse(QStringLiteral("база данных QZ7.sqb относится к другой установке"));
    // ClaimRunMarker takes a non-empty NetGuid other than its own for another run's marker. The
    // one saved with the backup is emptied while the database is still a copy, so the live file
    // arrives without it.
    if (!store.SaveOption(LocalStore::CommonUser, QStringLiteral("NetGuid"), QString()))
        refuse(QStringLiteral("не удалось снять отметку о работе с базой данных в копии QZ7.sqb"));
    // The copy is closed before the caller renames it.
    store.disconnect();
}

// A rename changes the folder, not the file, so the folder itself is flushed for the new names to
// survive a power loss. A folder that cannot be opened is passed over without an error.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool renameFile(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // Taken at once, because building the message below may itself change errno.
    const int code = errno;
    if (error)
        *error = from + QStringLiteral(": ") + SysErrorText(static_cast<quint32>(code));
    return false;
}

// Swaps the staged files in. Returns an empty text on success; otherwise the failure, with
// every file back as it was.
QString moveIntoPlace(const QString &staging, const QString &data, const QStringList &names)
{
    // The old files wait inside the staging folder: on the same file system, so that they too move
    // by rename, and removed together with it after a successful import.
    const QString aside = staging + QStringLiteral("/previous");
    if (!QDir().mkpath(aside))
        return QStringLiteral("не удалось создать папку ") + aside;
    QStringList setAside;
    QStringList movedIn;
    QString error;
    // Undoes whatever was done so far, so it may be called after any step. If the third of five
    // files fails to move in, the two already in are unlinked and everything set aside, a journal
    // included, is renamed back. The unlinking matters for a name that had no old file, which no
    // rename would overwrite.
    auto rollBack = [&] {
        for (const QString &name : movedIn)
            ::unlink(QFile::encodeName(data + QLatin1Char('/') + name).constData());
        for (const QString &name : setAside)
            renameFile(aside + QLatin1Char('/') + name, data + QLatin1Char('/') + name, nullptr);
        syncFolder(data);
    };
    // A journal left beside the old database would be rolled into the new one: it goes aside too.
    QStringList present = names;
    present << kJournal;
    for (const QString &name : present) {
        const QString current = data + QLatin1Char('/') + name;
        // An absent file is no failure: a data folder may lack some of the names, and there is
        // nothing to put back for them.
        if (!QFileInfo::exists(current))
            continue;
        if (!renameFile(current, aside + QLatin1Char('/') + name, &error)) {
            rollBack();
            return error;
        }
        setAside << name;
    }
    // Begins only when every old file is out of the way, so old and new files do not mix under the
    // live names.
    for (const QString &name : names) {
        if (!renameFile(staging + QLatin1Char('/') + name, data + QLatin1Char('/') + name, &error)) {
            rollBack();
            return error;
        }
        movedIn << name;
    }
    syncFolder(data);
    return {};
}

} // namespace

QStringList BackupFileNames()
{
    return {QStringLiteral("c.cod"), kDatabase, QStringLiteral("e.cod"), QStringLiteral("f.cod"), kConfiguration};
}

BackupImportResult ImportBackupFiles(const QString &backupFolder, const QByteArray &installationKey,
                                     BackupSource *source)
{
    BackupImportResult result;
    const QString data = Platform::dataDir();
    const QStringList names = BackupFileNames();
    try {
        QStringList missing;
        // All the absent names are gathered first, so that one message lists them together.
        for (const QString &name : names)
            if (!QFileInfo(JoinPath(backupFolder, name)).isFile())
                missing << name;
        if (!missing.isEmpty())
            refuse(QStringLiteral("в папке ") + backupFolder + QStringLiteral(" нет файлов ") +
                   missing.join(QStringLiteral(", ")));

        // Same file system as the data, so that the final moves are renames.
        QTemporaryDir staging(data + QStringLiteral("/.import-XXXXXX"));
        if (!staging.isValid())
            refuse(QStringLiteral("не удалось создать временную папку в ") + data);
        for (const QString &name : names) {
            const int code = CopyFileLogged(backupFolder, name, staging.path(), QStringLiteral("*"));
            if (code != 0)
                refuse(QStringLiteral("не удалось скопировать ") + name + QStringLiteral(": ") +
                       SysErrorText(static_cast<quint32>(code)));
        }
        // The checks read the copies, not the backup folder, so what was checked is exactly what
        // is moved in.
        const QString staged = staging.path() + QLatin1Char('/');
        checkConfiguration(staged + kConfiguration, installationKey);
        for (const QString &name : {QStringLiteral("c.cod"), QStringLiteral("e.cod"), QStringLiteral("f.cod")})
            checkDictionary(staged + name, name);
        checkDatabase(staged + kDatabase, installationKey);

        // Left until the checks have passed: a refused backup does not interrupt the running
        // connection. The source may be null, and then there is nothing to disconnect.
        if (source)
            source->DisconnectDatabase();
        const QString error = moveIntoPlace(staging.path(), data, names);
        result.ok = error.isEmpty();
        result.reason = error;
    } catch (const std::exception &e) {
        result.reason = QString::fromUtf8(e.what());
    }
    // The run keeps a connection: to the old store after a failure, to the imported one after success.
    if (source) {
        // By now the staging folder is gone, as its object ended with the try block above. A
        // failed reconnection is only logged and leaves the import's result as it was.
        try {
            source->ReconnectDatabase();
        } catch (const std::exception &e) {
            LogError(QStringLiteral("Main.TfMain.aImportExecute"), QString::fromUtf8(e.what()));
        }
    }
    if (!result.ok)
        LogError(QStringLiteral("Main.TfMain.aImportExecute"), result.reason);
    return result;
}
