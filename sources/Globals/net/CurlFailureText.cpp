// The table of libcurl codes an HTTPS request of ours can end with, each with its Russian text.
#include "Globals/net/CurlFailureText.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <utility>

namespace CurlFailureText {

namespace {

using Entry = std::pair<CURLcode, const char *>;

// The array size is deduced from the entries, so a new code needs only a new line. Lookup is a
// linear search that takes the first match, which leaves the order free but would make a second
// entry for the same code unreachable. The texts are read as UTF-8, so the source must stay in
// that encoding.
constexpr std::array kTexts{
    Entry{CURLE_UNSUPPORTED_PROTOCOL, "протокол адреса не поддерживается (нужен HTTPS)"},
    Entry{CURLE_FAILED_INIT, "libcurl не смог подготовить запрос"},
    Entry{CURLE_URL_MALFORMAT, "адрес запроса составлен неправильно"},
    Entry{CURLE_NOT_BUILT_IN, "нужная возможность не встроена в libcurl"},
    Entry{CURLE_COULDNT_RESOLVE_PROXY, "не найден адрес прокси-сервера"},
    Entry{CURLE_COULDNT_RESOLVE_HOST, "не найден адрес сервера по его имени"},
    Entry{CURLE_COULDNT_CONNECT, "не удалось соединиться с сервером"},
    Entry{CURLE_WEIRD_SERVER_REPLY, "сервер ответил не по правилам HTTP"},
    Entry{CURLE_HTTP2, "ошибка протокола HTTP/2"},
    Entry{CURLE_PARTIAL_FILE, "ответ сервера пришёл не целиком"},
    Entry{CURLE_HTTP_RETURNED_ERROR, "сервер ответил ошибкой HTTP"},
    Entry{CURLE_WRITE_ERROR, "полученный ответ не удалось принять"},
    Entry{CURLE_READ_ERROR, "тело запроса не удалось прочитать"},
    Entry{CURLE_OUT_OF_MEMORY, "не хватило памяти"},
    Entry{CURLE_OPERATION_TIMEDOUT, "время ожидания истекло"},
    Entry{CURLE_HTTP_POST_ERROR, "тело запроса не удалось отправить"},
    Entry{CURLE_SSL_CONNECT_ERROR, "не удалось установить защищённое соединение (TLS)"},
    Entry{CURLE_ABORTED_BY_CALLBACK, "запрос прерван программой"},
    Entry{CURLE_BAD_FUNCTION_ARGUMENT, "неверный параметр запроса"},
    Entry{CURLE_INTERFACE_FAILED, "не удалось выбрать сетевой интерфейс"},
    Entry{CURLE_TOO_MANY_REDIRECTS, "слишком много перенаправлений"},
    Entry{CURLE_GOT_NOTHING, "сервер закрыл соединение, ничего не ответив"},
    Entry{CURLE_SSL_ENGINE_NOTFOUND, "не найден криптографический модуль TLS"},
    Entry{CURLE_SSL_ENGINE_SETFAILED, "не удалось выбрать криптографический модуль TLS"},
    Entry{CURLE_SEND_ERROR, "ошибка при отправке данных серверу"},
    Entry{CURLE_RECV_ERROR, "ошибка при приёме данных от сервера"},
    Entry{CURLE_SSL_CERTPROBLEM, "клиентский сертификат не годится"},
    Entry{CURLE_SSL_CIPHER, "не удалось согласовать шифр TLS"},
    Entry{CURLE_PEER_FAILED_VERIFICATION, "сертификат сервера не прошёл проверку"},
    Entry{CURLE_BAD_CONTENT_ENCODING, "сжатие ответа не распознано"},
    Entry{CURLE_FILESIZE_EXCEEDED, "ответ больше допустимого размера"},
    Entry{CURLE_USE_SSL_FAILED, "сервер не перешёл на защищённое соединение"},
    Entry{CURLE_SEND_FAIL_REWIND, "тело запроса не удалось отправить повторно"},
    Entry{CURLE_SSL_ENGINE_INITFAILED, "не удалось запустить криптографический модуль TLS"},
    Entry{CURLE_SSL_CACERT_BADFILE, "файл сертификатов CA не загружен"},
    Entry{CURLE_SSL_SHUTDOWN_FAILED, "защищённое соединение закрыто с ошибкой"},
    Entry{CURLE_SSL_CRL_BADFILE, "список отозванных сертификатов не загружен"},
    Entry{CURLE_SSL_ISSUER_ERROR, "издатель сертификата сервера не тот"},
    Entry{CURLE_SSL_PINNEDPUBKEYNOTMATCH, "открытый ключ сервера не совпал с закреплённым"},
    Entry{CURLE_SSL_INVALIDCERTSTATUS, "статус сертификата сервера не подтверждён"},
    Entry{CURLE_HTTP2_STREAM, "поток HTTP/2 прерван"},
    Entry{CURLE_RECURSIVE_API_CALL, "libcurl вызван повторно изнутри себя"},
    Entry{CURLE_PROXY, "прокси-сервер отказал в соединении"},
    Entry{CURLE_SSL_CLIENTCERT, "сервер требует клиентский сертификат или не принял его"},
    Entry{CURLE_UNRECOVERABLE_POLL, "ошибка ожидания сетевых событий"},
};

} // namespace

// Builds the message in two steps: the table's text, or a general one with the number for a code
// outside the table, then the detail if it adds something. A null, empty or blank detail adds
// nothing.
QString Of(int code, const char *detail)
{
    // Fetched even for known codes, because the detail is compared with it further down.
    const QString curlText = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    const auto known = std::find_if(kTexts.begin(), kTexts.end(), [code](const Entry &e) { return e.first == code; });
    // Code 78, for instance, has no entry, so its text is "ошибка libcurl 78: " followed by curl's
    // own words. The number keeps such a failure identifiable although the rest is English.
    QString text = known != kTexts.end() ? QString::fromUtf8(known->second)
                                         : QStringLiteral("ошибка libcurl %1: %2").arg(code).arg(curlText);
    // libcurl often fills its detail with its own text of the code, which says nothing more.
    const QString more = detail ? QString::fromUtf8(detail).trimmed() : QString();
    // The detail was trimmed before this comparison, so a trailing line break does not make it
    // look different. A code outside the table already carries curl's text, and the same check
    // keeps it from appearing twice. With a detail "abc" a timeout reads "время ожидания истекло:
    // abc".
    if (!more.isEmpty() && more != curlText)
        text += QStringLiteral(": ") + more;
    return text;
}

} // namespace CurlFailureText
