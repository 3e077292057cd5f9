// A fetched update item put in place, the same way by the worker and by the main program's own
// exchange: the package checks, the updater taken out of its package, the file kept.
#pragma once
#include "Globals/net/DownloadFile.h"
#include "Globals/net/UpdateItem.h"

#include <QString>

#include <functional>
#include <stdexcept>

// An item that cannot be put in place; the message is the Russian text for the log.
class EUpdateInstall : public std::runtime_error
{
public:
    explicit EUpdateInstall(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The largest answer an item's download may be: the updater's package is read back whole to
// take the updater out of it, so it may be no larger than an updater could need.
qint64 UpdateAnswerLimit(const TUpdateItem &item, qint64 usual);
// Whether the item is a package whose download shows its progress.
bool UpdateIsPackage(const TUpdateItem &item);

struct TUpdateInstalled
{
    QString option;          // the COMMON_USER option that records the item's version (empty: none)
    bool updaterReplaced = false;
};

// Keeps the downloaded item under its name. An empty restorator or support package, or a
// restorator package without the updater (note hears why it could not be read), raises
// EUpdateInstall and keeps nothing; the updater replaces the one at updaterPath, atomically.
TUpdateInstalled InstallUpdate(const TUpdateItem &item, TDownloadFile &download, const QString &updaterPath,
                               const std::function<void(const QString &)> &note = {});
