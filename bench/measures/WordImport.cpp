// Measures of a Word project's reading as the editors' import does it: a project of as many
// goods rows as a certificate numbers, one of them holding 5 MiB in box 8, the whole within the
// goods text a certificate takes, read with the certificate's bounds, against bare libzip
// inflating the same main part and pugixml parsing it.
#include "../BenchHarness.h"

#include "editor/ProjectFill.h"
#include "Globals/codfile/ZipContainer.h"
#include "Globals/office/WordProject.h"

#include <QFile>

#include <pugixml.hpp>
#include <zip.h>

#include <stdexcept>

namespace {

// The rows of the project: as many as box 6 numbers.
int rowsOf()
{
    return ProjectFill::CertificateBounds().rows;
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
    // Short rows, so that every row fits the goods text a certificate takes (the import
    // refuses a project past it): the measure reads the largest project that is accepted.
    const QString description = QStringLiteral("Чай чёрный байховый");
    const WordProjectBounds bounds = ProjectFill::CertificateBounds();
    qint64 kept = 0;
    for (int r = 1; r <= rowsOf(); ++r) {
        goods.append({QString::number(r), QStringLiteral("ящики"), r == 1 ? QString(5 << 20, QChar(0x0436)) : description,
                      QStringLiteral("П"), QStringLiteral("100 кг"), QStringLiteral("INV-%1").arg(r)});
        for (int c = 0; c < goods.last().size(); ++c)
            kept += std::min<qint64>(goods.last()[c].size(), bounds.goods[std::size_t(c)]);
    }
    if (kept > bounds.goodsText)
        throw std::runtime_error("the project's goods text is past what the import accepts");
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
    if (project.goods.size() != rowsOf() || project.cut.size() != 1 || project.goods[0][2].size() != 10560)
        throw std::runtime_error("the project was read otherwise than made");
    return t;
}

// The floor of reading a document: its main part inflated whole and parsed in place.
double bareParse(Bench::Context &ctx)
{
    const QString path = projectFile(ctx);
    Bench::settle();
    qsizetype tables = 0;
    const double t = Bench::time([&] {
        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        zip_file_t *part = archive ? zip_fopen(archive, "word/document.xml", 0) : nullptr;
        QByteArray xml;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (zip_int64_t n; part && (n = zip_fread(part, buffer.data(), zip_uint64_t(buffer.size()))) > 0;)
            xml.append(buffer.constData(), qsizetype(n));
        if (part)
            zip_fclose(part);
        if (archive)
            zip_discard(archive);
        pugi::xml_document doc;
        if (doc.load_buffer_inplace(xml.data(), size_t(xml.size()), pugi::parse_default, pugi::encoding_utf8))
            for (pugi::xml_node table : doc.document_element().child("w:body").children("w:tbl"))
                tables += table ? 1 : 0;
    });
    if (tables != 3)
        throw std::runtime_error("the project's main part was not parsed");
    return t;
}

const bool registered = Bench::addMeasure({QStringLiteral("word_project"), 85,
                                           QStringLiteral("Word project of 9,999 goods rows, 5 MiB in one box 8, the goods text "
                                                          "within a certificate's, read with a certificate's bounds"),
                                           QStringLiteral("bare libzip inflating the same main part, pugixml parsing it"),
                                           readProject, bareParse});

} // namespace
