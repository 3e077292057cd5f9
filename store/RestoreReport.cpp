// The restore run's report as a small JSON file beside the work copy.
#include "RestoreReport.h"

#include "Globals/codfile/FileHelpers.h"
#include "Platform/AppRoot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Carries the counts of a restore run to compact JSON and back, and joins the reports of several
// runs. Save hands ToJson's bytes to an atomic file write and Load hands the file's bytes to
// FromJson, both by default at the path Path gives. Add expects runs in the order they were made,
// because it takes the place to go on from out of the later one.
void RestoreReport::Add(const RestoreReport &later)
{
    // Replaced, not summed, while start stays that of the first run: start 0, next 500, seen 500
    // joined by start 500, next -1, seen 120 gives start 0, next -1, seen 620.
    next = later.next;
    seen += later.seen;
    written += later.written;
    repeated += later.repeated;
    rolledBack += later.rolledBack;
}

QByteArray RestoreReport::ToJson() const
{
    QJsonArray failures;
    for (const Failure &f : rolledBack)
        failures.append(QJsonObject{{QStringLiteral("position"), f.position},
                                    {QStringLiteral("referenceNo"), f.referenceNo},
                                    {QStringLiteral("reason"), f.reason}});
    const QJsonObject root{{QStringLiteral("start"), start},           {QStringLiteral("next"), next},
                           {QStringLiteral("seen"), seen},             {QStringLiteral("written"), written},
                           {QStringLiteral("repeated"), repeated},
                           {QStringLiteral("rolledBack"), failures}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<RestoreReport> RestoreReport::FromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // A missing key reads as undefined, which is no number, so it is refused like a wrong type.
    for (const char *key : {"start", "next", "seen", "written"})
        if (!root.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    RestoreReport report;
    report.start = root.value(QStringLiteral("start")).toInteger();
    report.next = root.value(QStringLiteral("next")).toInteger();
    report.seen = root.value(QStringLiteral("seen")).toInteger();
    report.written = root.value(QStringLiteral("written")).toInteger();
    report.repeated = root.value(QStringLiteral("repeated")).toInteger(0); // none when not given
    // A missing list reads as an empty array and adds nothing; fields missing from an entry become
    // 0 or empty text rather than refusing the report.
    for (const QJsonValue &v : root.value(QStringLiteral("rolledBack")).toArray()) {
        const QJsonObject f = v.toObject();
        report.rolledBack.append({f.value(QStringLiteral("position")).toInteger(),
                                  f.value(QStringLiteral("referenceNo")).toString(),
                                  f.value(QStringLiteral("reason")).toString()});
    }
    return report;
}

QString RestoreReport::WorkBaseName()
{
    return QStringLiteral("temp.sqb");
}

QString RestoreReport::WorkBasePath()
{
    return Platform::dataDir() + QLatin1Char('/') + WorkBaseName();
}

QString RestoreReport::Path()
{
    return Platform::dataDir() + QStringLiteral("/temp.report.json");
}

void RestoreReport::Save(const QString &path) const
{
    FileIO::writeAtomically(path, ToJson(), 0600);
}

std::optional<RestoreReport> RestoreReport::Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty or cut-off file fails to parse and so gives nothing, just like a missing one.
    return FromJson(file.readAll());
}
