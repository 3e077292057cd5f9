// One update item, "name%/url/path*version", as the window offers it and the worker fetches it:
// a single check of its parts, so that an item the window puts in the list is one the worker
// takes, and the whole list is known good before anything is downloaded or replaced.
#pragma once

#include <QString>

#include <optional>

struct TUpdateItem
{
    QString name;     // "a.cod", "program", "restorator", "support", ...
    QString urlPath;  // the path on the central server, "/..."
    QString version;
    QString fileName; // the text after the urlPath's last "/": the name in DownLoad

    // The item's text: name "%" urlPath "*" version.
    QString Text() const;
};

// The synchronisation log's line for an item fetched: the file it comes as and its version
// ("Загружаем файл a.cod, версия 16"); an item that cannot be read is quoted as it stands.
QString UpdateFetchLine(const QString &itemText);

// Why the parts cannot make an item (empty when they can): a part that is empty or holds "%",
// "*", "," (they would cut the item apart on the worker's command line) or a control
// character; a path that is not a path on this server ("/..." but not "//...", no "\"); a path
// whose last part is empty or begins with "." (no file may be saved under it). Russian text
// for the synchronisation log.
QString UpdateItemProblem(const QString &name, const QString &urlPath, const QString &version);

// The item from its parts, or nothing with the reason in why.
std::optional<TUpdateItem> MakeUpdateItem(const QString &name, const QString &urlPath, const QString &version,
                                          QString &why);

// The item from its text: the name before the first "%", the path up to the first "*", the
// version after it; nothing with the reason in why when the text or its parts are not an item.
std::optional<TUpdateItem> ParseUpdateItem(const QString &text, QString &why);
