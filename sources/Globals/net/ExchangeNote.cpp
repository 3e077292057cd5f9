// The worker's note of a failed request, as the pages read it.
#include "Globals/net/ExchangeNote.h"

#include "Platform/AppRoot.h"

#include <QFile>

namespace ExchangeNote {

QString Path()
{
    return Platform::dataDir() + QStringLiteral("/exchange.err");
}

QString Take()
{
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString note = QString::fromUtf8(file.read(4096)).trimmed();
    file.close();
    file.remove();
    return note;
}

} // namespace ExchangeNote
