// The restore of an empty register from a central-database packet, through the worker.
#include "RegisterRestore.h"

#include "Main.h"
#include "WorkerLauncher.h"

#include "Globals/common/BackupCopy.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/common/WorkerProtocol.h"
#include "store/Data.h"
#include "store/LocalStore.h"
#include "store/CertificateReads.h"
#include "Globals/certpacket/CertificatePacket.h"
#include "Globals/codfile/CipheredEntryStream.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/FileSetReplacement.h"
#include "Globals/diagnostics/yrDebug.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"
#include "Platform/PostedMessage.h"
#include "Platform/StoreFileName.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <limits>
#include "Platform/messages/MainWindowMessages.h"

namespace {

const QString kContext = QStringLiteral("Main.TfMain.aRollbackExecute");

// The chosen file is not this chamber's packet; the text is for the user.
class ENotAPacket : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The worker ended without its own reply, or replied with a failure: its log says why.
const QString kWorkerFailed = QStringLiteral("программа обмена Quillon завершилась с ошибкой (подробности в журнале событий)");

QString dataFile(const QString &name)
{
    return Platform::dataDir() + QLatin1Char('/') + name;
}

// The wait window of the restore: modal, without a way to close it, so that nothing opens the
// store while the worker fills the work copy.
class TRestoreWait : public QDialog
{
public:
    TRestoreWait(QWidget *parent, QLabel *&text) : QDialog(parent)
    {
        setObjectName(QStringLiteral("fRestoreWait"));
        setWindowTitle(ProgramName);
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto *layout = new QVBoxLayout(this);
        text = new QLabel(this);
        text->setObjectName(QStringLiteral("lRestoreWait"));
        text->setWordWrap(true);
        text->setMinimumWidth(440);
        auto *bar = new QProgressBar(this);
        bar->setRange(0, 0);
        bar->setAccessibleName(QStringLiteral("Восстановление данных"));
        layout->addWidget(text);
        layout->addWidget(bar);
    }

    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

// Rows that repeat a certificate written already are no loss: they are named apart from the
// rows that could not be written, so that neither the question nor the final word counts them so.
QString RepeatsNote(const RestoreReport &report)
{
    return report.repeated == 0 ? QString()
                                : QStringLiteral(" Повторов в пакете: %1 (сертификат записан один раз).").arg(report.repeated);
}

} // namespace

TRegisterRestore::TRegisterRestore(TfMain &main, TDM &dm) : QObject(&main), m_main(main), m_dm(dm)
{
}

TRegisterRestore::~TRegisterRestore()
{
    delete m_wait;
}

QString TRegisterRestore::PacketPath()
{
    return dataFile(QStringLiteral("temp.cod"));
}

QStringList TRegisterRestore::RemoveLeftovers()
{
    QStringList removed;
    const auto remove = [&removed](const QString &path) {
        if (QFile::exists(path) && QFile::remove(path))
            removed << path;
    };
    const bool cutShort = QFile::exists(PacketPath());
    if (cutShort)
        remove(RestoreReport::WorkBasePath());
    if (cutShort || !QFile::exists(RestoreReport::WorkBasePath()))
        remove(RestoreReport::WorkBasePath() + QStringLiteral("-journal"));
    remove(RestoreReport::Path());
    remove(PacketPath());
    return removed;
}

void TRegisterRestore::Execute()
{
    if (m_running || !m_dm.Store())
        return;
    m_main.ShowStatus(GetCaption(msgWorking));
    try {
        if (CertificateReads::CountCertificates(m_dm.Store()->db(), {}, CertificateReads::TDrafts::Counted) > 0) {
            m_main.ShowStatus(QString());
            Platform::showMessage(GetCaption(msgRestoreStoreNotEmpty), ProgramName, Platform::MsgIcon::Error);
            return;
        }
        const QString folder = Platform::appPath(QStringLiteral("DownLoad"));
        FileIO::makePrivateFolder(folder);
        QFileDialog dialog(&m_main, QStringLiteral("Открываем файл для восстановления данных ЛБД"), folder,
                           QStringLiteral("*.cod"));
        dialog.setObjectName(QStringLiteral("TntOpenDialogS"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("cod"));
        if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted
            || dialog.selectedFiles().isEmpty()) {
            m_main.ShowStatus(QStringLiteral("Восстановление данных отменено."));
            return;
        }
        m_running = true;
        m_place = -1;
        m_launches.clear();
        m_total = RestoreReport();
        // What an earlier restore left goes first: a journal beside a new work copy would be
        // played back into it.
        RemoveFiles(true);
        TakePacket(dialog.selectedFiles().constFirst());

        ShowWait(GetCaption(msgWorking));
        // No connection may stay on the store while it is copied and, later, replaced.
        if (m_main.Links.registerControls)
            m_main.Links.registerControls(false);
        m_dm.DisconnectDatabase();
        // Taken as the state last committed to it, whatever another process writes meanwhile.
        const QString failure =
            CopyRegisterLogged(Platform::dataDir(), Platform::kStoreFileName, Platform::dataDir(), RestoreReport::WorkBaseName(), RegisterCopyCheck::None);
        if (!failure.isEmpty())
            throw std::runtime_error((QStringLiteral("не удаётся скопировать базу данных реестра: ") + failure).toStdString());
        {
            // Only the work copy learns of the restore: a restore that fails leaves the store as it was.
            Platform::Sql::Connection copy(RestoreReport::WorkBasePath());
            LocalStore::writeOptionOn(copy, LocalStore::CommonUser, QStringLiteral("ChangeRU"), QStringLiteral("False"));
        }
        Platform::postMessage(&m_main, kReplyMessage, 0, kReplyDone);
    } catch (const std::exception &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
        if (m_running)
            Fail(dynamic_cast<const ENotAPacket *>(&e) ? QString::fromUtf8(e.what()) : QString());
        m_main.ShowStatus(GetCaption(msgActionFailed));
    }
}

void TRegisterRestore::TakePacket(const QString &file)
{
    // A file of another chamber or no packet at all is refused here, before the store closes:
    // only the archive's directory and the packet's first element are deciphered and read.
    try {
        CipheredEntryStream stream(file, m_dm.GetTppKey());
        CertPacket::Reader(&stream).HeaderAttributes();
    } catch (const std::exception &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
        throw ENotAPacket(QStringLiteral("Файл %1 не является пакетом данных ЦБД этой палаты.")
                              .arg(QDir::toNativeSeparators(file))
                              .toStdString());
    }
    // The worker gets the file as it was saved, enciphered: no plain copy of the register is
    // written. It lives in the data folder so that the chosen file may go meanwhile, and its
    // path is one field of the worker's comma-separated command line. The copy goes a buffer at
    // a time, whatever the file's size.
    if (PacketPath().contains(QLatin1Char(',')))
        throw std::runtime_error((QStringLiteral("путь к пакету %1 содержит запятую").arg(PacketPath())).toStdString());
    const QFileInfo source(file);
    const int code = CopyFileLogged(source.absolutePath(), source.fileName(), Platform::dataDir(),
                                    QFileInfo(PacketPath()).fileName());
    if (code != 0)
        throw std::runtime_error((QStringLiteral("не удаётся скопировать пакет: ") + SysErrorText(quint32(code))).toStdString());
}

void TRegisterRestore::Reply(qint64 wParam, qint64 lParam)
{
    if (!m_running)
        return;
    if (lParam == kReplyFailed) {
        Fail(kWorkerFailed);
        return;
    }
    if (lParam != kReplyDone)
        return;
    // A run's reply counts only with its report; the first message (place 0) starts the walk.
    if (m_place >= 0 && !TakeReport())
        return;
    if (wParam == kRollbackDone) {
        Done();
        return;
    }
    if (wParam < 0 || wParam > std::numeric_limits<qint32>::max()) {
        Fail(kWorkerFailed);
        return;
    }
    Launch(qint32(wParam));
}

bool TRegisterRestore::TakeReport()
{
    const std::optional<RestoreReport> report = RestoreReport::Load();
    if (!report || report->start != m_place) {
        LogError(kContext, QStringLiteral("запуск программы обмена Quillon со строки %1 не оставил отчёта").arg(m_place));
        Fail(kWorkerFailed);
        return false;
    }
    m_total.Add(*report);
    return true;
}

void TRegisterRestore::Launch(qint32 place)
{
    if (++m_launches[place] > kLaunchesFromOnePlace) {
        LogError(kContext, QStringLiteral("программа обмена Quillon %2 раз вернулась со строки %1, не продвинувшись дальше")
                               .arg(place)
                               .arg(kLaunchesFromOnePlace));
        Fail(QStringLiteral("запись остановилась на строке %1 пакета").arg(place));
        return;
    }
    m_place = place;
    QFile::remove(RestoreReport::Path());
    ShowWait(QStringLiteral("Идёт восстановление данных. Записано сертификатов: %1.").arg(m_total.written));
    QString error;
    if (!m_main.Launcher.Start(&m_main, {WorkerOp::Rollback, kReplyMessage, {QString::number(place), PacketPath()}}, &error)) {
        LogError(kContext, error);
        Fail(error);
    }
}

void TRegisterRestore::Done()
{
    const RestoreReport &t = m_total;
    if (!t.rolledBack.isEmpty()) {
        QStringList numbers;
        // A refused number may be of any length: its start names it without running off the box.
        constexpr qsizetype kShownNumber = 30;
        for (const RestoreReport::Failure &f : t.rolledBack.mid(0, 20))
            numbers << (f.referenceNo.isEmpty() ? QStringLiteral("строка %1").arg(f.position)
                        : f.referenceNo.size() > kShownNumber ? f.referenceNo.left(kShownNumber) + QStringLiteral("…")
                                                               : f.referenceNo);
        if (t.rolledBack.size() > 20)
            numbers << QStringLiteral("и ещё %1").arg(t.rolledBack.size() - 20);
        const QString text =
            QStringLiteral("В пакете сертификатов: %1. Записано: %2.%3 Не удалось записать: %4 (%5); причины записаны "
                           "в журнал событий.\n\nЗаменить реестр восстановленными данными без них?")
                .arg(t.seen)
                .arg(t.written)
                .arg(RepeatsNote(t))
                .arg(t.rolledBack.size())
                .arg(numbers.join(QStringLiteral(", ")));
        if (Platform::showMessage(text, ProgramName, Platform::MsgIcon::Question,
                                  {Platform::MsgButton::Yes, Platform::MsgButton::No}, Platform::MsgButton::No)
            != Platform::MsgButton::Yes) {
            RemoveFiles(true);
            Reopen();
            m_main.ShowStatus(QStringLiteral("Восстановление данных отменено: реестр не изменён."));
            return;
        }
    }
    Replace();
}

void TRegisterRestore::Replace()
{
    const QString data = Platform::dataDir();
    QString error;
    {
        FileSetReplacement replacement(data, m_replacementSteps);
        error = replacement.Error();
        const QString staged = replacement.Staging() + QLatin1Char('/') + Platform::kStoreFileName;
        if (error.isEmpty()) {
            try {
                if (std::rename(QFile::encodeName(RestoreReport::WorkBasePath()).constData(), QFile::encodeName(staged).constData())
                    != 0)
                    error = QStringLiteral("не удаётся переместить ") + RestoreReport::WorkBasePath();
                else
                    error = replacement.Run({Platform::kStoreFileName}, {Platform::kStoreJournalName});
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            // The old store is back; the restored rows go back to where the user can find them.
            if (!error.isEmpty() && QFile::exists(staged))
                std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(RestoreReport::WorkBasePath()).constData());
        }
    }
    if (!error.isEmpty()) {
        LogError(kContext, error);
        Fail(QStringLiteral("восстановленные данные не удалось перенести в рабочую базу; они сохранены в файле %1")
                 .arg(QDir::toNativeSeparators(RestoreReport::WorkBasePath())),
             true);
        return;
    }
    RemoveFiles(false);
    const QString done = GetCaption(msgRestored) + QStringLiteral(" Записано сертификатов: %1.").arg(m_total.written)
                         + RepeatsNote(m_total);
    m_main.ShowStatus(done);
    // The store is opened again on the replaced file and the register reread from it: the run
    // goes on with the restored register, no restart needed.
    Reopen();
    Platform::showMessage(done, ProgramName, Platform::MsgIcon::Information);
}

void TRegisterRestore::Fail(const QString &reason, bool keepWorkCopy)
{
    RemoveFiles(!keepWorkCopy);
    Reopen();
    if (!reason.isEmpty()) {
        const QString text = GetCaptionFmt(msgRestoreFailed, {reason});
        m_main.ShowStatus(text);
        Platform::showMessage(text, ProgramName, Platform::MsgIcon::Error);
    }
}

void TRegisterRestore::Reopen()
{
    m_running = false;
    m_place = -1;
    if (m_wait) {
        m_wait->hide();
        m_wait->deleteLater();
    }
    try {
        m_dm.ReconnectDatabase();
        if (m_main.Links.registerControls)
            m_main.Links.registerControls(true);
        if (m_main.Links.reopenRegister)
            m_main.Links.reopenRegister();
    } catch (const std::exception &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
    }
    m_main.SetEnableActions();
}

void TRegisterRestore::RemoveFiles(bool workCopy)
{
    // The packet copy goes last: while it is there, the next start takes a work copy beside it
    // for a leftover.
    if (workCopy) {
        QFile::remove(RestoreReport::WorkBasePath());
        QFile::remove(RestoreReport::WorkBasePath() + QStringLiteral("-journal"));
    }
    QFile::remove(RestoreReport::Path());
    QFile::remove(PacketPath());
}

void TRegisterRestore::ShowWait(const QString &text)
{
    if (!m_wait)
        m_wait = new TRestoreWait(&m_main, m_waitText);
    m_waitText->setText(text);
    m_wait->adjustSize();
    m_wait->show();
}

void WireRestore(TfMain &main, TDM &dm)
{
    auto *restore = new TRegisterRestore(main, dm);
    main.SetActionHandler(main.aRollback, [restore] { restore->Execute(); });
    main.SetMessageHandler(TRegisterRestore::kReplyMessage,
                           [restore](qint64 wParam, qint64 lParam) { restore->Reply(wParam, lParam); });
}
