// THttpsConnection: one libcurl transfer driven through a multi handle, so that sending stops
// at the answer's status and the body is read (with progress events) by the read operations.
#include "Globals/net/bnMsInternet.h"

#include "Globals/net/CurlFailureText.h"
#include "Globals/net/HttpsTls.h"
#include "Globals/net/MultipartFormData.h"
#include "Globals/net/NetLimits.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>
#include <pugixml.hpp>

#include <deque>
#include <mutex>
#include <string_view>

namespace {

// Runs one HTTPS request at a time over libcurl and reads the server's XML answers for refusals,
// statuses and remarks. ConnectToHttpsServer checks the address and prepares a fresh Transfer,
// SendHttpsRequest sends it and returns once the body starts or the transfer ends, and a read
// operation then takes the body through Drain. The libcurl callbacks collect bytes and header
// facts in the Transfer, which the connection owns until the next connect or CloseHandles.
// Failures are kept in LastError as a libcurl code or an HTTP status, and FailureForClerk puts
// them into words.
constexpr long kPortionSize = 32768;
// An answer refused by its status is kept only as far as an error packet could reach.
constexpr qsizetype kErrorBodyLimit = 4 * 1024 * 1024;

// libcurl's global set-up has to come before its handles are made and is not to be repeated per
// connection; call_once lets connections be constructed from several threads.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Bytes a request target may not carry as they stand are sent percent-encoded; everything else
// (the callers' own "%xx", "&", "=", "+") passes unchanged.
QByteArray RequestTarget(const QString &objectName)
{
    // Works on the UTF-8 bytes, so a letter outside ASCII becomes one escape per byte. "a b#c"
    // gives "/a%20b%23c"; an empty name gives "/".
    const QByteArray raw = objectName.toUtf8();
    QByteArray target;
    if (!raw.startsWith('/'))
        target += '/';
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '\\' || c == '^'
            || c == '`' || c == '{' || c == '|' || c == '}') {
            target += '%';
            target += hex[u >> 4];
            target += hex[u & 0x0F];
        } else {
            target += c;
        }
    }
    return target;
}

} // namespace

namespace {

// All the text inside an element, as a DOM gives it (not only its first text node).
QString TextWithin(pugi::xml_node element)
{
    struct Collector : pugi::xml_tree_walker
    {
        std::string text;
        bool for_each(pugi::xml_node &n) override
        {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                text.append(n.value());
            return true;
        }
    } collector;
    // Descendants are visited in document order and their texts joined with nothing between; a
    // missing element has none and gives empty text.
    element.traverse(collector);
    return QString::fromStdString(collector.text);
}

bool IsRefusal(const pugi::xml_node &root)
{
    const pugi::xml_attribute name = root.attribute("name");
    return std::string_view(root.name()) == "dataPacket" && name && std::string_view(name.value()) == "authfailed";
}

} // namespace

// Bytes that do not parse count as no error packet, which leaves SendHttpsRequest to report the
// bare HTTP status.
bool IsServerErrorPacket(const QByteArray &answer)
{
    pugi::xml_document document;
    if (!document.load_buffer(answer.constData(), static_cast<size_t>(answer.size())))
        return false;
    return IsRefusal(document.document_element());
}

// There are three outcomes: an answer that is not XML throws, a refusal gives its message, and a
// document that is no refusal gives empty text. Callers can therefore test the result for
// emptiness to learn whether the server refused.
QString ServerErrorText(const QString &answer)
{
    const QByteArray utf8 = answer.toUtf8();
    pugi::xml_document document;
    // No DTD is read and no entity expanded: pugixml's default parse does neither.
    const pugi::xml_parse_result parsed =
        document.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        throw EServerAnswerError(QStringLiteral("GetErrorFromServer: ответ сервера — не документ XML (ошибка разбора в позиции %1)")
                                     .arg(parsed.offset)
                                     .toStdString());
    const pugi::xml_node root = document.document_element();
    if (!IsRefusal(root))
        return {};
    const QString message = TextWithin(root.child("message"));
    // A refusal without a message gives one blank, since empty text would read as no refusal.
    return message.isEmpty() ? QStringLiteral(" ") : message;
}

QString ServerPacketMessage::ForClerk() const
{
    return (refusal ? QStringLiteral("сервер отказал: ") : QStringLiteral("сервер сообщил: ")) + text;
}

// Unlike ServerErrorText it does not throw on bad XML, and it also reports messages of packets
// that are not refusals. A refusal is returned even without text, with a stock reason; another
// packet without text gives nothing.
std::optional<ServerPacketMessage> ServerMessageIn(const QByteArray &answer)
{
    pugi::xml_document document;
    if (!document.load_buffer(answer.constData(), static_cast<size_t>(answer.size())))
        return std::nullopt;
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "dataPacket")
        return std::nullopt;
    const QString text = TextWithin(root.child("message")).simplified();
    if (IsRefusal(root))
        return ServerPacketMessage{true, text.isEmpty() ? QStringLiteral("причина не названа") : text};
    if (text.isEmpty())
        return std::nullopt;
    return ServerPacketMessage{false, text};
}

// Takes a status only from an answer that leaves no doubt about it: one status child, holding
// plain text that is a whole number. Any other answer gives no status, but a reason.
SaveAnswerReading ReadSaveAnswer(const QByteArray &answer)
{
    const auto refused = [](const QString &why) { return SaveAnswerReading{std::nullopt, why}; };
    pugi::xml_document document;
    if (!document.load_buffer(answer.constData(), static_cast<size_t>(answer.size())))
        return refused(QStringLiteral("ответ — не документ XML"));
    // The server names its document element as it likes: what counts is its one status.
    const pugi::xml_node root = document.document_element();
    const pugi::xml_node status = root.child("status");
    if (!status)
        return refused(QStringLiteral("в ответе нет статуса"));
    if (status.next_sibling("status"))
        return refused(QStringLiteral("в ответе больше одного статуса"));
    // Only text: a status with elements in it says more than one thing.
    for (pugi::xml_node part = status.first_child(); part; part = part.next_sibling())
        if (part.type() != pugi::node_pcdata && part.type() != pugi::node_cdata)
            return refused(QStringLiteral("статус ответа — не простой текст"));
    const QByteArray text = TextWithin(status).toUtf8().trimmed();
    bool digits = !text.isEmpty();
    // Allows ASCII digits and one leading sign with something after it: "1", "-3" and "+1" pass,
    // "-", "1.0" and "1 2" do not.
    for (qsizetype i = 0; i < text.size(); ++i)
        digits = digits && ((text[i] >= '0' && text[i] <= '9') || (i == 0 && text.size() > 1 && (text[i] == '-' || text[i] == '+')));
    bool ok = false;
    const int value = digits ? text.toInt(&ok, 10) : 0;
    if (!ok)
        return refused(QStringLiteral("статус ответа «%1» — не целое число").arg(QString::fromUtf8(text)));
    return SaveAnswerReading{value, QString()};
}

std::optional<int> SaveAnswerStatus(const QByteArray &answer)
{
    return ReadSaveAnswer(answer).status;
}

// Builds the lines for the clerk: the heading, then each certificate with its errors indented
// below it, then the texts of other elements. Bytes that are not XML give an empty list. nameOf
// may be empty, and a blank it has no name for is shown by number alone.
QStringList SaveAnswerRemarks(const QByteArray &answer, const std::function<QString(const QString &blank)> &nameOf)
{
    pugi::xml_document document;
    if (!document.load_buffer(answer.constData(), static_cast<size_t>(answer.size())))
        return {};
    const auto text = [](const pugi::xml_node &node) { return TextWithin(node).simplified(); };
    // A value the server may write as a child element or as an attribute.
    const auto value = [&text](const pugi::xml_node &node, const char *name) {
        // The child element wins; the attribute is read only when the child is missing or blank.
        const QString child = text(node.child(name));
        return child.isEmpty() ? QString::fromUtf8(node.attribute(name).value()).simplified() : child;
    };
    const pugi::xml_node root = document.document_element();
    QStringList lines;
    QString heading = value(root, "status-text");
    if (heading.isEmpty()) {
        // Without a text from the server the number decides: 1 is accepted with remarks, and a
        // different or unreadable status is quoted as not accepted.
        const std::optional<int> status = SaveAnswerStatus(answer);
        heading = status == 1 ? QStringLiteral("принято с замечаниями")
                              : QStringLiteral("сертификаты не приняты (статус %1)").arg(text(root.child("status")));
    }
    lines << heading;
    for (pugi::xml_node c = root.child("certificates").child("certificate"); c; c = c.next_sibling("certificate")) {
        const QString blank = value(c, "id");
        const QString name = nameOf ? nameOf(blank) : QString();
        const QString who = name.isEmpty() ? QStringLiteral("Бланк ") + blank
                                           : QStringLiteral("Сертификат %1 (бланк %2)").arg(name, blank);
        QString said = value(c, "status-text");
        // The fallback is used only when the certificate has neither its own status text nor error
        // children, so error texts are not listed twice.
        if (said.isEmpty() && !c.child("error")) {
            // Remarks in elements of other names: the certificate's text besides its number.
            QStringList rest;
            for (pugi::xml_node part = c.first_child(); part; part = part.next_sibling())
                if (std::string_view(part.name()) != "id" && !text(part).isEmpty())
                    rest << text(part);
            said = rest.join(QLatin1Char(' '));
        }
        lines << QStringLiteral("    ") + who + QStringLiteral(": ") + said;
        for (pugi::xml_node e = c.child("error"); e; e = e.next_sibling("error"))
            lines << QStringLiteral("        ") + text(e);
    }
    // Whatever else the answer says, in elements of other names.
    for (pugi::xml_node part = root.first_child(); part; part = part.next_sibling()) {
        const std::string_view name = part.name();
        if (name != "status" && name != "status-text" && name != "certificates" && !text(part).isEmpty())
            lines << QStringLiteral("    ") + text(part);
    }
    return lines;
}

// Turns the last failure into one Russian sentence. HTTP statuses and libcurl codes share
// LastError and are told apart by comparing it with ResponseStatus: 404 with status 404 is the
// server's error, while 28 with status 200 is a timeout during the body.
QString FailureForClerk(const THttpsConnection &connection)
{
    const long code = connection.LastError();
    if (code == 0)
        return {};
    if (connection.ResponseStatus() != 0 && code == connection.ResponseStatus()) {
        if (code >= 300 && code <= 399)
            return QStringLiteral("сервер перенаправил запрос на другой адрес (HTTP %1), перенаправления не выполняются")
                .arg(code);
        const QString failed = QStringLiteral("сервер ответил ошибкой HTTP %1").arg(code);
        const std::optional<ServerPacketMessage> said = ServerMessageIn(connection.ErrorBody());
        return said ? failed + QStringLiteral(", ") + said->ForClerk() : failed;
    }
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("нет соединения с сервером");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("сервер не ответил вовремя");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QStringLiteral("не удалось установить защищённое соединение (TLS): сертификат сервера не принят или "
                              "сервер не принял наш");
    case CURLE_SSL_CACERT_BADFILE:
        // Our own CA file, missing or unreadable: no certificate was refused.
        return connection.LastErrorText();
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("ответ сервера больше допустимого");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("соединение прервалось до конца ответа");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("сервер ответил не по правилам HTTP");
    default:
        return QStringLiteral("ошибка обмена с сервером (код %1)").arg(code);
    }
}

// ---- The transfer ----------------------------------------------------------------------------

struct THttpsConnection::Transfer
{
    // Both handles are freed by the destructor; easy must leave multi before either is cleaned up.
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    // libcurl uses this list during the transfer without copying it, so it must live as long as
    // the easy handle.
    curl_slist *headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpsTls::Session tls;
    QByteArray verb;
    QByteArray url;

    bool added = false;
    // One transfer carries one request; a second send needs a new connect.
    bool sent = false;
    bool failed = false;
    // Set when the body has been handed over, so that a second read gives no bytes.
    bool drained = false;
    // libcurl reported the end, good or bad, or the multi handle itself failed; result is
    // meaningful only from then on.
    bool done = false;
    bool bodyStarted = false;
    CURLcode result = CURLE_OK;
    QString driveError;

    QByteArray received;          // arrived, not yet handed to the reader
    // Outside Drain's loop their sum equals the size of received, which lets Drain cut the buffer
    // back into the portions as they came.
    std::deque<qint64> portions;  // sizes of the portions in received
    qsizetype limit = -1;         // abort the transfer beyond this many bytes
    QString reason;               // reason phrase of the last status line
    QByteArray contentType;       // media type of the last answer's Content-Type

    // The request's own limits and what broke them.
    qint64 maxAnswer = 0;
    qint64 deadlineSeconds = 0;
    QElapsedTimer started;
    // Counts the whole body, while received is emptied as portions are handed over.
    qint64 bodyBytes = 0;
    bool tooLarge = false;
    QByteArray contentLength;     // the one length the current answer's headers announce
    QString headerProblem;        // a Content-Length that is invalid or conflicts with another

    ~Transfer()
    {
        if (added)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headerList);
    }

    // Takes one piece of the body from libcurl. Returning 0 for a piece that has bytes makes
    // libcurl abort with a write error, which is how both bounds stop a transfer; when tooLarge is
    // set, FailureCode later puts the true cause in place of that error.
    static size_t OnBody(char *data, size_t size, size_t count, void *userdata)
    {
        auto *t = static_cast<Transfer *>(userdata);
        const size_t length = size * count;
        // A body of exactly maxAnswer bytes passes: with a limit of 1000 and 900 counted, a piece
        // of 100 is taken and one of 101 refused whole. This also bounds answers that announce no
        // length.
        if (t->bodyBytes + static_cast<qint64>(length) > t->maxAnswer) {
            t->tooLarge = true;
            return 0;
        }
        t->bodyBytes += static_cast<qint64>(length);
        if (t->limit >= 0 && t->received.size() + static_cast<qsizetype>(length) > t->limit)
            return 0;
        t->received.append(data, static_cast<qsizetype>(length));
        t->portions.push_back(static_cast<qint64>(length));
        t->bodyStarted = true;
        return length;
    }

    // Receives the header lines one at a time, status lines included, and returns 0 to abort the
    // transfer when the announced lengths are unusable.
    static size_t OnHeader(char *data, size_t size, size_t count, void *userdata)
    {
        auto *t = static_cast<Transfer *>(userdata);
        const size_t length = size * count;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(length)).trimmed();
        if (line.startsWith("HTTP/")) {
            // "HTTP/1.1 404 Not Found"; a later status line (after "100 Continue") replaces the first.
            const QList<QByteArray> parts = line.split(' ');
            QByteArray phrase;
            // Words from the third on form the phrase: "HTTP/1.1 404 Not Found" gives "Not Found",
            // while "HTTP/2 404" has none and leaves it empty.
            for (qsizetype i = 2; i < parts.size(); ++i)
                phrase += (i > 2 ? " " : "") + parts[i];
            t->reason = QString::fromLatin1(phrase);
            // A new status line opens a new header block, so the facts of the one before must go.
            // A 401 with length 300 followed by a 200 with length 5000 would otherwise look like
            // two conflicting lengths.
            t->contentLength.clear();
            t->contentType.clear();
        } else if (line.toLower().startsWith("content-type:")) {
            t->contentType = line.mid(13).split(';').value(0).trimmed().toLower();
        } else if (line.toLower().startsWith("content-length:")) {
            // Two lengths would let the answer be cut where an attacker likes: every value the
            // headers give must be the same number.
            for (const QByteArray &value : line.mid(15).split(',')) {
                const QByteArray number = value.trimmed();
                // Eighteen digits at most fit a qint64, so the conversions below cannot overflow.
                bool digits = !number.isEmpty() && number.size() <= 18;
                for (const char c : number)
                    digits = digits && c >= '0' && c <= '9';
                if (!digits) {
                    t->headerProblem = QStringLiteral("длина ответа Content-Length «%1» — не число")
                                           .arg(QString::fromLatin1(value.trimmed()));
                    return 0;
                }
                // Compared as numbers: "120, 120" and "120, 0120" agree, "120, 121" does not.
                if (!t->contentLength.isEmpty() && number.toLongLong() != t->contentLength.toLongLong()) {
                    t->headerProblem = QStringLiteral("ответ называет две разные длины Content-Length (%1 и %2)")
                                           .arg(QString::fromLatin1(t->contentLength), QString::fromLatin1(number));
                    return 0;
                }
                t->contentLength = number;
            }
        }
        return length;
    }

    // One round of work; waits for the network only when nothing new arrived.
    void Step()
    {
        const qsizetype before = received.size();
        int running = 0;
        CURLMcode rc = curl_multi_perform(multi, &running);
        if (rc == CURLM_OK) {
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    done = true;
                    result = message->data.result;
                }
            }
            // Polls only if this round brought no bytes and no end, so that progress reaches the
            // caller first. The wait lasts at most 1000 ms, after which the loop gives libcurl
            // another turn to check its timeouts.
            if (!done && received.size() == before)
                rc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        if (rc != CURLM_OK) {
            // Ending the transfer here keeps the drive loops from running forever on a broken
            // multi handle.
            done = true;
            result = CURLE_FAILED_INIT;
            driveError = QStringLiteral("ошибка libcurl при обработке запроса (код %1): %2")
                             .arg(static_cast<int>(rc))
                             .arg(QString::fromUtf8(curl_multi_strerror(rc)));
        }
    }

    void DriveToBody()
    {
        while (!done && !bodyStarted)
            Step();
    }

    void DriveToEnd()
    {
        while (!done)
            Step();
    }

    // The request broke one of its own limits or the rules of its headers (not a transport fault).
    bool BrokeLimits() const { return tooLarge || result == CURLE_FILESIZE_EXCEEDED || !headerProblem.isEmpty(); }

    // Our own causes go first, because a transfer stopped by a callback ends with a plain write
    // error in result. The order matches FailureText, so that code and text name the same cause.
    CURLcode FailureCode() const
    {
        if (!headerProblem.isEmpty())
            return CURLE_WEIRD_SERVER_REPLY;
        if (tooLarge)
            return CURLE_FILESIZE_EXCEEDED;
        return result;
    }

    // The failure text of a finished transfer, with what the TLS hooks know about it.
    QString FailureText() const
    {
        if (!headerProblem.isEmpty())
            return CurlFailureText::Of(CURLE_WEIRD_SERVER_REPLY) + QStringLiteral(": ") + headerProblem;
        if (tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            return CurlFailureText::Of(CURLE_FILESIZE_EXCEEDED)
                   + QStringLiteral(": предел — %1 байт").arg(maxAnswer);
        // libcurl rounds the time run up to the next millisecond when it checks the deadline.
        if (result == CURLE_OPERATION_TIMEDOUT && started.isValid()
            && (started.nsecsElapsed() + 999'999) / 1'000'000 >= deadlineSeconds * 1000)
            return CurlFailureText::Of(CURLE_OPERATION_TIMEDOUT)
                   + QStringLiteral(": запрос длился дольше предела в %1 с").arg(deadlineSeconds);
        QString text = driveError.isEmpty() ? CurlFailureText::Of(result, errorBuffer) : driveError;
        if (!tls.caProblem.isEmpty())
            text += QStringLiteral("; ") + tls.caProblem;
        if (tls.certAsked && !tls.certSent && tls.certProblem.isEmpty())
            text += QStringLiteral("; сервер запросил клиентский сертификат, а он не установлен (%1)")
                        .arg(tls.files.certFile);
        return text;
    }
};

// ---- THttpsConnection ------------------------------------------------------------------------

THttpsConnection::THttpsConnection() : m_formData(std::make_unique<TMultiPartFormDataStream>())
{
    GlobalInit();
}

THttpsConnection::~THttpsConnection()
{
    CloseHandles();
}

// Takes a bare host name: "host:8443" or an address with slashes throws and leaves the former name
// in place. The port is given through Port.
void THttpsConnection::SetServerName(const QString &host)
{
    for (const QChar c : {QLatin1Char('/'), QLatin1Char(':')}) {
        if (host.contains(c))
            throw EbnHttpsException(QStringLiteral("[Set ServerName]: found symbol \"%1\"").arg(c).toStdString());
    }
    m_serverName = host;
}

// The body stays set across connects, and a non-empty one is sent with whichever verb comes next;
// set an empty one for requests without a body.
void THttpsConnection::SetRequestBody(const QByteArray &body)
{
    m_body = body;
}

// Frees the handles and drops whatever of the answer was not read. Status, error body and last
// error stay readable until the next connect.
void THttpsConnection::CloseHandles()
{
    m_transfer.reset();
}

void THttpsConnection::SetFailure(long code, const QString &text)
{
    m_lastError = code;
    m_lastErrorText = text;
}

QByteArray THttpsConnection::ResponseContentType() const
{
    return m_transfer ? m_transfer->contentType : QByteArray();
}

QString THttpsConnection::LastErrorMessage() const
{
    return QStringLiteral("[ErrorCode %1]").arg(m_lastError) + m_lastErrorText;
}

// value is -1 when the answer announces no length.
void THttpsConnection::DoContentLength(qint64 value)
{
    if (OnContentLength)
        OnContentLength(*this, value);
}

void THttpsConnection::DoPortionRead(qint64 count)
{
    if (OnPortionRead)
        OnPortionRead(*this, count);
}

// Checks the verb, port and host and prepares the handles; the request is not sent yet. The
// address, credentials, timeouts and limits are read here, while Headers and the body are read at
// sending. A failure returns before m_transfer is set, so a later SendHttpsRequest finds no open
// request.
bool THttpsConnection::ConnectToHttpsServer(const QString &verb)
{
    CloseHandles();
    SetFailure(0, {});
    m_status = 0;
    m_errorBody.clear();

    if (!HttpsTls::BackendIsOpenSsl()) {
        SetFailure(CURLE_NOT_BUILT_IN, QStringLiteral("libcurl собран без OpenSSL, а без него HTTPS-клиент не работает"));
        return false;
    }
    const QByteArray method = verb.toLatin1();
    bool methodOk = !method.isEmpty();
    for (const char c : method)
        methodOk = methodOk && c >= 'A' && c <= 'Z';
    if (!methodOk) {
        SetFailure(CURLE_BAD_FUNCTION_ARGUMENT, QStringLiteral("«%1» — не метод HTTP-запроса").arg(verb));
        return false;
    }
    if (Port < 1 || Port > 65535) {
        SetFailure(CURLE_URL_MALFORMAT, QStringLiteral("порт %1 вне допустимых пределов (1–65535)").arg(Port));
        return false;
    }
    const QByteArray host = QUrl::toAce(m_serverName);
    if (host.isEmpty()) {
        SetFailure(CURLE_URL_MALFORMAT, QStringLiteral("«%1» — не имя сервера").arg(m_serverName));
        return false;
    }
    const QByteArray url = "https://" + host + ':' + QByteArray::number(Port) + RequestTarget(ObjectName);

    // The URL must name exactly our host: a name carrying "@", "?" or "#" would move the request.
    CURLU *parsed = curl_url();
    CURLUcode urc = curl_url_set(parsed, CURLUPART_URL, url.constData(), 0);
    char *parsedHost = nullptr;
    if (urc == CURLUE_OK)
        urc = curl_url_get(parsed, CURLUPART_HOST, &parsedHost, 0);
    const bool sameHost = urc == CURLUE_OK && parsedHost && QByteArray(parsedHost).compare(host, Qt::CaseInsensitive) == 0;
    curl_free(parsedHost);
    curl_url_cleanup(parsed);
    if (!sameHost) {
        SetFailure(CURLE_URL_MALFORMAT, urc != CURLUE_OK ? QStringLiteral("адрес запроса не разобран (ошибка разбора адреса %1 в libcurl)").arg(urc)
                                                          : QStringLiteral("«%1» — не имя сервера").arg(m_serverName));
        return false;
    }

    auto t = std::make_unique<Transfer>();
    QString problem;
    t->tls.files = HttpsTls::InstalledFiles(problem);
    if (!problem.isEmpty()) {
        SetFailure(CURLE_SSL_CACERT_BADFILE, CurlFailureText::Of(CURLE_SSL_CACERT_BADFILE) + QStringLiteral(": ") + problem);
        return false;
    }
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    if (!t->multi || !t->easy) {
        SetFailure(CURLE_FAILED_INIT, CurlFailureText::Of(CURLE_FAILED_INIT));
        return false;
    }
    t->verb = method;
    t->url = url;

    CURL *e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->url.constData());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is never followed: it would carry the identity, the packet or a password to an
    // address the caller never chose, and a 302 would turn a POST into a GET.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl reads 0 as "no limit" (or its own 300 s): never let a setting switch them off.
    const auto orDefault = [](long value, long fallback) { return value >= 1 ? value : fallback; };
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, orDefault(ConnectTimeout, kDefaultConnectTimeout));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, orDefault(LowSpeedLimit, kDefaultLowSpeedLimit));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, orDefault(LowSpeedTime, kDefaultLowSpeedTime));
    // The Message limits stand in when the caller set none; a larger download has to set
    // DeadlineSeconds and MaxAnswerBytes itself.
    const NetLimits::RequestLimits defaults = NetLimits::For(NetLimits::RequestKind::Message);
    t->deadlineSeconds = DeadlineSeconds >= 1 ? DeadlineSeconds : defaults.deadlineSeconds;
    t->maxAnswer = MaxAnswerBytes >= 1 ? MaxAnswerBytes : defaults.maxAnswerBytes;
    // Covers the whole request, from connecting to the last byte: 120 s becomes 120000 ms.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t->deadlineSeconds * 1000));
    // An announced length above the limit is refused before any of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxAnswer));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kPortionSize);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host asked for; verifying the chain alone would
    // accept a valid certificate of another host.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Every connection loads the CA store afresh, so the extra CA file is always part of it.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    HttpsTls::UseSystemStoreOnDemand(e);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &HttpsTls::SslContextCallback);
    // This pointer and those below point into the Transfer, which stays at its heap address when t
    // is moved to m_transfer.
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t->tls);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    if (!UserAgent.isEmpty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, UserAgent.toUtf8().constData());
    if (!UserName.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, UserName.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, Password.toUtf8().constData());
        // libcurl chooses the scheme from what the server offers, so an answer asking for
        // credentials may come before the real one within the same transfer.
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    m_transfer = std::move(t);
    return true;
}

// Sends the prepared request and gives true once an acceptable status is in; the body may still be
// arriving. A break in the body of a 2xx answer is not reported here but thrown by the read
// operation that follows.
bool THttpsConnection::SendHttpsRequest()
{
    Transfer *t = m_transfer.get();
    if (!t || t->sent) {
        SetFailure(CURLE_FAILED_INIT, QStringLiteral("нет открытого запроса для отправки"));
        return false;
    }
    t->sent = true;
    m_status = 0;
    m_errorBody.clear();
    CURL *e = t->easy;

    bool hasContentType = false;
    for (QByteArray line : Headers.split('\n')) {
        line = line.trimmed();
        // A carriage return or zero byte inside a line would split or cut the header, so such a
        // line is left out whole.
        if (line.isEmpty() || line.contains('\r') || line.contains('\0'))
            continue;
        hasContentType = hasContentType || line.toLower().startsWith("content-type:");
        t->headerList = curl_slist_append(t->headerList, line.constData());
    }
    // No header of libcurl's own beyond what the callers give: no default Content-Type for a
    // body, no "Expect: 100-continue" pause before a large one.
    if (!hasContentType)
        t->headerList = curl_slist_append(t->headerList, "Content-Type:");
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

    if (!m_body.isEmpty() || t->verb == "POST") {
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; otherwise
        // the body would be measured up to its first zero byte.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, m_body.constData());
        // Setting post fields turns the request into a POST; for PUT and the like only the word in
        // the request line is replaced.
        if (t->verb != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->verb.constData());
    } else if (t->verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (t->verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->verb.constData());
    }

    // Started before libcurl's own clock, so that when its deadline ends the transfer this
    // clock has run at least as long and the failure is told as the deadline's.
    t->started.start();
    if (curl_multi_add_handle(t->multi, e) != CURLM_OK) {
        t->failed = true;
        SetFailure(CURLE_FAILED_INIT, CurlFailureText::Of(CURLE_FAILED_INIT));
        return false;
    }
    t->added = true;
    t->DriveToBody();

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    m_status = static_cast<int>(status);
    // Looked at before the status, so an unusable client certificate is named as the cause even if
    // the server answered.
    if (!t->tls.certProblem.isEmpty()) {
        t->failed = true;
        SetFailure(CURLE_SSL_CERTPROBLEM, CurlFailureText::Of(CURLE_SSL_CERTPROBLEM) + QStringLiteral(": ") + t->tls.certProblem);
        return false;
    }
    // No status means no answer arrived at all. With a status but no body yet, a limit broken by
    // the headers, such as an announced length above maxAnswer, is told here as that and not as
    // success.
    if (status == 0 || (t->done && t->BrokeLimits() && !t->bodyStarted)) {
        t->failed = true;
        // A transfer that ended well but without a status would otherwise be reported with code 0,
        // which means no failure.
        if (t->result == CURLE_OK)
            t->result = CURLE_GOT_NOTHING;
        SetFailure(t->FailureCode(), t->FailureText());
        return false;
    }
    if (status >= 200 && status <= 299)
        return true;

    // A status outside 2xx fails, unless the answer is the server's own error packet.
    t->limit = kErrorBodyLimit;
    t->DriveToEnd();
    // The packet is accepted only if it arrived whole: beyond kErrorBodyLimit the result is a
    // write error. Its bytes and portions stay in place, so the read operations deliver them as
    // after a 2xx.
    if (ServerErrorPacketIsAnswer && t->result == CURLE_OK && IsServerErrorPacket(t->received))
        return true;
    t->failed = true;
    m_errorBody = t->received;
    QString text = QStringLiteral("HTTP %1").arg(status);
    if (!t->reason.isEmpty())
        text += QLatin1Char(' ') + t->reason;
    if (status >= 300 && status <= 399)
        text += QStringLiteral(": сервер перенаправляет запрос на другой адрес; перенаправления не выполняются");
    SetFailure(status, text);
    return false;
}

// Hands the body to sink in portions as it arrives and returns when all of it is through. It does
// nothing without a sent, unfailed and still unread transfer, so a read after a failure gives an
// empty answer. The pointer given to sink is valid only during the call, because the buffer is
// reused.
void THttpsConnection::Drain(const char *operation, bool withEvents, const BodySink &sink)
{
    Transfer *t = m_transfer.get();
    if (!t || !t->sent || t->failed || t->drained)
        return;
    if (withEvents) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            length = -1;
        DoContentLength(static_cast<qint64>(length));
    }
    for (;;) {
        if (!t->portions.empty()) {
            qsizetype offset = 0;
            while (!t->portions.empty()) {
                const qint64 n = t->portions.front();
                t->portions.pop_front();
                sink(t->received.constData() + offset, n);
                offset += n;
                if (withEvents)
                    DoPortionRead(n);
            }
            // Kept allocated: the next round reuses the room instead of growing a new buffer.
            t->received.resize(0);
        }
        // Tested after the delivery, because the step that ends a transfer may also have brought
        // its last bytes.
        if (t->done)
            break;
        t->Step();
    }
    t->drained = true;
    // Bytes that came before the failure have already gone to sink, so a caller that stores them
    // must discard them when this throws.
    if (t->result != CURLE_OK) {
        t->failed = true;
        SetFailure(t->FailureCode(), t->FailureText());
        throw EbnHttpsException(std::string(operation) + ": " + LastErrorMessage().toStdString(), m_lastError);
    }
}

QByteArray THttpsConnection::ReadAll(const char *operation, bool withEvents)
{
    QByteArray answer;
    Drain(operation, withEvents, [&answer](const char *data, qint64 size) { answer.append(data, size); });
    return answer;
}

void THttpsConnection::ReadResponseTo(const BodySink &sink)
{
    Drain("ReadResponseTo", true, sink);
}

// Raises no progress events; bytes that are not valid UTF-8 are replaced in the conversion.
QString THttpsConnection::ReadResponseText()
{
    return QString::fromUtf8(ReadAll("ReadResponseText", false));
}

QByteArray THttpsConnection::ReadResponseBytes()
{
    return ReadAll("ReadResponseBytes", true);
}
