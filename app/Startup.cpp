// Start-up and shut-down of the main program, step by step in the order the run depends on.
#include "Startup.h"

#include "DlgNetExit.h"
#include "EditorWiring.h"
#include "ExportWiring.h"
#include "Login.h"
#include "Main.h"
#include "Prog.h"
#include "PrintWiring.h"
#include "RegisterRestore.h"
#include "RegisterWiring.h"
#include "RunMarker.h"
#include "SearchWiring.h"
#include "StatisticsWiring.h"
#include "StoreDamageWatch.h"
#include "StoreWait.h"
#include "UpdateWiring.h"
#include "SyncWiring.h"
#include "pagelayout/editor/WysiwyngEditor.h"
#include "editor/EditSQLite.h"
#include "UserList.h"

#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "store/LocalStore.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/DataFolderCare.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/diagnostics/yrDebug.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"
#include "Platform/EventLog.h"
#include "Platform/SessionEnd.h"
#include "Platform/sqlite/Sqlite.h"
#include "printing/export/ExportSource.h"
#include "sync/DlgWarningSync.h"

#include <QApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/StartupMessages.h"

namespace {
const QString kMutexName = QStringLiteral("Global\\{1A7273DA-3584-4559-AE7B-C23CD61AB1D1}");
const QString kEncipherFailure = QStringLiteral("Error raise while encrypting process.");

void writeStartEntry() { WriteEventLog(evInformation, ecProgram, evProgramStart); }

// Before anything in the data folder is opened: what killed runs left there is settled. False
// when a cut-short replacement could not be settled: the run must not touch the data then.
bool careForDataFolder()
{
    const DataFolderCare care = CareForDataFolder(Platform::dataDir());
    for (const QString &note : care.notes)
        WriteEventLog(evWarning, ecProgress, evTextEntry, {note});
    for (const QString &error : care.errors)
        LogError(QStringLiteral("QZ7"), error);
    if (care.unsettled)
        Platform::showMessage(GetCaptionFmt(msgDataUnsettled, {Platform::dataDir()}), ProgramName,
                              Platform::MsgIcon::Error);
    return !care.unsettled;
}
void writeStopEntry() { WriteEventLog(evInformation, ecProgram, evProgramStop); }

// The programs' temporaries of killed writes outside the data folder (which the care above
// settles): the packet folder, the download folder, the program folder (the updater), the
// documents written for the user and PDF files in the user's documents folder.
void removeOwnTemporaries()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const std::pair<QString, QStringList> folders[] = {
        {Platform::appPath(QStringLiteral("send")), {}},
        {Platform::appPath(QStringLiteral("DownLoad")), {}},
        {Platform::appRoot(), {}},
        {ExportFolder(), {}},
        {documents, {QStringLiteral(".pdf")}},
    };
    for (const auto &[folder, suffixes] : folders) {
        if (folder.isEmpty())
            continue;
        for (const QString &name : FileIO::removeStaleTemporaries(folder, 600, suffixes))
            WriteEventLog(evWarning, ecProgress, evTextEntry,
                          {QStringLiteral("Удалён временный файл прерванной записи: ") + JoinPath(folder, name)});
    }
}

// A restore of the register cut short leaves its files in the data folder, whatever their age
// (a restore may run for hours): they go once this run holds the store, as no other run then
// restores into it.
void removeRestoreLeftovers()
{
    const QStringList removed = TRegisterRestore::RemoveLeftovers();
    if (!removed.isEmpty())
        WriteEventLog(evWarning, ecProgress, evTextEntry,
                      {QStringLiteral("Удалены файлы прерванного восстановления данных ЦБД: ") + removed.join(QStringLiteral(", "))});
}

void errorMessage(quint32 id, const QString &caption = ProgramName)
{
    Platform::showMessage(GetCaption(id), caption, Platform::MsgIcon::Error);
}

// What ends a start that failed: a register another program holds is named with the cure.
QString stopText(const std::exception &e, const QString &cause, const QString &storePath)
{
    const auto *sql = dynamic_cast<const Platform::Sql::ESQLiteError *>(&e);
    if (sql && sql->busy() && !storePath.isEmpty())
        return QStringLiteral("База данных %1 занята другой программой (%2). Закройте программу, которая с ней "
                              "работает, и запустите QZ7 снова. Программа будет закрыта.")
            .arg(storePath, cause);
    return QStringLiteral("Работа программы остановлена из-за ошибки: %1\nПрограмма будет закрыта.").arg(cause);
}


// Loads k.cod; rebuilds the configuration empty when it cannot be read (but not when it
// cannot be deciphered). Returns whether it was rebuilt.
bool loadConfiguration(TDM &dm)
{
    QString failure;
    try {
        dm.LoadConfiguration(dm.cdsK);
        return false;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.contains(kEncipherFailure)) {
        errorMessage(msgConfigNotDeciphered);
        dm.cdsK.Close();
        return false;
    }
    errorMessage(msgConfigRebuilt);
    dm.cdsK.Close();
    dm.cdsK.CreateDataSet();
    dm.cdsK.AppendRecord({QString(), 0, 0, QString(), false, false, HomeCountryCode, QVariant()});
    dm.Save(dm.cdsK);
    return true;
}

// Copies the settings the run keeps in its context; a bad value leaves it and the later ones as they were.
void copyConfiguration(TDM &dm)
{
    if (!dm.cdsK.Active())
        return;
    RunContext &run = dm.Run();
    try {
        dm.cdsK.First();
        const int referMin = dm.cdsK.FieldByName(QStringLiteral("ReferMin")).AsInteger();
        if (referMin < 0)
            return;
        run.ReferMinValue = referMin;
        const int referMax = dm.cdsK.FieldByName(QStringLiteral("ReferMax")).AsInteger();
        if (referMax < 0)
            return;
        run.ReferMaxValue = referMax;
        run.ArchiveFolder = dm.cdsK.FieldByName(QStringLiteral("ApchPatch")).AsString();
        const Field beginSave = dm.cdsK.FieldByName(QStringLiteral("beginSave"));
        if (beginSave.IsNull())
            return;
        run.SaveAtStart = beginSave.AsBoolean();
        const Field endSave = dm.cdsK.FieldByName(QStringLiteral("endSave"));
        if (endSave.IsNull())
            return;
        run.SaveAtExit = endSave.AsBoolean();
    } catch (const std::exception &) {
    }
}

// First run of a new installation: the administrator is created and no login is asked.
// Returns whether the login is still wanted.
bool setUpUsers(TDM &dm, bool configRebuilt)
{
    if (!dm.cdsIus.Active())
        return true;
    bool loginWanted = true;
    if (!dm.Run().UsersOld) {
        if (dm.cdsIus.IsEmpty()) {
            dm.cdsIus.First();
            dm.cdsIus.Append();
            dm.cdsIus.FieldByName(QStringLiteral("n")).SetAsString(DefaultAdministratorName);
            dm.cdsIus.FieldByName(QStringLiteral("p")).SetAsBytes(PasswordDigest(QString()));
            dm.cdsIus.FieldByName(QStringLiteral("r")).SetAsInteger(0);
            dm.cdsIus.Post();
            dm.Save(dm.cdsIus);
            dm.Save(dm.cdsK);
            WriteConfigurationFile(dm);
            loginWanted = false;
        }
        dm.SetUserOld();
    } else if (configRebuilt) {
        errorMessage(msgConfigRebuiltOldUsers, QStringLiteral("QZ7"));
    }
    return loginWanted;
}

void takeCurrentUser(TDM &dm)
{
    dm.Run().CurrentUserName = dm.cdsIus.FieldByName(QStringLiteral("n")).AsString();
    dm.Run().CurrentUserId = dm.cdsIus.FieldByName(QStringLiteral("id")).AsInteger();
}

// Another run holds the store (its marker, or the data folder's run lock): the run stops; the
// user may clear that marker on the way out.
void handleForeignMarker(TDM &dm)
{
    dm.Run().WorkStopped = true;
    TFormDlgNetExit dialog;
    if (Platform::execModal(dialog, Platform::ModalKind::Choice, TFormDlgNetExit::LeaveOther) ==
        TFormDlgNetExit::ClearOther)
        dm.Store()->ClearNetGuid();
}

void showSyncReminder(TDM &dm)
{
    const int days = dm.DaysWithoutSync();
    if (!TfDlgWarningSync::Due(days))
        return;
    TfDlgWarningSync dialog;
    dialog.Days = days;
    dialog.CurrentUserId = dm.Run().CurrentUserId;
    dialog.setWindowTitle(ProgramName);
    Platform::execModal(dialog, Platform::ModalKind::Choice, QDialog::Rejected);
    dm.Run().SyncReminderChoice = dialog.Answer;
}

void exitSteps(RunContext &run, TDM *dm)
{
    if (dm && dm->Store()) {
        const QString failure = ReleaseRunMarker(*dm->Store(), SessionGuid());
        // A run that ended well says so; a stopped one has told its stop already.
        if (!failure.isEmpty() && !run.WorkStopped)
            Platform::showMessage(QStringLiteral("Не удалось снять отметку о работе с базой данных %1: %2\nПри "
                                                 "следующем запуске программы на этом компьютере она будет снята "
                                                 "как оставленная аварийно завершённой работой.")
                                      .arg(dm->Store()->path(), failure),
                                  ProgramName, Platform::MsgIcon::Warning);
    }
    if (run.SaveAtExit)
        SaveBaseToArj(run.ArchiveFolder, run.TppNumber, run.WorkstationNumber, dm);
    if (!run.WorkStopped)
        run.NormalExit = true;
    run.WorkStopped = true;
    writeStopEntry();
}

} // namespace

void StartGoodsReading(TDM &dm)
{
    dm.GoodsWait = [] {
        auto wait = std::make_shared<TThreadWindow>(QStringLiteral("Загрузка справочника товаров…"));
        // Each write paints the window when a paint is due, as the GUI thread waits.
        return std::function<void()>([wait] { wait->SetPosition(-1); });
    };
    dm.ReadGoodsAside();
}

QString SessionGuid()
{
    static const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    return guid;
}

int RunProgram(QApplication &app)
{
    Platform::setEventLogIdentity(QStringLiteral("QZ7"));
    // A session end is acted on once events are processed: at the login or a question of the
    // start too, which take their default answers; the main window closes as soon as it is there.
    const auto sessionWindow = std::make_shared<QPointer<TfMain>>();
    Platform::installSessionEndHandler([sessionWindow] {
        if (*sessionWindow)
            (*sessionWindow)->EndSession();
        else
            Platform::setSessionEnding(true);
    });
    SessionGuid();
    writeStartEntry();

    if (CreateGlobalMutex(kMutexName) == kErrorAlreadyExists) {
        errorMessage(msgAlreadyRunning);
        writeStopEntry();
        return 1;
    }
    if (!careForDataFolder()) {
        writeStopEntry();
        return 1;
    }
    removeOwnTemporaries();

    // The run's state: made first, so it outlives the data module and the window that use it.
    RunContext run;
    // The run owns the data module and the main window over it; the window goes first.
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TfMain> mainWindow;
    // Held from the marker's claim to the process's end: every run on this data folder meets it.
    Platform::ExclusiveFileLock runLock;
    // Only a run that got as far as the store makes the exit steps beyond the stop entry.
    bool fullExit = false;
    int exitCode = 0;
    std::shared_ptr<TDamageCheckStop> damageCheck;
    try {
        dm = std::make_unique<TDM>(run, Platform::showNotice);
        mainWindow = std::make_unique<TfMain>(run, dm.get());
        *sessionWindow = mainWindow.get();
        WireRegister(*mainWindow, *dm);
        WireSearch(*mainWindow, *dm);
        WireExports(*mainWindow, *dm);
        WireEditor(*mainWindow, *dm);
        WirePrinting(*mainWindow, *dm);
        WireSync(*mainWindow, *dm);
        WireRestore(*mainWindow, *dm);
        if (mainWindow->Pages.editor)
            WireEditorPicks(*mainWindow, *dm, *mainWindow->Pages.editor);
        if (mainWindow->Pages.layoutEditor)
            WireSheetPicks(*mainWindow, *dm, mainWindow->Pages.layoutEditor->Picks);
        WireStatistics(*mainWindow, *dm);
        WireUpdatePackage(*mainWindow, *dm);

        bool configRebuilt = false;
        bool loginWanted = true;
        if (dm->cdsI.Active() && !run.WorkStopped) {
            configRebuilt = loadConfiguration(*dm);
            copyConfiguration(*dm);
            if (!run.WorkStopped)
                loginWanted = setUpUsers(*dm, configRebuilt);
        }
        if (!run.WorkStopped && loginWanted && !LogIn(*dm))
            run.WorkStopped = true;
        if (!run.WorkStopped && dm->cdsIus.Active() && !dm->cdsIus.IsEmpty())
            takeCurrentUser(*dm);
        else
            run.WorkStopped = true;

        if (run.WorkStopped) {
            errorMessage(msgRunStopped, QStringLiteral("QZ7"));
            mainWindow.reset();
            dm.reset();
            writeStopEntry();
            return 1;
        }

        {
            TfProg progress;
            progress.show();
            progress.Go(21, QStringLiteral("Загрузка..."));
            dm->LoadAll([&progress](int position, const QString &text) { progress.Go(position, text); });
            if (run.WorkStopped) {
                mainWindow.reset();
                dm.reset();
                writeStopEntry();
                return 1;
            }
            progress.Go(100, QStringLiteral("Загрузка..."));
        }
        fullExit = true;

        // The marker is read and claimed in one transaction, so two runs never both hold it.
        const QString runLockPath = RunLockPath(dm->Store()->path());
        const Platform::LockResult folderLock = runLock.tryLock(runLockPath);
        if (folderLock == Platform::LockResult::Failed) {
            const QString cause = QString::fromLocal8Bit(std::strerror(errno));
            LogError(QStringLiteral("QZ7"), QStringLiteral("Не удалось занять файл блокировки %1: %2").arg(runLockPath, cause));
        }
        mainWindow->Launcher.HandDownRunLock(runLock.descriptor());
        const RunMarkerClaim claim = ClaimRunMarker(*dm->Store(), SessionGuid(), ThisMachine(), folderLock);
        if (!claim.clearedStale.isEmpty())
            WriteEventLog(evWarning, ecProgram, evTextEntry,
                          {QStringLiteral("Отметка о работе с базой данных %1 снята: её оставил аварийно завершившийся "
                                          "запуск программы на этом компьютере")
                               .arg(claim.clearedStale)});
        if (claim.stopped())
            handleForeignMarker(*dm);
        else
            removeRestoreLeftovers();
        if (!run.WorkStopped)
            damageCheck = WatchForStoreDamage(*mainWindow, *dm);
        WireStoreWaits(*dm);

        mainWindow->SetEnableActions();
        // The register's "only mine" filter (the register supplies it through the main window).
        mainWindow->ApplyAuthorFilter();
        if (run.SaveAtStart)
            SaveBaseToArj(run.ArchiveFolder, run.TppNumber, run.WorkstationNumber, dm.get());
        if (!run.WorkStopped)
            showSyncReminder(*dm);

        mainWindow->show();
        if (!run.WorkStopped)
            StartGoodsReading(*dm);
        exitCode = app.exec();
    } catch (const std::exception &e) {
        const QString cause = QString::fromUtf8(e.what());
        LogError(QStringLiteral("QZ7"), cause);
        // The run ends here without its window: the clerk is told why, as a stopped start is.
        Platform::showMessage(stopText(e, cause, dm && dm->Store() ? dm->Store()->path() : QString()), ProgramName,
                              Platform::MsgIcon::Error);
        exitCode = 1;
        run.WorkStopped = true;
        fullExit = true;
    }
    // The check's read would hold off the exit's writes.
    if (damageCheck)
        damageCheck->Stop();
    if (fullExit)
        exitSteps(run, dm.get());
    else
        writeStopEntry();
    mainWindow.reset();
    if (dm)
        dm->LeaveRowsToProcessEnd();
    dm.reset();
    return exitCode;
}
