// The downloads the central server offers in its version answer that this installation lacks
// (the update list), and the start of the outside updater "RebootQZ7.exe" with that list.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// What the installation has, to compare the offered versions with.
struct TInstalledVersions
{
    int countries = 0;       // version of the loaded a.cod
    int units = 0;           // e.cod
    int supplements = 0;     // f.cod
    QString program = QStringLiteral("1.6.1.8");
    QString restorator;      // option "restorator.zip" of COMMON_USER
    QString support;         // option "support.zip" of COMMON_USER
};

struct TUpdateList
{
    bool offered = false;    // the answer has a versions element
    QStringList items;       // "name%url*version", in the answer's order
    QStringList skipped;     // one line for each entry left out as unusable
};

// The items newer than what is installed. An entry that is no item the worker would take
// (UpdateItemProblem: a missing part, "%", "*" or "," that would cut the item apart on the
// worker's command line, a path that is not one on the server) or whose version cannot be
// compared is left out with a line in skipped; entries of other names are not offered. Raises
// EServerAnswerError when the answer is not XML.
TUpdateList BuildUpdateList(const QByteArray &versionXml, const TInstalledVersions &installed);

// The updater: "RebootQZ7.exe" in the program folder.
QString UpdaterPath();

struct TUpdaterStart
{
    bool started = false;
    QString error;           // why it was not started

    // The synchronisation log's lines for an updater that was not started: where it was looked
    // for, then why.
    QStringList Lines() const;
};

// Starts the updater on its own (it outlives this program) with the items' comma text as its one
// argument and the current folder as its own. A missing or unstartable updater starts nothing.
TUpdaterStart StartUpdater(const QStringList &items);

// The end of a synchronisation that fetched updates: when the updater is there, the user is told
// "Сейчас программа будет перезапущена" and it is started (the caller then closes the main
// window); a missing one is reported without the notice.
TUpdaterStart RestartThroughUpdater(const QStringList &items);

// The update step's list on the bytes of "data/version.xml": the list built, its lines for the
// synchronisation log gathered ("Проверяем обновления", entries left out, "нет обновлений")
// and, when anything is to be fetched, the folder DownLoad made. ok is false when the answer
// cannot be read (the chain ends with the line that says so, logged under the step's context).
struct TUpdateStepList
{
    bool ok = false;
    QStringList lines;
    TUpdateList list;
};
TUpdateStepList BuildSyncUpdateList(const QByteArray &versionXml, const TInstalledVersions &installed);
