// The desktop hand-over of written files (help pages, exported documents).
#include "Platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace Platform {

bool openWithDesktop(const QString &path)
{
    if (qEnvironmentVariable("QZ7_NO_OPEN") == QLatin1String("1"))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace Platform
