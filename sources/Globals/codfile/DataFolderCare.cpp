// Start-up care of the data folder: replacement recovery, stale temporaries, private modes.
#include "Globals/codfile/DataFolderCare.h"

#include "Globals/codfile/Dictionaries.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/FileSetReplacement.h"
#include "Platform/StoreFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A dictionary taken away during a run and that run killed while its exit wrote the rows anew
// leaves them only in the write's temporary: when its file is missing and the copy reads whole,
// the copy is the one good one and takes the file's place. The names put in place.
QStringList putInPlaceWholeCopies(const QString &folder)
{
    QStringList placed;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!FileIO::isTemporaryName(name) || name.endsWith(QLatin1String("-journal")))
            continue;
        // The file's name lies between the leading character and the last dot: in ".a.cod.X1" the
        // last dot is at 6, so mid(1, 5) gives "a.cod".
        const QString file = name.mid(1, name.lastIndexOf(u'.') - 1);
        const QString target = folder + u'/' + file;
        const QString copy = folder + u'/' + name;
        struct stat st {};
        // The cheap tests come first and the full read of the copy last. A file that exists is not
        // replaced, and lstat does not follow links, so only a regular file owned by the running
        // user can take the dictionary's place.
        if (!DictionaryOfFile(file) || QFileInfo::exists(target) || placed.contains(file)
            || ::lstat(QFile::encodeName(copy).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
            || !ReadsAsDictionary(copy, file))
            continue;
        // Both names are in the same folder, so the rename moves the copy in one step and no
        // half-written file can appear under the dictionary's name.
        if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) == 0)
            placed << file;
    }
    // One sync after the loop covers all the renames, and it is skipped when nothing moved.
    if (!placed.isEmpty())
        FileIO::syncFolder(folder);
    return placed;
}

} // namespace

QStringList StoreFileNames()
{
    return {Platform::kStoreFileName, Platform::kStoreJournalName};
}

// The order matters. An interrupted replacement is settled first, then whole copies take the place
// of missing dictionaries, and only then are stale temporaries removed; removing them earlier
// could delete the one good copy of a dictionary. Failures are collected in the result, so the
// caller has to look at errors and unsettled.
DataFolderCare CareForDataFolder(const QString &folder, const QStringList &privateFiles)
{
    DataFolderCare care;
    const FileSetReplacement::Recovery recovery = FileSetReplacement::Recover(folder);
    const QString files = recovery.files.join(QStringLiteral(", "));
    switch (recovery.outcome) {
    case FileSetReplacement::Recovery::Completed:
        care.notes << QStringLiteral("прерванная замена файлов %1 в папке %2 завершена").arg(files, folder);
        break;
    case FileSetReplacement::Recovery::RolledBack:
        care.notes << QStringLiteral("прерванная замена файлов %1 в папке %2 отменена: прежние файлы восстановлены")
                          .arg(files, folder);
        break;
    case FileSetReplacement::Recovery::Failed:
        care.errors << QStringLiteral("не удаётся завершить или отменить прерванную замену файлов в папке %1: %2").arg(folder, recovery.error);
        // The function still returns normally after this, so the flag is what tells the caller not
        // to open the folder's files.
        care.unsettled = true;
        break;
    case FileSetReplacement::Recovery::Nothing:
        break;
    }
    for (const QString &name : putInPlaceWholeCopies(folder))
        care.notes << QStringLiteral("файл %1/%2 не найден: на его место поставлена его целая копия, записанная прерванной записью")
                          .arg(folder, name);
    const QStringList removed = FileIO::removeStaleTemporaries(folder);
    if (!removed.isEmpty())
        care.notes << QStringLiteral("из папки %1 удалены временные файлы прерванной записи: %2")
                          .arg(folder, removed.join(QStringLiteral(", ")));
    for (const QString &name : privateFiles) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st {};
        // 077 covers the group and other bits: 0640 leaves 040 and is narrowed, while 0600 and
        // 0400 leave 0 and are passed over. A missing file is no error. Links are skipped because
        // chmod would change the file they point to.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
            continue;
        // st was filled before the change, so the note shows the old mode. The 07777 mask removes
        // the file type bits: 0100644 is shown as 644.
        if (::chmod(path.constData(), 0600) == 0)
            care.notes << QStringLiteral("файл %1/%2 был доступен для чтения другим пользователям (права %3): права сужены до 0600")
                              .arg(folder, name, QString::number(st.st_mode & 07777, 8));
        else
            care.errors << QStringLiteral("файл %1/%2 доступен для чтения другим пользователям (права %3), и сузить права не удаётся")
                               .arg(folder, name, QString::number(st.st_mode & 07777, 8));
    }
    return care;
}
