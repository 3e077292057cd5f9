// TQel: installation identity, identity query, the request frame of the central server and hello.
#include "worker/Qel.h"

#include "worker/QelOperation.h"
#include "worker/WorkerLog.h"

#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/net/ExchangeNote.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"


#include <string_view>

namespace {

// Narrower than toInt, which tolerates surrounding blanks: the scan lets through ASCII digits and
// one sign in front. "443" and "-1" parse, while "443 " and "4-3" are refused with value left as
// it was.
bool ParseDecimal(const QString &text, int &value)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // isDigit also accepts the decimal digits of other scripts, so the code point test limits
        // them to ASCII. A sign passes at index 0 and nowhere else.
        if (!(c.isDigit() && c.unicode() < 0x80) && !(i == 0 && (c == u'-' || c == u'+')))
            return false;
    }
    bool ok = false;
    // A lone "+" or a number beyond the range of int survives the scan and fails here. toInt then
    // sets value to 0, so callers must look at the result first.
    value = text.toInt(&ok, 10);
    return ok;
}

// A value the identity must have; its absence makes every request meaningless.
Field RequiredField(const DataSet &identity, const char *name)
{
    const Field field = identity.FindField(QLatin1String(name));
    // A column that is absent and one that holds null are treated alike, and the message names the
    // value so that a damaged i.cod can be diagnosed.
    if (!field.IsValid() || field.IsNull())
        throw EQelError(QStringLiteral("i.cod: в данных установки нет значения %1").arg(QLatin1String(name)));
    return field;
}

} // namespace

QString TQel::DataFile(const QString &name)
{
    return Platform::dataDir() + QLatin1Char('/') + name;
}

// Either all five members are filled or an exception leaves the constructor, so the methods of an
// existing object use the identity without testing it.
TQel::TQel()
{
    const QString path = DataFile(QStringLiteral("i.cod"));
    DataSet identity;
    try {
        LoadDataSetFromFile(path, identity, true);
    } catch (const std::exception &e) {
        // Loader errors of whatever std::exception type are turned into EQelError with the file's
        // name in front.
        throw EQelError(QStringLiteral("i.cod: ") + QString::fromUtf8(e.what()));
    }
    if (identity.IsEmpty())
        throw EQelError(QStringLiteral("i.cod: в данных установки нет ни одной записи"));
    // The identity is taken from the first record; further records are ignored.
    identity.First();
    m_tppn = RequiredField(identity, "tppn").AsInteger();
    m_numLocale = RequiredField(identity, "NumLocale").AsInteger();
    m_tppk = RequiredField(identity, "tppk").AsAnsiString();
    m_sadr = RequiredField(identity, "sadr").AsString();
    m_sport = RequiredField(identity, "sport").AsInteger();
}

// With an empty what, the reason comes from the connection, so the call must be made while the
// connection still holds its failure. A note that cannot be written is logged and not thrown,
// which lets the caller's own error carry on.
void TQel::NoteFailure(const THttpsConnection &connection, const ExchangeNote::Endpoint &endpoint, const QString &what)
{
    const QString reason = what.isEmpty() ? FailureForClerk(connection) : what;
    try {
        // The last arg call fills %3 and %4 in one pass, so a percent sequence inside
        // endpoint.name is not mistaken for the place of the reason.
        SaveStrToFile(QStringLiteral("Сервер %1:%2, %3: %4")
                          .arg(connection.ServerName())
                          .arg(connection.Port)
                          .arg(endpoint.name, reason)
                          .toUtf8(),
                      ExchangeNote::Path());
    } catch (const std::exception &e) {
        QelOperation::Error(QStringLiteral("exchange.err: ") + QString::fromUtf8(e.what()));
    }
}

QByteArray TQel::IdentityQuery(const QString &programVersion) const
{
    return "tppn=" + QByteArray::number(m_tppn) + "&plcn=" + QByteArray::number(m_numLocale) + "&tppk="
           + PercentEncodeUnreserved(m_tppk) + "&pver=" + PercentEncodeUnreserved(Platform::toCp1251(programVersion));
}

// Hello sets up its connection by itself because its address comes from i.cod, whereas
// PrepareRequest takes a server entry such as the one in params.txt. Each failed step throws to
// the single catch below, which logs it and returns kHelloFailed.
int TQel::ExecuteHello(const QString &programVersion)
{
    try {
        THttpsConnection connection;
        connection.SetRequestBody(IdentityQuery(programVersion));
        connection.UserAgent = QStringLiteral("QZ7");
        connection.CertSubject = QStringLiteral("QZ7");
        connection.SetServerName(GetHostFromUrl(m_sadr));
        connection.Port = m_sport;
        // The identity travels in the body alone; "/base/" + "/sync/hello" becomes one path.
        connection.ObjectName = StrTran(GetPathFromUrl(m_sadr) + ExchangeNote::RequestPath(ExchangeNote::Request::Hello),
                                        QStringLiteral("//"), QStringLiteral("/"), 1, 0);
        const ExchangeNote::Endpoint endpoint = ExchangeNote::EndpointOf(ExchangeNote::Request::Hello, connection.ObjectName);
        if (!connection.ConnectToHttpsServer(QStringLiteral("GET"))) {
            // The note has to be left before the throw: the connection is local to the try block
            // and is gone by the time the catch runs.
            NoteFailure(connection, endpoint);
            throw EQelError(QStringLiteral("ConnectToHttpsServer: ") + connection.LastErrorMessage());
        }
        if (!connection.SendHttpsRequest()) {
            NoteFailure(connection, endpoint);
            throw EQelError(QStringLiteral("SendHttpsRequest: ") + connection.LastErrorMessage());
        }
        // The bytes as they came: decoding and encoding again would drop a byte-order mark and
        // replace any byte that is not UTF-8.
        const QByteArray answer = QelOperation::ReadAnswer(connection, endpoint);
        // An empty answer is stored for the window to say so; any other answer must be the
        // server's hello (or its refusal), else the last good hello.xml stays.
        if (!answer.isEmpty()) {
            const QString problem =
                QelOperation::AnswerProblem(QelOperation::Answer::Hello, connection.ResponseContentType(), answer);
            if (!problem.isEmpty()) {
                // The exchange itself succeeded here, so the connection has no failure to describe
                // and the reason is passed explicitly.
                NoteFailure(connection, endpoint, QelOperation::kWrongAnswer);
                throw EQelError(QStringLiteral("ReadResponseBytes: ") + problem + QStringLiteral(": ")
                                + QelOperation::LogText(answer));
            }
        }
        // The refusal goes to hello.xml for its readers; another word of the server's own ends
        // the step here, told with the server.
        if (!IsServerErrorPacket(answer)
            && QelOperation::TellServerMessage(connection, QStringLiteral("TQel.ExecuteHello"), endpoint.path, endpoint, answer))
            throw EQelError(QStringLiteral("ReadResponseBytes: ответ сервера — его сообщение, а не приветствие"));
        // Saving comes after every check, so a rejected answer cannot replace the stored file.
        // kHelloDone means that an answer was stored, not that the server accepted the
        // workstation.
        SaveStrToFile(answer, DataFile(QStringLiteral("hello.xml")));
        return kHelloDone;
    } catch (const std::exception &e) {
        Quillon::WriteEventLog(evError, ecProgress, evTextEntry,
                               {QStringLiteral("ошибка = ") + QString::fromUtf8(e.what())});
        return kHelloFailed;
    }
}

QString TQel::GetErrorFromServer(const QString &answer)
{
    try {
        return ServerErrorText(answer);
    } catch (const EServerAnswerError &e) {
        // Callers have one exception type to handle, whichever parser raised the error.
        throw EQelError(QString::fromUtf8(e.what()));
    }
}

QString TQel::ServerPath(const QString &path)
{
    QString result = path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        result = QLatin1Char('/') + path.mid(slash + 1);
    else if (!path.isEmpty())
        result = QLatin1Char('/') + path;
    // Request paths begin with "/", so a slash kept here would be doubled. A path of "/" becomes
    // empty, and "/version" is then requested from the root.
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// Nothing is encoded here, so the query must arrive already percent-encoded. An empty one, as the
// upload passes, leaves out the "?" too.
QString TQel::RequestObject(const TServerEntry &server, const QString &path, const QByteArray &query)
{
    QString object = ServerPath(server.path) + path;
    if (!query.isEmpty())
        object += QLatin1Char('?') + QString::fromLatin1(query);
    return object;
}

TServerEntry TQel::ReadServerParams()
{
    const QByteArray text = LoadFileToStr(DataFile(QStringLiteral("params.txt")));
    TServerEntry server;
    server.host = Platform::fromCp1251(GetToken(text, ",", 1));
    const QString port = Platform::fromCp1251(GetToken(text, ",", 2));
    // An empty port is refused as well, so a server entry never leaves here with the default port
    // 0 standing in for an unreadable one.
    if (!ParseDecimal(port, server.port))
        throw EQelError(QStringLiteral("params.txt: порт «%1» — не целое число").arg(port));
    server.path = Platform::fromCp1251(GetToken(text, ",", 3));
    return server;
}

// Nothing escapes the separators, so a comma inside the host would shift the fields when
// ReadServerParams splits the line.
void TQel::WriteServerParams(const TServerEntry &server)
{
    SaveStrToFile(Platform::toCp1251(server.host) + ',' + QByteArray::number(server.port) + ','
                      + Platform::toCp1251(server.path),
                  DataFile(QStringLiteral("params.txt")));
}

// ObjectName is left to the caller, who must set it before OpenAndSend. A caller that wants
// another answer cap sets MaxAnswerBytes after this call, since ApplyLimits would overwrite it.
void TQel::PrepareRequest(THttpsConnection &connection, const TServerEntry &server, const QByteArray &body,
                          NetLimits::RequestKind kind)
{
    // The one place where a request gets the deadline and the answer cap of its kind.
    connection.ApplyLimits(kind);
    connection.SetRequestBody(body);
    connection.SetServerName(server.host);
    connection.Port = server.port;
    connection.CertSubject = QStringLiteral("QZ7");
}

// Success means the request went out; reading and judging the answer stays with the caller.
bool TQel::OpenAndSend(THttpsConnection &connection, const QString &verb, const QString &context,
                       const ExchangeNote::Endpoint &endpoint, const QString &labelSeparator) const
{
    const auto fail = [&](const char *step) {
        NoteFailure(connection, endpoint);
        // For the path "/save" and the default separator the label reads "/save
        // (Syn.SendHttpsRequest)"; ExecuteUpdate passes an empty separator and gets no blank.
        Quillon::WriteEventLog(evError, ecExchange, evServerFailure,
                               {context, endpoint.path + labelSeparator + QStringLiteral("(Syn.%1)").arg(QLatin1String(step)),
                                connection.LastErrorMessage()});
        return false;
    };
    if (!connection.ConnectToHttpsServer(verb))
        return fail("ConnectToHttpsServer");
    if (!connection.SendHttpsRequest())
        return fail("SendHttpsRequest");
    return true;
}
