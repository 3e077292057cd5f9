// The programs' one clock for the day.
#include "Platform/Today.h"

#include <QByteArray>

namespace Platform {

QDate today()
{
    const QByteArray fixed = qgetenv("QZ7_TODAY");
    if (!fixed.isEmpty()) {
        const QDate day = QDate::fromString(QString::fromLatin1(fixed), Qt::ISODate);
        if (day.isValid())
            return day;
    }
    return QDate::currentDate();
}

} // namespace Platform
