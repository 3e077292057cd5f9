// The program folder: the executable's folder unless QZ7_ROOT names another one.
#include "AppRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Platform {

// Worked out anew at each call, so a relative QZ7_ROOT follows the current directory.
QString appRoot()
{
    const QString fromEnv = qEnvironmentVariable("QZ7_ROOT");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(QFileInfo(fromEnv).absoluteFilePath());
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // applicationDirPath() needs the application object; before it exists, the link to the running
    // executable is resolved and its last part, the file name, cut off.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QString appPath(const QString &relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Leading slashes go, so "\\data\\k.cod" also lands under the root.
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return QDir::cleanPath(appRoot() + QLatin1Char('/') + rel);
}

QString dataDir()
{
    return appRoot() + QStringLiteral("/data");
}

} // namespace Platform
