// Reading a certificate project from the tables of a Word document.
#include "Globals/office/WordProject.h"

#include "Globals/office/WordDocument.h"
#include "Globals/text/TobrinWin.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A conversion that hangs (a dialog of the converter, a huge file) must not hold the editor.
constexpr int kConvertMs = 120000;

QString Range(char16_t from, char16_t to)
{
    QString out;
    for (char16_t c = from; c <= to; ++c)
        out += QChar(c);
    return out;
}

// A cell of the project's table n (counted from 1) as Word counts them: the c-th cell of row r.
// A cell merged across columns leaves its row fewer cells; a place the merge covers reads as
// empty instead of failing the whole project. Word leaves end-of-cell marks and blanks at the
// end of a cell.
QString CellText(pugi::xml_node table, int n, int r, int c)
{
    if (r > Docx::rowCount(table))
        throw EOfficeError(QStringLiteral("В таблице %1 проекта нет строки %2: проект должен быть составлен по образцу.")
                               .arg(n)
                               .arg(r)
                               .toStdString());
    const std::vector<pugi::xml_node> cells = Docx::cells(Docx::row(table, r));
    if (c <= int(cells.size()))
        return TrimRightCharsW(Docx::cellText(cells[size_t(c - 1)]), Range(0x00, 0x20));
    int covered = 0;
    for (pugi::xml_node cell : cells)
        covered += Docx::gridSpan(cell);
    if (c <= covered)
        return {};
    throw EOfficeError(QStringLiteral("В таблице %1 проекта нет ячейки (строка %2, столбец %3): проект должен быть "
                                      "составлен по образцу.")
                           .arg(n)
                           .arg(r)
                           .arg(c)
                           .toStdString());
}

QString HeaderText(pugi::xml_node table, int n, int r, int c)
{
    static const QString controls = Range(0x00, 0x08) + QChar(0x0B) + QChar(0x0C) + Range(0x0E, 0x1F);
    return DeleteCharsW(controls, CellText(table, n, r, c));
}

} // namespace

QStringList ProjectParts()
{
    return {QStringLiteral("[Content_Types].xml"), Docx::MainPart};
}

const QStringList WordProject::GoodsColumns = {QStringLiteral("d6"), QStringLiteral("d72"), QStringLiteral("d8"),
                                               QStringLiteral("d9"), QStringLiteral("d102"), QStringLiteral("d11")};

WordProject ReadWordProject(OoxmlPackage &package)
{
    const std::vector<pugi::xml_node> tables = Docx::tables(Docx::body(package));
    if (tables.size() < 3)
        throw EOfficeError("В проекте " + std::to_string(tables.size()) + " табл., нужно три: графы 1-5, товары и графа 13.");
    WordProject p;
    p.exporter = HeaderText(tables[0], 1, 2, 1);
    p.importer = HeaderText(tables[0], 1, 4, 1);
    p.transport = HeaderText(tables[0], 1, 6, 1);
    p.marks = HeaderText(tables[0], 1, 6, 2);
    p.presentedIn = HeaderText(tables[0], 1, 4, 2);
    p.country = HeaderText(tables[2], 3, 2, 2);
    p.date = HeaderText(tables[2], 3, 4, 2);
    p.applicant = HeaderText(tables[2], 3, 3, 2);
    const int rows = Docx::rowCount(tables[1]);
    for (int r = 2; r <= rows; ++r) {
        QStringList row;
        for (int c = 1; c <= WordProject::GoodsColumns.size(); ++c)
            row << CellText(tables[1], 2, r, c);
        p.goods.append(row);
    }
    return p;
}

QString OfficeConverter()
{
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

WordProject ReadWordProject(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QStringLiteral("docx"), Qt::CaseInsensitive) == 0) {
        OoxmlPackage package = OoxmlPackage::open(path, ProjectParts());
        return ReadWordProject(package);
    }
    const QString converter = OfficeConverter();
    if (converter.isEmpty())
        throw EOfficeError("Файл в старом формате Word читается только через LibreOffice, а он не установлен. "
                           "Сохраните проект в формате .docx.");
    QTemporaryDir out;
    if (!out.isValid())
        throw EOfficeError("Нет места для преобразования файла: " + out.errorString().toStdString());
    QProcess soffice;
    // A profile of its own: a running office of the user's must not take the request over.
    soffice.start(converter, {QStringLiteral("-env:UserInstallation=file://") + out.path() + QStringLiteral("/profile"),
                              QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("docx"),
                              QStringLiteral("--outdir"), out.path(), path});
    if (!soffice.waitForFinished(kConvertMs)) {
        soffice.kill();
        soffice.waitForFinished(5000);
        throw EOfficeError("LibreOffice не преобразовал файл в .docx.");
    }
    const QString converted = QDir(out.path()).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".docx"));
    if (soffice.exitStatus() != QProcess::NormalExit || soffice.exitCode() != 0 || !QFileInfo::exists(converted))
        throw EOfficeError("LibreOffice не преобразовал файл в .docx.");
    OoxmlPackage package = OoxmlPackage::open(converted, ProjectParts());
    return ReadWordProject(package);
}
