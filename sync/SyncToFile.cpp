// "В файл": the register's packet written as an enciphered packet file that the user chooses.
#include "sync/SyncToFile.h"

#include "sync/PacketBuilder.h"
#include "sync/SaveFileChoice.h"
#include "sync/Sync.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/LocalStore.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/text/TobrinWin.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Platform/AppRoot.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/MainWindowMessages.h"
#include "Platform/messages/SyncMessages.h"
#include "Platform/Today.h"

namespace {

const QString kEntry = QStringLiteral("sync.xml");
const QString kContext = QStringLiteral("Sync.TfSync.aSaveToFileExecute()");
// A packet that cannot be built is built again at once, nine times in all.
constexpr int kBuildAttempts = 9;

// Keeps the rightmost digits when the number is too long for the width: 7 at width 3 gives "007",
// 1234 gives "234".
QString digits(int number, int width)
{
    return QString::fromLatin1(PadLeft(QByteArray::number(number), '0', width).right(width));
}

} // namespace

// Chamber 7, workstation 12 and 5 March 2024 give "QZ7_007_12_2024.03.05_x.zip.cod".
QString SyncFileDefaultName(int chamber, int workstation, const QDate &day)
{
    return QStringLiteral("QZ7_") + digits(chamber, 3) + QLatin1Char('_') + digits(workstation, 2) + QLatin1Char('_')
           + day.toString(QStringLiteral("yyyy.MM.dd")) + QStringLiteral("_x.zip.cod");
}

// Returns a finished writer that still holds its temporary file; the caller decides whether
// CommitAs puts it in place. Only EPacketBuild starts a new attempt, other exceptions leave at
// once.
std::unique_ptr<TPacketFileWriter> BuildSyncFile(TPacketBuilder &builder, const QString &target,
                                                 const QByteArray &keyText, const QDateTime &stamp)
{
    for (int attempt = 1;; ++attempt) {
        // Each attempt gets a writer of its own. The one of a failed attempt is destroyed before
        // the next is made, so a half-written packet never runs on into the new one.
        auto file = std::make_unique<TPacketFileWriter>(target, kEntry, keyText, stamp);
        try {
            builder.WriteAll([&file](const QByteArray &bytes) { file->Write(bytes); });
        } catch (const EPacketBuild &) {
            // Attempts 1 to 8 go round again; the ninth rethrows the builder's own exception, so
            // the caller sees the real reason.
            if (attempt >= kBuildAttempts)
                throw;
            continue;
        }
        // Tested before Finish, so an empty packet ends as null rather than as an archive with an
        // empty entry.
        if (file->PacketSize() == 0)
            return nullptr;
        file->Finish();
        return file;
    }
}

void TfSync::aSaveToFileExecute()
{
    if (!idle())
        return;
    const QDate today = Platform::today();
    beginRun();
    status(GetCaption(msgWorking));
    log(GetCaption(msgTransferFileStarted));
    log(GetCaption(msgBuildingPacket));
    const ExchangeIdentity identity = m_hooks.identity ? m_hooks.identity() : ExchangeIdentity();
    QString defaultPath;
    try {
        // The key is tested before the folder is touched. Nothing is marked as running yet, so a
        // failure in this block only has to log and clear the status bar.
        if (identity.key.isEmpty())
            throw std::runtime_error("нет ключа установки для шифрования файла");
        const QString folder = Platform::appPath(QStringLiteral("send"));
        if (!FileIO::makePrivateFolder(folder))
            throw EFileError(("не удалось создать папку " + folder).toStdString());
        // What a run ended in the middle of its build left there.
        FileIO::removeStaleTemporaries(folder);
        defaultPath = JoinPath(folder, SyncFileDefaultName(identity.chamber, identity.workstation, today));
    } catch (const std::exception &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
        log(GetCaption(msgActionEndedWithError));
        status(QString());
        return;
    }
    // Counted and built aside on connections of its own, beside the default file, while the window
    // goes on answering; "Прервать" ends it between certificates.
    m_stopped = false;
    // The flag, the stop switch and the running state are set before the job starts, because its
    // end handler undoes all three.
    m_writingFile = true;
    // A new switch for each run, shared with the job: the job's copy stays valid even after the
    // page drops its own pointer.
    m_exchangeStopped = std::make_shared<std::atomic_bool>(false);
    setRunning(true);
    // The first function captures only values, no page pointer, since it runs while the window
    // goes on working. The second uses the page to finish the run.
    Platform::RunAside(
        this,
        [storePath = m_store.path(), identity, defaultPath, stop = m_exchangeStopped] {
            TThreadWindow wait(WritingFileNotice());
            wait.SetPosition(0);
            TPacketBuilder builder = TPacketBuilder::ForStore(storePath, identity.chamber, identity.workstation);
            builder.progress = [&wait](int position) { wait.SetPosition(TThreadWindow::ToPosition(position)); };
            builder.pump = [stop] {
                if (stop->load())
                    throw EPacketStopped("запись файла обмена прервана");
            };
            return BuildSyncFile(builder, defaultPath, identity.key);
        },
        [this, today, defaultPath](Platform::AsideResult<std::unique_ptr<TPacketFileWriter>> result) {
            packetFileBuilt(result, today, defaultPath);
        });
}

void TfSync::packetFileBuilt(Platform::AsideResult<std::unique_ptr<TPacketFileWriter>> &result, const QDate &today,
                             const QString &defaultPath)
{
    // Every way out ends the run and clears the status bar; a file not put in place goes with
    // its writer.
    struct End
    {
        // Declared outside the try, so its destructor runs after the handlers below have logged
        // and after the writer is gone. Until then the run counts as under way, also while the
        // save dialog is open.
        TfSync *page;
        ~End()
        {
            page->m_exchangeStopped.reset();
            page->m_writingFile = false;
            page->setRunning(false);
            page->status(QString());
        }
    } end{this};
    try {
        std::unique_ptr<TPacketFileWriter> file = result.take();
        // Catches a stop asked for after the build's last test: the packet is complete by then,
        // but it is still dropped and no dialog opens.
        if (m_exchangeStopped && m_exchangeStopped->load())
            throw EPacketStopped("запись файла обмена прервана");
        if (!file) {
            log(GetCaption(msgNothingToTransfer));
            return;
        }
        log(GetCaption(msgPacketBuilt));

        const QString path = AskSaveFile(
            this, {QStringLiteral("SaveDialogSync"), QStringLiteral("Куда записать файл обмена?"), defaultPath,
                   QStringLiteral("cod"), {QStringLiteral("Файлы обмена (*.cod)"), QStringLiteral("Все файлы (*)")}});
        // A cancelled dialog leaves LastSync as it was, since nothing was handed over.
        if (path.isEmpty()) {
            log(GetCaption(msgTransferFileCancelled));
            return;
        }
        // Renamed over the chosen file: an older file stays whole until then.
        file->CommitAs(path);
        log(GetCaption(msgTransferFileWritten));
        // Saved only once the file is in place. The day is the one on which the run began: started
        // on 4 March at 23:58 and saved after midnight, it records 4 March, matching the default
        // file name. If saving fails the file stays, though the log reports an error.
        if (!m_store.SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"),
                                QString::number(DateToDayNumber(today))))
            throw std::runtime_error("не удалось записать день синхронизации");
    } catch (const EPacketStopped &) {
        log(QStringLiteral("Запись файла обмена прервана, файл не записан"));
    } catch (const std::exception &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
        log(GetCaption(msgActionEndedWithError));
    }
}
