// Measures of a Word project's reading as the editors' import does it: a project of as many
// goods rows as a certificate numbers, one of them holding 5 MiB in box 8, read with the
// certificate's bounds, against bare libzip inflating the same main part.
#include "../BenchHarness.h"

#include "editor/ProjectFill.h"
#include "Globals/codfile/ZipContainer.h"
#include "Globals/office/WordProject.h"

#include <QFile>

#include <zip.h>

#include <stdexcept>

namespace {

// The rows of the project: as many as box 6 numbers (2,000 with --quick).
int rowsOf(const Bench::Context &ctx)
{
    return ctx.quick() ? 2000 : 9999;
}

QByteArray cell(const QString &text)
{
    return "<w:tc><w:tcPr><w:tcW w:w=\"1200\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:rPr><w:sz w:val=\"18\"/></w:rPr>"
           "<w:t xml:space=\"preserve\">"
           + text.toUtf8() + "</w:t></w:r></w:p></w:tc>";
}

QByteArray table(const QList<QStringList> &rows)
{
    QByteArray xml = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
    for (const QStringList &row : rows) {
        xml += "<w:tr>";
        for (const QString &text : row)
            xml += cell(text);
        xml += "</w:tr>";
    }
    return xml + "</w:tbl><w:p/>";
}

// The project file, made once per row count.
QString projectFile(Bench::Context &ctx)
{
    const QString path = ctx.scratchDir(QStringLiteral("word")) + QStringLiteral("/project.docx");
    if (QFile::exists(path))
        return path;
    QList<QStringList> goods{{"6", "7", "8", "9", "10", "11"}};
    const QString description = QStringLiteral("Чай чёрный байховый листовой, фасованный в пачки по 100 г, ") + QString(140, QChar(0x0436));
    for (int r = 1; r <= rowsOf(ctx); ++r)
        goods.append({QString::number(r), QStringLiteral("ящики"), r == 1 ? QString(5 << 20, QChar(0x0436)) : description,
                      QStringLiteral("П"), QStringLiteral("100 кг"), QStringLiteral("INV-%1").arg(r)});
    const QByteArray body = table({{"1", ""}, {"ООО «Ромашка»", ""}, {"2", "4"}, {"Importer GmbH", "Германия"}, {"3", "5"}, {"Авто", ""}})
                            + table(goods)
                            + table({{"13", ""}, {"Страна", "Россия"}, {"Заявитель", "Петров"}, {"Дата", "11.12.2026"}});
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        + body + "</w:body></w:document>";
    const QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(ZipEntries({{QStringLiteral("[Content_Types].xml"), types}, {QStringLiteral("word/document.xml"), document}},
                                path, 6, QByteArray()))
               < 0)
        throw std::runtime_error("the project file cannot be written");
    return path;
}

double readProject(Bench::Context &ctx)
{
    const QString path = projectFile(ctx);
    const WordProjectBounds bounds = ProjectFill::CertificateBounds();
    Bench::settle();
    WordProject project;
    const double t = Bench::time([&] { project = ReadWordProject(path, bounds); });
    if (project.goods.size() != rowsOf(ctx) || project.cut.size() != 1 || project.goods[0][2].size() != 10560)
        throw std::runtime_error("the project was read otherwise than made");
    return t;
}

double bareInflate(Bench::Context &ctx)
{
    const QString path = projectFile(ctx);
    Bench::settle();
    qint64 bytes = 0;
    const double t = Bench::time([&] {
        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        zip_file_t *part = archive ? zip_fopen(archive, "word/document.xml", 0) : nullptr;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (zip_int64_t n; part && (n = zip_fread(part, buffer.data(), zip_uint64_t(buffer.size()))) > 0;)
            bytes += n;
        if (part)
            zip_fclose(part);
        if (archive)
            zip_discard(archive);
    });
    if (bytes == 0)
        throw std::runtime_error("the project's main part was not inflated");
    return t;
}

const bool registered = Bench::addMeasure({QStringLiteral("word_project"), 85,
                                           QStringLiteral("Word project of 9,999 goods rows (2,000 quick), 5 MiB in one box 8, "
                                                          "read with a certificate's bounds"),
                                           QStringLiteral("bare libzip inflating the same main part"), readProject,
                                           bareInflate});

} // namespace
