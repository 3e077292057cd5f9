// The fetched update item put in place; see UpdateInstall.h.
#include "Globals/net/UpdateInstall.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"

#include <QFile>

namespace {

const QString kUpdater = QStringLiteral("RebootQZ7.exe");
// The updater inside a package is a small program; anything larger is not one.
constexpr quint64 kMaxUpdaterSize = 64ull * 1024 * 1024;
// Its package holds little besides it.
constexpr qint64 kMaxRestoratorPackage = 96ll * 1024 * 1024;

} // namespace

qint64 UpdateAnswerLimit(const TUpdateItem &item, qint64 usual)
{
    return item.name == QLatin1String("restorator") ? kMaxRestoratorPackage : usual;
}

bool UpdateIsPackage(const TUpdateItem &item)
{
    return item.name == QLatin1String("program") || item.name == QLatin1String("restorator")
           || item.name == QLatin1String("support");
}

TUpdateInstalled InstallUpdate(const TUpdateItem &item, TDownloadFile &download, const QString &updaterPath,
                               const std::function<void(const QString &)> &note)
{
    TUpdateInstalled installed;
    if (item.name == QLatin1String("restorator")) {
        if (download.Size() == 0)
            throw EUpdateInstall(QStringLiteral("получен пустой файл \"restorator\""));
        QByteArray updater;
        try {
            updater = UnzipEntry(LoadFileToStr(QFile::decodeName(download.TemporaryPath())), kUpdater, QByteArray(),
                                 kMaxUpdaterSize, ZipNameMatch::Exact);
        } catch (const EZipError &e) {
            if (note)
                note(QString::fromUtf8(e.what()));
        }
        if (updater.isEmpty())
            throw EUpdateInstall(QStringLiteral("в присланном архиве нет файла RebootQZ7.exe"));
        download.Commit();
        // Beside the old one, then renamed over it: a failure keeps the old updater.
        FileIO::writeAtomically(updaterPath, updater, 0755);
        installed.option = QStringLiteral("restorator.zip");
        installed.updaterReplaced = true;
    } else if (item.name == QLatin1String("support")) {
        if (download.Size() == 0)
            throw EUpdateInstall(QStringLiteral("получен пустой файл \"support\""));
        download.Commit();
        installed.option = QStringLiteral("support.zip");
    } else {
        download.Commit();
    }
    return installed;
}
