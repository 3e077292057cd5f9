// TQel: the restore download, the update downloads into DownLoad and the options access.
#include "Globals/waitwindow/DownloadProgress.h"
#include "Globals/net/DownloadFile.h"
#include "worker/Qel.h"
#include "worker/QelOperation.h"
#include "worker/SaveDialog.h"

#include "store/LocalStore.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"
#include "Globals/net/UpdateInstall.h"
#include "Globals/net/UpdateItem.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/text/TobrinWin.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Platform/AppRoot.h"
#include "Platform/StoreFileName.h"


#include <QFile>

#include <memory>

using namespace QelOperation;

namespace {

const QString kRestoreContext = QStringLiteral("TQel.ExecuteRestore");
const QString kUpdateContext = QStringLiteral("TQel.ExecuteUpdate");
const QString kUpdater = QStringLiteral("RebootQZ7.exe");


// Reads the answer into the download file, with the wait window and its progress bar when asked.
void ReceiveWithProgress(THttpsConnection &connection, const ExchangeNote::Endpoint &endpoint, TDownloadFile &file,
                         bool window)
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
    try {
        file.Receive(connection);
    } catch (const EbnHttpsException &) {
        TQel::NoteFailure(connection, endpoint);
        throw;
    }
}

// The folder downloads go to, cleared of what killed downloads left there (their hidden
// temporary files; one younger than a few minutes may belong to a running download and stays).
QString DownloadFolder()
{
    const QString folder = Platform::appPath(QStringLiteral("DownLoad"));
    for (const QString &name : FileIO::removeStaleTemporaries(folder))
        Trace(QStringLiteral("удалён остаток прерванной загрузки: ") + name);
    return folder;
}

// The server of params.txt, its text traced first as the downloads do.
TServerEntry TracedServerParams(const QString &context)
{
    Trace(context + QStringLiteral(" params.txt = ")
          + QString::fromLocal8Bit(LoadFileToStr(TQel::DataFile(QStringLiteral("params.txt")))));
    return TQel::ReadServerParams();
}

} // namespace

bool TQel::SaveOption(const QString &user, const QString &name, const QString &value)
{
    try {
        Platform::Sql::OpenOptions options;
        options.flags = Platform::Sql::ReadWrite; // never an empty store in place of a missing one
        Platform::Sql::Connection db(DataFile(Platform::kStoreFileName), options);
        LocalStore::writeOptionOn(db, user, name, value);
        return true;
    } catch (const std::exception &e) {
        Quillon::WriteEventLog(evWarning, ecLocalStore, evLocalDatabase,
                               {QStringLiteral("function TQel.SaveOption.SaveOption"), QString::fromUtf8(e.what())});
        return false;
    }
}

QString TQel::ReadOption(const QString &user, const QString &name)
{
    try {
        Platform::Sql::Connection db = LocalStore::openReadOnly(DataFile(Platform::kStoreFileName));
        return LocalStore::readOptionOn(db, user, name).value_or(QString());
    } catch (const std::exception &e) {
        Quillon::WriteEventLog(evWarning, ecLocalStore, evLocalDatabase,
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
        const ExchangeNote::Endpoint restore = ExchangeNote::EndpointOf(ExchangeNote::Request::Restore);
        connection.ObjectName = RequestObject(server, restore.path, query);
        if (!OpenAndSend(connection, QStringLiteral("GET"), kRestoreContext, restore))
            return kRestoreFailed;
        const QString folder = DownloadFolder();
        FileIO::makePrivateFolder(folder);
        // Enciphered with the chamber key as it arrives: no plain copy of the register is ever
        // written, and the memory held is one portion's.
        TDownloadFile download(folder + QStringLiteral("/DataFromServer.cod"), 0600, ChamberKey());
        ReceiveWithProgress(connection, restore, download, true);
        const QByteArray type = connection.ResponseContentType();
        connection.CloseHandles();
        // Only the server's packet is kept: an error page enciphered under the restore file's
        // name would look like a damaged register later.
        if (!LooksLikeZipArchive(download.Head(), download.Tail())) {
            // The server's own word, when that is what came, is told as it stands.
            if (download.Size() == download.Head().size()
                && TellServerMessage(connection, kRestoreContext, restore.path, restore, download.Head()))
                throw EQelError(QStringLiteral("ответ на запрос восстановления — сообщение сервера"));
            const QString what = QStringLiteral("сервер прислал не архив данных АРМа, а %1 (%2 байт)")
                                     .arg(type.isEmpty() ? QStringLiteral("ответ без типа")
                                                         : QStringLiteral("ответ типа «%1»").arg(QString::fromLatin1(type)))
                                     .arg(download.Size());
            NoteFailure(connection, restore, what);
            throw EQelError(QStringLiteral("ответ на запрос восстановления — не zip-архив (%1 байт)").arg(download.Size()));
        }

        const std::optional<QString> path =
            AskSavePath(folder, QStringLiteral("DataFromServer.cod"), QStringLiteral("cod"));
        if (!path) {
            Trace(QStringLiteral("[TQel.ExecuteRestore] сохранение отменено"));
            return kRestoreCancelled;
        }
        download.CommitAs(*path);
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
        // The window's list holds only items this same check passed.
        QString why;
        const std::optional<TUpdateItem> parsed = ParseUpdateItem(item, why);
        if (!parsed)
            throw EQelError(QStringLiteral("элемент обновления отвергнут: ") + why);
        const QString &urlPath = parsed->urlPath;
        const QString &version = parsed->version;
        const QString &name = parsed->fileName;

        const QByteArray query = IdentityQuery(programVersion);
        const TServerEntry server = TracedServerParams(QStringLiteral("[TQel.ExecuteUpdate]"));
        THttpsConnection connection;
        PrepareRequest(connection, server, query, NetLimits::RequestKind::Transfer);
        connection.ObjectName = urlPath;
        const ExchangeNote::Endpoint file = ExchangeNote::EndpointAt(urlPath);
        if (!OpenAndSend(connection, QStringLiteral("GET"), kUpdateContext, file, QString()))
            throw EQelError(QStringLiteral("[TQel.ExecuteUpdate] ошибка получения файла"));
        connection.MaxAnswerBytes = UpdateAnswerLimit(*parsed, connection.MaxAnswerBytes);
        // Written under its own name whole or not at all; DownLoad itself is not made here.
        TDownloadFile download(DownloadFolder() + QLatin1Char('/') + name, 0600);
        ReceiveWithProgress(connection, file, download, UpdateIsPackage(*parsed));
        connection.CloseHandles();
        const TUpdateInstalled done = InstallUpdate(*parsed, download, Platform::appPath(kUpdater), [](const QString &why) {
            Error(QStringLiteral("[TQel.ExecuteUpdate] ") + why);
        });
        if (!done.option.isEmpty())
            SaveOption(QStringLiteral("COMMON_USER"), done.option, version);
        if (done.updaterReplaced)
            Quillon::WriteEventLog(evSuccess, ecExchange, evTextEntry,
                                   {QStringLiteral("файл RebootQZ7.exe обновлён с сервера")});
        Trace(QStringLiteral("[TQel.ExecuteUpdate] the end"));
        return index + 1;
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("[TQel.ExecuteUpdate] ошибка = ") + QString::fromUtf8(e.what());
        Error(message);
        throw EQelError(message);
    }
}
