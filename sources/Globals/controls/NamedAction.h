// The one way a page makes its actions: named for the tests and the layout file, captioned,
// and hinted in the tool tip and the status bar.
#pragma once
#include <QString>

class QAction;
class QObject;

QAction *NamedAction(QObject *owner, const char *name, const QString &caption, const QString &hint);
