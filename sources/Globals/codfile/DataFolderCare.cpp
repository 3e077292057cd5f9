// Start-up care of the data folder: replacement recovery, stale temporaries, private modes.
#include "Globals/codfile/DataFolderCare.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/FileSetReplacement.h"

#include <QFile>

#include <sys/stat.h>

QStringList StoreFileNames()
{
    return {QStringLiteral("QZ7.sqb"), QStringLiteral("QZ7.sqb-journal")};
}

DataFolderCare CareForDataFolder(const QString &folder, const QStringList &privateFiles)
{
    DataFolderCare care;
    const FileSetReplacement::Recovery recovery = FileSetReplacement::Recover(folder);
    const QString files = recovery.files.join(QStringLiteral(", "));
    switch (recovery.outcome) {
    case FileSetReplacement::Recovery::Completed:
        care.notes << QStringLiteral("an interrupted replacement of %1 in %2 was completed").arg(files, folder);
        break;
    case FileSetReplacement::Recovery::RolledBack:
        care.notes << QStringLiteral("an interrupted replacement of %1 in %2 was undone: the previous files are back")
                          .arg(files, folder);
        break;
    case FileSetReplacement::Recovery::Failed:
        care.errors << QStringLiteral("an interrupted replacement in %1 could not be settled: %2").arg(folder, recovery.error);
        care.unsettled = true;
        break;
    case FileSetReplacement::Recovery::Nothing:
        break;
    }
    const QStringList removed = FileIO::removeStaleTemporaries(folder);
    if (!removed.isEmpty())
        care.notes << QStringLiteral("temporary files of interrupted writes removed from %1: %2")
                          .arg(folder, removed.join(QStringLiteral(", ")));
    for (const QString &name : privateFiles) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
            continue;
        if (::chmod(path.constData(), 0600) == 0)
            care.notes << QStringLiteral("%1/%2 was readable by others (mode %3): narrowed to 0600")
                              .arg(folder, name, QString::number(st.st_mode & 07777, 8));
        else
            care.errors << QStringLiteral("%1/%2 is readable by others (mode %3) and cannot be narrowed")
                               .arg(folder, name, QString::number(st.st_mode & 07777, 8));
    }
    return care;
}
