// Reading the listed certificates for the exports.
#include "printing/export/ExportSource.h"
#include "Globals/codfile/FileHelpers.h"

#include "Globals/office/OoxmlPackage.h"
#include "Platform/AppRoot.h"
#include "core/store/LocalStore.h"
#include "register/RegisterList.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Rows read from the list at a time.
constexpr int Chunk = 1000;

} // namespace

QList<qint64> ListedCertificateIds(LocalStore &store, const TRegisterList &shown)
{
    TRegisterList list(store);
    // The ids are all the export needs from the list; ReadCertificate and ReadGoods fetch the
    // contents later, one certificate at a time.
    list.SetColumns({QStringLiteral("id")});
    list.SetAuthorFilter(shown.AuthorFilter());
    list.SetOrder(shown.OrderField(), shown.OrderDescending());
    const qint64 total = list.Count();
    QList<qint64> ids;
    ids.reserve(total);
    // A total of 2500 is read at offsets 0, 1000 and 2000.
    for (qint64 offset = 0; offset < total; offset += Chunk) {
        const TRegisterPage page = list.Page(offset, Chunk, total);
        const int id = page.column(QStringLiteral("id"));
        for (const TRegisterRow &row : page.rows)
            ids.append(row.at(id).toLongLong());
        // The total was counted beforehand; if rows have gone since, an empty page ends the
        // reading early.
        if (page.rows.isEmpty())
            break;
    }
    return ids;
}

CertificateRow ReadCertificate(LocalStore &store, qint64 id)
{
    // A listed certificate can be deleted before its turn comes. The exception then leaves
    // TCertsToWord::Write before it saves, so no partial document is written.
    std::optional<CertificateRow> row = CertificateRow::read(store.db(), id);
    if (!row)
        throw EOfficeError(QStringLiteral("Сертификата %1 больше нет в реестре.").arg(id).toStdString());
    return *row;
}

QList<TGoodsTexts> ReadGoods(LocalStore &store, qint64 id)
{
    QList<TGoodsTexts> goods;
    Platform::Sql::Statement q = store.goodsQuery(id);
    while (q.step()) {
        const auto w = [&q](const char *name) { return q.columnWide(QLatin1String(name)); };
        // The values are matched to the fields of TGoodsTexts by position. All are strings, so a
        // changed order on either side would still compile and put texts in the wrong columns.
        goods.append({w("d6"), w("d71"), w("d72"), w("d8"), w("d9"), w("d101"), w("d102"), w("d11")});
    }
    return goods;
}

QString ExportTemplatePath(const QString &fileName)
{
    const QString path = Platform::appPath(QStringLiteral("data\\") + fileName);
    // A folder of that name counts as missing too.
    if (!QFileInfo(path).isFile())
        throw EOfficeError(QStringLiteral("Нет шаблона документа: %1").arg(path).toStdString());
    return path;
}

QString ExportFolder()
{
    // Qt returns an empty path when it cannot determine the documents folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder + QStringLiteral("/QZ7");
}

QString ExportTargetPath(const QString &baseName, const QString &suffix)
{
    const QString folder = ExportFolder();
    // The documents hold the certificates' parties: the folder is the owner's alone.
    if (!FileIO::makePrivateFolder(folder))
        throw EOfficeError(QStringLiteral("Не удалось создать папку %1").arg(folder).toStdString());
    // Hyphens separate the time parts because Windows does not allow colons in file names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    QString path = QStringLiteral("%1/%2 %3.%4").arg(folder, baseName, stamp, suffix);
    // The stamp is only exact to the second, so a second document with the same base name and
    // suffix within it gets " (2)", a third " (3)". The file itself is not created here.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1/%2 %3 (%4).%5").arg(folder, baseName, stamp).arg(n).arg(suffix);
    return path;
}
