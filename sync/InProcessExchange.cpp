// The synchronisation made by the main program itself, request by request.
#include "sync/InProcessExchange.h"

#include "sync/PacketBuilder.h"
#include "sync/ServerAnswer.h"
#include "sync/ServerChanges.h"
#include "sync/Sync.h"
#include "sync/SyncAnswers.h"

#include "Globals/common/CommonQZ7.h"
#include "store/CentralCopy.h"
#include "store/CertificateRows.h"
#include "store/ExchangeRows.h"
#include "store/LocalStore.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/net/DownloadFile.h"
#include "Globals/net/ExchangeNote.h"
#include "Globals/net/HttpsAside.h"
#include "Globals/net/UpdateInstall.h"
#include "Globals/net/UpdateItem.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/text/TobrinWin.h"
#include "Globals/waitwindow/DownloadProgress.h"
#include "Globals/waitwindow/WindowThread.h"
#include "sync/SaveFileChoice.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"
#include "Platform/RunAside.h"
#include "Platform/sqlite/SqlValues.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <optional>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"
#include "Platform/messages/MainWindowMessages.h"
#include "Platform/messages/SyncMessages.h"
#include "Platform/Today.h"

namespace {

// Talks to the central server in a chain of blocking requests, each carrying the identity that
// QueryText() encodes. A hello yields candidate addresses, and the first usable one becomes the
// Server for later steps: apply the server's changes, upload local days, clean, resend, fetch
// updates. A step that cannot go on throws and so ends the run; a stop is noticed only between
// requests. TfSync is the page side: it runs TInProcessExchange aside with a LocalStore of its
// own, receives log lines through toPage, and takes the result or the error in synchronised().
// LoadFromFile() uses the same class to download the restore file.
const QString kContext = QStringLiteral("Sync.TfSync.aStartExecute");
const QString kServerFailure = QStringLiteral("похоже проблема с сервером");
// The option that marks the resending of issued certificates as done, and the last id the
// server took while it runs, so that a stopped pass resumes after it.
const QString kResent = QStringLiteral("error001");
const QString kResentUpTo = QStringLiteral("error001.id");

using HttpsAside::Answer;
using HttpsAside::Request;

// A transport failure: its event entry (never with the request's address, which carries the
// key), then the error with the message of the step.
[[noreturn]] void transportFailure(const Answer &a, const QString &endpoint, quint32 connectId, quint32 sendId,
                                  const QString &context = kContext)
{
    WriteEventLog(evError, ecExchange, evServerFailure,
                  {context, endpoint + QStringLiteral(" (Syn.%1)").arg(QLatin1String(a.failedStep)),
                   QStringLiteral("[ErrorCode %1]").arg(a.code) + a.text});
    // failedStep is a C string, so it is wrapped to compare its text and not its pointer. A failed
    // connection takes the connectId caption; a failure at another step takes sendId.
    const bool connect = QLatin1String(a.failedStep) == QLatin1String("ConnectToHttpsServer");
    throw EExchange(GetCaptionFmt(connect ? connectId : sendId, {QString::number(a.code), a.text}));
}

// The base path of a cdb entry: "/" + the text after its first "/" when it holds one; one
// trailing "/" dropped.
QString basePath(const QString &path)
{
    QString base = path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        base = QLatin1Char('/') + path.mid(slash + 1);
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

TInProcessExchange::TInProcessExchange(LocalStore &store, ExchangeIdentity identity)
    : m_store(store), m_identity(std::move(identity))
{
}

// Gives, for chamber 12 and workstation 3, "tppn=12&plcn=3&tppk=...&pver=...". The version is
// turned into Windows-1251 bytes before it is percent-encoded. The result holds the installation
// key, so it must stay out of logs. Being plain ASCII, it survives the fromLatin1() conversions
// where it is put into a request path.
QByteArray TInProcessExchange::QueryText() const
{
    return "tppn=" + QByteArray::number(m_identity.chamber) + "&plcn=" + QByteArray::number(m_identity.workstation)
           + "&tppk=" + PercentEncodeUnreserved(m_identity.key) + "&pver="
           + PercentEncodeUnreserved(Platform::toCp1251(TfSync::ProgramVersion));
}

// Returns the server's answer as text only when it is neither empty nor a refusal; otherwise
// throws. The context names the calling action in the event log, since both the synchronisation
// and the restore download begin here.
QString TInProcessExchange::Hello(const QString &context)
{
    Request r;
    r.host = GetHostFromUrl(m_identity.helloAddress);
    r.port = m_identity.helloPort;
    // The identity goes in the body alone, as the worker sends it.
    r.object = StrTran(GetPathFromUrl(m_identity.helloAddress) + ExchangeNote::RequestPath(ExchangeNote::Request::Hello),
                       QStringLiteral("//"), QStringLiteral("/"), 1, 0);
    r.body = QueryText();
    const Answer a = HttpsAside::Fetch(r, RequestPauseMs);
    if (a.failedStep)
        transportFailure(a, QStringLiteral("/hello"), msgDownloadConnectFailed, msgDownloadSendFailed, context);
    const QString answer = QString::fromUtf8(a.bytes);
    if (answer.isEmpty())
        throw EExchange(GetCaption(msgEmptyHello));
    if (const QString refusal = ServerErrorText(answer); !refusal.isEmpty()) {
        WriteEventLog(evAuditFailure, ecExchange, evTextEntry, {context + QStringLiteral(" /hello (DM.GetErrorFromServer) ") + answer});
        throw EExchange(refusal);
    }
    return answer;
}

// Tries the cdb entries in document order and returns the first whose version answer is XML with a
// certificate element under its root. An entry with an unreadable port, a transport failure or a
// refusal is skipped, so one dead address does not end the run. A hello that is not XML gives no
// entries and ends in the same error as a list where none would serve.
TInProcessExchange::Server TInProcessExchange::FindServerAddress(const QString &hello, const QString &context)
{
    for (const QString &message : checkHelloProtocol(context, hello))
        log(message);
    pugi::xml_document document;
    parseXml(hello.toUtf8(), document);
    const QByteArray query = QueryText();
    for (pugi::xml_node cdb = document.document_element().child("cdb"); cdb; cdb = cdb.next_sibling("cdb")) {
        try {
            Request r;
            r.host = QString::fromUtf8(cdb.attribute("host").value());
            bool ok = false;
            // An empty or non-numeric port sets ok to false, and the entry is passed over without
            // a request.
            r.port = QString::fromUtf8(cdb.attribute("port").value()).toInt(&ok);
            if (!ok)
                continue;
            const QString base = basePath(QString::fromUtf8(cdb.attribute("path").value()));
            r.object = base + ExchangeNote::RequestPath(ExchangeNote::Request::Version) + QLatin1Char('?') + QString::fromLatin1(query);
            r.body = query;
            const Answer a = HttpsAside::Fetch(r, RequestPauseMs);
            // The failure is logged here and not through transportFailure(), which would throw and
            // so replace the plain step to the next entry.
            if (a.failedStep) {
                WriteEventLog(evError, ecExchange, evServerFailure,
                              {context, ExchangeNote::RequestPath(ExchangeNote::Request::Version) + QStringLiteral(" (Syn.%1)").arg(QLatin1String(a.failedStep)),
                               QStringLiteral("[ErrorCode %1]").arg(a.code) + a.text});
                continue;
            }
            const QString answer = QString::fromUtf8(a.bytes);
            if (const QString refusal = ServerErrorText(answer); !refusal.isEmpty()) {
                WriteEventLog(evAuditFailure, ecExchange, evTextEntry, {context + QStringLiteral(" /version: ") + answer});
                log(refusal);
                continue;
            }
            pugi::xml_document version;
            // Being reachable is not enough: the certificate element is what StartDay() later
            // reads lastdate from.
            if (parseXml(a.bytes, version) && version.document_element().child("certificate"))
                return {r.host, r.port, base};
        } catch (const std::exception &e) {
            // This entry cannot serve; the next one may.
            LogError(context, QString::fromUtf8(e.what()));
        }
    }
    log(GetCaption(msgNoServerInfo));
    throw EExchange(QStringLiteral("Не найден подходящий адрес (url)"));
}

// Asks for the changes after the last one known, applies them to the store and returns the date of
// a requested clean, if there is one. The clean is not done here; Synchronise() passes the date on
// once the uploads are over.
std::optional<QDate> TInProcessExchange::Changes(const Server &server)
{
    bool ok = false;
    qint64 lastChange = m_store.ReadOption(LocalStore::CommonUser, QStringLiteral("lastChange")).toLongLong(&ok);
    // A missing or non-numeric option counts as change 0, so the request goes out with
    // lastKnownChange=0.
    if (!ok)
        lastChange = 0;
    const QByteArray query = QueryText();
    Request r;
    r.host = server.host;
    r.port = server.port;
    r.object = server.base + ExchangeNote::RequestPath(ExchangeNote::Request::Changes) + QLatin1Char('?') + QString::fromLatin1(query)
               + QStringLiteral("&lastKnownChange=") + QString::number(lastChange);
    r.body = query;
    const Answer a = HttpsAside::Fetch(r, RequestPauseMs);
    if (a.failedStep)
        transportFailure(a, ExchangeNote::RequestPath(ExchangeNote::Request::Changes), msgChangesConnectFailed, msgChangesSendFailed);
    // Applied as the chain of worker steps applies them; a failure ends the whole run.
    const TChangeStepOutcome outcome = ApplyChangeAnswer(m_store.db(), a.bytes);
    for (const QString &line : outcome.lines)
        log(line);
    // The page is told before the outcome is checked, because a step that failed may still have
    // applied or removed some records, and the page would otherwise show the old ones.
    if (registerChanged && (outcome.report.applied || outcome.report.removed))
        registerChanged();
    if (!outcome.ok)
        throw EExchange(outcome.report.error.isEmpty() ? ExchangeNote::RequestFailedLine(ExchangeNote::Request::Changes)
                                                       : outcome.report.error);
    return outcome.clean;
}

// Returns the raw bytes and throws only on a transport failure. Refusals and malformed XML are
// left to the callers: StartDay() reads the last date from the answer, Updates() the offered
// updates.
QByteArray TInProcessExchange::Version(const Server &server)
{
    const QByteArray query = QueryText();
    Request r;
    r.host = server.host;
    r.port = server.port;
    r.object = server.base + ExchangeNote::RequestPath(ExchangeNote::Request::Version) + QLatin1Char('?') + QString::fromLatin1(query);
    r.body = query;
    const Answer a = HttpsAside::Fetch(r, RequestPauseMs);
    if (a.failedStep)
        transportFailure(a, ExchangeNote::RequestPath(ExchangeNote::Request::Version), msgExchangeFailed, msgExchangeFailed);
    return a.bytes;
}

// Decides from which day the upload begins. The server's lastdate is the starting point, and
// ClampStartDay() settles the final day against the local store.
QDate TInProcessExchange::StartDay(const Server &server)
{
    const QByteArray bytes = Version(server);
    const QString answer = QString::fromUtf8(bytes);
    pugi::xml_document document;
    // XML comes first: an answer that cannot be parsed is reported as a server problem, even if
    // its text would also read as a refusal.
    if (!parseXml(bytes, document))
        throw EExchange(GetCaptionFmt(msgExchangeStepFailed, {QStringLiteral("ответ не является документом XML\n") + kServerFailure}));
    if (const QString refusal = ServerErrorText(answer); !refusal.isEmpty()) {
        WriteEventLog(evAuditFailure, ecExchange, evTextEntry, {kContext + QStringLiteral(" /version (DM.GetErrorFromServer) ") + answer});
        throw EExchange(refusal);
    }
    const QString lastDate =
        QString::fromUtf8(document.document_element().child("certificate").child("lastdate").text().get());
    QDate day;
    // An absent or blank lastdate is allowed and leaves day invalid for ClampStartDay() to handle.
    // A date that is present but unreadable throws, so that a damaged value is not mistaken for an
    // absent one.
    if (!lastDate.trimmed().isEmpty()) {
        day = parseDay(lastDate);
        if (!day.isValid())
            throw EExchange(GetCaptionFmt(msgLastDateUnreadable, {lastDate}));
    }
    return ClampStartDay(m_store.db(), day);
}

// Uploads one packet and returns true only for status 0. Status 0 records the carried
// certificates; status 1 logs the server's remarks, records them too and returns false; another
// status, say 2, logs the remarks and throws with nothing recorded. The carried list must describe
// exactly the certificates in the packet, because it is what gets marked as held by the server.
bool TInProcessExchange::Save(const Server &server, const QByteArray &packet, const QList<CertificateStamp> &carried)
{
    Request r;
    r.verb = QStringLiteral("POST");
    r.host = server.host;
    r.port = server.port;
    r.object = server.base + ExchangeNote::RequestPath(ExchangeNote::Request::Save);
    // The packet is binary and travels as a form field, so it has to be encoded; a raw "&" in it
    // would end the field early.
    r.body = QueryText() + "&certBody=" + UrlEncode(packet, true);
    r.kind = NetLimits::RequestKind::Transfer;
    const Answer a = HttpsAside::Fetch(r, RequestPauseMs);
    if (a.failedStep) {
        log(QStringLiteral("server:") + server.host);
        log(QStringLiteral("port:") + QString::number(server.port));
        transportFailure(a, ExchangeNote::RequestPath(ExchangeNote::Request::Save), msgExchangeFailed, msgExchangeFailed);
    }
    pugi::xml_document reply;
    // Read as the worker reads it.
    const std::optional<int> parsed = parseXml(a.bytes, reply) ? SaveAnswerStatus(a.bytes) : std::nullopt;
    // The 0 put in for an unreadable answer is not a success: the check that follows throws before
    // status is used.
    const int status = parsed.value_or(0);
    if (!parsed) {
        log(QStringLiteral("server:") + server.host);
        log(QStringLiteral("port:") + QString::number(server.port));
        throw EExchange(GetCaptionFmt(msgExchangeStepFailed, {QStringLiteral("ответ на отправку не понят")}));
    }
    if (status != 0) {
        WriteEventLog(evError, ecExchange, evServerFailure,
                      {kContext, QStringLiteral("submit certs (Скрипт сообщает об ошибке):"), QString::fromUtf8(a.bytes)});
        // The server names certificates by blank; the carried list turns these into the references
        // shown in the log.
        const auto nameOf = [&carried](const QString &blank) { return ReferenceOfBlank(carried, blank); };
        for (const QString &line : SaveAnswerRemarks(a.bytes, nameOf))
            log(line);
    }
    if (status != 0 && status != 1)
        throw EExchange(QStringLiteral("неприемлемые ошибки в сертификатах"));
    // Accepted (with remarks or without): the central database holds these states now. A record
    // that fails only keeps them from a clean until they are sent again.
    try {
        CentralCopy::Record(m_store.db(), carried);
    } catch (const std::exception &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
        log(QStringLiteral("Не удалось отметить принятые сервером сертификаты: ") + QString::fromUtf8(e.what()));
    }
    return status == 0;
}

// Walks the days that have something to send, from start onwards, one packet a day. An exception
// from a stop or from Save() leaves the loop before LastSync is written, so an interrupted upload
// does not count as a synchronisation. Days already accepted keep their record from Save().
void TInProcessExchange::SendDays(const Server &server, const QDate &start)
{
    qint64 day = Platform::Sql::dayNumber(start);
    for (;;) {
        std::optional<qint64> next;
        {
            // The connection lives only for this lookup. It is closed before the packet is built
            // and sent, so it is not held open across a slow request or while Save() writes to the
            // store.
            Platform::Sql::Connection db = LocalStore::openReadOnly(m_store.path());
            next = CertificateRows(db).NextDay(day);
        }
        if (!next)
            break;
        stopPoint();
        const QString dayText = Platform::Sql::dateText(Platform::Sql::dateFromDayNumber(double(*next)));
        log(GetCaptionFmt(msgPreparingDay, {dayText}));
        QList<CertificateStamp> carried;
        // Each day carries the counts of the register as it stands when the day goes.
        const QByteArray packet =
            TPacketBuilder::ForStore(m_store.path(), m_identity.chamber, m_identity.workstation).GetChangedOn(*next, &carried);
        // A day may yield no packet; it is skipped without a request, and the loop still moves on.
        // The result of Save() is not needed, as acceptance with remarks also lets the next day
        // go.
        if (!packet.isEmpty()) {
            log(GetCaptionFmt(msgSendingDay, {dayText}));
            Save(server, packet, carried);
        }
        // Stepping past the handled day keeps the loop from finding it again: after day 45003 the
        // search goes on from 45004.
        day = *next + 1;
    }
    log(QStringLiteral("Все сертификаты переданы"));
    // Reached only when no further day is found, even if there was nothing to send at all.
    m_store.SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"),
                       QString::number(DateToDayNumber(Platform::today())));
}

// A one-time pass: once the done option is true, later runs return at once. Progress is saved
// after each certificate accepted without remarks, so if the run stops after id 41, the next one
// starts its query from 41. The done option is written only after the whole list has been gone
// through.
void TInProcessExchange::ResendIssued(const Server &server)
{
    if (m_store.ReadBoolOption(LocalStore::CommonUser, kResent, false))
        return;
    bool ok = false;
    qint64 from = m_store.ReadOption(LocalStore::CommonUser, kResentUpTo).toLongLong(&ok);
    if (!ok)
        from = 0;
    // Issued certificates created before their last change: sent once more, one at a time. The
    // recorded creation date stays as it is; the pass remembers how far the server took them.
    QList<qint64> ids;
    {
        Platform::Sql::Connection db = LocalStore::openReadOnly(m_store.path());
        ids = ExchangeRows::IssuedChangedAfterCreation(db, from);
    }
    for (const qint64 id : ids) {
        stopPoint();
        QList<CertificateStamp> carried;
        const QByteArray packet =
            TPacketBuilder::ForStore(m_store.path(), m_identity.chamber, m_identity.workstation).GetOne(id, &carried);
        // Acceptance with remarks returns false and does not move the saved position; a rejection
        // throws out of the pass.
        if (Save(server, packet, carried))
            m_store.SaveOption(LocalStore::CommonUser, kResentUpTo, QString::number(id));
    }
    m_store.SaveBoolOption(LocalStore::CommonUser, kResent, true);
}

// Finds a server and streams its restore archive into the file given by the caller. The file is
// only filled here, not committed: on success the caller gives it a name, and on an exception it
// is left uncommitted.
void TInProcessExchange::DownloadRestore(const QString &context, TThreadWindow *window, TDownloadFile &file)
{
    Hello(context);
    const Server server = FindServerAddress(Hello(context), context);
    TDownloadProgress progress(window);
    Request r;
    r.host = server.host;
    r.port = server.port;
    r.object = server.base + ExchangeNote::RequestPath(ExchangeNote::Request::Restore) + QLatin1Char('?') + QString::fromLatin1(QueryText());
    r.body = QueryText();
    r.kind = NetLimits::RequestKind::Transfer;
    // The callbacks hold references to progress and file. This works because Fetch() returns only
    // when the transfer is over, while both still exist.
    r.onLength = [&progress](qint64 length) { progress.Start(length); };
    r.onPortion = [&progress](qint64 portion) { progress.Add(portion); };
    r.sink = [&file](const char *data, qint64 size) { file.Write(data, size); };
    const Answer a = HttpsAside::Fetch(r, 2 * RequestPauseMs);
    if (a.failedStep)
        transportFailure(a, ExchangeNote::RequestPath(ExchangeNote::Request::Restore), msgDownloadConnectFailed, msgDownloadSendFailed, context);
    // Only the server's packet is kept: an error page saved as the restore file would look
    // like a damaged register later.
    if (!LooksLikeZipArchive(file.Head(), file.Tail()))
        throw EExchange(QStringLiteral("ответ сервера не является архивом данных (%1 байт)").arg(file.Size()));
}

// Fetches the updates the server offers and returns their list, which synchronised() hands to the
// updater. A throw at one item means no list is returned, so no restart takes place with a partly
// fetched set.
QStringList TInProcessExchange::Updates(const Server &server)
{
    log(GetCaption(msgCheckingUpdates));
    const QByteArray answer = Version(server);
    WriteEventLog(evInformation, ecProgress, evTextEntry, {QString::fromUtf8(answer)});
    const TUpdateStepList step =
        BuildSyncUpdateList(answer, installedVersions ? installedVersions() : TInstalledVersions());
    // The lines are logged before ok is checked, so the details of a failed step reach the page
    // ahead of the general error.
    for (const QString &line : step.lines)
        log(line);
    if (!step.ok)
        throw EExchange(QStringLiteral("Сбой при обновлении"));
    if (!step.list.offered)
        log(GetCaption(msgNoServerInfo));
    for (const QString &text : step.list.items) {
        QString why;
        const std::optional<TUpdateItem> item = ParseUpdateItem(text, why);
        // The list holds only items this check passed; nothing is fetched otherwise.
        if (!item)
            throw EExchange(QStringLiteral("элемент обновления отвергнут: ") + why);
        // The stop is checked after the item is parsed and before its download, so a stopped run
        // does not begin another file.
        stopPoint();
        log(UpdateFetchLine(text));
        FetchUpdate(server, *item);
    }
    return step.list.items;
}

// Downloads one item, has it installed and then notes its version. The path comes from the item
// itself and is used without server.base, unlike the other requests made to this server.
void TInProcessExchange::FetchUpdate(const Server &server, const TUpdateItem &item)
{
    // Under its own name in DownLoad whole or not at all, as the worker keeps it.
    TDownloadFile file(JoinPath(Platform::appPath(QStringLiteral("DownLoad")), item.fileName), 0600);
    Request r;
    r.host = server.host;
    r.port = server.port;
    r.object = item.urlPath;
    r.body = QueryText();
    r.kind = NetLimits::RequestKind::Transfer;
    // Limits how much may arrive for this item, so a wrong or endless answer cannot fill the disk.
    r.maxAnswerBytes = UpdateAnswerLimit(item, 0);
    r.sink = [&file](const char *data, qint64 size) { file.Write(data, size); };
    Answer a;
    try {
        a = HttpsAside::Fetch(r, RequestPauseMs);
    } catch (const EbnHttpsException &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
        throw EExchange(QStringLiteral("Ошибка получения файла"));
    }
    if (a.failedStep)
        transportFailure(a, item.urlPath, msgUpdateConnectFailed, msgUpdateSendFailed);
    const TUpdateInstalled installed =
        InstallUpdate(item, file, UpdaterPath(), [](const QString &why) { LogError(kContext, why); });
    // The version is stored only after InstallUpdate() has returned. Were it stored earlier, a
    // failed installation would leave the program believing it has the new version. Items without
    // an option name store nothing.
    if (!installed.option.isEmpty())
        m_store.SaveOption(LocalStore::CommonUser, installed.option, item.version);
    if (installed.updaterReplaced)
        WriteEventLog(evSuccess, ecExchange, evTextEntry, {QStringLiteral("файл RebootQZ7.exe обновлён с сервера")});
}

// Ends the run by exception if a stop was asked for. With no stopped callback set, as in the
// restore download, it does nothing. A request already under way is not interrupted.
void TInProcessExchange::stopPoint() const
{
    if (stopped && stopped())
        throw EExchangeStopped();
}

// The order matters. Server changes go in before the start day is worked out and local days are
// sent, and the clean waits for the uploads so that local changes reach the server before records
// are removed. LastSync is already written by SendDays(), so a later failure in cleaning,
// resending or updating is reported but does not take it back.
QStringList TInProcessExchange::Synchronise()
{
    Hello(kContext);
    const QString hello = Hello(kContext);
    const Server server = FindServerAddress(hello, kContext);
    // Stopped after the server's answer: nothing of the central side is applied then.
    stopPoint();
    const std::optional<QDate> clean = Changes(server);
    stopPoint();
    const QDate start = StartDay(server);
    SendDays(server, start);
    const TChangeReport cleaned = TServerChanges(m_store.db(), kContext).CleanAfterUploads(clean);
    for (const QString &line : cleaned.CleanLines())
        log(line);
    // As in Changes(), the page learns of removed records before an error of the clean is thrown.
    if (registerChanged && cleaned.removed)
        registerChanged();
    if (!cleaned.error.isEmpty())
        throw EExchange(cleaned.error);
    ResendIssued(server);
    return Updates(server);
}

// Starts a run only when the page is idle. Hooks are called here, on the page's side, and their
// values copied into the aside work, which must not touch the page directly.
void TfSync::aStartExecute()
{
    if (!idle())
        return;
    beginRun();
    status(GetCaption(msgSyncStarted));
    m_stopped = false;
    setRunning(true);
    // The exchange runs aside on a connection of its own to the store, as the worker would; what
    // it says and the register's news come back to this page, "Прервать" reaches it through
    // the flag, and a closed page stops it between requests.
    m_exchangeStopped = std::make_shared<std::atomic_bool>(false);
    const QString storePath = m_store.path();
    const ExchangeIdentity identity = m_hooks.identity ? m_hooks.identity() : ExchangeIdentity();
    const TInstalledVersions installed = m_hooks.installedVersions ? m_hooks.installedVersions() : TInstalledVersions();
    Platform::RunAside(
        this,
        [this, storePath, identity, installed, stop = m_exchangeStopped](const Platform::ToCaller &toPage) {
            LocalStore store(storePath);
            store.connect();
            TInProcessExchange exchange(store, identity);
            // The page's log is reached only through toPage, since this lambda is called from the
            // aside work; the line is copied because the call may run later.
            exchange.log = [this, toPage](const QString &line) { toPage([this, line] { log(line); }); };
            exchange.stopped = [stop] { return stop->load(); };
            exchange.registerChanged = [this, toPage] {
                toPage([this] {
                    if (m_hooks.registerChanged)
                        m_hooks.registerChanged();
                });
            };
            exchange.installedVersions = [installed] { return installed; };
            return exchange.Synchronise();
        },
        [this](Platform::AsideResult<QStringList> result) { synchronised(result); });
}

// Back on the page's side. take() returns the update list or throws again what the aside work
// threw, and a stop is caught ahead of other exceptions so that it is not logged as an error.
void TfSync::synchronised(Platform::AsideResult<QStringList> &result)
{
    bool failed = false;
    bool stopped = false;
    QString error;
    QStringList updates;
    try {
        updates = result.take();
    } catch (const EExchangeStopped &e) {
        stopped = true;
        error = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    }
    // Done before the outcome is looked at, so the page is released whether the run ended, failed
    // or was stopped.
    m_exchangeStopped.reset();
    setRunning(false);
    status(QString());
    // One end line: stopped, failed or ended.
    if (stopped) {
        log(error);
        return;
    }
    if (failed) {
        LogError(QStringLiteral("Sync.TfSync.aStartExecute()"), error);
        log(error);
        status(GetCaption(msgActionEndedWithError));
        log(QStringLiteral("Зафиксирована ошибка синхронизации."));
        return;
    }
    log(GetCaption(msgSyncEnded));
    if (updates.isEmpty())
        return;
    // The fetched updates are put in place by the updater, which needs this program closed.
    const TUpdaterStart started = RestartThroughUpdater(updates);
    if (started.started) {
        if (m_hooks.closeMain)
            m_hooks.closeMain();
        return;
    }
    for (const QString &line : started.Lines())
        log(line);
    status(started.error);
}

void TfSync::aLoadFromFileExecute()
{
    if (!idle())
        return;
    LoadFromFile();
}

// Downloads the restore archive from the server into an enciphered file. It does not check idle()
// itself, so the caller must have done so. Errors before the start and errors from the aside work
// both end in the same failed handler, which releases the page.
void TfSync::LoadFromFile()
{
    const QString context = QStringLiteral("Sync.TfSync.LoadFromFile");
    // Captures by value, apart from the page, because the completion handler calls it after this
    // function has returned.
    const auto failed = [this, context](const std::exception &e) {
        LogError(context + QStringLiteral("()"), QString::fromUtf8(e.what()));
        log(QString::fromUtf8(e.what()));
        log(GetCaption(msgActionEndedWithError));
        setRunning(false);
        status(QString());
    };
    beginRun();
    status(GetCaption(msgWorking));
    setRunning(true);
    const ExchangeIdentity identity = m_hooks.identity ? m_hooks.identity() : ExchangeIdentity();
    const QString folder = Platform::appPath(QStringLiteral("DownLoad"));
    // Enciphered as it arrives into a temporary file beside the default target; it takes the
    // name the user picks, and vanishes when the download fails or is not kept.
    const QString target = JoinPath(folder, QStringLiteral("DataFromServer.cod"));
    std::shared_ptr<TDownloadFile> file;
    try {
        // Checked before a request is made: without the key the file could not be enciphered, and
        // the download would be wasted.
        if (identity.key.isEmpty())
            throw EExchange(QStringLiteral("нет ключа установки для шифрования файла"));
        if (!FileIO::makePrivateFolder(folder))
            throw EFileError(("не удалось создать папку " + folder).toStdString());
        // Shared between the aside work, which writes it, and the completion handler, which
        // commits it. When the last holder lets go without a commit, the temporary file is
        // dropped.
        file = std::make_shared<TDownloadFile>(target, 0600, identity.key);
    } catch (const std::exception &e) {
        failed(e);
        return;
    }
    // The download runs aside with its wait window; the file is kept or dropped back here.
    Platform::RunAside(
        this,
        [this, storePath = m_store.path(), identity, context, file](const Platform::ToCaller &toPage) {
            // The download reads nothing of the store: its connection stays closed.
            LocalStore store(storePath);
            TInProcessExchange exchange(store, identity);
            exchange.log = [this, toPage](const QString &line) { toPage([this, line] { log(line); }); };
            TThreadWindow wait;
            wait.SetPosition(0);
            exchange.DownloadRestore(context, &wait, *file);
            // The value carries no news: success means that no exception was thrown, which take()
            // brings out in the completion handler.
            return true;
        },
        [this, failed, folder, target, file](Platform::AsideResult<bool> result) {
            try {
                // Comes before the question where to save, so the user is not asked for a place
                // when the download failed.
                result.take();
                WriteEventLog(evInformation, ecProgress, evTextEntry, {QCoreApplication::applicationFilePath()});
                WriteEventLog(evInformation, ecProgress, evTextEntry, {folder});
                const QString path = AskSaveFile(this, {QStringLiteral("TntSaveDialogFromServer"),
                                                        QStringLiteral("Куда сохранять результат?"), target,
                                                        QStringLiteral("cod"), {}});
                // An empty path means the user cancelled. This is not an error: the file stays
                // uncommitted and the page returns to idle without a message.
                if (!path.isEmpty()) {
                    file->CommitAs(path);
                    log(GetCaption(msgDownloadSaved));
                }
            } catch (const std::exception &e) {
                failed(e);
                return;
            }
            setRunning(false);
            status(QString());
        });
}
