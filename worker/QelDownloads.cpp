// TQel: the restore download, the update downloads into DownLoad and the options access.
#include "Globals/waitwindow/DownloadProgress.h"
#include "worker/Qel.h"
#include "worker/QelOperation.h"
#include "worker/SaveDialog.h"

#include "core/store/LocalStore.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/text/TobrinWin.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Platform/AppRoot.h"


#include <memory>

using namespace QelOperation;

namespace {

const QString kRestoreContext = QStringLiteral("TQel.ExecuteRestore");
const QString kUpdateContext = QStringLiteral("TQel.ExecuteUpdate");
const QString kUpdater = QStringLiteral("RebootQZ7.exe");

// The updater inside a package is a small program; anything larger is not one.
constexpr quint64 kMaxUpdaterSize = 64ull * 1024 * 1024;

bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
}

// Reads the answer's bytes, with the wait window and its progress bar when asked.
QByteArray ReadWithProgress(THttpsConnection &connection, bool window)
{
    std::unique_ptr<TThreadWindow> wait;
    if (window) {
        wait = std::make_unique<TThreadWindow>();
        wait->SetPosition(0);
    }
    TDownloadProgress progress(wait.get());
    connection.OnContentLength = [&](THttpsConnection &, qint64 length) { progress.Start(length); };
    connection.OnPortionRead = [&](THttpsConnection &, qint64 portion) { progress.Add(portion); };
    struct Detach
    {
        THttpsConnection &c;
        ~Detach()
        {
            c.OnContentLength = nullptr;
            c.OnPortionRead = nullptr;
        }
    } detach{connection};
    return connection.ReadResponseBytes();
}

// The server of params.txt, its text traced first as the downloads do.
TServerEntry TracedServerParams(const QString &context)
{
    Trace(context + QStringLiteral(" params.txt = ")
          + QString::fromLocal8Bit(LoadFileToStr(TQel::DataFile(QStringLiteral("params.txt")))));
    return TQel::ReadServerParams();
}

} // namespace

QString TQel::DownloadFileName(const QString &urlPath)
{
    if (!urlPath.startsWith(QLatin1Char('/')) || urlPath.startsWith(QLatin1String("//")))
        throw EQelError(QStringLiteral("the update path is not a path on the server: ") + urlPath);
    for (const QChar c : urlPath)
        if (IsControl(c) || c == QLatin1Char('\\'))
            throw EQelError(QStringLiteral("the update path holds a character it may not: ") + urlPath);
    const QString name = urlPath.mid(urlPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        throw EQelError(QStringLiteral("the update path names no file that may be saved: ") + urlPath);
    return name;
}

bool TQel::SaveOption(const QString &user, const QString &name, const QString &value)
{
    try {
        Platform::Sql::OpenOptions options;
        options.flags = Platform::Sql::ReadWrite; // never an empty store in place of a missing one
        Platform::Sql::Connection db(DataFile(QStringLiteral("QZ7.sqb")), options);
        LocalStore::writeOptionOn(db, user, name, value);
        return true;
    } catch (const std::exception &e) {
        Quillon::WriteEventLog(Quillon::evWarning, 6, Quillon::kEventLocalDatabase,
                               {QStringLiteral("function TQel.SaveOption.SaveOption"), QString::fromUtf8(e.what())});
        return false;
    }
}

QString TQel::ReadOption(const QString &user, const QString &name)
{
    try {
        Platform::Sql::Connection db = LocalStore::openReadOnly(DataFile(QStringLiteral("QZ7.sqb")));
        return LocalStore::readOptionOn(db, user, name).value_or(QString());
    } catch (const std::exception &e) {
        Quillon::WriteEventLog(Quillon::evWarning, 6, Quillon::kEventLocalDatabase,
                               {QStringLiteral("function TQel.ReadOption"), QString::fromUtf8(e.what())});
        return QString();
    }
}

int TQel::ExecuteRestore(const QString &programVersion)
{
    int result = kRestoreDone;
    try {
        const QByteArray query = IdentityQuery(programVersion);
        const TServerEntry server = TracedServerParams(QStringLiteral("[TQel.ExecuteRestore]"));
        THttpsConnection connection;
        PrepareRequest(connection, server, query, NetLimits::RequestKind::Transfer);
        connection.ObjectName = RequestObject(server, QStringLiteral("/restore"), query);
        if (!OpenAndSend(connection, QStringLiteral("GET"), kRestoreContext, QStringLiteral("/restore")))
            return kRestoreFailed;
        QByteArray answer = ReadWithProgress(connection, true);
        // Only the server's packet is kept: an error page enciphered under the restore file's
        // name would look like a damaged register later.
        if (!IsZipArchive(answer))
            throw EQelError(QStringLiteral("the restore answer is not a zip archive (%1 bytes)").arg(answer.size()));

        const QString folder = Platform::appPath(QStringLiteral("DownLoad"));
        FileIO::makePrivateFolder(folder);
        const std::optional<QString> path =
            AskSavePath(folder, QStringLiteral("DataFromServer.cod"), QStringLiteral("cod"));
        if (!path) {
            Trace(QStringLiteral("[TQel.ExecuteRestore] cancelled"));
            return kRestoreCancelled;
        }
        EncryptDataStream(answer, ChamberKey());
        FileIO::writeAtomically(*path, answer, 0600);
        Trace(QStringLiteral("[TQel.ExecuteRestore] the end"));
    } catch (const std::exception &e) {
        result = kRestoreFailed;
        Error(QStringLiteral("[TQel.ExecuteRestore] ошибка = ") + QString::fromUtf8(e.what()));
        Trace(QStringLiteral("[TQel.ExecuteRestore] the end"));
    }
    return result;
}

int TQel::ExecuteUpdate(const QString &programVersion, qint32 index, const QString &item)
{
    try {
        const QString kind = TextBeforeW(QStringLiteral("%"), item, 1, 0, true);
        const QString urlPath = GetWordW(item, QStringLiteral("%*"), 2);
        const QString version = TextAfterW(QStringLiteral("*"), item, 1, 0, true);
        const QString name = DownloadFileName(urlPath);

        const QByteArray query = IdentityQuery(programVersion);
        const TServerEntry server = TracedServerParams(QStringLiteral("[TQel.ExecuteUpdate]"));
        THttpsConnection connection;
        PrepareRequest(connection, server, query, NetLimits::RequestKind::Transfer);
        connection.ObjectName = urlPath;
        if (!OpenAndSend(connection, QStringLiteral("GET"), kUpdateContext, urlPath, QString()))
            throw EQelError(QStringLiteral("[TQel.ExecuteUpdate] ошибка получения файла"));
        const bool package = kind == QLatin1String("program") || kind == QLatin1String("restorator")
                             || kind == QLatin1String("support");
        const QByteArray bytes = ReadWithProgress(connection, package);
        connection.CloseHandles();

        // Written whole under its own name or not at all; DownLoad itself is not made here.
        FileIO::writeAtomically(Platform::appPath(QStringLiteral("DownLoad/") + name), bytes, FileIO::KeepMode);

        if (kind == QLatin1String("restorator")) {
            if (bytes.isEmpty())
                throw EQelError(QStringLiteral("получен пустой файл \"restorator\""));
            QByteArray updater;
            try {
                updater = UnzipEntry(bytes, kUpdater, QByteArray(), kMaxUpdaterSize);
            } catch (const EZipError &e) {
                Error(QStringLiteral("[TQel.ExecuteUpdate] ") + QString::fromUtf8(e.what()));
            }
            if (updater.isEmpty())
                throw EQelError(QStringLiteral("в присланном архиве нет файла RebootQZ7.exe"));
            // Beside the old one, then renamed over it: a failure keeps the old updater.
            FileIO::writeAtomically(Platform::appPath(kUpdater), updater, 0755);
            SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("restorator.zip"), version);
            Quillon::WriteEventLog(Quillon::evSuccess, 2, Quillon::kEventText,
                                   {QStringLiteral("файл RebootQZ7.exe обновлён с сервера")});
        } else if (kind == QLatin1String("support")) {
            if (bytes.isEmpty())
                throw EQelError(QStringLiteral("получен пустой файл \"support\""));
            SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("support.zip"), version);
        }
        Trace(QStringLiteral("[TQel.ExecuteUpdate] the end"));
        return index + 1;
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("[TQel.ExecuteUpdate] ошибка = ") + QString::fromUtf8(e.what());
        Error(message);
        throw EQelError(message);
    }
}
