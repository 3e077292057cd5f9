// Backup import through a journalled staging folder: check everything first, then swap the files in.
#include "BackupImport.h"

#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "store/DataDefs.h"
#include "Globals/codfile/Dictionaries.h"
#include "store/LocalStore.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/FileSetReplacement.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/diagnostics/yrDebug.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"
#include "Platform/StoreFileName.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

const QString kConfiguration = QStringLiteral("k.cod");

class EImportRefused : public std::runtime_error
{
public:
    explicit EImportRefused(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

[[noreturn]] void refuse(const QString &reason)
{
    throw EImportRefused(reason);
}

void checkConfiguration(const QString &path, const QByteArray &key)
{
    DataSet configuration;
    configuration.EditFieldDefs() = ConfigurationFields();
    DataSet users;
    users.EditFieldDefs() = UserFields();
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
    if (!ReadsAsDictionary(path, name))
        refuse(QStringLiteral("файл ") + name + QStringLiteral(" повреждён"));
}

// The staged database must be sound and the installation's; its marker is cleared.
void checkDatabase(const QString &path, const QByteArray &key)
{
    LocalStore store(path);
    try {
        store.connect();
        Platform::Sql::Statement check(store.db(), QStringLiteral("pragma quick_check"));
        if (!check.step() || check.columnText(0) != QLatin1String("ok"))
            refuse(QStringLiteral("база данных %1 повреждена").arg(Platform::kStoreFileName));
    } catch (const EImportRefused &) {
        throw;
    } catch (const std::exception &) {
        refuse(QStringLiteral("база данных %1 повреждена").arg(Platform::kStoreFileName));
    }
    QString owner = store.ReadOption(LocalStore::CommonUser, QStringLiteral("Key"));
    if (owner.isEmpty())
        owner = store.ReadOption(LocalStore::CommonUser, QStringLiteral("ArmKey"));
    if (owner.isEmpty() || Platform::toCp1251(owner) != key)
        refuse(QStringLiteral("база данных %1 относится к другой установке").arg(Platform::kStoreFileName));
    if (!store.ClearNetGuid())
        refuse(QStringLiteral("не удалось снять отметку о работе с базой данных в копии %1").arg(Platform::kStoreFileName));
    store.disconnect();
}

} // namespace

BackupImportResult ImportBackupFiles(const QString &backupFolder, const QByteArray &installationKey,
                                     BackupSource *source, std::function<void(int step)> replacementSteps)
{
    BackupImportResult result;
    const QString data = Platform::dataDir();
    QStringList names = BackupFileNames();
    for (const QString &name : BackupOptionalFileNames())
        if (QFileInfo(JoinPath(backupFolder, name)).isFile())
            names << name;
    try {
        // A day's copy killed while it was put in place is settled first (its earlier set back,
        // or its new one finished): the files read below are always of one copy.
        const FileSetReplacement::Recovery settled = FileSetReplacement::Recover(backupFolder);
        if (settled.outcome == FileSetReplacement::Recovery::Failed)
            refuse(QStringLiteral("копия в папке ") + backupFolder + QStringLiteral(" не была дописана: ") + settled.error);
        QStringList missing;
        for (const QString &name : names)
            if (!QFileInfo(JoinPath(backupFolder, name)).isFile())
                missing << name;
        if (!missing.isEmpty())
            refuse(QStringLiteral("в папке ") + backupFolder + QStringLiteral(" нет файлов ") +
                   missing.join(QStringLiteral(", ")));

        // Inside the data folder, so that the final moves are renames; journalled, so that a run
        // killed half-way leaves the old set or the new one for the next start.
        FileSetReplacement replacement(data, std::move(replacementSteps));
        if (replacement.Staging().isEmpty())
            refuse(QStringLiteral("не удалось создать временную папку в ") + data + QStringLiteral(": ") +
                   replacement.Error());
        for (const QString &name : names) {
            QString failure;
            if (name == Platform::kStoreFileName) {
                // The folder's register may be another run's, or hold what a crashed one left
                // beside it: it comes as the state last committed to it, checked below.
                failure = CopyRegisterLogged(backupFolder, name, replacement.Staging(), QStringLiteral("*"),
                                             RegisterCopyCheck::None);
            } else if (const int code = CopyFileLogged(backupFolder, name, replacement.Staging(), QStringLiteral("*"))) {
                failure = SysErrorText(static_cast<quint32>(code));
            }
            if (!failure.isEmpty())
                refuse(QStringLiteral("не удалось скопировать ") + name + QStringLiteral(": ") + failure);
        }
        const QString staged = replacement.Staging() + QLatin1Char('/');
        checkConfiguration(staged + kConfiguration, installationKey);
        for (const QString &name : names)
            if (name != Platform::kStoreFileName && name != kConfiguration)
                checkDictionary(staged + name, name);
        checkDatabase(staged + Platform::kStoreFileName, installationKey);

        if (source)
            source->DisconnectDatabase();
        // A journal left beside the old database would be rolled into the new one: it goes aside too.
        const QString error = replacement.Run(names, {Platform::kStoreJournalName});
        result.ok = error.isEmpty();
        result.reason = error;
    } catch (const std::exception &e) {
        result.reason = QString::fromUtf8(e.what());
    }
    // The run keeps a connection: to the old store after a failure, to the imported one after success.
    if (source) {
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
