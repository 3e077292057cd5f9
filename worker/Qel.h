// TQel: the object every central-server operation of the worker runs on. It holds the
// installation identity read from data/i.cod, builds the identity query of the requests, frames
// the requests to the central server (server entry, path rule, failure entries) and performs the
// hello exchange whose answer the later steps read from data/hello.xml.
#pragma once
#include <QByteArray>
#include <QString>

#include <stdexcept>

class THttpsConnection;

// The identity or a file the operations need cannot be read, or an answer cannot be parsed.
class EQelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit EQelError(const QString &message) : std::runtime_error(message.toStdString()) {}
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
    // readers check it). 0 done; -1 failed: entry "ошибка = " + "ConnectToHttpsServer: ",
    // "SendHttpsRequest: " or "ReadResponseBytes: " + "[ErrorCode n]text" (or the file's
    // error); the old hello.xml stays.
    int ExecuteHello(const QString &programVersion);

    // The reason of the central server's authorisation failure (dataPacket name="authfailed"):
    // the text of its message child, " " when that is missing or empty; empty for any other
    // answer. Raises EQelError when the answer is not well-formed XML. No DTD is read and no
    // entity is expanded.
    static QString GetErrorFromServer(const QString &answer);

    // ---- The frame of the requests to the central server ----------------------------------

    // The server path of an entry: the text after its first "/" with "/" in front when it holds
    // one, otherwise the path with "/" in front (a request target must begin with one); then one
    // trailing "/" removed. "/a/b" -> "/a/b", "a/b" -> "/b", "cdb" -> "/cdb", "/cdb/" -> "/cdb".
    static QString ServerPath(const QString &path);

    // The object of a request: server path + endpoint, and for a GET "?" + query.
    static QString RequestObject(const TServerEntry &server, const QString &endpoint, const QByteArray &query);

    // data/params.txt: "host,port,path" (8-bit). Reading raises EQelError (EFileError when the
    // file is missing) when the port is not a decimal integer; writing is atomic.
    static TServerEntry ReadServerParams();
    static void WriteServerParams(const TServerEntry &server);

    // Aims the connection at the server: host, port, client-certificate subject "QZ7", and the
    // body (the client's default content type and user agent stay).
    static void PrepareRequest(THttpsConnection &connection, const TServerEntry &server, const QByteArray &body);

    // Opens the request with the verb, pauses RequestPauseMs, sends it. A failed step is logged
    // as 0x40007500 (category 2, error) with the context, "<endpoint> (Syn.ConnectToHttpsServer)"
    // or "<endpoint> (Syn.SendHttpsRequest)" and "[ErrorCode n]text" (never the request's URL,
    // which carries the chamber's key), and gives false.
    bool OpenAndSend(THttpsConnection &connection, const QString &verb, const QString &context,
                     const QString &endpoint) const;

    // The pause between opening and sending a request to the central server.
    int RequestPauseMs = 1000;

    // A file of the data folder under the program folder.
    static QString DataFile(const QString &name);

private:
    int m_tppn = 0;
    int m_numLocale = 0;
    QByteArray m_tppk;
    QString m_sadr;
    int m_sport = 0;
};

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
QByteArray PercentEncodeUnreserved(const QByteArray &bytes);
