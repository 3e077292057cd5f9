// TQel: the object every central-server operation of the worker runs on. It holds the
// installation identity read from data/i.cod, builds the identity query of the requests, frames
// the requests to the central server (server entry, path rule, failure entries) and performs the
// operations: hello (Qel.cpp); version, changes and the upload of one day (QelExchange.cpp);
// the restore and update downloads and the options access (QelDownloads.cpp).
#pragma once
#include "Globals/common/WorkerProtocol.h"
#include "Globals/net/ExchangeNote.h"
#include "Globals/net/NetLimits.h"
#include "Globals/text/TobrinWin.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>
#include "Platform/messages/EventIds.h"

struct CertificateStamp;

class THttpsConnection;

namespace Platform::Sql {
class Connection;
}

// The identity or a file the operations need cannot be read, or an answer cannot be parsed.
class EQelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit EQelError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The expert's part of a project call, from the command line.
struct TProjectCall
{
    QString expertLogin;
    QString expertPassword;
    QString userLogin;
    qint32 certNumber = 0;
    QString expertName;
};

// One central database server: as a cdb element of the hello answer gives it, and as
// data/params.txt keeps the one chosen.
struct TServerEntry
{
    QString host;
    int port = 0;
    QString path;
};

class TQel
{
public:
    // Reads data/i.cod under the program folder, deciphered with the default key; raises EQelError
    // when it is missing, cannot be deciphered or parsed, or lacks one of tppn, NumLocale, tppk,
    // sadr and sport (the numbers must be decimal integers).
    TQel();

    int ChamberNumber() const { return m_tppn; }
    int WorkstationNumber() const { return m_numLocale; }
    const QByteArray &ChamberKey() const { return m_tppk; }
    const QString &ServerAddress() const { return m_sadr; }
    int ServerPort() const { return m_sport; }

    // "tppn=" n "&plcn=" n "&tppk=" key "&pver=" version. The key and the version are
    // percent-encoded byte by byte outside A-Z a-z 0-9 - . _ ~ (ordinary keys and "1.6.1.8"
    // stay as they are; "+", "&", "=" and blanks can no longer break the query apart).
    QByteArray IdentityQuery(const QString &programVersion) const;

    // Hello (operations 2, 3 and 5): GET <path of sadr>/sync/hello on the host of sadr at port
    // sport, the identity query as the body only, user agent "QZ7". The answer's bytes go to
    // data/hello.xml as they arrived, atomically (an authorisation-failure answer too: its
    // readers check it; an empty answer too, for the window to say so). Any other answer must
    // be a <hello> document (QelOperation::AnswerProblem). 0 done; -1 failed: entry "ошибка = "
    // + "ConnectToHttpsServer: ", "SendHttpsRequest: " or "ReadResponseBytes: " +
    // "[ErrorCode n]text" or what is wrong with the answer (or the file's error); the old
    // hello.xml stays.
    int ExecuteHello(const QString &programVersion);

    // The reason of the central server's authorisation failure (dataPacket name="authfailed"):
    // the text of its message child, " " when that is missing or empty; empty for any other
    // answer. Raises EQelError when the answer is not well-formed XML. No DTD is read and no
    // entity is expanded.
    static QString GetErrorFromServer(const QString &answer);

    // ---- Version, changes and the upload of one day ------------------------------------------

    // Server N (from 1) = the N-th cdb of data/hello.xml: data/params.txt names it, then GET
    // <path>/version?<query>; a version answer (QelOperation::AnswerProblem) goes to
    // data/version.xml. -1 done; N this server failed (transport, status, refusal, an answer
    // that is not a version answer) and another cdb follows; -2 no N-th server or it was the last, an
    // unusable hello answer (protocol version not 2), or an unexpected error.
    int ExecuteVersion(const QString &programVersion, int ordinal);
    // GET <path>/changes?<query>&lastKnownChange=n on the server of params.txt; the answer goes
    // to data/change.xml (an empty answer too: the window says the server sent nothing). 0 done;
    // -1 failed (transport, status, refusal, an answer that is not an XML change list; the old
    // change.xml stays).
    int ExecuteChange(const QString &programVersion, qint32 lastKnownChange);
    // Sends the first day on or after the given one that has certificates other than drafts:
    // its packet (built here from the store, opened read-only) goes to data/sync.xml and as
    // certBody of a POST to <path>/save. The next day to ask for (the day sent + 1); -1 when no
    // day is left; -3 on an error (the day is sent again next time). A certificate that cannot
    // be written stops the day; its registration number and reason go to data/sync.err.
    int ExecutePostDay(const QString &programVersion, qint32 day);
    // The packet of the certificates of that day (LastDate), empty when it has none; written
    // (when given) gets the certificates it carries with their stamps. Raises
    // CertPacket::ERowError for a certificate that cannot be written, ESQLiteError for the store.
    QByteArray GetXMLData(Platform::Sql::Connection &db, qint64 day, const QString &programVersion,
                          QList<CertificateStamp> *written = nullptr) const;

    // ---- Downloads and options ---------------------------------------------------------------

    // GET <path>/restore?<query> with the wait window's progress; the answer must be a zip
    // archive. The user chooses the file (default DownLoad/DataFromServer.cod); the answer is
    // written there enciphered with the chamber key. 0 done; -1 failed; -2 cancelled (nothing
    // written).
    int ExecuteRestore(const QString &programVersion);
    // Fetches the file of one update item ("kind%/url/path/name*version") into DownLoad/name;
    // for the kind "restorator" replaces the updater RebootQZ7.exe from the archive, and for
    // "restorator" and "support" records the version in the options. index + 1 when done;
    // raises EQelError on every failure (logged first).
    int ExecuteUpdate(const QString &programVersion, qint32 index, const QString &item);

    // One option row of data/QZ7.sqb; a store that does not exist is never created. The writer
    // reports its failure (warning entry, old row kept) by false; the reader gives the empty text.
    static bool SaveOption(const QString &user, const QString &name, const QString &value);
    // Kept beside the worker's option access; no caller in this build.
    static QString ReadOption(const QString &user, const QString &name);

    // ---- The project service (QelService.cpp) -------------------------------------------------

    // GET of the description from each qel element of data/hello.xml in turn (host, port, path
    // + "?WSDL"); the first answer that is a service description goes to data/wsdl.xml. -1 done;
    // -2 when hello.xml is unusable or no address answered so (the old wsdl.xml stays).
    int ExecuteWSDL();
    // POST of the get envelope to the https address data/wsdl.xml names (no port: 443). The
    // answer goes to data/serv.xml unless it holds the service's Error, which is shown in a
    // message box like every transport failure. 0 done; -1 failed (old serv.xml kept). The
    // logged request has the password and the chamber key masked.
    int GetProject(const TProjectCall &call);

    // ---- The frame of the requests to the central server ----------------------------------

    // The server path of an entry: the text after its first "/" with "/" in front when it holds
    // one, otherwise the path with "/" in front (a request target must begin with one); then one
    // trailing "/" removed. "/a/b" -> "/a/b", "a/b" -> "/b", "cdb" -> "/cdb", "/cdb/" -> "/cdb".
    static QString ServerPath(const QString &path);

    // The object of a request: server path + the request's path, and for a GET "?" + query.
    static QString RequestObject(const TServerEntry &server, const QString &path, const QByteArray &query);

    // data/params.txt: "host,port,path" (8-bit). Reading raises EQelError (EFileError when the
    // file is missing) when the port is not a decimal integer; writing is atomic.
    static TServerEntry ReadServerParams();
    static void WriteServerParams(const TServerEntry &server);

    // Aims the connection at the server: host, port, client-certificate subject "QZ7", the
    // body (the client's default content type and user agent stay) and the deadline and answer
    // cap of the kind of request (a message, or a transfer: the day's packet, the downloads).
    static void PrepareRequest(THttpsConnection &connection, const TServerEntry &server, const QByteArray &body,
                               NetLimits::RequestKind kind = NetLimits::RequestKind::Message);

    // Opens the request with the verb and sends it. A failed step is logged
    // as evServerFailure (ecExchange, error) with the context, "<path> (Syn.ConnectToHttpsServer)"
    // or "<path> (Syn.SendHttpsRequest)" and "[ErrorCode n]text" (never the request's URL,
    // which carries the chamber's key), noted for the clerk, and gives false.
    bool OpenAndSend(THttpsConnection &connection, const QString &verb, const QString &context,
                     const ExchangeNote::Endpoint &endpoint, const QString &labelSeparator = QStringLiteral(" ")) const;

    // The clerk's line about a failed request, left in data/exchange.err for the synchronisation
    // page: the server (host and port, never the query, which holds the key), the request asked
    // in the clerk's words and what failed (what: Russian; empty: FailureForClerk of the
    // connection). The reader owns the file: the page removes it before its chain and once it
    // has told a note, so a run never removes the note of the run before it (a server that
    // failed before the next is asked).
    static void NoteFailure(const THttpsConnection &connection, const ExchangeNote::Endpoint &endpoint,
                            const QString &what = QString());

    // A file of the data folder under the program folder.
    static QString DataFile(const QString &name);

private:
    int m_tppn = 0;
    int m_numLocale = 0;
    QByteArray m_tppk;
    QString m_sadr;
    int m_sport = 0;
};
