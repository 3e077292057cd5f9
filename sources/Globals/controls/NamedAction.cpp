// The one way a page makes its actions.
#include "NamedAction.h"

#include <QAction>

QAction *NamedAction(QObject *owner, const char *name, const QString &caption, const QString &hint)
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
}
