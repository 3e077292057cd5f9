// Backup copy into a dated folder: every file is tried; any failure is logged and shown.
#include "BackupCopy.h"

#include "CommonQZ7.h"
#include "ProgramState.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"
#include "Platform/Dialogs.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <exception>
#include "Platform/messages/SharedMessages.h"
#include "Platform/Today.h"

namespace {
const QString kDatabase = QStringLiteral("QZ7.sqb");

QString padded(int number, int width)
{
    return Platform::fromCp1251(PadLeft(QByteArray::number(number), '0', width));
}

} // namespace

QStringList BackupFileNames()
{
    return {QStringLiteral("e.cod"), QStringLiteral("c.cod"), kDatabase, QStringLiteral("f.cod"), QStringLiteral("k.cod")};
}

QStringList BackupOptionalFileNames()
{
    return {QStringLiteral("a.cod"), QStringLiteral("b.cod")};
}

QString BackupFolderName(int tppNumber, int workstationNumber, const QDate &day)
{
    return QStringLiteral("QZ7_") + padded(tppNumber, 3) + QLatin1Char('_') + padded(workstationNumber, 2) +
           QLatin1Char('_') + day.toString(QStringLiteral("yyyy.MM.dd"));
}

bool SaveBaseToArj(const QString &folder, int tppNumber, int workstationNumber, BackupSource *source)
{
    if (folder.isEmpty()) {
        Platform::showMessage(GetCaption(msgNoBackupFolder), ProgramName, Platform::MsgIcon::Warning);
        return false;
    }
    QStringList failed;
    try {
        if (source)
            source->SaveAll();
        const QString target = JoinPath(folder, BackupFolderName(tppNumber, workstationNumber, Platform::today()));
        // One level only: a missing parent folder makes every copy fail, and each failure is logged.
        // The copy holds the store with the chamber's key: the folder is the owner's alone.
        ::mkdir(QFile::encodeName(target).constData(), 0700);
        const QString data = Platform::dataDir();
        auto copy = [&](const QString &name) {
            if (CopyFileLogged(data, name, target, QStringLiteral("*")) != 0)
                failed.append(name);
        };
        for (const QString &name : BackupFileNames()) {
            if (name != kDatabase) {
                copy(name);
                continue;
            }
            if (source)
                source->DisconnectDatabase();
            try {
                copy(name);
            } catch (...) {
                if (source)
                    source->ReconnectDatabase();
                throw;
            }
            if (source)
                source->ReconnectDatabase();
        }
        for (const QString &name : BackupOptionalFileNames()) {
            if (QFileInfo::exists(JoinPath(data, name)))
                copy(name);
            else
                QFile::remove(JoinPath(target, name));   // an earlier copy of the day must not outlive it
        }
        if (!failed.isEmpty())
            Platform::showMessage(GetCaptionFmt(msgBackupIncomplete, {target, failed.join(QStringLiteral(", "))}),
                                  ProgramName, Platform::MsgIcon::Error);
        return failed.isEmpty();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CommonQZ7.SaveBaseToArj"), QString::fromUtf8(e.what()));
    }
    Platform::showMessage(GetCaptionFmt(msgBackupIncomplete, {folder, failed.join(QStringLiteral(", "))}), ProgramName,
                          Platform::MsgIcon::Error);
    return false;
}
