// Applying an offline update package; see UpdatePackage.h.
#include "sync/UpdatePackage.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"
#include "Platform/Dialogs.h"

#include <QFile>
#include <QFileDialog>

namespace {

// Carries one package file from the user's choice to the database and reports how it ended.
// ImportUpdatePackage owns the windows: it asks for the path and turns the result into a message.
// ApplyUpdatePackage opens no window and works in a fixed order, each step feeding the next: read,
// decipher, check for a zip, unpack the change list, parse, apply. Its failures come back as text
// in the result's error, so the caller tests error first, then emptyList, and takes what is left
// as applied.
const QString kContext = QStringLiteral("Main.TfMain.aModifyExecute");
const QString kCaption = QStringLiteral("Пакет обновления");
// Packages hold a change list and a version answer: far below these bounds.
constexpr qint64 kMaxPackage = 64 * 1024 * 1024;
// Bounds the unpacked entry separately, because a small archive can expand far beyond its own
// size.
constexpr quint64 kMaxChangeList = 16 * 1024 * 1024;

QByteArray readPackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Файл %1 не открывается: %2").arg(path, file.errorString()).toStdString());
    // Checked before readAll so that an oversized file is not taken into memory; a file of exactly
    // 64 MiB still passes.
    if (file.size() > kMaxPackage)
        throw std::runtime_error(QStringLiteral("Файл %1 слишком велик для пакета обновления").arg(path).toStdString());
    return file.readAll();
}

} // namespace

TUpdatePackageResult ApplyUpdatePackage(const QString &path, const QByteArray &keyText, Platform::Sql::Connection &db)
{
    TUpdatePackageResult result;
    try {
        QByteArray archive = readPackage(path);
        // Works on the buffer itself. The zip check must follow it: bytes that do not come out as
        // an archive are reported as a package not meant for this workstation.
        DecryptDataStream(archive, keyText);
        if (!IsZipArchive(archive))
            throw std::runtime_error(
                QStringLiteral("Файл %1 не является пакетом обновления этого рабочего места").arg(path).toStdString());
        const QByteArray changes = UnzipEntry(archive, QStringLiteral("changes.xml"), {}, kMaxChangeList);
        // An entry of nothing but whitespace counts as empty too. It returns before the parser
        // runs, with no error and the database untouched.
        if (changes.trimmed().isEmpty()) {
            result.emptyList = true;
            return result;
        }
        const TChangeList list = ParseChangeList(changes);
        result.report = TServerChanges(db, kContext).ApplyAll(list);
        // ApplyAll reports a failure inside its report; copying it here lets callers test one
        // field for both kinds of failure.
        result.error = result.report.error;
        return result;
    } catch (const std::exception &e) {
        // The messages thrown above were made with toStdString, which gives UTF-8, so fromUtf8
        // restores their Cyrillic text.
        result.error = QString::fromUtf8(e.what());
        LogError(kContext, result.error);
        return result;
    }
}

bool ImportUpdatePackage(QWidget *parent, Platform::Sql::Connection &db, const QByteArray &keyText)
{
    QFileDialog dialog(parent, QStringLiteral("Выберите пакет обновления"));
    dialog.setObjectName(QStringLiteral("TntOpenDialogS"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Файлы обновления (QZ_*_update.zip.cod)"));
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted ||
        dialog.selectedFiles().isEmpty())
        return false;
    const QString path = dialog.selectedFiles().first();

    const TUpdatePackageResult result = ApplyUpdatePackage(path, keyText, db);
    if (!result.error.isEmpty()) {
        Platform::showMessage(QStringLiteral("Пакет обновления не применён, база данных не изменена.\n") + result.error,
                              kCaption, Platform::MsgIcon::Error);
        return false;
    }
    if (result.emptyList) {
        Platform::showMessage(QStringLiteral("В пакете обновления нет изменений."), kCaption, Platform::MsgIcon::Information);
        return false;
    }
    Platform::showMessage(QStringLiteral("Пакет обновления применён.\n") + result.report.Lines().join(QLatin1Char('\n')),
                          kCaption, Platform::MsgIcon::Information);
    return true;
}
