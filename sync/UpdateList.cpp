// The update list from the version answer and the updater's start; see UpdateList.h.
#include "sync/UpdateList.h"

#include "sync/ServerAnswer.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/collections/YRCollect.h"
#include "Globals/net/ExchangeNote.h"
#include "Globals/net/UpdateItem.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

namespace {

// Whether the entry is newer than what is installed; a reason in why when it cannot be told.
bool offeredAsNewer(const QString &name, const QString &version, const TInstalledVersions &installed, QString &why)
{
    // Reads the offered version for the numbered data files and fills why when it is no number, so
    // the entry is reported and not silently dropped.
    auto integer = [&why, &version]() -> std::optional<qint64> {
        const std::optional<qint64> v = DecimalValue(version);
        if (!v)
            why = QStringLiteral("версия «%1» не число").arg(version);
        return v;
    };
    // Each file is compared with its own installed number, and strictly: with 12 installed, 12 is
    // not offered and 13 is.
    if (name == QLatin1String("a.cod") || name == QLatin1String("e.cod") || name == QLatin1String("f.cod")) {
        const std::optional<qint64> v = integer();
        const int have = name == QLatin1String("a.cod") ? installed.countries
                         : name == QLatin1String("e.cod") ? installed.units : installed.supplements;
        return v && *v > have;
    }
    if (name == QLatin1String("program")) {
        static const QRegularExpression fourNumbers(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"));
        if (!fourNumbers.match(version).hasMatch()) {
            why = QStringLiteral("версия программы «%1» не из четырёх чисел").arg(version);
            return false;
        }
        return CompareVersions(version.toLatin1(), installed.program.toLatin1()) == 1;
    }
    if (name == QLatin1String("restorator")) {
        // Nothing saved counts as version 0, so any version above 0 is newer. A saved text that is
        // no number stops the comparison with a reason.
        const std::optional<qint64> have = installed.restorator.isEmpty() ? 0 : DecimalValue(installed.restorator);
        if (!have) {
            why = QStringLiteral("сохранённая версия «%1» не число").arg(installed.restorator);
            return false;
        }
        // An offered version that is no number counts as 0 here, so against a saved version of 0
        // or more it is passed over without a reason.
        return DecimalValue(version).value_or(0) > *have;
    }
    // Both sides fall back to 0 when unreadable, and why stays empty.
    if (name == QLatin1String("support"))
        return DecimalValue(version).value_or(0) > DecimalValue(installed.support).value_or(0);
    // An unknown name is not newer and leaves why empty, so the caller passes over it without a
    // line.
    return false;
}

} // namespace

// An exception raised while the answer is loaded passes to the caller; entries that cannot be used
// only add to skipped.
TUpdateList BuildUpdateList(const QByteArray &versionXml, const TInstalledVersions &installed)
{
    pugi::xml_document document;
    const pugi::xml_node root = LoadServerAnswer(versionXml, document, QStringLiteral("Ответ на ") + ExchangeNote::RequestName(ExchangeNote::Request::Version));
    TUpdateList list;
    const pugi::xml_node versions = root.child("versions");
    // In pugixml empty() on a node means that the element is absent, not that it has no children:
    // an empty versions element still counts as offered, with no items.
    list.offered = !versions.empty();
    for (const pugi::xml_node entry : versions.children("version")) {
        const QString name = AttributeText(entry, "name");
        const QString url = AttributeText(entry, "url");
        const QString version = AttributeText(entry, "version");
        auto skip = [&list, &name](const QString &why) {
            list.skipped << QStringLiteral("Обновление «%1» пропущено: %2").arg(name, why);
        };
        // The worker checks each item the same way: what the list holds it will take.
        QString why;
        const std::optional<TUpdateItem> item = MakeUpdateItem(name, url, version, why);
        if (!item) {
            skip(why);
            continue;
        }
        // Three outcomes: newer goes into items, not comparable goes into skipped with its reason,
        // and not newer leaves no trace. For e.cod, version "x" is reported while the installed
        // number is passed over.
        if (offeredAsNewer(name, version, installed, why))
            list.items << item->Text();
        else if (!why.isEmpty())
            skip(why);
    }
    return list;
}

QString UpdaterPath()
{
    return Platform::appPath(QStringLiteral("RebootQZ7.exe"));
}

// Reports failure through the result's error text. A missing file is tested first to get a message
// of its own.
TUpdaterStart StartUpdater(const QStringList &items)
{
    TUpdaterStart result;
    const QString path = UpdaterPath();
    const QFileInfo file(path);
    if (!file.isFile()) {
        result.error = QStringLiteral("Программа обновления не найдена: %1").arg(path);
        return result;
    }
    TYRStringList list;
    for (const QString &item : items)
        list.Add(item);
    QProcess updater;
    updater.setProgram(path);
    // All items travel as one argument in comma text, so the updater receives a single argument
    // however many there are.
    updater.setArguments({list.CommaText()});
    updater.setWorkingDirectory(QDir::currentPath());
    updater.setStandardInputFile(QProcess::nullDevice());
    // Detached, so the updater outlives this program, which has to close for it. True says only
    // that the process started, not that the update succeeded.
    result.started = updater.startDetached();
    if (!result.started)
        result.error = QStringLiteral("Программа обновления %1 не запускается: %2").arg(path, updater.errorString());
    return result;
}

QStringList TUpdaterStart::Lines() const
{
    if (started)
        return {};
    return {QStringLiteral("Запуск программы обновления: ") + UpdaterPath(), error};
}

// With no updater file the restart is not announced; StartUpdater is still called, because it
// makes the error text for the caller.
TUpdaterStart RestartThroughUpdater(const QStringList &items)
{
    if (!QFileInfo(UpdaterPath()).isFile())
        return StartUpdater(items);
    Platform::showMessage(QStringLiteral("Сейчас программа будет перезапущена"), QStringLiteral("Синхронизация"),
                          Platform::MsgIcon::Information);
    return StartUpdater(items);
}

// Turns failures into lines for the page's log and leaves ok false, so callers must test ok before
// using the list.
TUpdateStepList BuildSyncUpdateList(const QByteArray &versionXml, const TInstalledVersions &installed)
{
    static const QString context = QStringLiteral("Sync.TfSync.WSyncUpdate()");
    TUpdateStepList step;
    step.lines << QString() << QStringLiteral("Проверяем обновления");
    try {
        step.list = BuildUpdateList(versionXml, installed);
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        LogError(context, message);
        step.lines << QStringLiteral("Сбой при обновлении : ") + message;
        return step;
    }
    // Skipped entries go to the error log and to the page but do not fail the step; the remaining
    // items are still fetched.
    for (const QString &line : step.list.skipped)
        LogError(context, line);
    step.lines << step.list.skipped;
    // Told only when the answer has no versions element. If there is one but nothing in it is
    // newer, the step ends ok with an empty list and without this line.
    if (!step.list.offered)
        step.lines << QStringLiteral("нет обновлений");
    // The folder is made only when there is something to fetch. On failure the list is already
    // filled, but ok stays false.
    if (!step.list.items.isEmpty() && !FileIO::makePrivateFolder(Platform::appPath(QStringLiteral("DownLoad")))) {
        step.lines << QStringLiteral("Сбой при обновлении : папка DownLoad не создаётся");
        return step;
    }
    step.ok = true;
    return step;
}
