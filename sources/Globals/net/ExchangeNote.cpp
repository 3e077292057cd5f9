// The worker's note of a failed request, as the pages read it.
#include "Globals/net/ExchangeNote.h"

#include "Platform/AppRoot.h"

#include <QFile>

namespace ExchangeNote {

namespace {

// Gives each request to the server one wording throughout: a constant table ties a request to the
// end of its address and to its Russian name, and the lookups, endpoints and log lines draw on it.
// A request not found there yields an empty string, not an error. Separately, the note in
// exchange.err is read once and deleted, so a second Take finds nothing until another note is
// written.
struct RequestText
{
    Request request;
    const char16_t *path; // how its address ends (none: no path of its own)
    const char16_t *name;
};

constexpr RequestText kRequests[] = {
    {Request::Hello, u"/sync/hello", u"запрос приветствия"},
    {Request::Version, u"/version", u"запрос версий"},
    {Request::Changes, u"/changes", u"запрос изменений"},
    {Request::Save, u"/save", u"передача сертификатов"},
    {Request::Restore, u"/restore", u"запрос данных АРМа"},
    {Request::Update, nullptr, u"загрузка обновлений"},
};

} // namespace

QString RequestName(Request request)
{
    for (const RequestText &r : kRequests)
        if (r.request == request)
            return QString::fromUtf16(r.name);
    return QString();
}

QString RequestPath(Request request)
{
    // The test of r.path passes over the null path of Update, which therefore ends in the empty
    // string below.
    for (const RequestText &r : kRequests)
        if (r.request == request && r.path)
            return QString::fromUtf16(r.path);
    return QString();
}

Endpoint EndpointOf(Request request)
{
    return EndpointOf(request, RequestPath(request));
}

Endpoint EndpointOf(Request request, const QString &path)
{
    return Endpoint{path, RequestName(request)};
}

Endpoint EndpointAt(const QString &path)
{
    return Endpoint{path, QStringLiteral("запрос ") + path};
}

QString RequestFailedLine(Request request)
{
    return QStringLiteral("Ошибка обращения к серверу: ") + RequestName(request);
}

QString EmptyAnswerLine(Request request)
{
    return QStringLiteral("Сервер вернул пустую строку на ") + RequestName(request);
}

QString Path()
{
    return Platform::dataDir() + QStringLiteral("/exchange.err");
}

QString Take()
{
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first 4096 bytes are read; anything beyond them goes with the file when it is
    // removed.
    const QString note = QString::fromUtf8(file.read(4096)).trimmed();
    file.close();
    file.remove();
    return note;
}

} // namespace ExchangeNote
